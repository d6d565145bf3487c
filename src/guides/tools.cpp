// The outside-tool catalogue and the launcher. Install places are read from the environment at the
// time of each call; nothing started here is waited for. Every tool, place and message lives in
// the tables below.
#include "advice/advice.h"
#include "guides/guides.h"
#include "platform/platform.h"

namespace guides {

namespace {

// Where a place starts: a folder from the environment, a fixed Windows path, or a bare program
// name looked up on the search path.
enum class Base { ProgramFiles, ProgramFilesX86, LocalAppData, UserProfile, Downloads, Fixed, SearchPath };

// One install place; rel holds the parts below the base, separated by backslashes.
struct Place {
    // Decides how rel is read and whether the environment is asked at all.
    Base base;
    // For Fixed this is the whole path, and for SearchPath a bare program name without any
    // separator, which is how startProc tells the two apart.
    const char* rel;
};

// Builds the path and does not check that anything is there; that is left to the callers.
// {Downloads, "ThrottleStop.exe"} becomes the profile folder, then "Downloads", then the file
// name.
std::string resolve(const Place& p) {
    std::string dir;
    switch (p.base) {
        case Base::Fixed:
        // Returned untouched: a bare name must stay bare, or it would no longer be looked up on
        // the search path.
        case Base::SearchPath: return p.rel;
        case Base::ProgramFiles: dir = platform::getEnv("ProgramFiles"); break;
        case Base::ProgramFilesX86: dir = platform::getEnv("ProgramFiles(x86)"); break;
        case Base::LocalAppData: dir = platform::getEnv("LOCALAPPDATA"); break;
        case Base::UserProfile: dir = platform::getEnv("USERPROFILE"); break;
        case Base::Downloads: dir = platform::joinPath(platform::getEnv("USERPROFILE"), "Downloads"); break;
    }
    // An unset variable leaves the path relative, where it normally does not exist.
    for (auto part : core::split(p.rel, "\\")) dir = platform::joinPath(dir, std::string(part));
    // The parts are joined one at a time so that joinPath puts in the separators instead of the
    // backslashes written in the tables.
    return dir;
}

// Keeps the order of the places and does not drop those that do not exist.
std::vector<std::string> resolveAll(const std::vector<Place>& places) {
    std::vector<std::string> out;
    for (const auto& p : places) out.push_back(resolve(p));
    return out;
}

// ---- install places ----

const std::vector<Place> uxtuPlaces = {
    {Base::ProgramFiles, "Universal x86 Tuning Utility\\Universal x86 Tuning Utility.exe"},
    {Base::LocalAppData, "Programs\\Universal x86 Tuning Utility\\Universal x86 Tuning Utility.exe"},
    {Base::Downloads, "Universal x86 Tuning Utility.exe"},
};
// The catalogue looks at these two; the launch table appends one more program name to a copy of
// this list.
const std::vector<Place> xtuPlaces = {
    {Base::ProgramFiles, "Intel\\Intel(R) Extreme Tuning Utility\\Client\\PerfTune.exe"},
    {Base::ProgramFilesX86, "Intel\\Intel(R) Extreme Tuning Utility\\Client\\PerfTune.exe"},
};
const std::vector<Place> armouryPlaces = {
    {Base::ProgramFiles, "ASUS\\ARMOURY CRATE Lite Service\\ArmouryCrate.exe"},
    {Base::ProgramFilesX86, "ASUS\\ARMOURY CRATE Service\\ArmouryCrate.exe"},
    {Base::ProgramFiles, "ASUS\\ARMOURY CRATE Service\\ArmouryCrate.exe"},
};
const std::vector<Place> ryzenMasterPlaces = {{Base::ProgramFiles, "AMD\\RyzenMaster\\bin\\AMD Ryzen Master.exe"}};
const std::vector<Place> throttleStopPlaces = {
    {Base::Downloads, "ThrottleStop\\ThrottleStop.exe"},
    {Base::Downloads, "ThrottleStop.exe"},
};
const std::vector<Place> afterburnerPlaces = {{Base::ProgramFilesX86, "MSI Afterburner\\MSIAfterburner.exe"}};
const std::vector<Place> fanControlPlaces = {
    {Base::ProgramFiles, "FanControl\\FanControl.exe"},
    {Base::Downloads, "FanControl\\FanControl.exe"},
};
// The places findSKIF looks in, first match wins. The "specialk" row of the launch table does not
// use this list but has candidates of its own, in another order.
const std::vector<Place> skifPlaces = {
    {Base::UserProfile, "Documents\\My Mods\\SpecialK\\SKIF.exe"},
    {Base::UserProfile, "Downloads\\SKIF.exe"},
    {Base::UserProfile, "Downloads\\SpecialK\\SKIF.exe"},
    {Base::LocalAppData, "Programs\\Special K\\SKIF.exe"},
    {Base::Fixed, "C:\\Program Files\\Special K\\SKIF.exe"},
    {Base::Fixed, "C:\\Program Files (x86)\\Special K\\SKIF.exe"},
};

// Joins two lists, left one first, which is also the order in which the launcher tries them. The
// left list is taken by value, so a shared list such as xtuPlaces is not changed by being
// extended.
std::vector<Place> operator+(std::vector<Place> a, const std::vector<Place>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- catalogue ----

// Which machines a tool suits.
enum class Suits { AnyCPUVendor, IntelCPU, AsusBoard, AMDCPU, DiscreteGPU, Always };

// Ties what is shown about a tool to where it is looked for and to the machines it is recommended
// on. The key in the entry has a row of the same name in launchTable.
struct CatalogueRow {
    toolEntry entry;  // installed and pick are filled in per call
    // Points at one of the lists above, so the catalogue and the launcher can share a list without
    // a second copy of its paths to maintain.
    const std::vector<Place>* places;  // null: Special K, found by findSKIF
    Suits suits;
};

// detectTools answers in this order. Special K is the one row with a null list; another row with
// null would report whether SKIF is installed instead of its own tool.
const std::vector<CatalogueRow> catalogue = {
    {{"uxtu", "Universal x86 Tuning Utility",
      "Cross-vendor CPU undervolt / power limits (drives RyzenAdj + Intel). The Swiss-army CPU tuner.", "cpu"},
     &uxtuPlaces, Suits::AnyCPUVendor},
    {{"xtu", "Intel XTU",
      "Intel Extreme Tuning Utility - live CPU undervolt, power limits, stress test. Intel K / HX chips.", "intel"},
     &xtuPlaces, Suits::IntelCPU},
    {{"armourycrate", "ASUS Armoury Crate",
      "ASUS performance modes, fan curves, GPU MUX switch, Aura RGB. ROG / TUF boards & laptops.", "asus"},
     &armouryPlaces, Suits::AsusBoard},
    {{"ryzenmaster", "AMD Ryzen Master",
      "AMD's own PBO / Curve Optimizer undervolt, per-CCD / per-core. Ryzen desktops.", "amd"},
     &ryzenMasterPlaces, Suits::AMDCPU},
    {{"throttlestop", "ThrottleStop", "Intel laptop undervolt + defeat thermal throttling (BD PROCHOT).", "intel"},
     &throttleStopPlaces, Suits::IntelCPU},
    {{"afterburner", "MSI Afterburner",
      "The standard GPU overclock / undervolt + fan curves + RTSS on-screen display. Any GPU.", "gpu"},
     &afterburnerPlaces, Suits::DiscreteGPU},
    {{"specialk", "Special K (SKIF)",
      "Global injector — fixes ultrawide / HUD / HDR and adds a deep OSD, with no files in the game folder.", "gpu"},
     nullptr, Suits::Always},
    {{"fancontrol", "FanControl", "Universal fan control from any sensor (safe PawnIO driver). Any rig.", "gpu"},
     &fanControlPlaces, Suits::Always},
};

// ---- launcher ----

enum class Fallback { None, Page, Settings };

// One key that launchTool accepts. The candidates are tried first, and the fallback and message
// apply when none of them starts.
struct LaunchRow {
    const char* key;
    // Tried in order until one starts. An empty list goes straight to the fallback.
    std::vector<Place> candidates;
    // Must be set whenever there are candidates, because it is turned into a string as soon as one
    // starts, and a null pointer is not allowed there.
    const char* started;  // null for keys that only open a page or a Settings target
    Fallback fallback;
    // Null goes with Fallback::None alone; both other fallbacks read it.
    const char* target;   // page name in the address table, or the Settings target
    // The answer when nothing was started, which for keys that only open something is the normal
    // one. It may hold one %s, filled with the Special K domain.
    const char* message;
};

// The first row with the key is used, so keys must be unique. The place lists are copied in while
// the program's globals are being initialised, which runs from top to bottom within a file, so a
// list used here must be defined above this table.
const std::vector<LaunchRow> launchTable = {
    {"xtu", xtuPlaces + std::vector<Place>{{Base::ProgramFiles, "Intel\\Intel(R) Extreme Tuning Utility\\Client\\XTU3.exe"}},
     "Opening Intel XTU...", Fallback::Page, "xtu",
     "Intel XTU not installed - opened Intel's official download page."},
    {"uxtu", uxtuPlaces, "Opening Universal x86 Tuning Utility...", Fallback::Page, "uxtu",
     "UXTU not installed - opened its download page (GitHub releases)."},
    {"nvcp",
     {{Base::SearchPath, "nvcplui.exe"},
      {Base::Fixed, "C:\\Windows\\System32\\nvcplui.exe"},
      {Base::Fixed, "C:\\Program Files\\NVIDIA Corporation\\Control Panel Client\\nvcplui.exe"}},
     "Opening NVIDIA Control Panel...", Fallback::None, nullptr,
     "Couldn't find NVIDIA Control Panel - open it from the desktop right-click menu."},
    {"nvapp",
     {{Base::Fixed, "C:\\Program Files\\NVIDIA Corporation\\NVIDIA App\\CEF\\NVIDIA app.exe"},
      {Base::Fixed, "C:\\Program Files\\NVIDIA Corporation\\NVIDIA App\\nvidia app.exe"},
      {Base::Fixed, "C:\\Program Files (x86)\\NVIDIA Corporation\\NVIDIA App\\CEF\\NVIDIA app.exe"}},
     "Opening the NVIDIA App...", Fallback::None, nullptr,
     "Couldn't find the NVIDIA App - open it from the Start menu."},
    {"synapse",
     {{Base::Fixed,
       "C:\\Program Files (x86)\\Razer\\Synapse3\\WPFUI\\Framework\\Razer Synapse 3 Host\\Razer Synapse 3.exe"},
      {Base::Fixed, "C:\\Program Files (x86)\\Razer\\Synapse3\\Core\\Razer Synapse 3.exe"},
      {Base::Fixed, "C:\\Program Files\\Razer\\Synapse4\\Razer Synapse 4.exe"}},
     "Opening Razer Synapse...", Fallback::Page, "synapse",
     "Couldn't find Synapse - opened the Razer page (open it from your tray if installed)."},
    {"specialk",
     {{Base::UserProfile, "Downloads\\SKIF.exe"},
      {Base::UserProfile, "Documents\\My Mods\\SpecialK\\SKIF.exe"},
      {Base::Fixed, "C:\\Program Files\\Special K\\SKIF.exe"},
      {Base::SearchPath, "SKIF.exe"}},
     "Opening Special K (SKIF)...", Fallback::Page, "specialk", "Opening the Special K page..."},
    {"adrenalin",
     {{Base::Fixed, "C:\\Program Files\\AMD\\CNext\\CNext\\RadeonSoftware.exe"},
      {Base::Fixed, "C:\\Program Files\\AMD\\CNext\\CNext\\AMDRSServ.exe"}},
     "Opening AMD Adrenalin...", Fallback::None, nullptr,
     "Couldn't find AMD Adrenalin - open it from the system tray / Start menu."},
    {"fancontrol", fanControlPlaces, "Opening FanControl...", Fallback::Page, "fancontrol",
     "FanControl not found - opened its download page."},
    {"ryzenmaster", ryzenMasterPlaces, "Opening AMD Ryzen Master...", Fallback::Page, "ryzenmaster",
     "Ryzen Master not installed - opened AMD's download page."},
    {"afterburner", afterburnerPlaces, "Opening MSI Afterburner...", Fallback::Page, "afterburner",
     "MSI Afterburner not found - opened its download page."},
    {"armourycrate", armouryPlaces, "Opening ASUS Armoury Crate...", Fallback::Page, "armourycrate",
     "Armoury Crate not found - opened ASUS's page (ROG/TUF hardware only)."},
    {"throttlestop", throttleStopPlaces, "Opening ThrottleStop...", Fallback::Page, "throttlestop",
     "ThrottleStop not found - opened its download page."},
    // Keys that only open a page or a Settings target.
    {"ddu", {}, nullptr, Fallback::Page, "ddu", "Opening the DDU (Display Driver Uninstaller) download page..."},
    {"pcgw", {}, nullptr, Fallback::Page, "pcgw", "Opening PCGamingWiki (ultrawide)..."},
    {"wsgf", {}, nullptr, Fallback::Page, "wsgf", "Opening the Widescreen Gaming Forum..."},
    {"loot", {}, nullptr, Fallback::Page, "loot", "Opening LOOT (load-order tool)..."},
    {"nexus", {}, nullptr, Fallback::Page, "nexus", "Opening Nexus Mods (collections + tools)..."},
    {"vortexsite", {}, nullptr, Fallback::Page, "vortexsite", "Opening the Vortex page..."},
    {"flawless", {}, nullptr, Fallback::Page, "flawless", "Opening Flawless Widescreen..."},
    {"inteldsa", {}, nullptr, Fallback::Page, "inteldsa", "Opening the Intel Driver & Support Assistant page..."},
    {"nvdrivers", {}, nullptr, Fallback::Page, "nvdrivers", "Opening NVIDIA's official driver downloads..."},
    {"amddrivers", {}, nullptr, Fallback::Page, "amddrivers", "Opening AMD's official driver downloads..."},
    {"dlssswapper", {}, nullptr, Fallback::Page, "dlssswapper", "Opening the DLSS Swapper page in your browser..."},
    {"getspecialk", {}, nullptr, Fallback::Page, "specialk",
     "Opened the Special K install page (%s) — download SKIF, run it once, then TRAXELON can arm it for you."},
    {"gfxsettings", {}, nullptr, Fallback::Settings, "ms-settings:display-advancedgraphics",
     "Opening Windows Graphics settings - add each game's .exe and set High performance (NVIDIA)."},
    {"mousesettings", {}, nullptr, Fallback::Settings, "ms-settings:mousetouchpad", "Opening Windows Mouse settings..."},
};

const char* const unknownTarget = "Unknown target.";

// Opens a page of the address table in the default browser; whether that worked is not seen.
void openPage(std::string_view name) { (void)platform::openInDefaultHandler(pageAddress(name)); }

// Opens a Windows Settings page through explorer; whether that worked is not seen.
void openSettings(const std::string& target) {
    // The target is passed to explorer as its one argument. If explorer is not found, nothing is
    // opened and launchTool still returns the row's message.
    if (auto explorer = platform::findExecutable("explorer")) (void)platform::startDetached(*explorer, {target});
}

// The Special K answers.
const char* const skArmed = "Special K armed - launch your game, it injects then auto-stops.";
const char* const skStopped = "Special K injection stopped.";
const char* const skOpening = "Opening Special K (SKIF)...";
// The answer to "open" when SKIF is missing: the page is opened instead.
const char* const skPageOpened =
    "SKIF not found - opened the Special K page. Run SKIF once so TRAXELON can find it.";
// The answer to any other action when SKIF is missing; no page is opened for those.
const char* const skNotFound = "Couldn't find SKIF.exe. Open Special K (SKIF) once, then try again.";

}  // namespace

// Starts one candidate without arguments and says whether that worked, so launchTool can move on
// to the next. An empty path, a path foreign to this platform and a missing program all give
// false.
bool startProc(const std::string& path) {
    // A Windows drive path read as a relative name elsewhere would start a file planted in the
    // working folder.
    if (path.empty() || platform::foreignPath(path)) return false;
    std::string program = path;
    // A separator of either kind means a path, which must exist as a file. Without one it is a
    // bare name such as "nvcplui.exe" and is looked up on the search path.
    if (path.find_first_of("\\/") != std::string::npos) {
        if (!platform::fileExists(path)) return false;
    } else {
        auto found = platform::findExecutable(path);
        if (!found) return false;
        // Starts the program the lookup returned, not the bare name, so the name is not resolved a
        // second time.
        program = *found;
    }
    return platform::startDetached(program, {});
}

// A plain test for files, without a search-path lookup, so a list passed here should hold no
// SearchPath places; the catalogue's lists have none. An empty list gives false.
bool anyExists(const std::vector<std::string>& paths) {
    for (const auto& p : paths)
        if (!p.empty() && platform::fileExists(p)) return true;
    return false;
}

// Asks the registry for the board maker by running reg, so each call starts a process. The output
// is put in upper case first, so "ASUSTeK" matches too. If the query fails, the answer is false.
bool boardIsASUS() {
    auto r = core::run("reg", {"query", "HKLM\\HARDWARE\\DESCRIPTION\\System\\BIOS", "/v", "BaseBoardManufacturer"});
    return r.ok() && core::toUpper(r.output).find("ASUS") != std::string::npos;
}

// Looks in the listed places first and on the search path last, and returns an empty string when
// SKIF is nowhere. Both detectTools and specialK rely on that empty string as their "not
// installed".
std::string findSKIF() {
    for (const auto& place : skifPlaces) {
        std::string p = resolve(place);
        if (platform::fileExists(p)) return p;
    }
    return platform::findExecutable("SKIF.exe").value_or("");
}

// Fills in Installed and Pick for every catalogue row. The two are independent: a tool can suit
// the machine without being installed, or be installed without being recommended. The processor
// and graphics facts are gathered once, ahead of the loop, and the files are checked anew on each
// call.
std::vector<toolEntry> detectTools() {
    const bool amdCPU = advice::cpuIsAMD();
    // Tested only when the processor is not AMD, so the two flags are never both true. If neither
    // holds, the AnyCPUVendor tool is not recommended either.
    const bool intelCPU = !amdCPU && core::toUpper(advice::specs.CPUName).find("INTEL") != std::string::npos;
    const std::string gpus = advice::adapterText();
    // The search is case-sensitive and relies on adapterText being in upper case. "RX " with its
    // space catches names such as "RX 7800 XT" that lack the word RADEON.
    const bool radeon = gpus.find("RADEON") != std::string::npos || gpus.find("RX ") != std::string::npos;
    const bool discrete = advice::isNvidia() || radeon;

    std::vector<toolEntry> out;
    for (const auto& row : catalogue) {
        // A copy, since the catalogue is constant and shared between calls.
        toolEntry e = row.entry;
        // A null list means Special K, whose lookup also covers the search path, which anyExists
        // does not.
        e.Installed = row.places ? anyExists(resolveAll(*row.places)) : !findSKIF().empty();
        switch (row.suits) {
            case Suits::AnyCPUVendor: e.Pick = amdCPU || intelCPU; break;
            case Suits::IntelCPU: e.Pick = intelCPU; break;
            // An installed copy is enough to recommend it, and testing that first spares the
            // registry query.
            case Suits::AsusBoard: e.Pick = e.Installed || boardIsASUS(); break;
            case Suits::AMDCPU: e.Pick = amdCPU; break;
            case Suits::DiscreteGPU: e.Pick = discrete; break;
            case Suits::Always: e.Pick = true; break;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Finds the row for the key, starts the first candidate that works and returns its started text.
// If none starts, it carries out the fallback and returns the row's message. For "throttlestop"
// that means two places under Downloads, then the download page. Keys are matched exactly, case
// included.
std::string launchTool(const std::string& key) {
    for (const auto& row : launchTable) {
        if (key != row.key) continue;
        // The places are resolved one by one as they are tried, and the first success returns at
        // once, so at most one program is started and no page is opened besides it.
        for (const auto& c : row.candidates)
            if (startProc(resolve(c))) return row.started;
        // Copied because the placeholder may be replaced below, and the table has to keep it for
        // the next call.
        std::string message = row.message;
        switch (row.fallback) {
            case Fallback::None: break;
            case Fallback::Page: openPage(row.target); break;
            case Fallback::Settings: openSettings(row.target); break;
        }
        // The "getspecialk" message is the one that holds a %s; the others pass unchanged. The 2
        // is the length of the placeholder.
        if (auto at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, pageAddress("specialk-domain"));
        return message;
    }
    // Reached when no row has the key; nothing has been started or opened by then.
    return unknownTarget;
}

// Looks for SKIF first, as what an action does depends on whether it is there. With SKIF found,
// "arm" and "stop" have their own arguments and any other action, "open" among them, starts it
// plainly. The flag in the answer is false when SKIF was not found and true once a start was
// requested; the result of the start itself is not looked at.
core::OkMessage specialK(const std::string& action) {
    std::string skif = findSKIF();
    if (skif.empty()) {
        // Without SKIF, "open" alone can still lead somewhere, namely to the page; for the rest
        // the answer is just the message.
        if (action != "open") return {skNotFound, false};
        openPage("specialk");
        return {skPageOpened, false};
    }
    // Start and Temp go as two separate arguments, not as one string with a space.
    if (action == "arm") {
        (void)platform::startDetached(skif, {"Start", "Temp"});
        return {skArmed, true};
    }
    if (action == "stop") {
        (void)platform::startDetached(skif, {"Stop"});
        return {skStopped, true};
    }
    (void)platform::startDetached(skif, {});
    return {skOpening, true};
}

// Opens the wiki search for the game and returns the text to show. The name is escaped for the
// address alone: "Elden Ring" is searched as "Elden+Ring" but shown as typed.
std::string gameFix(const std::string& game) {
    std::string name = core::trim(game);
    // Tested after trimming, so a name of nothing but spaces also gets this answer and no empty
    // search is opened.
    if (name.empty()) return "Type a game name first.";
    (void)platform::openInDefaultHandler(pageAddress("pcgwsearch") + queryEscape(name));
    return "Opening PCGamingWiki for " + name + "...";
}

}  // namespace guides
