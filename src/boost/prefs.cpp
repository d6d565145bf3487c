#include "boost/boost.h"

namespace boostengine {

BoostPrefs boostPrefs{"aggressive", std::nullopt, std::nullopt, std::nullopt};
std::mutex prefsLock;

namespace {
const char* const prefsFile = "boostprefs.json";
}

BoostPrefs prefsSnapshot() {
    std::lock_guard lock(prefsLock);
    return boostPrefs;
}

void setPrefs(const BoostPrefs& p) {
    std::lock_guard lock(prefsLock);
    boostPrefs = p;
}

std::string knownMode(std::string_view mode) {
    return mode == "selective" ? "selective" : "aggressive";
}

void loadBoostPrefs() {
    if (auto fresh = core::loadStoreFresh<BoostPrefs>(prefsFile)) setPrefs(*fresh);
    std::lock_guard lock(prefsLock);
    if (boostPrefs.Mode.empty()) boostPrefs.Mode = "aggressive";
}

void saveBoostPrefs() {
    // One save at a time, so two quick saves never interleave their files; the copy is taken
    // under prefsLock and the file written outside it.
    static std::mutex fileLock;
    std::lock_guard file(fileLock);
    (void)core::saveStore(prefsFile, prefsSnapshot());
}

}  // namespace boostengine
