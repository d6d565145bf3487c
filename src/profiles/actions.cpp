// What applying a profile does to the system: each switch it holds turns its mode on, never off.
#include "profiles/profiles.h"
#include "tweaks/tweaks.h"

namespace profiles {

std::vector<std::string> applyProfileActions(const Profile& p) {
    std::vector<std::string> messages;
    // The toggles in their fixed order: Performance, Game, Latency.
    if (p.PerfMode) messages.push_back(tweaks::setPerfMode(true));
    if (p.GameMode) messages.push_back(tweaks::setGameMode(true));
    if (p.Latency) messages.push_back(tweaks::setLatencyMode(true));
    if (p.HighPriority) {
        // Empty when the name fails the sanitiser: nothing ran, nothing to say.
        if (auto m = tweaks::setPriorityHigh(p.ProcessName); !m.empty()) messages.push_back(std::move(m));
    }
    if (messages.empty()) messages.push_back("Profile selected. Apply the settings checklist inside the game's menu.");
    return messages;
}

}  // namespace profiles
