// Relaunching as administrator through the shell's "runas" verb. The shell call returns only once
// the user has answered the consent prompt. The time of each attempt is recorded before it is
// made, so a refused prompt also holds off a second copy for 5 seconds.
#include <chrono>
#include <mutex>

#include "core/core.h"
#include "platform/platform.h"

namespace core {

namespace {

std::mutex elevateMu;
std::chrono::steady_clock::time_point lastElevate{};  // the zero time: no attempt yet
bool attempted = false;

}  // namespace

std::string runElevated(const std::string& program, const std::string& params) {
    auto result = platform::shellRunAs(program, params);
    if (result > 32) return {};
    return "elevation declined (" + std::to_string(result) + ")";
}

std::string elevateSelf() {
    {
        std::lock_guard<std::mutex> lk(elevateMu);
        auto now = std::chrono::steady_clock::now();
        if (attempted && now - lastElevate < std::chrono::seconds(5)) return "elevation already in progress";
        lastElevate = now;
        attempted = true;
    }
    auto self = platform::executablePath();
    if (!self) return "cannot determine the program's path";
    if (auto err = runElevated(*self, ""); !err.empty()) return err;
    // The pause lets the answer reach the page before this copy ends.
    go([] { exitSequence(300); });
    return {};
}

void registerElevateRoutes(Router& r, std::function<bool()> isAdmin) {
    r.handle("/api/elevate", [isAdmin = std::move(isAdmin)](const Request&, Response& res) {
        json::Value answer;
        if (isAdmin && isAdmin()) {
            answer = {{"ok", true}, {"message", "Already running as administrator."}};
        } else if (elevateSelf().empty()) {
            answer = {{"ok", true}, {"message", "Relaunching as administrator..."}};
        } else {
            answer = {{"ok", false}, {"message", "Elevation was declined."}};
        }
        writeJSON(res, answer);
    });
}

}  // namespace core
