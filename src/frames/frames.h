// Frame measurement: capture files in the CSV form frame-time tools share (PresentMon 1.x/2.x,
// CapFrameX exports), their summary figures and chart series, and the captures folder with its
// routes. The reader and the figure functions are plain and portable so the live frame counter
// computes its figures, and writes its recordings, exactly the way captures are read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"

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
// The figures of frame times given in file order (the vector is reordered).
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
// one record beyond the counted times.
struct CaptureReader {
    explicit CaptureReader(std::string fallbackApp);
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
// The file name without its ".csv" (any letter case) and without any folder part.
std::string appFromFileName(std::string_view name);

// The header the program writes into its own recordings: PresentMon 1.x columns, so other
// frame-time tools read the files too.
inline constexpr std::string_view captureCsvHeader =
    "Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,"
    "Dropped,TimeInSeconds,MsBetweenPresents,MsBetweenDisplayChange,MsInPresentAPI,MsUntilRenderComplete,"
    "MsUntilDisplayed";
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

}  // namespace frames
