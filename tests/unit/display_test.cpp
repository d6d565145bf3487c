/*
 * Checks how display modes are turned into labels and lists, and which requests for a new mode are
 * refused. The first three tests pass literal mode tables to functions that need no screen. The
 * last one calls the real setters and relies on the current mode being unreadable, so that valid
 * requests also stop before any change.
 */
#include <gtest/gtest.h>

#include "display/display.h"

namespace {

using M = platform::DisplayMode;

TEST(DisplayAspect, Labels) {
    struct Case {
        std::int64_t w, h;
        const char* label;
    };
    // Near ratios take their usual name: 1366x768 is 1.779 against 1.778 for 16:9, and 2560x1080,
    // 3440x1440 and 3840x1600 all become 21:9. 1920x1200 reduces to 8:5 but is written 16:10.
    // Unlisted shapes such as 3:1 are plain reduced fractions, and a zero side gives no label.
    const std::vector<Case> cases = {
        {1920, 1080, "16:9"}, {1366, 768, "16:9"},   {2560, 1080, "21:9"}, {3440, 1440, "21:9"},
        {3840, 1600, "21:9"}, {5120, 1440, "32:9"},  {1920, 1200, "16:10"}, {1024, 768, "4:3"},
        {1280, 1024, "5:4"},  {3000, 1000, "3:1"},   {0, 0, ""},           {1920, 0, ""},
        {800, 600, "4:3"},    {1080, 1920, "9:16"},
    };
    for (const auto& c : cases) EXPECT_EQ(display::aspectStr(c.w, c.h), c.label) << c.w << "x" << c.h;
}

TEST(DisplayRefresh, RatesAtTheCurrentSizeWithoutRepeatsOrDefaults) {
    M current{1920, 1080, 32, 144, 0};
    // Rates 0 and 1 stand for the hardware default on Windows, not for real rates. 165 is dropped
    // for its 16-bit colour, and 240 and 75 belong to other sizes.
    std::vector<M> modes = {
        {1920, 1080, 32, 60, 0},  {1920, 1080, 32, 144, 0}, {1920, 1080, 32, 120, 0}, {1920, 1080, 32, 60, 0},
        {1920, 1080, 32, 1, 0},   {1920, 1080, 32, 0, 0},   {1920, 1080, 16, 165, 0}, {1920, 1080, 32, 144, 0},
        {2560, 1440, 32, 240, 0}, {1920, 1200, 32, 75, 0},  {1920, 1080, 32, 120, 0},
    };
    auto info = display::refreshFrom(current, modes);
    EXPECT_EQ(info.List, (std::vector<std::int64_t>{60, 120, 144}));
    EXPECT_EQ(info.Max, 144);
    EXPECT_EQ(info.Current, 144);

    // Max comes from the list alone, so it is 0 here even though the current mode runs at 144.
    auto none = display::refreshFrom(current, {{1920, 1080, 32, 1, 0}});
    EXPECT_TRUE(none.List.empty());
    EXPECT_EQ(none.Max, 0);
}

TEST(DisplayModes, OneEntryPerSizeAtItsHighestRateWidestThenTallest) {
    // Modes of 16 bits or fewer are dropped, which removes 3840x2160 and the 240 Hz entry, while
    // 24 bits still counts. 799x600 falls just under the smallest size kept, 800x600.
    std::vector<M> modes = {
        {1920, 1080, 32, 60, 0},  {1920, 1080, 32, 144, 0}, {2560, 1080, 32, 100, 0}, {1920, 1200, 32, 60, 0},
        {800, 600, 32, 60, 0},    {640, 480, 32, 60, 0},    {799, 600, 32, 60, 0},    {3840, 2160, 16, 60, 0},
        {2560, 1440, 24, 165, 0}, {2560, 1440, 8, 240, 0},  {1920, 1080, 32, 120, 0},
    };
    std::vector<display::resMode> want = {
        {2560, 1440, 165}, {2560, 1080, 100}, {1920, 1200, 60}, {1920, 1080, 144}, {800, 600, 60},
    };
    EXPECT_EQ(display::modeListFrom(modes), want);
    EXPECT_TRUE(display::modeListFrom({}).empty());
}

TEST(DisplayChanges, BadValuesAreRefusedBeforeAnyChange) {
    // Without a display server the current mode cannot be read; good values get that far.
    struct Case {
        std::int64_t w, h, hz;
        const char* message;
    };
    // 4294968376 is 2^32 + 1080, so narrowing it to 32 bits before the check would turn it into a
    // valid height. A rate of 0 is allowed here and gets as far as reading the current mode.
    const std::vector<Case> res = {
        {0, 0, 0, "Windows declined 0x0 (this display doesn't support it)."},
        {-1920, 1080, 60, "Windows declined -1920x1080 (this display doesn't support it)."},
        {1920, 4294968376, 60, "Windows declined 1920x4294968376 (this display doesn't support it)."},
        {1920, 1080, 99999, "Windows declined 1920x1080 (this display doesn't support it)."},
        {1920, 1080, 1, "Windows declined 1920x1080 (this display doesn't support it)."},
        {1920, 1080, 60, "Couldn't read the current display mode."},
        {1920, 1080, 0, "Couldn't read the current display mode."},
    };
    for (const auto& c : res) {
        auto o = display::setResolution(c.w, c.h, c.hz);
        EXPECT_FALSE(o.Ok);
        EXPECT_EQ(o.Message, c.message);
    }
    // Unlike above, 0 is refused, since the rate is the whole request. 4294967356 is 2^32 + 60 and
    // would pass as 60 if it were narrowed first.
    const std::vector<std::pair<std::int64_t, const char*>> rates = {
        {0, "Windows declined 0 Hz (not supported at this resolution)."},
        {1, "Windows declined 1 Hz (not supported at this resolution)."},
        {-60, "Windows declined -60 Hz (not supported at this resolution)."},
        {4294967356, "Windows declined 4294967356 Hz (not supported at this resolution)."},
        {75, "Couldn't read the current display mode."},
    };
    for (const auto& [hz, message] : rates) EXPECT_EQ(display::setRefresh(hz).Message, message) << hz;
}

}  // namespace
