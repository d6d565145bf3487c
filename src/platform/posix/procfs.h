// Pure readers of Linux /proc and /sys text (and the small text helpers they share), kept apart from the calls that fetch it so they can
// be tested with small fixtures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::procfs {

// Text without white space at either end.
std::string trimmed(std::string_view s);

// Calls f with each line of text (without its line feed).
template <class F>
void eachLine(std::string_view text, F f) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        f(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

// "cpu" line of /proc/stat as Windows-style times (100 ns; kernel includes idle).
std::optional<SystemTimes> parseStatTotal(std::string_view stat);
// "cpuN" lines in processor order.
std::vector<ProcessorTimes> parseStatPerCpu(std::string_view stat);
std::optional<MemoryStatus> parseMeminfo(std::string_view meminfo);

// The parent id and command name of a /proc/<pid>/stat line; no value when it does not parse.
struct ProcStat {
    std::uint32_t parentPid = 0;
    std::string comm;
};
std::optional<ProcStat> parseProcStat(std::string_view stat);

// One entry of /sys/class/power_supply: its "type", "online", "capacity" and "status" files.
struct PowerSupply {
    std::string type;      // "Mains", "Battery", "USB", ...
    std::string online;    // "1" / "0" / empty
    std::string capacity;  // percent, or empty
    std::string status;    // "Charging", "Discharging", "Full", ...
};
// The Windows power status the entries amount to: a machine without a battery reads as a desktop
// on mains (flag 128, percent 255).
PowerStatus powerFromSupplies(const std::vector<PowerSupply>& supplies);

}  // namespace platform::procfs
