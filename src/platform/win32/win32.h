// Helpers shared by the Windows backend files: UTF-8 in the program, UTF-16 at the API, and
// entry points bound by name from system libraries.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view s);
// A path or name for a W call; no value when it holds a zero character (the call would see
// only the text before it).
std::optional<std::wstring> widenName(std::string_view s);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view s);
// The system's sentence for an error code, without the trailing line break.
std::string errorText(DWORD code);

// An entry point of a library in the system folder, loaded on first use; nullptr when the
// library or the name is missing.
FARPROC systemProc(const wchar_t* library, const char* name);
template <class Fn>
Fn bindSystem(const wchar_t* library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(systemProc(library, name)));
}

// The registered message a later start sends the running copy's window to bring its dashboard to
// the front; 0 when it cannot be registered. A window that carried it out answers showHandled.
UINT showRequestMessage();
inline constexpr LRESULT showHandled = 1;
// Lets the show request through to a window from processes of lower integrity (a copy started
// without administrator rights asking an elevated one).
void acceptShowRequests(HWND window);

// Owns one handle; closes it once.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h = o.h;
            o.h = nullptr;
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
    explicit operator bool() const { return h != nullptr; }
};

}  // namespace platform::win32
