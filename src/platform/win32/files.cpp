// Files on Windows, always through the wide-character calls so any folder name works.
#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

using win32::Handle;

namespace {

bool isSep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isDirectory(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeDirsW(std::wstring p) {
    while (p.size() > 1 && isSep(p.back()) && p[p.size() - 2] != L':') p.pop_back();
    if (p.empty()) return false;
    if (isDirectory(p)) return true;
    auto cut = p.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        std::wstring parent = p.substr(0, cut);
        // A drive ("C:") or share root ("\\server\share") is never created, only descended from.
        if (!(parent.size() == 2 && parent[1] == L':')) makeDirsW(parent);
    }
    if (CreateDirectoryW(p.c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && isDirectory(p);
}

}  // namespace

bool makeDirs(const std::string& path) {
    auto p = win32::widenName(path);
    return p && makeDirsW(*p);
}

std::optional<std::string> readFile(const std::string& path) {
    auto p = win32::widenName(path);
    if (!p) return std::nullopt;
    // Sharing delete access lets a concurrent save rename its new copy over this file.
    Handle f(CreateFileW(p->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return std::nullopt;
    std::string out;
    LARGE_INTEGER size;
    if (GetFileSizeEx(f.h, &size) && size.QuadPart > 0 && size.QuadPart < (1LL << 31))
        out.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.h, buf, sizeof buf, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

std::string writeFileReplace(const std::string& path, const std::string& bytes) {
    return writeFileChecked(path, bytes, nullptr, 0644);
}

std::string writeFileChecked(const std::string& path, const std::string& bytes,
                             const std::function<std::string(const std::string&)>& check, unsigned) {
    static std::atomic<unsigned> seq{0};
    std::string tmp = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(seq++);
    auto wpath = win32::widenName(path);
    auto wtmp = win32::widenName(tmp);
    if (!wpath || !wtmp) return "cannot write " + path;
    {
        // A name left behind by a killed run that had this process id is skipped, never waited for.
        Handle f(CreateFileW(wtmp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        for (int attempt = 0; !f && GetLastError() == ERROR_FILE_EXISTS && attempt < 1000; ++attempt) {
            tmp = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(seq++);
            wtmp = win32::widenName(tmp);
            if (!wtmp) return "cannot write " + path;
            f = Handle(CreateFileW(wtmp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        if (!f) return "cannot create " + tmp;
        bool ok = true;
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
            DWORD wrote = 0;
            ok = WriteFile(f.h, bytes.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
            done += wrote;
        }
        ok = FlushFileBuffers(f.h) && ok;
        f.reset();
        if (!ok) {
            DeleteFileW(wtmp->c_str());
            return "cannot write " + path;
        }
    }
    if (check) {
        std::string refused = check(tmp);
        if (!refused.empty()) {
            DeleteFileW(wtmp->c_str());
            return refused;
        }
    }
    // A virus scanner or indexer that has just opened the old file can make the rename fail for
    // a moment; a few short retries ride that out.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(wtmp->c_str(), wpath->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        DWORD err = GetLastError();
        if (attempt >= 4 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    DeleteFileW(wtmp->c_str());
    return "cannot write " + path;
}

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    return a.back() == '\\' || a.back() == '/' ? a + b : a + "\\" + b;
}

bool removeFile(const std::string& path) {
    auto p = win32::widenName(path);
    return p && DeleteFileW(p->c_str());
}

bool renameFile(const std::string& from, const std::string& to) {
    auto f = win32::widenName(from);
    auto t = win32::widenName(to);
    return f && t && MoveFileExW(f->c_str(), t->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

FileHold holdFileForLife(const std::string& path) {
    // No sharing, and the handle is never closed: a second opener fails until Windows closes it
    // as the process ends.
    auto p = win32::widenName(path);
    if (!p) return FileHold::Failed;
    HANDLE h = CreateFileW(p->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FileHold::Held;
    return GetLastError() == ERROR_SHARING_VIOLATION ? FileHold::HeldElsewhere : FileHold::Failed;
}

bool fileExists(const std::string& path) {
    auto p = win32::widenName(path);
    return p && GetFileAttributesW(p->c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
