// Pure readers of Linux /proc and /sys text (and the small text helpers they share), kept apart from the calls that fetch it so they can
// be tested with small fixtures.
#pragma once

#include <cstdint>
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

// The fields of /proc/<pid>/stat a process list needs.
struct PidStat {
    std::string comm;  // the kernel's short name (at most 15 bytes)
    std::uint32_t ppid = 0;
    std::uint64_t rssPages = 0;
};
std::optional<PidStat> parsePidStat(std::string_view stat);
// The file name part of an /proc/<pid>/exe link, without the " (deleted)" the kernel adds.
std::string exeBaseName(std::string_view link);

}  // namespace platform::procfs
