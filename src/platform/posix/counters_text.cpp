/*
 * Turns kernel text that the caller has already read into numbers, with no file access and no
 * state kept between calls. The disk and network readers go line by line and add the matching rows
 * into one total, while the clock readers give whole MHz. A row that does not parse is left out
 * without an error, so a total of zero can also mean that no row qualified.
 */
#include "platform/posix/counters_text.h"
#include "platform/posix/procfs.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace platform::counters {

namespace {

using procfs::eachLine;
using procfs::trimmed;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool virtualDevice(std::string_view name) {
    for (std::string_view p : {"loop", "ram", "zram", "dm-", "md"})
        if (name.starts_with(p)) return true;
    return false;
}

}  // namespace

bool looksLikePartition(std::string_view name) {
    if (name.empty() || !isDigit(name.back())) return false;
    // Steps back over the trailing digits: nvme0n1p2 stops at i = 8, just after the "p", and the 1
    // before that "p" marks a partition. nvme0n1 stops after its second "n" and ends up false.
    std::size_t i = name.size();
    while (i > 0 && isDigit(name[i - 1])) --i;
    if (i == 0) return false;
    // nvme0n1p2, mmcblk0p1: a "p" between the disk's number and the partition's.
    if (name[i - 1] == 'p' && i >= 2 && isDigit(name[i - 2])) return true;
    // sda1, vdb3, xvda2, hdc1: letters naming the disk, then the partition number.
    for (std::string_view p : {"sd", "vd", "xvd", "hd"})
        if (name.starts_with(p)) return true;
    return false;
}

DiskBytes parseDiskstats(std::string_view diskstats, const std::set<std::string>& wholeDisks) {
    DiskBytes out;
    eachLine(diskstats, [&](std::string_view line) {
        std::istringstream in{std::string(line)};
        unsigned major = 0, minor = 0;
        std::string name;
        std::uint64_t f[7] = {};
        in >> major >> minor >> name;
        for (auto& v : f) in >> v;
        // A short or non-numeric row leaves the stream failed; testing that before the sums keeps
        // half-read rows out of them.
        if (!in || virtualDevice(name)) return;
        if (wholeDisks.empty() ? looksLikePartition(name) : !wholeDisks.count(name)) return;
        // Fields: reads, merged, sectors read, ms, writes, merged, sectors written. Sectors are
        // always 512 bytes here, whatever the device's own sector size.
        out.read += f[2] * 512;
        out.written += f[6] * 512;
    });
    return out;
}

NetBytes parseNetDev(std::string_view netdev) {
    NetBytes out;
    eachLine(netdev, [&](std::string_view line) {
        // Splitting at the colon, not at blanks, still works when the first number is printed
        // right against it.
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;  // the two header lines have none
        std::string name{line.substr(0, colon)};
        name.erase(0, name.find_first_not_of(" \t"));
        if (name.empty() || name == "lo") return;
        std::istringstream in{std::string(line.substr(colon + 1))};
        std::uint64_t f[9] = {};
        for (auto& v : f) in >> v;
        if (!in) return;
        out.rx += f[0];
        // Eight receive columns come first, so index 8 is the bytes sent.
        out.tx += f[8];
    });
    return out;
}

std::optional<std::int64_t> khzToMHz(std::string_view text) {
    std::string t{text};
    char* end = nullptr;
    long long khz = std::strtoll(t.c_str(), &end, 10);
    if (end == t.c_str() || khz <= 0) return std::nullopt;
    // Adding 500 rounds to the nearest MHz: 3400500 gives 3401, 3400499 gives 3400.
    return (khz + 500) / 1000;
}

std::vector<std::int64_t> cpuinfoMHz(std::string_view cpuinfo) {
    std::vector<std::int64_t> out;
    eachLine(cpuinfo, [&](std::string_view line) {
        if (!line.starts_with("cpu MHz")) return;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string v{line.substr(colon + 1)};
        char* end = nullptr;
        double mhz = std::strtod(v.c_str(), &end);
        if (end != v.c_str() && std::isfinite(mhz) && mhz > 0) out.push_back(std::llround(mhz));
    });
    return out;
}

bool isPidName(std::string_view name) {
    // Without this test the loop would accept an empty name.
    if (name.empty()) return false;
    for (char c : name)
        if (!isDigit(c)) return false;
    return true;
}

}  // namespace platform::counters
