/*
 * Turns kernel text that the caller has already read into processor times, memory figures, process
 * details and a power state. The two processor parsers share one path: a line is split into tick
 * counts, which are then converted to the units and the kernel/user split of Windows. A text that
 * lacks what is needed gives nullopt or an empty list, never an exception of its own. Nothing is
 * kept between calls.
 */
#include "platform/posix/procfs.h"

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
    // The first four counts are required; a line that is cut short before them is rejected as a
    // whole.
    if (!in) return std::nullopt;
    in >> j.iowait >> j.irq >> j.softirq >> j.steal;  // absent on old kernels: stay 0
    return j;
}

// Clock ticks to the 100 ns units Windows reports, with the same split: kernel includes idle.
template <class T>
void toWindows(const Jiffies& j, T& idle, T& kernel, T& user) {
    long hz = sysconf(_SC_CLK_TCK);
    // At 100 ticks a second one tick is 100000 units, so 250 ticks become 25000000, or 2.5
    // seconds.
    std::uint64_t unit = 10000000ull / static_cast<std::uint64_t>(hz > 0 ? hz : 100);
    std::uint64_t id = (j.idle + j.iowait) * unit;
    idle = static_cast<T>(id);
    // As idle time is included here, busy time is kernel plus user minus idle.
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
        // The blank after "cpu" tells the line of totals from "cpu0" and its like. Once a result
        // is set, later lines are ignored.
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
        // A digit must follow "cpu", which leaves out the line of totals. The results keep the
        // order of the lines.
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
    // The total is indispensable, while a missing available figure is reported as 0.
    if (!total) return std::nullopt;
    return MemoryStatus{*total, avail.value_or(0)};
}

std::optional<ProcStat> parseProcStat(std::string_view stat) {
    // The name sits in parentheses and may itself hold spaces and parentheses: the last ")" ends it.
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    std::istringstream in{std::string(stat.substr(close + 1))};
    std::string state;
    std::uint32_t ppid = 0;
    if (!(in >> state >> ppid)) return std::nullopt;
    // For "42 (a) b) S 7" the name is "a) b" and the parent is 7.
    return ProcStat{ppid, std::string(stat.substr(open + 1, close - open - 1))};
}

PowerStatus powerFromSupplies(const std::vector<PowerSupply>& supplies) {
    PowerStatus out;
    bool mains = false, mainsOnline = false, battery = false, discharging = false;
    long percent = -1;
    for (const auto& s : supplies) {
        if (s.type == "Mains" || s.type == "USB") {
            mains = true;
            if (trimmed(s.online) == "1") mainsOnline = true;
        } else if (s.type == "Battery") {
            if (battery) continue;  // the first battery speaks for the machine
            battery = true;
            discharging = trimmed(s.status) == "Discharging";
            std::string cap = trimmed(s.capacity);
            // At most three digits keeps stol from failing; a value such as 150 passes here but is
            // reported as unknown, 255, at the end.
            if (!cap.empty() && cap.find_first_not_of("0123456789") == std::string::npos && cap.size() <= 3)
                percent = std::stol(cap);
        }
    }
    if (!battery) {
        // Without a battery the machine counts as running on mains; in the Windows power status
        // 128 means no battery and 255 an unknown charge.
        out.acLineStatus = 1;
        out.batteryFlag = 128;
        out.batteryLifePercent = 255;
        return out;
    }
    // A listed mains or USB supply decides by being online. With none listed the battery's status
    // does: discharging means no mains.
    out.acLineStatus = mains ? (mainsOnline ? 1 : 0) : (discharging ? 0 : 1);
    out.batteryFlag = discharging ? 0 : 8;  // 8: charging
    out.batteryLifePercent = percent >= 0 && percent <= 100 ? static_cast<std::uint8_t>(percent) : 255;
    return out;
}

}  // namespace platform::procfs
