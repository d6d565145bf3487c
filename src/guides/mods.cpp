// The Mods group's checklists: modding tips and crash triage per game, each a few game-specific
// lead rows followed by rows common to every game. The tables hold every text; the Creation
// Engine family shares one set of rows filled in with the game's name ({D}) and script extender ({X}).
#include <algorithm>

#include "advice/advice.h"
#include "guides/guides.h"

namespace guides {

namespace {

// One set of lead rows shared by several games. The keys are compared exactly with the result of
// normGame, so they must be lower case and must not be a name that the alias table rewrites.
struct GameRows {
    std::vector<std::string_view> keys;
    std::vector<SettingRec> rows;
};

// Other spellings of a game key, applied once and not chained: a target that is itself an alias
// would not be looked up again. The left side must be lower case, since normGame compares after
// lowering, and the right side must be a key the tables below use.
const std::vector<std::pair<std::string_view, std::string_view>> aliases = {
    {"fnv", "falloutnv"},  {"newvegas", "falloutnv"}, {"sse", "skyrimse"}, {"skyrimspecialedition", "skyrimse"},
    {"fallout", "fallout4"}, {"oblivionremastered", "oblivion"},
};

// One game of the family that shares creationModRows and creationCrashRows. The views point at
// string literals, so they stay valid for the whole run.
struct CreationGame {
    std::string_view key;
    std::string_view name;      // D
    std::string_view extender;  // X
};

// These keys are looked up before modLeads and crashLeads, so a game listed here would hide a
// group with the same key there. A new family member needs just a row here, as the shared texts
// are filled in from it.
const CreationGame creationGames[] = {
    {"skyrim", "Skyrim (Legendary)", "SKSE"}, {"skyrimse", "Skyrim Special Edition", "SKSE64"},
    {"oblivion", "Oblivion", "OBSE"},         {"fallout3", "Fallout 3", "FOSE"},
    {"fallout4", "Fallout 4", "F4SE"},        {"falloutnv", "Fallout: New Vegas", "NVSE"},
    {"morrowind", "Morrowind", "MWSE"},       {"starfield", "Starfield", "SFSE"},
};

// ---- modding tips ----

const std::vector<SettingRec> creationModRows = {
    {"Mod manager",
     "Use Mod Organizer 2 or Vortex + LOOT for {D}. MO2's virtual file system keeps your install clean and "
     "conflicts visible."},
    {"Script extender ({X})", "Install {X} - most quality mods need it. Launch the game THROUGH it, not the normal exe."},
    {"Engine fixes + stability",
     "Add the engine-fix + memory mods (e.g. SSE Engine Fixes + .NET Script Framework for Skyrim SE; Buffout 4 + "
     "Address Library for Fallout 4)."},
    {"BethINI for the .ini",
     "Run BethINI to set sane INI values instead of hand-editing - bad INI tweaks cause stutter and crashes."},
};

// The heap row is kept out of minecraftRows because its text depends on the machine's memory;
// modLead builds it per call and puts it first.
const char* const minecraftHeapName = "Modded Minecraft heap";
// Not a printf format: replaceAll fills both %d with the same number. With 16 GB of RAM the text
// starts "Allocate ~8 GB: set -Xmx8G".
const char* const minecraftHeapText =
    "Allocate ~%d GB: set -Xmx%dG in your launcher. More is NOT better - it lengthens GC pauses.";
const std::vector<SettingRec> minecraftRows = {
    {"Minecraft GC flags",
     "Use Tarlo's flags (G1GC tuning) in the launcher's JVM arguments for smoother frametimes."},
    {"Minecraft perf mods",
     "Sodium + Lithium + FerriteCore (Fabric), or Embeddium (Forge) - the biggest FPS win for modded MC."},
};

// The first group that holds the key wins, so a key belongs in one group. Cyberpunk has no group
// here because moddedTipsFor sends it to cyberpunkTips before this table is read, and Minecraft is
// answered earlier in modLead.
const std::vector<GameRows> modLeads = {
    {{"bg3"},
     {
         {"Mod manager + load order",
          "Use BG3 Mod Manager (or Vortex) and set the load order; wrong order = crash on load."},
         {"Script Extender",
          "Install BG3 Script Extender for mods that need it, and re-check mods after each Larian patch."},
     }},
    {{"sekiro", "eldenring", "darksouls3"},
     {
         {"Mod OFFLINE only",
          "FromSoftware mods get you BANNED online. Use Mod Engine 2 and never connect modded."},
         {"Mod Engine 2",
          "Load mods through Mod Engine 2 and match Seamless Co-op / mod versions to the game patch."},
     }},
    {{"stardew"},
     {
         {"SMAPI is the platform",
          "Install SMAPI and run the game through it. Put content packs under the right framework (Content "
          "Patcher)."},
         {"Update after patches",
          "Update SMAPI + mods after any Stardew update - the SMAPI console flags broken ones."},
     }},
    {{"valheim", "lethalcompany"},
     {
         {"BepInEx + Thunderstore",
          "These mods load via BepInEx. Use Thunderstore Mod Manager / r2modman for clean, shareable profiles."},
         {"Match the build",
          "Keep every BepInEx plugin matched to the current game build, or it won't load."},
     }},
    {{"rimworld"},
     {
         {"Load order + Harmony",
          "Harmony and core libraries go at the TOP. Use RimPy / RimSort to auto-sort - most errors are order "
          "or a missing dependency."},
     }},
    {{"witcher3"},
     {
         {"Manager + Script Merger",
          "Use Vortex for The Witcher 3, and run Script Merger after every change - unmerged scripts are the "
          "top conflict."},
         {"Match your version",
          "Use mods for your build (next-gen 4.x vs classic 1.32); mismatches crash. Mind the mod/DLC load limit."},
     }},
    {{"hogwarts", "palworld", "dragonsdogma2"},
     {
         {"Loader + patch match",
          "Many of these use UE4SS or a script loader - match it to the current game build and re-check after "
          "each patch."},
     }},
    {{"bannerlord"},
     {
         {"Module order + frameworks",
          "Enable Harmony / ButterLib / UIExtenderEx / MCM at the top in the launcher, and match mods to the "
          "game version (e.g. 1.2.x)."},
     }},
    {{"monsterhunter"},
     {
         {"Loader / framework",
          "MH World needs Venmar's Loader; MH Rise uses REFramework. Install via Vortex and keep them updated."},
         {"Re-check after title updates",
          "Capcom title updates break loaders - update them first after any patch."},
     }},
};

// Used for a key that no other source knows, the empty key included. Crash triage has no
// counterpart: an unknown game gets just the common rows there.
const std::vector<SettingRec> defaultModLead = {
    {"Use Vortex + Nexus",
     "Install Vortex (button below), link this game, and pull mods from Nexus. Vortex auto-handles deployment "
     "and flags conflicts."},
    {"Install required dependencies",
     "Read each mod's requirements - a missing framework/runtime is the usual reason a mod does nothing or crashes."},
};

// The order is part of the contract with cyberpunkTips, which writes the two empty values by
// index: 4 for the memory pool and 8 for path tracing. Adding, removing or moving a row ahead of
// them means changing those indexes too, or another row's text is overwritten and an empty one is
// shown.
const std::vector<SettingRec> cyberpunkRows = {
    {"Vortex: install core frameworks first",
     "RED4ext, redscript, Cyber Engine Tweaks (CET), ArchiveXL, TweakXL, Codeware, Mod Settings, Input Loader - "
     "most Cyberpunk mods depend on these; let Vortex pull the dependencies"},
    {"Vortex: deploy after enabling",
     "Enable mods, then click Deploy Mods - Vortex hardlink-deploys, so nothing reaches the game folder until "
     "you deploy"},
    {"Vortex: REDmod content",
     "For REDmod-type mods, enable REDmod deployment in Vortex (or run the game's redMod deploy) and launch "
     "with REDmod enabled"},
    {"Vortex: load order rules",
     "Set rules so frameworks (RED4ext / CET) load before the mods that need them, and resolve conflicts when "
     "Vortex prompts"},
    {"Memory Pool Budgets mod", ""},  // by video memory
    {"DLSS + Ray Reconstruction",
     "Force the newest DLSS (NVIDIA App > DLSS Override > Recommended); turn on Ray Reconstruction if you run RT/PT"},
    {"Frame Generation",
     "RTX 40/50 only - turn it On for a large FPS lift; always pair it with Reflex"},
    {"Reflex",
     "Set NVIDIA Reflex to On+Boost in-game - biggest input-lag cut, and important whenever Frame Gen is on"},
    {"Path Tracing", ""},  // by tier
    {"Shader cache after updates",
     "After a driver or major mod update, clear shader cache and let Cyberpunk recompile on first run (driver "
     "Shader Cache = Unlimited)"},
    {"System side (TRAXELON does this)",
     "Profile Cyberpunk2077.exe with Performance + Latency + High priority, and run the Background scan to free "
     "RAM before launch"},
    {"Reality check",
     "Heavy CET/script mods are CPU-bound - if the open city stutters, trimming those mods helps more than any "
     "GPU setting"},
};
// %d is the pool size and %v the card's memory, both in GB. An 8 GB card reads "~7 GB (about 1 GB
// under your 8 GB VRAM)".
const char* const poolKnown =
    "set the video memory pool to ~%d GB (about 1 GB under your %v GB VRAM) to cut streaming stutter";
// Also serves cards whose size is known but below 6 GB, not just a missing figure; it names no
// number and so needs no filling in.
const char* const poolUnknown = "match the video memory pool to your VRAM (about 1 GB below total)";
// Chosen when the tier is exactly "high"; any other tier string, an empty one included, gets the
// text below.
const char* const pathTracingHigh =
    "Path Tracing: only on high-end RTX (4080/4090/5080/5090) with DLSS Performance + Frame Gen";
const char* const pathTracingOther = "Path Tracing: skip it on your card - too heavy; use standard RT (or off) + DLSS instead";

// The name is fixed and the value is one of the three texts below, picked by video memory in
// moddedTipsFor.
const char* const textureRowName = "Texture mods vs your VRAM";
// For 1 to 5 GB. Zero is left out of this band, so a machine without a memory figure is not told
// that its card is small.
const char* const textureSmall = "Stick to 1K-2K texture packs; skip 4K overhauls (you'll run out of VRAM)";
// For 12 GB and up.
const char* const textureLarge = "4K texture overhauls are fine on your VRAM";
// For 6 to 11 GB, and also for zero or less, where the amount is not known.
const char* const textureMiddle = "2K texture packs are fine; 4K selectively";
// Appended after the lead rows and the texture row for every game, Cyberpunk included, so these
// texts must hold for all of them. They are added as they stand: a {D} or {X} here would reach the
// reader unfilled.
const std::vector<SettingRec> commonModRows = {
    {"Load order matters most",
     "A bad load order causes stutter and crashes - sort it (LOOT / your mod manager) before blaming hardware."},
    {"Shader cache",
     "Set the driver Shader Cache to Unlimited (Drivers tab) and let shaders pre-compile on first run to cut "
     "stutter."},
    {"System side (TRAXELON does this)",
     "Make a profile for the game's .exe with Performance + Latency + High priority, and run the Background "
     "scan to free RAM."},
    {"Reality check",
     "Modded games are usually CPU single-thread + memory bound - fewer script-heavy mods and more free RAM "
     "help more than any system tweak."},
};

// ---- crash triage ----

const std::vector<SettingRec> creationCrashRows = {
    {"Plugin limit ({D})",
     "The Creation Engine caps at 255 active full plugins; ESL-flag mods to go beyond. At thousands of mods, random "
     "CTDs are expected, not a fixable bug."},
    {"Crash-log analyzer",
     "Install Crash Logger + CLASSIC (Crash Log Auto Scanner). It reads the dump and names the exact faulting plugin "
     "- the single biggest time-saver."},
    {"Engine fixes + {X}",
     "Install {X} and the engine-fix mod (SSE Engine Fixes for Skyrim SE, Buffout 4 + Address Library for Fallout 4). "
     "These resolve a large share of CTDs."},
    {"Clean masters (xEdit)",
     "Run xEdit 'Quick Auto Clean' on the official DLC masters and any dirty plugin LOOT flags."},
};

// Searched after the Creation Engine games, with the first matching group winning. Unlike modLeads
// this table has a Cyberpunk group, because crashTriage gives that game no path of its own.
// Minecraft has no group, so it receives the common rows alone.
const std::vector<GameRows> crashLeads = {
    {{"cyberpunk"},
     {
         {"#1 cause: framework version mismatch",
          "CET, RED4ext, redscript, ArchiveXL, TweakXL and Codeware must ALL match the current game patch. One "
          "outdated framework = crash on launch. Update them all after any update."},
         {"Clear the cache + redeploy",
          "Delete r6/cache and re-deploy in Vortex if mods misbehave after a patch (purge then redeploy)."},
         {"Read CET / RED4ext logs",
          "The red4ext/logs and CET logs name the failing script or mod."},
     }},
    {{"witcher3"},
     {
         {"Run Script Merger",
          "Most Witcher 3 crashes are unmerged script mods - Script Merger resolves them. Run it after every "
          "mod change."},
         {"Match next-gen vs classic",
          "Use mods built for YOUR version (next-gen 4.x vs classic 1.32); mismatches crash. Watch the "
          "mergeable-mod limit."},
     }},
    {{"bg3"},
     {
         {"Load order + Script Extender",
          "Use BG3 Mod Manager (or Vortex) to set load order and install BG3 Script Extender for mods that need "
          "it. Wrong order = crash on load."},
         {"Match the Larian patch",
          "BG3 patches frequently break mods. After a patch, update mods and remove any not yet updated."},
     }},
    {{"eldenring", "darksouls3", "sekiro"},
     {
         {"Play OFFLINE with mods",
          "FromSoftware mods will get you BANNED online. Use Mod Engine 2 / the offline launcher and never "
          "connect modded."},
         {"Mod Engine 2 + version match",
          "Load mods via Mod Engine 2, and match Seamless Co-op / mod versions to the game patch."},
     }},
    {{"monsterhunter"},
     {
         {"Loader / framework",
          "MH World needs Venmar's Loader; MH Rise needs REFramework. Update them and your mods after every "
          "title update or it crashes on launch."},
     }},
    {{"stardew"},
     {
         {"SMAPI names the culprit",
          "Run the game through SMAPI - its console window NAMES the broken mod on crash. Update SMAPI after "
          "game updates."},
     }},
    {{"valheim", "lethalcompany"},
     {
         {"BepInEx + version match",
          "These mods load via BepInEx - install it and keep every plugin matched to the game build. Use "
          "r2modman / Thunderstore for clean profiles."},
     }},
    {{"rimworld"},
     {
         {"Load order + Harmony",
          "Put Harmony + core libraries at the TOP and use RimPy / RimSort to auto-sort. Most errors are order "
          "or a missing dependency named in the dev log."},
     }},
    {{"bannerlord"},
     {
         {"Module order + version",
          "Enable Harmony / ButterLib / UIExtenderEx / MCM at the top, and match mods to the game version (e.g. "
          "1.2.x). Mismatched mods crash at the loading screen."},
     }},
    {{"hogwarts", "palworld", "dragonsdogma2"},
     {
         {"Loader + patch match",
          "These often use UE4SS or a script loader - match it to the current game build and re-check after "
          "each patch."},
     }},
};

// The step numbers are part of the row names and nothing renumbers them, so a step that is
// inserted or moved needs its neighbours' names edited. Lead rows come before step 1 and carry no
// step number of their own.
const std::vector<SettingRec> commonCrashRows = {
    {"1 - Read the crash log first",
     "Don't guess. Most modded games drop a crash log (the mod-manager log, or a 'crash'/'logs' folder in the "
     "game dir). It usually names the failing mod or DLL - fix that one instead of disabling things at random."},
    {"2 - Sort load order (LOOT / manager)",
     "A bad load order is the #1 crash cause. Run LOOT (button below) for Bethesda games, or let your mod "
     "manager auto-sort, and resolve every 'missing master' / dirty-plugin warning."},
    {"3 - Install required frameworks",
     "Most crashes are a missing dependency: the game's script extender, a runtime (.NET, VC++ redist), or a "
     "library a mod lists. Install exactly what each mod page requires."},
    {"4 - Match mod versions to the game patch",
     "After any game update, mods built for the old version crash until updated. Update (or temporarily remove) "
     "mods after a patch."},
    {"5 - Bisect to find the culprit",
     "Still crashing? Disable half your mods and test, then half of that. Ten minutes of bisecting pinpoints "
     "the exact mod - far faster than guessing."},
    {"6 - Verify files + update GPU driver",
     "Verify the game files in Steam/Epic to repair vanilla corruption, and update your GPU driver (Drivers "
     "tab) to rule out non-mod causes."},
    {"7 - Prefer a curated collection",
     "A tested Vortex/Nexus Collection is hundreds of mods proven stable together - far steadier than a "
     "self-assembled pile. Start from one if your build is unstable."},
    {"Honest bottom line",
     "No tool makes thousands of mods stable - crash odds compound per mod and engines have hard limits. Steady "
     "performance comes from fewer, conflict-resolved mods + a clean load order."},
};

// Replaces every occurrence in place. The search resumes after the inserted text, so a replacement
// that contains the placeholder is not expanded again and the loop ends. The placeholder must not
// be empty: an empty one is found at every position and the loop would go on inserting forever. A
// text without the placeholder is left as it is.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Expects a key already passed through normGame. The pointer leads into the constant table, so
// callers may keep it, and null means the game is not of this family.
const CreationGame* creationGame(const std::string& key) {
    for (const auto& g : creationGames)
        if (g.key == key) return &g;
    return nullptr;
}

// The family's rows with the game's name and script extender filled in.
std::vector<SettingRec> creationRows(const std::vector<SettingRec>& rows, const CreationGame& g) {
    // Works on a copy, because the shared rows must keep their placeholders for the next game.
    std::vector<SettingRec> out = rows;
    // Names are filled in as well as values, since some names hold a placeholder: for "skyrimse"
    // the name "Script extender ({X})" becomes "Script extender (SKSE64)". A row without
    // placeholders passes through unchanged.
    for (auto& r : out)
        for (std::string* text : {&r.Name, &r.Value}) {
            replaceAll(*text, "{D}", g.name);
            replaceAll(*text, "{X}", g.extender);
        }
    return out;
}

// Returns a pointer into the table passed in, valid as long as that table lives, or null when no
// group lists the key. Both callers copy the rows before adding to them, which keeps the constant
// tables unchanged.
const std::vector<SettingRec>* rowsOf(const std::vector<GameRows>& table, const std::string& key) {
    for (const auto& g : table)
        if (std::find(g.keys.begin(), g.keys.end(), key) != g.keys.end()) return &g.rows;
    return nullptr;
}

// The two arguments must be different vectors, because inserting a vector's own range into itself
// is undefined.
void append(std::vector<SettingRec>& to, const std::vector<SettingRec>& rows) {
    to.insert(to.end(), rows.begin(), rows.end());
}

}  // namespace

// Turns what the request carries into the key that the tables use: trimmed, lowered, then passed
// through the aliases, so " FNV " becomes "fnv" and then "falloutnv". Inner spaces stay, so "Elden
// Ring" becomes "elden ring" and does not match "eldenring". A name without an alias is returned
// as lowered and falls to the callers' handling of unknown games.
std::string normGame(std::string_view game) {
    std::string key = core::toLower(core::trim(game));
    for (const auto& [alias, target] : aliases)
        if (key == alias) return std::string(target);
    return key;
}

// Takes the smaller of "all but 6 GB" and "half", then holds it between 3 and 12. With 8 GB that
// is min(2, 4) = 2, raised to 3; with 10 GB it is min(4, 5) = 4; with 16 GB it is min(10, 8) = 8;
// with 32 GB it is 16, cut to 12. The lower bound also covers zero and negative input.
std::int64_t minecraftHeapGB(std::int64_t ramGB) { return std::clamp<std::int64_t>(std::min(ramGB - 6, ramGB / 2), 3, 12); }

// Picks the game-specific rows, trying Minecraft, then the Creation Engine family, then modLeads,
// then the default. The key must already be normalised. Each path returns a vector of its own, so
// the caller can append without touching the tables. The memory figure matters for Minecraft
// alone.
std::vector<SettingRec> modLead(const std::string& key, std::int64_t ramGB) {
    if (key == "minecraft") {
        std::string text = minecraftHeapText;
        // Fills both %d at once, so the size in the sentence and the -Xmx value cannot differ.
        replaceAll(text, "%d", std::to_string(minecraftHeapGB(ramGB)));
        std::vector<SettingRec> rows = {{minecraftHeapName, text}};
        append(rows, minecraftRows);
        return rows;
    }
    if (const CreationGame* g = creationGame(key)) return creationRows(creationModRows, *g);
    if (const auto* rows = rowsOf(modLeads, key)) return *rows;
    return defaultModLead;
}

// Copies the Cyberpunk rows and fills in the two that depend on the machine. It takes the place of
// modLead for this game, so the texture row and the common rows still have to be added by the
// caller.
std::vector<SettingRec> cyberpunkTips(const std::string& tier, std::int64_t vramGB) {
    std::vector<SettingRec> rows = cyberpunkRows;
    std::string pool = poolUnknown;
    // From 6 GB up the text names figures: 12 GB gives a pool of 11. Below that, zero included,
    // the text without numbers stays, so a missing figure never yields a pool of -1.
    if (vramGB >= 6) {
        pool = poolKnown;
        replaceAll(pool, "%d", std::to_string(vramGB - 1));
        replaceAll(pool, "%v", std::to_string(vramGB));
    }
    // Indexes 4 and 8 are "Memory Pool Budgets mod" and "Path Tracing" in cyberpunkRows.
    rows[4].Value = pool;
    rows[8].Value = tier == "high" ? pathTracingHigh : pathTracingOther;
    return rows;
}

// The machine's figures come in as arguments and nothing is probed here, so the same input gives
// the same rows. The order is fixed: lead rows, texture row, common rows.
std::vector<SettingRec> moddedTipsFor(const std::string& game, const std::string& tier, std::int64_t vramGB,
                                      std::int64_t ramGB) {
    std::string key = normGame(game);
    // Memory below 1 GB counts as unknown and is taken as 16, which gives a Minecraft heap of 8 GB
    // instead of the minimum of 3. Video memory is passed on as it is, because its zero has a
    // meaning of its own further down.
    std::vector<SettingRec> rows = key == "cyberpunk" ? cyberpunkTips(tier, vramGB)
                                                      : modLead(key, ramGB < 1 ? 16 : ramGB);
    // The lower band is tested first and needs at least 1 GB, so 0 falls through to the middle
    // text: 4 gives small, 8 gives middle, 12 gives large.
    const char* texture = vramGB >= 1 && vramGB <= 5 ? textureSmall : vramGB >= 12 ? textureLarge : textureMiddle;
    rows.push_back({textureRowName, texture});
    append(rows, commonModRows);
    return rows;
}

// Classifies the machine on each call and hands the result to moddedTipsFor, which makes the
// choices.
std::vector<SettingRec> moddedTips(const std::string& game) {
    advice::TierInfo t = advice::classify();
    return moddedTipsFor(game, t.Tier, t.VramGB, t.RamGB);
}

// Needs no hardware figures: the rows depend on the game key alone. The family table is tried
// first and the groups of crashLeads second.
std::vector<SettingRec> crashTriage(const std::string& game) {
    std::string key = normGame(game);
    std::vector<SettingRec> rows;
    if (const CreationGame* g = creationGame(key)) rows = creationRows(creationCrashRows, *g);
    else if (const auto* lead = rowsOf(crashLeads, key)) rows = *lead;
    // Added whatever the lookups found, so an empty or unknown game still gets these eight rows
    // and the answer is never an empty list.
    append(rows, commonCrashRows);
    return rows;
}

}  // namespace guides
