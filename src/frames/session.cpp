// The frame counter's session, its answers and recordings.
//
// The trace session runs only while someone wants frames: an /api/frames request within the last
// 10 s, or a recording. A worker thread lives as long as the session: every quarter second it
// moves a running recording's new presents into its file, and once nobody wants frames it stops
// the session and ends. A failed start is remembered for 60 s, so a page polling every second
// does not start a session every second. Everything here runs under one lock (`mu`); the event
// callback never takes it (it only appends to the ring, under the ring's own short lock).
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "frames/frames.h"
#include "boost/boost.h"
#include "profiles/profiles.h"

namespace frames {

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSessionName = "TRAXELON Frames";
const std::string kNeedsWindows = "Frame counting needs Windows; captures copied into the folder can still be read.";
constexpr auto kWantFor = std::chrono::seconds(10);
constexpr auto kRetryAfter = std::chrono::seconds(60);
constexpr auto kWorkerTick = std::chrono::milliseconds(250);

struct Recording {
    bool active = false;
    std::string app;
    std::uint32_t pid = 0;
    std::string file, partPath, finalPath;
    std::FILE* out = nullptr;
    std::int64_t startTick = 0;
    Clock::time_point ends;
    std::uint64_t position = 0;              // presents of pid already looked at
    std::optional<std::uint64_t> chain;      // the recorded swap chain
    std::optional<std::int64_t> previous;    // its last present's time
    std::int64_t rows = 0;
    bool writeFailed = false;
};

std::mutex mu;
std::condition_variable wake;
bool running = false;
bool closing = false;
bool workerStop = false;
std::thread worker;
Clock::time_point wantedUntil;
std::optional<std::string> failedReason;
Clock::time_point failedAt;
Recording rec;

void sink(const platform::TraceEvent& e) { onRawEvent(e); }

std::vector<platform::TraceProvider> traceProviders() {
    std::vector<platform::TraceProvider> out;
    for (const auto& p : presentProviders()) out.push_back({p.Guid, p.Keywords, 4});
    return out;
}

void workerLoop();

// Starts the session unless it runs; the reason it cannot run, or empty text (mu held).
std::string ensureSessionLocked() {
    if (closing) return "TRAXELON is closing.";
    if (running) return {};
    auto now = Clock::now();
    if (failedReason && now - failedAt < kRetryAfter) return *failedReason;
    if (worker.joinable()) worker.join();  // a worker that stopped an idle session has ended
    auto err = platform::startEventTrace(kSessionName, traceProviders(), sink);
    if (err) {
        failedReason = err->Unsupported ? kNeedsWindows : traceFailureReason(err->Call, err->Code);
        failedAt = now;
        return *failedReason;
    }
    // Reserved once the session runs, so a failed start costs no memory; the few events before
    // this find no storage and are dropped.
    ringReserve();
    failedReason.reset();
    running = true;
    workerStop = false;
    try {
        worker = std::thread([] {
            try {
                workerLoop();
            } catch (...) {
            }
        });
    } catch (...) {
        platform::stopEventTrace();
        ringRelease();
        running = false;
        return "Frame counting could not start a thread.";
    }
    return {};
}

void writeRows(const std::string& text) {
    if (!rec.out || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), rec.out) != text.size()) rec.writeFailed = true;
}

// Moves the recorded process's new presents into the file (mu held).
void drainLocked() {
    if (!rec.active) return;
    std::int64_t freq = platform::traceClockFrequency();
    auto fresh = ringPresentsAfter(rec.pid, rec.position, &rec.position);
    // A swap chain recreated (a resize, a mode switch) leaves the old one silent: follow the new one.
    if (rec.chain && !fresh.empty()) {
        bool chainSeen = false;
        for (const auto& p : fresh) chainSeen = chainSeen || p.SwapChain == *rec.chain;
        if (!chainSeen && fresh.back().Time - rec.previous.value_or(rec.startTick) > freq) {
            rec.chain = busiestSwapChain(fresh, fresh.front().Time);
            rec.previous.reset();
        }
    }
    std::string text;
    for (const auto& p : fresh) {
        if (p.Time < rec.startTick) continue;
        if (!rec.chain) rec.chain = p.SwapChain;
        if (p.SwapChain != *rec.chain) continue;
        if (rec.previous && p.Time > *rec.previous) {
            double ms = static_cast<double>(p.Time - *rec.previous) * 1000.0 / static_cast<double>(freq);
            double at = static_cast<double>(p.Time - rec.startTick) / static_cast<double>(freq);
            text += recordingRow(rec.app, rec.pid, p, at, ms);
            ++rec.rows;
        }
        rec.previous = p.Time;
    }
    writeRows(text);
}

// Ends the recording: the file is closed and renamed into the folder, or removed when it holds no
// frame (mu held). The message tells what happened.
std::string finishLocked() {
    if (!rec.active) return {};
    drainLocked();
    bool ok = rec.out && std::fflush(rec.out) == 0 && !rec.writeFailed;
    if (rec.out) ok = (std::fclose(rec.out) == 0) && ok;
    rec.out = nullptr;
    std::string message;
    if (ok && rec.rows > 0 && platform::renameFile(rec.partPath, rec.finalPath)) {
        message = "Recording saved as " + rec.file + " (" + std::to_string(rec.rows) + " frames).";
    } else {
        (void)platform::removeFile(rec.partPath);
        message = rec.rows == 0 ? "Recording ended with no frames; nothing was saved."
                                : "Recording could not be saved in the captures folder.";
    }
    rec = Recording{};
    return message;
}

void workerLoop() {
    std::unique_lock lock(mu);
    while (!workerStop) {
        wake.wait_for(lock, kWorkerTick);
        if (workerStop) break;
        if (rec.active) {
            drainLocked();
            if (Clock::now() >= rec.ends) (void)finishLocked();
        }
        if (!rec.active && Clock::now() >= wantedUntil) {
            platform::stopEventTrace();
            ringRelease();
            running = false;
            return;
        }
    }
}

// The image name ("game.exe") of the profile the auto-boost watcher has applied, or empty text.
std::string watcherImage() {
    std::string id;
    {
        std::lock_guard lock(boostengine::autoLock);
        id = boostengine::activeProfileID;
    }
    if (id.empty()) return {};
    if (auto list = profiles::profileList())
        for (const auto& p : *list)
            if (p.ID == id) return profiles::watchedImageName(p.ProcessName);
    return {};
}

struct Game {
    std::optional<std::uint32_t> pid;
    std::string app;
    bool presenting = false;
};

// The process the figures are about, its image name and whether it presented in the last 2 s.
Game currentGame(std::int64_t now, std::int64_t freq) {
    Game g;
    auto snapshot = platform::processSnapshot();
    std::string watched = watcherImage();
    std::vector<std::uint32_t> watcherPids;
    if (snapshot && !watched.empty())
        for (const auto& p : *snapshot)
            if (core::toLower(p.exeFile) == watched || core::toLower(p.kernelName) == watched)
                watcherPids.push_back(p.pid);
    g.pid = chooseGame(platform::foregroundPid(), platform::currentPid(), watcherPids, ringLastPresent, now, freq);
    if (!g.pid) return g;
    if (snapshot)
        for (const auto& p : *snapshot)
            if (p.pid == *g.pid) g.app = p.exeFile;
    if (g.app.empty()) g.app = "pid " + std::to_string(*g.pid);
    auto last = ringLastPresent(*g.pid);
    g.presenting = last && now - *last <= 2 * freq;
    return g;
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }

std::optional<RecordingInfo> recordingInfoLocked() {
    if (!rec.active) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(rec.ends - Clock::now()).count();
    return RecordingInfo{rec.file, std::max<std::int64_t>(0, (left + 999) / 1000)};
}

}  // namespace

FramesAnswer framesNow(bool peek) {
    FramesAnswer a;
    {
        std::lock_guard lock(mu);
        std::string reason;
        if (peek) {
            if (!running)
                reason = failedReason.value_or(
                    "Frame counting is off until the overlay, the FPS group or a recording asks for it.");
        } else {
            wantedUntil = Clock::now() + kWantFor;
            reason = ensureSessionLocked();
        }
        if (!reason.empty()) {
            a.Reason = reason;
            return a;
        }
    }
    std::int64_t freq = platform::traceClockFrequency();
    std::int64_t now = platform::traceClockNow();
    Game g = currentGame(now, freq);
    a.State = g.presenting ? "live" : "waiting";
    a.App = g.app;
    a.Pid = g.pid.value_or(0);
    if (g.presenting) {
        auto f = liveFigures(ringPresents(*g.pid, now - 10 * freq), now, freq);
        a.Fps = round2(f.Fps);
        a.Low1 = round2(f.Low1);
        a.FrameMs = round2(f.FrameMs);
    }
    std::lock_guard lock(mu);
    a.Recording = recordingInfoLocked();
    return a;
}

core::OkMessage startRecording(std::int64_t seconds) {
    {
        std::lock_guard lock(mu);
        wantedUntil = Clock::now() + kWantFor;
        std::string reason = ensureSessionLocked();
        if (!reason.empty()) return {reason, false};
        if (rec.active) return {"A recording is already running.", false};
    }
    std::int64_t freq = platform::traceClockFrequency();
    std::int64_t now = platform::traceClockNow();
    Game g = currentGame(now, freq);
    if (!g.pid || !g.presenting)
        return {g.pid ? "No frames from " + g.app + " right now; recording needs a game that is drawing."
                      : "No game is drawing frames right now.",
                false};
    std::string folder = capturesFolder();
    if (folder.empty()) return {"There is no Documents folder to keep captures in.", false};
    std::time_t t = std::time(nullptr);
    std::tm local{};
    {
        // localtime keeps its answer in a shared buffer.
        static std::mutex timeMu;
        std::lock_guard timeLock(timeMu);
        if (const std::tm* tm = std::localtime(&t)) local = *tm;
    }
    std::string file = freeRecordingName(recordingFileName(g.app, local), [&](const std::string& name) {
        return platform::fileExists(platform::joinPath(folder, name));
    });

    std::lock_guard lock(mu);
    if (rec.active) return {"A recording is already running.", false};
    if (!running) return {"Frame counting stopped; try again.", false};
    Recording r;
    r.app = g.app;
    r.pid = *g.pid;
    r.file = file;
    r.finalPath = platform::joinPath(folder, file);
    r.partPath = r.finalPath + ".part";  // not a .csv, so a half file never lists
    r.out = platform::createFile(r.partPath);
    if (!r.out) return {"Could not create a file in the captures folder.", false};
    r.startTick = now;
    r.ends = Clock::now() + std::chrono::seconds(seconds);
    // Presents from now on; the one just before gives the first interval.
    auto recent = ringPresents(r.pid, now - 2 * freq, &r.position);
    r.chain = busiestSwapChain(recent, now - freq);
    for (const auto& p : recent)
        if (r.chain && p.SwapChain == *r.chain) r.previous = p.Time;
    r.active = true;
    rec = std::move(r);
    writeRows(recordingHeader());
    return {"Recording " + rec.file + " for " + std::to_string(seconds) + " s.", true};
}

core::OkMessage stopRecording() {
    std::lock_guard lock(mu);
    if (!rec.active) return {"No recording is running.", false};
    return {finishLocked(), true};
}

void shutdownFrames() {
    std::thread ending;
    {
        std::lock_guard lock(mu);
        closing = true;
        (void)finishLocked();
        workerStop = true;
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) ending = std::move(worker);
    }
    wake.notify_all();
    if (ending.joinable()) ending.join();
    std::lock_guard lock(mu);
    if (running) {
        platform::stopEventTrace();
        ringRelease();
        running = false;
    }
}

void registerLiveFramesRoutes(core::Router& r) {
    r.handle("/api/frames", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, framesNow(req.param("peek") == "1"));
    });
    r.handle("/api/frames/record", [](const core::Request& req, core::Response& res) {
        if (req.method != "POST") {
            core::writeJSON(res, core::OkMessage{"Use POST to start a recording.", false});
            return;
        }
        RecordRequest body = parseRecordRequest(req.body);
        if (!body.Error.empty()) {
            core::writeJSON(res, core::OkMessage{body.Error, false});
            return;
        }
        core::writeJSON(res, startRecording(body.Seconds));
    });
    r.handle("/api/frames/stop", [](const core::Request& req, core::Response& res) {
        if (req.method != "POST") {
            core::writeJSON(res, core::OkMessage{"Use POST to stop a recording.", false});
            return;
        }
        core::writeJSON(res, stopRecording());
    });
}

}  // namespace frames
