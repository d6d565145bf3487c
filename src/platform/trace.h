// Event tracing for the frame counter: one real-time trace session whose events reach a plain
// callback as raw fields, its clock, and the file a recording streams into. Kept beside
// platform.h (like webview.h) because only the frame counter needs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The raw fields of one event of a real-time trace session.
struct TraceEvent {
    std::array<std::uint8_t, 16> Provider{};  // the provider's GUID in its in-memory layout
    std::uint16_t Id = 0;
    std::uint8_t Version = 0;
    std::uint32_t Pid = 0;
    std::int64_t Time = 0;  // the trace clock (traceClockNow)
    bool Pointer64 = true;  // pointers in the payload are 8 bytes (4 from a 32-bit provider)
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};
struct TraceProvider {
    std::array<std::uint8_t, 16> Guid{};
    std::uint64_t Keywords = 0;
    std::uint8_t Level = 4;
};
// Why a session did not start: the failing call and its system error number, or no event tracing
// on this system at all.
struct TraceError {
    bool Unsupported = false;
    std::string Call;
    std::uint32_t Code = 0;
};
using TraceSink = void (*)(const TraceEvent&);
// Starts the one real-time session `name` with the providers enabled and a thread of its own
// handing every event to sink. A session of that name left by an earlier run is stopped first; a
// failure after the start stops what was started. No value on success.
std::optional<TraceError> startEventTrace(const std::string& name, const std::vector<TraceProvider>& providers,
                                          TraceSink sink);
// Stops the session and waits for its thread; nothing when none runs.
void stopEventTrace();
// The trace clock (the performance counter) and its ticks per second.
std::int64_t traceClockNow();
std::int64_t traceClockFrequency();

// Creates (or empties) a file for writing in binary mode; null on failure. The caller closes it.
std::FILE* createFile(const std::string& path);

}  // namespace platform
