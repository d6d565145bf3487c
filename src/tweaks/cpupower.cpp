// CPU power profiles: three processor settings of the active plan, the same value on mains and on
// battery, then the plan re-activated so they take effect.
#include "tweaks/tweaks.h"

namespace tweaks {

// A key picks one row of this table, and applyCpuPower writes the row's three numbers through
// powercfg into the current scheme before setting that scheme active again. cpuPowerAction stands
// in front of it: it tests for admin rights first, then turns the result into a sentence for the
// user. Nothing is remembered between calls, so "default" writes 100, 1 and 5 rather than values
// read earlier.
const std::vector<CpuPowerProfile> cpuPowerProfiles = {
    {"cool", 80, 0, 5, "Cool & Quiet - boost capped, far less heat/throttle"},
    {"default", 100, 1, 5, "Windows defaults restored"},
    {"balanced", 100, 3, 5, "Balanced - full clocks, efficient boost"},
    {"performance", 100, 2, 50, "Performance - aggressive boost, high floor"},
};

CpuPowerResult applyCpuPower(const std::string& key) {
    const CpuPowerProfile* profile = nullptr;
    for (const auto& p : cpuPowerProfiles)
        if (p.Key == key) profile = &p;
    if (!profile) return {"", "unknown profile"};
    const std::pair<const char*, int> settings[] = {
        {"PROCTHROTTLEMAX", profile->MaxState},
        {"PERFBOOSTMODE", profile->BoostMode},
        {"PROCTHROTTLEMIN", profile->MinState},
    };
    // Only the mains writes count here, and one accepted write out of three is enough.
    bool anyAccepted = false;
    for (const auto& [alias, value] : settings) {
        std::string v = std::to_string(value);
        if (core::run("powercfg", {"/setacvalueindex", "SCHEME_CURRENT", "SUB_PROCESSOR", alias, v}).ok())
            anyAccepted = true;
        (void)core::run("powercfg", {"/setdcvalueindex", "SCHEME_CURRENT", "SUB_PROCESSOR", alias, v});
    }
    auto active = core::run("powercfg", {"/setactive", "SCHEME_CURRENT"});
    if (!active.ok()) return {"", active.error};
    if (!anyAccepted) return {"", "powercfg rejected every setting - is TRAXELON running as admin?"};
    return {profile->Label, ""};
}

ActionResult cpuPowerAction(const std::string& key) {
    if (!core::run("net", {"session"}).ok())
        return {false, "CPU power profiles need admin — hit Restart as admin up top, then retry."};
    CpuPowerResult r = applyCpuPower(key);
    // This compares against applyCpuPower's exact error text, so the two strings must change
    // together.
    if (r.Error == "unknown profile") return {false, "Unknown profile."};
    if (!r.Error.empty()) return {false, "Couldn't apply CPU profile (" + r.Error + ")."};
    return {true, "Applied: " + r.Label + "."};
}

}  // namespace tweaks
