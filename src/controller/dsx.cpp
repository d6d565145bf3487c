/*
 * Turns requests on /api/dsx into JSON instruction datagrams for DSX on this machine, and can run
 * a background loop that colours the lightbar by GPU temperature. Instructions are built by small
 * helpers, packed into one text by encodeDatagram and handed on by sendDSXTo, where an empty
 * result means success and other text is the error. The loop sends through the same path on its
 * own thread; it is started and stopped through a signal that syncMu guards.
 */
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "controller/controller.h"
#include "guides/guides.h"
#include "platform/platform.h"
#include "telemetry/telemetry.h"

namespace controller {

// The lookup stops at the first row with a matching name, so a name must not appear twice. The
// third column goes out as one text, commas included, and the last is the answer shown on success.
const std::vector<TriggerPreset> triggerPresets = {
    {"off", 0, "", "Triggers reset to normal."},
    {"soft", 3, "", "Soft tension - light, fast taps."},
    {"medium", 4, "", "Medium tension."},
    {"hard", 6, "", "Hardest tension - max resistance."},
    {"rigid", 7, "", "Rigid - constant tension (trigger discipline / steadier aim)."},
    {"rifle", 17, "1,7,8", "Auto rifle - rapid recoil kick."},
    {"pistol", 16, "1,7", "Semi-auto - firm wall then snap."},
    {"sniper", 13, "6,8", "Sniper - heavy two-stage pull."},
    {"bow", 14, "1,8,2,5", "Bow - draw tension then release."},
};

namespace {

const char* const kDSXHost = "127.0.0.1";
constexpr int kDSXPort = 6969;
constexpr auto kWriteDeadline = std::chrono::milliseconds(500);
constexpr auto kLightbarPeriod = std::chrono::seconds(2);
// The handler's answer for a failed send, whatever the error text was. It spells out the address,
// so it must change together with kDSXHost and kDSXPort.
const char* const kReachError =
    "Couldn't reach DSX on 127.0.0.1:6969 - is DSX running with its UDP API enabled and the controller connected?";
const char* const kSite = "https://dualsensex.com";
const char* const kSteamRun = "steam://run/1812620";

json::Value instruction(const char* type, json::Value parameters) {
    json::Value i = json::Value::object();
    i["parameters"] = std::move(parameters);
    i["type"] = type;
    return i;
}

// The lightbar loop's stop signal; present in `syncStop` exactly while a loop runs.
struct StopSignal {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
};
std::mutex syncMu;
std::shared_ptr<StopSignal> syncStop;

// Holds its own share of the signal, which therefore outlives the reset in dsxSyncSet. The wait
// comes first, so the first colour is sent about two seconds after the start.
void lightbarLoop(std::shared_ptr<StopSignal> stop) {
    auto next = std::chrono::steady_clock::now() + kLightbarPeriod;
    for (;;) {
        {
            std::unique_lock lock(stop->mu);
            // The predicate also catches a stop fired before this wait began. A stop that comes
            // during the reading or the send is noticed only here, so one more colour may still go
            // out.
            if (stop->cv.wait_until(lock, next, [&] { return stop->fired; })) return;
        }
        // A fresh reading, not the shared snapshot: the loop must not depend on the sampler's pace.
        telemetry::GpuStats gpu = telemetry::readGPUOnce();
        Rgb c = lightbarColour(gpu.TempC);
        (void)sendDSX({rgbUpdate(c.R, c.G, c.B)});
        // Like a ticker, a slow reading drops the ticks it missed instead of bunching them up.
        auto now = std::chrono::steady_clock::now();
        next += kLightbarPeriod;
        // Example: a tick due at 2 s makes the next one due at 4 s. If the work ends at 3 s that
        // stands; if it ends at 7 s, the next tick moves to 9 s.
        if (next < now) next = now + kLightbarPeriod;
    }
}

}  // namespace

// The match is exact, letter case included. The pointer leads into the constant table, so the
// caller must not free it.
const TriggerPreset* findTriggerPreset(std::string_view name) {
    for (const auto& p : triggerPresets)
        if (p.Name == name) return &p;
    return nullptr;
}

json::Value triggerUpdate(std::int64_t selector, std::int64_t mode, const std::string& extra) {
    return instruction("TriggerUpdate", json::Value::array({selector, mode, extra}));
}

json::Value rgbUpdate(std::int64_t r, std::int64_t g, std::int64_t b) {
    return instruction("RGBUpdate", json::Value::array({0, r, g, b}));
}

json::Value resetToUserSettings() { return instruction("ResetToUserSettings", json::Value::array()); }

std::optional<std::string> encodeDatagram(const std::vector<json::Value>& instructions) {
    json::Value d = json::Value::object();
    d["instructions"] = json::Value::array();
    for (const auto& i : instructions) d["instructions"].push_back(i);
    return json::encode(d);
}

std::string sendDSXTo(const std::string& host, int port, const std::vector<json::Value>& instructions) {
    auto text = encodeDatagram(instructions);
    if (!text) return "cannot encode the instructions";
    return platform::sendDatagram(host, port, *text, kWriteDeadline);
}

std::string sendDSX(const std::vector<json::Value>& instructions) {
    return sendDSXTo(kDSXHost, kDSXPort, instructions);
}

// Returns the preset's message and the error. The message is filled in even when the send failed,
// so check the error first. handleDSX compares the text "unknown preset", so both places must
// change together.
std::pair<std::string, std::string> dsxApplyPreset(const std::string& name) {
    const TriggerPreset* p = findTriggerPreset(name);
    if (!p) return {"", "unknown preset"};
    std::string err = sendDSX({triggerUpdate(0, p->Mode, p->Extra), triggerUpdate(1, p->Mode, p->Extra)});
    return {p->Message, err};
}

Rgb lightbarColour(std::int64_t t) {
    if (t <= 0) return {0, 200, 255};
    // Clamping to 40-85 keeps red and green within 0-255. Example: 62 gives red 22 * 255 / 45 =
    // 124 and green 131; 85 and above give 255 and 0.
    std::int64_t c = t < 40 ? 40 : t > 85 ? 85 : t;
    std::int64_t red = (c - 40) * 255 / 45;
    return {red, 255 - red, 30};
}

// Holding syncMu throughout keeps two simultaneous requests from starting two loops. Switching off
// with no loop running changes nothing and gives the same answer.
std::string dsxSyncSet(bool on) {
    std::lock_guard lock(syncMu);
    if (on) {
        if (syncStop) return "Lightbar sync already running.";
        auto stop = std::make_shared<StopSignal>();
        syncStop = stop;
        core::go([stop] { lightbarLoop(stop); });
        return "Lightbar now mirrors GPU temp (green cool -> red hot).";
    }
    if (syncStop) {
        {
            // Set under the loop's own mutex; otherwise the wakeup could fall between its check of
            // the flag and its sleep and be lost.
            std::lock_guard stopLock(syncStop->mu);
            syncStop->fired = true;
        }
        syncStop->cv.notify_all();
        // Clearing this at once lets a new loop start with a fresh signal while the old one is
        // still finishing.
        syncStop.reset();
    }
    return "Lightbar sync stopped.";
}

std::string openDSX() {
    const std::vector<std::string> candidates = {
        platform::joinPath(platform::getEnv("LOCALAPPDATA"), "Programs\\DSX\\DSX.exe"),
        "C:\\Program Files\\DSX\\DSX.exe",
        "C:\\Program Files (x86)\\DSX\\DSX.exe",
    };
    // The launcher skips paths that are not native here (these Windows ones on Linux).
    for (const auto& c : candidates)
        if (guides::startProc(c)) return "Opening DSX...";
    (void)platform::openInDefaultHandler(kSteamRun);
    return std::string("Launching DSX via Steam (grab it from ") + kSite + " if not installed).";
}

namespace {

void handleDSX(const core::Request& req, core::Response& res) {
    std::string action = req.param("action");
    core::OkMessage a{kReachError, false};
    if (action == "preset") {
        auto [message, err] = dsxApplyPreset(req.param("name"));
        if (err == "unknown preset") a = {"Unknown trigger preset.", false};
        else if (err.empty()) a = {message, true};
    } else if (action == "reset") {
        if (sendDSX({resetToUserSettings()}).empty()) a = {"Triggers + lightbar reset to your DSX settings.", true};
    } else if (action == "rgb") {
        // Sent as given, without clamping to 0-255.
        auto r = core::atoi(req.param("r")), g = core::atoi(req.param("g")), b = core::atoi(req.param("b"));
        if (sendDSX({rgbUpdate(r, g, b)}).empty()) a = {"Lightbar color set.", true};
    } else if (action == "sync") {
        // Any value other than "true", a missing one included, stops the sync.
        a = {dsxSyncSet(req.param("on") == "true"), true};
    } else if (action == "open") {
        a = {openDSX(), true};
    } else {
        a = {"unknown action", false};
    }
    core::writeJSON(res, a);
}

}  // namespace

void registerControllerRoutes(core::Router& r) { r.handle("/api/dsx", handleDSX); }

}  // namespace controller
