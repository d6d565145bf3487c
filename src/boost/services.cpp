// The Windows services a boost may stop. Only the ten catalogue services are ever acted on,
// whatever the user's list holds; "sc" stops and starts them, PowerShell reads their statuses.
#include <set>

#include "boost/boost.h"

namespace boostengine {

// The names serve as the allow list, as arguments to sc and, unquoted, as a comma-separated list
// in serviceStatuses. A new name must therefore hold no space or comma.
const std::vector<ServiceEntry> serviceCatalog = {
    {"SysMain", "SysMain (Superfetch)", "Preloads apps into RAM. Safe to stop on SSD + 16GB+; keep it on an HDD."},
    {"WSearch", "Windows Search", "Background file indexing — causes mid-game disk/CPU spikes."},
    {"DiagTrack", "Connected User Experiences (Telemetry)", "Microsoft usage telemetry. Safe to stop."},
    {"Spooler", "Print Spooler", "Printing. Safe to stop if you don't print."},
    {"MapsBroker", "Downloaded Maps Manager", "Offline maps. Safe to stop."},
    {"WMPNetworkSvc", "Windows Media Player Sharing", "Media streaming to other devices. Safe to stop."},
    {"Fax", "Fax", "Fax service. Safe to stop."},
    {"PcaSvc", "Program Compatibility Assistant", "Compatibility telemetry. Low impact, safe to stop."},
    {"WerSvc", "Windows Error Reporting", "Uploads crash reports. Safe to stop."},
    {"RemoteRegistry", "Remote Registry", "Lets other PCs edit your registry. Safe (and safer) to stop."},
};

// Ignores case but not surrounding spaces, so callers trim first: "sysmain" is found, " SysMain"
// is not.
bool inCatalog(const std::string& name) {
    std::string lower = core::toLower(name);
    for (const auto& s : serviceCatalog)
        if (core::toLower(s.Name) == lower) return true;
    return false;
}

std::vector<std::string> stopServices(const std::vector<std::string>& names) {
    std::vector<std::string> stopped;
    for (const auto& raw : names) {
        std::string name = core::trim(raw);
        if (name.empty() || !inCatalog(name)) continue;
        auto q = core::run("sc", {"query", name});
        // A service that is not running is passed over and not recorded, so a restore will not
        // start one that was already off.
        if (q.output.find("RUNNING") == std::string::npos) continue;
        // Journaled before the stop, taken back when the stop did not happen.
        core::journalAdd(core::JournalList::StoppedServices, {name});
        if (core::run("sc", {"stop", name}).ok()) stopped.push_back(name);
        else core::journalRemove(core::JournalList::StoppedServices, {name});
    }
    // The names are added in one go at the end, so closedLock is not held while sc runs.
    if (!stopped.empty()) {
        std::lock_guard lock(closedLock);
        stoppedServices.insert(stoppedServices.end(), stopped.begin(), stopped.end());
    }
    return stopped;
}

// Starts what it is given without consulting the catalogue, so callers must pass checked names:
// restoreFromJournal filters them and restartServices passes those stopServices recorded.
// "SysMain" and "sysmain" count as one. A name whose start fails is left out of the result.
std::vector<std::string> startServicesOnce(const std::vector<std::string>& names) {
    std::vector<std::string> started;
    std::set<std::string> seen;
    for (const auto& n : names) {
        if (n.empty() || !seen.insert(core::toLower(n)).second) continue;
        if (core::run("sc", {"start", n}).ok()) started.push_back(n);
    }
    return started;
}

int restartServices() {
    std::vector<std::string> names;
    {
        std::lock_guard lock(closedLock);
        names.swap(stoppedServices);
    }
    int started = static_cast<int>(startServicesOnce(names).size());
    // Removed after the start attempts, so that a crash during them leaves the names for
    // restoreFromJournal at the next start.
    core::journalRemove(core::JournalList::StoppedServices, names);
    return started;
}

// "SysMain=Running" gives the key "sysmain" and the value "Running"; lines without "=" are
// skipped. Callers must look up lower-case keys.
std::map<std::string, std::string> parseServiceStatuses(std::string_view output) {
    std::map<std::string, std::string> out;
    for (const auto& line : core::nonEmptyLines(output)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[core::toLower(line.substr(0, eq))] = core::trim(line.substr(eq + 1));
    }
    return out;
}

std::map<std::string, std::string> serviceStatuses() {
    std::string names;
    // Joins the names as "SysMain,WSearch,...". Services not installed give no line, thanks to
    // SilentlyContinue, and so are absent from the map.
    for (const auto& s : serviceCatalog) names += (names.empty() ? "" : ",") + s.Name;
    auto r = core::runPowerShell("Get-Service -Name " + names +
                                 " -ErrorAction SilentlyContinue | ForEach-Object { $_.Name+'='+$_.Status }");
    return parseServiceStatuses(r.output);
}

}  // namespace boostengine
