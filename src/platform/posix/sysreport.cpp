// The Linux system report: the same keys, types, units and rounding as the Windows report script
// prints, built from what /proc, /sys, os-release and the SMBIOS table say. Nested objects go
// through the JSON writer (their key order is free); the top level is written by hand so its keys
// keep their fixed order.
#include <set>

#include "core/json.h"
#include "platform/posix/inventory.h"
#include "platform/posix/procfs.h"

namespace platform::inventory {

namespace {

using procfs::eachLine;
using procfs::trimmed;

using json::Value;

constexpr double kGB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMB = 1024.0 * 1024.0;

template <class T>
Value orNull(const std::optional<T>& v) {
    return v ? Value(*v) : Value(nullptr);
}

Value textOrNull(std::string_view s) {
    std::string t = trimmed(s);
    return t.empty() ? Value(nullptr) : Value(t);
}

Value joinedOrNull(const std::vector<std::string>& items) {
    if (items.empty()) return nullptr;
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += ", ";
        out += i;
    }
    return out;
}

Value dmiText(const ReportSources& s, const std::string& key) {
    auto it = s.dmi.find(key);
    return it == s.dmi.end() ? Value(nullptr) : textOrNull(it->second);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::string t = trimmed(text);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 18) return std::nullopt;
    return std::stoll(t);
}

bool is64Bit(const std::string& machine) { return machine.find("64") != std::string::npos; }

// Processor counts and clock from /proc/cpuinfo: one block per logical processor.
struct CpuDigest {
    std::int64_t threads = 0;
    std::optional<std::int64_t> cores;
    std::optional<double> mhz;
};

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
            ++d.threads;
            package.clear();
        } else if (key == "physical id") {
            package = value;
            packages.insert(value);
        } else if (key == "core id") {
            coreIds.insert({package, value});
        } else if (key == "cpu cores" && !coresPerPackage) {
            coresPerPackage = wholeNumber(value);
        } else if (key == "cpu MHz" && !d.mhz) {
            d.mhz = std::atof(value.c_str());
        }
    }
    if (!coreIds.empty()) d.cores = static_cast<std::int64_t>(coreIds.size());
    else if (coresPerPackage) d.cores = *coresPerPackage * static_cast<std::int64_t>(std::max<std::size_t>(packages.size(), 1));
    return d;
}

Value cpuObject(const ReportSources& s) {
    CpuDigest d = digestCpuinfo(s.cpuinfo);
    Value cpu = Value::object();
    cpu["name"] = orNull(cpuModelName(s.cpuinfo));
    cpu["cores"] = orNull(d.cores);
    cpu["threads"] = d.threads > 0 ? Value(d.threads) : Value(nullptr);
    cpu["maxClockMHz"] = s.cpuMaxKHz ? Value(*s.cpuMaxKHz / 1000) : Value(nullptr);
    if (s.cpuCurKHz) cpu["currentClockMHz"] = *s.cpuCurKHz / 1000;
    else if (d.mhz && *d.mhz > 0) cpu["currentClockMHz"] = static_cast<std::int64_t>(roundEven(*d.mhz, 0));
    else cpu["currentClockMHz"] = nullptr;
    cpu["addrWidth"] = s.machine.empty() ? Value(nullptr) : Value(is64Bit(s.machine) ? 64 : 32);
    cpu["socket"] = nullptr;  // the processor socket is not published outside the SMBIOS table
    cpu["l2KB"] = cacheKB(s.caches, 2);
    cpu["l3KB"] = cacheKB(s.caches, 3);
    return cpu;
}

Value systemObject(const ReportSources& s) {
    Value sys = Value::object();
    sys["manufacturer"] = dmiText(s, "sys_vendor");
    sys["model"] = dmiText(s, "product_name");
    // The names Windows gives the same machine types.
    if (s.machine == "x86_64") sys["systemType"] = "x64-based PC";
    else if (s.machine == "aarch64") sys["systemType"] = "ARM64-based PC";
    else if (s.machine.size() == 4 && s.machine[0] == 'i' && s.machine.substr(2) == "86") sys["systemType"] = "X86-based PC";
    else sys["systemType"] = textOrNull(s.machine);
    auto mem = procfs::parseMeminfo(s.meminfo);
    sys["ramTotalGB"] = mem ? Value(roundEven(static_cast<double>(mem->totalPhys) / kGB, 1)) : Value(nullptr);
    return sys;
}

Value boardObject(const ReportSources& s) {
    Value board = Value::object();
    board["manufacturer"] = dmiText(s, "board_vendor");
    board["product"] = dmiText(s, "board_name");
    board["bios"] = dmiText(s, "bios_version");
    auto date = s.dmi.find("bios_date");
    board["biosDate"] = date == s.dmi.end() ? std::string() : biosDateText(date->second);
    board["secureBoot"] = orNull(s.secureBoot);
    return board;
}

Value osObject(const ReportSources& s) {
    Value os = Value::object();
    os["caption"] = orNull(osReleaseValue(s.osRelease, "PRETTY_NAME"));
    os["version"] = orNull(osReleaseValue(s.osRelease, "VERSION_ID"));
    os["build"] = textOrNull(s.kernelRelease);
    os["arch"] = s.machine.empty() ? Value(nullptr) : Value(is64Bit(s.machine) ? "64-bit" : "32-bit");
    os["booted"] = s.booted ? dateText(*s.booted) : std::string();
    os["uptimeHours"] = s.uptimeSeconds ? Value(roundEven(*s.uptimeSeconds / 3600.0, 1)) : Value(nullptr);
    os["installed"] = s.installed ? dateText(*s.installed) : std::string();
    return os;
}

Value memoryArray(const ReportSources& s) {
    Value list = Value::array();
    if (!s.smbios) return list;
    for (const auto& m : memoryModules(*s.smbios)) {
        Value o = Value::object();
        o["capacityGB"] = m.capacityBytes ? Value(roundEven(static_cast<double>(*m.capacityBytes) / kGB, 0)) : Value(nullptr);
        o["speedMHz"] = orNull(m.speed);
        o["configMHz"] = orNull(m.configuredSpeed);
        o["smbType"] = m.memoryType;
        o["form"] = m.formFactor;
        o["manufacturer"] = m.manufacturer;
        o["part"] = m.part;
        o["slot"] = orNull(m.locator);
        list.push_back(std::move(o));
    }
    return list;
}

Value gpuArray(const ReportSources& s) {
    Value list = Value::array();
    for (const auto& g : s.gpus) {
        Value o = Value::object();
        o["name"] = g.name;
        o["driver"] = orNull(g.driver);
        o["driverDate"] = "";
        o["vramMB"] = g.vramBytes ? Value(roundEven(static_cast<double>(*g.vramBytes) / kMB, 0)) : Value(nullptr);
        // The current display mode belongs to the display server; sysfs does not say which is active.
        o["mode"] = nullptr;
        o["curW"] = nullptr;
        o["curH"] = nullptr;
        o["refreshHz"] = nullptr;
        list.push_back(std::move(o));
    }
    return list;
}

Value diskArray(const ReportSources& s) {
    Value list = Value::array();
    for (const auto& d : s.disks) {
        Value o = Value::object();
        o["model"] = textOrNull(d.model);
        o["sizeGB"] = roundEven(static_cast<double>(d.sectors) * 512.0 / kGB, 0);
        o["type"] = d.removable ? "Removable Media" : "Fixed hard disk media";
        list.push_back(std::move(o));
    }
    return list;
}

Value volumeArray(const ReportSources& s) {
    Value list = Value::array();
    for (const auto& v : s.volumes) {
        Value o = Value::object();
        o["drive"] = v.mountPoint;
        o["totalGB"] = roundEven(static_cast<double>(v.totalBytes) / kGB, 1);
        o["freeGB"] = roundEven(static_cast<double>(v.freeBytes) / kGB, 1);
        list.push_back(std::move(o));
    }
    return list;
}

Value netArray(const ReportSources& s) {
    Value list = Value::array();
    auto gateways = defaultGateways(s.routes, s.ipv6Routes);
    Value dns = joinedOrNull(nameServers(s.resolvConf));
    for (const auto& n : s.net) {
        Value o = Value::object();
        o["desc"] = n.name;
        o["ip"] = joinedOrNull(n.addresses);
        auto gw = gateways.find(n.name);
        o["gateway"] = gw == gateways.end() ? Value(nullptr) : joinedOrNull(gw->second);
        o["dns"] = dns;
        list.push_back(std::move(o));
    }
    return list;
}

Value powerObject(const ReportSources& s) {
    Value power = Value::object();
    power["hasBattery"] = !s.batteries.empty();
    power["chargePct"] = nullptr;
    power["status"] = nullptr;
    if (s.batteries.empty()) return power;
    const Battery& b = s.batteries.front();
    power["chargePct"] = orNull(wholeNumber(b.capacity));
    // Win32_Battery's BatteryStatus codes for the states the kernel reports.
    std::string st = trimmed(b.status);
    if (st == "Discharging") power["status"] = 1;
    else if (st == "Not charging") power["status"] = 2;
    else if (st == "Full") power["status"] = 3;
    else if (st == "Charging") power["status"] = 6;
    return power;
}

}  // namespace

std::string buildSystemReport(const ReportSources& s) {
    const std::pair<const char*, Value> parts[] = {
        {"cpu", cpuObject(s)},       {"system", systemObject(s)}, {"board", boardObject(s)},
        {"os", osObject(s)},         {"memory", memoryArray(s)},  {"gpus", gpuArray(s)},
        {"disks", diskArray(s)},     {"volumes", volumeArray(s)}, {"net", netArray(s)},
        {"power", powerObject(s)},
    };
    std::string out = "{";
    for (const auto& [key, value] : parts) {
        if (out.size() > 1) out += ',';
        out += '"';
        out += key;
        out += "\":";
        out += json::encode(value).value_or("null");
    }
    out += '}';
    return out;
}

// ---- SMBIOS ------------------------------------------------------------------------------------

namespace {

struct Structure {
    std::string_view formatted;             // the fixed part, type and length included
    std::vector<std::string_view> strings;  // string 1 is strings[0]
};

std::optional<std::uint64_t> little(std::string_view b, std::size_t off, std::size_t n) {
    if (off + n > b.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[off + i]);
    return v;
}

std::optional<std::string> stringAt(const Structure& st, std::size_t off) {
    auto idx = little(st.formatted, off, 1);
    if (!idx || *idx == 0 || *idx > st.strings.size()) return std::nullopt;
    return trimmed(st.strings[*idx - 1]);
}

// A speed word: 0 unknown, 0xFFFF "see the extended double word".
std::optional<std::int64_t> speedAt(const Structure& st, std::size_t off, std::size_t extendedOff) {
    auto w = little(st.formatted, off, 2);
    if (!w || *w == 0) return std::nullopt;
    if (*w != 0xFFFF) return static_cast<std::int64_t>(*w);
    auto ext = little(st.formatted, extendedOff, 4);
    if (!ext || *ext == 0) return std::nullopt;
    return static_cast<std::int64_t>(*ext);
}

}  // namespace

std::vector<MemoryModule> memoryModules(std::string_view t) {
    std::vector<MemoryModule> out;
    std::size_t p = 0;
    while (p + 4 <= t.size()) {
        std::size_t len = static_cast<unsigned char>(t[p + 1]);
        if (len < 4 || p + len > t.size()) break;
        Structure st{t.substr(p, len), {}};
        // The string set follows the fixed part and ends with an empty string (two NULs in a row).
        std::size_t q = p + len, next = t.size();
        if (q + 1 < t.size() && t[q] == '\0' && t[q + 1] == '\0') {
            next = q + 2;
        } else {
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
        if (type == 17) {
            auto size = little(st.formatted, 0x0C, 2);
            if (size && *size != 0) {  // 0: an empty slot
                MemoryModule m;
                if (*size == 0x7FFF) {
                    if (auto ext = little(st.formatted, 0x1C, 4)) m.capacityBytes = (*ext & 0x7FFFFFFF) << 20;
                } else if (*size != 0xFFFF) {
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
        p = next;
    }
    return out;
}

}  // namespace platform::inventory
