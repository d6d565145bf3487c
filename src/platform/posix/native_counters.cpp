#include "platform/platform.h"

namespace platform {

std::optional<IoTotals> nativeIoTotals() { return std::nullopt; }
std::optional<std::int64_t> nativeMaxClockMHz() { return std::nullopt; }
std::optional<std::int64_t> nativeCurrentClockMHz() { return std::nullopt; }

}  // namespace platform
