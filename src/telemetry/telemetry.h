// Telemetry: background samplers keep one shared snapshot, `liveStats`, and /api/stats only copies
// it. CPU and memory come from direct system readings every 500 ms; the slower figures (clock,
// disk, network, process count) from performance counters read in process, or a PowerShell
// counter script where no counter query opens; the GPU from a long-running nvidia-smi stream,
// then by polling. The arithmetic lives in pure functions over the platform's counter structs so
// it can be fed hand-made values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"

namespace telemetry {

// ---- the snapshot ----------------------------------------------------------------------------

struct GpuStats {
    bool Present = false;
    std::string Name;
    std::int64_t TempC = 0;
    std::int64_t LoadPct = 0;
    std::int64_t VramUsedMB = 0;
    std::int64_t VramTotalMB = 0;
    std::int64_t CoreClkMHz = 0;
    std::int64_t MemClkMHz = 0;
    double PowerW = 0;
    std::int64_t FanPct = 0;
    std::string Source;  // "nvidia", "counters", or empty when nothing was read
    bool operator==(const GpuStats&) const = default;
};

struct CpuStats {
    double TotalPct = 0;
    std::optional<std::vector<double>> Cores;  // null when the per-processor query failed
    bool operator==(const CpuStats&) const = default;
};

struct RamStats {
    std::uint64_t UsedMB = 0;
    std::uint64_t TotalMB = 0;
    bool operator==(const RamStats&) const = default;
};

struct ExtraStats {
    std::int64_t CpuClockMHz = 0;
    std::int64_t CpuPerfPct = 0;
    double DiskReadMBs = 0;
    double DiskWriteMBs = 0;
    double NetDownMbps = 0;
    double NetUpMbps = 0;
    std::int64_t Procs = 0;
    bool operator==(const ExtraStats&) const = default;
};

struct Stats {
    std::string Time;  // "HH:MM:SS" local time of the last CPU/memory sample; empty before it
    GpuStats GPU;
    CpuStats CPU;
    RamStats RAM;
    ExtraStats Extra;
};

// The one shared snapshot and its reader/writer lock. Writers replace whole sub-records.
extern Stats liveStats;
extern std::shared_mutex statsMu;

// Copies of the snapshot (or its GPU part) taken under the read lock.
Stats statsSnapshot();
GpuStats gpuSnapshot();

// /api/stats.
void registerTelemetryRoutes(core::Router& r);

// ---- CPU and memory ---------------------------------------------------------------------------

// Previous per-processor counters (idle; kernel + user), one entry per logical processor.
struct CoreCounters {
    std::vector<std::int64_t> prevIdle, prevTotal;
};
// One per-processor step over the records a query returned for n processors: the first call (or
// a change in count) primes the counters and answers zeros; later calls answer busy percentages.
std::vector<double> perCoreStep(CoreCounters& c, const std::vector<platform::ProcessorTimes>& records, int n);

// Previous whole-system counters.
struct SystemCounters {
    std::uint64_t prevIdle = 0, prevTotal = 0;
};
// Whole-system busy percentage since the last step, unsigned arithmetic (a wrap reads as 100).
double globalStep(SystemCounters& c, const platform::SystemTimes& t);

// Busy percentage of each logical processor since the last call; no list when the query failed.
std::optional<std::vector<double>> perCorePercent();
// Whole-system busy percentage since the last call.
double globalCPU();
// The per-processor list (or none) and the total: the list's average, else the whole-system figure.
CpuStats readCPU();
// Physical memory in use and installed, in MiB (zeros when the reading fails).
RamStats readRAM();
// (used, total) from a memory reading; zero values when there is none.
RamStats ramFrom(const std::optional<platform::MemoryStatus>& m);
// Local time as "HH:MM:SS".
std::string clockText();

// Samples CPU and memory every 500 ms, forever.
void cpuRamLoop();

// ---- extra counters ----------------------------------------------------------------------------

extern const std::string maxClockScript;
extern const std::string extraCounterScript;

// The rated clock from the rated-clock script's output (several lines give 0).
std::int64_t parseMaxClock(std::string_view output);
// The extra figures from the counter script's output; no value with fewer than six fields.
std::optional<ExtraStats> parseExtraCounters(std::string_view output, std::int64_t maxClockMHz);
// The extra figures from two native readings (rates over the time between them) and the clock.
ExtraStats extraFromNative(const platform::IoTotals& prev, const platform::IoTotals& cur,
                           std::int64_t perfPct, std::int64_t maxClockMHz);
// Clock percentage of the rated clock, as the processor performance counter reports it.
std::int64_t perfPercent(std::int64_t currentMHz, std::int64_t ratedMHz);

// ---- in-process counters (Windows) -------------------------------------------------------------
// The same figures the two counter scripts print, read from a performance-counter query kept
// open. The conversions are the scripts' own, so both sources give the same numbers.

// The counter paths of the extra figures, in the script's order: processor performance, disk
// read, disk write, network received, network sent.
const std::vector<std::string>& extraCounterPaths();
// GPU engine utilisation (every instance) and dedicated adapter memory (every instance).
const std::vector<std::string>& gpuCounterPaths();
// The registry key (under HKEY_LOCAL_MACHINE) whose subkeys hold each display adapter's
// installed memory, and that value's name.
extern const std::string displayClassKey;
extern const std::string videoMemoryValueName;

// PowerShell's [int] of a counter figure: nearest, halves to even. A figure that is not a number,
// below 0 (a counter glitch) or beyond the 32-bit range reads 0: the script cannot print it, and
// in process it stands for a counter that could not be read.
std::int64_t counterInt(double v);
// The sum over a counter's instances (Measure-Object -Sum); an instance that is not a finite,
// non-negative number counts as 0, and a counter not read gives 0.
double sumInstances(const std::optional<std::vector<double>>& values);
// The largest instance (Measure-Object -Maximum), under the same rules; 0 without instances.
double maxInstance(const std::optional<std::vector<double>>& values);

// The five counter figures of one sample and the process count.
struct ExtraCounterValues {
    double perfPct = 0, diskReadBytes = 0, diskWriteBytes = 0, netRecvBytes = 0, netSentBytes = 0;
    std::int64_t processes = 0;
};
// The extra figures from counter values, converted as the counter script does.
ExtraStats extraFromCounters(const ExtraCounterValues& v, std::int64_t maxClockMHz);
// The GPU load the script prints for a sum of engine utilisations: rounded (halves to even),
// capped at 100; 0 for a sum that is not a number or below 0.
std::int64_t gpuLoadPct(double engineSum);
// The record the GPU counter script would give for these counter values.
GpuStats gpuFromCounters(double engineSum, double dedicatedMaxBytes, std::int64_t videoMemoryMB,
                         const std::string& firstAdapterName);
// The largest installed video memory, in MiB, among the adapters' registry values: REG_QWORD
// (8 bytes) and REG_DWORD (4 bytes) count, other types and sizes are passed over.
std::int64_t largestVideoMemoryMB(const std::vector<platform::RegistryValue>& values);

// One sample of the extra counters from an open query; a counter that fails reads 0.
ExtraStats sampleExtraCounters(platform::CounterQuery& q, std::int64_t processes, std::int64_t maxClockMHz);
// One sample of the GPU counters from an open query; a counter that fails reads 0.
GpuStats sampleGPUCounters(platform::CounterQuery& q, std::int64_t videoMemoryMB, const std::string& firstAdapterName);

// Samples the extra counters forever: every 2 s from an open counter query where one can be
// opened, otherwise by the counter script every 2 s plus its run time.
void extraLoop();

// ---- GPU ---------------------------------------------------------------------------------------

// The nvidia-smi query arguments; the stream adds "-lms" "1000".
std::vector<std::string> gpuQueryArgs();
std::vector<std::string> gpuStreamArgs();
extern const std::string gpuCounterScript;

// One nvidia-smi output line; the empty record when it holds no reading.
GpuStats parseGPULine(std::string_view line);
// The counter script's output with the adapter name to show; the empty record when it failed.
GpuStats parseGPUCounters(std::string_view output, const std::string& firstAdapterName);

// One nvidia-smi query (first GPU only); the empty record when it fails.
GpuStats readGPUOnce();
// One reading of the Windows GPU counters (load and memory only): from a counter query kept open,
// or by the counter script where no query can be opened.
GpuStats readGPUCounters();
// Where readGPUCounters gets the first adapter name of the hardware record; it is called with
// statsMu held for reading. Unset: no name known.
void setFirstAdapterNameSource(std::function<std::string()> source);

// The stream while it lasts, then polling every 2 s (3 s without a reading), forever.
void gpuLoop();

}  // namespace telemetry

namespace json {
template <> struct Record<telemetry::GpuStats> {
    static constexpr auto fields = std::make_tuple(
        field("present", &telemetry::GpuStats::Present), field("name", &telemetry::GpuStats::Name),
        field("tempC", &telemetry::GpuStats::TempC), field("loadPct", &telemetry::GpuStats::LoadPct),
        field("vramUsedMB", &telemetry::GpuStats::VramUsedMB),
        field("vramTotalMB", &telemetry::GpuStats::VramTotalMB),
        field("coreClkMHz", &telemetry::GpuStats::CoreClkMHz),
        field("memClkMHz", &telemetry::GpuStats::MemClkMHz), field("powerW", &telemetry::GpuStats::PowerW),
        field("fanPct", &telemetry::GpuStats::FanPct), field("source", &telemetry::GpuStats::Source));
};
template <> struct Record<telemetry::CpuStats> {
    static constexpr auto fields = std::make_tuple(field("totalPct", &telemetry::CpuStats::TotalPct),
                                                   field("cores", &telemetry::CpuStats::Cores));
};
template <> struct Record<telemetry::RamStats> {
    static constexpr auto fields = std::make_tuple(field("usedMB", &telemetry::RamStats::UsedMB),
                                                   field("totalMB", &telemetry::RamStats::TotalMB));
};
template <> struct Record<telemetry::ExtraStats> {
    static constexpr auto fields = std::make_tuple(
        field("cpuClockMHz", &telemetry::ExtraStats::CpuClockMHz),
        field("cpuPerfPct", &telemetry::ExtraStats::CpuPerfPct),
        field("diskReadMBs", &telemetry::ExtraStats::DiskReadMBs),
        field("diskWriteMBs", &telemetry::ExtraStats::DiskWriteMBs),
        field("netDownMbps", &telemetry::ExtraStats::NetDownMbps),
        field("netUpMbps", &telemetry::ExtraStats::NetUpMbps), field("procs", &telemetry::ExtraStats::Procs));
};
template <> struct Record<telemetry::Stats> {
    static constexpr auto fields = std::make_tuple(
        field("time", &telemetry::Stats::Time), field("gpu", &telemetry::Stats::GPU),
        field("cpu", &telemetry::Stats::CPU), field("ram", &telemetry::Stats::RAM),
        field("extra", &telemetry::Stats::Extra));
};
}  // namespace json
