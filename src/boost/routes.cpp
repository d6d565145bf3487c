// The boost engine's endpoints. Answers assembled from key/value pairs are json::Value objects,
// whose keys the writer puts in ascending order.
#include <set>

#include "boost/boost.h"

namespace {

struct OnRequest {
    bool On = false;
};
struct NameRequest {
    std::string Name;
};
struct ActionRequest {
    std::string Action;
};

}  // namespace

// The Record specialisations stand outside boostengine because C++ allows them only in a namespace
// that encloses json::Record, and they must come before the first decode that uses them.
template <>
struct json::Record<OnRequest> {
    static constexpr auto fields = std::make_tuple(field("on", &OnRequest::On));
};
template <>
struct json::Record<ActionRequest> {
    static constexpr auto fields = std::make_tuple(field("action", &ActionRequest::Action));
};
template <>
struct json::Record<NameRequest> {
    static constexpr auto fields = std::make_tuple(field("name", &NameRequest::Name));
};

namespace boostengine {

namespace {

// A POST replaces the preferences as a whole: decoding starts from a new BoostPrefs, so nothing is
// merged in from the former ones. A body that does not decode changes nothing. Either way the
// answer is what is now in force, which lets the caller see whether its change was taken.
void boostPrefsRoute(const core::Request& req, core::Response& res) {
    if (req.method == "POST") {
        BoostPrefs fresh;
        if (json::decode(req.body, fresh).empty()) {
            fresh.Mode = knownMode(fresh.Mode);
            setPrefs(fresh);
            saveBoostPrefs();
        }
    }
    core::writeJSON(res, prefsSnapshot());
}

// Turning the switch off also reopens what was closed and reports how many programs and services
// were started.
void autoCloseRoute(const core::Request& req, core::Response& res) {
    int reopened = 0;
    if (req.method == "POST") {
        OnRequest in;
        // A body that cannot be read counts as off, so it leads to a restore as well.
        if (!json::decode(req.body, in).empty()) in.On = false;
        {
            std::lock_guard lock(autoLock);
            autoCloseOn = in.On;
        }
        // Runs after autoLock is released, since starting programs and services can take long and
        // other users of the flags would wait.
        if (!in.On) reopened = restoreClosed();
    }
    bool on;
    {
        // Read again and not taken from the request, because a GET has no value of its own and
        // another request may have changed the flag during the restore.
        std::lock_guard lock(autoLock);
        on = autoCloseOn;
    }
    core::writeJSON(res, json::Value{{"on", on}, {"reopened", reopened}});
}

void runningAppsRoute(const core::Request&, core::Response& res) {
    std::uint32_t pid = platform::currentPid();
    auto r = core::runPowerShell(runningAppsScript(pid));
    std::string body;
    // The native list is fetched only when the script failed; otherwise the script's output is
    // used.
    if (auto native = r.ok() ? std::nullopt : platform::nativeProcesses())
        body = runningAppsFromProcesses(*native, pid);
    else
        body = runningAppsBody(r.output);
    res.setHeader("Content-Type", "application/json");
    // The body is already JSON text, so it is set directly; writeJSON would encode it a second
    // time as a string.
    res.body = std::move(body);
}

void servicesRoute(const core::Request&, core::Response& res) {
    // Fetched before prefsLock is taken, as it waits for a PowerShell run.
    auto statuses = serviceStatuses();
    std::set<std::string> stop;
    {
        std::lock_guard lock(prefsLock);
        if (boostPrefs.CloseServices)
            for (const auto& s : *boostPrefs.CloseServices) stop.insert(core::toLower(s));
    }
    json::Value out = json::Value::array();
    for (const auto& s : serviceCatalog) {
        // Lower case joins three sources that may differ in spelling: the catalogue, the statuses
        // and the user's list. A service without a status gets an empty one, and "stop" tells the
        // user's choice, not the service's state.
        std::string key = core::toLower(s.Name);
        auto st = statuses.find(key);
        out.push_back({{"name", s.Name},
                       {"display", s.Display},
                       {"desc", s.Desc},
                       {"status", st == statuses.end() ? "" : st->second},
                       {"stop", stop.count(key) > 0}});
    }
    core::writeJSON(res, out);
}

void setupsRoute(const core::Request&, core::Response& res) {
    std::vector<SetupProfile> copy;
    {
        std::lock_guard lock(setupsLock);
        // Copied under the lock so that encoding the reply does not hold up a save.
        copy = setups;
    }
    core::writeJSON(res, copy);
}

void saveSetupRoute(const core::Request& req, core::Response& res) {
    SetupProfile s;
    if (!json::decode(req.body, s).empty() || core::trim(s.Name).empty()) {
        core::writeJSON(res, core::OkMessage{"Name your setup first.", false});
        return;
    }
    // Any mode other than "selective" is stored as "aggressive", so the list holds just these two.
    s.Mode = knownMode(s.Mode);
    {
        std::lock_guard lock(setupsLock);
        upsertSetup(setups, s);
    }
    // Must stay outside the block above: saveSetups locks setupsLock itself and would deadlock.
    saveSetups();
    core::writeJSON(res, core::OkMessage{"Saved setup: " + s.Name, true});
}

void applySetupRoute(const core::Request& req, core::Response& res) {
    NameRequest in;
    core::readBody(req, in);
    if (auto s = applySetup(in.Name)) core::writeJSON(res, *s);
    else core::writeJSON(res, core::OkMessage{"Setup not found.", false});
}

// Answers ok even when no setup has that name, so deleting twice gives the same reply.
void deleteSetupRoute(const core::Request& req, core::Response& res) {
    NameRequest in;
    core::readBody(req, in);
    {
        std::lock_guard lock(setupsLock);
        removeSetups(setups, in.Name);
    }
    saveSetups();
    core::writeJSON(res, json::Value{{"ok", true}});
}

// GET: the last session's report; POST {"action":"dismiss"}: forget its closed applications.
void journalRoute(const core::Request& req, core::Response& res) {
    // Any method but POST reads the report and changes nothing.
    if (req.method != "POST") {
        core::writeJSON(res, journalReport());
        return;
    }
    ActionRequest in;
    if (json::decode(req.body, in).empty() && in.Action == "dismiss") {
        dismissClosedApps();
        core::writeJSON(res, json::Value{{"ok", true}});
    } else {
        core::writeJSON(res, core::OkMessage{"unknown action", false});
    }
}

}  // namespace

// Routes are registered by path alone; handlers that treat reading and changing differently test
// req.method themselves.
void registerBoostRoutes(core::Router& r) {
    r.handle("/api/mode", modeRoute);
    r.handle("/api/top", [](const core::Request&, core::Response& res) { core::writeJSON(res, topProcesses()); });
    r.handle("/api/autoclose", autoCloseRoute);
    r.handle("/api/boostprefs", boostPrefsRoute);
    r.handle("/api/runningapps", runningAppsRoute);
    r.handle("/api/services", servicesRoute);
    r.handle("/api/setups", setupsRoute);
    r.handle("/api/setups/save", saveSetupRoute);
    r.handle("/api/setups/apply", applySetupRoute);
    r.handle("/api/setups/delete", deleteSetupRoute);
    r.handle("/api/journal", journalRoute);
}

}  // namespace boostengine
