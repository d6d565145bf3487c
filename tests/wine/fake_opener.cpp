// Stands in for rundll32.exe and for a browser under Wine: records how it was called, so the
// program's "open in the default handler" path succeeds without a browser. Each call appends
// {"prog": "<own file name>", "argv": [...]} (argv without the program itself) to the file named
// by TX_FAKE_LOG, the log form of tests/fakes/fake.py plus the name it was started under.
// Started with "--app=<address>" it plays the browser's app window: a window titled like the page
// at that address ("TRAXELON-OVERLAY" for the overlay, "TRAXELON Dashboard" otherwise), open for
// 60 s; without it, it exits at once.
// Started as powershell.exe it also plays Windows PowerShell for the counter scripts, answering
// with fixed script-shaped figures: the extra counter script (matched by "Processor Performance")
// "7,3145728,1048576,250000,125000,4321", the GPU counter script ("GPU Engine") "37,2048,6144",
// the rated-clock script ("MaxClockSpeed") "3000"; any other script gets no output.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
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

void answerAsPowerShell(int argc, wchar_t** argv) {
    static const struct {
        const wchar_t* match;
        const char* answer;
    } answers[] = {
        {L"Processor Performance", "7,3145728,1048576,250000,125000,4321\r\n"},
        {L"GPU Engine", "37,2048,6144\r\n"},
        {L"MaxClockSpeed", "3000\r\n"},
    };
    if (argc < 2) return;
    for (const auto& a : answers) {
        if (!std::wcsstr(argv[argc - 1], a.match)) continue;
        DWORD wrote = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), a.answer, static_cast<DWORD>(std::strlen(a.answer)), &wrote,
                  nullptr);
        return;
    }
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
    if (argv && ownName() == "powershell.exe") answerAsPowerShell(argc, argv);
    for (int i = 1; argv && i < argc; ++i)
        if (std::wcsncmp(argv[i], L"--app=", 6) == 0) playAppWindow(argv[i] + 6);
    return 0;
}
