// One running copy on Windows. The instance is a named mutex in the session's Local\ namespace,
// owned (not merely opened) by the first copy: ownership passes on when its owner ends, however it
// ends, while a later start that only opened the mutex for a moment never blocks anyone.
//
// A later start reaches the running copy through a registered message sent to that copy's window:
// the embedded dashboard window, or the hidden tray window when the dashboard runs in a browser.
// Both are looked for by their window class, which belongs to this program alone; a broadcast
// would wait on every hung window of the desktop and could not tell whether our copy handled it.
#include "platform/win32/win32.h"

#include <algorithm>

#include "platform/platform.h"

namespace platform {

namespace win32 {

UINT showRequestMessage() {
    static const UINT message = RegisterWindowMessageW(L"TRAXELON_SHOW_DASHBOARD");
    return message;
}

void acceptShowRequests(HWND window) {
    using ChangeWindowMessageFilterExFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    static auto allow = bindSystem<ChangeWindowMessageFilterExFn>(L"user32.dll", "ChangeWindowMessageFilterEx");
    constexpr DWORD msgfltAllow = 1;
    if (allow && window && showRequestMessage()) allow(window, showRequestMessage(), msgfltAllow, nullptr);
}

}  // namespace win32

InstanceClaim claimInstance(const std::string&) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\TRAXELON_INSTANCE");
    if (!mutex) {
        // An elevated copy's mutex is closed to a copy without administrator rights.
        return GetLastError() == ERROR_ACCESS_DENIED ? InstanceClaim::HeldElsewhere : InstanceClaim::Failed;
    }
    switch (WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last owner ended without letting go
        return InstanceClaim::Owned;  // the handle stays open for the life of the process
    case WAIT_TIMEOUT:
        CloseHandle(mutex);
        return InstanceClaim::HeldElsewhere;
    default:
        CloseHandle(mutex);
        return InstanceClaim::Failed;
    }
}

ShowRequest askRunningCopyToShow(std::chrono::milliseconds limit) {
    UINT message = win32::showRequestMessage();
    if (!message) return ShowRequest::NoAnswer;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The running copy may still be starting (no window yet), or passing from a web view
        // window that failed to the tray: look again until the time is up.
        HWND window = FindWindowW(L"TraxelonWebview", nullptr);
        if (!window) window = FindWindowW(L"TraxelonTray", nullptr);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (window) {
            // This process was just started by the user and may hand the foreground on.
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid) AllowSetForegroundWindow(pid);
            DWORD_PTR answer = 0;
            UINT wait = static_cast<UINT>(left.count() > 0 ? left.count() : 1);
            if (SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG, wait, &answer) &&
                answer == static_cast<DWORD_PTR>(win32::showHandled))
                return ShowRequest::Handled;
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        }
        if (left.count() <= 0) return ShowRequest::NoAnswer;
        Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 100)));
    }
}

namespace {

struct HandleProcess final : WatchedProcess {
    win32::Handle process;
    bool waitEnd(std::chrono::milliseconds limit) override {
        auto ms = limit.count() < 0 ? 0 : std::min<long long>(limit.count(), 0x7fffffff);
        return WaitForSingleObject(process.h, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
    }
};

}  // namespace

std::unique_ptr<WatchedProcess> watchProcess(std::uint32_t pid) {
    if (pid == 0) return nullptr;
    auto p = std::make_unique<HandleProcess>();
    p->process = win32::Handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!p->process) return nullptr;
    // An id whose process has ended but is still referenced opens too; it is not running.
    if (p->waitEnd(std::chrono::milliseconds(0))) return nullptr;
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(p->process.h, 0, path.data(), &size))
        p->imagePath = win32::narrow(std::wstring_view(path.data(), size));
    return p;
}

}  // namespace platform
