// A start that finds another copy owning the instance shows that copy's dashboard instead of
// becoming a second copy. On Windows the running copy's window is asked to come forward; where
// there is no such message (Linux) the running copy is reached through the address it wrote in
// dashboard-url.txt. While the running copy is still starting, that file may be missing or still
// name the last run's address, so the file is read again until an address answers as the
// dashboard or the time is up.
#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/shell.h"

namespace shell {

namespace {

constexpr std::chrono::seconds kAnswerLimit{5};
constexpr std::string_view kAddressPrefix = "http://127.0.0.1:";
constexpr const char* kNoAnswer =
    "TRAXELON is already running but does not answer. Wait a moment and start it again, or end the "
    "running copy first.";

std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

bool isDashboard(const core::Response& page) {
    return page.status == 200 && page.body.find("<title>TRAXELON Dashboard</title>") != std::string::npos;
}

}  // namespace

std::optional<std::string> addressFromFile(std::string_view text) {
    if (text.size() < kAddressPrefix.size() + 2 || text.substr(0, kAddressPrefix.size()) != kAddressPrefix ||
        text.back() != '\n')
        return std::nullopt;
    std::string_view digits = text.substr(kAddressPrefix.size(), text.size() - kAddressPrefix.size() - 1);
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    return std::string(text.substr(0, text.size() - 1));
}

int addressPort(std::string_view url) {
    auto colon = url.rfind(':');
    return colon == std::string_view::npos ? 0 : static_cast<int>(core::atoi(url.substr(colon + 1)));
}

int showRunningCopy() {
    auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    switch (platform::askRunningCopyToShow(kAnswerLimit)) {
    case platform::ShowRequest::Handled:
        return 0;
    case platform::ShowRequest::NoAnswer:
        platform::printErrorLine(kNoAnswer);
        platform::messageBox("TRAXELON", kNoAnswer);
        return 1;
    case platform::ShowRequest::Unsupported:
        break;
    }
    std::string file = platform::joinPath(localAppDir(), "dashboard-url.txt");
    for (;;) {
        auto text = platform::readFile(file);
        auto url = text ? addressFromFile(*text) : std::nullopt;
        auto left = leftUntil(deadline);
        if (url && left.count() > 0) {
            auto page = core::fetchLoopback(addressPort(*url), "/", left);
            if (page && isDashboard(*page)) {
                platform::printLine("TRAXELON is already running: " + *url);
                openDashboardAt(*url);
                return 0;
            }
            left = leftUntil(deadline);
        }
        if (left.count() <= 0) break;
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(100)));
    }
    platform::printErrorLine(kNoAnswer);
    return 1;
}

}  // namespace shell
