// System tweaks on Linux. There is no timer resolution request, mouse-acceleration setting or
// working-set trim to make, so those answer as the Windows calls do when they fail; the process
// snapshot comes from /proc and the power status from /sys/class/power_supply.
#include <filesystem>

#include "platform/platform.h"
#include "platform/posix/procfs.h"

namespace platform {

bool timerBeginPeriod(unsigned) { return false; }
bool timerEndPeriod(unsigned) { return false; }
bool getMouseParams(MouseParams&) { return false; }
bool setMouseParams(const MouseParams&) { return false; }

std::optional<std::vector<ProcessEntry>> processSnapshot() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it("/proc", ec), end;
    if (ec) return std::nullopt;
    std::vector<ProcessEntry> out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
        auto stat = readFile(it->path().string() + "/stat");
        if (!stat) continue;  // ended since the listing
        auto parsed = procfs::parseProcStat(*stat);
        if (!parsed) continue;
        ProcessEntry e;
        e.pid = static_cast<std::uint32_t>(std::stoul(name));
        e.parentPid = parsed->parentPid;
        // The kernel cuts the command name at 15 bytes; the executable's own name is whole where
        // it may be read (this user's processes).
        auto exe = fs::read_symlink(it->path() / "exe", ec);
        if (!ec && exe.has_filename()) e.exeFile = exe.filename().string();
        else e.exeFile = parsed->comm;
        ec.clear();
        e.kernelName = parsed->comm;
        if (e.kernelName.size() == 15) {
            // Wine writes the Windows command line over argv, so its first word ends in the
            // image name behind either kind of separator.
            auto cmdline = readFile(it->path().string() + "/cmdline").value_or("");
            std::string first = cmdline.substr(0, cmdline.find('\0'));
            auto cut = first.find_last_of("/\\");
            std::string base = cut == std::string::npos ? first : first.substr(cut + 1);
            if (base.size() > 15 && base.starts_with(e.kernelName)) e.kernelName = base;
        }
        out.push_back(std::move(e));
    }
    return out;
}

bool emptyWorkingSet(std::uint32_t) { return false; }

std::optional<PowerStatus> powerStatus() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it("/sys/class/power_supply", ec), end;
    if (ec) return std::nullopt;
    std::vector<procfs::PowerSupply> supplies;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        auto file = [&](const char* n) { return procfs::trimmed(readFile((it->path() / n).string()).value_or("")); };
        supplies.push_back({file("type"), file("online"), file("capacity"), file("status")});
    }
    return procfs::powerFromSupplies(supplies);
}

}  // namespace platform
