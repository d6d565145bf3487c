// Linux has no event tracing of game presents: the session never starts.
#include <chrono>

#include "platform/platform.h"
#include "platform/trace.h"

namespace platform {

std::optional<TraceError> startEventTrace(const std::string&, const std::vector<TraceProvider>&, TraceSink) {
    TraceError e;
    e.Unsupported = true;
    return e;
}

void stopEventTrace() {}

std::int64_t traceClockNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t traceClockFrequency() { return 1000000000; }

std::FILE* createFile(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

}  // namespace platform
