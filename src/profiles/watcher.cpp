// The auto-boost watcher. Every 4 s it looks for a profiled game among the running processes:
// the first profile in list order whose image runs is applied once (its id becomes the active
// id), and when no profiled game runs any more the toggles go off and closed apps reopen. The
// pass reads the automation state once at its start and acts on that reading.
#include "profiles/profiles.h"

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

}  // namespace profiles
