// The captures folder on Windows: the Documents known folder (honouring a folder the user or a
// policy redirected), plain-file listings with sizes and times, and deletion through the shell so
// a deleted capture lands in the Recycle Bin.
#include <ctime>

#include "platform/platform.h"
#include "platform/win32/win32.h"

#include <shellapi.h>

namespace platform {

using win32::Handle;

namespace {

// FOLDERID_Documents, {FDD39AD0-238F-46AF-ADB4-6C85480369C7}.
const GUID documentsId = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t epochDelta = 116444736000000000LL;

}  // namespace

std::optional<std::string> documentsFolder() {
    using GetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
    using TaskMemFreeFn = void(WINAPI*)(void*);
    auto get = win32::bindSystem<GetKnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
    auto release = win32::bindSystem<TaskMemFreeFn>(L"ole32.dll", "CoTaskMemFree");
    if (!get) return std::nullopt;
    PWSTR path = nullptr;
    HRESULT hr = get(documentsId, 0, nullptr, &path);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && path && *path) out = win32::narrow(path);
    if (path && release) release(path);
    return out;
}

std::optional<std::vector<FileStat>> listFiles(const std::string& path) {
    auto wide = win32::widenName(joinPath(path, "*"));
    if (!wide) return std::nullopt;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(wide->c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<FileStat> out;
    do {
        const DWORD skip = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        if (fd.dwFileAttributes & skip) continue;
        const std::int64_t ticks = (static_cast<std::int64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                                   fd.ftLastWriteTime.dwLowDateTime;
        out.push_back({win32::narrow(fd.cFileName),
                       (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                       (ticks - epochDelta) * 100});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

namespace {

struct WinFileStream : FileStream {
    Handle f;
    explicit WinFileStream(HANDLE h) : f(h) {}
    std::int64_t read(char* buf, std::size_t n) override {
        DWORD got = 0;
        const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        if (!ReadFile(f.h, buf, want, &got, nullptr)) return -1;
        return got;
    }
};

}  // namespace

std::unique_ptr<FileStream> openFileStream(const std::string& path, std::string& error) {
    auto p = win32::widenName(path);
    if (!p) {
        error = "not a file";
        return nullptr;
    }
    // A reparse point is opened as itself, never followed; sharing write and delete lets a tool
    // keep writing the capture while it is read.
    Handle f(CreateFileW(p->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr));
    if (!f) {
        error = win32::errorText(GetLastError());
        return nullptr;
    }
    if (GetFileType(f.h) != FILE_TYPE_DISK) {
        error = "not a file";
        return nullptr;
    }
    HANDLE h = f.h;
    f.h = nullptr;
    return std::make_unique<WinFileStream>(h);
}

std::optional<LocalTime> localTime(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (localtime_s(&tm, &t) != 0) return std::nullopt;
    // The offset is the local calendar read back as if it were UTC, minus the moment.
    std::tm copy = tm;
    const std::int64_t asUtc = static_cast<std::int64_t>(_mkgmtime(&copy));
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>((asUtc - unixSeconds) / 60)};
}

std::string recycleFile(const std::string& path) {
    using FileOperationFn = int(WINAPI*)(SHFILEOPSTRUCTW*);
    auto op = win32::bindSystem<FileOperationFn>(L"shell32.dll", "SHFileOperationW");
    auto wide = win32::widenName(path);
    if (!op || !wide) return "cannot move it to the Recycle Bin";
    // The shell takes a list of names, each ended by a zero, the list by a second zero.
    std::wstring from = *wide;
    from.push_back(L'\0');
    SHFILEOPSTRUCTW s{};
    s.wFunc = FO_DELETE;
    s.pFrom = from.c_str();
    s.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    int rc = op(&s);
    if (rc != 0) return "cannot move it to the Recycle Bin (code " + std::to_string(rc) + ")";
    if (s.fAnyOperationsAborted) return "cannot move it to the Recycle Bin";
    return {};
}

bool openFolder(const std::string& path) {
    auto explorer = findExecutable("explorer");
    return explorer && startDetached(*explorer, {path});
}

}  // namespace platform
