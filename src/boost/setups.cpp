/*
 * Keeps the user's named setups in memory and on disk, and turns one into the current boost
 * preferences. The shared list is guarded by setupsLock; the two list helpers take no lock, so
 * their callers must hold it. After a change the caller releases the lock and then calls
 * saveSetups, which locks it again to copy the list.
 */
#include "boost/boost.h"

namespace boostengine {

std::vector<SetupProfile> setups;
std::mutex setupsLock;

namespace {
const char* const setupsFile = "setups.json";
}

void upsertSetup(std::vector<SetupProfile>& list, const SetupProfile& s) {
    for (auto& e : list)
        if (core::equalFold(e.Name, s.Name)) {
            // Replaced in place, so the setup keeps its position and takes the new spelling of its
            // name.
            e = s;
            return;
        }
    list.push_back(s);
}

void removeSetups(std::vector<SetupProfile>& list, std::string_view name) {
    std::erase_if(list, [&](const SetupProfile& e) { return core::equalFold(e.Name, name); });
}

void loadSetups() {
    if (auto fresh = core::loadStoreFresh<std::vector<SetupProfile>>(setupsFile)) {
        std::lock_guard lock(setupsLock);
        setups = std::move(*fresh);
    }
}

void saveSetups() {
    static std::mutex fileLock;
    // Taken before setupsLock and held through the write, so a later save cannot be overwritten by
    // an older copy.
    std::lock_guard file(fileLock);
    std::vector<SetupProfile> copy;
    {
        std::lock_guard lock(setupsLock);
        copy = setups;
    }
    (void)core::saveStore(setupsFile, copy);
}

std::optional<SetupProfile> applySetup(const std::string& name) {
    std::optional<SetupProfile> found;
    {
        std::lock_guard lock(setupsLock);
        for (const auto& e : setups)
            if (core::equalFold(e.Name, name)) {
                // Copied, because the entry may be changed or removed once the lock is released.
                found = e;
                break;
            }
    }
    if (!found) return std::nullopt;
    setPrefs({knownMode(found->Mode), found->KeepApps, found->CloseApps, found->CloseServices});
    saveBoostPrefs();
    {
        std::lock_guard lock(autoLock);
        autoCloseOn = found->AutoClose;
        autoBoostOn = found->AutoBoost;
    }
    return found;
}

}  // namespace boostengine
