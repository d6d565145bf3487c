/*
 * Runs the journal of core against real files in a temporary APPDATA folder, then checks how the
 * tweaks code uses it to put system settings back. Each change goes to memory and to journal.json;
 * loadJournal replaces the memory with what the file holds, while journalSnapshot reads memory
 * alone. That state outlives a single test, so the tests using it call loadJournal before relying
 * on its contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boost/boost.h"
#include "core/core.h"
#include "temp_appdata.h"
#include "tweaks/tweaks.h"

namespace {

namespace fs = std::filesystem;

// Every test of this binary writes its journal under a folder of its own, never beside the tests.
struct RunAppData : ::testing::Environment {
    // The process id in the name keeps test runs that overlap from sharing a folder.
    fs::path dir = fs::temp_directory_path() / ("tx-unit-appdata-" + std::to_string(::getpid()));
    void SetUp() override { setenv("APPDATA", dir.c_str(), 1); }
    void TearDown() override { fs::remove_all(dir); }
};
// The initializer runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* runAppData = ::testing::AddGlobalTestEnvironment(new RunAppData);

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using Journal = TempAppData;

}  // namespace

TEST_F(Journal, EveryChangeRewritesTheFileAndRemovalTakesOneOccurrenceEach) {
    EXPECT_EQ(core::loadJournal().ClosedApps.size(), 0u);
    EXPECT_FALSE(fs::exists(dir / "GlintMeter" / "journal.json"));  // nothing to keep, nothing written

    core::journalSetPowerScheme("381b4222-f694-41f0-9685-ff5bb260df2e");
    core::journalSetMouse(core::JournalMouse{6, 10, 1, true});
    // The repeated path is kept on purpose: entries are counted, not merged, so the removal
    // further down can take one and leave one.
    core::journalAdd(core::JournalList::ClosedApps, {"C:\\a.exe", "C:\\b.exe", "C:\\a.exe"});
    core::journalAdd(core::JournalList::StoppedServices, {"SysMain"});
    EXPECT_EQ(fileText(dir / "GlintMeter" / "journal.json"),
              "{\n  \"powerScheme\": \"381b4222-f694-41f0-9685-ff5bb260df2e\",\n  \"mouse\": {\n"
              "    \"threshold1\": 6,\n    \"threshold2\": 10,\n    \"acceleration\": 1,\n    \"saved\": true\n  },\n"
              "  \"closedApps\": [\n    \"C:\\\\a.exe\",\n    \"C:\\\\b.exe\",\n    \"C:\\\\a.exe\"\n  ],\n"
              "  \"stoppedServices\": [\n    \"SysMain\"\n  ]\n}");

    // A restore that took one "a" and a "c" it never saw leaves the other "a" (a concurrent run's).
    core::journalRemove(core::JournalList::ClosedApps, {"C:\\a.exe", "C:\\c.exe", "C:\\b.exe"});
    // An empty optional and an empty string each clear their entry.
    core::journalSetMouse(std::nullopt);
    core::journalSetPowerScheme("");
    // Loading again reads the file, so the checks below prove that the removals were written and
    // not just made in memory.
    auto back = core::loadJournal();
    EXPECT_EQ(back.ClosedApps, std::vector<std::string>{"C:\\a.exe"});
    EXPECT_EQ(back.StoppedServices, std::vector<std::string>{"SysMain"});
    EXPECT_FALSE(back.Mouse);
    EXPECT_EQ(back.PowerScheme, "");
}

TEST_F(Journal, ADamagedFileIsMovedAsideAndTheJournalStartsEmpty) {
    for (const char* text : {"", "{\"closedApps\": [\"a\", ", "[]", "{\"closedApps\": \"C:\\\\a.exe\"}",
                             "{\"powerScheme\": 7, \"stoppedServices\": [\"SysMain\"]}"}) {
        SCOPED_TRACE(text);
        // Drops the copy left by the previous pass, so the one found below comes from this text.
        fs::remove(dir / "GlintMeter" / "journal.json.bad");
        put("journal.json", text);
        auto j = core::loadJournal();
        // One wrongly typed field condemns the whole file: the last text has a valid
        // stoppedServices list, yet nothing of it is taken over.
        EXPECT_TRUE(j.ClosedApps.empty() && j.StoppedServices.empty() && j.PowerScheme.empty());
        EXPECT_FALSE(fs::exists(dir / "GlintMeter" / "journal.json"));
        EXPECT_EQ(fileText(dir / "GlintMeter" / "journal.json.bad"), text);
        EXPECT_TRUE(core::journalSnapshot().StoppedServices.empty());
    }
    // Keys in any letter case and unknown keys read as every other store's do.
    put("journal.json", R"({"PowerScheme": "x", "extra": 1, "closedapps": ["a"]})");
    auto j = core::loadJournal();
    EXPECT_EQ(j.PowerScheme, "x");
    EXPECT_EQ(j.ClosedApps, std::vector<std::string>{"a"});
}

TEST_F(Journal, AnUnwritableFolderLeavesTheChangeInMemory) {
    // A file where the store folder should be: every write fails, as root too.
    std::ofstream(dir.string() + "-file") << "x";
    setenv("APPDATA", (dir.string() + "-file").c_str(), 1);
    // Empties what earlier tests left in memory, since the snapshot below must hold exactly one
    // entry.
    core::loadJournal();
    core::journalAdd(core::JournalList::StoppedServices, {"SysMain"});
    EXPECT_EQ(core::journalSnapshot().StoppedServices, std::vector<std::string>{"SysMain"});
    fs::remove(dir.string() + "-file");
}

TEST_F(Journal, LatencyModeJournalsTheMouseBeforeChangingIt) {
    core::loadJournal();
    std::vector<std::string> seen;
    platform::MouseParams mouse{6, 10, 1};
    // Replaces the system calls with fakes working on the local mouse variable. The last one looks
    // at the journal at the very moment of the change, which is how the order of journaling and
    // changing becomes visible.
    tweaks::setLatencyCalls({
        [](unsigned) { return true; },
        [](unsigned) { return true; },
        [&](platform::MouseParams& out) { out = mouse; return true; },
        [&](const platform::MouseParams& m) {
            auto j = core::journalSnapshot();
            seen.push_back(std::to_string(m.threshold1) + " journaled:" + (j.Mouse ? std::to_string(j.Mouse->Threshold1) : "none"));
            mouse = m;
            return true;
        },
    });
    (void)tweaks::setLatencyMode(true);
    EXPECT_TRUE(core::loadJournal().Mouse);  // on disk while the mode is on
    (void)tweaks::setLatencyMode(false);
    // Switching on sets threshold 0 while the journal already holds the old 6. Switching off
    // writes 6 back with the entry still present, and only then is it removed, so a kill between
    // the steps loses nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 journaled:6", "6 journaled:6"}));
    EXPECT_FALSE(core::journalSnapshot().Mouse);
    EXPECT_FALSE(core::loadJournal().Mouse);

    // Start-up after a kill: the saved values go back and the entry goes, whatever the call answers.
    mouse = {0, 0, 0};
    seen.clear();
    core::Journal left;
    left.Mouse = core::JournalMouse{4, 8, 2, true};
    auto done = tweaks::undoJournaledToggles(left);
    EXPECT_TRUE(done.Mouse);
    // The journal built here has no power scheme, so no plan is reported as restored.
    EXPECT_FALSE(done.Plan);
    EXPECT_EQ(mouse, (platform::MouseParams{4, 8, 2}));
    left.Mouse->Saved = false;  // the values were never read: nothing to put back
    core::journalSetMouse(left.Mouse);
    EXPECT_FALSE(tweaks::undoJournaledToggles(left).Mouse);
    // The one recorded call belongs to the first undo; the second must not touch the mouse, yet
    // still clears the entry.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(core::journalSnapshot().Mouse);
    // The fakes capture mouse and seen by reference, so they have to be replaced before those
    // locals go out of scope.
    tweaks::setLatencyCalls({});
}

TEST(JournalPlan, OnlySchemeGUIDsReachPowercfg) {
    struct Case {
        const char* text;
        bool guid;
    } cases[] = {
        {"381b4222-f694-41f0-9685-ff5bb260df2e", true},
        {"8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", true},
        {"", false},
        {"/delete", false},
        {"381b4222-f694-41f0-9685-ff5bb260df2e ", false},
        {"381b4222-f694-41f0-9685-ff5bb260df2e /x", false},
        {"381b4222f69441f09685ff5bb260df2e", false},
        {"381b4222-f694-41f0-9685-ff5bb260df2g", false},
    };
    // The whole string must be hexadecimal digits in either case, grouped 8-4-4-4-12 with hyphens.
    // A single trailing space is enough to refuse it, so no extra argument can ride along with the
    // scheme.
    for (const auto& c : cases) EXPECT_EQ(tweaks::isSchemeGUID(c.text), c.guid) << c.text;
}
