// The dashboard on screen. The embedded window is tried first; without it the page opens in an
// installed Chromium-based browser in app mode (its own profile folder, so the user's browser
// profile is never touched), then in the default handler, and as a last resort the address is
// shown in a message box. The browser's window is found again by the page's title.
#include <chrono>
#include <thread>

#include "shell/shell.h"

namespace shell {

namespace {

constexpr const char* kDashTitle = "TRAXELON Dashboard";

struct FixedBrowser {
    const char* windowsPath;  // absolute, or relative to LOCALAPPDATA
    bool underLocalAppData;
    const char* hostName;  // the same browser's program name where Windows paths mean nothing
    bool brave;
};

constexpr FixedBrowser kFixedBrowsers[] = {
    {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe", false, "microsoft-edge", false},
    {"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe", false, "microsoft-edge", false},
    {"Microsoft\\Edge\\Application\\msedge.exe", true, "microsoft-edge", false},
    {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", false, "google-chrome", false},
    {"C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe", false, "google-chrome", false},
    {"Google\\Chrome\\Application\\chrome.exe", true, "google-chrome", false},
    {"C:\\Program Files (x86)\\BraveSoftware\\Brave-Browser\\Application\\brave.exe", false, "brave-browser", true},
};

}  // namespace

std::string localAppDir() {
    std::string base = platform::getEnv("LOCALAPPDATA");
    return platform::joinPath(base.empty() ? "." : base, "TRAXELON");
}

std::vector<BrowserCandidate> browserCandidates(const std::string& localAppData, bool withBrave, bool windowsPaths) {
    std::vector<BrowserCandidate> out;
    auto addName = [&out](const std::string& name) {
        BrowserCandidate c{name, true};
        for (const auto& have : out)
            if (have == c) return;
        out.push_back(std::move(c));
    };
    for (const auto& b : kFixedBrowsers) {
        if (b.brave && !withBrave) continue;
        if (!windowsPaths) {
            addName(b.hostName);
            continue;
        }
        if (!b.underLocalAppData) {
            out.push_back({b.windowsPath, false});
        } else if (!localAppData.empty()) {
            // Without LOCALAPPDATA the joined path would be relative: a program planted in the
            // working folder would start instead of the browser.
            out.push_back({platform::joinPath(localAppData, b.windowsPath), false});
        }
    }
    if (!windowsPaths) addName("chromium");  // the Chrome of Linux distributions
    addName("msedge");
    addName("chrome");
    return out;
}

std::vector<BrowserCandidate> browserCandidatesHere(bool withBrave) {
    bool windowsPaths = !platform::foreignPath(kFixedBrowsers[0].windowsPath);
    return browserCandidates(platform::getEnv("LOCALAPPDATA"), withBrave, windowsPaths);
}

std::vector<std::string> dashboardArgs(const std::string& url, const std::string& profileDir) {
    return {"--app=" + url, "--user-data-dir=" + profileDir, "--no-first-run", "--no-default-browser-check",
            "--window-size=500,1000"};
}

bool startBrowser(const std::vector<BrowserCandidate>& candidates, const std::vector<std::string>& args) {
    for (const auto& c : candidates) {
        if (c.onPath) {
            auto exe = platform::findExecutable(c.program);
            if (exe && platform::startDetached(*exe, args)) return true;
        } else if (platform::fileExists(c.program) && platform::startDetached(c.program, args)) {
            return true;  // a folder at the path exists too, and fails to start
        }
    }
    return false;
}

platform::WebviewWindow webviewWindow(const std::string& url) {
    // A first start of the runtime can take seconds; past the limit the browser takes over.
    return {url, "TRAXELON", 520, 1000, platform::joinPath(localAppDir(), "webview"), std::chrono::seconds(30)};
}

bool openWebview(const platform::WebviewWindow& window) {
    platform::makeDirs(window.dataFolder);
    return platform::runWebviewWindow(window);
}

bool openWebview(const std::string& url) { return openWebview(webviewWindow(url)); }

void openAppWindow(const std::string& url) {
    std::string dir = localAppDir();
    platform::makeDirs(platform::joinPath(dir, "browser"));
    (void)platform::writeFileReplace(platform::joinPath(dir, "dashboard-url.txt"), url + "\n");
    core::go(applyWindowIcon);
    openDashboardAt(url);
}

void openDashboardAt(const std::string& url) {
    if (auto w = findDash()) {
        platform::showWindow(w, platform::ShowCmd::Restore);
        platform::bringToFront(w);
        return;
    }
    std::string profile = platform::joinPath(localAppDir(), "browser");
    platform::makeDirs(profile);
    if (startBrowser(browserCandidatesHere(true), dashboardArgs(url, profile))) return;
    if (!platform::openInDefaultHandler(url)) showURLMessage(url);
}

void showURLMessage(const std::string& url) {
    platform::messageBox("TRAXELON",
                         "TRAXELON is running in the system tray.\n\n"
                         "Open this address in your browser to see the dashboard:\n\n" +
                             url +
                             "\n\n(This address is also saved in %LOCALAPPDATA%\\TRAXELON\\dashboard-url.txt)");
}

void announceAddress(const std::string& url) { platform::printLine("TRAXELON dashboard: " + url); }

platform::WindowHandle findDash() { return platform::findWindowByTitle(kDashTitle); }

void showDashboard() {
    auto w = findDash();
    if (!w) {
        openAppWindow(core::dashboardURL);
        return;
    }
    platform::showWindow(w, platform::ShowCmd::Show);
    platform::showWindow(w, platform::ShowCmd::Restore);
    platform::bringToFront(w);
    core::go(applyWindowIcon);
}

void hideDashboard() {
    if (auto w = findDash()) platform::showWindow(w, platform::ShowCmd::Hide);
}

void applyWindowIcon() {
    auto icons = platform::loadProgramIcons();
    if (!icons.small && !icons.big) return;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (auto w = findDash()) {
            platform::setWindowIcons(w, icons);
            return;
        }
    }
}

}  // namespace shell
