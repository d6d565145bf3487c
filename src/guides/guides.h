// Guides and tool launcher: the catalogue of outside tuning tools and the launcher that starts
// them or opens their makers' pages, Special K control, the game wiki lookup, the driver update
// and clean-install checklists, and the per-game modding tips and crash triage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"

namespace guides {

using core::SettingRec;

// ---- web pages ---------------------------------------------------------------------------------

// The address of a page this program opens or shows, by its name in the one address table
// ("xtu", "nvdrivers", "specialk", "pcgwsearch", "nvdrivers-short", ...); empty when unknown.
std::string pageAddress(std::string_view name);
// Text as a URL query value: letters, digits and "-_.~" kept, spaces as "+", the rest %XX.
std::string queryEscape(std::string_view text);

// ---- tool catalogue and launcher ---------------------------------------------------------------

// One row of the outside-tool catalogue.
struct toolEntry {
    std::string Key;     // launchTool target
    std::string Name;
    std::string Desc;
    std::string Vendor;  // "cpu", "intel", "asus", "amd" or "gpu"
    bool Installed = false;
    bool Pick = false;   // suits this machine's hardware
};

// Starts a program without arguments and without waiting; a path with a folder part must exist,
// a bare name is looked up on the search path. True when it started.
bool startProc(const std::string& path);
// Whether any non-empty path of the list exists (file or folder).
bool anyExists(const std::vector<std::string>& paths);
// Whether the registry names ASUS as the mainboard maker; false when the query fails.
bool boardIsASUS();
// The path of SKIF.exe from its usual places and the search path; empty when not found.
std::string findSKIF();
// The eight catalogue rows with installed and pick flags, built afresh (environment read now).
std::vector<toolEntry> detectTools();
// Starts the tool of a target key, else opens its page or a Settings page; the user's message.
std::string launchTool(const std::string& key);
// Arms ("arm"), stops ("stop") or opens Special K's front end.
core::OkMessage specialK(const std::string& action);
// Opens PCGamingWiki's search for a game name; the user's message.
std::string gameFix(const std::string& game);

// ---- driver guides -----------------------------------------------------------------------------

struct GpuVendors {
    bool NVIDIA = false;
    bool AMD = false;
    bool Intel = false;
};
// The vendor flags of all adapter names of the hardware record.
GpuVendors gpuVendors();
// The update checklist for these vendors (none set counts as all); driverVersion is the trimmed
// answer of nvidia-smi, no value when it failed or printed nothing.
std::vector<SettingRec> driverUpdateFor(GpuVendors v, const std::optional<std::string>& driverVersion);
// The update checklist of this machine (asks nvidia-smi for the version on NVIDIA machines).
std::vector<SettingRec> driverUpdate();
// The eight clean-install steps for these vendors (NVIDIA first, then AMD, then neutral texts).
std::vector<SettingRec> cleanInstallFor(GpuVendors v);
// The clean-install steps of this machine.
std::vector<SettingRec> cleanInstall();

// ---- mod guides --------------------------------------------------------------------------------

// The game key of a request value: trimmed, lower-cased, aliases replaced.
std::string normGame(std::string_view game);
// The modded Minecraft heap in GB for a memory figure: min(M-6, M/2), then within 3..12.
std::int64_t minecraftHeapGB(std::int64_t ramGB);
// The lead rows of the modding tips for a key (all keys but "cyberpunk").
std::vector<SettingRec> modLead(const std::string& key, std::int64_t ramGB);
// The twelve lead rows for Cyberpunk 2077.
std::vector<SettingRec> cyberpunkTips(const std::string& tier, std::int64_t vramGB);
// The modding tips for a game on a machine of this tier and memory.
std::vector<SettingRec> moddedTipsFor(const std::string& game, const std::string& tier, std::int64_t vramGB,
                                      std::int64_t ramGB);
// The modding tips for a game on this machine.
std::vector<SettingRec> moddedTips(const std::string& game);
// The crash triage for a game: its lead rows, then the eight common ones.
std::vector<SettingRec> crashTriage(const std::string& game);

// /api/gamefix /api/specialk /api/driverupdate /api/cleaninstall /api/crashtriage /api/moddedtips
// /api/launch /api/tools, in the order of the route index.
void registerGuideRoutes(core::Router& r);

}  // namespace guides

namespace json {
template <> struct Record<guides::toolEntry> {
    static constexpr auto fields = std::make_tuple(
        field("key", &guides::toolEntry::Key), field("name", &guides::toolEntry::Name),
        field("desc", &guides::toolEntry::Desc), field("vendor", &guides::toolEntry::Vendor),
        field("installed", &guides::toolEntry::Installed), field("pick", &guides::toolEntry::Pick));
};
}  // namespace json
