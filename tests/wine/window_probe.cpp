// Looks at the windows of a running traxelon.exe from outside, under Wine with a display:
//   window_probe tray                 the tray's hidden window; prints its handle, exits 0 when
//                                     the notification icon (identifier 1) is registered on it
//   window_probe icon-of <handle>     exits 0 when that window still has the icon
//   window_probe click <handle>       sends the icon's left-click callback to the tray window
//   window_probe topmost <title>      exits 0 when the window with that title is topmost
//   window_probe has-icon <title>     exits 0 when the window with that title has a big icon
//   window_probe exists <class> <title>  exits 0 when such a top-level window exists
//   window_probe window <title>       prints the window with that title as one JSON object: class,
//                                     outer rect, client size, visible and the primary work area
//   window_probe resize <title> <w> <h>  gives that window a new outer size
//   window_probe minimize <title>     minimizes that window (exits 0 once it is minimized)
//   window_probe pid <class>          prints the process id of the top-level window of that class
//   window_probe close <title>        asks every window with that title to close; exits 0 once
//                                     none is left
// Other exits: 1 no (or not found), 2 bad use.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// Asking to modify an icon that is not there fails, and changes nothing when it is (no flags).
bool hasTrayIcon(HWND owner) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner;
    nid.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

HWND parseHandle(const wchar_t* s) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(wcstoull(s, nullptr, 16))); }

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    const wchar_t* mode = argv[1];
    if (!wcscmp(mode, L"tray")) {
        HWND w = FindWindowW(L"TraxelonTray", L"TraxelonTrayWnd");
        if (!w) return 1;
        std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)));
        std::fflush(stdout);
        return hasTrayIcon(w) ? 0 : 1;
    }
    if (argc < 3) return 2;
    if (!wcscmp(mode, L"icon-of")) return hasTrayIcon(parseHandle(argv[2])) ? 0 : 1;
    if (!wcscmp(mode, L"click")) return PostMessageW(parseHandle(argv[2]), WM_APP + 1, 0, WM_LBUTTONUP) ? 0 : 1;
    if (!wcscmp(mode, L"topmost")) {
        HWND w = FindWindowW(nullptr, argv[2]);
        return w && (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 0 : 1;
    }
    if (!wcscmp(mode, L"has-icon")) {
        HWND w = FindWindowW(nullptr, argv[2]);
        DWORD_PTR icon = 0;
        if (!w || !SendMessageTimeoutW(w, WM_GETICON, ICON_BIG, 0, SMTO_ABORTIFHUNG, 5000, &icon)) return 1;
        return icon ? 0 : 1;
    }
    if (!wcscmp(mode, L"exists") && argc >= 4) return FindWindowW(argv[2], argv[3]) ? 0 : 1;
    if (!wcscmp(mode, L"window")) {
        HWND w = FindWindowW(nullptr, argv[2]);
        if (!w) return 1;
        wchar_t cls[256] = L"";
        GetClassNameW(w, cls, 256);
        RECT r{}, c{}, work{};
        GetWindowRect(w, &r);
        GetClientRect(w, &c);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        std::printf("{\"class\": \"%ls\", \"rect\": [%ld, %ld, %ld, %ld], \"client\": [%ld, %ld], "
                    "\"visible\": %s, \"work\": [%ld, %ld, %ld, %ld], \"minimized\": %s, \"foreground\": %s}\n",
                    cls, r.left, r.top, r.right, r.bottom, c.right, c.bottom, IsWindowVisible(w) ? "true" : "false",
                    work.left, work.top, work.right, work.bottom, IsIconic(w) ? "true" : "false",
                    GetForegroundWindow() == w ? "true" : "false");
        return 0;
    }
    if (!wcscmp(mode, L"resize") && argc >= 5) {
        HWND w = FindWindowW(nullptr, argv[2]);
        return w && SetWindowPos(w, nullptr, 0, 0, _wtoi(argv[3]), _wtoi(argv[4]),
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
    }
    if (!wcscmp(mode, L"minimize")) {
        HWND w = FindWindowW(nullptr, argv[2]);
        if (!w) return 1;
        ShowWindow(w, SW_MINIMIZE);
        for (int i = 0; i < 50 && !IsIconic(w); ++i) Sleep(100);
        return IsIconic(w) ? 0 : 1;
    }
    if (!wcscmp(mode, L"close")) {
        for (int i = 0; i < 100; ++i) {
            HWND w = FindWindowW(nullptr, argv[2]);
            if (!w) return 0;
            PostMessageW(w, WM_CLOSE, 0, 0);
            Sleep(100);
        }
        return 1;
    }
    if (!wcscmp(mode, L"pid")) {
        HWND w = FindWindowW(argv[2], nullptr);
        DWORD pid = 0;
        if (!w || !GetWindowThreadProcessId(w, &pid) || !pid) return 1;
        std::printf("%lu\n", static_cast<unsigned long>(pid));
        return 0;
    }
    return 2;
}
