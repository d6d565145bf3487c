// The Graphics Tuner's checklist: a tuner choice turned into where to set what, gated by what the
// GPU supports, with warnings and the capability flags the page greys switches out by; the three
// RTX feature buttons with their ready-made tuner combos; and the stored choice (gfxconfig.json).
#include <algorithm>
#include <mutex>
#include <regex>

#include "advice/advice.h"

namespace advice {

namespace {

// Applied to upper-cased text, so it needs no lower-case form. White space before the digits is
// optional: "RTX 4070" and "RTX4070" both give 4070, while "RTX A4000" does not match because a
// letter stands in front of the digits.
const std::regex rtxNumberPattern(R"(RTX\s*([0-9]{4}))");

// Indexed by the clamped preset, so the number of labels and the clamp bounds in gfxPlanFor must
// change together.
constexpr const char* presetLabels[] = {"Max Quality", "Quality", "Balanced", "Performance", "Max FPS"};

// DLSS mode word → the label the plan shows; anything unknown (also empty) reads as Quality.
std::string dlssLabel(const std::string& dlss) {
    // The word "off" would also end up as Quality, so gfxPlanFor handles it before calling here.
    if (dlss == "balanced") return "Balanced";
    if (dlss == "performance") return "Performance";
    if (dlss == "ultraperf") return "Ultra Performance";
    return "Quality";
}

// Fills the first %s and returns a text without one unchanged. This is plain replacement rather
// than printf, so a percent sign elsewhere in a text needs no doubling.
std::string format(std::string_view text, std::string_view value) {
    std::string out(text);
    auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// Fills every %d with the same number. The search resumes behind the inserted digits, so they are
// not scanned again. With 120, "Cap at ~%d FPS" becomes "Cap at ~120 FPS".
std::string format(std::string_view text, std::int64_t value) {
    std::string out(text);
    std::string v = std::to_string(value);
    for (auto at = out.find("%d"); at != std::string::npos; at = out.find("%d", at + v.size())) out.replace(at, 2, v);
    return out;
}

// ---- plan texts ----

const char* const noteDlssOff =
    "Upscaling is your single biggest free-FPS lever — leaving DLSS off leaves ~30-60% on the table.";
// The %s takes a dlssLabel result; without it the row would no longer name the chosen mode.
const char* const rowDlss =
    "Set DLSS = %s in the game's graphics menu, then force the newest model: NVIDIA App > DLSS Override > Recommended.";
const char* const rowNoRtxUpscale = "Your GPU has no DLSS — use FSR or XeSS at %s in-game instead.";
const char* const noteNoRtxUpscale = "DLSS is NVIDIA RTX-only; FSR (any GPU) or XeSS is the equivalent on your card.";
// Base sentence of the Frame Generation row. The next two texts are appended to it directly, which
// is why each of them starts with a space.
const char* const rowFrameGen = "Enable in-game (or via NVIDIA App DLSS Override).";
const char* const rowFrameGen50 = " Your 50-series also supports Multi Frame Generation (DLSS 4).";
const char* const rowFrameGenReflex = " Always pair with Reflex.";
const char* const noteNoFrameGen =
    "Frame Generation needs an RTX 40/50 GPU — unavailable on your card, so it's left out of the plan.";
const char* const rowReflexOn =
    "Set Reflex = On in the game's menu. Driver equivalent: NVCP > Low Latency Mode = On.";
const char* const rowReflexBoost =
    "Set Reflex = On + Boost in-game — biggest input-lag cut. Driver equivalent: NVCP > Low Latency Mode = Ultra.";
const char* const rowPathTracing =
    "Enable in-game, but only with DLSS Performance + Frame Gen on — it's extremely heavy even for your card.";
const char* const notePathTracing = "Path Tracing is too heavy for your tier — left out. Use standard Ray Tracing or off.";
const char* const rowRayTracingHigh = "Enable Ray Tracing in-game.";
const char* const rowRayTracingLow =
    "Use the lowest RT preset (e.g. reflections only) and lean on DLSS to claw back the cost — full RT is steep on "
    "your tier.";
const char* const rowPresetQuality =
    "Push textures / shadows / draw distance high — DLSS buys back the cost. Keep DLSS at Quality for the best image.";
const char* const rowPresetBalanced =
    "High textures, medium shadows / volumetrics, DLSS Balanced — best image-per-frame for most rigs.";
const char* const rowPresetFast =
    "Shadows / volumetrics / reflections to medium-low, DLSS Performance, and cap FPS for steady frametimes.";
const char* const rowFrameCap =
    "Cap at ~%d FPS (a few below your refresh) with G-Sync + V-Sync On for tear-free, low-latency frames.";
const SettingRec rowSystemSide = {
    "System side (TRAXELON applies this)",
    "Performance + Latency mode + High priority + free RAM — use the buttons below; this part TRAXELON does for you."};
const char* const noteVram =
    "Heads up: %dGB VRAM is tight for max textures + RT — if you get stutter or texture pop-in, drop textures one "
    "notch.";

// ---- RTX feature steps ----

const SettingRec stepInGame = {"1 · In-game",
                               "Set Upscaling = DLSS. Quality @1080p, Balanced @1440p, Performance @4K."};
const SettingRec stepNewestModel = {
    "2 · Newest model",
    "NVIDIA App > Graphics > your game > Driver Settings > DLSS Override = Latest (free upgrade to the newest "
    "transformer model, even in old games)."};
const SettingRec stepDllSwap = {
    "3 · DLL swap (optional)",
    "If a game ships an outdated DLSS, use DLSS Swapper to drop in the newest nvngx_dlss.dll."};
const SettingRec stepFsrXess = {
    "FSR / XeSS",
    "No DLSS on your GPU — enable AMD FSR 3 (any card) or Intel XeSS in-game at the same quality tiers."};
const SettingRec stepMfg = {"DLSS 4 Multi Frame Gen",
                            "Your 50-series supports MFG — pick 2x / 3x / 4x in-game (or NVIDIA App > DLSS Override "
                            "> Frame Generation)."};
const SettingRec stepPairReflex50 = {
    "Always pair Reflex", "Frame Gen adds latency; Reflex On+Boost cancels most of it — TRAXELON set it for you."};
const SettingRec stepBaseFps = {"Use above ~60 base FPS",
                                "Frame Gen feels best when real FPS is already 60+. Below that, lower settings first."};
const SettingRec stepFrameGen40 = {
    "DLSS 3 Frame Generation",
    "Your 40-series supports Frame Gen — enable it in-game, or via NVIDIA App > DLSS Override."};
const SettingRec stepPairReflex40 = {"Always pair Reflex", "Reflex On+Boost offsets the added latency (set for you)."};
const SettingRec stepNoFrameGen = {
    "No DLSS Frame Gen",
    "DLSS Frame Generation needs RTX 40/50. On your card use AMD FSR 3 Frame Generation in-game (works on any GPU)."};
const SettingRec stepSmoothMotion = {
    "Or driver Smooth Motion",
    "Recent NVIDIA drivers add 'Smooth Motion' frame-gen for RTX 30/40 in the NVIDIA App — try it if a game has no "
    "FSR3 FG."};
const SettingRec stepPairing = {
    "The pairing",
    "RT/PT are brutal — run them in tangent with upscaling + frame gen so they stay playable. TRAXELON set DLSS "
    "Performance + Frame Gen + Reflex Boost for you."};
const char* const stepRayTracingHigh = "Enable RT in-game. Your card handles full RT well.";
const char* const stepRayTracingRtx = "Enable RT in-game, but start with reflections-only on your tier and lean on DLSS.";
const char* const stepRayTracingNoRtx =
    "Your GPU isn't RTX — RT is very heavy. Keep it off/lowest, or skip to upscaling for FPS.";
const char* const stepPathTracingOn =
    "Enable Path Tracing / 'RT Overdrive' in-game — only viable with DLSS Performance + Frame Gen, which TRAXELON "
    "just set.";
const char* const stepPathTracingOff =
    "Path Tracing needs a high-end RTX 40/50 — too heavy here, so it's left off. Standard RT is the call.";
const SettingRec stepSystemSide = {
    "System side",
    "Hit 'Apply system side' below — TRAXELON adds Performance + Latency mode to claw back frametime."};

// The mutex is not recursive, so code that already holds it must not call loadGfxConfig or
// saveGfxConfig.
std::mutex gfxLock;  // held through every read and write of gfxconfig.json
const char* const gfxConfigFile = "gfxconfig.json";

}  // namespace

// Takes the first pattern match and divides its number by 1000: "GeForce RTX 4070" gives 4070,
// then {true, 4}. A name without a match, including an empty one, gives {false, 0}, so a
// generation above 0 implies RTX.
RtxGen nvGenOf(std::string_view adapterName) {
    // Bounded like the tier rules: the regex engine recurses per repeated character.
    std::string u = core::toUpper(adapterName.substr(0, 256));
    // The match holds positions inside u, so u must stay alive and unchanged until m[1] has been
    // read.
    std::smatch m;
    if (!std::regex_search(u, m, rtxNumberPattern)) return {};
    return {true, core::atoi(m[1].str()) / 1000};
}

// With no known adapter the name is empty text, which comes back as {false, 0}.
RtxGen nvGen() { return nvGenOf(firstAdapterName()); }

// Works from its arguments alone, without reading specs or the live snapshot, so any machine can
// be planned for by passing its tier, memory and generation. Rows appear in the order of the
// numbered steps, which is the order the page receives them in.
gfxResp gfxPlanFor(const gfxReq& req, const std::string& tier, std::int64_t vramGB, RtxGen gen) {
    const bool high = tier == "high";
    const bool pathTraceCapable = high && gen.RTX;
    // Generation 3 fails and generation 4 passes. A card that is not RTX arrives from nvGenOf with
    // 0 and fails too, so no separate RTX test is needed.
    const bool frameGenCapable = gen.Gen >= 4;
    gfxResp out;
    auto row = [&](std::string name, std::string value) { out.Plan.push_back({std::move(name), std::move(value)}); };

    // 1. Upscaling.
    if (req.DLSS == "off") {
        // Without an RTX card, "off" adds neither a row nor a note, since there is no DLSS to
        // recommend.
        if (gen.RTX) out.Notes.push_back(noteDlssOff);
    } else if (gen.RTX) {
        row("DLSS upscaling", format(rowDlss, dlssLabel(req.DLSS)));
    } else {
        // The DLSS word still chooses the level here: "balanced" reads "use FSR or XeSS at
        // Balanced".
        row("Upscaling (no RTX)", format(rowNoRtxUpscale, dlssLabel(req.DLSS)));
        out.Notes.push_back(noteNoRtxUpscale);
    }

    // 2. Frame Generation.
    if (req.FrameGen) {
        if (frameGenCapable) {
            // Generation 5 gets all three sentences, generation 4 the first and the last.
            std::string v = rowFrameGen;
            if (gen.Gen >= 5) v += rowFrameGen50;
            v += rowFrameGenReflex;
            row("Frame Generation", v);
        } else {
            out.Notes.push_back(noteNoFrameGen);
        }
    }

    // 3. Reflex.
    if (req.Reflex == "on") row("NVIDIA Reflex", rowReflexOn);
    else if (req.Reflex == "boost") row("NVIDIA Reflex", rowReflexBoost);

    // 4-5. Path Tracing, falling back to Ray Tracing where it is too heavy.
    bool rayTracing = req.RT;
    // On a capable card RT keeps its own value, so both rows can appear. Elsewhere the fallback
    // forces the Ray Tracing row even when the request had RT off.
    if (req.PT) {
        if (pathTraceCapable) {
            row("Path Tracing", rowPathTracing);
        } else {
            out.Notes.push_back(notePathTracing);
            rayTracing = true;
        }
    }
    if (rayTracing) row("Ray Tracing", high ? rowRayTracingHigh : rowRayTracingLow);

    // 6. Preset.
    std::int64_t preset = std::clamp<std::int64_t>(req.Preset, 0, 4);
    // The clamp has to come before this lookup because the number comes from the request: 9 is
    // read as 4 and -1 as 0, both inside the label array.
    std::string label = presetLabels[preset];
    // Presets 0 and 1 share one text and 3 and 4 another, so the label in the row name is what
    // tells them apart.
    if (preset <= 1) row("Settings preset (" + label + ")", rowPresetQuality);
    else if (preset == 2) row("Settings preset (Balanced)", rowPresetBalanced);
    else row("Settings preset (" + label + ")", rowPresetFast);

    // 7-8. Frame cap, then what this program does itself.
    if (req.TargetFPS > 0) row("Frame cap", format(rowFrameCap, req.TargetFPS));
    // Added whatever the choice was, so it always closes the plan.
    out.Plan.push_back(rowSystemSide);

    // 9. Video memory.
    if (vramGB >= 1 && vramGB <= 7 && preset <= 1) out.Notes.push_back(format(noteVram, vramGB));

    // These flags describe the card and not the choice, so they are filled even when every switch
    // is off. The values follow the declaration order of gfxCaps; the first three are all bool, so
    // swapping them would still compile.
    out.Caps = {gen.RTX, frameGenCapable, pathTraceCapable, gen.Gen};
    return out;
}

// One classify call supplies both tier and video memory, so the two belong to the same answer.
gfxResp gfxPlan(const gfxReq& req) {
    TierInfo t = classify();
    return gfxPlanFor(req, t.Tier, t.VramGB, nvGen());
}

// Builds the steps and the combo without storing or applying either. The combo is an ordinary
// gfxReq, so it can be handed to gfxPlan like a choice made by hand.
RtxFeature rtxFeaturePlan(const std::string& feature) {
    RtxFeature f;
    // The default record has Ok false, which the route turns into its error answer. The last
    // branch below relies on this check, because it takes any remaining word to be "raytrace".
    if (feature != "upscale" && feature != "framegen" && feature != "raytrace") return f;
    RtxGen gen = nvGen();
    std::string tier = classify().Tier;
    // All three conditions must hold: a high-tier RTX card of generation 3 fails, and so does a
    // generation 4 card in the "mid" tier.
    const bool fullPathTracing = gen.RTX && tier == "high" && gen.Gen >= 4;

    f.Ok = true;
    f.Feature = feature;
    f.RTX = gen.RTX;
    f.Gen = gen.Gen;
    f.Card = firstAdapterName();
    // Covers both a null list and an empty one. The null test must come first, since an empty
    // optional may not be dereferenced.
    if (!specs.GPUNames || specs.GPUNames->empty()) f.Card = "your GPU";
    // Starting values that the branches override: Supported is cleared for frame generation on
    // older cards, Launch for upscaling without RTX.
    f.Supported = true;
    f.Launch = "nvapp";
    // Shared by all three combos: the Balanced preset, Reflex boost and a 120 FPS target. Switches
    // that a branch leaves alone stay false.
    f.Combo.Preset = 2;
    f.Combo.Reflex = "boost";
    f.Combo.TargetFPS = 120;

    if (feature == "upscale") {
        // Set without RTX as well, because gfxPlanFor turns it into the FSR or XeSS row at
        // Quality.
        f.Combo.DLSS = "quality";
        if (gen.RTX) {
            f.Steps = {stepInGame, stepNewestModel, stepDllSwap};
        } else {
            f.Steps = {stepFsrXess};
            f.Launch = "";
        }
    } else if (feature == "framegen") {
        f.Combo.DLSS = "performance";
        if (gen.Gen >= 5) {
            f.Combo.FrameGen = true;
            f.Steps = {stepMfg, stepPairReflex50, stepBaseFps};
        } else if (gen.Gen == 4) {
            f.Combo.FrameGen = true;
            f.Steps = {stepFrameGen40, stepPairReflex40};
        } else {
            // Reached for generations below 4, including 0 for no RTX. FrameGen stays false in the
            // combo, so planning it does not add noteNoFrameGen.
            f.Supported = false;
            f.Steps = {stepNoFrameGen, stepSmoothMotion};
        }
    } else {
        f.Combo.DLSS = "performance";
        f.Combo.RT = true;
        // RT is switched on for any card, while these two depend on it: generation 3 gets RT with
        // FrameGen and PT off.
        f.Combo.FrameGen = gen.Gen >= 4;
        f.Combo.PT = fullPathTracing;
        // The RTX test comes first, so a high-tier card without RTX still gets the warning text.
        const char* rt = !gen.RTX ? stepRayTracingNoRtx : tier == "high" ? stepRayTracingHigh : stepRayTracingRtx;
        f.Steps = {stepPairing, {"Ray Tracing", rt},
                   {"Path Tracing", fullPathTracing ? stepPathTracingOn : stepPathTracingOff}, stepSystemSide};
    }
    return f;
}

// A missing text gives the zero record with Found false. A text that fails to decode also gives
// Found false, but Config is then whatever decoding left in it, so check Found before relying on
// the values.
GfxConfig loadGfxConfig() {
    std::lock_guard lock(gfxLock);
    GfxConfig c;
    auto text = core::readStoreText(gfxConfigFile);
    if (!text) return c;
    c.Found = json::decode(*text, c.Config).empty();
    return c;
}

// Stores the record as given, without clamping Preset or checking the mode words; gfxPlanFor deals
// with out-of-range values when it builds the plan.
std::string saveGfxConfig(const gfxReq& req) {
    std::lock_guard lock(gfxLock);
    return core::saveStore(gfxConfigFile, req);
}

}  // namespace advice
