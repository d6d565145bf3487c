// The foreground window's owner, and reopening programs the closer ended.
// The program runs elevated, but the programs it closed ran with the desktop user's rights and
// often live in folders that user can write to. Starting one again elevated would hand
// administrator rights to whatever sits at that path, so it is started as a child of the desktop
// shell instead: a child takes its parent's token, and the shell's is the user's unelevated one.
#include <memory>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

using win32::Handle;

namespace {

using GetWindowFn = HWND(WINAPI*)();
using GetWindowThreadProcessIdFn = DWORD(WINAPI*)(HWND, DWORD*);

DWORD windowOwner(HWND w) {
    static auto owner = win32::bindSystem<GetWindowThreadProcessIdFn>(L"user32.dll", "GetWindowThreadProcessId");
    if (!w || !owner) return 0;
    DWORD pid = 0;
    owner(w, &pid);
    return pid;
}

}  // namespace

std::uint32_t foregroundPid() {
    static auto foreground = win32::bindSystem<GetWindowFn>(L"user32.dll", "GetForegroundWindow");
    if (!foreground) return 0;
    return windowOwner(foreground());
}

bool startAsDesktopUser(const std::string& program, const std::string& folder) {
    static auto shellWindow = win32::bindSystem<GetWindowFn>(L"user32.dll", "GetShellWindow");
    auto app = win32::widenName(program);
    auto dir = win32::widenName(folder);
    if (!app || !dir || !shellWindow) return false;
    DWORD shellPid = windowOwner(shellWindow());
    if (shellPid == 0) return false;  // no desktop shell: never fall back to our own rights
    Handle shell(OpenProcess(PROCESS_CREATE_PROCESS, FALSE, shellPid));
    if (!shell) return false;

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto buf = std::make_unique<char[]>(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    HANDLE parent = shell.h;
    bool ok = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, sizeof parent,
                                        nullptr, nullptr);
    if (ok) {
        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.lpAttributeList = list;
        std::wstring line = win32::widen(quoteWindowsArg(program));
        PROCESS_INFORMATION pi{};
        ok = CreateProcessW(app->c_str(), line.data(), nullptr, nullptr, FALSE,
                            EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
                            nullptr, dir->empty() ? nullptr : dir->c_str(), &si.StartupInfo, &pi);
        if (ok) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    DeleteProcThreadAttributeList(list);
    return ok;
}

}  // namespace platform
