// Process-wide facts and actions on Windows: random bytes, environment, console notifications,
// the immediate exit, the default handler and the message box.
#include "platform/win32/win32.h"

#include <bcrypt.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

namespace platform {

using win32::narrow;
using win32::widen;

void init() {}

std::optional<std::vector<std::uint8_t>> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t done = 0;
    while (done < n) {
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n - done, ULONG_MAX));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return std::nullopt;
        done += chunk;
    }
    return out;
}

std::uint32_t currentPid() { return GetCurrentProcessId(); }

std::optional<std::string> executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        if (buf.size() >= 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::string getEnv(const std::string& name) {
    auto wname = win32::widenName(name);
    if (!wname || wname->empty()) return "";
    std::wstring buf(256, L'\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableW(wname->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        buf.resize(n);  // n is the size needed, terminator included
    }
}

namespace {

// Holds at most one pending notification: repeated Ctrl+C before the watcher runs count once.
HANDLE interruptEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        SetEvent(interruptEvent);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Returning would let Windows end the process before cleanup has run; the watcher ends
        // it instead, so this handler never returns.
        SetEvent(interruptEvent);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void watchInterrupts(std::function<void()> handler) {
    if (interruptEvent) return;
    interruptEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!interruptEvent) return;
    try {
        std::thread([handler = std::move(handler)] {
            WaitForSingleObject(interruptEvent, INFINITE);
            try {
                handler();
            } catch (...) {
            }
        }).detach();
    } catch (...) {
        return;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void exitNow(int code) {
    // Not ExitProcess: that runs library shutdown while other threads still hold locks.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);
}

bool openInDefaultHandler(const std::string& url) {
    auto opener = findExecutable("rundll32");
    return opener && startDetached(*opener, {"url.dll,FileProtocolHandler", url});
}

void messageBox(const std::string& caption, const std::string& text) {
    using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    auto box = win32::bindSystem<MessageBoxWFn>(L"user32.dll", "MessageBoxW");
    if (!box) return;
    box(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace platform
