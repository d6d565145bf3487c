// The native extra counters of the Linux preview: disk and network totals, the process count and
// the processor clock. Only the fetching is here; the reading of the texts is in counters_text.
#include <dirent.h>

#include <algorithm>
#include <numeric>

#include "platform/platform.h"
#include "platform/posix/counters_text.h"

namespace platform {

namespace {

template <class F>
void eachEntry(const char* dir, F f) {
    DIR* d = opendir(dir);
    if (!d) return;
    while (const dirent* e = readdir(d)) f(std::string_view(e->d_name));
    closedir(d);
}

std::set<std::string> blockDevices() {
    std::set<std::string> names;
    eachEntry("/sys/block", [&](std::string_view n) {
        if (n != "." && n != "..") names.emplace(n);
    });
    return names;
}

// One cpufreq figure of every processor that has it, in MHz.
std::vector<std::int64_t> cpufreq(const char* file) {
    std::vector<std::int64_t> out;
    eachEntry("/sys/devices/system/cpu", [&](std::string_view n) {
        if (!n.starts_with("cpu") || !counters::isPidName(n.substr(3))) return;
        auto text = readFile("/sys/devices/system/cpu/" + std::string(n) + "/cpufreq/" + file);
        if (!text) return;
        if (auto mhz = counters::khzToMHz(*text)) out.push_back(*mhz);
    });
    return out;
}

std::vector<std::int64_t> cpuinfoClocks() {
    auto text = readFile("/proc/cpuinfo");
    return text ? counters::cpuinfoMHz(*text) : std::vector<std::int64_t>{};
}

}  // namespace

std::optional<IoTotals> nativeIoTotals() {
    auto disk = readFile("/proc/diskstats");
    auto net = readFile("/proc/net/dev");
    if (!disk && !net) return std::nullopt;
    IoTotals t;
    t.at = std::chrono::steady_clock::now();
    if (disk) {
        auto d = counters::parseDiskstats(*disk, blockDevices());
        t.diskReadBytes = d.read;
        t.diskWriteBytes = d.written;
    }
    if (net) {
        auto n = counters::parseNetDev(*net);
        t.netRxBytes = n.rx;
        t.netTxBytes = n.tx;
    }
    eachEntry("/proc", [&](std::string_view n) {
        if (counters::isPidName(n)) ++t.processes;
    });
    return t;
}

// The rated clock: cpufreq's maximum; where the kernel has no cpufreq driver (most virtual
// machines) the clock /proc/cpuinfo reports, which is then the fixed nominal clock.
std::optional<std::int64_t> nativeMaxClockMHz() {
    auto f = cpufreq("cpuinfo_max_freq");
    if (f.empty()) f = cpuinfoClocks();
    if (f.empty()) return std::nullopt;
    return *std::max_element(f.begin(), f.end());
}

// The average current clock over all processors.
std::optional<std::int64_t> nativeCurrentClockMHz() {
    auto f = cpufreq("scaling_cur_freq");
    if (f.empty()) f = cpuinfoClocks();
    if (f.empty()) return std::nullopt;
    return std::accumulate(f.begin(), f.end(), std::int64_t{0}) / static_cast<std::int64_t>(f.size());
}

}  // namespace platform

namespace platform {

// Linux has no performance-counter queries or registry: the preview reads /proc and /sys above.
std::unique_ptr<CounterQuery> openCounterQuery(const std::vector<std::string>&) { return nullptr; }
std::vector<RegistryValue> machineSubkeyValues(const std::string&, const std::string&) { return {}; }

}  // namespace platform
