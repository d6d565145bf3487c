// System tweaks: the three toggles every boost path uses (Performance Mode, Windows Game Mode,
// Latency Mode), the single-shot actions on processes, memory, GPU preference and power source,
// and the CPU power profiles. Performance and Latency Mode keep their state in memory under their
// own locks, held across the outside commands so concurrent callers queue; Game Mode's state is
// the registry value itself. Parsing and decisions are pure functions over the tools' text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"

namespace tweaks {

// ---- Performance Mode, Game Mode, Latency Mode ---------------------------------------------

// The GUID of Windows' built-in "High performance" plan.
extern const std::string highPerfGUID;

// The GUID of the active power scheme, or empty.
std::string activeScheme();
// The first scheme GUID in "powercfg /getactivescheme" output, or empty.
std::string parseActiveScheme(std::string_view output);
// The GUID of an installed Ultimate or High performance scheme, or empty.
std::string resolveHighPerfScheme();
// The Ultimate (else High performance) scheme of "powercfg /list" output, last of each kind; or empty.
std::string pickHighPerfScheme(std::string_view listOutput);
// The first GUID-shaped text of "-duplicatescheme" output, or empty.
std::string parseDuplicateScheme(std::string_view output);

// Switches Performance Mode (high-performance plan, previous plan restored); the user's message.
std::string setPerfMode(bool on);
// Whether Performance Mode is on (read under its lock).
bool perfModeState();

// Whether Windows Game Mode is on (a fresh registry query; failure reads as off).
bool gameModeState();
// Writes the Game Mode value; the user's message.
std::string setGameMode(bool on);

// Switches Latency Mode (1 ms timer, mouse acceleration off; both restored); the user's message.
std::string setLatencyMode(bool on);
// Whether Latency Mode is on (read under its lock).
bool latencyState();

// The system calls Latency Mode makes: the platform's unless a test puts its own in place.
struct LatencyCalls {
    std::function<bool(unsigned)> timeBeginPeriod;
    std::function<bool(unsigned)> timeEndPeriod;
    std::function<bool(platform::MouseParams&)> getMouse;
    std::function<bool(const platform::MouseParams&)> setMouse;
};
// Replaces the calls (empty members: the platform's); for tests.
void setLatencyCalls(LatencyCalls calls);

// Turns Latency Mode and then Performance Mode off, ignoring both messages (the exit clean-up).
void undoToggles();

// What start-up put back from the restore journal.
struct JournaledToggles {
    bool Plan = false;   // the journaled power plan is active again
    bool Mouse = false;  // the journaled mouse values are set again
};
// Whether text is a power scheme GUID (8-4-4-4-12 hexadecimal digits).
bool isSchemeGUID(std::string_view text);
// Puts back the power plan and mouse values a run that ended without its clean-up left in the
// journal, and clears both entries whatever the outcome (a refusal is told on standard error).
JournaledToggles undoJournaledToggles(const core::Journal& j);

// ---- process, memory, GPU preference and power actions ---------------------------------------

// Image names the kill action never closes.
extern const std::vector<std::string> killProtected;

// The PowerShell script that sets every process of a sanitised name to High priority.
std::string priorityScript(const std::string& safeName);
// Raises a process to High priority; the user's message, or empty text for an unusable name.
std::string setPriorityHigh(const std::string& name);

// Trims the working set of every process; whole megabytes freed (0 or more).
std::int64_t freeRAM();

// An outcome shown to the user: `ok` and one sentence in `message`.
struct ActionResult {
    bool Ok = false;
    std::string Message;
};
// The image name the kill action works on ("Game " -> "game.exe"); empty for an unusable name.
std::string killImageName(std::string_view name);
// Force-closes every process of the name unless it is protected.
ActionResult killProcess(const std::string& name);

// Error text when the path is not an absolute path to an .exe (existence is not checked), or none.
std::optional<std::string> checkExePath(std::string_view trimmedPath);
// Sets the per-application GPU preference (1: power saving, anything else: high performance);
// the error text shown to the user, or none.
std::optional<std::string> forceGPUPref(const std::string& exePath, std::int64_t pref);
// The /api/gpupref answer for the raw query values.
ActionResult gpuPrefAction(const std::string& exe, const std::string& pref);

// Mains or battery power.
struct PowerSource {
    bool OnAC = true;
    std::int64_t Battery = 100;
    bool HasBattery = false;
};
// The power source from the platform's reading (no reading: on mains, 100, no battery).
PowerSource powerSourceFrom(const std::optional<platform::PowerStatus>& status);
PowerSource powerSource();

// ---- CPU power profiles ------------------------------------------------------------------------

struct CpuPowerProfile {
    std::string Key;
    int MaxState;   // PROCTHROTTLEMAX, %
    int BoostMode;  // PERFBOOSTMODE, Windows' own values
    int MinState;   // PROCTHROTTLEMIN, %
    std::string Label;
};
// "cool", "default", "balanced", "performance".
extern const std::vector<CpuPowerProfile> cpuPowerProfiles;

// The profile's label, or an error text.
struct CpuPowerResult {
    std::string Label;
    std::string Error;  // empty on success
};
// Writes the profile's three processor settings on mains and battery and re-activates the plan.
CpuPowerResult applyCpuPower(const std::string& key);
// The /api/cpupower answer: the administrator test ("net session") first, then the profile.
ActionResult cpuPowerAction(const std::string& key);

// /api/perfmode /api/gamemode /api/latency /api/gpupref /api/cpupower /api/power /api/freeram
// /api/kill /api/boost.
void registerTweaksRoutes(core::Router& r);

}  // namespace tweaks
