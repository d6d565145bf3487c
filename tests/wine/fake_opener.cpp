// Stands in for rundll32.exe and for a browser under Wine: records how it was called, so the
// program's "open in the default handler" path succeeds without a browser. Each call appends
// {"prog": "<own file name>", "argv": [...]} (argv without the program itself) to the file named
// by TX_FAKE_LOG, the log form of tests/fakes/fake.py plus the name it was started under.
// Started with "--app=<address>" it plays the browser's app window: a window titled like the page
// at that address ("TRAXELON-OVERLAY" for the overlay, "TRAXELON Dashboard" otherwise), open for
// 60 s; without it, it exits at once.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "fake_log.h"

namespace {

using fakelog::jsonString;
using fakelog::utf8;

LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER || msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

void playAppWindow(const std::wstring& url) {
    std::wstring suffix = L"/overlay";
    bool overlay = url.size() >= suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FakeAppWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, overlay ? L"TRAXELON-OVERLAY" : L"TRAXELON Dashboard",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 300, nullptr, nullptr, wc.hInstance,
                             nullptr);
    if (!w) return;
    SetTimer(w, 1, 60000, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

std::string ownName() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    const wchar_t* base = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') base = p + 1;
    std::string name = utf8(base);
    for (auto& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return name;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string line = "{\"prog\": " + jsonString(ownName()) + ", \"argv\": [";
    for (int i = 1; argv && i < argc; ++i) {
        if (i > 1) line += ", ";
        line += jsonString(utf8(argv[i]));
    }
    line += "]}\n";
    fakelog::append(L"TX_FAKE_LOG", line);
    for (int i = 1; argv && i < argc; ++i)
        if (std::wcsncmp(argv[i], L"--app=", 6) == 0) playAppWindow(argv[i] + 6);
    return 0;
}
