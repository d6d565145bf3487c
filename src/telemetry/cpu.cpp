// CPU and memory: per-processor and whole-system busy percentages from the kernel's time counters,
// and physical memory. Times follow the Windows convention: kernel time includes idle time.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "telemetry/telemetry.h"

namespace telemetry {

namespace {

double clampPct(double v) { return std::clamp(v, 0.0, 100.0); }

// Wrapping difference of two signed counters (a counter that jumps never trips the compiler's
// overflow rules).
std::int64_t delta(std::int64_t now, std::int64_t before) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(before));
}

std::int64_t totalOf(const platform::ProcessorTimes& t) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.kernel) + static_cast<std::uint64_t>(t.user));
}

// The sampler state: touched by cpuRamLoop alone, the lock only keeps an outside caller of
// readCPU from tearing it.
std::mutex samplerMu;
CoreCounters coreCounters;
SystemCounters systemCounters;

int processorCount() {
    static const int n = platform::logicalProcessorCount();
    return n;
}

}  // namespace

std::vector<double> perCoreStep(CoreCounters& c, const std::vector<platform::ProcessorTimes>& records, int n) {
    std::size_t want = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::size_t count = records.size();
    if (count == 0 || count >= want) count = want;
    // A short answer leaves the rest of the query buffer zero.
    auto rec = [&](std::size_t i) { return i < records.size() ? records[i] : platform::ProcessorTimes{}; };

    if (count != c.prevIdle.size()) {
        c.prevIdle.assign(count, 0);
        c.prevTotal.assign(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            c.prevIdle[i] = rec(i).idle;
            c.prevTotal[i] = totalOf(rec(i));
        }
        return std::vector<double>(count, 0.0);
    }
    std::vector<double> out(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t idle = rec(i).idle;
        std::int64_t total = totalOf(rec(i));
        std::int64_t dTotal = delta(total, c.prevTotal[i]);
        std::int64_t dIdle = delta(idle, c.prevIdle[i]);
        c.prevIdle[i] = idle;
        c.prevTotal[i] = total;
        if (dTotal <= 0) continue;
        out[i] = clampPct(static_cast<double>(delta(dTotal, dIdle)) / static_cast<double>(dTotal) * 100);
    }
    return out;
}

double globalStep(SystemCounters& c, const platform::SystemTimes& t) {
    std::uint64_t total = t.kernel + t.user;
    std::uint64_t dTotal = total - c.prevTotal;
    std::uint64_t dIdle = t.idle - c.prevIdle;
    c.prevIdle = t.idle;
    c.prevTotal = total;
    if (dTotal == 0) return 0;
    return clampPct(static_cast<double>(dTotal - dIdle) / static_cast<double>(dTotal) * 100);
}

std::optional<std::vector<double>> perCorePercent() {
    int n = processorCount();
    auto records = platform::processorTimes(n);
    if (!records) return std::nullopt;
    std::lock_guard lock(samplerMu);
    return perCoreStep(coreCounters, *records, n);
}

double globalCPU() {
    platform::SystemTimes t = platform::systemTimes().value_or(platform::SystemTimes{});
    std::lock_guard lock(samplerMu);
    return globalStep(systemCounters, t);
}

CpuStats readCPU() {
    CpuStats s;
    s.Cores = perCorePercent();
    if (!s.Cores) {
        s.TotalPct = globalCPU();
        return s;
    }
    double sum = 0;
    for (double v : *s.Cores) sum += v;
    s.TotalPct = s.Cores->empty() ? 0 : sum / static_cast<double>(s.Cores->size());
    return s;
}

RamStats ramFrom(const std::optional<platform::MemoryStatus>& m) {
    if (!m) return {};
    RamStats r;
    r.TotalMB = m->totalPhys >> 20;
    // Available never exceeds installed on a sane reading; a broken one must not wrap to 16 EiB.
    r.UsedMB = m->availPhys > m->totalPhys ? 0 : (m->totalPhys - m->availPhys) >> 20;
    return r;
}

RamStats readRAM() { return ramFrom(platform::memoryStatus()); }

std::string clockText() {
    // localtime keeps its answer in a shared buffer: read it under a lock of our own.
    static std::mutex mu;
    std::time_t now = std::time(nullptr);
    char buf[16] = {};
    std::lock_guard lock(mu);
    if (const std::tm* tm = std::localtime(&now)) std::strftime(buf, sizeof buf, "%H:%M:%S", tm);
    return buf;
}

void cpuRamLoop() {
    try {
        (void)perCorePercent();
        (void)globalCPU();
    } catch (...) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (;;) {
        try {
            CpuStats cpu = readCPU();
            RamStats ram = readRAM();
            std::string time = clockText();
            std::unique_lock lock(statsMu);
            liveStats.Time = std::move(time);
            liveStats.CPU = std::move(cpu);
            liveStats.RAM = ram;
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

}  // namespace telemetry
