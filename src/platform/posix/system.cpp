/*
 * Wraps process, signal and file services of Linux for the rest of the program, reporting failure
 * through empty optionals, false or a status value. Interrupt handling is split in two: init
 * blocks the signals and watchInterrupts waits for them, so init has to run first, before any
 * thread is started. The file helpers keep no state, except that a lock taken by holdFileForLife
 * lasts as long as the process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"

namespace platform {

void init() {
    // SIGINT and SIGTERM are taken by the watcher thread through sigwait; blocking them here,
    // before any other thread exists, makes every later thread inherit the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closing, like a console window closing on Windows
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
}

std::optional<std::vector<std::uint8_t>> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop continues where it stopped. On an
    // error the caller gets no value, not a partly filled buffer.
    while (got < n) {
        ssize_t r = getrandom(out.data() + got, n - got, 0);
        if (r <= 0) return std::nullopt;
        got += static_cast<std::size_t>(r);
    }
    return out;
}

std::uint32_t currentPid() { return static_cast<std::uint32_t>(getpid()); }

std::optional<std::string> executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p.string();
}

std::string getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

void watchInterrupts(std::function<void()> handler) {
    std::thread([handler = std::move(handler)] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closing, like a console window closing on Windows
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        // Runs on the watcher thread, not inside a signal handler, so it may lock and allocate. It
        // is called once; the thread then ends.
        handler();
    }).detach();
}

void exitNow(int code) {
    // _exit skips the flushing of stdio buffers, exit handlers and static destructors, so pending
    // output must be written first.
    std::fflush(stdout);
    _exit(code);
}

bool openInDefaultHandler(const std::string& url) {
    auto opener = findExecutable("xdg-open");
    return opener && startDetached(*opener, {url});
}

void messageBox(const std::string&, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool makeDirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The result of create_directories is false for a folder that already exists, so success is
    // judged by the error code and a check of the path.
    return !ec && std::filesystem::is_directory(path, ec);
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // Reads to the end without asking for the size, which /proc files report as 0. An empty file
    // gives an empty string, not a missing value.
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

std::string writeFileReplace(const std::string& path, const std::string& bytes) {
    return writeFileChecked(path, bytes, nullptr, 0644);
}

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

bool renameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

FileHold holdFileForLife(const std::string& path) {
    // The descriptor stays open on purpose: the kernel drops the lock when the process ends.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return FileHold::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return FileHold::Held;
    // errno is examined before close, which could overwrite it.
    bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? FileHold::HeldElsewhere : FileHold::Failed;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace platform
