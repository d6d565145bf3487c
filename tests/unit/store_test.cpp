/*
 * Exercises the JSON store on real files: where its folder lies, the exact bytes of a save,
 * lenient loading, concurrent saves and the removal of leftover temporary files. Most tests run on
 * a fixture that points APPDATA at a folder of their own, so counting directory entries shows
 * whether a save left anything behind. A small record type carries the data through encoding, disk
 * and decoding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/core.h"
#include "platform/platform.h"
#include "temp_appdata.h"

namespace {

// A plain string beside an optional list lets one member decode while the other fails.
struct Pref {
    std::string Mode;
    std::optional<std::vector<std::string>> Keep;
};

namespace fs = std::filesystem;


}  // namespace

// The specialization has to stand outside the unnamed namespace, in a scope that encloses json.
// The tuple's order is the order of the keys in the saved text.
template <>
struct json::Record<Pref> {
    static constexpr auto fields = std::make_tuple(field("mode", &Pref::Mode), field("keep", &Pref::Keep));
};

TEST_F(TempAppData, FolderIsMadeOnUseAndFollowsAppData) {
    EXPECT_EQ(core::storePath("x.json"), (dir / "GlintMeter" / "x.json").string());
    EXPECT_TRUE(fs::is_directory(dir / "GlintMeter"));
    // Without APPDATA the store falls back to the current folder. Asking for the path also creates
    // the folder there, outside the fixture's own, so the test has to remove it itself.
    unsetenv("APPDATA");
    EXPECT_EQ(core::storePath("x.json"), "./GlintMeter/x.json");
    fs::remove_all("GlintMeter");
}

TEST_F(TempAppData, SaveWritesTheIndentedFormWholeAndReadsBack) {
    Pref p{"game", std::vector<std::string>{"a<b"}};
    EXPECT_EQ(core::saveStore("prefs.json", p), "");
    auto text = core::readStoreText("prefs.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n  \"mode\": \"game\",\n  \"keep\": [\n    \"a\\u003cb\"\n  ]\n}");
    EXPECT_EQ((fs::status(core::storePath("prefs.json")).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto back = core::loadStoreFresh<Pref>("prefs.json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Keep->at(0), "a<b");
    // Nothing but the store itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "GlintMeter"), fs::directory_iterator{}), 1);

    // The folder deleted while running: the next save makes it again.
    fs::remove_all(dir / "GlintMeter");
    EXPECT_EQ(core::saveStore("prefs.json", p), "");
    EXPECT_TRUE(core::loadStoreFresh<Pref>("prefs.json"));
}

TEST_F(TempAppData, BrokenFilesLoadLeniently) {
    EXPECT_FALSE(core::loadStoreFresh<Pref>("missing.json"));
    put("broken.json", "{not json");
    EXPECT_FALSE(core::loadStoreFresh<Pref>("broken.json"));
    // The list is a string here. A fresh load refuses the whole file, while loading into an
    // existing value keeps the members that did decode.
    put("typed.json", R"({"mode":"x","keep":"notalist"})");
    EXPECT_FALSE(core::loadStoreFresh<Pref>("typed.json"));

    Pref into{"before", std::nullopt};
    EXPECT_TRUE(core::loadStoreInto("typed.json", into));
    EXPECT_EQ(into.Mode, "x");  // what decoded is kept
    Pref untouched{"before", std::nullopt};
    core::loadStoreInto("broken.json", untouched);
    EXPECT_EQ(untouched.Mode, "before");
    // A valid null differs from broken text: it empties the list, whereas the broken file left its
    // target as it was.
    put("null.json", "null");
    std::vector<Pref> list{{"old", std::nullopt}};
    core::loadStoreInto("null.json", list);
    EXPECT_TRUE(list.empty());
}

TEST_F(TempAppData, ConcurrentSavesAlwaysLeaveOneWholeEncoding) {
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([t] {
            // Thread 0 writes 1000 letters 'a' and thread 3 writes 4000 letters 'd', so encodings
            // of different lengths compete for one name. Bytes left over from a longer one would
            // make the final load fail.
            for (int i = 0; i < 50; ++i)
                core::saveStore("race.json", Pref{std::string(1000 * (t + 1), 'a' + static_cast<char>(t)), std::nullopt});
        });
    for (auto& t : ts) t.join();
    EXPECT_TRUE(core::loadStoreFresh<Pref>("race.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "GlintMeter"), fs::directory_iterator{}), 1);
}

TEST_F(TempAppData, TemporaryFilesLeftByAKilledRunNeverBlockASaveAndGoAtStart) {
    // A killed run with this very process id left its temporary names behind.
    core::storeDir();
    std::string pid = std::to_string(::getpid());
    // The names use this process's own id and the numbers 0 to 299, so new saves may meet names
    // that are already taken.
    for (int k = 0; k < 300; ++k) put("prefs.json.tmp" + pid + "-" + std::to_string(k), "{\"mode\":");
    put("prefs.json.tmp77-1", "");
    for (const char* mode : {"one", "two", "three"}) EXPECT_EQ(core::saveStore("prefs.json", Pref{mode, std::nullopt}), "");
    EXPECT_EQ(core::loadStoreFresh<Pref>("prefs.json")->Mode, "three");

    put("notes.tmp", "x");  // names of another shape are not ours to remove
    put("a.json.tmp1-x", "x");
    // The 300 files of this process id and the one of id 77 make 301.
    EXPECT_EQ(core::removeStaleTemps(), 301);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "GlintMeter")) left.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.json.tmp1-x", "notes.tmp", "prefs.json"}));
    EXPECT_EQ(core::loadStoreFresh<Pref>("prefs.json")->Mode, "three");
}

TEST(StoreTempNames, OnlyTheSavesOwnForm) {
    // A match needs a non-empty base, then ".tmp", digits, one dash and digits up to the end. Thus
    // "x.tmp1-22" matches, while ".tmp1-1" lacks the base and "a.tmp1-2-3" has a second dash.
    for (auto [name, stale] : std::vector<std::pair<std::string, bool>>{
             {"profiles.json.tmp4242-0", true}, {"x.tmp1-22", true}, {"profiles.json", false},
             {"profiles.json.tmp", false}, {"profiles.json.tmp42", false}, {"profiles.json.tmp42-", false},
             {"profiles.json.tmp-1", false}, {".tmp1-1", false}, {"a.tmp1-1.bak", false}, {"a.tmp1-2-3", false}})
        EXPECT_EQ(core::isStaleTempName(name), stale) << name;
}
