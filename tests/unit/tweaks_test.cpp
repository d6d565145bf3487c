/*
 * Tests the tweaks functions in three ways: by feeding text and readings to their parsers, by
 * swapping in fake latency callbacks, and by pointing PATH at fake programs or at nowhere. Table
 * tests keep inputs beside expected results and name the failing row in most checks. Several
 * functions work on process-wide state such as PATH, the administrator flag and the latency mode.
 * The helper structs therefore change that state in their constructors and undo it in their
 * destructors, so a test must keep its helper alive until its last call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "advice/advice.h"
#include "platform/posix/procfs.h"
#include "tweaks/tweaks.h"

namespace {

const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
const char* kHigh = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
const char* kSaver = "a1841308-3541-4fab-bc81-f71556f20b4a";
const char* kUltimate = "e9a42b02-d5df-448d-aa00-03f14749eb61";
const char* kUltimate2 = "2e8f4c1a-0b6d-4d3e-9c5a-7f1e2d3c4b5a";

// Builds one scheme line in the form powercfg prints, with the active mark after the closing
// parenthesis. It ends in CR LF, so a parser has to stop before the carriage return as well.
std::string scheme(const std::string& guid, const std::string& name, bool active = false) {
    return "Power Scheme GUID: " + guid + "  (" + name + ")" + (active ? " *" : "") + "\r\n";
}

// Puts the listing's heading above the schemes. The heading has a parenthesised part of its own,
// "(* Active)", which must not be taken for a scheme name.
std::string list(const std::vector<std::string>& schemes) {
    std::string out = "\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n";
    for (const auto& s : schemes) out += s;
    return out;
}

// The choice goes by the name in parentheses, not by the GUID: the saver GUID under the name "High
// performance" is picked. Case is ignored, a name holding "ultimate" beats one holding "high
// performance" wherever it stands, and the last of two Ultimates wins. GUID and closed name must
// share a line, and the GUID comes back in the case it was printed in.
TEST(TweaksPowerPlan, PicksTheUltimateElseTheHighPerformanceScheme) {
    struct Case {
        const char* what;
        std::string output;
        // Empty when no scheme qualifies.
        std::string want;
    };
    const std::vector<Case> cases = {
        {"only the stock plans", list({scheme(kBalanced, "Balanced", true), scheme(kSaver, "Power saver")}), ""},
        {"High performance", list({scheme(kBalanced, "Balanced", true), scheme(kHigh, "High performance")}), kHigh},
        {"Ultimate beside High performance, listed first",
         list({scheme(kUltimate, "Ultimate Performance"), scheme(kHigh, "High performance")}), kUltimate},
        {"Ultimate beside High performance, listed last",
         list({scheme(kHigh, "High performance"), scheme(kBalanced, "Balanced"), scheme(kUltimate, "Ultimate Performance")}),
         kUltimate},
        {"two Ultimates: the last one", list({scheme(kUltimate, "Ultimate Performance"), scheme(kUltimate2, "ultimate copy")}),
         kUltimate2},
        {"a name that merely contains the words, in another case",
         list({scheme(kBalanced, "My HIGH Performance gaming plan")}), kBalanced},
        {"upper-case GUID", list({scheme("8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", "High performance")}),
         "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C"},
        {"words split across two names count for neither", list({scheme(kBalanced, "High"), scheme(kSaver, "performance")}), ""},
        {"unreadable output", "\xff\xfe garbage (High performance)", ""},
        {"empty output", "", ""},
        {"a name running over lines", list({"Power Scheme GUID: " + std::string(kHigh) + " (High\r\nperformance)\r\n",
                                            scheme(kSaver, "High performance")}), kSaver},
        {"a GUID one digit too long", list({scheme(std::string(kHigh) + "0", "High performance")}), ""},
        {"a name never closed", list({"Power Scheme GUID: " + std::string(kHigh) + " (High performance"}), ""},
        // Outside text long enough to exhaust the stack of a recursive matcher.
        {"a huge name", list({scheme(kHigh, "High performance" + std::string(500000, 'x'))}), kHigh},
        {"huge runs of spaces", list({"GUID:" + std::string(500000, ' ') + kHigh + std::string(500000, ' ') + "(High performance)"}), kHigh},
        {"a huge run of GUID markers", std::string(200000, 'G') + "GUID:GUID:GUID:" + std::string(100000, '('), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tweaks::pickHighPerfScheme(c.output), c.want) << c.what;
}

// Both parsers pull the GUID out of a single scheme line, with or without a line end, and answer
// an empty string when there is none. That empty string is how a failed command shows up to their
// callers.
TEST(TweaksPowerPlan, ActiveAndDuplicatedSchemeGUIDs) {
    EXPECT_EQ(tweaks::parseActiveScheme("Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n"),
              kBalanced);
    EXPECT_EQ(tweaks::parseActiveScheme("no scheme here"), "");
    EXPECT_EQ(tweaks::parseActiveScheme(""), "");
    EXPECT_EQ(tweaks::parseDuplicateScheme("Power Scheme GUID: 4f2b6c1e-1234-4abc-9def-0123456789ab  (High performance)"),
              "4f2b6c1e-1234-4abc-9def-0123456789ab");
    EXPECT_EQ(tweaks::parseDuplicateScheme("Unable to perform operation."), "");
}

// No outside program can be found while this lives: every command fails to start.
struct NoPrograms {
    // Member initialisers run before the constructor body, so this reads PATH before it is
    // overwritten. The null check is needed because a std::string must not be built from a null
    // pointer.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    NoPrograms() { setenv("PATH", "/nonexistent-tx-path", 1); }
    ~NoPrograms() { setenv("PATH", saved.c_str(), 1); }
};

// With no program to start, each call below takes its failure path, so the results don't depend on
// the machine running the test.
TEST(TweaksPowerPlan, FailedSwitchMessageFollowsTheAdministratorFlag) {
    NoPrograms none;
    // The flag is global and other tests see it, hence the restore further down. The checks in
    // between are EXPECT, which carry on after a failure; an ASSERT would return early and skip
    // the restore.
    const bool saved = advice::specs.Admin;
    advice::specs.Admin = false;
    EXPECT_EQ(tweaks::setPerfMode(true), "Performance Mode needs admin - click 'Restart as admin' up top, then try again.");
    advice::specs.Admin = true;
    EXPECT_EQ(tweaks::setPerfMode(true), "Couldn't switch the power plan on this system.");
    advice::specs.Admin = saved;
    // A query that gets no answer reads as "off". That is why turning the mode off next reports
    // that it already was, and not a failure.
    EXPECT_FALSE(tweaks::perfModeState());
    EXPECT_EQ(tweaks::setPerfMode(false), "Performance Mode already off.");
    EXPECT_EQ(tweaks::activeScheme(), "");
    EXPECT_EQ(tweaks::resolveHighPerfScheme(), "");
    EXPECT_FALSE(tweaks::gameModeState());
    EXPECT_EQ(tweaks::setGameMode(true), "Couldn't change Game Mode.");
}

// Records the latency calls and plays a mouse whose values the test chooses.
struct FakeMouse {
    // In the order threshold1, threshold2, acceleration, which is also the order of the "set"
    // entries in the log.
    platform::MouseParams current{6, 10, 1};
    // When false, "get" reports failure and leaves the caller's struct untouched.
    bool getWorks = true;
    // One entry per callback in call order, so a test can check the sequence as well as the
    // values.
    std::vector<std::string> calls;
    FakeMouse() {
        // The callbacks capture this, so the object must stay where it is and must unhook them
        // before it goes away.
        tweaks::setLatencyCalls({
            [this](unsigned ms) { calls.push_back("begin " + std::to_string(ms)); return true; },
            [this](unsigned ms) { calls.push_back("end " + std::to_string(ms)); return true; },
            [this](platform::MouseParams& out) {
                calls.push_back("get");
                if (getWorks) out = current;
                return getWorks;
            },
            [this](const platform::MouseParams& m) {
                calls.push_back("set " + std::to_string(m.threshold1) + "," + std::to_string(m.threshold2) + "," +
                                std::to_string(m.acceleration));
                // Kept so that a later "get" sees what the mode last wrote, as with a real mouse.
                current = m;
                return true;
            },
        });
    }
    // The order matters. The mode outlives the test, so it is switched off first, while the fakes
    // still take the restoring calls; only then are the callbacks dropped, which would otherwise
    // point into a destroyed object.
    ~FakeMouse() {
        (void)tweaks::setLatencyMode(false);
        tweaks::setLatencyCalls({});
    }
};

// Switching on starts the timer, reads the mouse and then zeroes it; switching off ends the timer
// and writes the saved values back. Repeating a switch only changes the message.
TEST(TweaksLatency, OnThenOffRestoresTheMouseValuesReadWhenItWentOn) {
    FakeMouse mouse;
    EXPECT_EQ(tweaks::setLatencyMode(true), "Latency Mode on: 1 ms system timer + mouse acceleration off.");
    EXPECT_TRUE(tweaks::latencyState());
    EXPECT_EQ(tweaks::setLatencyMode(true), "Latency Mode already on.");
    // The user changes the mouse meanwhile; the restore still puts back what was read at turn-on.
    mouse.current = {1, 2, 0};
    EXPECT_EQ(tweaks::setLatencyMode(false), "Latency Mode off: timer + mouse settings restored.");
    EXPECT_EQ(tweaks::setLatencyMode(false), "Latency Mode already off.");
    EXPECT_FALSE(tweaks::latencyState());
    // Four switches were asked for but only two acted: the repeated on and off left no entry. The
    // last entry is 6,10,1 from the read at turn-on, not the 1,2,0 set in between.
    EXPECT_EQ(mouse.calls, (std::vector<std::string>{"begin 1", "get", "set 0,0,0", "end 1", "set 6,10,1"}));

    // A second round reads the values afresh.
    mouse.calls.clear();
    mouse.current = {4, 8, 2};
    (void)tweaks::setLatencyMode(true);
    (void)tweaks::setLatencyMode(false);
    EXPECT_EQ(mouse.calls, (std::vector<std::string>{"begin 1", "get", "set 0,0,0", "end 1", "set 4,8,2"}));
}

// The first round leaves 6,10,1 in the module's saved values. In the second the read fails, yet
// the mode still goes on, and switching off writes the values from the first round.
TEST(TweaksLatency, FailedCallsStillCountAsOn) {
    FakeMouse mouse;
    (void)tweaks::setLatencyMode(true);
    (void)tweaks::setLatencyMode(false);  // saves {6,10,1}
    mouse.getWorks = false;
    // Drops the first round's entries, so the last entry checked below can only come from the
    // second round.
    mouse.calls.clear();
    EXPECT_EQ(tweaks::setLatencyMode(true), "Latency Mode on: 1 ms system timer + mouse acceleration off.");
    EXPECT_TRUE(tweaks::latencyState());
    (void)tweaks::setLatencyMode(false);
    // A failed read leaves the saved values as they were, as the Windows call does.
    EXPECT_EQ(mouse.calls.back(), "set 6,10,1");
}

// No FakeMouse here, so the module's own calls are used. The messages match the successful case
// because they don't depend on what those calls return. The test ends with the mode off, as the
// other latency tests expect to find it.
TEST(TweaksLatency, OnLinuxTheSystemCallsFailAndTheModeStillSwitches) {
    EXPECT_EQ(tweaks::setLatencyMode(true), "Latency Mode on: 1 ms system timer + mouse acceleration off.");
    EXPECT_EQ(tweaks::setLatencyMode(false), "Latency Mode off: timer + mouse settings restored.");
}

// The name is trimmed, lower-cased and given exactly one ".exe": "  Game.EXE " and "Game" both
// become "game.exe". Inner spaces and "+" are kept, while quotes, slashes, semicolons, "$" and
// parentheses make the whole name refused, not stripped. Being protected is no matter here:
// "explorer" still gets its image name.
TEST(TweaksKill, ImageNames) {
    struct Case {
        const char* name;
        const char* image;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"Game", "game.exe"},
        {"  Game.EXE ", "game.exe"},
        {"my game+1", "my game+1.exe"},
        {"explorer", "explorer.exe"},
        {"a'b", ""},
        {"a;b", ""},
        {"a\\b", ""},
        {"a\"b", ""},
        {"   ", ""},
        {"", ""},
        {"x/y", ""},
        {"$(calc)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tweaks::killImageName(c.name), c.image) << c.name;
    // The limit of 64 characters applies before the suffix is added: 64 letters give a
    // 68-character result, and 65 are refused.
    EXPECT_EQ(tweaks::killImageName(std::string(64, 'a')), std::string(64, 'a') + ".exe");
    EXPECT_EQ(tweaks::killImageName(std::string(65, 'a')), "");
}

// The protected list is compared with the normalised name, so capitals, outer spaces or a missing
// ".exe" don't get a name past it.
TEST(TweaksKill, ProtectedAndInvalidNamesRunNothing) {
    for (const char* name : {"Explorer", "EXPLORER.EXE", " explorer.exe ", "svchost", "TRAXELON.exe"}) {
        auto r = tweaks::killProcess(name);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Message.ends_with(" is a protected system process - not closing it.")) << r.Message;
    }
    // The message shows the normalised name, not the text passed in.
    EXPECT_EQ(tweaks::killProcess("Explorer").Message, "explorer.exe is a protected system process - not closing it.");
    EXPECT_EQ(tweaks::killProcess("bad;name").Message, "Invalid process name.");
    // Adding or removing a protected name fails here until this count is changed with it.
    EXPECT_EQ(tweaks::killProtected.size(), 20u);
}

// Accepts a drive letter followed by ":\" or a "\\server" path, ending in ".exe" in either case.
// Forward slashes, drive-relative paths such as "C:game.exe" and line breaks are refused, and a
// shortcut doesn't pass by having ".exe" before ".lnk".
TEST(TweaksGpuPref, PathRules) {
    struct Case {
        std::string path;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"C:\\Games\\game.exe", true},
        {"d:\\x\\GAME.EXE", true},
        {"\\\\server\\share\\game.exe", true},
        {"C:\\Games\\game.lnk", false},
        {"C:\\Games\\game.exe.lnk", false},
        {"Games\\game.exe", false},
        {"game.exe", false},
        {"C:game.exe", false},
        {"C:/Games/game.exe", false},
        {"/usr/bin/game.exe", false},
        {"\\game.exe", false},
        {"", false},
        {"C:\\Games\\two\nlines.exe", false},
        {"C:\\Games\\return\r.exe", false},
        // Long enough to exhaust the stack of a recursive matcher.
        {"C:\\" + std::string(100000, 'a') + ".exe", true},
        {"\\\\" + std::string(100000, 'a') + ".txt", false},
    };
    for (const auto& c : cases) {
        auto err = tweaks::checkExePath(c.path);
        EXPECT_EQ(!err.has_value(), c.ok) << c.path;
        // Covers both outcomes in one check: a refused path must carry exactly this text, while an
        // accepted one has no error and falls back to the same text.
        EXPECT_EQ(err.value_or("need an absolute path to a .exe"), "need an absolute path to a .exe");
    }
    // The action trims first, and refuses a missing file before any command.
    EXPECT_EQ(tweaks::forceGPUPref("  game.exe ", 2), "need an absolute path to a .exe");
    // The shape is right once trimmed, so this gets past the path rules and stops at the check
    // that the file exists.
    EXPECT_EQ(tweaks::forceGPUPref(" C:\\Nowhere\\game.exe ", 2), "that .exe path doesn't exist");
    // The action wraps the reason in a sentence that names only the last part of the path.
    auto r = tweaks::gpuPrefAction("C:\\Games\\shortcut.lnk", "1");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "Couldn't set GPU preference for shortcut.lnk (need an absolute path to a .exe).");
}

TEST(TweaksPower, SourceFromTheSystemReading) {
    using S = platform::PowerStatus;
    struct Case {
        // Empty stands for a failed system call, which reads as mains power, 100 percent and no
        // battery.
        std::optional<S> status;
        bool onAC;
        std::int64_t battery;
        bool hasBattery;
    };
    // The fields are line status, battery flag and percent. Line status 255 counts as neither on
    // mains nor having a battery, though its 80 percent is still passed on; 128 in the flag means
    // no battery, and the unknown percent 255 becomes 0.
    const std::vector<Case> cases = {
        {std::nullopt, true, 100, false},                // the call failed
        {S{1, 128, 255}, true, 0, false},                // desktop: no battery, unknown percent
        {S{0, 0, 57}, false, 57, true},                  // laptop on battery
        {S{1, 8, 100}, true, 100, true},                 // laptop charging, full
        {S{255, 1, 80}, false, 80, false},               // unknown line status
        {S{1, 1, 101}, true, 0, true},                   // a percent above 100 reads as 0
    };
    for (const auto& c : cases) {
        auto p = tweaks::powerSourceFrom(c.status);
        EXPECT_EQ(p.OnAC, c.onAC);
        EXPECT_EQ(p.Battery, c.battery);
        EXPECT_EQ(p.HasBattery, c.hasBattery);
    }
}

// Chains the two conversions, from supply entries to the Windows-style reading and on to the power
// source, so both platforms are held to the same results.
TEST(TweaksPower, LinuxSuppliesAsTheWindowsReading) {
    using P = platform::procfs::PowerSupply;
    auto read = [](const std::vector<P>& s) { return tweaks::powerSourceFrom(platform::procfs::powerFromSupplies(s)); };
    auto desktop = read({});
    EXPECT_TRUE(desktop.OnAC);
    EXPECT_EQ(desktop.Battery, 0);
    EXPECT_FALSE(desktop.HasBattery);
    // The fields are type, online, capacity and status as raw text. The trailing line feeds must
    // not spoil the number or the status.
    auto onBattery = read({{"Mains", "0", "", ""}, {"Battery", "", "42\n", "Discharging\n"}});
    EXPECT_FALSE(onBattery.OnAC);
    EXPECT_EQ(onBattery.Battery, 42);
    EXPECT_TRUE(onBattery.HasBattery);
    // The battery comes before the mains here, so the result can't depend on the order of the
    // entries.
    auto charging = read({{"Battery", "", "90", "Charging"}, {"Mains", "1", "", ""}});
    EXPECT_TRUE(charging.OnAC);
    EXPECT_EQ(charging.Battery, 90);
    // With no mains entry the battery's status decides, and "Discharging" means off mains. A
    // capacity that is no number reads as 0.
    auto noMainsEntry = read({{"Battery", "", "bogus", "Discharging"}});
    EXPECT_FALSE(noMainsEntry.OnAC);
    EXPECT_EQ(noMainsEntry.Battery, 0);
}

// A process name may itself hold spaces and parentheses, so it runs to the last ")". After it come
// the state and the parent: "S 77" gives parent 77. The last line below stops after the state and
// is refused.
TEST(TweaksProcesses, ProcStatLines) {
    auto p = platform::procfs::parseProcStat("1234 (my (odd) name) S 77 1234 1234 0 -1 4194560");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->comm, "my (odd) name");
    EXPECT_EQ(p->parentPid, 77u);
    EXPECT_FALSE(platform::procfs::parseProcStat("garbage"));
    EXPECT_FALSE(platform::procfs::parseProcStat("12 (x) S"));
}

// The running test is the one process sure to be in the snapshot, so it serves as the probe.
TEST(TweaksProcesses, SnapshotHoldsThisProcess) {
    auto procs = platform::processSnapshot();
    ASSERT_TRUE(procs);
    bool self = false;
    for (const auto& p : *procs)
        if (p.pid == platform::currentPid()) self = !p.exeFile.empty();
    EXPECT_TRUE(self);
    EXPECT_GE(tweaks::freeRAM(), 0);
}

// The fake outside programs of tests/fakes on PATH, answering by the rules the test writes.
struct Fakes {
    // The process id keeps test processes running at the same time out of each other's rules and
    // logs.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tx-fakes-" + std::to_string(::getpid()));
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    Fakes() {
        std::filesystem::create_directories(dir);
        // TX_FAKES_DIR is a string literal joined on by the compiler. It comes first so that the
        // fakes hide real programs of the same name, while the system directories stay reachable
        // behind it.
        setenv("PATH", TX_FAKES_DIR ":/usr/bin:/bin", 1);
        setenv("TX_FAKE_DIR", dir.c_str(), 1);
    }
    ~Fakes() {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("TX_FAKE_DIR");
        std::filesystem::remove_all(dir);
    }
    // Writes the program's answers and drops its old log, so log() then shows only calls made
    // since. The stream is a temporary that closes at the end of its statement, so the file is
    // complete before a program can read it.
    void rules(const std::string& program, const std::string& json) {
        std::ofstream(dir / (program + ".json")) << json;
        std::filesystem::remove(dir / (program + ".log"));
    }
    // A missing file reads as an empty string, which is how a test sees that the program never
    // ran.
    std::string log(const std::string& program) {
        std::ifstream in(dir / (program + ".log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(TweaksPriority, MessagesFollowTheScriptsAnswer) {
    Fakes fakes;
    fakes.rules("powershell", R"([{"stdout": "ok\r\n"}])");
    EXPECT_EQ(tweaks::setPriorityHigh(" Game.exe "), "Set game to High priority.");
    // The script gets the name without ".exe", trimmed and in lower case, since Get-Process
    // expects it without the extension.
    EXPECT_NE(fakes.log("powershell").find("Get-Process -Name 'game' -ErrorAction"), std::string::npos);
    fakes.rules("powershell", R"([{"stdout": "notrunning\r\n"}])");
    EXPECT_EQ(tweaks::setPriorityHigh("Game"), "game isn't running yet - re-apply once it's open.");
    fakes.rules("powershell", R"([{"exit": 1}])");
    EXPECT_EQ(tweaks::setPriorityHigh("Game"), "Priority for game failed (try Administrator).");
    // The fake would answer "ok" here, so an empty message together with an empty log shows that
    // the name was refused before anything started.
    fakes.rules("powershell", R"([{"stdout": "ok"}])");
    EXPECT_EQ(tweaks::setPriorityHigh("bad'name"), "");
    EXPECT_EQ(fakes.log("powershell"), "");
}

// The name sits between single quotes in the script, where a quote inside it would end the string
// early. Names holding one are therefore refused and give an empty message.
TEST(TweaksPriority, ScriptCarriesTheSanitisedName) {
    EXPECT_EQ(tweaks::priorityScript("game"),
              "$p=Get-Process -Name 'game' -ErrorAction SilentlyContinue; if($p){$p|ForEach-Object{$_.PriorityClass="
              "'High'}; Write-Output 'ok'}else{Write-Output 'notrunning'}");
    EXPECT_EQ(tweaks::setPriorityHigh("x'; Stop-Computer; '"), "");
    EXPECT_EQ(tweaks::setPriorityHigh("   "), "");
}

// Keys must match exactly: neither capitals nor a leading space are forgiven, unlike the process
// names above.
TEST(TweaksCpuPower, UnknownKeysRunNothing) {
    for (const char* key : {"Cool", "COOL", "turbo", "", " cool"}) EXPECT_EQ(tweaks::applyCpuPower(key).Error, "unknown profile") << key;
    ASSERT_EQ(tweaks::cpuPowerProfiles.size(), 4u);
}

}  // namespace
