/*
 * Reads the /proc file afresh on each call and leaves the parsing to procfs, so no state is kept
 * between samples.
 */
#include <sched.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/procfs.h"

namespace platform {

std::optional<SystemTimes> systemTimes() {
    auto text = readFile("/proc/stat");
    if (!text) return std::nullopt;
    return procfs::parseStatTotal(*text);
}

std::optional<std::vector<ProcessorTimes>> processorTimes(int n) {
    auto text = readFile("/proc/stat");
    if (!text) return std::nullopt;
    auto all = procfs::parseStatPerCpu(*text);
    if (all.empty()) return std::nullopt;
    // n only shortens the list; zero or less keeps all processors.
    if (n > 0 && all.size() > static_cast<std::size_t>(n)) all.resize(static_cast<std::size_t>(n));
    return all;
}

std::optional<MemoryStatus> memoryStatus() {
    auto text = readFile("/proc/meminfo");
    if (!text) return std::nullopt;
    return procfs::parseMeminfo(*text);
}

int logicalProcessorCount() {
    cpu_set_t set;
    // Counts the processors the calling thread may run on: pinned to 4 of 16, it gets 4. The
    // online count is the fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace platform
