// Child processes on Linux: posix_spawn with pipes, a poll loop for the deadline, and a reaper
// thread for programs started without waiting (so they never linger as zombies).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace platform {

namespace {

// Holds the attributes and file actions of one spawn and frees both on every way out of the
// caller. The child carries out the file actions in the order they were added, so closeRest must
// be called after all the others.
struct SpawnAttrs {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t fa;
    SpawnAttrs() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&fa);
        // The program blocks SIGINT/SIGTERM for its watcher thread and ignores SIGPIPE;
        // children start with the ordinary defaults instead.
        sigset_t none, defs;
        sigemptyset(&none);
        sigemptyset(&defs);
        sigaddset(&defs, SIGPIPE);
        sigaddset(&defs, SIGINT);
        sigaddset(&defs, SIGTERM);
        sigaddset(&defs, SIGHUP);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defs);
        // The mask and the default set take effect only with these two flags; without them the
        // child would inherit the blocked and ignored signals.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    // Last action before the exec: nothing but 0-2 reaches the child (no listening socket, no
    // client connection, no other child's pipe), whatever the rest of the program opened.
    void closeRest() { posix_spawn_file_actions_addclosefrom_np(&fa, 3); }
    ~SpawnAttrs() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
    }
};

// The pointers refer to the strings' own buffers, so program and args must stay alive and
// unchanged until the spawn has returned. The closing null ends the list, and the program path
// serves as argument 0.
std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Both ends close on exec. The copy that adddup2 makes as descriptor 1 or 2 does not carry the
// flag, so the child keeps just that one.
bool makePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shells' convention: a program ended by SIGKILL, signal 9, reports 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// The thread only blocks in waitpid to collect the child. If it cannot be created the exception
// stops here, because the child is already running and the caller still reports a successful
// start.
void reapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int st;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
    }
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A name with a slash is taken as a path and returned without looking whether it exists.
    if (name.find('/') != std::string::npos) return name;
    std::string path = getEnv("PATH");
    std::size_t start = 0;
    // The "<=" lets an empty last part be visited: for "/bin:" start reaches 5, the length, and
    // the part counts as the current folder.
    while (start <= path.size()) {
        auto colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";
        std::string full = dir + "/" + name;
        struct stat st;
        // Execute permission is also granted on folders, so the regular-file test is needed to
        // pass over a folder of that name.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

SpawnResult spawnHidden(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit, bool mergeStderr) {
    using clock = std::chrono::steady_clock;
    // One deadline covers the start, the reading and the wait for the exit, so time spent in one
    // phase is taken from the next.
    auto deadline = clock::now() + limit;
    SpawnResult r;
    int out[2];
    if (!makePipe(out)) {
        r.startError = std::strerror(errno);
        return r;
    }
    SpawnAttrs sa;
    // With /dev/null as input, a child that reads finds the end at once instead of waiting.
    posix_spawn_file_actions_addopen(&sa.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sa.fa, out[1], 1);
    if (mergeStderr) posix_spawn_file_actions_adddup2(&sa.fa, out[1], 2);
    else posix_spawn_file_actions_addopen(&sa.fa, 2, "/dev/null", O_WRONLY, 0);
    sa.closeRest();
    auto argv = argvOf(program, args);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &sa.fa, &sa.attr, argv.data(), environ);
    // The parent must give up its copy of the write end, or the read below would never see the end
    // of the output.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        // posix_spawn returns the error number itself, so rc is used here and not errno.
        r.startError = "fork/exec " + program + ": " + std::strerror(rc);
        return r;
    }
    r.started = true;

    auto remainingMs = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        return left < 0 ? 0 : static_cast<int>(left);
    };
    // Read until the output ends. A grandchild may keep the pipe open after the program itself
    // has ended: then the output gets a short grace and the call returns without it.
    constexpr auto grace = std::chrono::milliseconds(250);
    std::optional<clock::time_point> exitedAt;
    int status = 0;
    auto reap = [&] {
        // Once the child is collected its pid may be used again, so exitedAt also guards against a
        // second waitpid.
        if (!exitedAt && waitpid(pid, &status, WNOHANG) == pid) exitedAt = clock::now();
    };
    bool eof = false;
    char buf[16384];
    while (!eof) {
        int left = remainingMs();
        if (left == 0) break;
        if (exitedAt) {
            // If the program ended 100 ms ago, 150 ms of grace remain, and the poll waits no
            // longer than that or the deadline.
            auto g = std::chrono::duration_cast<std::chrono::milliseconds>(*exitedAt + grace - clock::now()).count();
            if (g <= 0) break;
            left = std::min<int>(left, static_cast<int>(g));
        } else {
            left = std::min(left, 50);  // look in on the program now and then
        }
        pollfd p{out[0], POLLIN, 0};
        int n = poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n > 0) {
            ssize_t got = read(out[0], buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            // A closed write end also wakes the poll; read then returns 0, which ends the loop.
            if (got <= 0) eof = true;
            else r.output.append(buf, static_cast<std::size_t>(got));
        }
        reap();
    }
    close(out[0]);

    for (;;) {
        // A program may close its output and run on, so its exit is awaited separately. Checking
        // before the deadline test lets one that has just finished still count as finished.
        reap();
        if (exitedAt) {
            r.exitCode = exitCodeOf(status);
            return r;
        }
        if (remainingMs() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait collects the child. The output read so far
    // stays in the result.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.timedOut = true;
    r.exitCode = 1;
    return r;
}

// True means only that the program was started; how it ends is not reported.
bool startDetached(const std::string& program, const std::vector<std::string>& args) {
    SpawnAttrs sa;
    posix_spawn_file_actions_addopen(&sa.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&sa.fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sa.fa, 2, "/dev/null", O_WRONLY, 0);
    sa.closeRest();
    auto argv = argvOf(program, args);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &sa.fa, &sa.attr, argv.data(), environ) != 0) return false;
    reapLater(pid);
    return true;
}

bool startAsDesktopUser(const std::string& program, const std::string& folder) {
    SpawnAttrs sa;
    posix_spawn_file_actions_addopen(&sa.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&sa.fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sa.fa, 2, "/dev/null", O_WRONLY, 0);
    // The folder changes in the child alone, so this process keeps its own working folder. A
    // relative program path is then looked up from the new folder.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&sa.fa, folder.c_str());
    sa.closeRest();
    auto argv = argvOf(program, {});
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &sa.fa, &sa.attr, argv.data(), environ) != 0) return false;
    reapLater(pid);
    return true;
}

namespace {

// Owns the read end of the pipe and the child's pid. The destructor closes the pipe but does not
// collect the child; that is the task of wait.
struct PosixLineStream : LineStream {
    pid_t pid = -1;
    int fd = -1;

    ~PosixLineStream() override {
        if (fd >= 0) close(fd);
    }

    // Appends whatever one read delivers, up to 16384 bytes, so a chunk can end in the middle of a
    // line. False means the end of the output, a read error or a stream already closed by wait.
    bool readChunk(std::string& buf) override {
        char chunk[16384];
        for (;;) {
            ssize_t got = fd >= 0 ? read(fd, chunk, sizeof chunk) : 0;
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            buf.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
    }

    void wait() override {
        // Closing the pipe first keeps a child that is stuck writing to a full pipe from blocking
        // forever, which would make the waitpid below hang too. Both members are reset, so a
        // second call does nothing.
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        int st;
        while (pid > 0 && waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
};

}  // namespace

std::unique_ptr<LineStream> startLineStream(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    if (!makePipe(out)) return nullptr;
    SpawnAttrs sa;
    posix_spawn_file_actions_addopen(&sa.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sa.fa, out[1], 1);
    posix_spawn_file_actions_addopen(&sa.fa, 2, "/dev/null", O_WRONLY, 0);
    sa.closeRest();
    auto argv = argvOf(program, args);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &sa.fa, &sa.attr, argv.data(), environ);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return nullptr;
    }
    // From here the stream owns the read end and the pid; the failure paths above close both ends
    // themselves.
    auto s = std::make_unique<PosixLineStream>();
    s->pid = pid;
    s->fd = out[0];
    return s;
}

}  // namespace platform
