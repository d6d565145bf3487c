#include <condition_variable>
#include <mutex>

#include "core/core.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace shell {

namespace {

std::string localAppDir() {
    std::string base = platform::getEnv("LOCALAPPDATA");
    return platform::joinPath(base.empty() ? "." : base, "TRAXELON");
}

}  // namespace

bool openWebview(const std::string&) {
    // No embedded window host yet: the browser fallback takes over.
    return false;
}

void openAppWindow(const std::string& url) {
    std::string dir = localAppDir();
    platform::makeDirs(platform::joinPath(dir, "browser"));
    (void)platform::writeFileReplace(platform::joinPath(dir, "dashboard-url.txt"), url + "\n");
    if (!platform::openInDefaultHandler(url)) showURLMessage(url);
}

void showURLMessage(const std::string& url) {
    platform::messageBox("TRAXELON",
                         "TRAXELON is running in the system tray.\n\n"
                         "Open this address in your browser to see the dashboard:\n\n" +
                             url +
                             "\n\n(This address is also saved in %LOCALAPPDATA%\\TRAXELON\\dashboard-url.txt)");
}

void runTray() {
    // Stand-in for the notification-area icon: hold the main thread until an exit path ends
    // the process.
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(mu);
    for (;;) cv.wait(lk);
}

}  // namespace shell
