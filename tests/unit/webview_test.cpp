/*
 * Tests how the web view runtime is found: parsing version numbers, building and judging paths,
 * and the order in which registry entries are tried. The first tests pin the small helpers.
 * FakeSystem then hands findRuntime an in-memory registry and file check through its callbacks, so
 * the whole lookup runs without Windows. The fake uses clientStateKey, channelOrder and
 * clientLibraryPath itself, so the lookup tests rely on the helper tests to catch mistakes in
 * those.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/webview.h"

namespace {

namespace wv = platform::webview;
using wv::Hive;
using wv::RuntimeType;

// A version is exactly four dot-separated decimal parts, each fitting in 32 bits, with no sign,
// space or empty part. Parts compare as numbers from left to right.
TEST(WebviewRuntime, VersionParseAndMinimum) {
    struct Case {
        const char* text;
        bool parses, recentEnough;
    } cases[] = {
        {"86.0.616.0", true, true},        // the minimum itself
        {"86.0.615.9", true, false},
        {"86.0.1000.0", true, true},       // 1000 > 616 as a number, though "1000" < "616" as text
        {"100.0.0.0", true, true},         // "100" < "86" as text
        {"9.9.9999.9", true, false},
        {"120.0.2210.91", true, true},
        {"86.1.0.0", true, true},
        {"4294967295.0.0.0", true, true},  // the largest part
        {"4294967296.0.0.0", false, false},
        {"abc", false, false},
        {"", false, false},
        {"86.0.616", false, false},
        {"86.0.616.0.1", false, false},
        {"86.0..0", false, false},
        {"86.0.616.", false, false},
        {"+86.0.616.0", false, false},
        {"86.0.616.0 ", false, false},
        {"86.0.6x6.0", false, false},
    };
    for (const auto& c : cases) {
        auto v = wv::parseVersion(c.text);
        EXPECT_EQ(v.has_value(), c.parses) << c.text;
        // Text that doesn't parse counts as not recent enough; the test on v also keeps an empty
        // optional from being dereferenced.
        EXPECT_EQ(v && *v >= wv::minimumVersion, c.recentEnough) << c.text;
    }
    EXPECT_LT(*wv::parseVersion("86.0.616.9"), *wv::parseVersion("86.0.616.10"));
    EXPECT_LT(*wv::parseVersion("86.0.617.0"), *wv::parseVersion("87.0.0.0"));
}

// The version is read from the last path component alone, with or without a trailing backslash.
// The library path likewise gets a single backslash at the join in both cases.
TEST(WebviewRuntime, FolderVersionAndLibraryPath) {
    const std::string app = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\";
    EXPECT_EQ(wv::folderVersion(app + "120.0.2210.91"), wv::parseVersion("120.0.2210.91"));
    EXPECT_EQ(wv::folderVersion(app + "120.0.2210.91\\"), wv::parseVersion("120.0.2210.91"));
    EXPECT_EQ(wv::folderVersion("120.0.2210.91"), wv::parseVersion("120.0.2210.91"));
    EXPECT_EQ(wv::folderVersion(app), std::nullopt);  // "Application" is no version
    EXPECT_EQ(wv::folderVersion(""), std::nullopt);

    EXPECT_EQ(wv::clientLibraryPath("C:\\rt\\120.0.2210.91"),
              "C:\\rt\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(wv::clientLibraryPath("C:\\rt\\120.0.2210.91\\"),
              "C:\\rt\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");

    // After a drive letter either slash will do, and a network path starts with exactly two
    // backslashes. "C:x" and "\x" are refused because they depend on the current directory or
    // drive.
    for (const char* p : {"C:\\x", "c:/x", "\\\\server\\share\\x"}) EXPECT_TRUE(wv::isAbsoluteWindowsPath(p)) << p;
    for (const char* p : {"", "x\\86.0.616.0", "C:x", "\\x", "\\\\\\x", "86.0.616.0"})
        EXPECT_FALSE(wv::isAbsoluteWindowsPath(p)) << p;
}

// The positions matter: findRuntime tries the channels in this order, and the lookup table below
// refers to them by index.
TEST(WebviewRuntime, ChannelOrderAndKeys) {
    const auto& order = wv::channelOrder();
    EXPECT_EQ(order[0], "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
    EXPECT_EQ(order[1], "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}");
    EXPECT_EQ(order[2], "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}");
    EXPECT_EQ(order[3], "{65C35B14-6C1D-4122-AC46-7148CC9D6497}");
    EXPECT_EQ(wv::clientStateKey(order[0]),
              "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
}

// A registry of (hive, channel index) -> folder and the folders that hold a client library.
struct FakeSystem {
    std::string override;
    // The int is an index into channelOrder(), so {LocalMachine, 0} is the first channel's
    // machine-wide entry.
    std::map<std::pair<Hive, int>, std::string> values;
    std::set<std::string> withLibrary;
    std::vector<std::string> reads;  // keys read, in order

    std::optional<wv::Runtime> find() {
        wv::RuntimeSources s;
        s.folderOverride = override;
        // Turns the requested key back into a channel index to look up the value. The read is
        // logged first, so a lookup that finds nothing still shows in reads.
        s.readFolder = [this](Hive h, const std::string& key) -> std::optional<std::string> {
            reads.push_back((h == Hive::LocalMachine ? "HKLM\\" : "HKCU\\") + key);
            for (int i = 0; i < 4; ++i)
                if (key == wv::clientStateKey(wv::channelOrder()[i])) {
                    auto it = values.find({h, i});
                    if (it != values.end()) return it->second;
                }
            return std::nullopt;
        };
        // Compares the full library path, so a folder counts only when asked for at exactly the
        // place clientLibraryPath gives.
        s.fileExists = [this](const std::string& p) {
            for (const auto& f : withLibrary)
                if (p == wv::clientLibraryPath(f)) return true;
            return false;
        };
        return wv::findRuntime(s);
    }
};

const std::string kNew = "C:\\rt\\120.0.2210.91";
// Higher than kNew, so a case where kNew wins shows that the lookup order decides and not the
// highest version.
const std::string kOther = "C:\\rt2\\121.0.1.0";
// One step under the minimum: 615 against 616 in the third part.
const std::string kOld = "C:\\rt\\86.0.615.9";
// Has no version in its name, yet is accepted as an override; a registry folder without one is
// passed over.
const std::string kFixed = "D:\\Fixed\\Runtime";

wv::Runtime installed(const std::string& folder) { return {wv::clientLibraryPath(folder), RuntimeType::Installed}; }

// A registry value that is empty, relative, unversioned, too old or without its library is skipped
// and the search goes on. An override is final: if it is relative or lacks the library, nothing is
// found, even with a good registry entry.
TEST(WebviewRuntime, LookupOrderAndBadValues) {
    using Values = std::map<std::pair<Hive, int>, std::string>;
    const auto M = Hive::LocalMachine, U = Hive::CurrentUser;
    struct Case {
        const char* what;
        std::string override;
        Values values;
        std::set<std::string> withLibrary;
        std::optional<wv::Runtime> want;
    } cases[] = {
        {"nothing registered", "", {}, {kNew}, std::nullopt},
        {"stable for the machine", "", {{{M, 0}, kNew}}, {kNew}, installed(kNew)},
        {"the machine before the user", "", {{{M, 0}, kNew}, {{U, 0}, kOther}}, {kNew, kOther}, installed(kNew)},
        {"the user when the machine's is too old", "", {{{M, 0}, kOld}, {{U, 0}, kNew}}, {kOld, kNew},
         installed(kNew)},
        {"stable before beta, even the user's", "", {{{M, 1}, kOther}, {{U, 0}, kNew}}, {kNew, kOther},
         installed(kNew)},
        {"canary when it is the only one", "", {{{U, 3}, kNew}}, {kNew}, installed(kNew)},
        {"below the minimum only", "", {{{M, 0}, kOld}}, {kOld}, std::nullopt},
        {"empty value", "", {{{M, 0}, ""}}, {""}, std::nullopt},
        {"relative path", "", {{{M, 0}, "rt\\120.0.2210.91"}}, {"rt\\120.0.2210.91"}, std::nullopt},
        {"folder that is no version", "", {{{M, 0}, "C:\\rt\\abc"}}, {"C:\\rt\\abc"}, std::nullopt},
        {"folder without the library, then the next channel", "", {{{M, 0}, kNew}, {{M, 1}, kOther}}, {kOther},
         installed(kOther)},
        {"folder without the library", "", {{{M, 0}, kNew}}, {}, std::nullopt},
        {"the override wins over the registry", kFixed, {{{M, 0}, kNew}}, {kNew, kFixed},
         wv::Runtime{wv::clientLibraryPath(kFixed), RuntimeType::Redistributable}},
        {"an override without the library does not fall back", kFixed, {{{M, 0}, kNew}}, {kNew}, std::nullopt},
        {"a relative override", "Runtime", {}, {"Runtime"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh system for each case, so no reads or values carry over. The last initialiser is
        // the empty list of reads.
        FakeSystem sys{c.override, c.values, c.withLibrary, {}};
        EXPECT_EQ(sys.find(), c.want) << c.what;
    }

    // Every channel for the machine, then for the user, before the next channel.
    FakeSystem none;
    EXPECT_EQ(none.find(), std::nullopt);
    // ASSERT, because the loop indexes into reads: four channels in two hives make eight entries.
    // Channel 1, for example, is at 2 for the machine and 3 for the user.
    ASSERT_EQ(none.reads.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        std::string key = wv::clientStateKey(wv::channelOrder()[i]);
        EXPECT_EQ(none.reads[2 * i], "HKLM\\" + key);
        EXPECT_EQ(none.reads[2 * i + 1], "HKCU\\" + key);
    }
}

}  // namespace
