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
// Whether a report output counts: more than two characters once white space is trimmed.
bool reportUsable(std::string_view output);

// /api/specs and /api/sysinfo, in that order.
void registerHardwareRoutes(core::Router& r);

}  // namespace advice

namespace json {
template <> struct Record<advice::Specs> {
    static constexpr auto fields = std::make_tuple(
        field("cpuName", &advice::Specs::CPUName), field("threads", &advice::Specs::Threads),
        field("gpuNames", &advice::Specs::GPUNames), field("ramTotalMB", &advice::Specs::RAMTotalMB),
        field("os", &advice::Specs::OS), field("admin", &advice::Specs::Admin),
        field("tier", &advice::Specs::Tier));
};
}  // namespace json
