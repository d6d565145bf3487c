// Folder listings for the game library walk. FindFirstFileExW hands back names and attributes in
// one pass; a folder carrying a reparse point (symbolic link, junction) is reported as a linked
// folder so the walk never follows it.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

std::optional<std::vector<DirEntry>> listDir(const std::string& path) {
    auto wide = win32::widenName(joinPath(path, "*"));
    if (!wide) return std::nullopt;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(wide->c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<DirEntry> out;
    do {
        std::wstring_view name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        DirEntry e{win32::narrow(name), EntryKind::File};
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            e.kind = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::LinkedDir : EntryKind::Dir;
        else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            e.kind = EntryKind::Other;
        out.push_back(std::move(e));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
    auto wide = win32::widenName(path);
    if (!wide) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &a)) return std::nullopt;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// Each Windows root is read as listed; two spellings of one folder merge later by executable path.
std::string resolvedPath(const std::string& path) { return path; }

GameFolders gameFolders() {
    return {
        {"C:\\Program Files (x86)\\Steam", "C:\\Program Files\\Steam"},
        {"C:\\Program Files\\Epic Games", "C:\\Program Files (x86)\\Epic Games", "C:\\Riot Games",
         "C:\\Program Files (x86)\\Origin Games", "C:\\Program Files\\EA Games",
         "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher\\games"},
    };
}

}  // namespace platform
