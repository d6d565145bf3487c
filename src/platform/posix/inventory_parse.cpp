/*
 * Turns hardware and system text into plain values, working only on its arguments and keeping no
 * results between calls. Most readers walk their text line by line and split it at a colon, an
 * equals sign or blanks; the blank-separated ones share one splitter, and PCI ids and route
 * addresses share one hex reader. The display adapter label is the longest path: it tries the
 * driver's text, then the PCI id list, then the bare ids. Unreadable input gives an empty value or
 * is skipped, never an exception thrown on purpose.
 */
#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/posix/procfs.h"
#include "platform/posix/inventory.h"

namespace platform::inventory {

namespace {

using procfs::eachLine;
using procfs::trimmed;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The returned pieces are views into the line, so they are valid only while the caller's text
// lives. Runs of blanks count as one separator and no piece is empty, which lets callers rely on
// fixed column indexes.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        std::size_t b = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        if (i > b) out.push_back(line.substr(b, i - b));
    }
    return out;
}

// A line too short or not starting with four hex digits gives no value, and an empty optional
// never equals an id, so callers can compare the result directly.
std::optional<unsigned> hexPrefix(std::string_view s) {
    if (s.size() < 4) return std::nullopt;
    return hexId(s.substr(0, 4));
}

// An empty result tells gpuLabel to fall back on the vendor name from the id list, or on a bare
// "GPU".
std::string shortVendor(unsigned vendor) {
    switch (vendor) {
        case 0x10de: return "NVIDIA";
        case 0x1002: case 0x1022: return "AMD";
        case 0x8086: return "Intel";
        default: return {};
    }
}

// "Navi 31 [Radeon RX 7900 XT/7900 XTX/7900M]" -> "Radeon RX 7900 XT/7900 XTX/7900M".
std::string bracketName(std::string_view device) {
    std::string t = trimmed(device);
    if (t.empty() || t.back() != ']') return {};
    auto open = t.rfind('[');
    if (open == std::string::npos) return {};
    // The length leaves out both brackets: "[X]" has size 3 and open 0, so one character is taken.
    return trimmed(std::string_view(t).substr(open + 1, t.size() - open - 2));
}

std::optional<std::string> hexAddress(std::string_view hex, bool v6) {
    std::uint8_t bytes[16] = {};
    std::size_t n = v6 ? 16 : 4;
    // The exact length keeps every two-digit slice inside the text and the writes inside the
    // 16-byte array.
    if (hex.size() != n * 2) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = hexId(hex.substr(i * 2, 2));
        if (!b) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(*b);
    }
    // /proc/net/route prints the address as a host-order number: reverse it on little-endian.
    if (!v6) std::swap(bytes[0], bytes[3]), std::swap(bytes[1], bytes[2]);
    char buf[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, buf, sizeof buf)) return std::nullopt;
    return std::string(buf);
}

}  // namespace

std::optional<std::string> cpuModelName(std::string_view cpuinfo) {
    std::optional<std::string> out;
    eachLine(cpuinfo, [&](std::string_view line) {
        // The callback cannot stop the walk, so once a name is found the later processors' lines
        // are just ignored.
        if (out) return;
        auto colon = line.find(':');
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "model name") return;
        std::string v = trimmed(line.substr(colon + 1));
        if (!v.empty()) out = std::move(v);
    });
    return out;
}

std::optional<std::string> osReleaseValue(std::string_view osRelease, std::string_view key) {
    std::optional<std::string> out;
    eachLine(osRelease, [&](std::string_view line) {
        std::string t = trimmed(line);
        auto eq = t.find('=');
        // The key must match all the text before the equals sign, so asking for VERSION does not
        // pick up VERSION_ID.
        if (out || eq == std::string::npos || std::string_view(t).substr(0, eq) != key) return;
        std::string_view raw = std::string_view(t).substr(eq + 1);
        std::string v;
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            char q = raw[0];
            for (std::size_t i = 1; i < raw.size() && raw[i] != q; ++i) {
                // A backslash escapes the next character only inside double quotes: "a\"b" gives
                // a"b. Inside single quotes it is kept as ordinary text.
                if (q == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
                v += raw[i];
            }
        } else {
            v = trimmed(raw);
        }
        // An empty value leaves the result unset, so a later line with the same key can still
        // supply one.
        if (!v.empty()) out = std::move(v);
    });
    return out;
}

std::optional<unsigned> hexId(std::string_view text) {
    std::string t = trimmed(text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    // Eight hex digits are the most that fit a 32-bit value, so longer input is refused before it
    // can wrap. A lone "0x" keeps its prefix and then fails on the x.
    if (t.empty() || t.size() > 8) return std::nullopt;
    unsigned v = 0;
    for (char c : t) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

// Relies on the list's indentation: vendors start at the margin, their devices follow after one
// tab, and subsystems after two. A device id is only meaningful under its own vendor, so device
// lines are ignored until the vendor has matched. If the device is not found, the vendor name is
// still returned.
PciNames pciIdsLookup(std::string_view pciIds, unsigned vendor, unsigned device) {
    PciNames out;
    bool inVendor = false, done = false;
    eachLine(pciIds, [&](std::string_view line) {
        if (done || line.empty() || line[0] == '#') return;
        if (line[0] != '\t') {
            if (inVendor || line.starts_with("C ")) { done = true; return; }  // next vendor, or the class list
            if (hexPrefix(line) == vendor) {
                inVendor = true;
                out.vendor = trimmed(line.substr(4));
            }
            return;
        }
        if (!inVendor || line.size() < 2 || line[1] == '\t') return;  // subsystem lines
        if (hexPrefix(line.substr(1)) == device) {
            // Index 5 skips the tab and the four id digits; the match above guarantees that the
            // line is that long.
            out.device = trimmed(line.substr(5));
            done = true;
        }
    });
    return out;
}

std::string gpuLabel(unsigned vendor, unsigned device, std::string_view nvidiaInformation, std::string_view pciIds) {
    std::string model;
    eachLine(nvidiaInformation, [&](std::string_view line) {
        auto colon = line.find(':');
        if (model.empty() && colon != std::string_view::npos && trimmed(line.substr(0, colon)) == "Model")
            model = trimmed(line.substr(colon + 1));
    });
    if (!model.empty()) return model;

    std::string brand = shortVendor(vendor);
    PciNames names = pciIdsLookup(pciIds, vendor, device);
    if (!names.device.empty()) {
        std::string marketing = bracketName(names.device);
        // The short brand wins over the list's longer company name, which is used only for vendors
        // that shortVendor does not know.
        std::string prefix = brand.empty() ? names.vendor : brand;
        std::string rest = marketing.empty() ? names.device : marketing;
        return prefix.empty() ? rest : prefix + " " + rest;
    }
    char ids[16];
    // Masking to 16 bits keeps each id at four digits, so the text takes 11 characters and its
    // terminator and fits the buffer.
    std::snprintf(ids, sizeof ids, "[%04x:%04x]", vendor & 0xffff, device & 0xffff);
    return (brand.empty() ? std::string("GPU ") : brand + " GPU ") + ids;
}

std::optional<double> parseUptime(std::string_view procUptime) {
    auto f = fields(procUptime);
    if (f.empty()) return std::nullopt;
    std::string first(f[0]);
    char* end = nullptr;
    double v = std::strtod(first.c_str(), &end);
    // The whole first field must be a number: "12.5x" is refused because parsing stops before its
    // end, and so are negative, infinite and NaN values.
    if (end == first.c_str() || *end != '\0' || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

std::string dateText(const LocalTime& t) {
    char buf[48];
    int off = t.utcOffsetMinutes;
    // The sign is printed apart from the offset so that the three-digit padding applies to the
    // digits alone: -60 minutes becomes "-060", where a plain %03d would give "-60".
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.%06d%c%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.microsecond, off < 0 ? '-' : '+', off < 0 ? -off : off);
    return buf;
}

std::string biosDateText(std::string_view mmddyyyy) {
    std::string t = trimmed(mmddyyyy);
    // Fixing the length and the slashes first makes the digit positions below valid indexes.
    if (t.size() != 10 || t[2] != '/' || t[5] != '/') return {};
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (t[i] < '0' || t[i] > '9') return {};
    // Time and offset stay zero, so "05/15/2023" becomes "20230515000000.000000+000".
    LocalTime d;
    d.month = std::atoi(t.substr(0, 2).c_str());
    d.day = std::atoi(t.substr(3, 2).c_str());
    d.year = std::atoi(t.substr(6, 4).c_str());
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return {};
    return dateText(d);
}

double roundEven(double v, int decimals) {
    // Scale, round half to even, scale back: the steps .NET's Math.Round(double, int) takes.
    static constexpr double scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    // The bounds keep decimals inside the table, and the negated comparison also catches NaN,
    // which is returned unchanged like very large values.
    if (decimals < 0 || decimals > 6 || !(std::fabs(v) < 1e16)) return v;
    // nearbyint follows the current rounding mode, which is ties to even by default: 2.5 with 0
    // decimals gives 2, and 0.125 with 2 gives 12.5, then 12, then 0.12.
    return std::nearbyint(v * scale[decimals]) / scale[decimals];
}

std::int64_t cacheKB(const std::vector<CacheEntry>& caches, int level) {
    std::set<std::pair<std::string, std::string>> seen;
    std::int64_t total = 0;
    for (const auto& c : caches) {
        if (c.level != level || c.type == "Instruction") continue;
        // Each processor lists the caches it shares, so the same one turns up repeatedly. Two
        // entries of 512K with the sharing list "0-1" add 512 once; lists "0" and "1" add 1024.
        if (!seen.insert({c.type, c.sharedCpus}).second) continue;
        std::string s = trimmed(c.size);
        if (s.empty()) continue;
        char unit = s.back();
        // atoll stops at the unit letter, so "32M" reads as 32 and adds 32768 KB below. A size
        // with no known letter is taken as bytes.
        std::int64_t n = std::atoll(s.c_str());
        if (unit == 'K' || unit == 'k') total += n;
        else if (unit == 'M' || unit == 'm') total += n * 1024;
        else if (unit == 'G' || unit == 'g') total += n * 1024 * 1024;
        else total += n / 1024;
    }
    return total;
}

std::optional<bool> secureBootState(std::string_view efiVar) {
    if (efiVar.size() < 5) return std::nullopt;
    return efiVar[4] != 0;
}

std::vector<std::pair<std::string, std::string>> localMounts(std::string_view procMounts) {
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> devices;
    eachLine(procMounts, [&](std::string_view line) {
        auto f = fields(line);
        if (f.size() < 3 || !f[0].starts_with("/dev/") || f[0].starts_with("/dev/loop")) return;
        // The first mount of a device wins; later mounts of it elsewhere are dropped, so its space
        // is not listed twice.
        if (!devices.insert(std::string(f[0])).second) return;
        // Mount points escape space, tab, newline and backslash as three octal digits.
        std::string mount;
        for (std::size_t i = 0; i < f[1].size(); ++i) {
            // Three more characters must follow the backslash. "\040" gives 0 * 64 + 4 * 8 + 0 =
            // 32, a space; a sequence that is not octal is copied as it stands.
            if (f[1][i] == '\\' && i + 3 < f[1].size()) {
                auto oct = f[1].substr(i + 1, 3);
                if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string_view::npos) {
                    mount += static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0'));
                    i += 3;
                    continue;
                }
            }
            mount += f[1][i];
        }
        out.emplace_back(std::string(f[0]), std::move(mount));
    });
    return out;
}

// IPv4 routes are read first, so within each interface their gateways come before the IPv6 ones.
// Interfaces without a usable gateway get no entry.
std::map<std::string, std::vector<std::string>> defaultGateways(std::string_view route, std::string_view ipv6Route) {
    std::map<std::string, std::vector<std::string>> out;
    eachLine(route, [&](std::string_view line) {
        auto f = fields(line);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000" || f[2] == "00000000") return;
        if (auto gw = hexAddress(f[2], false)) out[std::string(f[0])].push_back(*gw);
    });
    eachLine(ipv6Route, [&](std::string_view line) {
        auto f = fields(line);
        // destination, prefix length, source, source prefix length, next hop, metric, ..., interface
        static const std::string zero(32, '0');
        if (f.size() < 10 || f[0] != zero || f[1] != "00" || f[4] == zero) return;
        if (auto gw = hexAddress(f[4], true)) {
            auto& list = out[std::string(f[9])];
            // Several default routes can name the same next hop, for instance with different
            // metrics, so repeats are dropped here.
            if (std::find(list.begin(), list.end(), *gw) == list.end()) list.push_back(*gw);
        }
    });
    return out;
}

std::vector<std::string> nameServers(std::string_view resolvConf) {
    std::vector<std::string> out;
    eachLine(resolvConf, [&](std::string_view line) {
        auto f = fields(line);
        // Requiring two fields skips a bare keyword, and comment lines fail the comparison.
        // Repeated servers are kept.
        if (f.size() >= 2 && f[0] == "nameserver") out.emplace_back(f[1]);
    });
    return out;
}

}  // namespace platform::inventory
