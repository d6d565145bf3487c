// The captures folder on Linux: the Documents folder from the environment, plain-file listings
// with sizes and times, reads that never block on a pipe, and deletion (Linux has no Recycle Bin
// every desktop shares, so a deleted capture is gone).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace platform {

std::optional<std::string> documentsFolder() {
    std::string dir = getEnv("XDG_DOCUMENTS_DIR");
    if (!dir.empty()) return dir;
    std::string home = getEnv("HOME");
    if (home.empty()) return std::nullopt;
    return joinPath(home, "Documents");
}

std::optional<std::vector<FileStat>> listFiles(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return std::nullopt;
    int fd = dirfd(d);
    std::vector<FileStat> out;
    while (dirent* e = readdir(d)) {
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({e->d_name, static_cast<std::uint64_t>(st.st_size),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    closedir(d);
    return out;
}

namespace {

struct PosixFileStream : FileStream {
    int fd;
    explicit PosixFileStream(int f) : fd(f) {}
    ~PosixFileStream() override { close(fd); }
    std::int64_t read(char* buf, std::size_t n) override {
        for (;;) {
            ssize_t got = ::read(fd, buf, n);
            if (got >= 0) return got;
            if (errno != EINTR) return -1;
        }
    }
};

}  // namespace

std::unique_ptr<FileStream> openFileStream(const std::string& path, std::string& error) {
    // Non-blocking for the open only: a pipe given a capture's name must not hold the reader.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "not a file";
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixFileStream>(fd);
}

std::optional<LocalTime> localTime(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>(tm.tm_gmtoff / 60)};
}

std::string recycleFile(const std::string& path) {
    if (unlink(path.c_str()) != 0) return std::strerror(errno);
    return {};
}

bool openFolder(const std::string& path) {
    auto opener = findExecutable("xdg-open");
    return opener && startDetached(*opener, {path});
}

}  // namespace platform
