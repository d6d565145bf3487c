// The overlay HUD's window: the "/overlay" page in a small browser app window of its own (always
// a browser, also beside the embedded dashboard), then pinned above other windows once the
// browser has had time to show it.
#include <chrono>
#include <thread>

#include "shell/shell.h"

namespace shell {

namespace {

constexpr const char* kOverlayTitle = "TRAXELON-OVERLAY";

}  // namespace

std::vector<std::string> overlayArgs(const std::string& overlayURL, const std::string& profileDir) {
    return {"--app=" + overlayURL,   "--user-data-dir=" + profileDir, "--no-first-run",
            "--no-default-browser-check", "--window-size=320,300",  "--window-position=40,40"};
}

bool setTopmost(const std::string& title) {
    auto w = platform::findWindowByTitle(title);
    if (!w) return false;
    platform::makeTopmost(w);
    return true;
}

void openOverlay() {
    if (core::dashboardURL.empty()) return;
    std::string url = core::dashboardURL + "/overlay";
    std::string profile = platform::joinPath(localAppDir(), "browser");
    platform::makeDirs(profile);
    if (!startBrowser(browserCandidatesHere(false), overlayArgs(url, profile))) (void)platform::openInDefaultHandler(url);
    core::go([] {
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (setTopmost(kOverlayTitle)) return;
        }
    });
}

void registerShellRoutes(core::Router& r) {
    r.handle("/api/overlay", [](const core::Request&, core::Response& res) {
        core::go(openOverlay);
        core::writeJSON(res, json::Value{{"ok", true}});
    });
}

}  // namespace shell
