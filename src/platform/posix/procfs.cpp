#include "platform/posix/procfs.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace platform::procfs {

namespace {

struct Jiffies {
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
};

std::optional<Jiffies> parseCpuLine(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::string label;
    Jiffies j;
    in >> label >> j.user >> j.nice >> j.system >> j.idle;
    if (!in) return std::nullopt;
    in >> j.iowait >> j.irq >> j.softirq >> j.steal;  // absent on old kernels: stay 0
    return j;
}

// Clock ticks to the 100 ns units Windows reports, with the same split: kernel includes idle.
template <class T>
void toWindows(const Jiffies& j, T& idle, T& kernel, T& user) {
    long hz = sysconf(_SC_CLK_TCK);
    std::uint64_t unit = 10000000ull / static_cast<std::uint64_t>(hz > 0 ? hz : 100);
    std::uint64_t id = (j.idle + j.iowait) * unit;
    idle = static_cast<T>(id);
    kernel = static_cast<T>((j.system + j.irq + j.softirq + j.steal) * unit + id);
    user = static_cast<T>((j.user + j.nice) * unit);
}

}  // namespace

std::string trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::optional<SystemTimes> parseStatTotal(std::string_view stat) {
    std::optional<SystemTimes> out;
    eachLine(stat, [&](std::string_view line) {
        if (out || !line.starts_with("cpu ")) return;
        if (auto j = parseCpuLine(line)) {
            SystemTimes t;
            toWindows(*j, t.idle, t.kernel, t.user);
            out = t;
        }
    });
    return out;
}

std::vector<ProcessorTimes> parseStatPerCpu(std::string_view stat) {
    std::vector<ProcessorTimes> out;
    eachLine(stat, [&](std::string_view line) {
        if (line.size() < 4 || !line.starts_with("cpu") || line[3] < '0' || line[3] > '9') return;
        if (auto j = parseCpuLine(line)) {
            ProcessorTimes t;
            toWindows(*j, t.idle, t.kernel, t.user);
            out.push_back(t);
        }
    });
    return out;
}

std::optional<MemoryStatus> parseMeminfo(std::string_view meminfo) {
    std::optional<std::uint64_t> total, avail;
    eachLine(meminfo, [&](std::string_view line) {
        std::istringstream in{std::string(line)};
        std::string key;
        std::uint64_t kb = 0;
        in >> key >> kb;
        if (!in) return;
        if (key == "MemTotal:") total = kb * 1024;
        else if (key == "MemAvailable:") avail = kb * 1024;
    });
    if (!total) return std::nullopt;
    return MemoryStatus{*total, avail.value_or(0)};
}

std::optional<PidStat> parsePidStat(std::string_view stat) {
    // The name sits in parentheses and may itself hold spaces and parentheses: the last ")" ends it.
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    PidStat p;
    p.comm = std::string(stat.substr(open + 1, close - open - 1));
    std::istringstream in{std::string(stat.substr(close + 1))};
    std::string field;
    // After the name: state, ppid, then 19 more fields up to rss.
    for (int i = 0; i < 22 && in >> field; ++i) {
        if (i == 1) p.ppid = static_cast<std::uint32_t>(std::strtoul(field.c_str(), nullptr, 10));
        if (i == 21) {
            p.rssPages = std::strtoull(field.c_str(), nullptr, 10);
            return p;
        }
    }
    return std::nullopt;
}

std::string exeBaseName(std::string_view link) {
    constexpr std::string_view deleted = " (deleted)";
    if (link.ends_with(deleted)) link.remove_suffix(deleted.size());
    auto slash = link.rfind('/');
    return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

}  // namespace platform::procfs
