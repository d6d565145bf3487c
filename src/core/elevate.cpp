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
constexpr std::string_view kReplaces = "--replaces=";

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
    // The new copy waits for this one to end before it takes the instance.
    if (auto err = runElevated(*self, replacesArgument(platform::currentPid())); !err.empty()) return err;
    // The pause lets the answer reach the page before this copy ends.
    go([] { exitSequence(300); });
    return {};
}

std::string replacesArgument(std::uint32_t pid) { return std::string(kReplaces) + std::to_string(pid); }

std::optional<std::uint32_t> replacedProcess(const std::vector<std::string>& args) {
    std::optional<std::uint32_t> found;
    int seen = 0;
    for (const auto& a : args) {
        std::string_view arg = a;
        if (arg.substr(0, kReplaces.size()) != kReplaces) continue;
        ++seen;
        std::string_view digits = arg.substr(kReplaces.size());
        std::uint64_t v = 0;
        bool ok = !digits.empty() && digits.size() <= 10;
        for (char c : digits) {
            if (!ok) break;
            ok = c >= '0' && c <= '9';
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (ok && v >= 1 && v <= 0xffffffffu) found = static_cast<std::uint32_t>(v);
    }
    if (seen != 1) return std::nullopt;
    return found;
}

bool sameProgram(std::string_view imagePath, std::string_view ownPath) {
    auto base = [](std::string_view p) {
        auto cut = p.find_last_of("/\\");
        return cut == std::string_view::npos ? p : p.substr(cut + 1);
    };
    std::string_view a = base(imagePath), b = base(ownPath);
    return !a.empty() && equalFold(a, b);
}

void awaitReplacedCopy(std::uint32_t pid, std::chrono::milliseconds limit) {
    if (pid == platform::currentPid()) return;
    auto self = platform::executablePath();
    auto other = platform::watchProcess(pid);
    if (!self || !other || !sameProgram(other->imagePath, *self)) return;
    (void)other->waitEnd(limit);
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
