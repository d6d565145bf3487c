// Game profiles and automation: the per-game profiles kept in "profiles.json", the auto-boost
// watcher that applies a profile while its game runs, and the game library scanner that finds
// installed games and can pin them to the discrete GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"

namespace profiles {

// ---- profiles ----------------------------------------------------------------------------------

struct Profile {
    std::string ID;
    std::string Game;
    std::string ProcessName;  // image name, with or without ".exe", any letter case
    std::int64_t TargetFPS = 0;
    bool PerfMode = false;
    bool GameMode = false;
    bool Latency = false;
    bool HighPriority = false;
    std::optional<std::vector<core::SettingRec>> Settings;  // null when never sent
    std::string Notes;
};

// Loads "profiles.json" into the process-wide list (start step 5); whatever decodes is kept.
void loadProfiles();
// Writes the list to "profiles.json"; the caller holds the profiles lock. Errors are silent.
void saveProfiles();
// A copy of the list; no value while none was loaded or stored since start.
std::optional<std::vector<Profile>> profileList();
// Replaces the list in memory only, as if it had been loaded so.
void setProfileList(std::optional<std::vector<Profile>> list);

// A new profile id: the nanosecond clock in base 36, always above the last one handed out.
std::string newProfileID();
// Base 36 with 0-9 and a-z, no leading zeros ("0" for 0).
std::string base36(std::uint64_t n);

// Stores a profile: a fresh id and appended when it has none, else replaces every equal id or
// appends under the caller's id. Returns the profile as stored.
Profile saveProfile(Profile p);
// Removes every profile with this id and saves the store either way.
void deleteProfile(const std::string& id);
// The last profile whose id equals id.
std::optional<Profile> findProfile(const std::string& id);

// The game of the first profile whose id equals id, or empty text.
std::string profileGame(const std::string& id);

// Turns on what the profile asks for (never off) and returns one message per action.
std::vector<std::string> applyProfileActions(const Profile& p);

// /api/profiles and /api/profiles/delete.
void registerProfileRoutes(core::Router& r);
// /api/applyProfile.
void registerApplyProfileRoute(core::Router& r);

// ---- auto-boost watcher --------------------------------------------------------------------------

// Lower-cased image names of every running process; empty when the snapshot fails.
std::set<std::string> runningProcesses();
// A profile's process name as the watcher compares it: trimmed, lower-cased, ".exe" added.
std::string watchedImageName(std::string_view processName);
// The first profile in list order whose image name runs, when its id is not empty.
std::optional<Profile> runningProfile(const std::set<std::string>& running, const std::vector<Profile>& list);

// What a watcher pass calls into; tests put fakes in place of the system.
struct WatcherActions {
    std::function<std::set<std::string>()> running;
    std::function<void(const Profile&)> apply;           // the profile's boosts, messages dropped
    std::function<std::vector<std::string>()> closeGame;  // the closer in Game style
    std::function<void()> togglesOff;                    // Performance, Game, Latency Mode off
    std::function<int()> restore;                        // reopen closed apps, restart services
};
// The real system behind each action.
WatcherActions systemWatcherActions();
// One pass of the watcher over the automation state and the profile list.
void autoBoostPass(const WatcherActions& act);
// The watcher thread: a pass every 4 s, forever.
void autoBoostLoop();
// The game of the profile the watcher has boosted, or empty text.
std::string activeGameName();
// Switches the watcher; switching off undoes an active boost and always reopens what was closed.
void setAutoBoost(bool on, const WatcherActions& act);

// /api/autoboost.
void registerAutoBoostRoute(core::Router& r);

// ---- game library --------------------------------------------------------------------------------

struct gameEntry {
    std::string Name;  // the game's folder name
    std::string Exe;   // full path of its main executable
};

// Steam library folders: each root whose "steamapps/libraryfolders.vdf" reads, then every path it
// lists (doubled backslashes undone), in file order. Roots resolving to one folder are read once.
std::vector<std::string> steamLibraries(const platform::GameFolders& roots);
// The "path" values of a libraryfolders.vdf text, in file order, doubled backslashes undone.
std::vector<std::string> vdfLibraryPaths(std::string_view vdf);
// Whether an executable's file name marks a support tool or an installer.
bool looksLikeNoise(std::string_view fileName);
// Whether an executable's full path lies in a redistributable or runtime folder.
bool inExcludedFolder(std::string_view fullPath);
// The largest acceptable executable below folder (links to folders not followed), or empty text.
std::string mainExe(const std::string& folder);
// Every found game, sorted by lower-cased name, at most 80.
std::vector<gameEntry> scanGames(const platform::GameFolders& roots);

// /api/scangames and /api/forceallgpu.
void registerLibraryRoutes(core::Router& r);

}  // namespace profiles

namespace json {
template <> struct Record<profiles::Profile> {
    static constexpr auto fields = std::make_tuple(
        field("id", &profiles::Profile::ID), field("game", &profiles::Profile::Game),
        field("processName", &profiles::Profile::ProcessName), field("targetFps", &profiles::Profile::TargetFPS),
        field("perfMode", &profiles::Profile::PerfMode), field("gameMode", &profiles::Profile::GameMode),
        field("latency", &profiles::Profile::Latency), field("highPriority", &profiles::Profile::HighPriority),
        field("settings", &profiles::Profile::Settings), field("notes", &profiles::Profile::Notes));
};
template <> struct Record<profiles::gameEntry> {
    static constexpr auto fields =
        std::make_tuple(field("name", &profiles::gameEntry::Name), field("exe", &profiles::gameEntry::Exe));
};
}  // namespace json
