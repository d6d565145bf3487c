/*
 * Tests profile storage and its HTTP routes, the auto-boost watcher and the game library scan,
 * with real files in a temporary folder where files are needed. The profile list lives in the
 * profiles module, not in the fixture or the router, so the fixture unsets it before a test and
 * later calls in that test build on earlier ones. Watcher tests swap the system for a fake that
 * logs actions in order, and set the boostengine switches through a guard that turns them off
 * again. Library tests lay out folders, links and sized files, then compare the exact paths or
 * names returned.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "boost/boost.h"
#include "profiles/profiles.h"

namespace {

namespace fs = std::filesystem;

// The process id, the tag and the running test's name make up the folder name, so parallel test
// processes do not share one. It has to be called while a test is running, because
// current_test_info() is null outside one.
fs::path freshDir(const std::string& tag) {
    auto dir = fs::temp_directory_path() /
               ("tx-profiles-" + std::to_string(::getpid()) + "-" + tag + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left this folder behind; removing it first
    // means a test starts with no files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A temporary APPDATA and an unset profile list for each test.
struct ProfileStore : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = freshDir("store");
        // APPDATA is set before the first storePath call, so the store file is looked for with
        // this test's folder already in place.
        setenv("APPDATA", dir.c_str(), 1);
        profiles::setProfileList(std::nullopt);
        fs::remove(core::storePath("profiles.json"));
    }
    // Only the files go here. The list in memory stays as the test left it until the next SetUp
    // unsets it.
    void TearDown() override { fs::remove_all(dir); }
    // Binary mode keeps line ends as written, so the text can be compared byte for byte. A file
    // that cannot be opened reads as an empty string.
    std::string fileText() {
        std::ifstream in(core::storePath("profiles.json"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next call reads it.
    void putFile(const std::string& text) { std::ofstream(core::storePath("profiles.json"), std::ios::binary) << text; }
    // Sends one request through a router built for this call alone. What one call stores is still
    // seen by the next, since the routes work on the module's list.
    core::Response call(const char* path, const std::string& method, const std::string& body) {
        core::Router r;
        profiles::registerProfileRoutes(r);
        core::Request req;
        req.method = method;
        req.path = path;
        req.body = body;
        core::Response res;
        r.serve(req, res);
        return res;
    }
};

// With the default empty id the profile counts as new when saved, and saveProfile gives it one.
profiles::Profile named(std::string game, std::string id = "") {
    profiles::Profile p;
    p.ID = std::move(id);
    p.Game = std::move(game);
    // Reads p.Game rather than the parameter, which has just been moved from.
    p.ProcessName = p.Game + ".exe";
    return p;
}

}  // namespace

// Digits run 0-9 then a-z: 36 is 1*36 + 0, so "10", and 1295 is 35*36 + 35, so "zz".
TEST(ProfileIDs, Base36AndFreshIDs) {
    EXPECT_EQ(profiles::base36(0), "0");
    EXPECT_EQ(profiles::base36(35), "z");
    EXPECT_EQ(profiles::base36(36), "10");
    EXPECT_EQ(profiles::base36(1295), "zz");
    // 1975 and 2120 in nanoseconds: both 12 digits, as every id of this era is.
    EXPECT_EQ(profiles::base36(157766400000000000ull).size(), 12u);
    // Twelve digits cover 36^11 (about 1.316e17) up to just below 36^12 (about 4.738e18). The
    // first value, 1.578e17, lies just above the lower bound and this one, 4.734e18, just below
    // the upper.
    EXPECT_EQ(profiles::base36(4733510400000000000ull).size(), 12u);
    // Ids taken back to back never repeat, even where the clock has not moved.
    std::string a = profiles::newProfileID(), b = profiles::newProfileID(), c = profiles::newProfileID();
    // The equal length matters for the order checks below: with mixed lengths "10" would sort
    // before "z" although it is the larger number.
    EXPECT_EQ(a.size(), 12u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_LT(a, b);  // same length, so text order is numeric order
    EXPECT_LT(b, c);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST_F(ProfileStore, SaveAssignsIdsUpdatesInPlaceAndAppendsUnknownIds) {
    // An unset list is not the same as an empty one: it tests false here and is encoded as null,
    // while an empty list is encoded as [].
    EXPECT_FALSE(profiles::profileList());
    auto first = profiles::saveProfile(named("Alpha"));
    auto second = profiles::saveProfile(named("Beta"));
    EXPECT_EQ(first.ID.size(), 12u);
    EXPECT_NE(first.ID, second.ID);

    // saveProfile returned a copy that carries the new id. Changing the copy and saving it again
    // finds the stored record by that id, so Alpha keeps position 0.
    first.Game = "Alpha Remastered";
    first.TargetFPS = 144;
    EXPECT_EQ(profiles::saveProfile(first).ID, first.ID);
    // No stored record has this id, so the profile is appended, and its own id is kept instead of
    // a fresh one.
    auto withForeignId = profiles::saveProfile(named("Gamma", "my-own-id"));
    EXPECT_EQ(withForeignId.ID, "my-own-id");

    auto list = profiles::profileList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].Game, "Alpha Remastered");
    EXPECT_EQ((*list)[0].TargetFPS, 144);
    EXPECT_EQ((*list)[1].Game, "Beta");
    EXPECT_EQ((*list)[2].ID, "my-own-id");

    // The file mirrors the list and loads back to the same records.
    EXPECT_EQ(fileText(), *json::encodeIndented(*list));
    // Unsetting the list first means that whatever is there after loadProfiles can only have come
    // from the file.
    profiles::setProfileList(std::nullopt);
    profiles::loadProfiles();
    ASSERT_TRUE(profiles::profileList());
    EXPECT_EQ(*json::encode(*profiles::profileList()), *json::encode(*list));
}

TEST_F(ProfileStore, DeleteRemovesEveryEqualIdAndAlwaysRewritesTheFile) {
    // Two records share the id "x" with another between them, so a delete that stopped at the
    // first match would leave C behind.
    profiles::setProfileList(std::vector{named("A", "x"), named("B", "y"), named("C", "x")});
    profiles::deleteProfile("x");
    ASSERT_EQ(profiles::profileList()->size(), 1u);
    EXPECT_EQ(profiles::profileList()->at(0).Game, "B");

    // The file now disagrees with the list in memory. Deleting an unknown id removes nothing, yet
    // the file is written again from memory, which replaces the stale text with B.
    putFile("stale");
    profiles::deleteProfile("nobody");
    EXPECT_EQ(profiles::profileList()->size(), 1u);
    EXPECT_NE(fileText(), "stale");
    EXPECT_NE(fileText().find("\"game\": \"B\""), std::string::npos);
}

TEST_F(ProfileStore, FindTakesTheLastEqualIdAndTheGameNameTheFirst) {
    // With a duplicated id the two lookups part ways: findProfile returns the later record and
    // profileGame the name from the earlier one.
    profiles::setProfileList(std::vector{named("First", "dup"), named("Other", "o"), named("Last", "dup")});
    EXPECT_EQ(profiles::findProfile("dup")->Game, "Last");
    EXPECT_EQ(profiles::profileGame("dup"), "First");
    EXPECT_EQ(profiles::profileGame("none"), "");
    // An empty id finds nothing, and ids are compared with letter case, so "DUP" is not "dup".
    EXPECT_FALSE(profiles::findProfile(""));
    EXPECT_FALSE(profiles::findProfile("DUP"));
}

TEST_F(ProfileStore, LoadKeepsWhateverDecodes) {
    struct Case {
        const char* file;
        bool missing;
        int count;  // -1: the list stays unset (answered null)
    } cases[] = {
        {"", true, -1},
        {"null", false, -1},
        {"[]", false, 0},
        {"this is not json", false, -1},
        {"{\"id\":\"a\"}", false, -1},
        {"[{\"id\":\"a\",\"game\":\"G\"},{\"id\":\"b\",\"targetFps\":\"sixty\",\"game\":\"H\"}]", false, 2},
    };
    // A missing file, null, broken text and an object where an array belongs all leave the list
    // unset; only a real array sets it, even an empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        profiles::setProfileList(std::nullopt);
        // Removes the file of the case before, which the missing-file case would otherwise load.
        fs::remove(core::storePath("profiles.json"));
        if (!c.missing) putFile(c.file);
        profiles::loadProfiles();
        auto list = profiles::profileList();
        if (c.count < 0) {
            EXPECT_FALSE(list);
        } else {
            ASSERT_TRUE(list);
            EXPECT_EQ(static_cast<int>(list->size()), c.count);
        }
    }
    // The wrongly typed target was skipped; the rest of that profile decoded.
    EXPECT_EQ(profiles::profileList()->at(1).Game, "H");
    // Both checks read the list left by the last case in the table, so that case has to stay last.
    // The skipped field keeps its default of 0.
    EXPECT_EQ(profiles::profileList()->at(1).TargetFPS, 0);
}

TEST_F(ProfileStore, Endpoints) {
    auto res = call("/api/profiles", "GET", "");
    EXPECT_EQ(res.body, "null\n");

    // The route is stricter than loading from disk: a field of the wrong type, such as perfMode
    // sent as text, refuses the whole body, whereas loadProfiles skips just that field.
    for (const char* bad : {"", "{", "[1,2]", "{\"perfMode\":\"yes\"}", "\"text\""}) {
        SCOPED_TRACE(bad);
        res = call("/api/profiles", "POST", bad);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, "bad profile\n");
        EXPECT_EQ(res.header("Content-Type"), "text/plain; charset=utf-8");
    }
    // None of the refused bodies set the list, not even to an empty one.
    EXPECT_FALSE(profiles::profileList());

    // Any method but the exact word GET saves; keys match in any letter case; settings omitted
    // stays null, settings sent come back in field order.
    res = call("/api/profiles", "get", R"({"GAME":"Quake \"Champions\"","processname":"quake.exe"})");
    // Stops the test on a failure, since parsing a plain-text error body as JSON would throw.
    ASSERT_EQ(res.status, 200);
    auto stored = nlohmann::json::parse(res.body);
    std::string id = stored["id"];
    EXPECT_EQ(id.size(), 12u);
    EXPECT_EQ(stored["game"], "Quake \"Champions\"");
    EXPECT_TRUE(stored["settings"].is_null());
    // The closing brace in the searched text pins notes as the last field, and shows that an
    // omitted text field comes back as "" rather than null.
    EXPECT_NE(res.body.find("\"notes\":\"\"}"), std::string::npos);

    // The id from the first save is sent back, so this replaces that record. The list read next
    // still has one entry, now named Q.
    res = call("/api/profiles", "PUT",
               R"({"id":")" + id + R"(","game":"Q","settings":[{"name":"Shadows","value":"Low","done":true}]})");
    EXPECT_NE(res.body.find(R"("settings":[{"name":"Shadows","value":"Low","done":true}])"), std::string::npos);
    res = call("/api/profiles", "GET", "");
    auto list = nlohmann::json::parse(res.body);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["game"], "Q");

    // Deleting is answered with ok whether or not the body can be read or names a stored profile;
    // the size check after the loop shows that nothing was removed.
    for (const char* body : {"", "not json", "{\"id\":5}", "{\"id\":\"unknown\"}"}) {
        res = call("/api/profiles/delete", "POST", body);
        EXPECT_EQ(res.body, "{\"ok\":true}\n");
    }
    EXPECT_EQ(profiles::profileList()->size(), 1u);
    // The delete route accepts GET as well, and matches the key "ID" in another letter case.
    res = call("/api/profiles/delete", "GET", R"({"ID":")" + id + "\"}");
    EXPECT_EQ(res.body, "{\"ok\":true}\n");
    // Removing the last profile leaves an empty list, so the answer is [] and not the null seen at
    // the start.
    EXPECT_EQ(call("/api/profiles", "GET", "").body, "[]\n");
}

TEST_F(ProfileStore, ApplyingWithNothingToSwitchOnOnlySelects) {
    const std::vector<std::string> selected = {
        "Profile selected. Apply the settings checklist inside the game's menu."};
    profiles::Profile p = named("G");
    EXPECT_EQ(profiles::applyProfileActions(p), selected);
    // A priority request whose name the sanitiser refuses runs nothing and says nothing of its own.
    p.HighPriority = true;
    p.ProcessName = "game.exe; Stop-Computer";
    EXPECT_EQ(profiles::applyProfileActions(p), selected);

    profiles::setProfileList(std::vector{named("First", "dup"), named("Last", "dup")});
    core::Router r;
    profiles::registerApplyProfileRoute(r);
    // An empty body, an unknown id and an id of the wrong type all end in the same 404, unlike the
    // delete route, which answers ok to such bodies.
    for (const char* body : {"", "{\"id\":\"nope\"}", "{\"id\":7}"}) {
        core::Request req;
        req.path = "/api/applyProfile";
        req.body = body;
        core::Response res;
        r.serve(req, res);
        EXPECT_EQ(res.status, 404);
        EXPECT_EQ(res.body, "not found\n");
    }
    core::Request req;
    req.path = "/api/applyProfile";
    req.body = "{\"Id\":\"dup\"}";
    core::Response res;
    r.serve(req, res);
    EXPECT_EQ(res.body, "{\"messages\":[\"Profile selected. Apply the settings checklist inside the game's menu.\"]}\n");
}

TEST(Watcher, ImageNamesAndTheFirstRunningProfile) {
    // Names are trimmed and lowered, and ".exe" is added only where it is absent. A blank name
    // stays empty instead of turning into ".exe".
    EXPECT_EQ(profiles::watchedImageName("Game"), "game.exe");
    EXPECT_EQ(profiles::watchedImageName(" Game.EXE "), "game.exe");
    EXPECT_EQ(profiles::watchedImageName("   "), "");
    EXPECT_EQ(profiles::watchedImageName(".exe"), ".exe");

    // Running images are held in lower case, the form watchedImageName produces, so a plain set
    // lookup is enough.
    std::set<std::string> running = {"explorer.exe", "game.exe", "other.exe"};
    auto p = [](std::string id, std::string proc) {
        profiles::Profile r;
        r.ID = std::move(id);
        r.ProcessName = std::move(proc);
        return r;
    };
    struct Case {
        const char* what;
        std::vector<profiles::Profile> list;
        std::string want;  // id, or empty for no match
    } cases[] = {
        {"no profiles", {}, ""},
        {"name without the ending", {p("a", "Game")}, "a"},
        {"ending and a trailing space", {p("a", "GAME.exe ")}, "a"},
        {"empty process name never matches", {p("a", ""), p("b", "other")}, "b"},
        {"two games running: the first in the list", {p("a", "other.exe"), p("b", "game")}, "a"},
        {"not running", {p("a", "absent.exe")}, ""},
        {"first match without an id counts as none", {p("", "game"), p("b", "other")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = profiles::runningProfile(running, c.list);
        // No match and a match whose id is empty both read as "" here, which is how the last case
        // is written. It also shows that the search does not go on to "b" after the first name
        // matches.
        EXPECT_EQ(m ? m->ID : "", c.want);
    }
}

// ---- auto-boost watcher -----------------------------------------------------------------------

namespace {

// A fake system for the watcher: the running images the test sets, and a log of every action.
struct FakeSystem {
    std::set<std::string> running;
    std::vector<std::string> log;
    std::vector<std::string> closes = {"spotify", "steamwebhelper"};
    // The callbacks keep a pointer to this object, so it has to outlive them. They read running
    // and closes when called, so a test can change either between passes.
    profiles::WatcherActions actions() {
        profiles::WatcherActions a;
        a.running = [this] { return running; };
        a.apply = [this](const profiles::Profile& p) { log.push_back("apply " + p.ID); };
        a.closeGame = [this] {
            log.push_back("close");
            return closes;
        };
        a.togglesOff = [this] { log.push_back("off"); };
        a.restore = [this] {
            log.push_back("restore");
            return 0;
        };
        return a;
    }
    // The actions one pass took.
    std::vector<std::string> pass() {
        // Clearing first limits the result to this pass. Tests that call setAutoBoost directly
        // have to clear the log themselves.
        log.clear();
        profiles::autoBoostPass(actions());
        return log;
    }
};

// Holds the automation switches for one test. They are globals, so the destructor turns both off
// and forgets the active profile, or the next test would start boosted.
struct AutomationState {
    AutomationState(bool boostOn, bool closeOn) { set(boostOn, closeOn, ""); }
    ~AutomationState() { set(false, false, ""); }
    // Changes all four values under one lock and empties lastClosed too. It is static so that a
    // test can reset the state midway without a second guard object.
    static void set(bool boostOn, bool closeOn, std::string active) {
        std::lock_guard lock(boostengine::autoLock);
        boostengine::autoBoostOn = boostOn;
        boostengine::autoCloseOn = closeOn;
        boostengine::activeProfileID = std::move(active);
        boostengine::lastClosed.clear();
    }
    // Copies the id while the lock is held, so the caller gets a value it can compare after the
    // lock is released.
    static std::string active() {
        std::lock_guard lock(boostengine::autoLock);
        return boostengine::activeProfileID;
    }
    static std::vector<std::string> lastClosed() {
        std::lock_guard lock(boostengine::autoLock);
        return boostengine::lastClosed;
    }
};

profiles::Profile game(std::string id, std::string name, std::string proc) {
    profiles::Profile p;
    p.ID = std::move(id);
    p.Game = std::move(name);
    p.ProcessName = std::move(proc);
    return p;
}

using Log = std::vector<std::string>;

}  // namespace

TEST_F(ProfileStore, WatcherBoostsTheFirstRunningGameAndUndoesWhenItEnds) {
    AutomationState state(true, true);
    // The process names are stored untidily on purpose: "Alpha" has to match alpha.exe, and
    // "beta.exe " with its trailing space beta.exe.
    profiles::setProfileList(std::vector{game("a", "Alpha", "Alpha"), game("b", "Beta", "beta.exe ")});
    FakeSystem sys;

    EXPECT_EQ(sys.pass(), Log{});
    EXPECT_EQ(profiles::activeGameName(), "");

    // Two profiled games: the first in the list wins; the closer runs because auto-close is on.
    sys.running = {"explorer.exe", "beta.exe", "alpha.exe"};
    EXPECT_EQ(sys.pass(), (Log{"apply a", "close"}));
    EXPECT_EQ(AutomationState::active(), "a");
    EXPECT_EQ(profiles::activeGameName(), "Alpha");
    EXPECT_EQ(AutomationState::lastClosed(), sys.closes);
    EXPECT_EQ(sys.pass(), Log{});  // stays applied

    // The first game ends while the second runs: the second is applied, nothing of the first undone.
    sys.running = {"beta.exe"};
    // A different closer result makes the two boosts distinguishable in lastClosed later on.
    sys.closes = {"discord"};
    EXPECT_EQ(sys.pass(), (Log{"apply b", "close"}));
    EXPECT_EQ(profiles::activeGameName(), "Beta");

    // Normal mode forgets the active profile without undoing anything; the next pass boosts again.
    AutomationState::set(true, true, "");
    EXPECT_EQ(sys.pass(), (Log{"apply b", "close"}));

    // The game ends: toggles off, then reopen; the last automatic close stays on record.
    sys.running.clear();
    EXPECT_EQ(sys.pass(), (Log{"off", "restore"}));
    EXPECT_EQ(AutomationState::active(), "");
    // The reset above emptied this record, and the pass after it filled it with "discord" again;
    // undoing the boost does not clear it.
    EXPECT_EQ(AutomationState::lastClosed(), Log{"discord"});
    EXPECT_EQ(sys.pass(), Log{});
}

TEST_F(ProfileStore, WatcherSkipsWhatCannotMatch) {
    AutomationState state(true, false);
    FakeSystem sys;
    // The bare ".exe" is there for the empty process name: if that were completed to ".exe",
    // profile e would match and win.
    sys.running = {"game.exe", "other.exe", ".exe"};
    struct Case {
        const char* what;
        std::vector<profiles::Profile> list;
        Log want;
    } cases[] = {
        {"an empty process name never matches", {game("e", "E", ""), game("o", "O", "other")}, {"apply o"}},
        {"a stored empty id never triggers", {game("", "G", "game"), game("o", "O", "other")}, {}},
        {"auto-close off: no closer", {game("g", "G", "GAME.EXE")}, {"apply g"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the profile the previous case made active, which would otherwise count as
        // already applied or as ended.
        AutomationState::set(true, false, "");
        profiles::setProfileList(c.list);
        EXPECT_EQ(sys.pass(), c.want);
    }

    // While auto-boost is off nothing is looked at, even with a game running and an id kept.
    AutomationState::set(false, true, "stale");
    profiles::setProfileList(std::vector{game("g", "G", "game")});
    EXPECT_EQ(sys.pass(), Log{});
    EXPECT_EQ(AutomationState::active(), "stale");

    // A failed snapshot reads as no game running: a boosted state is undone.
    AutomationState::set(true, false, "g");
    sys.running.clear();
    EXPECT_EQ(sys.pass(), (Log{"off", "restore"}));
}

TEST_F(ProfileStore, SwitchingAutoBoostOffUndoesAndAlwaysReopens) {
    AutomationState state(true, true);
    profiles::setProfileList(std::vector{game("g", "G", "game")});
    FakeSystem sys;
    sys.running = {"game.exe"};
    EXPECT_EQ(sys.pass(), (Log{"apply g", "close"}));

    // setAutoBoost acts at once and not through pass(), so the log still holds the boost and is
    // emptied by hand.
    sys.log.clear();
    profiles::setAutoBoost(false, sys.actions());
    EXPECT_EQ(sys.log, (Log{"off", "restore"}));
    EXPECT_EQ(AutomationState::active(), "");
    // The game is still running, but with auto-boost off the pass takes no action.
    EXPECT_EQ(sys.pass(), Log{});

    // Off again with nothing active still reopens what a manual boost closed.
    sys.log.clear();
    profiles::setAutoBoost(false, sys.actions());
    EXPECT_EQ(sys.log, Log{"restore"});

    // On: nothing undone or reopened; the next pass boosts the running game.
    sys.log.clear();
    profiles::setAutoBoost(true, sys.actions());
    EXPECT_EQ(sys.log, Log{});
    // Switching off had cleared the active id, so the running game counts as new and is boosted
    // and its closer run again.
    EXPECT_EQ(sys.pass(), (Log{"apply g", "close"}));
}

// ---- game library ---------------------------------------------------------------------------

namespace {

struct Library : ::testing::Test {
    fs::path dir;
    void SetUp() override { dir = freshDir("lib"); }
    void TearDown() override { fs::remove_all(dir); }
    // A file of the given size (sparse, so a "50 MB" game costs nothing).
    void file(const fs::path& rel, std::uintmax_t size) {
        fs::create_directories((dir / rel).parent_path());
        // The temporary stream is closed before the resize below. If it were still open, its
        // buffered byte could be written after a resize to 0 and the file would not stay empty.
        std::ofstream(dir / rel, std::ios::binary).put('x');
        fs::resize_file(dir / rel, size);
    }
    std::string path(const fs::path& rel) { return (dir / rel).string(); }
};

}  // namespace

TEST(LibraryNames, NoiseWordsAndExcludedFolders) {
    for (const char* n : {"UnityCrashHandler64.exe", "vcredist_x64.exe", "GameLauncherService.exe", "unins000.exe",
                          "UE4PrereqSetup_x64.exe", "DXSETUP.exe", "Benchmark.exe", "ConfigTool.exe"})
        EXPECT_TRUE(profiles::looksLikeNoise(n)) << n;
    for (const char* n : {"Game.exe", "eldenring.exe", "Cyberpunk2077.exe", "start_protected_game.exe"})
        EXPECT_FALSE(profiles::looksLikeNoise(n)) << n;

    // The folder has to match as a path component, with either kind of slash and in any letter
    // case. That is why Redistributable and myredist, which merely contain the word, are not
    // excluded further down.
    for (const char* p : {"C:\\Games\\X\\Redist\\a.exe", "C:\\Games\\X\\_CommonRedist\\a.exe",
                          "C:\\Games\\X\\DirectX\\a.exe", "C:\\Games\\X\\dotNetFx\\a.exe", "/home/u/X/redist/a.exe",
                          "/home/u/X/DirectX/a.exe", "/home/u/X/dotnet48/a.exe"})
        EXPECT_TRUE(profiles::inExcludedFolder(p)) << p;
    for (const char* p : {"C:\\Games\\Redistributable\\a.exe", "/home/u/Games/X/bin/a.exe", "C:\\X\\myredist\\a.exe"})
        EXPECT_FALSE(profiles::inExcludedFolder(p)) << p;
}

TEST(LibraryNames, VdfPaths) {
    const char* vdf = R"("libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
	}
	"1"
	{
		"path"		"D:\\SteamLibrary"
		"apps" { "730" "123" }
	}
	"2" { "path" "E:\\\\Games\\\\Lib" }
}
)";
    // Each escaped pair of backslashes in the file becomes one. The third entry has four in a row
    // in the file, so two remain in the result.
    EXPECT_EQ(profiles::vdfLibraryPaths(vdf),
              (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary", "E:\\\\Games\\\\Lib"}));

    struct Case {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {R"("path""C:\x")", {}},                        // no white space between key and value
        {R"("path"   "")", {}},                         // empty value
        {R"("path" "a" "path" "b")", {"a", "b"}},
        {R"("Path" "a")", {}},                          // the key is case-sensitive
        {R"("path" "path" "x")", {"path"}},             // the value may itself read path
        {R"("path"  "unterminated)", {}},
        {"\"path\"\n\t \"/home/u/.local/share/Steam\"", {"/home/u/.local/share/Steam"}},
        {std::string("\0\xff\"path\" \"\xfe\x01\"\0", 14), {"\xfe\x01"}},
    };
    // After a value is taken the search goes on behind it, so in "path" "path" "x" the second word
    // is used up as the value and x is not reported. The binary case gives its length, 14, because
    // the text starts with a zero byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(profiles::vdfLibraryPaths(c.text), c.want);
    }

    // A huge run with no closing quote is one linear pass, not a deep match.
    std::string huge = "\"path\" \"" + std::string(20 << 20, 'a');
    EXPECT_TRUE(profiles::vdfLibraryPaths(huge).empty());
    std::string many;
    // 100000 keys in a row with no white space between them, so not one has a value, and the
    // search has to move on from each quickly.
    for (int i = 0; i < 100000; ++i) many += "\"path\"";
    EXPECT_TRUE(profiles::vdfLibraryPaths(many).empty());
}

TEST_F(Library, MainExeSkipsToolsInstallersLinksAndEmptyFiles) {
    // The expected file is the smallest of those laid out for this case, so it can only win if
    // every larger one is passed over.
    file("Game/Game.exe", 50 << 20);
    file("Game/UnityCrashHandler64.exe", 60 << 20);
    file("Game/Redist/vcredist_x64.exe", 70 << 20);
    file("Game/Redist/Installer.exe", 70 << 20);  // under \redist\ though its name is clean
    file("Game/GameLauncherService.exe", 80 << 20);
    file("Game/readme.txt", 90 << 20);
    file("Game/Data.EXE.bak", 90 << 20);
    file("Elsewhere/Huge.exe", 100 << 20);
    fs::create_directory_symlink(dir / "Elsewhere", dir / "Game" / "linked");
    fs::create_directory_symlink(dir / "Game", dir / "Game" / "loop");  // a loop, never followed
    // This link has no target, so it has no size to compare; the walk has to carry on past it
    // rather than fail.
    fs::create_symlink(dir / "Game" / "missing.exe", dir / "Game" / "broken.exe");
    EXPECT_EQ(profiles::mainExe(path("Game")), path("Game/Game.exe"));

    // Empty programs do not count at any depth, and a folder without a usable one gives the same
    // empty answer as a missing folder.
    file("Zero/a.exe", 0);
    file("Zero/sub/b.exe", 0);
    EXPECT_EQ(profiles::mainExe(path("Zero")), "");
    EXPECT_EQ(profiles::mainExe(path("Missing")), "");

    // Equal sizes: the first in the walk (names in byte order, folders entered where they sort).
    file("Equal/b.exe", 1000);
    file("Equal/a/z.exe", 1000);
    file("Equal/B.exe", 1000);
    file("Equal/c.EXE", 999);
    // In byte order "B.exe" comes before the folder "a", and that before "b.exe", so B.exe is met
    // first and a later file of equal size does not replace it.
    EXPECT_EQ(profiles::mainExe(path("Equal")), path("Equal/B.exe"));
    file("Equal/c.EXE", 1001);  // a strictly larger one wins, letter case kept
    EXPECT_EQ(profiles::mainExe(path("Equal")), path("Equal/c.EXE"));

    // A link to a file counts as that file.
    file("Linked/real/bin.dat", 5000);
    // The target's own name does not end in .exe, so the name is judged on the link and the size
    // on the target. The path returned is the link's.
    fs::create_symlink(dir / "Linked" / "real" / "bin.dat", dir / "Linked" / "Play.exe");
    EXPECT_EQ(profiles::mainExe(path("Linked")), path("Linked/Play.exe"));
}

TEST_F(Library, ScanMergesRootsAndLibrariesSortsAndCuts) {
    // Root one lists itself, a second library twice and itself again through a link; root two is
    // that link; a launcher folder holds one more game. Every game appears once.
    std::string lib2 = path("lib2");
    // The comma operator creates the folders before the stream opens the file inside them.
    std::ofstream((fs::create_directories(dir / "steam" / "steamapps"), dir / "steam" / "steamapps" / "libraryfolders.vdf"))
        << "\"libraryfolders\"\n{\n \"0\" { \"path\" \"" << path("steam") << "\" }\n \"1\" { \"path\" \"" << lib2
        << "\" }\n \"2\" { \"path\" \"" << lib2 << "\" }\n \"3\" { \"path\" \"" << path("steamlink")
        << "\" }\n}\n";
    fs::create_directory_symlink(dir / "steam", dir / "steamlink");
    file("steam/steamapps/common/Zeta/zeta.exe", 10);
    file("steam/steamapps/common/alpha/bin/Alpha.exe", 10);
    file("steam/steamapps/common/NoExe/data.pak", 10);
    file("lib2/steamapps/common/Beta/beta.exe", 10);
    file("epic/Gamma/gamma.exe", 10);
    file("epic/file.exe", 10);  // a file, not a game folder
    fs::create_directory_symlink(dir / "epic" / "Gamma", dir / "epic" / "GammaLink");

    platform::GameFolders roots{{path("steam"), path("steamlink"), path("nosteam")}, {path("nothing"), path("epic")}};
    // Root one comes first, followed by the four entries of its file, repeats included. Root two
    // is the same folder through a link and adds nothing, nor does the missing root. Repeats are
    // dropped later, by scanGames.
    EXPECT_EQ(profiles::steamLibraries(roots),
              (std::vector<std::string>{path("steam"), path("steam"), lib2, lib2, path("steamlink")}));
    auto games = profiles::scanGames(roots);
    std::vector<std::string> names;
    for (const auto& g : games) names.push_back(g.Name);
    // NoExe is left out for want of a program, and GammaLink because Gamma is already listed.
    // Ignoring letter case puts alpha before Beta; byte order would do the reverse.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Gamma", "Zeta"}));
    EXPECT_EQ(games[0].Exe, path("steam/steamapps/common/alpha/bin/Alpha.exe"));
    EXPECT_EQ(games[2].Exe, path("epic/Gamma/gamma.exe"));
    EXPECT_EQ(*json::encode(games[1]), R"({"name":"Beta","exe":")" + path("lib2/steamapps/common/Beta/beta.exe") + "\"}");

    // Past 80 games, the 80 whose names sort first, ignoring letter case.
    for (int i = 0; i < 90; ++i) {
        char name[16];
        // Even numbers get a capital G and odd ones a small g, so names next to each other in
        // number differ in case.
        std::snprintf(name, sizeof name, i % 2 ? "g%02d" : "G%02d", i);
        file(fs::path("many") / name / "run.exe", 1);
    }
    auto many = profiles::scanGames({{}, {path("many")}});
    ASSERT_EQ(many.size(), 80u);
    EXPECT_EQ(many.front().Name, "G00");
    // Byte order would put all capitals first and make this G02. With case ignored the numbers
    // decide, so G80 to g89 are the ten cut off.
    EXPECT_EQ(many[1].Name, "g01");
    EXPECT_EQ(many.back().Name, "g79");

    // Roots that do not exist give an empty result, not an error.
    EXPECT_TRUE(profiles::scanGames({{path("none")}, {path("none2")}}).empty());
}
