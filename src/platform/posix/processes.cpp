// The process list with working sets and owners, from the snapshot and each process's /proc
// entry. The owning user stands for the Windows session, which separates users the same way.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/platform.h"

namespace platform {

std::optional<std::vector<ProcessInfo>> nativeProcesses() {
    auto snap = processSnapshot();
    if (!snap) return std::nullopt;
    long page = sysconf(_SC_PAGESIZE);
    std::vector<ProcessInfo> out;
    for (const auto& e : *snap) {
        std::string dir = "/proc/" + std::to_string(e.pid);
        auto statm = readFile(dir + "/statm");
        struct stat owner;
        if (!statm || stat(dir.c_str(), &owner) != 0) continue;  // ended meanwhile
        std::uint64_t size = 0, resident = 0;
        std::istringstream(*statm) >> size >> resident;
        out.push_back({e.pid, e.exeFile, resident * static_cast<std::uint64_t>(page > 0 ? page : 4096),
                       static_cast<std::int64_t>(owner.st_uid)});
    }
    return out;
}

// Linux has no foreground window the program could ask about.
std::uint32_t foregroundPid() { return 0; }

}  // namespace platform
