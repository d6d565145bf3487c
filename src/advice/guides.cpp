// The read-only advice lists of the Specs, FPS, Drivers and Tune groups, rebuilt on every request
// from the tier and the live snapshot, and the CPU/GPU bottleneck verdict. Every text lives in the
// tables below; the builders only pick the tier's column.
#include <cmath>

#include "advice/advice.h"
#include "telemetry/telemetry.h"

namespace advice {

namespace {

// One advice row whose value may differ by tier; a row with only `all` is the same everywhere.
struct TierRow {
    // Give a row either one text or all three. With mid set and high left null, pick would return
    // null for the "high" tier, and building a string from that is undefined behaviour.
    const char* name;
    const char* entry;
    const char* mid = nullptr;
    const char* high = nullptr;
};

// A null mid marks a row that is the same everywhere, so its entry text is returned for any tier.
// In a three-text row, a tier that is neither "entry" nor "high" gets the mid text.
const char* pick(const TierRow& row, const std::string& tier) {
    if (tier == "entry" || !row.mid) return row.entry;
    if (tier == "high") return row.high;
    return row.mid;
}

// Keeps the table's order and copies the texts into new records, so callers may change or insert
// rows without touching the tables. Passing the list by value copies just a handle; the tables are
// at namespace scope, so their arrays live as long as the program.
std::vector<SettingRec> rowsFor(std::initializer_list<TierRow> rows, const std::string& tier) {
    std::vector<SettingRec> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.name, pick(r, tier)});
    return out;
}

// Used both in the table and in recommend's search, so renaming the row here cannot break the
// match between them.
constexpr const char* kTextureRow = "Texture quality";

// Rows with one text apply to every tier; rows with three list entry, mid and high in that order.
const std::initializer_list<TierRow> recommendRows = {
    {"Upscaling (DLSS / FSR / XeSS)", "Performance", "Balanced", "Quality"},
    {"Frame Generation", "On if RTX 40/50 & base FPS >= 50 - else Off"},
    {"Ray / Path tracing", "Off", "Off or Low", "On - Medium"},
    {"Shadow quality", "Low", "Medium", "High"},
    {kTextureRow, ""},  // by memory, see textureQuality
    {"Anti-aliasing", "Use DLSS/TAA - avoid MSAA"},
    {"Volumetric fog / clouds", "Low", "Medium", "High"},
    {"Ambient occlusion", "Low", "Medium", "High"},
    {"Screen-space reflections", "Low", "Medium", "High"},
    {"NVIDIA Reflex (in-game)", "On + Boost"},
    {"NVIDIA Control Panel: Low Latency Mode", "Ultra (games without Reflex)"},
    {"Frame cap + V-Sync (with G-Sync/VRR)", "Cap ~3 FPS below refresh, V-Sync On in NVCP"},
};

// The GPU scheduling row repeats its text for mid and high because a three-text row may not leave
// high null.
const std::initializer_list<TierRow> latencyRows = {
    {"NVIDIA Reflex (in-game)", "On + Boost - the single biggest input-lag cut"},
    {"NVIDIA Control Panel: Low Latency Mode", "Ultra - for games without Reflex"},
    {"Frame cap with G-Sync / VRR", "Cap ~3 FPS below your refresh, V-Sync On in NVCP"},
    {"Display mode", "Exclusive fullscreen beats borderless for latency"},
    {"Hardware-accelerated GPU Scheduling", "Test on/off (Windows Graphics settings - needs restart)",
     "On (Windows Graphics settings - needs restart)", "On (Windows Graphics settings - needs restart)"},
    {"Background load", "Close overlays / recorders you don't need (use the Background scan)"},
};

// Kept apart from dlssRows because it depends on the GPU vendor, not on the tier.
const SettingRec dlssHeadsUp = {
    "Heads up",
    "DLSS & Reflex are NVIDIA-only - on your GPU use FSR/XeSS upscaling + the Anti-Lag / low-latency equivalent."};

const std::initializer_list<TierRow> dlssRows = {
    {"DLSS Super Resolution", "Performance - in the game's graphics menu", "Balanced - in the game's graphics menu",
     "Quality - in the game's graphics menu"},
    {"DLSS Frame Generation", "On if RTX 40/50 and base FPS >= 50; off on RTX 20/30"},
    {"Force the newest DLSS model", "NVIDIA App > Graphics > DLSS Override > 'Recommended' (all RTX, per-game or global)"},
    {"Upgrade DLSS in older games", "DLSS Swapper drops in a newer nvngx_dlss.dll - skip it in anti-cheat competitive games"},
    {"NVIDIA Reflex (in-game)", "On + Boost - the biggest input-lag cut, where the game supports it"},
    {"Reflex fallback (driver)", "NVIDIA Control Panel > Manage 3D settings > Low Latency Mode: Ultra"},
    {"Pair for tear-free low latency", "Cap ~3 FPS below refresh + G-Sync/VRR + V-Sync On in NVCP"},
};

// Super Resolution is the one row here that changes with the tier.
const std::initializer_list<TierRow> amdDriverRows = {
    {"Where to set these", "AMD Software: Adrenalin > Gaming > Graphics"},
    {"Radeon Anti-Lag", "On - cuts input latency"},
    {"Radeon Image Sharpening", "On - near-free clarity"},
    {"Super Resolution / in-game FSR", "Performance", "Balanced", "Quality"},
    {"Radeon Chill", "Off for max FPS (On to cap + cool)"},
    {"Texture Filtering Quality", "Performance"},
    {"Surface Format Optimization", "On"},
    {"Wait for Vertical Refresh", "Off, or Enhanced Sync with FreeSync"},
    {"Tuning (overclock / voltage)", "Leave on Auto/stock unless you OC deliberately - test for stability"},
};

// Every row has a single text, so the tier makes no difference to this table.
const std::initializer_list<TierRow> nvidiaDriverRows = {
    {"Where to set these", "NVIDIA App > Graphics, or NVIDIA Control Panel > Manage 3D settings"},
    {"Power management mode", "Prefer maximum performance"},
    {"Low Latency Mode", "Ultra (or Reflex in-game)"},
    {"Max Frame Rate", "Cap ~3 FPS below your refresh (with G-Sync + V-Sync On)"},
    {"Vertical sync", "On in NVCP when using G-Sync; otherwise Off"},
    {"Texture filtering - Quality", "High performance"},
    {"Threaded optimization", "On (Auto)"},
    {"Shader cache size", "Unlimited / Driver default"},
    {"Force newest DLSS model", "NVIDIA App > DLSS Override > Recommended"},
};

const char* const verdictCPU =
    "CPU-bound - your CPU is maxed while the GPU coasts. Close background load (browser, overlays, a second "
    "antivirus) and force the game onto the RTX below. More graphics settings won't help here.";
const char* const verdictGPU =
    "GPU-bound - the GPU is the limit (normal at high settings). Turn on DLSS + drop a couple of heavy settings "
    "(shadows, ray tracing) for more FPS.";
const char* const verdictIdle =
    "Both coasting - if this is mid-game, it's likely running on the integrated GPU. Force it onto the discrete "
    "GPU below.";
const char* const verdictBalanced = "Balanced - no single hard bottleneck right now.";

// Texture level by video memory, then a hint when the machine has under 16 GB.
std::string textureQuality(std::int64_t vramGB, std::int64_t ramGB) {
    // 1 to 5 GB gives Medium, 6 to 11 High and 12 or more Ultra. An unknown size of 0 falls
    // through to High instead of being treated as a small card. With 8 GB of video memory and 12
    // GB of RAM the result is "High (>=16GB RAM recommended)"; a RAM figure of 0 adds no hint.
    std::string v = vramGB >= 1 && vramGB <= 5 ? "Medium" : vramGB >= 12 ? "Ultra" : "High";
    if (ramGB >= 1 && ramGB <= 15) v += " (>=16GB RAM recommended)";
    return v;
}

}  // namespace

// The table leaves the texture value empty, so it must be filled in after rowsFor has run. Both
// steps use the same TierInfo, which keeps tier and memory figures consistent.
std::vector<SettingRec> recommend() {
    TierInfo t = classify();
    auto rows = rowsFor(recommendRows, t.Tier);
    for (auto& r : rows)
        if (r.Name == kTextureRow) r.Value = textureQuality(t.VramGB, t.RamGB);
    return rows;
}

std::vector<SettingRec> latencyTips() { return rowsFor(latencyRows, classify().Tier); }

// The extra row goes in front of the seven regular ones, which stay in place, so a machine without
// an NVIDIA GPU gets eight.
std::vector<SettingRec> dlssReflexGuide() {
    auto rows = rowsFor(dlssRows, classify().Tier);
    if (!isNvidia()) rows.insert(rows.begin(), dlssHeadsUp);
    return rows;
}

// The AMD test alone decides: any machine that fails it, including one with no known adapter, gets
// the NVIDIA table.
std::vector<SettingRec> driverTuning() {
    std::string tier = classify().Tier;
    return rowsFor(isAMD() ? amdDriverRows : nvidiaDriverRows, tier);
}

// The three tests exclude each other, so at most one can match. CPU 90 with GPU 40 is CPU-bound,
// 50 with 95 is GPU-bound, and 30 with 10 is idle. Everything else is balanced, including both at
// 90, or CPU 70 with GPU 20.
std::string bottleneckVerdict(double cpuPct, std::int64_t gpuPct) {
    if (cpuPct >= 85 && gpuPct < 50) return verdictCPU;
    if (gpuPct >= 85 && cpuPct < 85) return verdictGPU;
    if (gpuPct < 25 && cpuPct < 60) return verdictIdle;
    return verdictBalanced;
}

// Load figures and GPU name come from one local snapshot, so the card describes a single moment.
Bottleneck bottleneck() {
    telemetry::Stats s = telemetry::statsSnapshot();
    double cpu = s.CPU.TotalPct;
    const telemetry::GpuStats& gpu = s.GPU;
    Bottleneck b;
    // Rounding is for display, while the verdict below uses the raw load. At 84.6 the card shows
    // 85, yet the CPU-bound limit of 85 is not reached, so a GPU load of 30 gives the balanced
    // verdict.
    b.CPUPct = static_cast<std::int64_t>(std::floor(cpu + 0.5));
    b.GPUPct = gpu.LoadPct;
    b.GPUName = gpu.Name;
    b.Verdict = bottleneckVerdict(cpu, gpu.LoadPct);
    return b;
}

}  // namespace advice
