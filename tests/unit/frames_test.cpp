/*
 * Tests how capture text becomes frame times and how those times become figures, a shorter series
 * and CSV text. Most reader cases go through readAllWays, which compares one whole read with many
 * piecewise reads before the caller compares the result with the expected one. The figure tests
 * take nearestRank over a sorted copy as the reference for what summarize selects from unsorted
 * times. Random inputs come from generators with fixed seeds, so a failing case comes back on the
 * next run. The time zone test changes TZ for the whole process and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "frames/frames.h"

namespace {

using frames::CaptureData;

// Reads text whole and again fed in pieces of every size from 1 to 7 bytes: a record cut at any
// byte must read the same.
CaptureData readAllWays(const std::string& text, const std::string& fallback) {
    CaptureData whole = frames::readCaptureText(text, fallback);
    // Each step size gets its own reader, since a reader carries a half-read record from one feed
    // to the next. With text "a,1\n" and step 3 the feeds are "a,1" and "\n"; substr shortens the
    // last piece by itself. For empty text feed is not called at all, so finish alone must report
    // the same error as the whole read.
    for (std::size_t step = 1; step <= 7; ++step) {
        frames::CaptureReader r(fallback);
        for (std::size_t i = 0; i < text.size(); i += step) r.feed(std::string_view(text).substr(i, step));
        CaptureData pieces = r.finish();
        // These are EXPECT checks, so one bad step does not hide the others, and the step in the
        // message tells which cut went wrong.
        EXPECT_EQ(pieces.Error, whole.Error) << "step " << step;
        EXPECT_EQ(pieces.App, whole.App) << "step " << step;
        EXPECT_EQ(pieces.Times, whole.Times) << "step " << step;
        EXPECT_EQ(pieces.Skipped, whole.Skipped) << "step " << step;
    }
    return whole;
}

TEST(FramesReader, Table) {
    // An empty error means the capture must read. The skipped count covers rejected rows of the
    // chosen application and rows too short to name any application, but not the bad rows of other
    // applications.
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        std::string app;
        std::vector<double> times;
        std::int64_t skipped;
    };
    const std::string noColumn = "not a frame-time capture (no MsBetweenPresents column)";
    // Rows under one header decide three things: which column is the frame time, which application
    // wins, and which rows count. In "first seen counts from the first row" both names have one
    // counted row, and b wins because its rejected row came first. In "unclosed quote" the rest of
    // the text becomes one application name in a short row of its own, so a keeps one time and no
    // skips. The byte order mark literal is split before "Application" because A is a hex digit
    // and would be taken into the \xBF escape.
    const std::vector<Case> cases = {
        {"presentmon 1.x", "Application,ProcessID,MsBetweenPresents\ngame.exe,10,16.5\ngame.exe,10,17\n", "", "game.exe",
         {16.5, 17}, 0},
        {"old lower-case header", "application,msBetweenPresents\ngame.exe,8\n", "", "game.exe", {8}, 0},
        {"bom and crlf", "\xEF\xBB\xBF" "Application,MsBetweenPresents\r\ngame.exe,8\r\ngame.exe,9\r\n", "", "game.exe",
         {8, 9}, 0},
        {"no final line break", "Application,MsBetweenPresents\ngame.exe,8\ngame.exe,9", "", "game.exe", {8, 9}, 0},
        {"blank lines anywhere", "\n  \r\nApplication,MsBetweenPresents\n\ngame.exe,8\n\t\n\r\ngame.exe,9\n\n", "",
         "game.exe", {8, 9}, 0},
        {"quoted fields", "\"Application\",\"MsBetweenPresents\"\n\"My, \"\"Game\"\"\",\"12.5\"\n", "", "My, \"Game\"",
         {12.5}, 0},
        {"quoted line break in a name", "Application,MsBetweenPresents\n\"two\r\nlines.exe\",5\n", "",
         "two\r\nlines.exe", {5}, 0},
        {"presentmon 2.0 column", "Application,MsBetweenAppStart,MsCPUBusy\ngame.exe,7,1\n", "", "game.exe", {7}, 0},
        {"v2 metrics column", "Application,FrameTime,CPUBusy\ngame.exe,6,1\n", "", "game.exe", {6}, 0},
        {"presents column wins over the others", "FrameTime,MsBetweenAppStart,MsBetweenPresents,Application\n1,2,3,a\n",
         "", "a", {3}, 0},
        {"app start column wins over frame time", "FrameTime,MsBetweenAppStart,Application\n1,2,a\n", "", "a", {2}, 0},
        {"no application column", "TimeInSeconds,MsBetweenPresents\n0.1,10\n0.2,20\n", "", "fallback", {10, 20}, 0},
        {"no frame-time column", "Application,TimeInSeconds\ngame.exe,1\n", noColumn, "", {}, 0},
        {"empty file", "", noColumn, "", {}, 0},
        {"only a bom", "\xEF\xBB\xBF", noColumn, "", {}, 0},
        {"header only", "Application,MsBetweenPresents\n", "no frames", "", {}, 0},
        {"rejected numbers",
         "Application,MsBetweenPresents\na,NA\na,\na,12ms\na,0\na,-3\na,nan\na,inf\na,+5\na, 5\na,5 \na,0x10\na,60000.01\n"
         "a,1e400\na,-0\na,Infinity\na,1e\na,5\n",
         "", "a", {5}, 16},
        {"accepted numbers", "Application,MsBetweenPresents\na,12.5\na,1e1\na,60000\na,.5\na,\"7\"\na,0.001\n", "", "a",
         {12.5, 10, 60000, 0.5, 7, 0.001}, 0},
        {"short rows are skipped, unowned ones too", "X,Application,MsBetweenPresents\n1,a,5\n1,a\n1\n1,a,7,extra\n", "",
         "a", {5, 7}, 2},
        {"short row with the frame time present still skipped", "Application,MsBetweenPresents,Z\na,5,1\na,6\n", "", "a",
         {5}, 1},
        {"most counted rows wins", "Application,MsBetweenPresents\na,1\nb,1\nb,2\na,x\na,y\n", "", "b", {1, 2}, 0},
        {"tie goes to the first seen", "Application,MsBetweenPresents\nb,1\na,1\na,2\nb,2\n", "", "b", {1, 2}, 0},
        {"first seen counts from the first row, even skipped", "Application,MsBetweenPresents\nb,bad\na,1\nb,1\n", "",
         "b", {1}, 1},
        {"dwm only when nothing else counted", "Application,MsBetweenPresents\ndwm.exe,1\ndwm.exe,2\ndwm.exe,3\ngame.exe,9\n",
         "", "game.exe", {9}, 0},
        {"dwm alone", "Application,MsBetweenPresents\ndwm.exe,1\ngame.exe,bad\n", "", "dwm.exe", {1}, 0},
        {"names compared exactly", "Application,MsBetweenPresents\nDWM.EXE,1\nDWM.EXE,2\ngame.exe,3\n", "", "DWM.EXE",
         {1, 2}, 0},
        {"no counted rows", "Application,MsBetweenPresents\na,0\nb,NA\n", "no frames", "", {}, 0},
        {"other applications' bad rows are not skipped", "Application,MsBetweenPresents\na,1\na,2\nb,bad\nb,3\n", "", "a",
         {1, 2}, 0},
        {"unclosed quote runs to the end", "Application,MsBetweenPresents\na,1\n\"b,2\na,3\n", "", "a", {1}, 0},
        {"text after a closing quote is kept", "Application,MsBetweenPresents\n\"a\"b,1\n", "", "ab", {1}, 0},
        {"quoted header with crlf", "\"Application\",\"MsBetweenPresents\"\r\n\"a\",\"4\"\r\n", "", "a", {4}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureData d = readAllWays(c.text, "fallback");
        EXPECT_EQ(d.Error, c.error);
        // After an expected error the application, times and skipped count in the table are
        // placeholders, so they are not compared; readAllWays has already checked that the
        // piecewise reads agree on them.
        if (!c.error.empty()) continue;
        EXPECT_EQ(d.App, c.app);
        EXPECT_EQ(d.Times, c.times);
        EXPECT_EQ(d.Skipped, c.skipped);
    }
}

// The application name taken from a file name drops the folders, with either kind of slash, and a
// .csv ending in any letter case; a name without that ending is kept whole. The name rule is
// separate and takes a bare file name, not a path.
TEST(FramesReader, FileNameFallbackAndNameRule) {
    EXPECT_EQ(frames::appFromFileName("/x/y/Cyber Run 2.CSV"), "Cyber Run 2");
    EXPECT_EQ(frames::appFromFileName("C:\\caps\\game.csv"), "game");
    EXPECT_EQ(frames::appFromFileName("plain"), "plain");

    struct Case {
        std::string name;
        bool ok;
    };
    // Slashes, a colon, control characters and a leading ".." are refused, while dots inside the
    // name, spaces and UTF-8 letters pass. The name with a zero byte is built with its length of
    // 7, as a plain literal would end at that byte and be refused for lacking .csv instead.
    const std::vector<Case> names = {
        {"run.csv", true},       {"My Game 2024-05-01.CSV", true}, {"ünïcode.csv", true},  {"a.b.csv", true},
        {".csv", true},          {"run.txt", false},               {"run.csv.txt", false}, {"../run.csv", false},
        {"..csv", false},        {"a/run.csv", false},             {"a\\run.csv", false},  {"C:run.csv", false},
        {"/etc/x.csv", false},   {std::string("a\0b.csv", 7), false}, {"a\tb.csv", false}, {"a\x7f.csv", false},
        {"", false},             {"csv", false},
    };
    for (const auto& c : names) EXPECT_EQ(frames::validCaptureName(c.name), c.ok) << c.name;
}

// Checks each figure against values worked out by hand. The rank is ceil(p * n), counted from 1:
// for two frames the 99th percentile is rank ceil(1.98) = 2 and the median is rank 1, so the lower
// of the two middle values is taken and no average is made.
TEST(FramesFigures, Table) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double p99, p999, median;
        std::int64_t stutters;
    };
    std::vector<double> hundred(100), thousand(1000), odd(7);
    std::iota(hundred.begin(), hundred.end(), 1.0);    // 1..100
    std::iota(thousand.begin(), thousand.end(), 1.0);  // 1..1000
    odd = {5, 1, 4, 2, 3, 30, 6};
    // A stutter is a time strictly above twice the median. In {10, 10, 20, 21} the median is rank
    // 2, which is 10, so 20 does not count and 21 does. In 1..100 the median is 50 and no time
    // exceeds 100.
    const std::vector<Case> cases = {
        {"one frame", {16}, 16, 16, 16, 0},
        {"two frames", {10, 30}, 30, 30, 10, 1},
        {"hundred: 99th is rank 99, 99.9th is rank 100", hundred, 99, 100, 50, 0},
        {"thousand: ranks 990 and 999", thousand, 990, 999, 500, 0},
        {"odd count: rank ceil(0.5*7) = 4", odd, 30, 30, 4, 1},
        {"equal times: no stutter", std::vector<double>(50, 8), 8, 8, 8, 0},
        {"exactly twice the median is no stutter", {10, 10, 20, 21}, 21, 21, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, and takes the sum before summarize, because the times may be rearranged
        // in place there and a floating-point sum depends on the order of its terms.
        std::vector<double> t = c.times;
        const double sum = std::accumulate(t.begin(), t.end(), 0.0);
        frames::Figures f = frames::summarize(t);
        EXPECT_EQ(f.Frames, static_cast<std::int64_t>(c.times.size()));
        EXPECT_DOUBLE_EQ(f.Seconds, sum / 1000);
        EXPECT_DOUBLE_EQ(f.AvgFps, static_cast<double>(c.times.size()) / (sum / 1000));
        EXPECT_EQ(f.P99Ms, c.p99);
        EXPECT_EQ(f.P999Ms, c.p999);
        EXPECT_DOUBLE_EQ(f.Low1Fps, 1000 / c.p99);
        EXPECT_DOUBLE_EQ(f.Low01Fps, 1000 / c.p999);
        EXPECT_EQ(f.MaxMs, *std::max_element(c.times.begin(), c.times.end()));
        // nearestRank indexes by rank and does not sort, so the times must be in ascending order
        // first.
        std::sort(t.begin(), t.end());
        EXPECT_EQ(frames::nearestRank(t, 0.5), c.median);
        EXPECT_EQ(f.Stutters, c.stutters);
    }
    // With no times at all the count is 0 and a rank reads as 0, so callers need no check of their
    // own before asking.
    std::vector<double> none;
    EXPECT_EQ(frames::summarize(none).Frames, 0);
    EXPECT_EQ(frames::nearestRank(none, 0.99), 0);
}

// The percentiles are selected from buckets of the times' top bits (or in place when a time is
// negative or not a number); either way they must be the ranks of the sorted times.
TEST(FramesFigures, PercentilesAreTheSortedRanks) {
    std::mt19937_64 rng(11);
    // wide holds exponents of ten, not times: 10^-300 up to 10^4.7, about 50119. Spreading the
    // exponent evenly covers far more of the top bits than an even spread of the times would.
    std::uniform_real_distribution<double> usual(5.5, 9.5), wide(-300, 4.7);
    struct Case {
        const char* name;
        std::size_t n;
        std::function<double(std::size_t)> time;
    };
    // In the first case about 1 time in 500 becomes a spike of 53 to 77 ms. That is 0.2 percent,
    // so the 99.9th percentile falls among the spikes and the 99th among the usual times. None of
    // the cases yields a NaN, which std::sort could not order. The negative zero has its sign bit
    // set although it compares equal to zero.
    const std::vector<Case> cases = {
        {"usual frame times with spikes", 200000, [&](std::size_t) { return rng() % 500 ? usual(rng) : 20 + usual(rng) * 6; }},
        {"all equal", 5000, [](std::size_t) { return 16.5; }},
        {"two values", 999, [](std::size_t i) { return i % 3 ? 8.0 : 80.0; }},
        {"tiny to large, denormals and infinity", 30000,
         [&](std::size_t i) { return i == 7 ? INFINITY : i == 8 ? 4.9e-324 : std::pow(10.0, wide(rng)); }},
        {"a negative time", 1001, [&](std::size_t i) { return i == 500 ? -3.0 : usual(rng); }},
        {"a negative zero", 1001, [&](std::size_t i) { return i == 3 ? -0.0 : usual(rng); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> t(c.n);
        for (std::size_t i = 0; i < c.n; ++i) t[i] = c.time(i);
        // The reference is copied and sorted before summarize sees t, so nothing done to t can
        // leak into the expected ranks.
        std::vector<double> sorted = t;
        std::sort(sorted.begin(), sorted.end());
        const double median = frames::nearestRank(sorted, 0.5);
        frames::Figures f = frames::summarize(t);
        EXPECT_EQ(f.P99Ms, frames::nearestRank(sorted, 0.99));
        EXPECT_EQ(f.P999Ms, frames::nearestRank(sorted, 0.999));
        // Recounts the stutters against the reference median. With the two values 8 and 80 over
        // 999 frames the median is 8, and the 333 times of 80 are above 16.
        EXPECT_EQ(f.Stutters, std::count_if(sorted.begin(), sorted.end(), [&](double x) { return x > 2 * median; }));
    }
}

TEST(FramesFigures, RoundedOnlyAtTheEnd) {
    // 3 frames of 16.666 ms: 49.998 ms, 60.0024 fps, rounded to 0.05 s and 60 fps.
    std::vector<double> t = {16.666, 16.666, 16.666};
    // The rates must come from the unrounded times: 1000 / 16.666 is 60.0024, while 1000 / 16.67
    // would be 59.988.
    frames::Figures r = frames::rounded(frames::summarize(t));
    EXPECT_EQ(r.Seconds, 0.05);
    EXPECT_EQ(r.AvgFps, 60);
    EXPECT_EQ(r.P99Ms, 16.67);
    EXPECT_EQ(r.Low1Fps, 60);
}

// A series keeps at most 1000 points by taking the largest time of each run of BucketFrames
// frames. For 2500 frames the run is ceil(2500 / 1000) = 3, and the last of the 834 points covers
// a single frame.
TEST(FramesSeries, MaxOfEachBucket) {
    std::vector<double> t(2500, 10);
    t[1234] = 99;  // one spike survives the reduction
    frames::Series s = frames::reduceSeries(t);
    EXPECT_EQ(s.BucketFrames, 3);
    EXPECT_EQ(s.Points.size(), 834u);  // ceil(2500 / 3)
    EXPECT_EQ(s.Points[411], 99);      // 1234 / 3
    EXPECT_EQ(std::count(s.Points.begin(), s.Points.end(), 99.0), 1);

    std::vector<double> few = {1, 2, 3};
    s = frames::reduceSeries(few);
    EXPECT_EQ(s.BucketFrames, 1);
    EXPECT_EQ(s.Points, few);
    // Both sides of the limit: 1000 frames stay as they are, while 1001 need runs of 2, which
    // gives 500 full runs and one of a single frame.
    std::vector<double> exact(1000, 1), over(1001, 1);
    EXPECT_EQ(frames::reduceSeries(exact).Points.size(), 1000u);
    EXPECT_EQ(frames::reduceSeries(over).BucketFrames, 2);
    EXPECT_EQ(frames::reduceSeries(over).Points.size(), 501u);
    EXPECT_TRUE(frames::reduceSeries({}).Points.empty());
}

// Long lines put line feeds, commas and quotes at every offset of the 64-byte blocks the reader
// classifies at a time. Read whole, the lines between the quoted ones take the block path; fed in
// small pieces, the line-at-a-time one (and the times go into blocks, not into room set aside
// from the text's size): both must give the rows built here.
TEST(FramesReader, LongLinesAtEveryOffset) {
    // The first row is far longer than the rest: the room set aside for its application's times
    // from the capture's size and that row's length runs out, and must grow.
    std::string text = "Pad,Application,MsBetweenPresents,Tail,More\r\n" + std::string(20000, 'y') + ",game.exe,3,1,2\n";
    std::vector<double> times = {3};
    std::int64_t skipped = 0;
    for (int i = 0; i < 600; ++i) {
        // 131 is prime, so i * 7 % 131 goes through every length from 0 to 130 in 131 rows, which
        // is more than two blocks of 64 bytes.
        const std::string pad(static_cast<std::size_t>(i * 7 % 131), 'x');
        // Every 13th time has more digits than a double can hold. The others differ from row to
        // row, such as "28.27" for i = 27, so a lost or swapped row shows up in the comparison.
        const std::string t = i % 13 == 0 ? "16.666666666666666666" : std::to_string(1 + i % 50) + "." + std::to_string(i);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        // Each kind of row updates the expected lists as it is written. A quoted row holds a
        // comma, a line break and an escaped quote inside its first field. A short row has four of
        // the five fields and is skipped although its time is readable. For i % 16 == 7 the time
        // is bad and counts as skipped; for i % 16 == 15 the row belongs to other.exe, which has
        // too few rows to win, and changes neither list.
        switch (i % 8) {
            case 4: text += "\"" + pad + ",\n\"\"\",\"game.exe\"," + t + ",1,2"; times.push_back(v); break;  // quoted
            case 5: text += pad + ",game.exe," + t + ",1"; ++skipped; break;                               // short row
            case 6: text += std::string(static_cast<std::size_t>(i % 70), i % 2 ? ' ' : '\t'); break;  // blank
            case 7: text += pad + (i % 16 == 7 ? ",game.exe,12ms,1,2" : ",other.exe," + t + ",1,2"); skipped += i % 16 == 7; break;
            default: text += pad + ",game.exe," + t + (i % 5 ? ",1,2" : ",1,2,extra"); times.push_back(v); break;
        }
        text += i % 3 == 0 ? "\r\n" : "\n";
    }
    CaptureData d = readAllWays(text, "fallback");
    EXPECT_EQ(d.App, "game.exe");
    EXPECT_EQ(d.Times, times);
    EXPECT_EQ(d.Skipped, skipped);
}

// Frame times in the plain "12.3456" form are read without from_chars; every field must still read
// as from_chars reads it, to the bit, under the same rule.
TEST(FramesReader, FrameTimeAgreesWithFromChars) {
    // The rule written out with from_chars, which takes no leading space or plus sign. Requiring
    // the end pointer to reach the end of the field refuses "5 " and "0x10", where parsing stops
    // early. The range is written as a negated "inside" test so that a NaN, for which each
    // comparison is false, is refused too.
    auto reference = [](const std::string& f) -> std::optional<double> {
        double v = 0;
        auto r = std::from_chars(f.data(), f.data() + f.size(), v);
        if (f.empty() || r.ec != std::errc{} || r.ptr != f.data() + f.size() || !(v > 0 && v <= 60000)) return std::nullopt;
        return v;
    };
    // Compares bits, so a result one unit off in the last place fails. The ASSERT leaves just this
    // lambda, and the remaining fields are still tried.
    auto same = [&](const std::string& f) {
        const auto got = frames::frameTime(f), want = reference(f);
        ASSERT_EQ(got.has_value(), want.has_value()) << f;
        if (got) {
            EXPECT_EQ(std::memcmp(&*got, &*want, sizeof(double)), 0) << f << " read " << *got << " not " << *want;
        }
    };
    // The fields near 60000 sit on the limit after rounding. Doubles there are about 7.3e-12
    // apart, so 60000.000000000001 rounds down to 60000 and is accepted, while 60000.00000000001
    // rounds to the next double and is refused.
    for (const std::string f :
         {"12.3456", "0.1", "0.3", "16.666", "1e1", "1E1", ".5", "5.", "5", "007.25", "00000000000000000000.5",
          "60000", "60000.0", "60000.000000000001", "60000.00000000001", "59999.999999999999999", "9007199254740993",
          "9007199254740992", "0.1234567890123456", "1.2345678901234567", "8.333333333333334", "16.666666666666668",
          "0.000000000000000000001", "0.0000000000000000000001", "0.00000000000000000000001", "4.9e-324", "1e-5", ".",
          "", "..5", "5..", "1.2.3", "+5", "-0", "0", "0.0", "00", "5 ", " 5", "1,5", "0x10", "1e", "nan", "inf"})
        same(f);
    std::mt19937_64 rng(7);
    for (int n = 0; n < 200000; ++n) {
        std::string f;
        // point runs from -1 to digits: -1 writes no point, 0 puts it first, and digits puts it
        // last, which the line after the loop does. Three digits can thus give "123", ".123",
        // "1.23", "12.3" or "123.".
        const int digits = 1 + static_cast<int>(rng() % 22), point = static_cast<int>(rng() % (digits + 2)) - 1;
        for (int k = 0; k < digits; ++k) {
            if (k == point) f += '.';
            f += static_cast<char>('0' + rng() % 10);
        }
        if (point == digits) f += '.';
        same(f);
    }
}

TEST(FramesCsv, FieldsWrittenSoTheReaderReadsThemBack) {
    const std::vector<std::string> names = {"game.exe", "My, Game", "say \"hi\"", "two\nlines"};
    std::string text = std::string(frames::captureCsvHeader) + "\n";
    for (const auto& n : names) text += frames::csvField(n) + ",1,0,DXGI,1,0,0.1,16.5\n";
    for (const auto& n : names) {
        // Each name gets a capture of its own, because a read reports one application and the
        // other names would be lost in a shared one.
        std::string one = std::string(frames::captureCsvHeader) + "\n" + frames::csvField(n) +
                          ",1,0,DXGI,1,0,0.1,16.5\n";
        CaptureData d = frames::readCaptureText(one, "x");
        EXPECT_EQ(d.App, n);
        EXPECT_EQ(d.Times, std::vector<double>{16.5});
    }
}

// In a TZ string the sign counts westward, opposite to the printed offset: "XYZ-5:30" is ahead of
// UTC and prints +05:30, and "ABC+3" is behind it and prints -03:00. UTC itself prints +00:00, not
// Z. Each change of TZ needs a tzset for the C library to take it up.
TEST(FramesTime, IsoLocalTimeFollowsTheTimeZone) {
    // 2024-03-10 12:00:00 UTC
    const std::int64_t ns = 1710072000LL * 1000000000LL;
    // Copied into a string, since the pointer from getenv may not survive the setenv calls below.
    // The checks in between are EXPECTs, so the code that puts TZ back is reached even when one
    // fails.
    std::string saved = getenv("TZ") ? getenv("TZ") : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(frames::localIsoTime(ns), "2024-03-10T12:00:00+00:00");
    setenv("TZ", "XYZ-5:30", 1);
    tzset();
    EXPECT_EQ(frames::localIsoTime(ns), "2024-03-10T17:30:00+05:30");
    setenv("TZ", "ABC+3", 1);
    tzset();
    EXPECT_EQ(frames::localIsoTime(ns), "2024-03-10T09:00:00-03:00");
    if (saved.empty()) unsetenv("TZ"); else setenv("TZ", saved.c_str(), 1);
    tzset();
}

}  // namespace
