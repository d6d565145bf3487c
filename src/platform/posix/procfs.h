// Pure readers of Linux /proc and /sys text, kept apart from the calls that fetch it so they can
// be tested with small fixtures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::procfs {

// "cpu" line of /proc/stat as Windows-style times (100 ns; kernel includes idle).
std::optional<SystemTimes> parseStatTotal(std::string_view stat);
// "cpuN" lines in processor order.
std::vector<ProcessorTimes> parseStatPerCpu(std::string_view stat);
std::optional<MemoryStatus> parseMeminfo(std::string_view meminfo);

}  // namespace platform::procfs
