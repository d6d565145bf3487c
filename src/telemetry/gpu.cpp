// GPU figures: one long-running nvidia-smi that prints a line a second, read as it arrives; when
// that stream cannot start or ends, polling for good: a single nvidia-smi query, and where that
// fails the Windows GPU performance counters (load and memory only), read in process from one
// query kept open, or by the counter script where no query opens.
#include <chrono>
#include <mutex>
#include <thread>

#include "telemetry/telemetry.h"

namespace telemetry {

const std::string gpuCounterScript =
    R"($ErrorActionPreference='SilentlyContinue')"
    ";"
    R"($u=(Get-Counter '\GPU Engine(*)\Utilization Percentage').CounterSamples|Measure-Object -Property CookedValue -Sum)"
    ";"
    R"($load=[int][math]::Min(100,[math]::Round($u.Sum)))"
    ";"
    R"($m=(Get-Counter '\GPU Adapter Memory(*)\Dedicated Usage').CounterSamples|Measure-Object -Property CookedValue -Maximum)"
    ";"
    R"($usedMB=[int]($m.Maximum/1MB))"
    ";"
    R"($tot=[int64]0)"
    ";"
    R"(Get-ItemProperty 'HKLM:\SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\*'|ForEach-Object{$q=$_.'HardwareInformation.qwMemorySize'; if($q -ne $null -and [int64]$q -gt $tot){$tot=[int64]$q}})"
    ";"
    R"($totMB=[int]($tot/1MB))"
    ";"
    R"(Write-Output ("{0},{1},{2}" -f $load,$usedMB,$totMB))";

namespace {

// Longest stream line kept; the rest of a longer line is dropped so the tool never blocks on a
// full pipe while we wait for a line feed.
constexpr std::size_t kMaxLine = 64 * 1024;

std::mutex nameSourceMu;
std::function<std::string()> nameSource;

// The GPU counter query, opened on the first reading and kept; the installed video memory, read
// from the registry with it, once.
struct GpuCounterSource {
    std::mutex mu;
    bool tried = false;
    std::unique_ptr<platform::CounterQuery> query;
    std::int64_t videoMemoryMB = 0;
};
GpuCounterSource gpuCounters;

void publish(const GpuStats& g) {
    std::unique_lock lock(statsMu);
    liveStats.GPU = g;
}

}  // namespace

std::vector<std::string> gpuQueryArgs() {
    return {"--query-gpu=name,temperature.gpu,utilization.gpu,memory.used,memory.total,clocks.sm,clocks.mem,"
            "power.draw,fan.speed",
            "--format=csv,noheader,nounits"};
}

std::vector<std::string> gpuStreamArgs() {
    auto a = gpuQueryArgs();
    a.push_back("-lms");
    a.push_back("1000");
    return a;
}

GpuStats parseGPULine(std::string_view line) {
    std::string clean;
    clean.reserve(line.size());
    for (char c : line)
        if (c != '\r') clean += c;
    clean = core::trim(clean);
    if (clean.empty() || core::toLower(clean).find("error") != std::string::npos) return {};
    std::vector<std::string_view> f;
    std::string_view rest = clean;
    while (f.size() < 9) {
        auto c = rest.find(',');
        f.push_back(rest.substr(0, c));
        if (c == std::string_view::npos) break;
        rest.remove_prefix(c + 1);
    }
    if (f.size() < 9) return {};
    GpuStats g;
    g.Present = true;
    g.Source = "nvidia";
    g.Name = core::trim(f[0]);
    g.TempC = core::atoi(f[1]);
    g.LoadPct = core::atoi(f[2]);
    g.VramUsedMB = core::atoi(f[3]);
    g.VramTotalMB = core::atoi(f[4]);
    g.CoreClkMHz = core::atoi(f[5]);
    g.MemClkMHz = core::atoi(f[6]);
    g.PowerW = core::atof(f[7]);
    g.FanPct = core::atoi(f[8]);
    return g;
}

GpuStats parseGPUCounters(std::string_view output, const std::string& firstAdapterName) {
    auto f = core::lastCsvFields(output, 3);
    if (!f) return {};
    GpuStats g;
    g.Present = true;
    g.Source = "counters";
    g.Name = firstAdapterName.empty() ? "GPU" : firstAdapterName;
    g.LoadPct = core::atoi((*f)[0]);
    g.VramUsedMB = core::atoi((*f)[1]);
    g.VramTotalMB = core::atoi((*f)[2]);
    return g;
}

std::int64_t gpuLoadPct(double engineSum) {
    // [math]::Round rounds halves to even, as [int] does; the cap comes before the cast.
    if (!(engineSum >= 0)) return 0;
    return engineSum >= 100 ? 100 : counterInt(engineSum);
}

GpuStats gpuFromCounters(double engineSum, double dedicatedMaxBytes, std::int64_t videoMemoryMB,
                         const std::string& firstAdapterName) {
    GpuStats g;
    g.Present = true;
    g.Source = "counters";
    g.Name = firstAdapterName.empty() ? "GPU" : firstAdapterName;
    g.LoadPct = gpuLoadPct(engineSum);
    g.VramUsedMB = counterInt(dedicatedMaxBytes / 1048576);
    g.VramTotalMB = videoMemoryMB;
    return g;
}

GpuStats sampleGPUCounters(platform::CounterQuery& q, std::int64_t videoMemoryMB, const std::string& firstAdapterName) {
    q.collect();
    return gpuFromCounters(sumInstances(q.values(0)), maxInstance(q.values(1)), videoMemoryMB, firstAdapterName);
}

GpuStats readGPUOnce() {
    auto r = core::run("nvidia-smi", gpuQueryArgs());
    if (!r.ok()) return {};
    return parseGPULine(std::string_view(r.output).substr(0, r.output.find('\n')));
}

void setFirstAdapterNameSource(std::function<std::string()> source) {
    std::lock_guard lock(nameSourceMu);
    nameSource = std::move(source);
}

GpuStats readGPUCounters() {
    std::function<std::string()> source;
    {
        std::lock_guard lock(nameSourceMu);
        source = nameSource;
    }
    std::string name;
    if (source) {
        std::shared_lock lock(statsMu);
        name = source();
    }
    {
        std::lock_guard lock(gpuCounters.mu);
        if (!gpuCounters.tried) {
            gpuCounters.tried = true;
            gpuCounters.query = platform::openCounterQuery(gpuCounterPaths());
            if (gpuCounters.query) {
                gpuCounters.videoMemoryMB =
                    largestVideoMemoryMB(platform::machineSubkeyValues(displayClassKey, videoMemoryValueName));
                // Utilisation is a rate: prime it and give it a second, as Get-Counter does, so the
                // first reading is a real one.
                gpuCounters.query->collect();
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
        if (gpuCounters.query) return sampleGPUCounters(*gpuCounters.query, gpuCounters.videoMemoryMB, name);
    }
    auto r = core::runPowerShell(gpuCounterScript);
    if (!r.ok()) return {};
    return parseGPUCounters(r.output, name);
}

void gpuLoop() {
    try {
        auto path = platform::findExecutable("nvidia-smi");
        auto stream = path ? platform::startLineStream(*path, gpuStreamArgs()) : nullptr;
        if (stream) {
            std::string line;
            while (stream->readLine(line, kMaxLine)) publish(parseGPULine(line));
            stream->wait();
        }
    } catch (...) {
    }
    // The stream is never started again: from here on, polling.
    for (;;) {
        bool present = false;
        try {
            GpuStats r = readGPUOnce();
            if (!r.Present) r = readGPUCounters();
            present = r.Present;
            publish(r);
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::seconds(present ? 2 : 3));
    }
}

}  // namespace telemetry
