// One running copy on Linux: the instance is an exclusive lock on a file, which the kernel drops
// with the process however it ends. There is no window message to a running copy; the caller
// reaches it through its address. A process to wait for is held through a pidfd, which stays with
// that process even when its id is handed to a new one after it ended.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/platform.h"

namespace platform {

InstanceClaim claimInstance(const std::string& lockFolder) {
    if (!makeDirs(lockFolder)) return InstanceClaim::Failed;
    switch (holdFileForLife(joinPath(lockFolder, "instance.lock"))) {
    case FileHold::Held:
        return InstanceClaim::Owned;
    case FileHold::HeldElsewhere:
        return InstanceClaim::HeldElsewhere;
    default:
        return InstanceClaim::Failed;
    }
}

ShowRequest askRunningCopyToShow(std::chrono::milliseconds) { return ShowRequest::Unsupported; }

namespace {

struct PidfdProcess final : WatchedProcess {
    int fd = -1;
    ~PidfdProcess() override {
        if (fd >= 0) close(fd);
    }
    bool waitEnd(std::chrono::milliseconds limit) override {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (r > 0) return true;  // readable once the process has ended
            if (r == 0) return false;
            if (errno != EINTR) return false;
        }
    }
};

}  // namespace

std::unique_ptr<WatchedProcess> watchProcess(std::uint32_t pid) {
    if (pid == 0 || pid > 0x7fffffff) return nullptr;
    auto p = std::make_unique<PidfdProcess>();
    p->fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (p->fd < 0) return nullptr;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec) p->imagePath = exe.string();
    // The path read above may be that of a newer process with the same id when ours had ended
    // already: only a process still running vouches for it.
    if (p->waitEnd(std::chrono::milliseconds(0))) return nullptr;
    return p;
}

}  // namespace platform
