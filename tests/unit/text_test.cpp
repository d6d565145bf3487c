/*
 * Pins the rules of the text helpers at their edges: lenient number parsing, process name
 * cleaning, splitting the last line of comma-separated output and converting UTF-8 to UTF-16. Most
 * checks concern malformed input, which yields 0, an empty string, no value or replacement
 * characters, depending on the helper.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/core.h"


TEST(Text, AtoiIsLenient) {
    // Trailing characters make the whole text 0, so "12abc" is not 12. Numbers out of range stop
    // at the nearest 64-bit limit.
    struct Case { const char* in; std::int64_t want; } cases[] = {
        {" 42\r\n", 42}, {"[N/A]", 0}, {"[Not Supported]", 0}, {"3.5", 0}, {"-7", -7}, {"+7", 7},
        {"", 0}, {"   ", 0}, {"-", 0}, {"12abc", 0}, {"0x10", 0},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(core::atoi(c.in), c.want) << '"' << c.in << '"';
}

TEST(Text, AtofIsLenient) {
    // Overflow gives 0 here, not a limit as in atoi, and "nan" and "inf" are refused too.
    struct Case { const char* in; double want; } cases[] = {
        {"  35.12 ", 35.12}, {"[N/A]", 0}, {"63.47", 63.47}, {"-1.5e2", -150}, {".5", 0.5},
        {"5.", 5}, {"", 0}, {"abc", 0}, {"1e999", 0}, {"nan", 0}, {"inf", 0}, {"1,5", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(core::atof(c.in), c.want) << '"' << c.in << '"';
}

TEST(Text, SafeProcName) {
    // Blanks are trimmed, letters lowered and one ".exe" removed, unless nothing would remain.
    // Sixty-four characters pass and 65 do not.
    struct Case { std::string in, want; } cases[] = {
        {"  Spotify.exe ", "spotify"},
        {"Discord", "discord"},
        {"my app+x_1-2", "my app+x_1-2"},
        {".exe", ".exe"},
        {"a.exe.exe", "a.exe"},
        {"bad\"name", ""},
        {"bad;name", ""},
        {"C:\\x\\y.exe", ""},
        {"", ""},
        {"   ", ""},
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), ""},
        {"caf\xc3\xa9", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(core::safeProcName(c.in), c.want) << c.in;
}

TEST(Text, LastCsvLineMustHoldEnoughFields) {
    auto ok = core::lastCsvFields("noise\r\n5,1048576,0,125000,0,250\r\n\r\n  \n", 6);
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[5], "250");
    // An earlier line with enough fields does not rescue a short last line.
    EXPECT_FALSE(core::lastCsvFields("1,2,3,4,5,6\n1,2,3,4,5\n", 6));
    EXPECT_FALSE(core::lastCsvFields("", 1 + 0 * 1 + 1));
    EXPECT_FALSE(core::lastCsvFields("\n\n", 3));
}

TEST(Text, U16) {
    EXPECT_EQ(*core::u16("abc"), u"abc");
    EXPECT_EQ(*core::u16("\xe2\x80\x94"), u"\u2014");
    EXPECT_EQ(*core::u16("\xf0\x9f\x8e\xae"), u"\U0001F3AE");
    EXPECT_FALSE(core::u16(std::string("a\0b", 3)));
    // The literal is split because "b" is a hex digit and would otherwise extend the \x80 escape.
    EXPECT_EQ(*core::u16("a\xc0\x80" "b"), u"a\uFFFD\uFFFDb");  // an overlong zero is no zero
    EXPECT_EQ(*core::u16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a lone surrogate
    // Each byte of the unfinished sequence becomes one replacement character.
    EXPECT_EQ(*core::u16("cut\xe2\x80"), u"cut\uFFFD\uFFFD");
}
