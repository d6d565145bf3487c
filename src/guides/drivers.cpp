// The Drivers group's checklists: how to update the graphics driver with each vendor's own tool,
// and the clean reinstall through DDU in Safe Mode. The program never downloads or installs a
// driver itself; the texts live in the tables below.
#include "advice/advice.h"
#include "guides/guides.h"

namespace guides {

namespace {

// True when at least one word occurs anywhere in the text, even inside a longer word. The
// comparison is case-sensitive, so the upper-case words used below match only upper-case text.
bool contains(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

const char* const nvidiaToolName = "NVIDIA — recommended tool";
// Ends in an open parenthesis on purpose: driverUpdateFor appends the version phrase and the
// closing one.
const char* const nvidiaToolText =
    "Open the NVIDIA App > Drivers tab > Check for updates. It detects your exact GPU and installs the signed driver. (";
const SettingRec nvidiaClean = {
    "NVIDIA — clean install for crashes",
    "If games crash: boot into Safe Mode, run DDU to fully remove the driver, then install the latest fresh. Buttons "
    "below get DDU + the driver."};
const SettingRec amdTool = {
    "AMD — recommended tool",
    "Open AMD Software: Adrenalin > Settings > System > check for updates. It detects your Radeon GPU and installs the "
    "right driver."};
const SettingRec amdClean = {
    "AMD — clean install for crashes",
    "Adrenalin's installer has a Factory Reset option that wipes the old driver — use it (or DDU) when chasing "
    "crashes."};
const SettingRec intelTool = {
    "Intel — recommended tool",
    "Use the Intel Driver & Support Assistant (DSA) — it scans and updates Intel GPU + chipset drivers automatically. "
    "Button below opens it."};
const SettingRec whyNoAutoInstall = {
    "Why TRAXELON won't auto-install",
    "It won't silently download and run driver installers — a wrong-driver pick causes black screens, and "
    "auto-fetch-and-run is exactly how driver-updater malware behaves. The vendor tools do it safely with correct "
    "detection."};
const SettingRec afterUpdating = {
    "After updating",
    "Reboot, then force the newest DLSS via the NVIDIA App (Graphics Tuner). A clean, current driver fixes the "
    "majority of crashes and stutter."};

const char* const step1Name = "Step 1 — Download everything FIRST";
// The vendor's driver phrase goes between this text and step1After, so the spaces at the joint
// belong to these two strings.
const char* const step1Before = "While your current driver still works, download DDU and ";
const char* const step1After = " (buttons below). Get them before removing anything.";
const char* const step5Name = "Step 5 — Install the fresh driver";
// Kept apart from steps 6 to 8 because step 5, which depends on the vendor, goes between the two
// tables. The step numbers are part of the texts, so moving a row means renumbering by hand.
const SettingRec cleanSteps2to4[] = {
    {"Step 2 — Stop Windows auto-installing",
     "Disconnect from the internet (or set the connection to Metered) so Windows Update doesn't slip a generic driver "
     "back in mid-process."},
    {"Step 3 — Boot into Safe Mode",
     "Let DDU reboot you into Safe Mode (it offers to), or Settings > System > Recovery > Advanced startup > Restart "
     "now."},
    {"Step 4 — Run DDU",
     "Open DDU, pick GPU + your vendor on the right, then 'Clean and restart'. It removes the driver, its registry "
     "entries and leftovers cleanly."},
};
// Only the first row is a numbered step; the other two are explanations that close the list.
const SettingRec cleanSteps6to8[] = {
    {"Step 6 — Reboot + reconnect",
     "Reboot once more, turn the internet back on, then confirm the new version in the Driver Updates panel."},
    {"Why removal isn't automated here",
     "Stripping a live GPU driver from a running desktop risks a black screen / no display output. Removal must happen "
     "in Safe Mode via DDU — TRAXELON sets you up and opens the tools, it won't rip out your driver from the "
     "background."},
    {"This is the real crash fix",
     "A corrupted or half-upgraded driver is the #1 cause of mid-game crashes — a true clean install resolves the "
     "majority of them."},
};

// The driver phrase of step 1 and the text of step 5, by vendor.
struct CleanVendor {
    // An owned string, since it is put together with an address at run time, while `install` only
    // ever points at string literals and needs no owner.
    std::string phrase;
    const char* install;
};
// The first match wins, so a machine with both NVIDIA and AMD adapters gets the NVIDIA texts.
// Intel has no branch of its own and takes the neutral texts, as does a machine with no vendor
// flag set.
CleanVendor cleanVendor(GpuVendors v) {
    if (v.NVIDIA)
        return {"the latest NVIDIA driver (" + pageAddress("nvdrivers-short") + ")",
                "Run the NVIDIA installer, choose Custom (Advanced), and tick 'Perform a clean installation'."};
    if (v.AMD)
        return {"the latest AMD driver (" + pageAddress("amddrivers-short") + ")",
                "Run the AMD installer; its Factory Reset option also does a clean install if you skipped DDU."};
    return {"your GPU's latest driver", "After the reboot, run the installer you downloaded in Step 1."};
}

}  // namespace

// The names are searched as one text, so several flags can be set at once: a text with both "RTX"
// and "UHD" sets NVIDIA and Intel. The three results fill the struct by position and must stay in
// its field order.
GpuVendors gpuVendors() {
    std::string all = advice::adapterText();
    return {contains(all, {"NVIDIA", "GEFORCE", "RTX", "GTX"}), contains(all, {"AMD", "RADEON", "RX "}),
            contains(all, {"INTEL", "ARC", "IRIS", "UHD"})};
}

std::vector<SettingRec> driverUpdateFor(GpuVendors v, const std::optional<std::string>& driverVersion) {
    // `v` is a copy, so widening it here does not reach the caller. With all flags set the list
    // has seven rows: two for NVIDIA, two for AMD, one for Intel and the two general ones. NVIDIA
    // alone gives four.
    if (!v.NVIDIA && !v.AMD && !v.Intel) v = {true, true, true};
    std::vector<SettingRec> rows;
    if (v.NVIDIA) {
        // Completes the parenthesis opened in nvidiaToolText, for example "(you're on 551.86)" or
        // "(current version unknown)".
        std::string phrase = driverVersion ? "you're on " + *driverVersion : "current version unknown";
        rows.push_back({nvidiaToolName, nvidiaToolText + phrase + ")"});
        rows.push_back(nvidiaClean);
    }
    if (v.AMD) {
        rows.push_back(amdTool);
        rows.push_back(amdClean);
    }
    if (v.Intel) rows.push_back(intelTool);
    rows.push_back(whyNoAutoInstall);
    rows.push_back(afterUpdating);
    return rows;
}

std::vector<SettingRec> driverUpdate() {
    GpuVendors v = gpuVendors();
    std::optional<std::string> version;
    // Mirrors the fallback in driverUpdateFor: with no vendor recognised the NVIDIA rows are shown
    // too, so their version is worth asking for. A machine with only AMD or Intel flags never
    // starts the tool.
    if (v.NVIDIA || (!v.AMD && !v.Intel)) {
        auto r = core::run("nvidia-smi", {"--query-gpu=driver_version", "--format=csv,noheader,nounits"});
        // The version is kept only when the command succeeded and printed something. Otherwise
        // `version` stays without a value and the row says that it is unknown, rather than showing
        // an empty version.
        if (std::string out = core::trim(r.output); r.ok() && !out.empty()) version = out;
    }
    return driverUpdateFor(v, version);
}

// Builds eight rows: step 1, three from the first table, step 5, three from the second. The order
// of the insertions is the order the user follows, and it has to agree with the numbers in the
// texts. Steps 1 and 5 come from the same CleanVendor, so the driver downloaded and the installer
// described belong to the same vendor.
std::vector<SettingRec> cleanInstallFor(GpuVendors v) {
    CleanVendor cv = cleanVendor(v);
    std::vector<SettingRec> rows;
    rows.push_back({step1Name, step1Before + cv.phrase + step1After});
    rows.insert(rows.end(), std::begin(cleanSteps2to4), std::end(cleanSteps2to4));
    rows.push_back({step5Name, cv.install});
    rows.insert(rows.end(), std::begin(cleanSteps6to8), std::end(cleanSteps6to8));
    return rows;
}

// Needs only the vendor flags, so unlike driverUpdate it does not ask for a driver version.
std::vector<SettingRec> cleanInstall() { return cleanInstallFor(gpuVendors()); }

}  // namespace guides
