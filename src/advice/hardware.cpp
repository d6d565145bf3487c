// The hardware inventory taken once at start, the tier rules and the vendor tests. The tier is a
// pure function of the first adapter name and the live snapshot's video memory, so it follows the
// GPU sampler: the stored tier is decided before any snapshot exists, every later call sees it.
#include <mutex>
#include <regex>
#include <shared_mutex>

#include "advice/advice.h"
#include "platform/platform.h"
#include "telemetry/telemetry.h"

namespace advice {

namespace {
const char* const unknownCpuName = "amd64 CPU";
}  // namespace


Specs specs;

namespace {

// Compiled once; matched against the upper-cased adapter name.
const std::regex mobileRadeonPattern(R"(\b[678][0-9]0M\b)");
const std::regex nvidiaNumberPattern(R"((RTX|GTX)\s*([0-9]{3,4}))");
const std::regex amdNumberPattern(R"(\bRX\s*([0-9]{3,4}))");
const std::regex arcNumberPattern(R"([AB]\s*([0-9]{3}))");

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string rawTier(const std::string& u) {
    static constexpr std::string_view integrated[] = {"IRIS",    "UHD", "HD GRAPHICS", "VEGA", "RADEON GRAPHICS",
                                                      "RADEON(TM) GRAPHICS"};
    for (auto word : integrated)
        if (contains(u, word)) return "entry";
    if (std::regex_search(u, mobileRadeonPattern)) return "entry";

    std::smatch m;
    if (std::regex_search(u, m, nvidiaNumberPattern)) {
        std::int64_t r = core::atoi(m[2].str()) % 100;
        if (r >= 80) return "high";
        if (r >= 60) return "mid";
        return "entry";
    }
    if (std::regex_search(u, m, amdNumberPattern)) {
        std::int64_t n = core::atoi(m[1].str());
        std::int64_t d = n / 100 % 10;
        if (d == 0 && n >= 1000) d = n / 10 % 10;  // RX 9070: the series digit moved to the tens
        if (d >= 8) return "high";
        if (d >= 6) return "mid";
        return "entry";
    }
    if (!contains(u, "ARC")) return "mid";
    std::int64_t n = std::regex_search(u, m, arcNumberPattern) ? core::atoi(m[1].str()) : 0;
    if (n >= 700 || n == 0) return "mid";
    return "entry";
}

std::string joinedUpperNames() {
    std::string all;
    if (specs.GPUNames) {
        for (const auto& name : *specs.GPUNames) {
            if (!all.empty()) all += ' ';
            all += name;
        }
    }
    return core::toUpper(all);
}

}  // namespace

const std::string inventoryScript =
    "Write-Output ((Get-CimInstance Win32_Processor).Name); Write-Output '---'; "
    "(Get-CimInstance Win32_VideoController).Name; Write-Output '---'; "
    "Write-Output ((Get-CimInstance Win32_OperatingSystem).Caption)";

std::string firstAdapterName() {
    if (specs.GPUNames && !specs.GPUNames->empty()) return specs.GPUNames->front();
    return {};
}

Inventory parseInventory(std::string_view output) {
    auto sections = core::split(output, "---");
    Inventory inv;
    if (auto lines = core::nonEmptyLines(sections[0]); !lines.empty()) inv.CPUName = lines.front();
    if (sections.size() > 1) inv.GPUNames = core::nonEmptyLines(sections[1]);
    if (sections.size() > 2) {
        if (auto lines = core::nonEmptyLines(sections[2]); !lines.empty()) inv.OS = lines.front();
    }
    return inv;
}

Specs detectSpecs() {
    Specs s;
    s.Threads = platform::logicalProcessorCount();
    s.RAMTotalMB = telemetry::readRAM().TotalMB;
    s.OS = "Windows";

    auto inventory = core::runPowerShell(inventoryScript);
    if (inventory.ok()) {
        Inventory inv = parseInventory(inventory.output);
        s.CPUName = inv.CPUName;
        if (!inv.GPUNames.empty()) s.GPUNames = std::move(inv.GPUNames);
        if (!inv.OS.empty()) s.OS = inv.OS;
    } else {
        // No Windows PowerShell (the Linux preview): the platform's own sources stand in for the
        // script. On Windows they answer nothing and the defaults below apply.
        s.CPUName = platform::nativeCpuName().value_or("");
        if (auto names = platform::nativeGpuNames(); names && !names->empty()) s.GPUNames = std::move(*names);
        if (auto os = platform::nativeOsCaption(); os && !os->empty()) s.OS = *os;
    }
    if (s.CPUName.empty()) s.CPUName = unknownCpuName;
    if (!s.GPUNames) {
        auto gpu = telemetry::readGPUOnce();
        if (gpu.Present) s.GPUNames = std::vector<std::string>{gpu.Name};
    }

    // "net session" needs administrator rights, which makes it the cheapest test for them.
    if (core::run("net", {"session"}).ok()) s.Admin = true;
    else s.Admin = platform::nativeIsAdmin().value_or(false);
    return s;
}

std::string tierFor(std::string_view firstAdapter, std::int64_t vramGB) {
    // std::regex recurses once per character it repeats over: an adapter name from a lying tool
    // with a long run of spaces would exhaust the stack. Real names are far shorter than this.
    std::string tier = rawTier(core::toUpper(firstAdapter.substr(0, 256)));
    // A fast chip with little video memory cannot hold high settings.
    if (tier == "high" && vramGB >= 1 && vramGB <= 5) tier = "mid";
    return tier;
}

TierInfo classify() {
    telemetry::GpuStats gpu = telemetry::gpuSnapshot();
    TierInfo t;
    t.VramGB = gpu.Present ? gpu.VramTotalMB / 1024 : 0;
    t.RamGB = static_cast<std::int64_t>(specs.RAMTotalMB >> 10);
    t.Tier = tierFor(firstAdapterName(), t.VramGB);
    return t;
}

std::string adapterText() { return joinedUpperNames(); }

bool isNvidia() {
    std::string all = joinedUpperNames();
    return contains(all, "NVIDIA") || contains(all, "RTX") || contains(all, "GTX") || contains(all, "GEFORCE");
}

bool isAMD() {
    std::string all = joinedUpperNames();
    return contains(all, "AMD") || contains(all, "RADEON") || contains(all, "RX ");
}

bool cpuIsAMD() {
    std::string name;
    {
        std::shared_lock lock(telemetry::statsMu);
        name = specs.CPUName;
    }
    // The stand-in name of a failed inventory says nothing about the vendor, even though it
    // holds the letters "amd".
    if (name == unknownCpuName) return false;
    name = core::toLower(name);
    return contains(name, "amd") || contains(name, "ryzen");
}

}  // namespace advice
