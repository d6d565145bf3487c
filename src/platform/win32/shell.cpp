// Windows of the desktop shell: finding, showing and raising top-level windows by title, the
// program's icon, the notification-area icon with its hidden window and menu, and the shell's
// elevated start.
//
// The tray lives on the thread that calls runTray: its hidden window, its message loop and every
// menu are created and serviced there. trayData is written by that thread only; the exit
// sequences of other threads read it to remove the icon, so both sides take trayMu.
#include "platform/win32/win32.h"

#include <shellapi.h>

#include <mutex>

#include "platform/platform.h"

namespace platform {

using win32::widen;
using win32::widenName;

namespace {

HWND hwndOf(WindowHandle w) { return reinterpret_cast<HWND>(w); }

}  // namespace

WindowHandle findWindowByTitle(const std::string& title) {
    auto t = widenName(title);
    if (!t) return 0;
    return reinterpret_cast<WindowHandle>(FindWindowW(nullptr, t->c_str()));
}

void showWindow(WindowHandle w, ShowCmd cmd) { ShowWindow(hwndOf(w), static_cast<int>(cmd)); }

void bringToFront(WindowHandle w) { SetForegroundWindow(hwndOf(w)); }

void makeTopmost(WindowHandle w) {
    SetWindowPos(hwndOf(w), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

ProgramIcons loadProgramIcons() {
    HINSTANCE self = GetModuleHandleW(nullptr);
    auto load = [self](int size) {
        HANDLE h = LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
        if (!h) h = LoadIconW(self, MAKEINTRESOURCEW(1));
        return reinterpret_cast<std::uintptr_t>(h);
    };
    return {load(16), load(32)};
}

void setWindowIcons(WindowHandle w, const ProgramIcons& icons) {
    SendMessageW(hwndOf(w), WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icons.small));
    SendMessageW(hwndOf(w), WM_SETICON, ICON_BIG, static_cast<LPARAM>(icons.big));
}

// ---- tray --------------------------------------------------------------------------------------

namespace {

using wndClassExW = WNDCLASSEXW;
static_assert(sizeof(wndClassExW) == 80, "the 64-bit WNDCLASSEXW");
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full 64-bit NOTIFYICONDATAW");

constexpr UINT trayCallback = WM_APP + 1;  // 32769
constexpr UINT trayFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;  // 7

std::mutex trayMu;
NOTIFYICONDATAW trayData{};
const TraySetup* traySetup = nullptr;  // the tray thread's own; valid while runTray runs

// Copies text into a fixed UTF-16 field with its terminating zero, cut to fit; a cut never
// leaves half of a surrogate pair behind.
template <std::size_t N>
void copyField(wchar_t (&field)[N], const std::string& text) {
    std::wstring w = widen(text);
    std::size_t n = std::min(w.size(), N - 1);
    if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    std::fill(std::begin(field), std::end(field), L'\0');
    std::copy(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n), field);
}

void trayBalloon(const std::string& title, const std::string& text) {
    std::lock_guard<std::mutex> lk(trayMu);
    trayData.uFlags = NIF_INFO;
    copyField(trayData.szInfoTitle, title);
    copyField(trayData.szInfo, text);
    trayData.dwInfoFlags = NIIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &trayData);
    trayData.uFlags = trayFlags;
}

void showTrayMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (const auto& item : traySetup->menu) AppendMenuW(menu, MF_STRING, item.id, widen(item.text).c_str());
    POINT at{};
    GetCursorPos(&at);
    // The menu closes on a click elsewhere only when its owner is the foreground window.
    SetForegroundWindow(window);
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    if (chosen != 0 && traySetup->onCommand) traySetup->onCommand(chosen);
}

LRESULT CALLBACK trayWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (msg != 0 && msg == win32::showRequestMessage()) {
        // A later start asks for the dashboard: the same as a click on the icon.
        try {
            if (traySetup && traySetup->onOpen) traySetup->onOpen();
        } catch (...) {
        }
        return win32::showHandled;
    }
    if (msg != trayCallback) return DefWindowProcW(window, msg, wParam, lParam);
    try {
        switch (static_cast<UINT>(lParam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            if (traySetup && traySetup->onOpen) traySetup->onOpen();
            break;
        case WM_RBUTTONUP:
            if (traySetup) showTrayMenu(window);
            break;
        default:
            break;
        }
    } catch (...) {
        // An exception must not unwind through the system's message dispatch.
    }
    return 0;
}

}  // namespace

void runTray(const TraySetup& setup) {
    traySetup = &setup;
    HINSTANCE self = GetModuleHandleW(nullptr);
    wndClassExW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = trayWndProc;
    wc.hInstance = self;
    wc.lpszClassName = L"TraxelonTray";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, L"TraxelonTray", L"TraxelonTrayWnd", 0, 0, 0, 0, 0, nullptr, nullptr, self,
                                  nullptr);
    win32::acceptShowRequests(window);

    HICON icon = LoadIconW(self, MAKEINTRESOURCEW(1));
    if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
    {
        std::lock_guard<std::mutex> lk(trayMu);
        trayData = NOTIFYICONDATAW{};
        trayData.cbSize = sizeof trayData;
        trayData.hWnd = window;
        trayData.uID = 1;
        trayData.uFlags = trayFlags;
        trayData.uCallbackMessage = trayCallback;
        trayData.hIcon = icon;
        copyField(trayData.szTip, setup.tooltip);
        Shell_NotifyIconW(NIM_ADD, &trayData);
    }
    trayBalloon(setup.balloonTitle, setup.balloonText);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    traySetup = nullptr;
}

void removeTrayIcon() {
    std::lock_guard<std::mutex> lk(trayMu);
    Shell_NotifyIconW(NIM_DELETE, &trayData);
}

// ---- elevation and output ----------------------------------------------------------------------

std::intptr_t shellRunAs(const std::string& program, const std::string& params) {
    auto path = widenName(program);
    auto args = widenName(params);
    if (!path || !args) return SE_ERR_FNF;
    HINSTANCE r = ShellExecuteW(nullptr, L"runas", path->c_str(), args->empty() ? nullptr : args->c_str(), nullptr,
                                SW_HIDE);
    return reinterpret_cast<std::intptr_t>(r);
}

bool foreignPath(const std::string&) { return false; }

namespace {

void writeLineTo(DWORD which, const std::string& text) {
    // A GUI program has standard handles only when its starter gave it some (a redirection).
    HANDLE out = GetStdHandle(which);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    std::string line = text + "\n";
    DWORD wrote = 0;
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
}

}  // namespace

void printLine(const std::string& text) { writeLineTo(STD_OUTPUT_HANDLE, text); }

void printErrorLine(const std::string& text) { writeLineTo(STD_ERROR_HANDLE, text); }

}  // namespace platform
