// Game, Stream and Normal mode: the three toggles, the memory trim and the closer in one step.
// The toggles' own messages are dropped here; their endpoints show them.
#include <cstdio>

#include "boost/boost.h"
#include "tweaks/tweaks.h"

namespace boostengine {

namespace {

void togglesOn() {
    (void)tweaks::setPerfMode(true);
    (void)tweaks::setGameMode(true);
    (void)tweaks::setLatencyMode(true);
}

// Trims memory before anything is closed, so the figure leaves out what closing releases.
template <class Reply>
void boostInto(Reply& r, bool stream) {
    togglesOn();
    r.FreedMB = tweaks::freeRAM();
    r.Closed = closeBackgroundAggressive(stream);
    r.RAM = telemetry::readRAM();
}

}  // namespace

GameReply applyGameMode() {
    GameReply r;
    boostInto(r, false);
    r.Mode = "game";
    return r;
}

StreamReply applyStreamMode() {
    StreamReply r;
    boostInto(r, true);
    r.Mode = "stream";
    r.Protected = streamProtectedNames();
    return r;
}

json::Value restoreNormal() {
    (void)tweaks::setPerfMode(false);
    (void)tweaks::setGameMode(false);
    (void)tweaks::setLatencyMode(false);
    {
        std::lock_guard lock(autoLock);
        activeProfileID.clear();
    }
    return {{"mode", "normal"}, {"message", "Back to Balanced power + normal timers. Reopen any apps you still want."}};
}

void modeRoute(const core::Request& req, core::Response& res) {
    std::string action = req.param("action");
    if (action == "game") {
        core::writeJSON(res, applyGameMode());
    } else if (action == "stream") {
        core::writeJSON(res, applyStreamMode());
    } else if (action == "restore") {
        json::Value v = restoreNormal();
        int reopened = restoreClosed();
        v["reopened"] = reopened;
        if (reopened > 0)
            v["message"] = "Reopened " + std::to_string(reopened) + " app(s), and restored Balanced power + normal timers.";
        core::writeJSON(res, v);
    } else {
        core::writeJSON(res, core::OkMessage{"unknown mode", false});
    }
}

}  // namespace boostengine
