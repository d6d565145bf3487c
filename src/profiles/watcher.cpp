// The auto-boost watcher. Every 4 s it looks for a profiled game among the running processes:
// the first profile in list order whose image runs is applied once (its id becomes the active
// id), and when no profiled game runs any more the toggles go off and closed apps reopen. The
// pass reads the automation state once at its start and acts on that reading.
#include <chrono>
#include <mutex>
#include <thread>

#include "boost/boost.h"
#include "profiles/profiles.h"
#include "tweaks/tweaks.h"

namespace profiles {

std::string watchedImageName(std::string_view processName) {
    std::string n = core::toLower(core::trim(processName));
    if (!n.empty() && !n.ends_with(".exe")) n += ".exe";
    return n;
}

std::optional<Profile> runningProfile(const std::set<std::string>& running, const std::vector<Profile>& list) {
    for (const auto& p : list) {
        std::string image = watchedImageName(p.ProcessName);
        if (image.empty() || !running.count(image)) continue;
        // The first match decides; one stored without an id counts as no match at all.
        if (p.ID.empty()) return std::nullopt;
        return p;
    }
    return std::nullopt;
}

std::set<std::string> runningProcesses() {
    std::set<std::string> names;
    auto snapshot = platform::processSnapshot();
    if (!snapshot) return names;
    for (const auto& p : *snapshot) {
        if (!p.exeFile.empty()) names.insert(core::toLower(p.exeFile));
        if (!p.kernelName.empty()) names.insert(core::toLower(p.kernelName));
    }
    return names;
}

WatcherActions systemWatcherActions() {
    WatcherActions a;
    a.running = runningProcesses;
    a.apply = [](const Profile& p) { (void)applyProfileActions(p); };
    a.closeGame = [] { return boostengine::closeBackgroundAggressive(false); };
    a.togglesOff = [] {
        (void)tweaks::setPerfMode(false);
        (void)tweaks::setGameMode(false);
        (void)tweaks::setLatencyMode(false);
    };
    a.restore = [] { return boostengine::restoreClosed(); };
    return a;
}

void autoBoostPass(const WatcherActions& act) {
    std::string active;
    {
        std::lock_guard lock(boostengine::autoLock);
        if (!boostengine::autoBoostOn) return;
        active = boostengine::activeProfileID;
    }
    auto match = runningProfile(act.running(), profileList().value_or(std::vector<Profile>{}));
    if (match) {
        if (match->ID == active) return;  // already applied
        act.apply(*match);
        bool closeToo = false;
        {
            std::lock_guard lock(boostengine::autoLock);
            boostengine::activeProfileID = match->ID;
            closeToo = boostengine::autoCloseOn;
        }
        if (closeToo) {
            auto closed = act.closeGame();
            std::lock_guard lock(boostengine::autoLock);
            boostengine::lastClosed = std::move(closed);
        }
        return;
    }
    if (active.empty()) return;
    // The game is gone: undo whatever the profile switched on, then reopen. lastClosed stays.
    act.togglesOff();
    {
        std::lock_guard lock(boostengine::autoLock);
        boostengine::activeProfileID.clear();
    }
    (void)act.restore();
}

void autoBoostLoop() {
    const WatcherActions act = systemWatcherActions();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        // A pass that fails keeps the state it had and tries again on the next one.
        try {
            autoBoostPass(act);
        } catch (...) {
        }
    }
}

std::string activeGameName() {
    std::string id;
    {
        std::lock_guard lock(boostengine::autoLock);
        id = boostengine::activeProfileID;
    }
    if (id.empty()) return {};
    return profileGame(id);
}

void setAutoBoost(bool on, const WatcherActions& act) {
    bool wasActive = false;
    {
        std::lock_guard lock(boostengine::autoLock);
        boostengine::autoBoostOn = on;
        wasActive = !boostengine::activeProfileID.empty();
        if (!on) boostengine::activeProfileID.clear();
    }
    if (on) return;
    if (wasActive) act.togglesOff();
    // Always, even with no game active: what a manual Game or Stream mode closed reopens too.
    (void)act.restore();
}

namespace {
struct SwitchRequest {
    bool On = false;
};
// Keys in ascending order, as every map-built answer has them.
struct AutoBoostAnswer {
    std::string Active;
    bool AutoClose = false;
    std::vector<std::string> LastClosed;  // an array, empty when nothing was closed
    bool On = false;
};
}  // namespace

}  // namespace profiles

namespace json {
template <> struct Record<profiles::SwitchRequest> {
    static constexpr auto fields = std::make_tuple(field("on", &profiles::SwitchRequest::On));
};
template <> struct Record<profiles::AutoBoostAnswer> {
    static constexpr auto fields = std::make_tuple(
        field("active", &profiles::AutoBoostAnswer::Active), field("autoClose", &profiles::AutoBoostAnswer::AutoClose),
        field("lastClosed", &profiles::AutoBoostAnswer::LastClosed), field("on", &profiles::AutoBoostAnswer::On));
};
}  // namespace json

namespace profiles {

void registerAutoBoostRoute(core::Router& r) {
    r.handle("/api/autoboost", [](const core::Request& req, core::Response& res) {
        if (req.method == "POST") {
            SwitchRequest in;
            core::readBody(req, in);  // a body that does not decode switches off
            setAutoBoost(in.On, systemWatcherActions());
        }
        AutoBoostAnswer a;
        {
            std::lock_guard lock(boostengine::autoLock);
            a.LastClosed = boostengine::lastClosed;
            a.On = boostengine::autoBoostOn;
            a.AutoClose = boostengine::autoCloseOn;
        }
        a.Active = activeGameName();
        core::writeJSON(res, a);
    });
}

}  // namespace profiles
