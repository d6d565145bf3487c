/*
 * Pins the boost engine's results with table-driven checks: the exact text of the PowerShell
 * scripts it composes, the lists it parses from their output, and the preferences and setups it
 * keeps in memory and on disk. The first tests feed strings, lists or process records in and
 * compare what comes back. The later ones, built on BoostStore, use a temporary directory and the
 * engine's global state, which has to be put back between tests. The expected scripts are spelled
 * out here and not taken from the engine, so a change to a script or name list must be made in
 * both places.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "boost/boost.h"

namespace {

using boostengine::BoostPrefs;
using boostengine::SetupProfile;
using Names = std::vector<std::string>;

// Order matters, since this is compared as text and not as a set. The closer script and the
// running-apps script are both expected to embed it unchanged, and its 56 entries agree with the
// size checked for protectedNames. Entries are lower case and have no ".exe" because the scripts
// lower a process name before looking it up.
const std::string protectedList =
    "'traxelon','explorer','dwm','csrss','winlogon','wininit','services','lsass','smss','svchost','fontdrvhost',"
    "'sihost','ctfmon','runtimebroker','registry','memcompression','audiodg','taskmgr','system','idle','conhost',"
    "'powershell','pwsh','dllhost','wmiprvse','taskhostw','searchhost','searchapp','searchindexer',"
    "'startmenuexperiencehost','shellexperiencehost','textinputhost','applicationframehost','systemsettings',"
    "'lockapp','useroobebroker','wudfhost','spoolsv','smartscreen','securityhealthsystray','securityhealthservice',"
    "'securityhealthhost','msmpeng','nissrv','nvcontainer','nvdisplay.container','nvsphelper64','igfxem','igfxhk',"
    "'igfxtray','atieclxx','atiesrxx','rtkauduservice64','ravbg64','realtekaudiouservice','widgets'";

// The fixed body of the closer script after the close list, as Windows PowerShell must see it.
const std::string closerTail =
    ");try{$sess=(Get-Process -Id $txpid).SessionId}catch{$sess=-1};"
    "$all=Get-CimInstance Win32_Process;$keep=@{};"
    "foreach($p in $all){ if((''+$p.CommandLine) -match 'TRAXELON\\\\browser'){ $keep[[int]$p.ProcessId]=$true } };"
    "if($fpid -gt 0){ $keep[$fpid]=$true };"
    "for($i=0;$i -lt 8;$i++){ $chg=$false; foreach($p in $all){ $cpid=[int]$p.ProcessId; if((-not $keep[$cpid]) "
    "-and $keep[[int]$p.ParentProcessId]){ $keep[$cpid]=$true; $chg=$true } }; if(-not $chg){break} };"
    "$gp=@{};Get-Process|ForEach-Object{ if($_.Path){ $gp[[int]$_.Id]=$_.Path } };"
    "$closed=New-Object System.Collections.Generic.List[string];"
    "foreach($p in $all){ $id=[int]$p.ProcessId; if($id -le 4 -or $id -eq $txpid -or $id -eq $fpid){continue}; "
    "if($keep[$id]){continue}; if($sess -ge 0 -and [int]$p.SessionId -ne $sess){continue}; "
    "$n=($p.Name -replace '\\.exe$','').ToLower(); if($protect -contains $n){continue}; "
    "if($mode -eq 'selective' -and (-not ($closeset -contains $n))){continue}; "
    "if(Stop-Process -Id $id -Force -PassThru){ $pp=$gp[$id]; if(-not $pp){ $pp=''+$p.ExecutablePath }; "
    "if($pp){ [void]$closed.Add($n+'|'+$pp) } } };"
    "Write-Output (($closed | Sort-Object -Unique) -join ';;')";

// The result stops inside the open "$closeset=@(" and closerTail begins with the matching ")", so
// the two form a valid script only when joined. keep and close must arrive already quoted and
// comma separated; an empty close yields "@()", which in selective mode matches no process, so
// nothing is closed.
std::string closerHead(const std::string& pid, const std::string& fpid, const std::string& keep,
                       const std::string& mode, const std::string& close) {
    // The tail reads all of these variables: $txpid supplies the session to stay within, $fpid
    // marks a process whose descendants are kept too, and $protect, $mode and $closeset decide
    // which of the remaining processes are stopped.
    return "$ErrorActionPreference='SilentlyContinue';$txpid=" + pid + ";$fpid=" + fpid + ";$protect=@(" + keep +
           ");$mode='" + mode + "';$closeset=@(" + close;
}

}  // namespace

// List entries are trimmed, lowered and stripped of ".exe" before quoting, so " Spotify.exe ",
// "SPOTIFY" and "spotify.EXE" each become 'spotify'. Duplicates are not merged, hence the three
// copies in the expected text. Entries holding a quote, semicolon or backslash are dropped whole,
// not escaped; an apostrophe, for one, would end the PowerShell string around it.
TEST(BoostCloser, ScriptIsComposedByteForByte) {
    // Made of plain letters, so only its length of 65 can be the reason it is dropped.
    const std::string longName(65, 'x');
    struct Case {
        const char* what;
        BoostPrefs prefs;
        // When true, the streaming names are appended to $protect after the built-in ones, in the
        // engine's own order and not the sorted order that streamProtectedNames returns.
        bool stream;
        // 0 stands for no foreground process: the script adds $fpid to the kept ids only if it is
        // above 0.
        std::uint32_t fg;
        std::string expected;
    } cases[] = {
        {"selective with an empty close list",
         {"selective", std::nullopt, Names{}, std::nullopt}, false, 0,
         closerHead("4242", "0", protectedList, "selective", "") + closerTail},
        {"keep entries in every letter case; unsafe ones dropped",
         {"aggressive", Names{" Spotify.exe ", "SPOTIFY", "spotify.EXE", "it's", "a;b", "c\\d", longName, "", "Discord"},
          Names{"Steam.exe", "x\"y"}, std::nullopt},
         false, 77,
         closerHead("4242", "77", protectedList + ",'spotify','spotify','spotify','discord'", "aggressive",
                    "'steam'") + closerTail},
        {"unknown mode closes like aggressive; stream tools kept",
         {"turbo", std::nullopt, std::nullopt, std::nullopt}, true, 9,
         closerHead("4242", "9",
                    protectedList + ",'obs64','obs32','obs','streamlabs obs','streamlabs','discord','discordptb',"
                                    "'discordcanary','xsplit.core','twitchstudio','nvidia broadcast','nvidia share',"
                                    "'voicemeeter','voicemeeter8','voicemeeter8x64','chrome','msedge','firefox'",
                    "aggressive", "") + closerTail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boostengine::closerScript(c.prefs, c.stream, 4242, c.fg), c.expected) << c.what;
}

// The closer script prints one line of "name|path" entries joined by ";;". Blank lines and a noise
// line ahead of the report must not disturb the result, and output with no entries gives two empty
// lists.
TEST(BoostCloser, ReportParsing) {
    struct Case {
        // The two lists are not parallel, so an index into one says nothing about the other. In
        // the mixed case below, " b " and "c| " add a name but no path, "|C:\x.exe" adds neither,
        // and "d" splits at its first "|" only, which leaves five names and three paths.
        const char* output;
        Names names, paths;
    } cases[] = {
        {"", {}, {}},
        {"\r\n  \r\n", {}, {}},
        {"noise\r\nspotify|C:\\Users\\u\\Spotify.exe;;steam|C:\\Steam\\steam.exe\r\n\r\n",
         {"spotify", "steam"}, {"C:\\Users\\u\\Spotify.exe", "C:\\Steam\\steam.exe"}},
        // Duplicate entries, an empty name, a missing path and a path holding "|".
        {"a|C:\\a.exe;;a|C:\\a.exe;;|C:\\x.exe;; b ;;c| ;;d|C:\\odd|name.exe",
         {"a", "a", "b", "c", "d"}, {"C:\\a.exe", "C:\\a.exe", "C:\\odd|name.exe"}},
        {";;;;", {}, {}},
    };
    for (const auto& c : cases) {
        auto r = boostengine::parseClosedReport(c.output);
        EXPECT_EQ(r.Names, c.names) << c.output;
        EXPECT_EQ(r.Paths, c.paths) << c.output;
    }
}

TEST(BoostCloser, StreamNamesAndCatalog) {
    EXPECT_EQ(boostengine::protectedNames.size(), 56u);
    EXPECT_EQ(boostengine::streamProtectedNames(),
              (Names{"chrome", "discord", "discordcanary", "discordptb", "firefox", "msedge", "nvidia broadcast",
                     "nvidia share", "obs", "obs32", "obs64", "streamlabs", "streamlabs obs", "twitchstudio",
                     "voicemeeter", "voicemeeter8", "voicemeeter8x64", "xsplit.core"}));
    // Has to be an ASSERT, since the next line indexes into the catalog.
    ASSERT_EQ(boostengine::serviceCatalog.size(), 10u);
    EXPECT_EQ(boostengine::serviceCatalog[1].Desc, "Background file indexing — causes mid-game disk/CPU spikes.");
}

TEST(BoostServices, StatusParsing) {
    // Each line is split at its first "=", so "A=b=c" gives "a" the value "b=c", and a line
    // without "=" is skipped. Keys are lowered while values keep their case. The space before "="
    // stays part of the key, so that entry is found only under "wsearch ".
    auto m = boostengine::parseServiceStatuses("SysMain=Running\r\n\r\n  WSearch = Stopped \nnoise\nFax=\nA=b=c\n");
    EXPECT_EQ(m, (std::map<std::string, std::string>{
                     {"sysmain", "Running"}, {"wsearch ", "Stopped"}, {"fax", ""}, {"a", "b=c"}}));
    EXPECT_TRUE(boostengine::parseServiceStatuses("").empty());
}

// Simple folding maps one code point to one code point, though the UTF-8 lengths may differ: the
// KELVIN SIGN takes three bytes and "k" one. Comparing byte lengths first would therefore reject
// strings that are equal. The broken pair at the end would be a case pair if its bytes were read
// as Latin-1, which must not happen.
TEST(BoostCaseFold, SimpleFoldingAcrossScripts) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"Night", "night", true},
        {"ÄRGER", "ärger", true},
        {"ΣΟΦΙΑ", "σοφια", true},
        {"σοφιας", "ΣΟΦΙΑΣ", true},   // final sigma folds with sigma
        {"МОСКВА", "москва", true},
        {"ǅ", "ǆ", true},              // title-case digraph
        {"\xE2\x84\xAA", "k", true},   // KELVIN SIGN
        {"ẞ", "ß", true},              // capital sharp s folds simply to ß
        {"straße", "STRASSE", false},  // only full folding maps ß to ss
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret
        {"İ", "i", false},             // no simple folding for dotted capital I
        {"night", "nights", false},
        {"\xC3", "\xE3", false},       // broken UTF-8 is compared byte for byte
    };
    for (const auto& c : cases) EXPECT_EQ(core::equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // An undecodable byte passes through unchanged, and the text before it is still folded.
    EXPECT_EQ(core::foldCase("AbC\xC3"), "abc\xC3");
}

// Setup names are matched by folded case. An upsert that finds a match replaces the whole record,
// spelling of the name included, but keeps its position: "Night" takes slot 0 from "night", and
// "ärger" takes slot 2 from "ÄRGER".
TEST(BoostSetups, ReplaceInPlaceAndDeleteByFoldedName) {
    std::vector<SetupProfile> list;
    boostengine::upsertSetup(list, {"night", "dark"});
    boostengine::upsertSetup(list, {"Day", "light"});
    boostengine::upsertSetup(list, {"ÄRGER", "x"});
    boostengine::upsertSetup(list, {"Night", "neon", "selective"});
    boostengine::upsertSetup(list, {"ärger", "y"});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Name, "Night");
    EXPECT_EQ(list[0].Theme, "neon");
    EXPECT_EQ(list[1].Name, "Day");
    EXPECT_EQ(list[2].Name, "ärger");
    // Pushed directly, because upsertSetup would replace "Night" instead of adding a second match.
    // The removal then has to take out both, leaving "Day" and "ärger".
    list.push_back({"NIGHT"});
    boostengine::removeSetups(list, "night");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "Day");
    // An empty name matches neither remaining setup, so nothing is removed.
    boostengine::removeSetups(list, "");
    EXPECT_EQ(list.size(), 2u);
}

// ConvertTo-Json prints a bare object when it is piped a single item, so a lone object is wrapped
// in brackets to keep the body an array. Blank output becomes "[]", and an existing array is only
// trimmed.
TEST(BoostLists, RunningAppsBodyKeepsTheScriptsText) {
    EXPECT_EQ(boostengine::runningAppsBody(""), "[]");
    EXPECT_EQ(boostengine::runningAppsBody(" \r\n"), "[]");
    EXPECT_EQ(boostengine::runningAppsBody("{\"name\":\"a\",\"ramMB\":5,\"count\":1}\r\n"),
              "[{\"name\":\"a\",\"ramMB\":5,\"count\":1}]");
    EXPECT_EQ(boostengine::runningAppsBody("[{\"name\":\"a\"}]\n"), "[{\"name\":\"a\"}]");
}

TEST(BoostLists, ScriptForRunningApps) {
    EXPECT_EQ(boostengine::runningAppsScript(31),
              "$ErrorActionPreference='SilentlyContinue';$txpid=31;try{$sess=(Get-Process -Id $txpid).SessionId}"
              "catch{$sess=-1};$protect=@(" + protectedList + ");"
              "Get-Process | Where-Object { $_.SessionId -eq $sess } | Group-Object ProcessName | ForEach-Object { "
              "$nm=$_.Name.ToLower(); if($protect -notcontains $nm){ $ws=($_.Group | Measure-Object WorkingSet64 -Sum).Sum; "
              "[PSCustomObject]@{ name=$nm; ramMB=[int]($ws/1MB); count=$_.Count } } } | Sort-Object ramMB -Descending | "
              "Select-Object -First 40 | ConvertTo-Json -Compress");
}

// The native path has to produce the same JSON fields as the script. Its app list drops protected
// names, merges names that differ in case and sorts by memory, largest first.
TEST(BoostLists, NativeListsTakeTheScriptsShape) {
    const std::uint64_t MB = 1024 * 1024;
    std::vector<platform::ProcessInfo> procs = {
        {1, "systemd", 12 * MB, 0},  {10, "traxelon", 30 * MB, 1000}, {11, "Firefox", 100 * MB, 1000},
        {12, "firefox", MB / 2, 1000}, {13, "Game.exe", 300 * MB, 1000}, {14, "explorer.exe", 900 * MB, 1000},
        {15, "other", 2 * MB + MB / 2, 1000},
    };
    // The process with the given id (10) selects the group: only entries sharing its last field,
    // 1000, are listed, which leaves out systemd. The two Firefox entries add up to 100.5 MB and
    // show as 100 with count 2; "other" has 2.5 MB and shows as 2.
    EXPECT_EQ(boostengine::runningAppsFromProcesses(procs, 10),
              "[{\"name\":\"game\",\"ramMB\":300,\"count\":1},{\"name\":\"firefox\",\"ramMB\":100,\"count\":2},"
              "{\"name\":\"other\",\"ramMB\":2,\"count\":1}]");
    // No process has id 99, so there is no group to match and the list is empty.
    EXPECT_EQ(boostengine::runningAppsFromProcesses(procs, 99), "[]");
    // Unlike the app list, this one filters and merges nothing here: all seven processes come
    // back, protected ones included. Names lose ".exe" but keep their case.
    auto top = boostengine::topFromProcesses(procs);
    ASSERT_EQ(top.size(), 7u);
    EXPECT_EQ(json::encode(top[0]).value(), "{\"mb\":900,\"name\":\"explorer\"}");
    EXPECT_EQ(json::encode(top[1]).value(), "{\"mb\":300,\"name\":\"Game\"}");
    procs.resize(0);
    for (std::uint32_t i = 0; i < 50; ++i) procs.push_back({i + 2, "p" + std::to_string(i), i * MB, 1000});
    // Gives the app list an own process to match; without id 1 among the entries it would return
    // "[]" and the cap of 40 would go untested.
    procs.push_back({1, "self", 0, 1000});
    EXPECT_EQ(boostengine::topFromProcesses(procs).size(), 8u);
    EXPECT_EQ(json::Value::parse(boostengine::runningAppsFromProcesses(procs, 1)).size(), 40u);
}

namespace {

namespace fs = std::filesystem;

// Gives each test its own store directory and resets the global preferences and setups, which
// would otherwise carry over between tests in one process. The auto switches are not reset here,
// so a test that turns them on must turn them off again.
struct BoostStore : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // Process id and test name together keep parallel runs apart. The directory is only
        // cleared, not created, so storePath has to create it before put can write a file.
        dir = fs::temp_directory_path() / ("tx-boost-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        setenv("APPDATA", dir.c_str(), 1);
        boostengine::boostPrefs = {"aggressive", std::nullopt, std::nullopt, std::nullopt};
        boostengine::setups.clear();
    }
    void TearDown() override { fs::remove_all(dir); }
    void put(const std::string& name, const std::string& text) {
        std::ofstream(core::storePath(name), std::ios::binary) << text;
    }
};

}  // namespace

// A file is taken as a whole or ignored: a closeApps of the wrong type also discards the valid
// "selective" next to it. For lists, null and [] stay distinct, as no value and an empty list. An
// unknown mode is loaded as it stands.
TEST_F(BoostStore, PrefsLoadWholeOrNotAtAll) {
    struct Case {
        const char* file;
        BoostPrefs expected;
    } cases[] = {
        {"{\"mode\":\"\",\"keepApps\":[\"a\"]}", {"aggressive", Names{"a"}, std::nullopt, std::nullopt}},
        {"{\"keepApps\":null,\"closeApps\":[]}", {"aggressive", std::nullopt, Names{}, std::nullopt}},
        {"{\"mode\":\"turbo\"}", {"turbo", std::nullopt, std::nullopt, std::nullopt}},
        {"{\"mode\":\"selective\",\"closeApps\":\"steam\"}", {"aggressive", std::nullopt, std::nullopt, std::nullopt}},
        {"not json", {"aggressive", std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Starts from an empty mode, so the "aggressive" expected after a rejected file must have
        // been set by the load itself.
        boostengine::boostPrefs = {"", std::nullopt, std::nullopt, std::nullopt};
        put("boostprefs.json", c.file);
        boostengine::loadBoostPrefs();
        EXPECT_EQ(boostengine::prefsSnapshot(), c.expected) << c.file;
    }
}

// applySetup finds the setup by folded name, copies its lists and mode into the preferences, saves
// them and sets both auto switches. The unknown mode "turbo" becomes "aggressive" in the
// preferences, while the returned record keeps it.
TEST_F(BoostStore, ApplySetupSetsPreferencesSwitchesAndFile) {
    put("setups.json", "[{\"name\":\"Night\",\"theme\":\"neon\",\"mode\":\"turbo\",\"keepApps\":[\"obs\"],"
                       "\"closeApps\":null,\"closeServices\":[\"SysMain\"],\"autoClose\":true,\"autoBoost\":true}]");
    boostengine::loadSetups();
    ASSERT_EQ(boostengine::setups.size(), 1u);
    EXPECT_FALSE(boostengine::applySetup("Day"));
    auto s = boostengine::applySetup("NIGHT");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Mode, "turbo");  // the stored record, as stored
    EXPECT_EQ(boostengine::prefsSnapshot(),
              (BoostPrefs{"aggressive", Names{"obs"}, std::nullopt, Names{"SysMain"}}));
    EXPECT_EQ(*core::readStoreText("boostprefs.json"),
              "{\n  \"mode\": \"aggressive\",\n  \"keepApps\": [\n    \"obs\"\n  ],\n  \"closeApps\": null,\n"
              "  \"closeServices\": [\n    \"SysMain\"\n  ]\n}");
    // autoLock covers both switches, so they are read and reset under it.
    std::lock_guard lock(boostengine::autoLock);
    EXPECT_TRUE(boostengine::autoCloseOn);
    EXPECT_TRUE(boostengine::autoBoostOn);
    boostengine::autoCloseOn = boostengine::autoBoostOn = false;
}

// A name of the wrong type rejects the whole file and leaves the list in memory alone. The next
// save then replaces the broken file with that list, writing unset lists as null.
TEST_F(BoostStore, BrokenSetupsFileLeavesTheListAndIsOverwritten) {
    boostengine::setups = {{"kept"}};
    put("setups.json", "[{\"name\":5}]");
    boostengine::loadSetups();
    ASSERT_EQ(boostengine::setups.size(), 1u);
    boostengine::saveSetups();
    EXPECT_EQ(*core::readStoreText("setups.json"),
              "[\n  {\n    \"name\": \"kept\",\n    \"theme\": \"\",\n    \"mode\": \"\",\n    \"keepApps\": null,\n"
              "    \"closeApps\": null,\n    \"closeServices\": null,\n    \"autoClose\": false,\n"
              "    \"autoBoost\": false\n  }\n]");
}
