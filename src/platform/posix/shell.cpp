// Windows, tray and elevation on Linux: there is no desktop the program owns windows on, no
// notification area and no consent prompt, so each call answers the way the Windows call answers
// when it fails, and the tray only holds its thread.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/webview.h"

namespace platform {

WindowHandle findWindowByTitle(const std::string&) { return 0; }
void showWindow(WindowHandle, ShowCmd) {}
void bringToFront(WindowHandle) {}
void makeTopmost(WindowHandle) {}
ProgramIcons loadProgramIcons() { return {}; }
void setWindowIcons(WindowHandle, const ProgramIcons&) {}
// No web view runtime exists here; the browser fallback takes over.
bool runWebviewWindow(const WebviewWindow&) { return false; }

void runTray(const TraySetup&) {
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(mu);
    for (;;) cv.wait(lk);
}

void removeTrayIcon() {}

std::intptr_t shellRunAs(const std::string&, const std::string&) {
    return 5;  // SE_ERR_ACCESSDENIED, what a refused prompt gives
}

bool foreignPath(const std::string& path) {
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.find('\\') != std::string::npos;
}

void printLine(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void printErrorLine(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
