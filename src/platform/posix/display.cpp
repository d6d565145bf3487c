// Display modes on Linux: without a display server there is no mode to read or set, so every call
// answers as the Windows calls do when they fail.
#include "platform/platform.h"

namespace platform {

std::optional<DisplayMode> currentDisplayMode() { return std::nullopt; }
std::optional<DisplayMode> enumDisplayMode(std::uint32_t) { return std::nullopt; }
long changeDisplayMode(const DisplayMode&) { return -1; }

}  // namespace platform
