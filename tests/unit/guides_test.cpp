// The tool catalogue and launcher over a made-up set of install folders, the driver guides by
// vendor mix, and the mod guides by game key and memory figures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "guides/guides.h"
#include "machine.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<core::SettingRec>;

// Row headings in the order of the rows, so that one comparison checks which rows are there, their
// order and that there are no extra ones.
std::vector<std::string> names(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Name);
    return out;
}

// Install folders under a temporary root, and a search path holding nothing, so no real
// browser or tool can start. Every variable is put back afterwards.
struct ToolFolders : ::testing::Test {
    // The folder that stands in for the whole disk of the machine; the variables set in SetUp
    // point into it.
    fs::path root;
    // Earlier values in the order they were replaced. An empty optional marks a variable that was
    // not set, so that it is unset again and not left as an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    // Changes a variable for the rest of the test and notes what it held before. A test may change
    // the same variable twice, and each call adds its own entry. The old value is copied before
    // setenv runs, as that call may invalidate the pointer from getenv.
    void setEnv(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name.c_str(), value.c_str(), 1);
    }
    void SetUp() override {
        // The process id and the test name keep test programs that run side by side out of each
        // other's folders.
        root = fs::temp_directory_path() / ("tx-tools-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short under the same process id may have left files behind, and a
        // leftover program or mark would change the results.
        fs::remove_all(root);
        for (const char* d : {"pf", "pf86", "local", "user", "bin"}) fs::create_directories(root / d);
        setEnv("ProgramFiles", (root / "pf").string());
        setEnv("ProgramFiles(x86)", (root / "pf86").string());
        setEnv("LOCALAPPDATA", (root / "local").string());
        setEnv("USERPROFILE", (root / "user").string());
        // With a single empty folder on the search path, a bare name resolves only to what a test
        // puts into bin.
        setEnv("PATH", (root / "bin").string());
    }
    void TearDown() override {
        // Goes backwards so that the oldest value is written last. If ProgramFiles(x86) was set by
        // SetUp and again by a test, the first step brings back the pf86 folder and the later one
        // the value from before the test.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
        fs::remove_all(root);
    }
    // A program that leaves a mark with its arguments when started.
    fs::path program(const fs::path& rel) {
        // Takes a path relative to root and returns the full one. The script runs by its #! line,
        // so the .exe ending does not matter. It names /bin/mv in full because the search path it
        // inherits has no mv, while echo is built into the shell.
        fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        // Written aside and renamed, so the mark never shows half written.
        std::ofstream(p) << "#!/bin/sh\necho \"$@\" > \"$0.part\" && /bin/mv \"$0.part\" \"$0.ran\"\n";
        // The temporary stream has closed the file at the end of its statement, so the script is
        // complete by now. Without the execute bit it could not be started.
        chmod(p.c_str(), 0755);
        return p;
    }
    // Waits for a started program and returns the arguments it was given, joined by spaces. An
    // empty string means it ran without arguments, while "(not started)" means no mark came up. A
    // mark stays until it is removed, so a test that starts the same program again must delete the
    // old one first or it will read the earlier arguments.
    static std::string waitForMark(const fs::path& program) {
        fs::path mark = program.string() + ".ran";
        // Programs run on their own after the launch call returns, so the mark is polled for: up
        // to 1000 waits of 10 ms, about ten seconds.
        for (int i = 0; i < 1000 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(mark);
        std::string line;
        std::getline(in, line);
        return fs::exists(mark) ? line : "(not started)";
    }
};

// Keys of the recommended tools in catalogue order; the expected lists below must follow that
// order.
std::vector<std::string> picks(const std::vector<guides::toolEntry>& tools) {
    std::vector<std::string> out;
    for (const auto& t : tools)
        if (t.Pick) out.push_back(t.Key);
    return out;
}

// The picks follow the processor and graphics names, while Installed follows the folders. As the
// folders are empty here, a tool can be picked without being installed.
TEST_F(ToolFolders, CataloguePicksByHardware) {
    using K = std::vector<std::string>;
    struct Case {
        const char* cpu;
        Names gpus;
        K picks;
    };
    // Special K and FanControl are picked on each of these machines. The processor brand adds its
    // own tools, and the NVIDIA and Radeon cards add Afterburner, which the Intel UHD graphics do
    // not. The last two rows hold near misses: a FirePro card with "AMD" in its name, and a
    // lower-case "amd64" that must not be taken for an AMD processor.
    const std::vector<Case> cases = {
        {"AMD Ryzen 7 5800X 8-Core Processor", Machine::one("NVIDIA GeForce RTX 3070"),
         {"uxtu", "ryzenmaster", "afterburner", "specialk", "fancontrol"}},
        {"Intel(R) Core(TM) i7-12700H", Machine::one("Intel(R) UHD Graphics"),
         {"uxtu", "xtu", "throttlestop", "specialk", "fancontrol"}},
        {"Intel(R) Core(TM) i5-12400F", Machine::one("AMD Radeon RX 6600"),
         {"uxtu", "xtu", "throttlestop", "afterburner", "specialk", "fancontrol"}},
        // "AMD" alone names the processor, not a Radeon card.
        {"Apple M-something", Machine::one("AMD FirePro W5100"), {"specialk", "fancontrol"}},
        {"amd64 CPU", std::nullopt, {"specialk", "fancontrol"}},
    };
    for (const auto& c : cases) {
        // detectTools takes no arguments, so the hardware reaches it through this object, which
        // must be built before the call and stay in scope during it.
        Machine m(c.gpus, std::nullopt, 16384, c.cpu);
        auto tools = guides::detectTools();
        // Other checks pick tools by position, such as tools[6], so the size is asserted before
        // anything is indexed.
        ASSERT_EQ(tools.size(), 8u);
        EXPECT_EQ(picks(tools), c.picks) << c.cpu;
        for (const auto& t : tools) EXPECT_FALSE(t.Installed) << t.Key;
    }

    Machine m(Machine::one("NVIDIA GeForce RTX 3070"), std::nullopt);
    auto tools = guides::detectTools();
    // Pins the field names, their order and the dash written as plain UTF-8. The raw string needs
    // the x delimiter because the text holds a closing parenthesis followed by a quote, after
    // SKIF, which would end an undelimited one.
    EXPECT_EQ(*json::encode(tools[6]),
              R"x({"key":"specialk","name":"Special K (SKIF)","desc":"Global injector — fixes ultrawide / HUD / HDR and adds a deep OSD, with no files in the game folder.","vendor":"gpu","installed":false,"pick":true})x");
}

// Puts some of the tools on the disk at different places, under ProgramFiles(x86), LOCALAPPDATA
// and the user's Downloads, and expects exactly those to be reported as installed.
TEST_F(ToolFolders, InstalledFromTheEnvironmentAtCallTime) {
    Machine m(Machine::one("NVIDIA GeForce RTX 3070"), std::nullopt, 16384, "Intel(R) Core(TM) i9-13900K");
    program("pf86/Intel/Intel(R) Extreme Tuning Utility/Client/PerfTune.exe");
    program("user/Downloads/ThrottleStop.exe");
    program("pf86/ASUS/ARMOURY CRATE Service/ArmouryCrate.exe");
    fs::create_directories(root / "local/Programs/Special K/SKIF.exe");  // a folder counts too
    program("user/Downloads/FanControl/FanControl.exe");
    // A map compares by key, so this check does not depend on catalogue order, and a missing or
    // additional tool still makes it fail.
    std::map<std::string, bool> installed;
    for (const auto& t : guides::detectTools()) installed[t.Key] = t.Installed;
    EXPECT_EQ(installed, (std::map<std::string, bool>{{"uxtu", false}, {"xtu", true}, {"armourycrate", true},
                                                     {"ryzenmaster", false}, {"throttlestop", true},
                                                     {"afterburner", false}, {"specialk", true},
                                                     {"fancontrol", true}}));
    // Installed Armoury Crate is picked without asking the registry.
    EXPECT_TRUE(guides::detectTools()[2].Pick);

    // Another ProgramFiles(x86): read again on the next call.
    setEnv("ProgramFiles(x86)", (root / "elsewhere").string());
    // Entry 1 is Intel XTU, which was installed under the old folder alone. The new folder does
    // not exist, so a value remembered from the earlier call would still say installed.
    EXPECT_FALSE(guides::detectTools()[1].Installed);
}

// startProc reports whether a program could be started. A missing full path, a Windows path that
// does not exist here, an unknown bare name and an empty string must all give false and not throw.
TEST_F(ToolFolders, StartProcAndAnyExists) {
    fs::path tool = program("pf/Tool/tool.exe");
    EXPECT_FALSE(guides::startProc((root / "pf/Tool/missing.exe").string()));
    EXPECT_FALSE(guides::startProc("C:\\Program Files\\Tool\\tool.exe"));
    EXPECT_FALSE(guides::startProc("nothere.exe"));
    EXPECT_FALSE(guides::startProc(""));
    EXPECT_TRUE(guides::startProc(tool.string()));
    // An empty line here proves that the program ran and was given no arguments; had it not run,
    // the result would be "(not started)".
    EXPECT_EQ(waitForMark(tool), "");
    // A bare name is looked up on the search path, which is root/bin in these tests.
    fs::path onPath = program("bin/nvcplui.exe");
    EXPECT_TRUE(guides::startProc("nvcplui.exe"));
    EXPECT_EQ(waitForMark(onPath), "");

    // An empty entry never matches, so a candidate path that could not be built does no harm in
    // the list. A folder counts as existing, just like a file.
    EXPECT_FALSE(guides::anyExists({}));
    EXPECT_FALSE(guides::anyExists({"", (root / "nope").string()}));
    EXPECT_TRUE(guides::anyExists({"", (root / "nope").string(), (root / "pf").string()}));
}

TEST_F(ToolFolders, LauncherCandidatesAndFallbacks) {
    // Nothing installed and no opener on the search path: only the messages.
    const std::vector<std::pair<std::string, std::string>> messages = {
        {"xtu", "Intel XTU not installed - opened Intel's official download page."},
        {"uxtu", "UXTU not installed - opened its download page (GitHub releases)."},
        {"nvcp", "Couldn't find NVIDIA Control Panel - open it from the desktop right-click menu."},
        {"nvapp", "Couldn't find the NVIDIA App - open it from the Start menu."},
        {"synapse", "Couldn't find Synapse - opened the Razer page (open it from your tray if installed)."},
        {"specialk", "Opening the Special K page..."},
        {"adrenalin", "Couldn't find AMD Adrenalin - open it from the system tray / Start menu."},
        {"fancontrol", "FanControl not found - opened its download page."},
        {"ryzenmaster", "Ryzen Master not installed - opened AMD's download page."},
        {"afterburner", "MSI Afterburner not found - opened its download page."},
        {"armourycrate", "Armoury Crate not found - opened ASUS's page (ROG/TUF hardware only)."},
        {"throttlestop", "ThrottleStop not found - opened its download page."},
        {"ddu", "Opening the DDU (Display Driver Uninstaller) download page..."},
        {"pcgw", "Opening PCGamingWiki (ultrawide)..."},
        {"wsgf", "Opening the Widescreen Gaming Forum..."},
        {"loot", "Opening LOOT (load-order tool)..."},
        {"nexus", "Opening Nexus Mods (collections + tools)..."},
        {"vortexsite", "Opening the Vortex page..."},
        {"flawless", "Opening Flawless Widescreen..."},
        {"inteldsa", "Opening the Intel Driver & Support Assistant page..."},
        {"nvdrivers", "Opening NVIDIA's official driver downloads..."},
        {"amddrivers", "Opening AMD's official driver downloads..."},
        {"dlssswapper", "Opening the DLSS Swapper page in your browser..."},
        {"getspecialk",
         "Opened the Special K install page (special-k.info) — download SKIF, run it once, then TRAXELON can arm it "
         "for you."},
        {"gfxsettings",
         "Opening Windows Graphics settings - add each game's .exe and set High performance (NVIDIA)."},
        {"mousesettings", "Opening Windows Mouse settings..."},
        {"XTU", "Unknown target."},
        {"", "Unknown target."},
        {" xtu", "Unknown target."},
        {"specialK", "Unknown target."},
    };
    // Keys are matched exactly: "XTU", " xtu" and "specialK" are unknown although their trimmed or
    // lower-case forms are known. The messages do not depend on whether a page could really be
    // opened.
    for (const auto& [key, message] : messages) EXPECT_EQ(guides::launchTool(key), message) << key;

    // The third XTU candidate starts when the first two are missing.
    fs::path xtu3 = program("pf/Intel/Intel(R) Extreme Tuning Utility/Client/XTU3.exe");
    // The program was added after the loop had already asked for "xtu", so the launcher has to
    // look at the disk on each call to find it.
    EXPECT_EQ(guides::launchTool("xtu"), "Opening Intel XTU...");
    // Waiting here also makes sure the mark is written before it is deleted below; a mark arriving
    // later would look like a second start.
    EXPECT_EQ(waitForMark(xtu3), "");
    // The first candidate that exists wins.
    fs::path perfTune = program("pf86/Intel/Intel(R) Extreme Tuning Utility/Client/PerfTune.exe");
    // Both candidates exist now. With the old mark gone, a new one next to XTU3.exe would mean the
    // fallback was started in place of the first candidate.
    fs::remove(xtu3.string() + ".ran");
    EXPECT_EQ(guides::launchTool("xtu"), "Opening Intel XTU...");
    EXPECT_EQ(waitForMark(perfTune), "");
    EXPECT_FALSE(fs::exists(xtu3.string() + ".ran"));
    // A bare name on the search path.
    program("bin/nvcplui.exe");
    // Control Panel is found by its bare name, so placing the program in bin is enough to turn the
    // "Couldn't find" message into this one.
    EXPECT_EQ(guides::launchTool("nvcp"), "Opening NVIDIA Control Panel...");
}

// Follows the search for SKIF.exe from nothing installed, to a copy under LOCALAPPDATA, to a
// second copy under the documents folder. At each stage findSKIF, the arm, stop and open actions
// and the general launcher are compared. The order of the steps matters, as each stage builds on
// the files of the one before.
TEST_F(ToolFolders, SpecialKFoundWhereTheLauncherDoesNotLook) {
    EXPECT_EQ(guides::findSKIF(), "");
    // With no SKIF.exe to be found, arming fails and says what to do, while "open" falls back to
    // the web page.
    auto sk = guides::specialK("arm");
    EXPECT_FALSE(sk.Ok);
    EXPECT_EQ(sk.Message, "Couldn't find SKIF.exe. Open Special K (SKIF) once, then try again.");
    sk = guides::specialK("open");
    EXPECT_EQ(sk.Message, "SKIF not found - opened the Special K page. Run SKIF once so TRAXELON can find it.");

    // Only under LOCALAPPDATA: the catalogue and the injector control find it, the launcher does not.
    fs::path skif = program("local/Programs/Special K/SKIF.exe");
    EXPECT_EQ(guides::findSKIF(), skif.string());
    sk = guides::specialK("arm");
    EXPECT_TRUE(sk.Ok);
    EXPECT_EQ(sk.Message, "Special K armed - launch your game, it injects then auto-stops.");
    // Arming passes the two words "Start Temp" to SKIF and stopping passes "Stop"; the mark shows
    // what was really handed over, not just the message.
    EXPECT_EQ(waitForMark(skif), "Start Temp");
    // The mark of the first start must go before the next action, or waitForMark would return
    // "Start Temp" at once.
    fs::remove(skif.string() + ".ran");
    EXPECT_EQ(guides::specialK("stop").Message, "Special K injection stopped.");
    EXPECT_EQ(waitForMark(skif), "Stop");
    fs::remove(skif.string() + ".ran");
    // Actions are matched by letter case. "Arm" is not "arm", so it opens SKIF without arguments
    // and injects nothing.
    EXPECT_EQ(guides::specialK("Arm").Message, "Opening Special K (SKIF)...");
    EXPECT_EQ(waitForMark(skif), "");
    EXPECT_EQ(guides::launchTool("specialk"), "Opening the Special K page...");

    // The documents folder comes first.
    fs::path docs = program("user/Documents/My Mods/SpecialK/SKIF.exe");
    // The copy under LOCALAPPDATA is still there, so this checks the order of the search and not
    // just that the new place is known.
    EXPECT_EQ(guides::findSKIF(), docs.string());
    EXPECT_EQ(guides::launchTool("specialk"), "Opening Special K (SKIF)...");
}

// Looks up a game by name on a wiki: blank input is refused, the name is trimmed for the message,
// and a long name is neither cut nor refused. The escaping of the name for the query is checked by
// itself.
TEST_F(ToolFolders, GameLookup) {
    EXPECT_EQ(guides::gameFix(""), "Type a game name first.");
    EXPECT_EQ(guides::gameFix(" \t  "), "Type a game name first.");
    EXPECT_EQ(guides::gameFix("  Elden Ring "), "Opening PCGamingWiki for Elden Ring...");
    std::string longName(10000, 'x');
    EXPECT_EQ(guides::gameFix(longName), "Opening PCGamingWiki for " + longName + "...");

    // Letters, digits and - _ . ~ stay as they are and a space becomes a plus. Other characters
    // are written byte by byte in upper-case hex, so é, which is two bytes in UTF-8, gives %C3%A9.
    // A real plus must become %2B, or it would be read back as a space.
    const std::vector<std::pair<std::string, std::string>> escapes = {
        {"Elden Ring", "Elden+Ring"},
        {"Baldur's Gate 3", "Baldur%27s+Gate+3"},
        {"a&b=c?d#e/f", "a%26b%3Dc%3Fd%23e%2Ff"},
        {"\"quoted\" 100%", "%22quoted%22+100%25"},
        {"Pokémon", "Pok%C3%A9mon"},
        {"a+b~c_d.e-f", "a%2Bb~c_d.e-f"},
        {"line\nbreak", "line%0Abreak"},
    };
    for (const auto& [in, out] : escapes) EXPECT_EQ(guides::queryEscape(in), out) << in;
    // The address ends right after the equals sign, so the escaped name can be appended to it
    // directly.
    EXPECT_EQ(guides::pageAddress("pcgwsearch"), "https://www.pcgamingwiki.com/w/index.php?search=");
}

// Checks which update rows appear for a set of graphics adapters. Each vendor found adds its rows,
// and the two closing rows are there in each case.
TEST(DriverGuides, UpdateRowsByVendorMix) {
    struct Case {
        Names gpus;
        std::vector<std::string> rows;
    };
    const std::string nvTool = "NVIDIA — recommended tool", nvClean = "NVIDIA — clean install for crashes",
                      amdTool = "AMD — recommended tool", amdClean = "AMD — clean install for crashes",
                      intel = "Intel — recommended tool", why = "Why TRAXELON won't auto-install",
                      after = "After updating";
    // The groups come in the order NVIDIA, AMD, Intel, whatever the order of the adapters: the
    // laptop that lists its Intel graphics first still gets the NVIDIA rows first. Intel has no
    // clean install row. When no vendor is recognised, with no adapters known or a basic display
    // adapter, all three groups are shown rather than none.
    const std::vector<Case> cases = {
        {Machine::one("NVIDIA GeForce RTX 4070"), {nvTool, nvClean, why, after}},
        {Machine::one("AMD Radeon RX 7900 XTX"), {amdTool, amdClean, why, after}},
        {Machine::one("Intel(R) Arc(TM) A770 Graphics"), {intel, why, after}},
        {std::vector<std::string>{"Intel(R) UHD Graphics", "NVIDIA GeForce RTX 4060 Laptop GPU"},
         {nvTool, nvClean, intel, why, after}},
        {std::vector<std::string>{"AMD Radeon(TM) Graphics", "NVIDIA GeForce RTX 4060 Laptop GPU"},
         {nvTool, nvClean, amdTool, amdClean, why, after}},
        {std::nullopt, {nvTool, nvClean, amdTool, amdClean, intel, why, after}},
        {Machine::one("Microsoft Basic Display Adapter"), {nvTool, nvClean, amdTool, amdClean, intel, why, after}},
    };
    for (const auto& c : cases) {
        Machine m(c.gpus, std::nullopt);
        // gpuVendors reads the adapters from the Machine above, and no driver version is passed,
        // so this comparison covers headings alone.
        EXPECT_EQ(names(guides::driverUpdateFor(guides::gpuVendors(), std::nullopt)), c.rows)
            << (c.gpus ? c.gpus->front() : "(none)");
    }

    // The three flags are NVIDIA, AMD and Intel, in that order. The driver version is added to the
    // end of the first row's text.
    Rows rows = guides::driverUpdateFor({true, false, false}, "560.94");
    EXPECT_EQ(rows[0].Value,
              "Open the NVIDIA App > Drivers tab > Check for updates. It detects your exact GPU and installs the "
              "signed driver. (you're on 560.94)");
    rows = guides::driverUpdateFor({true, false, false}, std::nullopt);
    // "(current version unknown)" is 25 characters long, so this compares just the end of the
    // text.
    EXPECT_EQ(rows[0].Value.substr(rows[0].Value.size() - 25), "(current version unknown)");
    EXPECT_EQ(rows[2].Value,
              "It won't silently download and run driver installers — a wrong-driver pick causes black screens, and "
              "auto-fetch-and-run is exactly how driver-updater malware behaves. The vendor tools do it safely with "
              "correct detection.");
}

// Checks the eight clean install steps. Only the download step and the install step are compared
// per vendor; the headings are compared once, with no vendor set.
TEST(DriverGuides, CleanInstallByVendor) {
    struct Case {
        guides::GpuVendors v;
        const char* step1;
        const char* step5;
    };
    // One vendor is named when several are present: NVIDIA comes before AMD, and Intel alone gets
    // the general wording. The last case, with no vendor, leaves step 1 as null so that the loop
    // passes over it.
    const std::vector<Case> cases = {
        {{true, true, true},
         "While your current driver still works, download DDU and the latest NVIDIA driver (nvidia.com/drivers) "
         "(buttons below). Get them before removing anything.",
         "Run the NVIDIA installer, choose Custom (Advanced), and tick 'Perform a clean installation'."},
        {{false, true, true},
         "While your current driver still works, download DDU and the latest AMD driver (amd.com/support) (buttons "
         "below). Get them before removing anything.",
         "Run the AMD installer; its Factory Reset option also does a clean install if you skipped DDU."},
        {{false, false, true},
         "While your current driver still works, download DDU and your GPU's latest driver (buttons below). Get them "
         "before removing anything.",
         "After the reboot, run the installer you downloaded in Step 1."},
        {{}, nullptr, "After the reboot, run the installer you downloaded in Step 1."},
    };
    for (const auto& c : cases) {
        Rows rows = guides::cleanInstallFor(c.v);
        // Asserted before the rows are indexed, since a shorter list would make rows[4] read out
        // of bounds.
        ASSERT_EQ(rows.size(), 8u);
        if (c.step1) EXPECT_EQ(rows[0].Value, c.step1);
        EXPECT_EQ(rows[4].Name, "Step 5 — Install the fresh driver");
        EXPECT_EQ(rows[4].Value, c.step5);
    }
    Rows rows = guides::cleanInstallFor({});
    EXPECT_EQ(names(rows), (std::vector<std::string>{
                               "Step 1 — Download everything FIRST", "Step 2 — Stop Windows auto-installing",
                               "Step 3 — Boot into Safe Mode", "Step 4 — Run DDU", "Step 5 — Install the fresh driver",
                               "Step 6 — Reboot + reconnect", "Why removal isn't automated here",
                               "This is the real crash fix"}));
    EXPECT_EQ(rows[6].Value,
              "Stripping a live GPU driver from a running desktop risks a black screen / no display output. Removal "
              "must happen in Safe Mode via DDU — TRAXELON sets you up and opens the tools, it won't rip out your "
              "driver from the background.");
    // The em dash is the three bytes of U+2014.
    EXPECT_EQ(rows[0].Name.substr(7, 3), "\xE2\x80\x94");
}

// normGame trims the name, lowers its case and maps known aliases to one key. A name it does not
// know comes back as it is, so "fallout 4" with a space does not become "fallout4".
TEST(ModGuides, GameKeysAndHeap) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"  SkyrimSpecialEdition \t", "skyrimse"}, {"SSE", "skyrimse"},         {"fnv", "falloutnv"},
        {"NewVegas", "falloutnv"},                 {"fallout", "fallout4"},     {"OblivionRemastered", "oblivion"},
        {"Witcher3", "witcher3"},                  {"fallout 4", "fallout 4"},  {"", ""},
        {"general", "general"},
    };
    for (const auto& [in, key] : keys) EXPECT_EQ(guides::normGame(in), key) << in;

    // From 12 to 24 GB the heap is half the memory, rounded down, so 15 gives 7. It stops growing
    // at 12 GB and does not go below 3 GB. With 8 GB it is 3 and not half, which leaves more for
    // the system.
    const std::vector<std::pair<std::int64_t, std::int64_t>> heaps = {
        {8, 3}, {15, 7}, {16, 8}, {24, 12}, {32, 12}, {64, 12}, {1, 3}, {12, 6}, {18, 9}};
    for (const auto& [ram, heap] : heaps) EXPECT_EQ(guides::minecraftHeapGB(ram), heap) << ram;
}

// Checks the modding tips as a whole: lead rows that depend on the game, followed by rows shared
// by all of them. The row count is checked for each game, and the text just for the rows listed.
TEST(ModGuides, TipsByGameAndMemory) {
    struct Case {
        std::string game;
        std::string tier;
        std::int64_t vram, ram;
        std::size_t count;
        std::vector<std::pair<std::size_t, std::string>> values;  // row index → value
    };
    const std::string texSmall = "Stick to 1K-2K texture packs; skip 4K overhauls (you'll run out of VRAM)";
    const std::string texLarge = "4K texture overhauls are fine on your VRAM";
    const std::string texMid = "2K texture packs are fine; 4K selectively";
    // Texture advice follows video memory: 4 GB gets the small packs, 12 and 16 GB the large ones,
    // and 8 GB the middle wording, which unknown memory given as 0 gets too. For Cyberpunk the
    // pool is video memory less 1 GB, so 12 gives 11, while the 4 GB card gets wording without a
    // figure. A name without tips of its own, such as "halo", gets the general rows.
    const std::vector<Case> cases = {
        {" SkyrimSpecialEdition ", "high", 8, 32, 9,
         {{0, "Use Mod Organizer 2 or Vortex + LOOT for Skyrim Special Edition. MO2's virtual file system keeps "
              "your install clean and conflicts visible."},
          {1, "Install SKSE64 - most quality mods need it. Launch the game THROUGH it, not the normal exe."},
          {4, texMid}}},
        {"fnv", "mid", 4, 16, 9, {{1, "Install NVSE - most quality mods need it. Launch the game THROUGH it, not the "
                                      "normal exe."},
                                  {4, texSmall}}},
        {"minecraft", "mid", 16, 15, 8,
         {{0, "Allocate ~7 GB: set -Xmx7G in your launcher. More is NOT better - it lengthens GC pauses."},
          {3, texLarge}}},
        {"minecraft", "mid", 0, 64, 8, {{0, "Allocate ~12 GB: set -Xmx12G in your launcher. More is NOT better - it "
                                            "lengthens GC pauses."}}},
        // Unknown system memory counts as 16 GB.
        {"minecraft", "mid", 0, 0, 8, {{0, "Allocate ~8 GB: set -Xmx8G in your launcher. More is NOT better - it "
                                           "lengthens GC pauses."},
                                       {3, texMid}}},
        {"cyberpunk", "high", 12, 32, 17,
         {{4, "set the video memory pool to ~11 GB (about 1 GB under your 12 GB VRAM) to cut streaming stutter"},
          {8, "Path Tracing: only on high-end RTX (4080/4090/5080/5090) with DLSS Performance + Frame Gen"},
          {12, texLarge}}},
        {"CyberPunk", "mid", 4, 32, 17,
         {{4, "match the video memory pool to your VRAM (about 1 GB below total)"},
          {8, "Path Tracing: skip it on your card - too heavy; use standard RT (or off) + DLSS instead"}}},
        {"halo", "entry", 0, 8, 7, {{0, "Install Vortex (button below), link this game, and pull mods from Nexus. "
                                        "Vortex auto-handles deployment and flags conflicts."}}},
        {"", "entry", 0, 8, 7, {}},
        {"rimworld", "mid", 6, 16, 6, {{0, "Harmony and core libraries go at the TOP. Use RimPy / RimSort to "
                                           "auto-sort - most errors are order or a missing dependency."}}},
        {"darksouls3", "mid", 6, 16, 7, {}},
        {"lethalcompany", "mid", 6, 16, 7, {}},
        {"monsterhunter", "mid", 6, 16, 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        Rows rows = guides::moddedTipsFor(c.game, c.tier, c.vram, c.ram);
        // Stops this test if the count is wrong, because the row numbers in values are used as
        // indexes without a check.
        ASSERT_EQ(rows.size(), c.count);
        for (const auto& [i, v] : c.values) EXPECT_EQ(rows[i].Value, v) << i;
        // The texture row is fifth from the end whatever number of lead rows comes before it: row
        // 4 of 9 for Skyrim, row 12 of 17 for Cyberpunk. The shortest list has 6 rows, so the
        // subtraction cannot wrap around.
        EXPECT_EQ(rows[rows.size() - 5].Name, "Texture mods vs your VRAM");
        EXPECT_EQ(rows.back().Name, "Reality check");
        EXPECT_EQ(rows.back().Value,
                  "Modded games are usually CPU single-thread + memory bound - fewer script-heavy mods and more free "
                  "RAM help more than any system tweak.");
    }
    // modLead is called with a key that is already normalised, unlike moddedTipsFor, which also
    // takes raw names such as " SkyrimSpecialEdition ".
    EXPECT_EQ(guides::modLead("skyrimse", 16)[1].Name, "Script extender (SKSE64)");
}

TEST(ModGuides, CrashTriageLeadRows) {
    // Each entry holds the game, the number of rows and the heading of the first row. Eight rows
    // is the general list, which unknown and empty names get; the games known here have one to
    // four more and start with advice of their own. "SSE" and "fallout" show that aliases are
    // resolved here as well. The name made of 10000 quotes checks that a long, odd name simply
    // counts as unknown.
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"cyberpunk", 11, "#1 cause: framework version mismatch"},
        {"SSE", 12, "Plugin limit (Skyrim Special Edition)"},
        {"fallout", 12, "Plugin limit (Fallout 4)"},
        {"starfield", 12, "Plugin limit (Starfield)"},
        {"witcher3", 10, "Run Script Merger"},
        {"bg3", 10, "Load order + Script Extender"},
        {"sekiro", 10, "Play OFFLINE with mods"},
        {"monsterhunter", 9, "Loader / framework"},
        {"stardew", 9, "SMAPI names the culprit"},
        {"valheim", 9, "BepInEx + version match"},
        {"rimworld", 9, "Load order + Harmony"},
        {"bannerlord", 9, "Module order + version"},
        {"dragonsdogma2", 9, "Loader + patch match"},
        {"minecraft", 8, "1 - Read the crash log first"},
        {"general", 8, "1 - Read the crash log first"},
        {"", 8, "1 - Read the crash log first"},
        {std::string(10000, '"'), 8, "1 - Read the crash log first"},
    };
    for (const auto& [game, count, first] : cases) {
        Rows rows = guides::crashTriage(game);
        // The name is cut to 20 characters in the message so that the 10000-character one does not
        // flood the output.
        EXPECT_EQ(rows.size(), count) << game.substr(0, 20);
        // An empty list would make rows[0] and rows.back() undefined, so the test stops here
        // first.
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].Name, first) << game.substr(0, 20);
        EXPECT_EQ(rows.back().Name, "Honest bottom line");
    }
    // The heading names the script extender of the game asked for, while the text under it covers
    // Skyrim and Fallout 4 together.
    Rows fo4 = guides::crashTriage("fallout4");
    EXPECT_EQ(fo4[2].Name, "Engine fixes + F4SE");
    EXPECT_EQ(fo4[2].Value,
              "Install F4SE and the engine-fix mod (SSE Engine Fixes for Skyrim SE, Buffout 4 + Address Library for "
              "Fallout 4). These resolve a large share of CTDs.");
    // The two guides keep their own wording for the same game.
    EXPECT_NE(guides::crashTriage("rimworld")[0].Value, guides::modLead("rimworld", 16)[0].Value);
}

}  // namespace
