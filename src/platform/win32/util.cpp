/*
 * Converts text between UTF-8 and UTF-16, words Windows error codes and looks up system functions
 * by name. Both conversions call the API twice, first for the length and then to fill a string of
 * exactly that size. Empty input, or a failed length query, gives an empty string.
 */
#include "platform/win32/win32.h"

namespace platform::win32 {

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::optional<std::wstring> widenName(std::string_view s) {
    // Callers pass the result on through c_str(), which ends at the first zero: "a\0b" would
    // silently name "a".
    if (s.find('\0') != std::string_view::npos) return std::nullopt;
    return widen(s);
}

std::string narrow(std::wstring_view s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string errorText(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n > 0 && buf) {
        while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r' || buf[n - 1] == L' ')) --n;
        text = narrow(std::wstring_view(buf, n));
    }
    // FormatMessageW allocated this buffer itself, so it is released with LocalFree.
    if (buf) LocalFree(buf);
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

FARPROC systemProc(const wchar_t* library, const char* name) {
    // Only the system folder is searched, so a DLL planted beside the program is never loaded.
    HMODULE m = GetModuleHandleW(library);
    // The loaded library is not freed here, so pointers callers keep in statics stay valid.
    if (!m) m = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return m ? GetProcAddress(m, name) : nullptr;
}

}  // namespace platform::win32
