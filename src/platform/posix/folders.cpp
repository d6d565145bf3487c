// Folder listings for the game library walk. The entry type comes from readdir where the file
// system reports it, so a walk over a large library stats only links and the files it sizes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

namespace {

EntryKind kindOfMode(mode_t m) {
    if (S_ISREG(m)) return EntryKind::File;
    if (S_ISDIR(m)) return EntryKind::Dir;
    return EntryKind::Other;
}

}  // namespace

std::optional<std::vector<DirEntry>> listDir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return std::nullopt;
    int fd = dirfd(d);
    std::vector<DirEntry> out;
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry{std::string(name), EntryKind::Other};
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            entry.kind = EntryKind::File;
        } else if (type == DT_DIR) {
            entry.kind = EntryKind::Dir;
        } else if (type == DT_LNK) {
            // A broken link or a loop of links fails the stat and stays Other.
            struct stat st;
            if (fstatat(fd, e->d_name, &st, 0) == 0) {
                entry.kind = kindOfMode(st.st_mode);
                if (entry.kind == EntryKind::Dir) entry.kind = EntryKind::LinkedDir;
            }
        }
        out.push_back(std::move(entry));
    }
    closedir(d);
    return out;
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::string resolvedPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

GameFolders gameFolders() {
    // A Linux user's Steam keeps the same libraryfolders.vdf layout; ~/.steam/steam is usually a
    // link to the first root, which resolvedPath lets the scan notice. Other launchers have no
    // fixed folders here.
    GameFolders f;
    std::string home = getEnv("HOME");
    if (home.empty()) return f;
    f.steamRoots = {joinPath(home, ".local/share/Steam"), joinPath(home, ".steam/steam")};
    return f;
}

}  // namespace platform
