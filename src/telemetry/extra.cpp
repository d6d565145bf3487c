// The slower figures: processor clock, disk and network rates and the process count. Where a
// performance-counter query opens (Windows) they are read in process from that one query, kept
// open, and the program's own process snapshot; elsewhere by one PowerShell counter script per
// pass, and where the script cannot run and the platform has native counters (the Linux
// preview), from two native readings.
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "telemetry/telemetry.h"

namespace telemetry {

const std::string maxClockScript = "(Get-CimInstance Win32_Processor).MaxClockSpeed";

const std::string extraCounterScript =
    R"($ErrorActionPreference='SilentlyContinue')"
    ";"
    R"($p=[double]((Get-Counter '\Processor Information(_Total)\% Processor Performance').CounterSamples[0].CookedValue))"
    ";"
    R"($dr=[double]((Get-Counter '\PhysicalDisk(_Total)\Disk Read Bytes/sec').CounterSamples[0].CookedValue))"
    ";"
    R"($dw=[double]((Get-Counter '\PhysicalDisk(_Total)\Disk Write Bytes/sec').CounterSamples[0].CookedValue))"
    ";"
    R"($nr=[double](((Get-Counter '\Network Interface(*)\Bytes Received/sec').CounterSamples|Measure-Object CookedValue -Sum).Sum))"
    ";"
    R"($ns=[double](((Get-Counter '\Network Interface(*)\Bytes Sent/sec').CounterSamples|Measure-Object CookedValue -Sum).Sum))"
    ";"
    R"($pc=(Get-Process).Count)"
    ";"
    R"(Write-Output ("{0},{1},{2},{3},{4},{5}" -f [int]$p,[int]$dr,[int]$dw,[int]$nr,[int]$ns,[int]$pc))";

namespace {

ExtraStats build(std::int64_t p, double dr, double dw, double nr, double ns, std::int64_t pc,
                 std::int64_t maxClockMHz) {
    ExtraStats e;
    e.CpuPerfPct = p;
    // A percentage no processor reaches (a garbled counter answer) must not overflow the product:
    // such a clock reads as unknown.
    constexpr auto top = std::numeric_limits<std::int64_t>::max(), bottom = std::numeric_limits<std::int64_t>::min();
    bool fits = maxClockMHz > 0 && p <= top / maxClockMHz && p >= bottom / maxClockMHz;
    e.CpuClockMHz = fits ? maxClockMHz * p / 100 : 0;
    e.DiskReadMBs = dr / 1048576;
    e.DiskWriteMBs = dw / 1048576;
    e.NetDownMbps = nr * 8 / 1000000;
    e.NetUpMbps = ns * 8 / 1000000;
    e.Procs = pc;
    return e;
}

void publish(const ExtraStats& e) {
    std::unique_lock lock(statsMu);
    liveStats.Extra = e;
}

}  // namespace

std::int64_t parseMaxClock(std::string_view output) { return core::atoi(core::trim(output)); }

std::optional<ExtraStats> parseExtraCounters(std::string_view output, std::int64_t maxClockMHz) {
    auto f = core::lastCsvFields(output, 6);
    if (!f) return std::nullopt;
    auto n = [&](std::size_t i) { return core::atoi((*f)[i]); };
    return build(n(0), static_cast<double>(n(1)), static_cast<double>(n(2)), static_cast<double>(n(3)),
                 static_cast<double>(n(4)), n(5), maxClockMHz);
}

std::int64_t perfPercent(std::int64_t currentMHz, std::int64_t ratedMHz) {
    if (currentMHz <= 0 || ratedMHz <= 0) return 0;
    return (currentMHz * 100 + ratedMHz / 2) / ratedMHz;
}

ExtraStats extraFromNative(const platform::IoTotals& prev, const platform::IoTotals& cur,
                           std::int64_t perfPct, std::int64_t maxClockMHz) {
    double secs = std::chrono::duration<double>(cur.at - prev.at).count();
    // Whole bytes per second, as the counter script's [int] casts give them. A counter that went
    // backwards (a device or interface removed) gives no rate for that pass.
    auto rate = [&](std::uint64_t before, std::uint64_t now) {
        if (secs <= 0 || now < before) return 0.0;
        return std::nearbyint(static_cast<double>(now - before) / secs);
    };
    return build(perfPct, rate(prev.diskReadBytes, cur.diskReadBytes), rate(prev.diskWriteBytes, cur.diskWriteBytes),
                 rate(prev.netRxBytes, cur.netRxBytes), rate(prev.netTxBytes, cur.netTxBytes), cur.processes,
                 maxClockMHz);
}

ExtraStats extraFromCounters(const ExtraCounterValues& v, std::int64_t maxClockMHz) {
    return build(counterInt(v.perfPct), static_cast<double>(counterInt(v.diskReadBytes)),
                 static_cast<double>(counterInt(v.diskWriteBytes)), static_cast<double>(counterInt(v.netRecvBytes)),
                 static_cast<double>(counterInt(v.netSentBytes)), v.processes, maxClockMHz);
}

ExtraStats sampleExtraCounters(platform::CounterQuery& q, std::int64_t processes, std::int64_t maxClockMHz) {
    // A failed collection leaves every counter without a valid value: all read 0 this pass and
    // the next pass asks again.
    q.collect();
    ExtraCounterValues v;
    v.perfPct = sumInstances(q.values(0));
    v.diskReadBytes = sumInstances(q.values(1));
    v.diskWriteBytes = sumInstances(q.values(2));
    v.netRecvBytes = sumInstances(q.values(3));
    v.netSentBytes = sumInstances(q.values(4));
    v.processes = processes;
    return extraFromCounters(v, maxClockMHz);
}

namespace {

std::int64_t processCount() {
    auto snap = platform::processSnapshot();
    return snap ? static_cast<std::int64_t>(snap->size()) : 0;
}

// The in-process sampler: the query was primed at `primed`; every 2 s from there it is collected
// again and the figures replace `Extra`. Never returns.
[[noreturn]] void counterLoop(platform::CounterQuery& q, std::chrono::steady_clock::time_point primed,
                              std::int64_t maxClockMHz) {
    auto next = primed;
    for (;;) {
        next += std::chrono::seconds(2);
        std::this_thread::sleep_until(next);
        // A pass that ran late (a suspended machine) starts the rhythm again from now.
        if (auto now = std::chrono::steady_clock::now(); now > next + std::chrono::seconds(2)) next = now;
        try {
            publish(sampleExtraCounters(q, processCount(), maxClockMHz));
        } catch (...) {
        }
    }
}

}  // namespace

void extraLoop() {
    std::int64_t maxClockMHz = 0;
    std::optional<std::int64_t> nativeRated;
    std::optional<platform::IoTotals> prevIo;
    std::unique_ptr<platform::CounterQuery> query;
    auto primed = std::chrono::steady_clock::now();
    try {
        // Opened and primed before the rated-clock script runs, so the first rates cover the 2 s
        // from start-up whatever that script costs.
        query = platform::openCounterQuery(extraCounterPaths());
        if (query) query->collect();
        primed = std::chrono::steady_clock::now();
    } catch (...) {
    }
    try {
        auto r = core::runPowerShell(maxClockScript);
        nativeRated = platform::nativeMaxClockMHz();
        if (r.ok()) maxClockMHz = parseMaxClock(r.output);
        else maxClockMHz = nativeRated.value_or(0);
    } catch (...) {
    }
    // Once open, the query serves for good: a counter that fails reads 0, it never brings the
    // script back.
    if (query) counterLoop(*query, primed, maxClockMHz);
    for (;;) {
        try {
            auto r = core::runPowerShell(extraCounterScript);
            if (r.ok()) {
                if (auto e = parseExtraCounters(r.output, maxClockMHz)) publish(*e);
            } else if (auto cur = platform::nativeIoTotals()) {
                // Rates need two readings about a pass apart: the first native pass has none yet
                // and shows 0 (a baseline taken at start would be only milliseconds old, since a
                // missing tool fails at once, and would give a spike instead of a rate).
                std::int64_t perf = perfPercent(platform::nativeCurrentClockMHz().value_or(0), nativeRated.value_or(0));
                publish(extraFromNative(prevIo.value_or(*cur), *cur, perf, maxClockMHz));
                prevIo = cur;
            }
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}

}  // namespace telemetry
