// The process list from /proc. A process's name is the file name of its executable where the link
// can be read (the processes of this user), else the kernel's short name; the owning user stands
// for the Windows session, which separates users the same way.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/platform.h"
#include "platform/posix/procfs.h"

namespace platform {

namespace {

std::optional<std::string> readLink(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::vector<ProcessInfo>> listProcesses() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) return std::nullopt;
    long page = sysconf(_SC_PAGESIZE);
    std::vector<ProcessInfo> out;
    while (dirent* e = readdir(dir.get())) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (pid == 0 || *end != '\0') continue;
        std::string base = std::string("/proc/") + e->d_name;
        auto text = readFile(base + "/stat");
        if (!text) continue;  // the process ended meanwhile
        auto st = procfs::parsePidStat(*text);
        if (!st) continue;
        struct stat owner;
        if (stat(base.c_str(), &owner) != 0) continue;
        ProcessInfo p;
        p.pid = static_cast<std::uint32_t>(pid);
        p.parentPid = st->ppid;
        auto link = readLink(base + "/exe");
        p.name = link ? procfs::exeBaseName(*link) : st->comm;
        if (p.name.empty()) p.name = st->comm;
        p.workingSetBytes = st->rssPages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
        p.session = static_cast<std::int64_t>(owner.st_uid);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

std::optional<std::vector<ProcessInfo>> processSnapshot() { return listProcesses(); }

std::optional<std::vector<ProcessInfo>> nativeProcesses() { return listProcesses(); }

// Linux has no foreground window the program could ask about.
std::uint32_t foregroundPid() { return 0; }

}  // namespace platform
