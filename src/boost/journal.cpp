// Start-up's undo of what a run that ended without its clean-up (a crash, a kill, a power loss)
// left in the restore journal, and the report the dashboard reads to offer the closed
// applications back. Services are started again at once; applications are only offered, since
// reopening a user's programs unasked at start would surprise more than it helps.
#include <mutex>
#include <set>

#include "boost/boost.h"
#include "tweaks/tweaks.h"

namespace boostengine {

namespace {

std::mutex reportLock;
JournalReport report;

std::vector<std::string> distinctPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& p : paths)
        if (!p.empty() && seen.insert(core::foldCase(p)).second) out.push_back(p);
    return out;
}

}  // namespace

void restoreFromJournal() {
    core::Journal j = core::loadJournal();
    tweaks::JournaledToggles toggles = tweaks::undoJournaledToggles(j);

    // The names come from a file: only catalogue services are ever started, as only they are stopped.
    std::vector<std::string> names;
    bool foreign = false;
    for (const auto& raw : j.StoppedServices) {
        std::string n = core::trim(raw);
        if (inCatalog(n)) names.push_back(n);
        else foreign = foreign || !n.empty();
    }
    if (foreign) core::warn("TRAXELON: the restore journal names services outside the catalogue; they are not started.");
    std::vector<std::string> started = startServicesOnce(names);
    core::journalRemove(core::JournalList::StoppedServices, j.StoppedServices);

    {
        std::lock_guard lock(closedLock);
        closedApps.insert(closedApps.end(), j.ClosedApps.begin(), j.ClosedApps.end());
    }
    std::lock_guard lock(reportLock);
    report = JournalReport{distinctPaths(j.ClosedApps), std::move(started), toggles.Mouse, toggles.Plan};
}

JournalReport journalReport() {
    std::lock_guard lock(reportLock);
    return report;
}

void forgetOfferedApps() {
    std::lock_guard lock(reportLock);
    report.Apps.clear();
}

void dismissClosedApps() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(closedLock);
        paths.swap(closedApps);
    }
    core::journalRemove(core::JournalList::ClosedApps, paths);
    forgetOfferedApps();
}

}  // namespace boostengine
