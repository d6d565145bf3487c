// The Windows product reads these figures through its scripts and tools; there is no second
// source here, so every native reading answers nothing.
#include "platform/platform.h"

namespace platform {

std::optional<IoTotals> nativeIoTotals() { return std::nullopt; }
std::optional<std::int64_t> nativeMaxClockMHz() { return std::nullopt; }
std::optional<std::int64_t> nativeCurrentClockMHz() { return std::nullopt; }
std::optional<std::string> nativeCpuName() { return std::nullopt; }
std::optional<std::string> nativeOsCaption() { return std::nullopt; }
std::optional<std::vector<std::string>> nativeGpuNames() { return std::nullopt; }
std::optional<bool> nativeIsAdmin() { return std::nullopt; }
std::optional<SystemReport> nativeSystemReport() { return std::nullopt; }
std::optional<std::vector<ProcessInfo>> nativeProcesses() { return std::nullopt; }

}  // namespace platform
