// Boost engine: the background closer and the Windows services it may stop, the Game, Stream and
// Normal modes built on it, the dashboard's process and service lists, the user's boost
// preferences and the named setups that bundle them. The closer is one PowerShell script composed
// from fixed pieces and sanitised names; what it closed and stopped is remembered in memory so a
// restore can start it again. The script texts and the parsing of their output are pure functions
// so tests can compare them byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "telemetry/telemetry.h"

namespace boostengine {

// ---- boost preferences -------------------------------------------------------------------------

struct BoostPrefs {
    std::string Mode;  // "aggressive" or "selective"; other words close like "aggressive"
    std::optional<std::vector<std::string>> KeepApps;
    std::optional<std::vector<std::string>> CloseApps;
    std::optional<std::vector<std::string>> CloseServices;
    bool operator==(const BoostPrefs&) const = default;
};

// The process-wide preferences and their lock ("aggressive" and no lists until loaded).
extern BoostPrefs boostPrefs;
extern std::mutex prefsLock;

// A copy of boostPrefs taken under prefsLock.
BoostPrefs prefsSnapshot();
// Replaces boostPrefs under prefsLock (the caller saves).
void setPrefs(const BoostPrefs& p);
// "selective" and "aggressive" as they are; every other word "aggressive".
std::string knownMode(std::string_view mode);
// Reads "boostprefs.json" into boostPrefs (whole or not at all); an empty mode becomes "aggressive".
void loadBoostPrefs();
// Writes boostPrefs to "boostprefs.json"; takes prefsLock itself.
void saveBoostPrefs();

// ---- saved setups ------------------------------------------------------------------------------

struct SetupProfile {
    std::string Name;   // stored as sent; unique by Unicode simple case folding
    std::string Theme;  // the page's theme, stored only
    std::string Mode;
    std::optional<std::vector<std::string>> KeepApps;
    std::optional<std::vector<std::string>> CloseApps;
    std::optional<std::vector<std::string>> CloseServices;
    bool AutoClose = false;
    bool AutoBoost = false;
    bool operator==(const SetupProfile&) const = default;
};

// The process-wide list, in the order setups were first saved, and its lock.
extern std::vector<SetupProfile> setups;
extern std::mutex setupsLock;

// Replaces the first setup whose name folds equal to s's, or appends s.
void upsertSetup(std::vector<SetupProfile>& list, const SetupProfile& s);
// Removes every setup whose name folds equal to name; the rest keep their order.
void removeSetups(std::vector<SetupProfile>& list, std::string_view name);
// Reads "setups.json" into setups when the whole file decodes.
void loadSetups();
// Writes setups to "setups.json"; takes setupsLock itself.
void saveSetups();
// Makes the named setup's preferences and switches current; the stored setup, or none.
std::optional<SetupProfile> applySetup(const std::string& name);

// ---- automation state --------------------------------------------------------------------------

// Shared with the auto-boost watcher and saved setups; every value is read and written under
// autoLock only, and nothing of it is saved.
extern std::mutex autoLock;
extern bool autoBoostOn;                  // the auto-boost watcher acts
extern bool autoCloseOn;                  // the watcher also runs the closer
extern std::string activeProfileID;       // id of the profile the watcher has applied; empty: none
extern std::vector<std::string> lastClosed;  // names closed by the watcher's latest closer run

// ---- closer and services -----------------------------------------------------------------------

// The 56 base names never closed, program first.
extern const std::vector<std::string> protectedNames;
// The 18 streaming and chat images Stream mode keeps.
extern const std::vector<std::string> streamApps;

struct ServiceEntry {
    std::string Name;  // the service's key name
    std::string Display;
    std::string Desc;
};
// The ten services the program may stop, in their fixed order.
extern const std::vector<ServiceEntry> serviceCatalog;

// Executable paths the closer closed (duplicates allowed) and services the program stopped, both
// under closedLock; the restore journal keeps a copy of each for the next start.
extern std::vector<std::string> closedApps;
extern std::vector<std::string> stoppedServices;
extern std::mutex closedLock;

// Id of the process that owns the foreground window; 0 when there is none.
std::uint32_t foregroundPID();

// The closer script for a copy of the preferences, Stream or Game style, this program's process
// id and the foreground process id.
std::string closerScript(const BoostPrefs& prefs, bool stream, std::uint32_t ownPid, std::uint32_t fgPid);

// What one closer run reported: the names closed and the paths to reopen.
struct ClosedReport {
    std::vector<std::string> Names;
    std::vector<std::string> Paths;
};
// The last non-empty line of the closer's output, "name|path" entries joined by ";;".
ClosedReport parseClosedReport(std::string_view output);

// Force-closes the background applications of the user's session (keeping the Stream tools when
// stream is true), records their paths and, when anything closed, stops the chosen services.
// The base names closed; empty when nothing was.
std::vector<std::string> closeBackgroundAggressive(bool stream);
// Stops the running catalogue services among names through "sc"; the names stopped, as spelled.
std::vector<std::string> stopServices(const std::vector<std::string>& names);
// Whether name is one of the catalogue services (without regard to letter case).
bool inCatalog(const std::string& name);
// Runs "sc start" once for each distinct name (letter case ignored); the names that started.
std::vector<std::string> startServicesOnce(const std::vector<std::string>& names);
// Starts every recorded service again once; the number started.
int restartServices();
// Reopens every recorded application once and restarts the services; the number started.
int restoreClosed();
// The service statuses PowerShell's output reports, keyed by lower-case name.
std::map<std::string, std::string> parseServiceStatuses(std::string_view output);
// The statuses Windows reports for the catalogue services that exist.
std::map<std::string, std::string> serviceStatuses();
// The Stream tools' base names, without duplicates, in ascending order.
std::vector<std::string> streamProtectedNames();

// ---- the last session's journal -----------------------------------------------------------------

// What start-up found in the restore journal and undid (keys in ascending order).
struct JournalReport {
    std::vector<std::string> Apps;  // closed applications still on offer, distinct
    std::vector<std::string> RestartedServices;
    bool RestoredMouse = false;
    bool RestoredPlan = false;
};
// Loads the journal and undoes what a run that ended without its clean-up left: the power plan,
// the mouse values and the stopped services; the closed applications join the closer's record
// so every restore path offers them. Runs once at start, before the background tasks.
void restoreFromJournal();
// The report of start-up's restore.
JournalReport journalReport();
// Drops the closed applications offered at start from the report (a restore took them).
void forgetOfferedApps();
// Empties the closed-applications record and its journal entries without starting anything.
void dismissClosedApps();

// ---- boost modes and lists ---------------------------------------------------------------------

// The Game mode reply (keys in ascending order, as map-built answers are).
struct GameReply {
    std::vector<std::string> Closed;
    std::int64_t FreedMB = 0;  // trimmed before anything was closed
    std::string Mode;
    telemetry::RamStats RAM;
};
// The Stream mode reply: the same with the names of the kept streaming tools.
struct StreamReply {
    std::vector<std::string> Closed;
    std::int64_t FreedMB = 0;
    std::string Mode;
    std::vector<std::string> Protected;
    telemetry::RamStats RAM;
};
// Game mode: toggles on, memory trimmed, background closed (Game style).
GameReply applyGameMode();
// Stream mode: the same with the Stream tools kept.
StreamReply applyStreamMode();
// Normal mode: toggles off, the watcher's active profile forgotten; `mode` and `message`.
json::Value restoreNormal();

// The eight processes with the largest working sets as `name`/`mb` objects; an empty list on failure.
json::Value topProcesses();
// The running-apps script for this program's process id.
std::string runningAppsScript(std::uint32_t ownPid);
// The running-apps answer body from the script's output, as printed ("[]" when empty).
std::string runningAppsBody(std::string_view output);

// The preview's stand-ins where PowerShell cannot run: the same lists built from the
// platform's process list.
json::Value topFromProcesses(const std::vector<platform::ProcessInfo>& procs);
std::string runningAppsFromProcesses(const std::vector<platform::ProcessInfo>& procs, std::uint32_t ownPid);

// Answers /api/mode: "game", "stream" or "restore" in the query's action.
void modeRoute(const core::Request& req, core::Response& res);
// /api/mode, /api/top, /api/autoclose, /api/boostprefs, /api/runningapps, /api/services, the
// four /api/setups routes and /api/journal.
void registerBoostRoutes(core::Router& r);

}  // namespace boostengine

namespace json {
template <> struct Record<boostengine::BoostPrefs> {
    static constexpr auto fields = std::make_tuple(
        field("mode", &boostengine::BoostPrefs::Mode), field("keepApps", &boostengine::BoostPrefs::KeepApps),
        field("closeApps", &boostengine::BoostPrefs::CloseApps),
        field("closeServices", &boostengine::BoostPrefs::CloseServices));
};
template <> struct Record<boostengine::SetupProfile> {
    static constexpr auto fields = std::make_tuple(
        field("name", &boostengine::SetupProfile::Name), field("theme", &boostengine::SetupProfile::Theme),
        field("mode", &boostengine::SetupProfile::Mode), field("keepApps", &boostengine::SetupProfile::KeepApps),
        field("closeApps", &boostengine::SetupProfile::CloseApps),
        field("closeServices", &boostengine::SetupProfile::CloseServices),
        field("autoClose", &boostengine::SetupProfile::AutoClose),
        field("autoBoost", &boostengine::SetupProfile::AutoBoost));
};
template <> struct Record<boostengine::JournalReport> {
    static constexpr auto fields = std::make_tuple(
        field("apps", &boostengine::JournalReport::Apps),
        field("restartedServices", &boostengine::JournalReport::RestartedServices),
        field("restoredMouse", &boostengine::JournalReport::RestoredMouse),
        field("restoredPlan", &boostengine::JournalReport::RestoredPlan));
};
template <> struct Record<boostengine::GameReply> {
    static constexpr auto fields = std::make_tuple(
        field("closed", &boostengine::GameReply::Closed), field("freedMB", &boostengine::GameReply::FreedMB),
        field("mode", &boostengine::GameReply::Mode), field("ram", &boostengine::GameReply::RAM));
};
template <> struct Record<boostengine::StreamReply> {
    static constexpr auto fields = std::make_tuple(
        field("closed", &boostengine::StreamReply::Closed), field("freedMB", &boostengine::StreamReply::FreedMB),
        field("mode", &boostengine::StreamReply::Mode), field("protected", &boostengine::StreamReply::Protected),
        field("ram", &boostengine::StreamReply::RAM));
};
}  // namespace json
