// Hardware profile and advice: the one-time inventory of the machine (`Specs`) and the tier every
// piece of advice starts from, the vendor tests, and the full system report that is gathered once
// in the background for the Specs group of the dashboard.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"

namespace advice {

// ---- inventory and tier ------------------------------------------------------------------------

struct Specs {
    std::string CPUName;
    std::int64_t Threads = 0;
    std::optional<std::vector<std::string>> GPUNames;  // Windows' order; null when no name is known
    std::uint64_t RAMTotalMB = 0;
    std::string OS;
    bool Admin = false;
    std::string Tier;  // "entry", "mid" or "high"
};

// The process-wide record: written during start (inventory, then tier), read without a lock after.
extern Specs specs;

// The first adapter name of `specs`, or empty text; the GPU counter reader shows it.
std::string firstAdapterName();

extern const std::string inventoryScript;

// The three sections of the inventory script's output (processor, adapters, edition).
struct Inventory {
    std::string CPUName;                // empty when the first section has no line
    std::vector<std::string> GPUNames;  // every line of the second section
    std::string OS;                     // empty when there is no third section or it has no line
};
Inventory parseInventory(std::string_view output);

// Takes the inventory: the script (natives where it fails), the adapter fallback through
// nvidia-smi, the administrator test. Tier is left empty.
Specs detectSpecs();

// What classify answers: the tier and the two whole-GB memory figures it was decided on.
struct TierInfo {
    std::string Tier;
    std::int64_t VramGB = 0;  // from the live GPU snapshot; 0 when unknown
    std::int64_t RamGB = 0;
};
// The tier of an adapter name, lowered from "high" to "mid" when vramGB is 1 to 5.
std::string tierFor(std::string_view firstAdapter, std::int64_t vramGB);
// The tier of `specs` with the live GPU snapshot's video memory.
TierInfo classify();

// All adapter names of `specs` joined by one space, upper-cased (the vendor tests' text).
std::string adapterText();

// The administrator test: "net session" succeeds only with administrator rights (on Linux,
// where there is no such command, the platform's own answer stands in).
bool adminProbe();

// GPU vendor tests over all adapter names of `specs`.
bool isNvidia();
bool isAMD();
// Processor vendor test over the processor name of `specs`.
bool cpuIsAMD();

// ---- system report -----------------------------------------------------------------------------

extern const std::string reportScript;

// Runs the report script once (30 s limit) and keeps its output; natives where it fails.
void gatherSysInfo();
// The stored report bytes; null while nothing is stored.
std::shared_ptr<const std::string> sysInfo();
// The report in the script's JSON form: one compact object, the top-level keys in their fixed
// order (cpu, system, board, os, memory, gpus, disks, volumes, net, power), nested keys in
// ascending order, unknown values null.
std::string systemReportJSON(const platform::SystemReport& r);
// Whether a report output counts: more than two characters once white space is trimmed.
bool reportUsable(std::string_view output);

// /api/specs and /api/sysinfo, in that order.
void registerHardwareRoutes(core::Router& r);

// ---- recommendations and guides ----------------------------------------------------------------

using core::SettingRec;

// The twelve in-game graphics settings for the tier, texture quality by the memory figures.
std::vector<SettingRec> recommend();
// The six input-latency settings.
std::vector<SettingRec> latencyTips();
// The DLSS and Reflex guide: seven rows, with a "Heads up" row in front on non-NVIDIA machines.
std::vector<SettingRec> dlssReflexGuide();
// The nine driver control-panel settings: the AMD table when isAMD, else the NVIDIA one.
std::vector<SettingRec> driverTuning();

// The bottleneck card (keys in ascending order, as map-built answers are).
struct Bottleneck {
    std::int64_t CPUPct = 0;  // the snapshot's total CPU load, rounded half up
    std::string GPUName;
    std::int64_t GPUPct = 0;
    std::string Verdict;
};
// The verdict for an unrounded CPU load and a GPU load, both in percent.
std::string bottleneckVerdict(double cpuPct, std::int64_t gpuPct);
// The verdict of the live snapshot.
Bottleneck bottleneck();

// ---- graphics plan and RTX features --------------------------------------------------------------

// A graphics-tuner choice: request of /api/gfxplan, the stored gfxconfig.json, an RTX combo.
struct gfxReq {
    std::int64_t Preset = 0;  // 0 "Max Quality" .. 4 "Max FPS"; clamped when planned
    std::string DLSS;         // "off", "quality", "balanced", "performance", "ultraperf"
    bool FrameGen = false;
    std::string Reflex;  // "off", "on", "boost"
    bool RT = false;
    bool PT = false;
    std::int64_t TargetFPS = 0;  // 0 or less: no cap
};

// What the GPU can do, for greying out the tuner's switches.
struct gfxCaps {
    bool RTX = false;
    bool FrameGen = false;
    bool PathTrace = false;
    std::int64_t Gen = 0;
};

// The plan answer; Notes is always an array.
struct gfxResp {
    std::vector<SettingRec> Plan;
    std::vector<std::string> Notes;
    gfxCaps Caps;
};

// The RTX generation of an adapter name ("RTX" and four digits): (is RTX, thousands digit).
struct RtxGen {
    bool RTX = false;
    std::int64_t Gen = 0;
};
RtxGen nvGenOf(std::string_view adapterName);
// The RTX generation of the first adapter of `specs`.
RtxGen nvGen();

// The checklist for a tuner choice on a machine of this tier, video memory and RTX generation.
gfxResp gfxPlanFor(const gfxReq& req, const std::string& tier, std::int64_t vramGB, RtxGen gen);
// The checklist for a tuner choice on this machine.
gfxResp gfxPlan(const gfxReq& req);

// The answer of an RTX feature button (keys in ascending order); Ok false for an unknown word,
// which is answered as {"message":"unknown feature","ok":false} instead.
struct RtxFeature {
    bool Ok = false;
    std::string Card;
    gfxReq Combo;
    std::string Feature;
    std::int64_t Gen = 0;
    std::string Launch;
    bool RTX = false;
    std::vector<SettingRec> Steps;
    bool Supported = false;
};
// The steps and tuner combo of "upscale", "framegen" or "raytrace" on this machine.
RtxFeature rtxFeaturePlan(const std::string& feature);

// The stored tuner choice: the record (zero where nothing was read) and whether the file was read
// and decoded without error. Holds gfxLock throughout.
struct GfxConfig {
    gfxReq Config;
    bool Found = false;
};
GfxConfig loadGfxConfig();
// Stores the tuner choice under gfxLock; error text or empty.
std::string saveGfxConfig(const gfxReq& req);

// /api/bottleneck /api/recommend /api/latencytips /api/dlssreflex /api/drivertuning /api/gfxplan
// /api/gfxconfig /api/rtxfeature, in the order of the route index.
void registerAdviceRoutes(core::Router& r);

}  // namespace advice

namespace json {
template <> struct Record<advice::Specs> {
    static constexpr auto fields = std::make_tuple(
        field("cpuName", &advice::Specs::CPUName), field("threads", &advice::Specs::Threads),
        field("gpuNames", &advice::Specs::GPUNames), field("ramTotalMB", &advice::Specs::RAMTotalMB),
        field("os", &advice::Specs::OS), field("admin", &advice::Specs::Admin),
        field("tier", &advice::Specs::Tier));
};
template <> struct Record<advice::Bottleneck> {
    static constexpr auto fields = std::make_tuple(
        field("cpuPct", &advice::Bottleneck::CPUPct), field("gpuName", &advice::Bottleneck::GPUName),
        field("gpuPct", &advice::Bottleneck::GPUPct), field("verdict", &advice::Bottleneck::Verdict));
};
template <> struct Record<advice::gfxReq> {
    static constexpr auto fields = std::make_tuple(
        field("preset", &advice::gfxReq::Preset), field("dlss", &advice::gfxReq::DLSS),
        field("frameGen", &advice::gfxReq::FrameGen), field("reflex", &advice::gfxReq::Reflex),
        field("rt", &advice::gfxReq::RT), field("pt", &advice::gfxReq::PT),
        field("targetFps", &advice::gfxReq::TargetFPS));
};
template <> struct Record<advice::gfxCaps> {
    static constexpr auto fields = std::make_tuple(
        field("rtx", &advice::gfxCaps::RTX), field("frameGen", &advice::gfxCaps::FrameGen),
        field("pathTrace", &advice::gfxCaps::PathTrace), field("gen", &advice::gfxCaps::Gen));
};
template <> struct Record<advice::gfxResp> {
    static constexpr auto fields = std::make_tuple(field("plan", &advice::gfxResp::Plan),
                                                   field("notes", &advice::gfxResp::Notes),
                                                   field("caps", &advice::gfxResp::Caps));
};
template <> struct Record<advice::RtxFeature> {
    static constexpr auto fields = std::make_tuple(
        field("card", &advice::RtxFeature::Card), field("combo", &advice::RtxFeature::Combo),
        field("feature", &advice::RtxFeature::Feature), field("gen", &advice::RtxFeature::Gen),
        field("launch", &advice::RtxFeature::Launch), field("ok", &advice::RtxFeature::Ok),
        field("rtx", &advice::RtxFeature::RTX), field("steps", &advice::RtxFeature::Steps),
        field("supported", &advice::RtxFeature::Supported));
};
}  // namespace json
