// Where the Windows product runs its inventory and report scripts, Linux reads the same facts
// from /proc, /sys and os-release. This file only fetches; inventory_parse.cpp and sysreport.cpp
// make sense of what it fetched.
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "platform/platform.h"
#include "platform/posix/inventory.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
namespace inv = inventory;

// An unreadable file and an empty one both come back as an empty string, so callers test for empty
// or compare with an expected word. Kernel files end their values with a newline; it has to go, or
// "Battery\n" would never equal "Battery". Leading blanks stay.
std::string fileText(const std::string& path) {
    auto t = readFile(path);
    if (!t) return {};
    std::string s = std::move(*t);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

std::optional<std::int64_t> fileNumber(const std::string& path) {
    std::string t = fileText(path);
    // Only plain digits pass, so a sign, a unit or a "0x" prefix gives nullopt. The limit of 18
    // digits keeps stoll from throwing, since the largest 64-bit signed value has 19.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 18) return std::nullopt;
    return std::stoll(t);
}

// Entries of a folder in name order ("card10" after "card9" does not matter for these lists).
std::vector<fs::path> entries(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop simply ends
    // and the caller gets an empty or shorter list. The order in which a folder is read is
    // unspecified, hence the sort afterwards.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// The first readable copy wins, as distributions keep this list in different places. With none of
// them the result is empty.
std::string pciIdsText() {
    for (const char* p : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"})
        if (auto t = readFile(p)) return *t;
    return {};
}

struct PciDisplay {
    fs::path dir;  // /sys/bus/pci/devices/0000:01:00.0
    unsigned vendor = 0, device = 0;
};

// Display controllers (PCI class 03) in bus order, whether or not a driver is bound to them.
std::vector<PciDisplay> displayDevices() {
    std::vector<PciDisplay> out;
    for (const auto& dir : entries("/sys/bus/pci/devices")) {
        // The file holds the class as text, for example "0x030000" for a VGA controller or
        // "0x030200" for a 3D controller, so comparing the prefix covers every subclass.
        if (!fileText((dir / "class").string()).starts_with("0x03")) continue;
        auto vendor = inv::hexId(fileText((dir / "vendor").string()));
        auto device = inv::hexId(fileText((dir / "device").string()));
        // A device with an id that cannot be read is left out, so each entry carries both numbers.
        if (vendor && device) out.push_back({dir, *vendor, *device});
    }
    return out;
}

// Gives exactly one label for each device, in the same order. readGpus pairs the two lists by
// index, so no device may be skipped here.
std::vector<std::string> gpuLabels(const std::vector<PciDisplay>& devices) {
    std::vector<std::string> names;
    // The id list is read once for all devices, and not at all when there are none.
    std::string ids = devices.empty() ? std::string() : pciIdsText();
    for (const auto& d : devices) {
        // The folder name is the PCI address, such as 0000:01:00.0, and the NVIDIA driver names
        // its own folder after it. For other cards the text is empty.
        std::string info = fileText("/proc/driver/nvidia/gpus/" + d.dir.filename().string() + "/information");
        names.push_back(inv::gpuLabel(d.vendor, d.device, info, ids));
    }
    return names;
}

std::optional<inv::LocalTime> localTime(std::time_t when, long microseconds) {
    std::tm tm{};
    if (!localtime_r(&when, &tm)) return std::nullopt;
    inv::LocalTime t;
    // std::tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1. The offset
    // below is in seconds east of UTC: 19800 becomes 330 minutes.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.microsecond = static_cast<int>(microseconds);
    t.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return t;
}

void readCpu(inv::ReportSources& s) {
    s.cpuinfo = readFile("/proc/cpuinfo").value_or("");
    s.cpuMaxKHz = fileNumber("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    s.cpuCurKHz = fileNumber("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq");
    for (const auto& cpu : entries("/sys/devices/system/cpu")) {
        std::string name = cpu.filename().string();
        // Keeps cpu0 or cpu12 and drops neighbours such as cpufreq and cpuidle, which share the
        // prefix but have no number after it.
        if (name.size() < 4 || !name.starts_with("cpu") || name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        for (const auto& index : entries((cpu / "cache").string())) {
            inv::CacheEntry c;
            c.level = static_cast<int>(fileNumber((index / "level").string()).value_or(0));
            c.type = fileText((index / "type").string());
            c.size = fileText((index / "size").string());
            c.sharedCpus = fileText((index / "shared_cpu_list").string());
            // A cache shared by several processors is listed under each of them and so is added
            // several times; sharedCpus tells which entries belong together. Anything without a
            // readable level counts as level 0 and is dropped.
            if (c.level > 0) s.caches.push_back(std::move(c));
        }
    }
}

void readFirmware(inv::ReportSources& s) {
    // A key whose file cannot be read gets no entry in the map, rather than an empty one.
    for (const char* key : {"sys_vendor", "product_name", "board_vendor", "board_name", "bios_version", "bios_date"})
        if (auto t = readFile(std::string("/sys/class/dmi/id/") + key)) s.dmi[key] = *t;
    if (fileExists("/sys/firmware/efi")) {
        if (auto v = readFile("/sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c"))
            s.secureBoot = inv::secureBootState(*v);
    }
    s.smbios = readFile("/sys/firmware/dmi/tables/DMI");  // readable by root only
}

void readSystem(inv::ReportSources& s) {
    s.meminfo = readFile("/proc/meminfo").value_or("");
    s.osRelease = readFile("/etc/os-release").value_or(readFile("/usr/lib/os-release").value_or(""));
    utsname u{};
    if (uname(&u) == 0) {
        s.machine = u.machine;
        s.kernelRelease = u.release;
    }
    s.uptimeSeconds = inv::parseUptime(readFile("/proc/uptime").value_or(""));
    // The boot moment is the present minus the uptime: 3600 seconds of uptime at 12:00 gives
    // 11:00. Without a readable uptime it stays unset.
    if (s.uptimeSeconds) s.booted = localTime(std::time(nullptr) - static_cast<std::time_t>(*s.uptimeSeconds), 0);
    // The birth time of the root folder is the closest thing to an installation date.
    struct statx sx {};
    // statx can succeed on a file system that keeps no birth time, so the returned mask must be
    // checked before the field is used.
    if (statx(AT_FDCWD, "/", 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec > 0)
        s.installed = localTime(static_cast<std::time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec / 1000));
}

void readGpus(inv::ReportSources& s) {
    auto devices = displayDevices();
    auto names = gpuLabels(devices);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        inv::GpuDevice g;
        g.name = names[i];
        std::error_code ec;
        // The last part of the link's target is the driver's name, which also names its folder
        // under /sys/module. A device with no driver bound has no link, and its driver field is
        // left alone.
        auto driver = fs::read_symlink(devices[i].dir / "driver", ec);
        if (!ec) {
            // Out-of-tree drivers publish a version; in-tree ones are as new as the kernel.
            std::string version = fileText("/sys/module/" + driver.filename().string() + "/version");
            g.driver = version.empty() ? s.kernelRelease : version;
        }
        if (auto vram = fileNumber((devices[i].dir / "mem_info_vram_total").string()))
            g.vramBytes = static_cast<std::uint64_t>(*vram);
        s.gpus.push_back(std::move(g));
    }
}

void readStorage(inv::ReportSources& s) {
    for (const auto& dev : entries("/sys/block")) {
        std::string name = dev.filename().string();
        // Physical disks only: virtual devices have no "device" link, optical drives are not disks.
        if (!fileExists((dev / "device").string()) || name.starts_with("sr")) continue;
        inv::BlockDevice b;
        b.name = name;
        b.model = fileText((dev / "device" / "model").string());
        // The kernel counts this size in units of 512 bytes whatever the disk's own block size:
        // 1953525168 sectors are about 1 TB.
        b.sectors = static_cast<std::uint64_t>(fileNumber((dev / "size").string()).value_or(0));
        b.removable = fileText((dev / "removable").string()) == "1";
        s.disks.push_back(std::move(b));
    }
    for (const auto& [device, mount] : inv::localMounts(readFile("/proc/self/mounts").value_or(""))) {
        struct statvfs v {};
        if (statvfs(mount.c_str(), &v) != 0) continue;
        // Both counts are in units of f_frsize, not f_bsize. f_bavail leaves out the blocks
        // reserved for root, so the free figure is what ordinary users can still fill.
        s.volumes.push_back({mount, static_cast<std::uint64_t>(v.f_blocks) * v.f_frsize,
                             static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize});
    }
}

void readNetwork(inv::ReportSources& s) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        // getifaddrs gives one entry per address, so an interface can turn up several times. The
        // map gathers its addresses, while this list keeps the order of first appearance, which
        // the map would lose by sorting.
        std::vector<std::string> order;
        std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> byName;
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            // An interface without an address has a null ifa_addr, so this test must come before
            // the family is read.
            if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
            int family = a->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) continue;
            char buf[INET6_ADDRSTRLEN] = {};
            const void* addr = family == AF_INET
                                   ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
                                   : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr);
            if (!inet_ntop(family, addr, buf, sizeof buf)) continue;
            // This must come before the lookup below, because operator[] creates the entry and the
            // name would then never count as new.
            if (!byName.count(a->ifa_name)) order.push_back(a->ifa_name);
            auto& [v4, v6] = byName[a->ifa_name];
            (family == AF_INET ? v4 : v6).push_back(buf);
        }
        freeifaddrs(list);
        for (const auto& name : order) {
            auto& [v4, v6] = byName[name];
            inv::NetAdapter n{name, v4};
            // IPv4 addresses come first, then IPv6, whatever order the system listed them in.
            n.addresses.insert(n.addresses.end(), v6.begin(), v6.end());
            s.net.push_back(std::move(n));
        }
    }
    s.routes = readFile("/proc/net/route").value_or("");
    s.ipv6Routes = readFile("/proc/net/ipv6_route").value_or("");
    s.resolvConf = readFile("/etc/resolv.conf").value_or("");
}

void readBatteries(inv::ReportSources& s) {
    for (const auto& supply : entries("/sys/class/power_supply")) {
        // Batteries of attached devices (mice, pads) report the scope "Device".
        if (fileText((supply / "type").string()) != "Battery" || fileText((supply / "scope").string()) == "Device")
            continue;
        s.batteries.push_back({fileText((supply / "capacity").string()), fileText((supply / "status").string())});
    }
}

}  // namespace

std::optional<std::string> nativeCpuName() {
    auto text = readFile("/proc/cpuinfo");
    if (!text) return std::nullopt;
    return inv::cpuModelName(*text);
}

std::optional<std::string> nativeOsCaption() {
    // The first file that can be read decides; the second is not consulted for a missing
    // PRETTY_NAME.
    for (const char* p : {"/etc/os-release", "/usr/lib/os-release"})
        if (auto text = readFile(p)) return inv::osReleaseValue(*text, "PRETTY_NAME");
    return std::nullopt;
}

// A machine without display controllers gives an empty list, not nullopt.
std::optional<std::vector<std::string>> nativeGpuNames() { return gpuLabels(displayDevices()); }

std::optional<bool> nativeIsAdmin() { return geteuid() == 0; }

// Each reader fills its own part of the sources and leaves what it cannot read empty or unset, so
// one missing file does not stop the report.
std::optional<SystemReport> nativeSystemReport() {
    inv::ReportSources s;
    readCpu(s);
    readSystem(s);  // before the GPUs: in-tree drivers take the kernel release as their version
    readFirmware(s);
    readGpus(s);
    readStorage(s);
    readNetwork(s);
    readBatteries(s);
    return inv::buildSystemReport(s);
}

}  // namespace platform
