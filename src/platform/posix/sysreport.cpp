// The Linux system report: the same values, units and rounding as the Windows report script
// gives, built from what /proc, /sys, os-release and the SMBIOS table say, as plain values; the
// JSON form is made above the platform.
#include <set>

#include "platform/posix/inventory.h"
#include "platform/posix/procfs.h"

namespace platform::inventory {

namespace {

using procfs::eachLine;
using procfs::trimmed;

// Both units are powers of two, so 17179869184 bytes come out as 16 GB, not 17.2.
constexpr double kGB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMB = 1024.0 * 1024.0;

std::optional<std::string> textOrNull(std::string_view s) {
    std::string t = trimmed(s);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string> joinedOrNull(const std::vector<std::string>& items) {
    if (items.empty()) return std::nullopt;
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += ", ";
        out += i;
    }
    return out;
}

// A key that is absent and one whose text is blank both come out as no value, so the report never
// shows an empty string for these fields.
std::optional<std::string> dmiText(const ReportSources& s, const std::string& key) {
    auto it = s.dmi.find(key);
    return it == s.dmi.end() ? std::nullopt : textOrNull(it->second);
}

// Takes digits only: a sign, a decimal point or empty text gives no value. The limit of 18 digits
// keeps the number below the 64-bit maximum of about 9.2e18, so stoll cannot throw here.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::string t = trimmed(text);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 18) return std::nullopt;
    return std::stoll(t);
}

// "x86_64" and "aarch64" contain "64"; "i686" and "armv7l" do not and count as 32-bit.
bool is64Bit(const std::string& machine) { return machine.find("64") != std::string::npos; }

// Processor counts and clock from /proc/cpuinfo: one block per logical processor.
struct CpuDigest {
    std::int64_t threads = 0;
    std::optional<std::int64_t> cores;
    std::optional<double> mhz;
};

// Counts physical cores as distinct pairs of package and core id, because core ids repeat from one
// package to the next and threads of one core share an id. Two packages with core ids 0 to 3 and
// two threads per core give 16 processor blocks but 8 pairs.
CpuDigest digestCpuinfo(std::string_view cpuinfo) {
    CpuDigest d;
    std::set<std::pair<std::string, std::string>> coreIds;
    std::set<std::string> packages;
    std::optional<std::int64_t> coresPerPackage;
    std::string package;
    std::size_t start = 0;
    while (start < cpuinfo.size()) {
        auto nl = cpuinfo.find('\n', start);
        std::string_view line = cpuinfo.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? cpuinfo.size() : nl + 1;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key = trimmed(line.substr(0, colon));
        std::string value = trimmed(line.substr(colon + 1));
        if (key == "processor") {
            // A "processor" line opens a new block, so the package id of the block before is
            // forgotten; "physical id" must come before "core id" within a block for the pair to
            // carry it.
            ++d.threads;
            package.clear();
        } else if (key == "physical id") {
            package = value;
            packages.insert(value);
        } else if (key == "core id") {
            coreIds.insert({package, value});
        } else if (key == "cpu cores" && !coresPerPackage) {
            // Kept from the first block that has a usable number, and used only when no block
            // lists a core id.
            coresPerPackage = wholeNumber(value);
        } else if (key == "cpu MHz" && !d.mhz) {
            // Text that is not a number becomes 0 here, which cpuPart treats as unknown.
            d.mhz = std::atof(value.c_str());
        }
    }
    // Without core ids, the cores of one package are multiplied by the packages seen, taken as at
    // least one: "cpu cores" of 4 with two physical ids gives 8. With neither source the count
    // stays unset.
    if (!coreIds.empty()) d.cores = static_cast<std::int64_t>(coreIds.size());
    else if (coresPerPackage) d.cores = *coresPerPackage * static_cast<std::int64_t>(std::max<std::size_t>(packages.size(), 1));
    return d;
}

SystemReport::Cpu cpuPart(const ReportSources& s) {
    CpuDigest d = digestCpuinfo(s.cpuinfo);
    SystemReport::Cpu cpu;
    cpu.name = cpuModelName(s.cpuinfo);
    cpu.cores = d.cores;
    if (d.threads > 0) cpu.threads = d.threads;
    if (s.cpuMaxKHz) cpu.maxClockMHz = *s.cpuMaxKHz / 1000;
    // The clock given in kHz wins; the "cpu MHz" figure from cpuinfo is only the fallback, and
    // only when it is above zero.
    if (s.cpuCurKHz) cpu.currentClockMHz = *s.cpuCurKHz / 1000;
    else if (d.mhz && *d.mhz > 0) cpu.currentClockMHz = static_cast<std::int64_t>(roundEven(*d.mhz, 0));
    if (!s.machine.empty()) cpu.addrWidth = is64Bit(s.machine) ? 64 : 32;
    // The processor socket is not published outside the SMBIOS table: it stays unknown.
    cpu.l2KB = cacheKB(s.caches, 2);
    cpu.l3KB = cacheKB(s.caches, 3);
    return cpu;
}

SystemReport::System systemPart(const ReportSources& s) {
    SystemReport::System sys;
    sys.manufacturer = dmiText(s, "sys_vendor");
    sys.model = dmiText(s, "product_name");
    // The names Windows gives the same machine types.
    if (s.machine == "x86_64") sys.systemType = "x64-based PC";
    else if (s.machine == "aarch64") sys.systemType = "ARM64-based PC";
    else if (s.machine.size() == 4 && s.machine[0] == 'i' && s.machine.substr(2) == "86") sys.systemType = "X86-based PC";
    else sys.systemType = textOrNull(s.machine);
    // If meminfo does not parse, the total stays unset rather than zero; 33000000000 bytes are
    // reported as 30.7.
    if (auto mem = procfs::parseMeminfo(s.meminfo)) sys.ramTotalGB = roundEven(static_cast<double>(mem->totalPhys) / kGB, 1);
    return sys;
}

SystemReport::Board boardPart(const ReportSources& s) {
    SystemReport::Board board;
    board.manufacturer = dmiText(s, "board_vendor");
    board.product = dmiText(s, "board_name");
    board.bios = dmiText(s, "bios_version");
    auto date = s.dmi.find("bios_date");
    if (date != s.dmi.end()) board.biosDate = biosDateText(date->second);
    board.secureBoot = s.secureBoot;
    return board;
}

SystemReport::Os osPart(const ReportSources& s) {
    SystemReport::Os os;
    os.caption = osReleaseValue(s.osRelease, "PRETTY_NAME");
    os.version = osReleaseValue(s.osRelease, "VERSION_ID");
    os.build = textOrNull(s.kernelRelease);
    if (!s.machine.empty()) os.arch = is64Bit(s.machine) ? "64-bit" : "32-bit";
    if (s.booted) os.booted = dateText(*s.booted);
    // Hours with one decimal: 5400 seconds become 1.5.
    if (s.uptimeSeconds) os.uptimeHours = roundEven(*s.uptimeSeconds / 3600.0, 1);
    if (s.installed) os.installed = dateText(*s.installed);
    return os;
}

std::vector<SystemReport::Memory> memoryPart(const ReportSources& s) {
    std::vector<SystemReport::Memory> list;
    // No SMBIOS table gives an empty list, the same result as a table without filled slots.
    if (!s.smbios) return list;
    for (const auto& m : memoryModules(*s.smbios)) {
        SystemReport::Memory o;
        // A module whose size is unknown is still listed, only without a capacity.
        if (m.capacityBytes) o.capacityGB = roundEven(static_cast<double>(*m.capacityBytes) / kGB, 0);
        o.speedMHz = m.speed;
        o.configMHz = m.configuredSpeed;
        o.smbType = m.memoryType;
        o.form = m.formFactor;
        o.manufacturer = m.manufacturer;
        o.part = m.part;
        o.slot = m.locator;
        list.push_back(std::move(o));
    }
    return list;
}

std::vector<SystemReport::Gpu> gpuPart(const ReportSources& s) {
    std::vector<SystemReport::Gpu> list;
    for (const auto& g : s.gpus) {
        SystemReport::Gpu o;
        o.name = g.name;
        o.driver = g.driver;
        if (g.vramBytes) o.vramMB = roundEven(static_cast<double>(*g.vramBytes) / kMB, 0);
        // The current display mode belongs to the display server; sysfs does not say which is
        // active, so mode, size and rate stay unknown.
        list.push_back(std::move(o));
    }
    return list;
}

std::vector<SystemReport::Disk> diskPart(const ReportSources& s) {
    std::vector<SystemReport::Disk> list;
    // Sectors are counted in units of 512 bytes, as Linux does whatever the drive's physical
    // sector size. 1953525168 sectors are 1000204886016 bytes, which rounds to 932 GB.
    for (const auto& d : s.disks)
        list.push_back({textOrNull(d.model), roundEven(static_cast<double>(d.sectors) * 512.0 / kGB, 0),
                        d.removable ? "Removable Media" : "Fixed hard disk media"});
    return list;
}

std::vector<SystemReport::Volume> volumePart(const ReportSources& s) {
    std::vector<SystemReport::Volume> list;
    for (const auto& v : s.volumes)
        list.push_back({v.mountPoint, roundEven(static_cast<double>(v.totalBytes) / kGB, 1),
                        roundEven(static_cast<double>(v.freeBytes) / kGB, 1)});
    return list;
}

std::vector<SystemReport::Net> netPart(const ReportSources& s) {
    std::vector<SystemReport::Net> list;
    auto gateways = defaultGateways(s.routes, s.ipv6Routes);
    // Name servers belong to the whole system here, so the list is joined once and repeated for
    // each interface.
    auto dns = joinedOrNull(nameServers(s.resolvConf));
    for (const auto& n : s.net) {
        SystemReport::Net o;
        o.desc = n.name;
        o.ip = joinedOrNull(n.addresses);
        // Gateways are matched by interface name; an interface without a default route keeps its
        // gateway unset.
        auto gw = gateways.find(n.name);
        if (gw != gateways.end()) o.gateway = joinedOrNull(gw->second);
        o.dns = dns;
        list.push_back(std::move(o));
    }
    return list;
}

SystemReport::Power powerPart(const ReportSources& s) {
    SystemReport::Power power;
    power.hasBattery = !s.batteries.empty();
    // Returning here leaves charge and status at their defaults and keeps front() from being
    // called on an empty list.
    if (s.batteries.empty()) return power;
    // With several batteries only the first in the list is described; charges are not added or
    // averaged.
    const Battery& b = s.batteries.front();
    power.chargePct = wholeNumber(b.capacity);
    // Win32_Battery's BatteryStatus codes for the states the kernel reports.
    std::string st = trimmed(b.status);
    // The match is exact and case-sensitive; a state outside these four leaves the status at its
    // default.
    if (st == "Discharging") power.status = 1;
    else if (st == "Not charging") power.status = 2;
    else if (st == "Full") power.status = 3;
    else if (st == "Charging") power.status = 6;
    return power;
}

}  // namespace

// Each part reads only the sources and fills its own section, so the calls do not depend on one
// another's order and a missing source blanks just the fields built from it.
SystemReport buildSystemReport(const ReportSources& s) {
    SystemReport r;
    r.cpu = cpuPart(s);
    r.system = systemPart(s);
    r.board = boardPart(s);
    r.os = osPart(s);
    r.memory = memoryPart(s);
    r.gpus = gpuPart(s);
    r.disks = diskPart(s);
    r.volumes = volumePart(s);
    r.net = netPart(s);
    r.power = powerPart(s);
    return r;
}

// ---- SMBIOS ------------------------------------------------------------------------------------

namespace {

// Both members are views into the table given to memoryModules, so a Structure must not outlive
// that buffer.
struct Structure {
    std::string_view formatted;             // the fixed part, type and length included
    std::vector<std::string_view> strings;  // string 1 is strings[0]
};

// Reads n bytes, lowest first, by starting at the last one and shifting: bytes 00 40 give 0x4000.
// A field beyond the end of b gives no value, which is how shorter structures that lack later
// fields are handled. n may be at most 8.
std::optional<std::uint64_t> little(std::string_view b, std::size_t off, std::size_t n) {
    if (off + n > b.size()) return std::nullopt;
    std::uint64_t v = 0;
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise extend its
    // sign over the higher bits.
    for (std::size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[off + i]);
    return v;
}

// The byte at off is a string number counted from 1. Zero means the field has no string, and a
// number past the end of the set also gives no value; a string of blanks comes back empty instead.
std::optional<std::string> stringAt(const Structure& st, std::size_t off) {
    auto idx = little(st.formatted, off, 1);
    if (!idx || *idx == 0 || *idx > st.strings.size()) return std::nullopt;
    return trimmed(st.strings[*idx - 1]);
}

// A speed word: 0 unknown, 0xFFFF "see the extended double word".
std::optional<std::int64_t> speedAt(const Structure& st, std::size_t off, std::size_t extendedOff) {
    // A word of 0x0C80 is returned as 3200. For 0xFFFF the four bytes at extendedOff decide, and
    // if they are absent or zero the speed is unknown.
    auto w = little(st.formatted, off, 2);
    if (!w || *w == 0) return std::nullopt;
    if (*w != 0xFFFF) return static_cast<std::int64_t>(*w);
    auto ext = little(st.formatted, extendedOff, 4);
    if (!ext || *ext == 0) return std::nullopt;
    return static_cast<std::int64_t>(*ext);
}

}  // namespace

// Walks the table one structure after another, collecting each one's strings before looking at its
// type, since the start of the next structure is known only once the string set has been passed. A
// damaged table ends the walk and the modules found so far are returned.
std::vector<MemoryModule> memoryModules(std::string_view t) {
    std::vector<MemoryModule> out;
    std::size_t p = 0;
    while (p + 4 <= t.size()) {
        std::size_t len = static_cast<unsigned char>(t[p + 1]);
        // The header alone takes 4 bytes, so a smaller length is invalid, and one that runs past
        // the table means the data is cut off.
        if (len < 4 || p + len > t.size()) break;
        Structure st{t.substr(p, len), {}};
        // The string set follows the fixed part and ends with an empty string (two NULs in a row).
        std::size_t q = p + len, next = t.size();
        // A structure without strings still has two NULs after its fixed part, and both must be
        // skipped.
        if (q + 1 < t.size() && t[q] == '\0' && t[q + 1] == '\0') {
            next = q + 2;
        } else {
            // For "A", NUL, "B", NUL, NUL this stores A and B and sets next just past the last
            // NUL. If a terminator is missing, next stays at the end of the table, so this
            // structure is the last one handled.
            while (q < t.size()) {
                auto z = t.find('\0', q);
                if (z == std::string_view::npos) break;
                st.strings.push_back(t.substr(q, z - q));
                q = z + 1;
                if (q < t.size() && t[q] == '\0') {
                    next = q + 1;
                    break;
                }
            }
        }
        auto type = static_cast<unsigned char>(t[p]);
        if (type == 127) break;  // end of table
        // Type 17 is the SMBIOS Memory Device, one per slot. The offsets below count from the
        // start of the structure, header included.
        if (type == 17) {
            auto size = little(st.formatted, 0x0C, 2);
            if (size && *size != 0) {  // 0: an empty slot
                MemoryModule m;
                if (*size == 0x7FFF) {
                    // 0x7FFF says the size did not fit the word; the low 31 bits of the extended
                    // field hold it in MB, so 32768 becomes 34359738368 bytes.
                    if (auto ext = little(st.formatted, 0x1C, 4)) m.capacityBytes = (*ext & 0x7FFFFFFF) << 20;
                } else if (*size != 0xFFFF) {
                    // The top bit selects KB instead of MB: 0x4000 is 16384 MB, while 0x8200 is
                    // 512 KB. A size of 0xFFFF means unknown and leaves the capacity unset.
                    m.capacityBytes = *size & 0x8000 ? (*size & 0x7FFF) << 10 : *size << 20;
                }
                m.formFactor = static_cast<int>(little(st.formatted, 0x0E, 1).value_or(0));
                m.locator = stringAt(st, 0x10);
                m.memoryType = static_cast<int>(little(st.formatted, 0x12, 1).value_or(0));
                m.speed = speedAt(st, 0x15, 0x54);
                m.manufacturer = stringAt(st, 0x17).value_or("");
                m.part = stringAt(st, 0x1A).value_or("");
                m.configuredSpeed = speedAt(st, 0x20, 0x58);
                out.push_back(std::move(m));
            }
        }
        // next is at least p + len, and len is at least 4, so the walk moves forward on each round
        // and must end.
        p = next;
    }
    return out;
}

}  // namespace platform::inventory
