// Runs the embedded window alone, without the rest of the program, under Wine:
//   webview_check <address> [start limit in ms]
// Prints what openWebview answered and what it left behind for the tray loop that would run next:
//   result: true|false
//   quit-left: yes|no      a quit message waiting in this thread's queue
//   window-left: yes|no    a window of the embedded window's class still there
//   elapsed-ms: n
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/win32.h"
#include "shell/shell.h"

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    auto window = shell::webviewWindow(platform::win32::narrow(argv[1]));
    if (argc >= 3) window.startLimit = std::chrono::milliseconds(_wtoi(argv[2]));
    auto started = std::chrono::steady_clock::now();
    bool shown = shell::openWebview(window);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    MSG m;
    bool quitLeft = PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    std::printf("result: %s\nquit-left: %s\nwindow-left: %s\nelapsed-ms: %lld\n", shown ? "true" : "false",
                quitLeft ? "yes" : "no", FindWindowW(L"TraxelonWebview", nullptr) ? "yes" : "no",
                static_cast<long long>(elapsed.count()));
    return 0;
}
