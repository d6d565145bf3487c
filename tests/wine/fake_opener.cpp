// Stands in for rundll32.exe under Wine: records how it was called and exits at once, so the
// program's "open in the default handler" path succeeds without a browser or a display.
// Each call appends {"argv": [...]} (without the program itself) to the file named by
// TX_FAKE_LOG, the same log form as tests/fakes/fake.py.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            wsprintfA(buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string line = "{\"argv\": [";
    for (int i = 1; argv && i < argc; ++i) {
        if (i > 1) line += ", ";
        line += jsonString(utf8(argv[i]));
    }
    line += "]}\n";
    wchar_t path[32768];
    DWORD n = GetEnvironmentVariableW(L"TX_FAKE_LOG", path, 32768);
    if (n == 0 || n >= 32768) return 0;
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    DWORD wrote = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    CloseHandle(f);
    return 0;
}
