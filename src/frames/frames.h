// Frame measurement: capture files in the CSV form frame-time tools share (PresentMon 1.x/2.x,
// CapFrameX exports), their summary figures and chart series, and the captures folder with its
// routes; and the live counter, which reads the presents of running games from a trace session,
// shows their FPS and 1% low, and records them into capture files. The reader and the figure
// functions are plain and portable so the live counter computes its figures, and writes its
// recordings, exactly the way captures are read back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "platform/trace.h"

namespace frames {

// ---- figures ---------------------------------------------------------------------------------

// The summary of one run of frame times (milliseconds), unrounded.
struct Figures {
    std::int64_t Frames = 0;
    double Seconds = 0;
    double AvgFps = 0;
    double Low1Fps = 0;
    double Low01Fps = 0;
    double P99Ms = 0;
    double P999Ms = 0;
    double MaxMs = 0;
    std::int64_t Stutters = 0;  // frames longer than twice the median
};

// Nearest-rank percentile p (0 < p <= 1) of ascending times: sorted[ceil(p*n) - 1]; 0 when empty.
// The rank is computed in whole numbers, so 0.99 of 100 is rank 99, never 100.
double nearestRank(const std::vector<double>& sorted, double p);
// The figures of frame times given in file order (the vector may be reordered).
Figures summarize(std::vector<double>& times);
// Figures rounded to two decimals, the form answers carry.
Figures rounded(const Figures& f);

// Frame times in file order reduced to at most maxPoints points, each the largest time of its
// consecutive bucket of bucketFrames frames (so a spike is never averaged away).
struct Series {
    std::vector<double> Points;
    std::int64_t BucketFrames = 0;
};
Series reduceSeries(const std::vector<double>& times, std::size_t maxPoints = 1000);

// ---- reading a capture -------------------------------------------------------------------------

// Files above this size are not read.
inline constexpr std::uint64_t maxCaptureBytes = 256ull << 20;
inline constexpr double maxFrameMs = 60000;

// What a capture holds for the application its summary is about.
struct CaptureData {
    std::string Error;          // empty when the capture was read; otherwise the sentence to list
    std::string App;            // the chosen application
    std::vector<double> Times;  // its counted frame times (ms), in file order
    std::int64_t Skipped = 0;   // rows that did not count (the chosen application's, and unowned ones)
};

// Whether a CSV field is a frame time that counts: a finite number > 0 and <= 60000 written
// entirely as a number ("12.5", "1e1"; not "", "NA", "12ms", "+5", " 5", "nan", "inf", "0x10").
std::optional<double> frameTime(std::string_view field);

// A streaming reader: feed the file's bytes in pieces of any size, then finish(). Memory stays at
// one record beyond the counted times. expectedBytes, the capture's size when it is known, lets
// the reader set aside room for the times of the application that fills it; 0 when unknown.
struct CaptureReader {
    explicit CaptureReader(std::string fallbackApp, std::uint64_t expectedBytes = 0);
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;
    void feed(std::string_view bytes);
    CaptureData finish();

    struct State;
    State* s;
};

// Reads capture text held in memory (tests, fuzzing); fallbackApp names rows without an
// Application column.
CaptureData readCaptureText(std::string_view text, const std::string& fallbackApp);
// Reads a capture file in pieces; the application falls back to the file name without ".csv".
// Files over maxCaptureBytes and files that cannot be opened come back with their Error.
CaptureData readCapture(const std::string& path);
// Hands the times of a capture read back, once summarised, for the next read to fill: memory
// already in use costs less to write than fresh pages. Kept only up to a bound.
void giveBackTimes(std::vector<double>&& times);
// The file name without its ".csv" (any letter case) and without any folder part.
std::string appFromFileName(std::string_view name);

// The header the program writes into its own recordings: PresentMon 1.x columns, so other
// frame-time tools read the files too.
inline constexpr std::string_view captureCsvHeader =
    "Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,TimeInSeconds,MsBetweenPresents";
// One CSV field, double-quoted (with "" for a quote) only when it holds a comma, quote or line break.
std::string csvField(std::string_view text);

// ---- the captures folder -------------------------------------------------------------------------

// Documents\TRAXELON\Captures (Linux: $XDG_DOCUMENTS_DIR or $HOME/Documents, then
// TRAXELON/Captures), created on every call; empty when there is no Documents folder.
std::string capturesFolder();
// Whether name may name a capture: a bare file name ending in ".csv" (any letter case) without
// "/", "\", ":", "..", NUL or control characters. Existence is checked separately.
bool validCaptureName(std::string_view name);

// One listed capture: its figures, rounded, or the error that kept it from being read.
struct CaptureEntry {
    std::string File;
    std::string Error;  // non-empty: only File and Error are answered
    std::string App;
    Figures Fig;        // rounded
    std::int64_t Skipped = 0;
    std::string Modified;  // ISO 8601 local time
    Series Chart;          // rounded points
};

// ISO 8601 local time ("2026-05-01T21:07:33+02:00") of a moment in ns since 1970 UTC; empty
// when the system cannot convert it.
std::string localIsoTime(std::int64_t unixNs);
// The entry of a capture read into data, with its file name and modification time.
CaptureEntry entryFrom(const std::string& file, CaptureData data, std::int64_t modifiedNs);
// The newest captures of the folder (at most 200, .csv files only), read or taken from the cache.
std::vector<CaptureEntry> listCaptures(const std::string& folder);
// One capture by name; no value when the name is refused or no such file is in the folder.
std::optional<CaptureEntry> captureByName(const std::string& folder, const std::string& name);
// Empties the summary cache (tests).
void clearCaptureCache();

// /api/captures, /api/capture, /api/captures/delete, /api/captures/open.
void registerFramesRoutes(core::Router& r);

// ---- presents: decoding and the per-process ring ----------------------------------------------

enum class Runtime : std::uint8_t { Other = 0, DXGI = 1, D3D9 = 2 };
// The name a capture file gives a runtime ("DXGI", "D3D9", "Other").
const char* runtimeName(Runtime r);

// One present of one process. Time is in the session's clock ticks (QPC).
struct Present {
    std::int64_t Time = 0;
    std::uint64_t SwapChain = 0;  // the swap chain (DXGI, D3D9) or window (kernel) presented to
    std::uint32_t Flags = 0;
    std::uint8_t SyncInterval = 0;
    Runtime Kind = Runtime::Other;
};

// The raw fields of one trace event, as the platform's session hands them up.
using RawEvent = platform::TraceEvent;

// The three providers the session enables, with the keywords their present events carry.
struct ProviderInfo {
    std::array<std::uint8_t, 16> Guid{};
    std::uint64_t Keywords = 0;
    const char* Name = "";
};
const std::vector<ProviderInfo>& presentProviders();
// A GUID written as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in its in-memory layout.
std::array<std::uint8_t, 16> guidBytes(const char* text);

// A present start decoded from its payload; no value for any other event, an unknown version or a
// payload too short for its fields. Presents that only test the swap chain are not frames and give
// no value either.
std::optional<Present> decodePresent(const RawEvent& e);
// The result of a present stop event (DXGI 43, D3D9 2); no value for other events or short payloads.
std::optional<std::uint32_t> decodePresentStop(const RawEvent& e);

// Presents kept for each process: the last 10 s, at most 20,000 a process, in storage reserved
// when the session starts so that the event callback never allocates.
inline constexpr std::size_t ringCapacity = 20000;
inline constexpr std::size_t ringProcesses = 16;

// Reserves the storage and clears it (session start); release() gives it back (session stop).
void ringReserve();
void ringRelease();
// Appends one present of pid; with every slot taken, the process silent longest gives its slot up.
void ringAppend(std::uint32_t pid, const Present& p);
// The session's callback: decodes the event and appends its present.
void onRawEvent(const RawEvent& e);
// A copy of pid's presents with Time >= since, oldest first; `sequence`, when given, receives the
// number of presents ever appended for pid (a recorder's position).
std::vector<Present> ringPresents(std::uint32_t pid, std::int64_t since, std::uint64_t* sequence = nullptr);
// The presents appended for pid after position `from`, oldest first (at most the ring's content).
std::vector<Present> ringPresentsAfter(std::uint32_t pid, std::uint64_t from, std::uint64_t* sequence);
// The time of pid's latest present; no value when it has none.
std::optional<std::int64_t> ringLastPresent(std::uint32_t pid);

// ---- the game and its figures -------------------------------------------------------------------

// Which process the figures are about. foreground is the foreground window's process, self this
// program, watcher the processes of the auto-boost watcher's game; lastPresent answers a
// process's latest present time. No value when there is no candidate at all.
std::optional<std::uint32_t> chooseGame(std::uint32_t foreground, std::uint32_t self,
                                        const std::vector<std::uint32_t>& watcher,
                                        const std::function<std::optional<std::int64_t>(std::uint32_t)>& lastPresent,
                                        std::int64_t now, std::int64_t ticksPerSecond);

struct LiveFigures {
    double Fps = 0, Low1 = 0, FrameMs = 0;
    std::uint64_t SwapChain = 0;  // the busiest swap chain, whose intervals these are
};
// Figures over one process's presents (oldest first): fps and frame time over the last second,
// the 1% low over the last 10 s, intervals taken within the busiest swap chain.
LiveFigures liveFigures(const std::vector<Present>& presents, std::int64_t now, std::int64_t ticksPerSecond);
// The busiest swap chain among presents with Time >= since: runtime presents win over the kernel's
// (a Direct3D game's presents show in both); no value when there is none.
std::optional<std::uint64_t> busiestSwapChain(const std::vector<Present>& presents, std::int64_t since);

// ---- the session, the answers and recordings ------------------------------------------------------

struct RecordingInfo {
    std::string File;
    std::int64_t SecondsLeft = 0;
};
struct FramesAnswer {
    std::string State = "unavailable";  // "live", "waiting" or "unavailable"
    std::string Reason;
    std::string App;
    std::uint32_t Pid = 0;
    double Fps = 0, Low1 = 0, FrameMs = 0;
    std::optional<RecordingInfo> Recording;
};

// The sentence for a session that failed: call names the failing function, code its error number.
std::string traceFailureReason(const std::string& call, std::uint32_t code);
// The capture file name for app recorded at local time t: "<App>-<YYYYMMDD-HHMMSS>.csv", the app's
// name without ".exe" and with characters a file name cannot hold replaced.
std::string recordingFileName(const std::string& app, const std::tm& t);
// The first of file, "<stem>-2.csv" … "<stem>-99.csv" that taken() turns down (the last when it
// takes them all), so a recording never writes over a capture of the same second.
std::string freeRecordingName(const std::string& file, const std::function<bool(const std::string&)>& taken);
// The header and one row of a capture file in the columns other frame-time tools read.
std::string recordingHeader();
std::string recordingRow(const std::string& app, std::uint32_t pid, const Present& p, double seconds, double msBetween);
// Checks a record request's body: the number of seconds, or the refusal message.
struct RecordRequest {
    std::int64_t Seconds = 60;
    std::string Error;
};
RecordRequest parseRecordRequest(const std::string& body);

// The answer of /api/frames. Asking keeps the session running (or starts it) for 10 s; a peek
// only reads a session that already runs and otherwise answers "unavailable".
FramesAnswer framesNow(bool peek = false);
// Starts a recording of the game in front, stops one; the answers of the routes.
core::OkMessage startRecording(std::int64_t seconds);
core::OkMessage stopRecording();
// Exit paths: finishes a recording in progress (kept under its name) and stops the session.
void shutdownFrames();

// /api/frames, /api/frames/record and /api/frames/stop.
void registerLiveFramesRoutes(core::Router& r);

}  // namespace frames

namespace json {
template <> struct Record<frames::RecordingInfo> {
    static constexpr auto fields = std::make_tuple(field("file", &frames::RecordingInfo::File),
                                                   field("secondsLeft", &frames::RecordingInfo::SecondsLeft));
};
template <> struct Record<frames::FramesAnswer> {
    static constexpr auto fields = std::make_tuple(
        field("state", &frames::FramesAnswer::State), field("reason", &frames::FramesAnswer::Reason),
        field("app", &frames::FramesAnswer::App), field("pid", &frames::FramesAnswer::Pid),
        field("fps", &frames::FramesAnswer::Fps), field("low1", &frames::FramesAnswer::Low1),
        field("frameMs", &frames::FramesAnswer::FrameMs), field("recording", &frames::FramesAnswer::Recording));
};
}  // namespace json
