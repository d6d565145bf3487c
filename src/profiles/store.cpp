// The profile list and "profiles.json". The list stays unset (answered as null) until a file is
// loaded or a profile is stored, so the page can tell a fresh installation from an emptied list.
// profilesLock is held through every change and its file write, and never while a toggle runs.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "profiles/profiles.h"

namespace profiles {

namespace {

const char* const profilesFile = "profiles.json";

std::mutex profilesLock;
std::optional<std::vector<Profile>> profiles;

struct IDRequest {
    std::string ID;
};

}  // namespace

}  // namespace profiles

namespace json {
template <> struct Record<profiles::IDRequest> {
    static constexpr auto fields = std::make_tuple(field("id", &profiles::IDRequest::ID));
};
}  // namespace json

namespace profiles {

void loadProfiles() {
    std::lock_guard lock(profilesLock);
    core::loadStoreInto(profilesFile, profiles);
}

void saveProfiles() { (void)core::saveStore(profilesFile, profiles); }

std::optional<std::vector<Profile>> profileList() {
    std::lock_guard lock(profilesLock);
    return profiles;
}

void setProfileList(std::optional<std::vector<Profile>> list) {
    std::lock_guard lock(profilesLock);
    profiles = std::move(list);
}

std::string base36(std::uint64_t n) {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 36]);
        n /= 36;
    } while (n);
    return out;
}

std::string newProfileID() {
    // Windows' clock can stand still for a while between ticks; two quick saves must still get
    // two ids, or a later update would replace both profiles.
    static std::mutex idLock;
    static std::uint64_t last = 0;
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(idLock);
    std::uint64_t n = now > 0 ? static_cast<std::uint64_t>(now) : 0;
    if (n <= last) n = last + 1;
    last = n;
    return base36(n);
}

Profile saveProfile(Profile p) {
    std::lock_guard lock(profilesLock);
    if (!profiles) profiles.emplace();
    if (p.ID.empty()) {
        p.ID = newProfileID();
        profiles->push_back(p);
    } else {
        bool replaced = false;
        for (auto& stored : *profiles) {
            if (stored.ID == p.ID) {
                stored = p;
                replaced = true;
            }
        }
        if (!replaced) profiles->push_back(p);
    }
    saveProfiles();
    return p;
}

void deleteProfile(const std::string& id) {
    std::lock_guard lock(profilesLock);
    if (profiles) std::erase_if(*profiles, [&](const Profile& p) { return p.ID == id; });
    saveProfiles();
}

std::optional<Profile> findProfile(const std::string& id) {
    std::lock_guard lock(profilesLock);
    std::optional<Profile> found;
    if (profiles)
        for (const auto& p : *profiles)
            if (p.ID == id) found = p;
    return found;
}

std::string profileGame(const std::string& id) {
    std::lock_guard lock(profilesLock);
    if (profiles)
        for (const auto& p : *profiles)
            if (p.ID == id) return p.Game;
    return {};
}

void registerProfileRoutes(core::Router& r) {
    r.handle("/api/profiles", [](const core::Request& req, core::Response& res) {
        if (req.method == "GET") {
            core::writeJSON(res, profileList());
            return;
        }
        Profile p;
        if (!json::decode(req.body, p).empty()) {
            core::writeError(res, 400, "bad profile");
            return;
        }
        core::writeJSON(res, saveProfile(std::move(p)));
    });
    r.handle("/api/profiles/delete", [](const core::Request& req, core::Response& res) {
        IDRequest in;
        core::readBody(req, in);
        deleteProfile(in.ID);
        core::writeJSON(res, std::map<std::string, bool>{{"ok", true}});
    });
}

void registerApplyProfileRoute(core::Router& r) {
    r.handle("/api/applyProfile", [](const core::Request& req, core::Response& res) {
        IDRequest in;
        core::readBody(req, in);
        auto p = findProfile(in.ID);
        if (!p) {
            core::writeError(res, 404, "not found");
            return;
        }
        std::map<std::string, std::vector<std::string>> answer{{"messages", applyProfileActions(*p)}};
        core::writeJSON(res, answer);
    });
}


}  // namespace profiles
