/*
 * Tests live frame counting from raw trace events to finished recordings, all on made-up data.
 * Bytes and event build payloads for the decoders, and presentEvery builds timelines from which
 * liveFigures derives frame rates. The ring that holds presents per process is shared state, so
 * its test reserves it, fills it and releases it in that order. The last tests cover the
 * recording's file name, rows and request limits, and read a recording back with the capture
 * reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "frames/frames.h"

using frames::Present;
using frames::RawEvent;
using frames::Runtime;

namespace {

// One tick is 100 ns, and multiplying seconds by this value gives the ticks used for Present
// times.
constexpr std::int64_t kFreq = 10'000'000;  // a typical performance-counter rate

// These are set before any test starts, so guidBytes must not depend on globals that another
// source file initialises at run time.
const auto kDxgi = frames::guidBytes("{CA11C036-0102-4A2D-A6AD-F03CFED5D3C9}");
const auto kD3d9 = frames::guidBytes("{783ACA0A-790E-4D7F-8451-AA850511C6B9}");
const auto kKernel = frames::guidBytes("{802EC45A-1E99-4B83-9920-87C98277BA9D}");

// Little-endian payload bytes, field by field.
struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes& u32(std::uint32_t v) { return put(v, 4); }
    Bytes& u64(std::uint64_t v) { return put(v, 8); }
    // Appends the low n bytes of v, least significant first, and returns the object so that fields
    // can be chained in payload order.
    Bytes& put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Works on a copy, so the full payload stays usable for other rows. A length above the current
    // size would pad with zeros instead of cutting.
    Bytes cut(std::size_t n) const {
        Bytes c = *this;
        c.b.resize(n);
        return c;
    }
};

// Process id and time are fixed, so each decoded Present must carry the time 123456789.
RawEvent event(const std::array<std::uint8_t, 16>& provider, std::uint16_t id, std::uint8_t version,
               const Bytes& payload, bool pointer64 = true) {
    RawEvent e;
    e.Provider = provider;
    e.Id = id;
    e.Version = version;
    e.Pid = 4242;
    e.Time = 123456789;
    e.Pointer64 = pointer64;
    // Borrowed, not copied: the payload must outlive every use of the event.
    e.Data = payload.b.data();
    e.Size = payload.b.size();
    return e;
}

// A process presenting on one chain every `ms` from `from` to `to` seconds.
void presentEvery(std::vector<Present>& out, double ms, double from, double to, std::uint64_t chain = 0xA,
                  Runtime kind = Runtime::DXGI) {
    // The end is exclusive, and the 1e-9 keeps accumulated rounding from letting in one more
    // present at `to`. Callers that want the end included add 1e-6 to it.
    for (double t = from; t < to - 1e-9; t += ms / 1000.0)
        out.push_back({static_cast<std::int64_t>(std::llround(t * kFreq)), chain, 0, 1, kind});
}

// Presents of two chains are generated one after the other, so they need sorting to look like one
// stream in time order.
void sortByTime(std::vector<Present>& v) {
    std::stable_sort(v.begin(), v.end(), [](const Present& a, const Present& b) { return a.Time < b.Time; });
}

}  // namespace

TEST(FramesLive, GuidLayoutIsTheInMemoryOne) {
    // The first three groups of the text form are stored least significant byte first, so CA11C036
    // becomes 36 C0 11 CA; the last eight bytes keep their written order.
    std::array<std::uint8_t, 16> want = {0x36, 0xC0, 0x11, 0xCA, 0x02, 0x01, 0x2D, 0x4A,
                                         0xA6, 0xAD, 0xF0, 0x3C, 0xFE, 0xD5, 0xD3, 0xC9};
    EXPECT_EQ(kDxgi, want);
    ASSERT_EQ(frames::presentProviders().size(), 3u);
    EXPECT_EQ(frames::presentProviders()[2].Guid, kKernel);
}

TEST(FramesLive, DecodersFromManifestLayouts) {
    // DXGI Present start (42, v0): pIDXGISwapChain, Flags, SyncInterval, DirtyRects, ScrollRects.
    Bytes dxgi = Bytes{}.u64(0x1122334455667788).u32(0x200).u32(1).u32(0).u32(0);
    // With 4-byte pointers this is 20 bytes against 24 for the 64-bit layout, so reading it with
    // the wrong pointer size can be refused by length.
    Bytes dxgi32 = Bytes{}.u32(0x00C0FFEE).u32(0).u32(2).u32(0).u32(0);
    // Flag 0x1 is DXGI's test present, which shows nothing. The D3D9 payload below has the same
    // value in its flags and still counts, so the rule is DXGI's alone.
    Bytes dxgiTest = Bytes{}.u64(0x10).u32(0x1).u32(0).u32(0).u32(0);
    // D3D9 Present start (1, v0): pSwapchain, Flags.
    Bytes d3d9 = Bytes{}.u64(0xABCDEF).u32(0x1);
    // DxgKrnl Present (184, v1): hContext, hWindow, VidPnSourceId, FlipInterval, Flags, ReturnStatus,
    // hSrcAllocHandle, hDstAllocHandle.
    Bytes kernel = Bytes{}.u32(7).u64(0x5005A).u32(0).u32(1).u32(0x40).u32(0).u64(1).u64(2);
    // Differs from the valid payload only in ReturnStatus, a failure code, so the status alone
    // must reject it.
    Bytes kernelFailed = Bytes{}.u32(7).u64(0x5005A).u32(0).u32(1).u32(0x40).u32(0xC0000001).u64(1).u64(2);
    Bytes result = Bytes{}.u32(0);
    // The events point into these, so they live as long as the table.
    const Bytes dxgiShort = dxgi.cut(19), d3d9Short = d3d9.cut(11), kernelShort = kernel.cut(43), empty{};
    const Bytes resultShort = result.cut(3);

    // The kernel row expects the window handle, 0x5005A, in place of a swap chain, and the D3D9
    // row a sync interval of 0 because its payload has none.
    struct Case {
        const char* name;
        RawEvent e;
        std::optional<Present> want;
    } cases[] = {
        {"dxgi 64-bit", event(kDxgi, 42, 0, dxgi), Present{123456789, 0x1122334455667788, 0x200, 1, Runtime::DXGI}},
        {"dxgi 32-bit", event(kDxgi, 42, 0, dxgi32, false), Present{123456789, 0xC0FFEE, 0, 2, Runtime::DXGI}},
        {"dxgi test present is no frame", event(kDxgi, 42, 0, dxgiTest), std::nullopt},
        {"dxgi short", event(kDxgi, 42, 0, dxgiShort), std::nullopt},
        {"dxgi 32-bit layout read as 64-bit", event(kDxgi, 42, 0, dxgi32), std::nullopt},
        {"dxgi unknown version", event(kDxgi, 42, 1, dxgi), std::nullopt},
        {"dxgi stop is no present", event(kDxgi, 43, 0, result), std::nullopt},
        {"d3d9", event(kD3d9, 1, 0, d3d9), Present{123456789, 0xABCDEF, 1, 0, Runtime::D3D9}},
        {"d3d9 short", event(kD3d9, 1, 0, d3d9Short), std::nullopt},
        {"d3d9 unknown version", event(kD3d9, 1, 3, d3d9), std::nullopt},
        {"kernel", event(kKernel, 184, 1, kernel), Present{123456789, 0x5005A, 0x40, 1, Runtime::Other}},
        {"kernel failed status", event(kKernel, 184, 1, kernelFailed), std::nullopt},
        {"kernel short", event(kKernel, 184, 1, kernelShort), std::nullopt},
        {"kernel version 0", event(kKernel, 184, 0, kernel), std::nullopt},
        {"kernel other event", event(kKernel, 171, 0, kernel), std::nullopt},
        {"other provider", event(frames::guidBytes("{00000000-0000-0000-0000-000000000001}"), 42, 0, dxgi),
         std::nullopt},
        {"empty payload", event(kDxgi, 42, 0, empty), std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = frames::decodePresent(c.e);
        // Stops the test on a mismatch; past this line, a decoded value means that c.want is set
        // too and can be dereferenced.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->Time, c.want->Time) << c.name;
        EXPECT_EQ(got->SwapChain, c.want->SwapChain) << c.name;
        EXPECT_EQ(got->Flags, c.want->Flags) << c.name;
        EXPECT_EQ(got->SyncInterval, c.want->SyncInterval) << c.name;
        EXPECT_EQ(got->Kind, c.want->Kind) << c.name;
    }

    // The temporary payload lives until the end of the full expression, so the event's pointer is
    // still good during the call. A failing result code is returned as it is; an empty optional
    // means that the event is no readable stop.
    EXPECT_EQ(frames::decodePresentStop(event(kDxgi, 43, 0, Bytes{}.u32(0x887A0001))), 0x887A0001u);
    EXPECT_EQ(frames::decodePresentStop(event(kD3d9, 2, 0, result)), 0u);
    EXPECT_FALSE(frames::decodePresentStop(event(kDxgi, 43, 0, resultShort)));
    EXPECT_FALSE(frames::decodePresentStop(event(kDxgi, 42, 0, dxgi)));
}

TEST(FramesLive, RingKeepsTheNewestPresentsOfEachProcess) {
    frames::ringAppend(1, Present{});  // no storage before a session: dropped
    EXPECT_FALSE(frames::ringLastPresent(1));

    // From here on appends are kept; releasing at the end drops the storage again so that nothing
    // carries over into other tests.
    frames::ringReserve();
    const std::size_t extra = 5;
    // Writes five more than fit, so times 0 to 4 are overwritten and 5 is the oldest left.
    for (std::size_t i = 0; i < frames::ringCapacity + extra; ++i)
        frames::ringAppend(100, Present{static_cast<std::int64_t>(i), 1, 0, 0, Runtime::DXGI});
    std::uint64_t seq = 0;
    auto all = frames::ringPresents(100, 0, &seq);
    ASSERT_EQ(all.size(), frames::ringCapacity);
    EXPECT_EQ(all.front().Time, static_cast<std::int64_t>(extra));
    EXPECT_EQ(all.back().Time, static_cast<std::int64_t>(frames::ringCapacity + extra - 1));
    // The sequence counts every present ever appended, including the overwritten ones, so it
    // exceeds the number held.
    EXPECT_EQ(seq, frames::ringCapacity + extra);
    // The second argument is the earliest time wanted. With a capacity of 20000 the times end at
    // 20004, which leaves 20000 to 20004, five presents.
    EXPECT_EQ(frames::ringPresents(100, 20000).size(), extra);

    std::uint64_t pos = 0;
    // Starting three before the end returns the last three, and pos receives the position from
    // which the next read goes on without gaps or repeats.
    auto after = frames::ringPresentsAfter(100, seq - 3, &pos);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(pos, seq);
    EXPECT_EQ(after.front().Time, static_cast<std::int64_t>(frames::ringCapacity + extra - 3));

    // Every slot taken: the process silent longest gives its slot up, the others keep theirs.
    for (std::uint32_t pid = 1; pid < frames::ringProcesses; ++pid)
        frames::ringAppend(pid, Present{1000000 + pid, 1, 0, 0, Runtime::DXGI});
    // Until now the newest time of 100 was far below those of the others, so without this append
    // it would be the one evicted. Pid 1, at 1000001, is now the oldest and makes room for 999.
    // The setup needs ringProcesses to be no more than 100, or the loop would reach pid 100
    // itself.
    frames::ringAppend(100, Present{5000000, 1, 0, 0, Runtime::DXGI});  // 100 is busy again
    frames::ringAppend(999, Present{6000000, 1, 0, 0, Runtime::DXGI});
    EXPECT_EQ(frames::ringLastPresent(999), 6000000);
    EXPECT_FALSE(frames::ringLastPresent(1));
    EXPECT_EQ(frames::ringLastPresent(2), 1000002);
    EXPECT_EQ(frames::ringLastPresent(100), 5000000);

    // Events of one process arriving out of order still come back oldest first.
    frames::ringAppend(2, Present{1000001, 1, 0, 0, Runtime::DXGI});
    auto two = frames::ringPresents(2, 0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_LT(two[0].Time, two[1].Time);

    // Ends the session that ringReserve began; lookups then find nothing, as before the reserve.
    frames::ringRelease();
    EXPECT_FALSE(frames::ringLastPresent(100));
}

TEST(FramesLive, GameChoice) {
    const std::uint32_t self = 10, game = 20, watched = 30, other = 40;
    const std::int64_t now = 100 * kFreq;
    std::map<std::uint32_t, std::int64_t> last;
    // Reads `last` by reference, so refilling the map for each case is enough. A process that
    // never presented gives no value, which differs from one that has gone silent.
    auto lastOf = [&](std::uint32_t pid) -> std::optional<std::int64_t> {
        auto it = last.find(pid);
        if (it == last.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* name;
        std::map<std::uint32_t, std::int64_t> last;
        // 0 means that no window is in front.
        std::uint32_t foreground;
        std::vector<std::uint32_t> watcher;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"the game in front", {{game, now}}, game, {}, game},
        {"in front and presenting beats the watcher's game", {{game, now}, {watched, now}}, game, {watched}, game},
        {"in front but silent 2 s: the watcher's presenting game",
         {{game, now - 3 * kFreq}, {watched, now}}, game, {watched}, watched},
        {"in front, silent, watcher's game silent too: the one in front",
         {{game, now - 3 * kFreq}, {watched, now - 3 * kFreq}}, game, {watched}, game},
        {"this program in front: the watcher's game", {{watched, now}}, self, {watched}, watched},
        {"this program in front, watcher's game not drawing yet", {}, self, {watched}, watched},
        {"this program in front, no watcher game", {{other, now}}, self, {}, std::nullopt},
        {"nothing in front: the watcher's game", {{watched, now}}, 0, {watched}, watched},
        {"silent 1.9 s still counts", {{game, now - 19 * kFreq / 10}, {watched, now}}, game, {watched}, game},
        {"watcher's game with two processes: the presenting one",
         {{other, now - 5 * kFreq}, {watched, now}}, self, {other, watched}, watched},
    };
    // The order these rows fix is: the process in front if it presented recently, then a watched
    // one that did, then the one in front, then a watched one. This program itself is never
    // chosen. Recent covers 1.9 s of silence but not 3 s.
    for (const auto& c : cases) {
        last = c.last;
        EXPECT_EQ(frames::chooseGame(c.foreground, self, c.watcher, lastOf, now, kFreq), c.want) << c.name;
    }
}

TEST(FramesLive, FiguresFromPresentSequences) {
    struct Case {
        const char* name;
        std::vector<Present> presents;
        double now;  // s
        // A 0 is a real expectation and is checked; only negative values switch a check off.
        double fps, low1, frameMs;  // a negative expectation is not checked
    };
    std::vector<Case> cases;
    {
        // The 600 presents end one frame before 10 s, giving 599 equal intervals, so the mean rate
        // and the 1% low must agree.
        Case c{"steady 60", {}, 10, 60, 60, 1000.0 / 60};
        presentEvery(c.presents, 1000.0 / 60, 0, 10);
        cases.push_back(c);
    }
    {
        Case c{"steady 144", {}, 10, 144, 144, 1000.0 / 144};
        presentEvery(c.presents, 1000.0 / 144, 0, 10);
        cases.push_back(c);
    }
    {
        // 60 fps with one 100 ms hitch half a second ago: the last second holds 49 frames of
        // 16.67 ms and the hitch; over 10 s the hitch is one interval of ~595, under the 1% rank.
        Case c{"one 100 ms hitch", {}, 10, 0, 60, 0};
        presentEvery(c.presents, 1000.0 / 60, 0, 9.4);
        // The extra 1e-6 includes a present at exactly 10 s, the moment for which the figures are
        // taken.
        presentEvery(c.presents, 1000.0 / 60, 9.5, 10.0 + 1e-6);
        // The last second's mean, counted from the sequence so rounding of the times cannot matter.
        std::vector<double> recent;
        // An interval belongs to the second in which it ends, so one that began before 9 s still
        // counts in full. fps is then 1000 divided by the mean interval, not a count of presents.
        for (std::size_t i = 1; i < c.presents.size(); ++i)
            if (c.presents[i].Time >= 9 * kFreq)
                recent.push_back(static_cast<double>(c.presents[i].Time - c.presents[i - 1].Time) * 1000 / kFreq);
        double sum = 0;
        for (double ms : recent) sum += ms;
        c.frameMs = sum / static_cast<double>(recent.size());
        c.fps = 1000 / c.frameMs;
        cases.push_back(c);
    }
    {
        // Ten 100 ms hitches in 10 s are over 1% of the frames: the 1% low becomes 10 fps.
        Case c{"ten hitches", {}, 10, -1, 10, -1};
        // Each second has 54 intervals of 16.67 ms and then a 100 ms gap. That makes 10 long
        // intervals out of 550, or 1.8%, so the slowest 1% are all hitches and 1000 / 100 gives 10
        // fps.
        for (int k = 0; k < 10; ++k) presentEvery(c.presents, 1000.0 / 60, k, k + 0.9 + 1e-6);
        // Closes the tenth gap, which runs from 9.9 to 10 s; an interval exists only once a later
        // present ends it.
        c.presents.push_back({10 * kFreq, 0xA, 0, 1, Runtime::DXGI});
        cases.push_back(c);
    }
    {
        // Two swap chains of one process: intervals within the busiest, not across both.
        Case c{"two swap chains", {}, 10, 60, 60, 1000.0 / 60};
        presentEvery(c.presents, 1000.0 / 60, 0, 10, 0xA);
        // The 3 ms offset puts these presents between those of the main chain, so mixing the
        // chains would split its intervals and raise the rate.
        presentEvery(c.presents, 100, 0.003, 10, 0xB);
        sortByTime(c.presents);
        cases.push_back(c);
    }
    {
        // A Direct3D game's presents also show as kernel presents: the runtime's chain counts.
        Case c{"runtime beats kernel", {}, 10, 60, 60, 1000.0 / 60};
        presentEvery(c.presents, 1000.0 / 60, 0, 10, 0xA, Runtime::DXGI);
        // This chain has twice as many presents, so choosing only the busiest chain would report
        // 120; the kind of runtime has to be compared first.
        presentEvery(c.presents, 1000.0 / 120, 0.001, 10, 0xB, Runtime::Other);
        sortByTime(c.presents);
        cases.push_back(c);
    }
    {
        Case c{"kernel only (Vulkan, OpenGL)", {}, 10, 120, 120, 1000.0 / 120};
        presentEvery(c.presents, 1000.0 / 120, 0, 10, 0xB, Runtime::Other);
        cases.push_back(c);
    }
    {
        // Stopped presenting 3 s ago: nothing in the last second, the 1% low still from 10 s.
        Case c{"stopped presenting", {}, 10, 0, 60, 0};
        // With no interval in the last second both fps and frame time are 0, with no division by
        // an empty count.
        presentEvery(c.presents, 1000.0 / 60, 0, 7);
        cases.push_back(c);
    }
    cases.push_back({"no presents", {}, 10, 0, 0, 0});

    for (const auto& c : cases) {
        auto f = frames::liveFigures(c.presents, static_cast<std::int64_t>(c.now * kFreq), kFreq);
        if (c.fps >= 0) {
            // The tolerance absorbs rounding to whole ticks: 1/60 s is 166666.67 ticks and
            // alternates between two whole values.
            EXPECT_NEAR(f.Fps, c.fps, 0.05) << c.name;
        }
        EXPECT_NEAR(f.Low1, c.low1, 0.05) << c.name;
        if (c.frameMs >= 0) {
            EXPECT_NEAR(f.FrameMs, c.frameMs, 0.01) << c.name;
        }
    }
}

TEST(FramesLive, RecordingFileText) {
    // tm counts years from 1900 and months from 0, so month 4 is May and prints as 05.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 21;
    t.tm_min = 7;
    t.tm_sec = 3;
    // The extension is removed whatever its case, while the rest of the name keeps its spelling.
    EXPECT_EQ(frames::recordingFileName("Game.EXE", t), "Game-20260501-210703.csv");
    // Each character that Windows forbids in file names becomes one underscore, which also stops a
    // process name from adding folders to the path.
    EXPECT_EQ(frames::recordingFileName("a:b/c\\d*?.exe", t), "a_b_c_d__-20260501-210703.csv");
    // A name with nothing usable left falls back to "game".
    EXPECT_EQ(frames::recordingFileName("..", t), "game-20260501-210703.csv");
    EXPECT_EQ(frames::recordingFileName("", t), "game-20260501-210703.csv");

    // A name already in the folder gets the first free number.
    struct Taken {
        std::vector<std::string> names;
        std::string want;
    };
    // Numbers start at 2. In the last row only the -2 name is taken, so the plain name is free and
    // wins.
    for (const Taken& c : std::vector<Taken>{
             {{}, "Game-20260501-210703.csv"},
             {{"Game-20260501-210703.csv"}, "Game-20260501-210703-2.csv"},
             {{"Game-20260501-210703.csv", "Game-20260501-210703-2.csv"}, "Game-20260501-210703-3.csv"},
             {{"Game-20260501-210703-2.csv"}, "Game-20260501-210703.csv"},
         }) {
        auto isTaken = [&](const std::string& n) { return std::find(c.names.begin(), c.names.end(), n) != c.names.end(); };
        EXPECT_EQ(frames::freeRecordingName("Game-20260501-210703.csv", isTaken), c.want);
    }
    // With every name taken the search stops at 99 instead of running forever.
    EXPECT_EQ(frames::freeRecordingName("x-1.csv", [](const std::string&) { return true; }), "x-1-99.csv");

    EXPECT_EQ(frames::recordingHeader(),
              "Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,TimeInSeconds,"
              "MsBetweenPresents\r\n");
    Present p{0, 0x1F2E3D4C, 0x200, 1, Runtime::DXGI};
    // Addresses are padded to 16 hex digits, flags are decimal (0x200 is 512), time has six
    // decimals and the interval four.
    EXPECT_EQ(frames::recordingRow("game.exe", 4242, p, 1.5, 16.6667),
              "game.exe,4242,0x000000001F2E3D4C,DXGI,1,512,1.500000,16.6667\r\n");
    // A comma or quote in the name would break the columns, so the field is quoted and its inner
    // quotes are doubled.
    EXPECT_EQ(frames::recordingRow("a,\"b\".exe", 1, Present{}, 0, 1),
              "\"a,\"\"b\"\".exe\",1,0x0000000000000000,Other,0,0,0.000000,1.0000\r\n");
}

TEST(FramesLive, RecordRequestChecks) {
    const std::string refusal = "Seconds must be a whole number from 5 to 600.";
    struct Case {
        std::string body;
        // Only compared for accepted bodies; the 0 in refused rows is a filler.
        std::int64_t seconds;
        bool refused;
    } cases[] = {
        {"", 60, false},        {"{}", 60, false},          {"{\"seconds\": 5}", 5, false},
        {"{\"seconds\": 600}", 600, false}, {"{\"seconds\": 30.0}", 30, false},
        {"{\"seconds\": 4}", 0, true},      {"{\"seconds\": 601}", 0, true},
        {"{\"seconds\": -60}", 0, true},    {"{\"seconds\": 30.5}", 0, true},
        {"{\"seconds\": \"60\"}", 0, true}, {"{\"seconds\": null}", 0, true},
        {"{\"seconds\": 1e300}", 0, true},  {"{\"seconds\": 18446744073709551615}", 0, true},
        {"[60]", 0, true},                  {"not json", 0, true},
    };
    for (const auto& c : cases) {
        // An empty body or object means 60 seconds, but an explicit null is refused. 30.0 passes
        // because its value is whole. 1e300 and 2^64 - 1 do not fit a signed 64-bit integer, so
        // the range has to be checked before converting.
        auto r = frames::parseRecordRequest(c.body);
        EXPECT_EQ(!r.Error.empty(), c.refused) << c.body;
        if (c.refused) {
            EXPECT_EQ(r.Error, refusal) << c.body;
        } else {
            EXPECT_EQ(r.Seconds, c.seconds) << c.body;
        }
    }
}

TEST(FramesLive, FailureReasons) {
    // Code 5 is the Windows access-denied error and the only one here that leads to advice about
    // rights; the other code is reported with the name of the call that failed.
    EXPECT_EQ(frames::traceFailureReason("OpenTraceW", 5),
              "Frame counting needs administrator rights (error 5 from OpenTraceW): restart TRAXELON as "
              "administrator.");
    EXPECT_EQ(frames::traceFailureReason("StartTraceW", 1450),
              "Frame counting could not start: StartTraceW failed with error 1450.");
}

TEST(FramesLive, RecordingReadsBackWithTheCapturesReader) {
    // A recording as the counter writes it: its rows count, its figures are the captures' ones.
    std::string text = frames::recordingHeader();
    // The single 40 ms frame is the value that the percentile checks below look for.
    const double ms[] = {16.0, 17.0, 16.5, 40.0, 16.5};
    double at = 0;
    for (double m : ms) {
        at += m / 1000;
        // The name has a comma and quotes, so reading it back tests the quoting of the writer and
        // the reader together.
        text += frames::recordingRow("My, \"Game\".exe", 77, Present{0, 0xBEEF, 0, 1, Runtime::DXGI}, at, m);
    }
    auto data = frames::readCaptureText(text, "fallback");
    EXPECT_EQ(data.Error, "");
    EXPECT_EQ(data.App, "My, \"Game\".exe");
    // No row may be rejected, so every line the writer produced has to be valid for the reader.
    EXPECT_EQ(data.Skipped, 0);
    ASSERT_EQ(data.Times.size(), 5u);
    EXPECT_DOUBLE_EQ(data.Times[3], 40.0);
    auto f = frames::summarize(data.Times);
    // With five samples the 99th percentile is the slowest one, 40 ms, and 1000 / 40 gives the 25
    // fps expected below.
    EXPECT_DOUBLE_EQ(f.P99Ms, 40.0);
    EXPECT_DOUBLE_EQ(f.Low1Fps, 25.0);
}
