#include "platform/platform.h"

namespace platform {

std::optional<std::string> nativeCpuName() { return std::nullopt; }
std::optional<std::string> nativeOsCaption() { return std::nullopt; }
std::optional<std::vector<std::string>> nativeGpuNames() { return std::nullopt; }
std::optional<bool> nativeIsAdmin() { return std::nullopt; }
std::optional<std::string> nativeSystemReport() { return std::nullopt; }

}  // namespace platform
