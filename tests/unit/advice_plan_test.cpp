// The advice lists, the bottleneck verdict, the graphics plan and the RTX feature guide over fixed
// hardware records and GPU snapshots.
#include <gtest/gtest.h>

#include "advice/advice.h"
#include "machine.h"
#include "temp_appdata.h"

namespace {

using Rows = std::vector<core::SettingRec>;

// Keeps the order of the rows, so comparing the result with a list checks which rows are there and
// where each one stands.
std::vector<std::string> names(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Name);
    return out;
}

// Finds a row by its name, so a check holds when an optional row in front shifts the others. The
// first match wins, and a missing row yields "(absent)", which then shows up in the failure
// message as an ordinary text mismatch instead of an exception.
std::string valueOf(const Rows& rows, const std::string& name) {
    for (const auto& r : rows)
        if (r.Name == name) return r.Value;
    return "(absent)";
}

const char* const rtx4070 = "NVIDIA GeForce RTX 4070";

// recommend() takes no arguments, so a Machine has to be built before each call to set the
// hardware it reads. Upscaling and ray tracing follow the tier, while the texture row also depends
// on video memory and system memory.
TEST(Recommend, TierColumnsAndTextureByMemory) {
    struct Case {
        Names gpus;
        std::optional<std::int64_t> vramMB;
        std::uint64_t ramMB;
        const char* upscaling;
        const char* rayTracing;
        const char* texture;
    };
    // High tier texture boundary: 12288 MB is 12 GB and gives Ultra, 11264 MB is 11 GB and stays
    // at High. The 4070's 12282 MB falls just short of 12 whole GB, and its tier is mid in any
    // case.
    const std::vector<Case> cases = {
        {Machine::one("NVIDIA GeForce RTX 3080"), 8192, 32768, "Quality", "On - Medium", "High"},
        {Machine::one("NVIDIA GeForce RTX 4090"), 24564, 32768, "Quality", "On - Medium", "Ultra"},
        {Machine::one("NVIDIA GeForce RTX 3080"), 12288, 65536, "Quality", "On - Medium", "Ultra"},
        {Machine::one("NVIDIA GeForce RTX 3080"), 11264, 32768, "Quality", "On - Medium", "High"},
        // A high card with 4 GB reads as mid and gets medium textures.
        {Machine::one("NVIDIA GeForce GTX 980"), 4096, 32768, "Balanced", "Off or Low", "Medium"},
        // 16,236 MiB count as 15 GB.
        {Machine::one(rtx4070), 12282, 16236, "Balanced", "Off or Low", "High (>=16GB RAM recommended)"},
        {Machine::one("NVIDIA GeForce RTX 3050"), {}, 8192, "Performance", "Off", "High (>=16GB RAM recommended)"},
        // No snapshot and no memory figure: neither lowers anything.
        {Machine::one("Intel(R) UHD Graphics 630"), {}, 0, "Performance", "Off", "High"},
        {Machine::one("AMD Radeon RX 7900 XTX"), 24560, 16384, "Quality", "On - Medium", "Ultra"},
    };
    for (const auto& c : cases) {
        Machine m(c.gpus, c.vramMB, c.ramMB);
        Rows rows = advice::recommend();
        // Dereferences the list without a check, so each case in this table needs at least one
        // adapter name.
        SCOPED_TRACE(c.gpus->front());
        // An ASSERT, since the lines below index into the rows. It leaves the whole test when it
        // fails, so the remaining cases are not run either.
        ASSERT_EQ(rows.size(), 12u);
        EXPECT_EQ(rows[0].Value, c.upscaling);
        EXPECT_EQ(rows[2].Value, c.rayTracing);
        EXPECT_EQ(rows[4].Name, "Texture quality");
        EXPECT_EQ(rows[4].Value, c.texture);
        // The list is advice and not a record of applied settings, so no row may come back marked
        // as done.
        for (const auto& r : rows) EXPECT_FALSE(r.Done);
    }

    Machine m(Machine::one("NVIDIA GeForce RTX 3050"), std::nullopt);
    // Pins the complete order of the list. The loop above relies on it when it reads upscaling,
    // ray tracing and textures at positions 0, 2 and 4.
    EXPECT_EQ(names(advice::recommend()),
              (std::vector<std::string>{"Upscaling (DLSS / FSR / XeSS)", "Frame Generation", "Ray / Path tracing",
                                        "Shadow quality", "Texture quality", "Anti-aliasing", "Volumetric fog / clouds",
                                        "Ambient occlusion", "Screen-space reflections", "NVIDIA Reflex (in-game)",
                                        "NVIDIA Control Panel: Low Latency Mode",
                                        "Frame cap + V-Sync (with G-Sync/VRR)"}));
    // The RTX 3050 is an entry card, so these are the lowest tier's texts for the rows that the
    // table above does not look at.
    Rows entry = advice::recommend();
    EXPECT_EQ(entry[1].Value, "On if RTX 40/50 & base FPS >= 50 - else Off");
    EXPECT_EQ(entry[3].Value, "Low");
    EXPECT_EQ(entry[11].Value, "Cap ~3 FPS below refresh, V-Sync On in NVCP");
}

// Three guides are read from the same machine, and they don't all look at the same thing: the
// scheduling and upscaling texts follow the tier, the driver table follows the vendor, and the
// heads-up row depends on whether an NVIDIA adapter is present.
TEST(Guides, LatencyDlssAndDriverRowsByTierAndVendor) {
    struct Case {
        Names gpus;
        const char* scheduling;      // latency row 5
        std::size_t dlssRows;        // 7, or 8 with the "Heads up" row in front
        const char* dlssFirstValue;  // DLSS Super Resolution
        const char* driverFirst;     // value of "Where to set these"
        const char* driverRow4;      // NVIDIA: "Max Frame Rate" / AMD: "Super Resolution / in-game FSR"
    };
    const char* nvWhere = "NVIDIA App > Graphics, or NVIDIA Control Panel > Manage 3D settings";
    const char* amdWhere = "AMD Software: Adrenalin > Gaming > Graphics";
    const char* cap = "Cap ~3 FPS below your refresh (with G-Sync + V-Sync On)";
    // The laptop row shows the rules apart. Its first adapter is entry tier, which gives "Test
    // on/off" and Performance; the NVIDIA card in second place is enough to drop the heads-up row,
    // leaving 7; and the AMD adapter still selects the AMD driver table.
    const std::vector<Case> cases = {
        {Machine::one("NVIDIA GeForce RTX 4090"), "On (Windows Graphics settings - needs restart)", 7,
         "Quality - in the game's graphics menu", nvWhere, cap},
        {Machine::one(rtx4070), "On (Windows Graphics settings - needs restart)", 7,
         "Balanced - in the game's graphics menu", nvWhere, cap},
        {Machine::one("AMD Radeon RX 6500 XT"), "Test on/off (Windows Graphics settings - needs restart)", 8,
         "Performance - in the game's graphics menu", amdWhere, "Performance"},
        {Machine::one("AMD Radeon RX 7600"), "On (Windows Graphics settings - needs restart)", 8,
         "Balanced - in the game's graphics menu", amdWhere, "Balanced"},
        {Machine::one("AMD Radeon RX 7900 XTX"), "On (Windows Graphics settings - needs restart)", 8,
         "Quality - in the game's graphics menu", amdWhere, "Quality"},
        // A laptop: AMD integrated graphics first, an NVIDIA card second. The AMD table wins.
        {std::vector<std::string>{"AMD Radeon(TM) Graphics", "NVIDIA GeForce RTX 4060 Laptop GPU"},
         "Test on/off (Windows Graphics settings - needs restart)", 7, "Performance - in the game's graphics menu",
         amdWhere, "Performance"},
        // Intel only, and nothing known: the NVIDIA driver table, the heads-up row.
        {Machine::one("Intel(R) Arc(TM) A770 Graphics"), "On (Windows Graphics settings - needs restart)", 8,
         "Balanced - in the game's graphics menu", nvWhere, cap},
        {std::nullopt, "On (Windows Graphics settings - needs restart)", 8, "Balanced - in the game's graphics menu",
         nvWhere, cap},
    };
    for (const auto& c : cases) {
        // No video memory figure is given, so the tier here comes from the adapter name alone.
        Machine m(c.gpus, std::nullopt);
        // The last case has no adapter list at all, so both the optional and the list are checked
        // before front() is called.
        SCOPED_TRACE(c.gpus && !c.gpus->empty() ? c.gpus->front() : "(none)");
        Rows latency = advice::latencyTips();
        ASSERT_EQ(latency.size(), 6u);
        EXPECT_EQ(latency[4].Name, "Hardware-accelerated GPU Scheduling");
        EXPECT_EQ(latency[4].Value, c.scheduling);

        Rows dlss = advice::dlssReflexGuide();
        ASSERT_EQ(dlss.size(), c.dlssRows);
        if (c.dlssRows == 8) {
            EXPECT_EQ(dlss[0].Name, "Heads up");
            EXPECT_EQ(dlss[0].Value,
                      "DLSS & Reflex are NVIDIA-only - on your GPU use FSR/XeSS upscaling + the Anti-Lag / "
                      "low-latency equivalent.");
        }
        // Looked up by name because the heads-up row, when present, pushes this one from the first
        // place to the second.
        EXPECT_EQ(valueOf(dlss, "DLSS Super Resolution"), c.dlssFirstValue);
        EXPECT_EQ(dlss.back().Name, "Pair for tear-free low latency");

        Rows driver = advice::driverTuning();
        // Both vendor tables have nine rows, so the fourth can be compared by position although it
        // means a frame cap in one and an upscaling mode in the other.
        ASSERT_EQ(driver.size(), 9u);
        EXPECT_EQ(driver[0].Value, c.driverFirst);
        EXPECT_EQ(driver[3].Value, c.driverRow4);
    }
}

TEST(Bottleneck, VerdictsAtTheThresholds) {
    // These strings have to outlive the table below, whose rows refer to them instead of holding
    // copies.
    const std::string cpu = "CPU-bound", gpu = "GPU-bound", idle = "Both coasting", balanced = "Balanced";
    struct Case {
        double cpu;
        std::int64_t gpu;
        // A reference, so a row must name one of the strings above. A literal written into the
        // table would bind to a temporary that is gone before the loop reads it.
        const std::string& verdict;
    };
    // Each limit is approached from both sides where the rows allow it. CPU-bound takes a CPU load
    // of 85 with the GPU below 50: 85/49 qualifies, 84.99/49 and 85/50 do not. Coasting needs the
    // CPU below 60 and the GPU below 25: 59.9/24 qualifies, 60/24 and 59.9/25 do not. With both at
    // 85 or 90 neither side is to blame, and the answer is Balanced.
    const std::vector<Case> cases = {
        {85, 49, cpu},       {100, 0, cpu},        {84.99, 49, balanced}, {85, 50, balanced},
        {84.9, 85, gpu},     {0, 100, gpu},        {85, 85, balanced},    {90, 90, balanced},
        {59.9, 24, idle},    {0, 0, idle},         {60, 24, balanced},    {59.9, 25, balanced},
        {84.6, 40, balanced},
    };
    for (const auto& c : cases) {
        std::string v = advice::bottleneckVerdict(c.cpu, c.gpu);
        // rfind with position 0 can match only at the start, so this is a prefix test. The
        // verdicts continue with an explanation that the table leaves out.
        EXPECT_EQ(v.rfind(c.verdict, 0), 0u) << c.cpu << "/" << c.gpu << ": " << v;
    }
    EXPECT_EQ(advice::bottleneckVerdict(90, 90), "Balanced - no single hard bottleneck right now.");

    // The answer rounds the CPU load half up, but the verdict reads the unrounded figure.
    Machine m(Machine::one(rtx4070), 12282);
    {
        // The live figures are shared state and are written under their mutex. The inner scope
        // gives the lock back before bottleneck() is called, so that call does not start with this
        // thread still holding it.
        std::unique_lock lock(telemetry::statsMu);
        telemetry::liveStats.CPU.TotalPct = 84.6;
        telemetry::liveStats.GPU.LoadPct = 40;
        telemetry::liveStats.GPU.Name = rtx4070;
    }
    advice::Bottleneck b = advice::bottleneck();
    // 84.6 is shown as 85. Had the verdict used the shown figure, 85 against 40 would have read as
    // CPU-bound; with 84.6 it stays Balanced, as the last row of the table expects.
    EXPECT_EQ(b.CPUPct, 85);
    EXPECT_EQ(b.GPUPct, 40);
    EXPECT_EQ(b.GPUName, rtx4070);
    EXPECT_EQ(b.Verdict, "Balanced - no single hard bottleneck right now.");
    // Compares the entire text, so a renamed key, a changed key order or an added field fails
    // here.
    EXPECT_EQ(*json::encode(b),
              R"({"cpuPct":85,"gpuName":"NVIDIA GeForce RTX 4070","gpuPct":40,"verdict":"Balanced - no single hard bottleneck right now."})");
}

TEST(GfxPlan, RtxGeneration) {
    // The match ignores case and does not need a space before the number, as "rtx5070" shows. The
    // letters RTX alone are not enough: the A4000 and the made-up RTX 950 both give no generation,
    // and a GTX card gives none either.
    const std::vector<std::tuple<const char*, bool, std::int64_t>> cases = {
        {"NVIDIA GeForce RTX 2080 SUPER", true, 2}, {"NVIDIA GeForce RTX 3060", true, 3},
        {"NVIDIA GeForce RTX 4090", true, 4},       {"nvidia geforce rtx5070", true, 5},
        {"NVIDIA GeForce GTX 1080", false, 0},      {"NVIDIA RTX A4000", false, 0},
        {"NVIDIA GeForce RTX 950", false, 0},       {"AMD Radeon RX 7900 XTX", false, 0},
        {"", false, 0},
    };
    for (const auto& [name, rtx, gen] : cases) {
        auto g = advice::nvGenOf(name);
        EXPECT_EQ(g.RTX, rtx) << name;
        EXPECT_EQ(g.Gen, gen) << name;
    }
    EXPECT_FALSE(advice::nvGenOf(std::string(10000, ' ') + "RTX 4090").RTX);  // only the first 256 characters
}

// gfxPlanFor gets the tier, the memory and the generation as arguments, so no Machine is needed
// here. A request that the card can't serve loses its row and, in the cases with a note listed,
// gains an explanation instead.
TEST(GfxPlan, RowsNotesAndCaps) {
    using S = std::vector<std::string>;
    const advice::RtxGen none{}, rtx2{true, 2}, rtx3{true, 3}, rtx4{true, 4}, rtx5{true, 5};
    const std::string quality = "Settings preset (Max Quality)", sys = "System side (TRAXELON applies this)";
    // Given when path tracing is asked for without both an RTX card and the high tier. The mid
    // tier 4070 gets it, and so does the high tier Radeon.
    const std::string ptNote = "Path Tracing is too heavy for your tier — left out. Use standard Ray Tracing or off.";
    const std::string fgNote =
        "Frame Generation needs an RTX 40/50 GPU — unavailable on your card, so it's left out of the plan.";
    // Belongs to RTX cards with DLSS switched off. The cases without RTX and with "off" get
    // neither this note nor an upscaling row.
    const std::string offNote =
        "Upscaling is your single biggest free-FPS lever — leaving DLSS off leaves ~30-60% on the table.";
    const std::string noRtxNote = "DLSS is NVIDIA RTX-only; FSR (any GPU) or XeSS is the equivalent on your card.";
    struct Case {
        const char* what;
        advice::gfxReq req;
        std::string tier;
        // In whole GB, unlike the MB figures that Machine takes. 0 stands for unknown and must not
        // set off the warning about tight memory, as the two cases with preset 0 or lower and no
        // memory figure show.
        std::int64_t vram;
        advice::RtxGen gen;
        S rows;
        S notes;
    };
    // Presets outside 0 to 4 are pulled to the nearest end: -3 plans as Max Quality and 9 as Max
    // FPS. The memory warning needs both a small card and a demanding preset, so 6 GB warns at
    // preset 0 but not at 2, and 8 GB does not warn at 1. "Boost" with a capital letter is no
    // known Reflex word and a target of -5 is no cap, so neither adds a row.
    const std::vector<Case> cases = {
        {"all zero", {}, "mid", 0, none, {"Upscaling (no RTX)", quality, sys}, {noRtxNote}},
        {"4070 asks for path tracing", {.Preset = 2, .DLSS = "off", .PT = true}, "mid", 12, rtx4,
         {"Ray Tracing", "Settings preset (Balanced)", sys}, {offNote, ptNote}},
        {"3080 high: path tracing without a generation limit", {.Preset = 2, .DLSS = "quality", .PT = true}, "high", 10,
         rtx3, {"DLSS upscaling", "Path Tracing", "Settings preset (Balanced)", sys}, {}},
        {"3080 asks for frame generation", {.Preset = 3, .DLSS = "performance", .FrameGen = true}, "high", 10, rtx3,
         {"DLSS upscaling", "Settings preset (Performance)", sys}, {fgNote}},
        {"everything on a 5090",
         {.Preset = 4, .DLSS = "ultraperf", .FrameGen = true, .Reflex = "boost", .RT = true, .PT = true,
          .TargetFPS = 141},
         "high", 31, rtx5,
         {"DLSS upscaling", "Frame Generation", "NVIDIA Reflex", "Path Tracing", "Ray Tracing",
          "Settings preset (Max FPS)", "Frame cap", sys},
         {}},
        {"Radeon high tier", {.Preset = 2, .DLSS = "balanced", .RT = true, .PT = true}, "high", 24, none,
         {"Upscaling (no RTX)", "Ray Tracing", "Settings preset (Balanced)", sys}, {noRtxNote, ptNote}},
        {"dlss off without RTX", {.Preset = -3, .DLSS = "off", .Reflex = "on"}, "entry", 0, none,
         {"NVIDIA Reflex", quality, sys}, {}},
        {"preset 9", {.Preset = 9, .DLSS = "off"}, "mid", 0, none, {"Settings preset (Max FPS)", sys}, {}},
        {"8 GB and preset 1", {.Preset = 1, .DLSS = "off"}, "mid", 8, none, {"Settings preset (Quality)", sys}, {}},
        {"6 GB and preset 0", {.Preset = 0, .DLSS = "off"}, "mid", 6, none, {quality, sys},
         {"Heads up: 6GB VRAM is tight for max textures + RT — if you get stutter or texture pop-in, drop textures "
          "one notch."}},
        {"6 GB and preset 2", {.Preset = 2, .DLSS = "off"}, "mid", 6, none, {"Settings preset (Balanced)", sys}, {}},
        {"a 2080 keeps Reflex words exact", {.Preset = 2, .DLSS = "off", .Reflex = "Boost", .TargetFPS = -5}, "high",
         8, rtx2, {"Settings preset (Balanced)", sys}, {offNote}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        advice::gfxResp r = advice::gfxPlanFor(c.req, c.tier, c.vram, c.gen);
        // Order counts in both comparisons: the rows follow the sequence of the 5090 case, and the
        // note on DLSS being off comes before the one on path tracing.
        EXPECT_EQ(names(r.Plan), c.rows);
        EXPECT_EQ(r.Notes, c.notes);
        // The capabilities are worked out from the card and the tier, not from the request. The
        // 3080 in the high tier therefore reports path tracing even in the case that never asks
        // for it.
        EXPECT_EQ(r.Caps.RTX, c.gen.RTX);
        EXPECT_EQ(r.Caps.FrameGen, c.gen.Gen >= 4);
        EXPECT_EQ(r.Caps.PathTrace, c.gen.RTX && c.tier == "high");
        EXPECT_EQ(r.Caps.Gen, c.gen.Gen);
    }
}

TEST(GfxPlan, RowTexts) {
    // Path tracing is left out here, so the plain ray tracing text is read without it.
    advice::gfxReq all{.Preset = 4, .DLSS = "ultraperf", .FrameGen = true, .Reflex = "boost", .RT = true,
                       .TargetFPS = 141};
    Rows rows = advice::gfxPlanFor(all, "high", 32, {true, 5}).Plan;
    EXPECT_EQ(valueOf(rows, "DLSS upscaling"),
              "Set DLSS = Ultra Performance in the game's graphics menu, then force the newest model: NVIDIA App > "
              "DLSS Override > Recommended.");
    // The sentence on Multi Frame Generation depends on generation 5. The generation 4 card
    // further down gets the same text without it.
    EXPECT_EQ(valueOf(rows, "Frame Generation"),
              "Enable in-game (or via NVIDIA App DLSS Override). Your 50-series also supports Multi Frame Generation "
              "(DLSS 4). Always pair with Reflex.");
    EXPECT_EQ(valueOf(rows, "NVIDIA Reflex"),
              "Set Reflex = On + Boost in-game — biggest input-lag cut. Driver equivalent: NVCP > Low Latency Mode = "
              "Ultra.");
    EXPECT_EQ(valueOf(rows, "Ray Tracing"), "Enable Ray Tracing in-game.");
    EXPECT_EQ(valueOf(rows, "Frame cap"),
              "Cap at ~141 FPS (a few below your refresh) with G-Sync + V-Sync On for tear-free, low-latency frames.");
    EXPECT_EQ(rows.back().Value,
              "Performance + Latency mode + High priority + free RAM — use the buttons below; this part TRAXELON "
              "does for you.");

    // An unknown DLSS word is planned as Quality instead of being refused. The tier also changes
    // from high to mid, which swaps the ray tracing text for the cautious one.
    rows = advice::gfxPlanFor({.Preset = 1, .DLSS = "nonsense", .FrameGen = true, .Reflex = "on", .RT = true},
                              "mid", 8, {true, 4})
               .Plan;
    // Thirty characters reach exactly to the end of "game", enough to see the chosen mode without
    // repeating the rest of the sentence.
    EXPECT_EQ(valueOf(rows, "DLSS upscaling").substr(0, 30), "Set DLSS = Quality in the game");
    EXPECT_EQ(valueOf(rows, "Frame Generation"),
              "Enable in-game (or via NVIDIA App DLSS Override). Always pair with Reflex.");
    EXPECT_EQ(valueOf(rows, "NVIDIA Reflex"),
              "Set Reflex = On in the game's menu. Driver equivalent: NVCP > Low Latency Mode = On.");
    EXPECT_EQ(valueOf(rows, "Ray Tracing"),
              "Use the lowest RT preset (e.g. reflections only) and lean on DLSS to claw back the cost — full RT is "
              "steep on your tier.");
    EXPECT_EQ(valueOf(rows, "Settings preset (Quality)"),
              "Push textures / shadows / draw distance high — DLSS buys back the cost. Keep DLSS at Quality for the "
              "best image.");

    // Without RTX the requested mode is kept and passed on as the FSR or XeSS mode, under a row
    // name of its own.
    rows = advice::gfxPlanFor({.Preset = 2, .DLSS = "balanced"}, "high", 24, {}).Plan;
    EXPECT_EQ(valueOf(rows, "Upscaling (no RTX)"), "Your GPU has no DLSS — use FSR or XeSS at Balanced in-game instead.");
    EXPECT_EQ(valueOf(rows, "Settings preset (Balanced)"),
              "High textures, medium shadows / volumetrics, DLSS Balanced — best image-per-frame for most rigs.");
}

// A plan without notes has to encode them as an empty array and not as null, so that a reader can
// loop over the field without a special case.
TEST(GfxPlan, JsonFormKeepsNotesAnArray) {
    advice::gfxResp r = advice::gfxPlanFor({.Preset = 2, .DLSS = "off"}, "mid", 0, {});
    std::string s = *json::encode(r);
    EXPECT_NE(s.find(R"("notes":[],"caps":{"rtx":false,"frameGen":false,"pathTrace":false,"gen":0}})"),
              std::string::npos)
        << s;
    // The raw string needs the extra delimiter x because the text itself contains a closing
    // bracket followed by a quote, which would end a plain raw string after "(Balanced".
    EXPECT_EQ(s.rfind(R"x({"plan":[{"name":"Settings preset (Balanced)","value":"High textures)x", 0), 0u) << s;
}

TEST(RtxFeature, StepsAndCombosByCard) {
    struct Case {
        Names gpus;
        std::optional<std::int64_t> vramMB;
        std::string feature;
        bool supported;
        std::string launch;
        std::vector<std::string> steps;
        advice::gfxReq combo;
    };
    // The part of the combination shared by all features. The variants below are built up by
    // copying: ray tracing, then with frame generation, then with path tracing on top.
    const auto base = [](std::string dlss) {
        return advice::gfxReq{.Preset = 2, .DLSS = std::move(dlss), .Reflex = "boost", .TargetFPS = 120};
    };
    auto fg = base("performance");
    fg.FrameGen = true;
    auto rt = base("performance");
    rt.RT = true;
    auto rtFg = rt;
    rtFg.FrameGen = true;
    auto rtFull = rtFg;
    rtFull.PT = true;
    // The combination is limited to what the card can do. For ray tracing, the generation 3 card
    // gets RT alone, the mid tier 4070 adds frame generation, and the high tier 4090 adds path
    // tracing as well. Frame generation on a 3080 is marked unsupported but still returns steps,
    // with a combination that leaves it off.
    const std::vector<Case> cases = {
        {Machine::one(rtx4070), 12282, "upscale", true, "nvapp",
         {"1 · In-game", "2 · Newest model", "3 · DLL swap (optional)"}, base("quality")},
        {Machine::one("AMD Radeon RX 7900 XTX"), 24560, "upscale", true, "", {"FSR / XeSS"}, base("quality")},
        {Machine::one("NVIDIA GeForce RTX 5090"), 32607, "framegen", true, "nvapp",
         {"DLSS 4 Multi Frame Gen", "Always pair Reflex", "Use above ~60 base FPS"}, fg},
        {Machine::one(rtx4070), 12282, "framegen", true, "nvapp", {"DLSS 3 Frame Generation", "Always pair Reflex"}, fg},
        {Machine::one("NVIDIA GeForce RTX 3080"), 10240, "framegen", false, "nvapp",
         {"No DLSS Frame Gen", "Or driver Smooth Motion"}, base("performance")},
        {Machine::one("NVIDIA GeForce RTX 3080"), 10240, "raytrace", true, "nvapp",
         {"The pairing", "Ray Tracing", "Path Tracing", "System side"}, rt},
        {Machine::one("NVIDIA GeForce RTX 4090"), 24564, "raytrace", true, "nvapp",
         {"The pairing", "Ray Tracing", "Path Tracing", "System side"}, rtFull},
        {Machine::one(rtx4070), 12282, "raytrace", true, "nvapp",
         {"The pairing", "Ray Tracing", "Path Tracing", "System side"}, rtFg},
    };
    for (const auto& c : cases) {
        Machine m(c.gpus, c.vramMB);
        SCOPED_TRACE(c.gpus->front() + " " + c.feature);
        advice::RtxFeature f = advice::rtxFeaturePlan(c.feature);
        // Ok tells that the feature word was known, not that the card supports it; the 3080 case
        // for frame generation has Ok true and Supported false.
        EXPECT_TRUE(f.Ok);
        EXPECT_EQ(f.Feature, c.feature);
        EXPECT_EQ(f.Card, c.gpus->front());
        EXPECT_EQ(f.Supported, c.supported);
        EXPECT_EQ(f.Launch, c.launch);
        EXPECT_EQ(names(f.Steps), c.steps);
        // Comparing the encoded texts covers the whole request in one check and prints both sides
        // in full on a mismatch.
        EXPECT_EQ(*json::encode(f.Combo), *json::encode(c.combo));
    }
}

TEST(RtxFeature, TextsAndUnknownWords) {
    {
        // Each block has its own scope, so one Machine is destroyed before the next sets up
        // different hardware.
        Machine m(Machine::one("NVIDIA GeForce RTX 3080"), 10240);
        auto f = advice::rtxFeaturePlan("raytrace");
        EXPECT_EQ(f.Gen, 3);
        EXPECT_TRUE(f.RTX);
        EXPECT_EQ(valueOf(f.Steps, "Ray Tracing"), "Enable RT in-game. Your card handles full RT well.");
        // The guide is stricter than gfxPlanFor here. A high tier card of generation 3 gets a path
        // tracing row in the plan, but the guide wants a 40 or 50 series card and advises against
        // it.
        EXPECT_EQ(valueOf(f.Steps, "Path Tracing"),
                  "Path Tracing needs a high-end RTX 40/50 — too heavy here, so it's left off. Standard RT is the call.");
        EXPECT_EQ(f.Steps[0].Value,
                  "RT/PT are brutal — run them in tangent with upscaling + frame gen so they stay playable. TRAXELON "
                  "set DLSS Performance + Frame Gen + Reflex Boost for you.");
        auto up = advice::rtxFeaturePlan("upscale");
        EXPECT_EQ(up.Steps[0].Value, "Set Upscaling = DLSS. Quality @1080p, Balanced @1440p, Performance @4K.");
    }
    {
        Machine m(Machine::one("NVIDIA GeForce RTX 4090"), 24564);
        EXPECT_EQ(valueOf(advice::rtxFeaturePlan("raytrace").Steps, "Path Tracing"),
                  "Enable Path Tracing / 'RT Overdrive' in-game — only viable with DLSS Performance + Frame Gen, which "
                  "TRAXELON just set.");
        EXPECT_EQ(advice::rtxFeaturePlan("framegen").Steps[1].Value,
                  "Reflex On+Boost offsets the added latency (set for you).");
    }
    {
        Machine m(Machine::one(rtx4070), 12282);
        EXPECT_EQ(valueOf(advice::rtxFeaturePlan("raytrace").Steps, "Ray Tracing"),
                  "Enable RT in-game, but start with reflections-only on your tier and lean on DLSS.");
    }
    {
        // With no adapter known the card gets a placeholder name, and the guide still answers with
        // the advice for a card without RTX.
        Machine m(std::nullopt, std::nullopt);
        auto f = advice::rtxFeaturePlan("raytrace");
        EXPECT_EQ(f.Card, "your GPU");
        EXPECT_EQ(valueOf(f.Steps, "Ray Tracing"),
                  "Your GPU isn't RTX — RT is very heavy. Keep it off/lowest, or skip to upscaling for FPS.");
        std::string s = *json::encode(f);
        // The outer keys come in alphabetical order, while the nested combination keeps the order
        // of the request's own fields. The raw text is compared because parsing it would hide that
        // order.
        EXPECT_EQ(s.rfind(R"({"card":"your GPU","combo":{"preset":2,"dlss":"performance","frameGen":false,"reflex":"boost","rt":true,"pt":false,"targetFps":120},"feature":"raytrace","gen":0,"launch":"nvapp","ok":true,"rtx":false,"steps":[)", 0), 0u) << s;
        // The expected ending is 19 characters long; together with the prefix above it pins
        // everything but the steps.
        EXPECT_EQ(s.substr(s.size() - 19), R"(],"supported":true})");
        // Feature words must match exactly. Another case, a trailing space or an inner space makes
        // the word unknown.
        for (const char* word : {"Upscale", "", "upscale ", "ray trace", "RAYTRACE"}) EXPECT_FALSE(advice::rtxFeaturePlan(word).Ok) << word;
    }
}

// TEST_F takes the fixture's class name as the suite name, so this empty type gives the shared
// fixture a name for these tests.
struct GfxConfigStore : TempAppData {};

TEST_F(GfxConfigStore, MissingBrokenWrongTypesAndRoundTrip) {
    // Nothing has been stored yet, so the loader has to report that and hand back a default
    // request, which callers can use as it is.
    auto c = advice::loadGfxConfig();
    EXPECT_FALSE(c.Found);
    EXPECT_EQ(*json::encode(c.Config), *json::encode(advice::gfxReq{}));

    put("gfxconfig.json", "not json");
    EXPECT_FALSE(advice::loadGfxConfig().Found);

    // A wrongly typed key: not found, but the keys that could be read are kept.
    put("gfxconfig.json", R"({"preset": "3", "DLSS": "balanced", "rt": true, "targetFps": 90.5})");
    // "3" is text and 90.5 is no whole number, so both fields stay at 0. The key "DLSS" is
    // accepted for "dlss", which shows that key names are matched without regard to case.
    c = advice::loadGfxConfig();
    EXPECT_FALSE(c.Found);
    EXPECT_EQ(c.Config.Preset, 0);
    EXPECT_EQ(c.Config.DLSS, "balanced");
    EXPECT_TRUE(c.Config.RT);
    EXPECT_EQ(c.Config.TargetFPS, 0);

    advice::gfxReq want{.Preset = 3, .DLSS = "performance", .FrameGen = true, .Reflex = "boost", .TargetFPS = 141};
    // An empty string is the success result; the function reports through its return value.
    EXPECT_EQ(advice::saveGfxConfig(want), "");
    // Pins the stored layout: two spaces of indent, the fields in the order of the request, no
    // newline at the end. Switches that are off are written out as false instead of being left
    // out.
    EXPECT_EQ(*core::readStoreText("gfxconfig.json"),
              "{\n  \"preset\": 3,\n  \"dlss\": \"performance\",\n  \"frameGen\": true,\n  \"reflex\": \"boost\",\n"
              "  \"rt\": false,\n  \"pt\": false,\n  \"targetFps\": 141\n}");
    c = advice::loadGfxConfig();
    EXPECT_TRUE(c.Found);
    EXPECT_EQ(*json::encode(c.Config), *json::encode(want));
}

}  // namespace
