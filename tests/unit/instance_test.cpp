/*
 * Covers what lets one copy of the program take over from another or find it: the --replaces
 * argument that carries a process id, the comparison of program file names, the bounded wait for
 * the old process, and the address text read from a file. The parsers are driven by tables in
 * which std::nullopt stands for refused input. Only the waiting test touches real processes, and
 * it does so through ids that must not cause a wait.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/core.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

TEST(CoreReplaces, ArgumentRoundTripsAndOddFormsAreIgnored) {
    EXPECT_EQ(core::replacesArgument(4242), "--replaces=4242");
    EXPECT_EQ(core::replacedProcess({core::replacesArgument(4242)}), 4242u);
    // 4294967295 is the largest 32-bit value, so the round trip must hold up to the very top of
    // the range.
    EXPECT_EQ(core::replacedProcess({core::replacesArgument(4294967295u)}), 4294967295u);

    using Args = std::vector<std::string>;
    struct Case {
        const char* what;
        Args args;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"no arguments", {}, std::nullopt},
        {"other arguments around it are ignored", {"--sleep", "--replaces=17", "x"}, 17u},
        {"leading zeros are plain digits", {"--replaces=007"}, 7u},
        {"empty", {"--replaces="}, std::nullopt},
        {"zero is no process", {"--replaces=0"}, std::nullopt},
        {"past 32 bits", {"--replaces=4294967296"}, std::nullopt},
        {"eleven digits", {"--replaces=00000000017"}, std::nullopt},
        {"a sign", {"--replaces=+17"}, std::nullopt},
        {"a negative", {"--replaces=-17"}, std::nullopt},
        {"trailing text", {"--replaces=17x"}, std::nullopt},
        {"a space", {"--replaces= 17"}, std::nullopt},
        {"hexadecimal", {"--replaces=0x11"}, std::nullopt},
        {"another spelling", {"--Replaces=17"}, std::nullopt},
        {"without the equals sign", {"--replaces", "17"}, std::nullopt},
        {"given twice, even alike", {"--replaces=17", "--replaces=17"}, std::nullopt},
        {"a bad one beside a good one", {"--replaces=x", "--replaces=17"}, std::nullopt},
    };
    // Value and length are both bounded: 4294967296 is one too many for 32 bits, and 00000000017
    // is refused for its eleven digits although 007 reads as 7. A second --replaces argument voids
    // the first, even when only one of them is well formed.
    for (const auto& c : cases) EXPECT_EQ(core::replacedProcess(c.args), c.want) << c.what;
}

TEST(CoreReplaces, SameProgramByFileName) {
    struct Case {
        const char* image;
        const char* own;
        bool want;
    } cases[] = {
        {"C:\\Program Files\\TRAXELON\\traxelon.exe", "C:\\Users\\a\\Downloads\\Traxelon.EXE", true},
        {"/opt/tx/traxelon", "/home/a/build/traxelon", true},
        {"C:\\Windows\\notepad.exe", "C:\\TRAXELON\\traxelon.exe", false},
        {"C:\\x\\traxelon.exe.bak", "C:\\TRAXELON\\traxelon.exe", false},
        {"", "/home/a/build/traxelon", false},
        {"C:\\dir\\", "C:\\dir\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::sameProgram(c.image, c.own), c.want) << c.image;
}

TEST(CoreReplaces, OnlyACopyOfThisProgramIsWaitedFor) {
    // This test program itself is no TRAXELON copy, so its id is ignored at once; so is an id no
    // process has.
    auto started = std::chrono::steady_clock::now();
    core::awaitReplacedCopy(static_cast<std::uint32_t>(getppid()), std::chrono::seconds(5));
    core::awaitReplacedCopy(platform::currentPid(), std::chrono::seconds(5));
    core::awaitReplacedCopy(0x7ffffffe, std::chrono::seconds(5));
    // Any one of the three calls could take five seconds by itself, so a single wait that really
    // happens breaks this four-second bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST(ShellInstance, AddressFromTheFile) {
    struct Case {
        const char* text;
        // The closing newline proves the text is complete. Without that rule, port 8080 cut off
        // after two digits would pass as port 80.
        std::optional<std::string> want;
    } cases[] = {
        {"http://127.0.0.1:8080\n", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:1\n", "http://127.0.0.1:1"},
        {"http://127.0.0.1:65535\n", "http://127.0.0.1:65535"},
        {"http://127.0.0.1:65536\n", std::nullopt},
        {"http://127.0.0.1:0\n", std::nullopt},
        {"http://127.0.0.1:080\n", std::nullopt},
        {"http://127.0.0.1:8080", std::nullopt},  // not written in full
        {"http://127.0.0.1:8080\r\n", std::nullopt},
        {"http://127.0.0.1:8080\n\n", std::nullopt},
        {"http://127.0.0.1:\n", std::nullopt},
        {"http://127.0.0.1:80/x\n", std::nullopt},
        {"http://example.com:8080\n", std::nullopt},
        {"http://127.0.0.1.example.com:80\n", std::nullopt},
        {"https://127.0.0.1:8080\n", std::nullopt},
        {"", std::nullopt},
    };
    // The match is exact: ports run from 1 to 65535 without leading zeros, and nothing may stand
    // between the host and its colon or follow the single newline.
    for (const auto& c : cases) EXPECT_EQ(shell::addressFromFile(c.text), c.want) << c.text;
    // addressPort takes the form addressFromFile returns, without the newline.
    EXPECT_EQ(shell::addressPort("http://127.0.0.1:8080"), 8080);
}

}  // namespace
