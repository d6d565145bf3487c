/*
 * Checks how raw readings become the figures of a snapshot, using prepared text and numbers
 * instead of hardware. Graphics and system figures arrive either as comma-separated text or as
 * in-process counter values, and the in-process tests hold that path to the script's rounding and
 * limits. Rates and processor loads come from the difference of two samples, so the calls that
 * share a counter state must stay in order. The remaining tests cover the Linux text sources and
 * the JSON form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/posix/counters_text.h"
#include "telemetry/telemetry.h"

using telemetry::GpuStats;
using platform::ProcessorTimes;

namespace {

// The parameters follow the field order of the query line; a parsed reading also has the present
// flag set and "nvidia" as its source.
GpuStats nvidia(std::string name, std::int64_t temp, std::int64_t load, std::int64_t used, std::int64_t total,
                std::int64_t core, std::int64_t mem, double power, std::int64_t fan) {
    return {true, std::move(name), temp, load, used, total, core, mem, power, fan, "nvidia"};
}

}  // namespace

TEST(GpuLine, Table) {
    const GpuStats rtx = nvidia("NVIDIA GeForce RTX 4070", 52, 37, 2310, 12282, 2610, 10501, 63.47, 30);
    // The length is passed explicitly because the first byte is zero: built from the bare literal,
    // the string would be empty.
    std::string garbage("\x00\xff\xfe\x01,\x80\x81", 7);
    // The comma inside the garbage splits it in two, so its tail lands in the temperature field
    // and reads 0. The first appended number, 1, therefore becomes the load.
    std::string garbage9 = garbage + ",1,2,3,4,5,6,7,8";
    // An empty record means no reading. The word "error" rejects a line in whatever letter case,
    // even in the last field, and fewer than nine fields reject it too. Fields that are present
    // but unreadable become 0, so 65536 bare commas still make a reading with an empty name.
    struct Case {
        std::string line;
        GpuStats want;
    } cases[] = {
        {"NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47, 30", rtx},
        {"  NVIDIA GeForce RTX 4070 ,52,37,2310,12282,2610,10501,63.47,30\r", rtx},
        {"NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47, 30, extra, more", rtx},
        {"NVIDIA GeForce GTX 1650, 45, 3, 300, 4096, 300, 405, [N/A], [N/A]",
         nvidia("NVIDIA GeForce GTX 1650", 45, 3, 300, 4096, 300, 405, 0, 0)},
        {"NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver", {}},
        {"Error, 1, 2, 3, 4, 5, 6, 7, 8", {}},
        {"ERROR, 1, 2, 3, 4, 5, 6, 7, 8", {}},
        {"x, 1, 2, 3, 4, 5, 6, 7, unknown eRRoR", {}},
        {"", {}},
        {" \r\t ", {}},
        {"NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47", {}},
        {garbage, {}},
        {std::string(64 * 1024, 'x'), {}},
        {std::string(64 * 1024, ','), nvidia("", 0, 0, 0, 0, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        // The message is cut to 80 characters because two of the lines are 64 KiB long.
        EXPECT_EQ(telemetry::parseGPULine(c.line), c.want) << '"' << c.line.substr(0, 80) << '"';
    }
    // Nine fields of binary garbage still make a reading, and the snapshot still encodes.
    GpuStats g = telemetry::parseGPULine(garbage9);
    EXPECT_TRUE(g.Present);
    EXPECT_EQ(g.LoadPct, 1);
    // The name holds bytes that are not valid UTF-8, and encoding must cope with them.
    ASSERT_TRUE(json::encode(g).has_value());
}

TEST(GpuCounters, Answers) {
    // The fields are load, used and total memory; an empty adapter name becomes "GPU".
    GpuStats g = telemetry::parseGPUCounters("23,1536,8192\r\n", "");
    EXPECT_EQ(g, (GpuStats{true, "GPU", 0, 23, 1536, 8192, 0, 0, 0, 0, "counters"}));
    EXPECT_EQ(telemetry::parseGPUCounters("warning\r\n23,1536,8192\r\n\r\n", "AMD Radeon RX 6600").Name,
              "AMD Radeon RX 6600");
    // The last non-blank line decides: a complete line before a short one is not used.
    EXPECT_EQ(telemetry::parseGPUCounters("23,1536,8192\r\n23,1536\r\n", "x"), GpuStats{});
    EXPECT_EQ(telemetry::parseGPUCounters("", "x"), GpuStats{});
}

TEST(ExtraCounters, ScriptAnswers) {
    // The order is performance percent, disk read and write, network down and up in bytes per
    // second, then processes. 1048576 bytes are 1 MB/s, and 125000 bytes times 8 bits are 1 Mbps.
    // A rated clock of 0 leaves the clock at 0.
    auto e = telemetry::parseExtraCounters("5,1048576,0,125000,0,250\r\n", 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (telemetry::ExtraStats{0, 5, 1, 0, 1, 0, 250}));

    e = telemetry::parseExtraCounters("112,0,2097152,0,250000,300", 3600);
    ASSERT_TRUE(e);
    // 3600 MHz times 112 / 100 is 4032, so the figure may exceed the rated clock.
    EXPECT_EQ(e->CpuClockMHz, 4032);
    EXPECT_EQ(e->DiskWriteMBs, 2);
    EXPECT_EQ(e->NetUpMbps, 2);

    // Five fields are one too few, and in the next check the short last line counts although a
    // full one precedes it.
    EXPECT_FALSE(telemetry::parseExtraCounters("5,1048576,0,125000,0", 3600));
    EXPECT_FALSE(telemetry::parseExtraCounters("5,1,2,3,4,5\n5,1048576,0,125000,0\n", 3600));
    EXPECT_FALSE(telemetry::parseExtraCounters("", 3600));
}

TEST(ExtraCounters, RatedClock) {
    EXPECT_EQ(telemetry::parseMaxClock("3600\r\n"), 3600);
    EXPECT_EQ(telemetry::parseMaxClock("3600\r\n3600\r\n"), 0);  // two processor packages
    EXPECT_EQ(telemetry::parseMaxClock(""), 0);
}

TEST(ExtraCounters, NativeRates) {
    platform::IoTotals a, b;
    // Differences are divided by the two seconds: 2 MiB read give 1 MB/s, and 250000 bytes
    // received give 125000 bytes/s, or 1 Mbps. The process count is no rate and comes from the
    // newer sample.
    b.at = a.at + std::chrono::seconds(2);
    b.diskReadBytes = 2 * 1048576;
    b.diskWriteBytes = 4 * 1048576;
    b.netRxBytes = 250000;
    b.netTxBytes = 500000;
    b.processes = 120;
    EXPECT_EQ(telemetry::extraFromNative(a, b, 112, 3600), (telemetry::ExtraStats{4032, 112, 1, 2, 1, 2, 120}));

    // Same instant (the first native pass), or a counter that went backwards: no rate.
    EXPECT_EQ(telemetry::extraFromNative(b, b, 100, 0), (telemetry::ExtraStats{0, 100, 0, 0, 0, 0, 120}));
    platform::IoTotals c = b;
    c.at = b.at + std::chrono::seconds(1);
    // The receive counter falls from 250000 to 0 while the send counter grows by 125000 in one
    // second. Each direction is judged by itself, so one reads 0 and the other 1 Mbps.
    c.netRxBytes = 0;
    c.netTxBytes += 125000;
    EXPECT_EQ(telemetry::extraFromNative(b, c, 0, 0).NetDownMbps, 0);
    EXPECT_EQ(telemetry::extraFromNative(b, c, 0, 0).NetUpMbps, 1);

    // This is the inverse of the clock calculation: 4032 / 3600 is 112 percent. A rated clock of 0
    // gives 0 instead of a division by zero.
    EXPECT_EQ(telemetry::perfPercent(4032, 3600), 112);
    EXPECT_EQ(telemetry::perfPercent(2096, 2096), 100);
    EXPECT_EQ(telemetry::perfPercent(0, 3600), 0);
    EXPECT_EQ(telemetry::perfPercent(2000, 0), 0);
}

TEST(Cpu, PerCoreArithmetic) {
    telemetry::CoreCounters c;
    // Kernel time includes idle time, so a processor's total is kernel plus user and its busy part
    // is that total minus idle.
    auto t = [](std::int64_t idle, std::int64_t kernel, std::int64_t user) { return ProcessorTimes{idle, kernel, user}; };

    // First call: zeros, one per processor.
    EXPECT_EQ(telemetry::perCoreStep(c, {t(100, 150, 50), t(0, 0, 0), t(5, 10, 0), t(7, 7, 7)}, 4),
              std::vector<double>(4, 0.0));
    // Then: 25 % busy; no elapsed time; idle grew faster than the total (skew); fully busy.
    auto got = telemetry::perCoreStep(c, {t(175, 250, 50), t(0, 0, 0), t(100, 20, 0), t(7, 7, 107)}, 4);
    // The first processor gained 75 idle out of 100 in total, which leaves 25 percent. The third
    // gained 95 idle against a total of 10; the negative result becomes 0.
    EXPECT_EQ(got, (std::vector<double>{25, 0, 0, 100}));

    // Fewer records than processors: a new count, primed again.
    EXPECT_EQ(telemetry::perCoreStep(c, {t(1, 2, 3), t(4, 5, 6)}, 4), std::vector<double>(2, 0.0));
    // The call before stored the two-record baseline, so 10 more kernel ticks without idle now
    // read as 100 percent.
    EXPECT_EQ(telemetry::perCoreStep(c, {t(1, 12, 3), t(4, 5, 6)}, 4), (std::vector<double>{100, 0}));
    // No records at all counts as n (the query's buffer, left zero); more than n are cut to n.
    EXPECT_EQ(telemetry::perCoreStep(c, {}, 3), std::vector<double>(3, 0.0));
    // The empty call left three zero records as the baseline. Against them, 10 kernel ticks with
    // no idle are 100 percent, and the fourth record is dropped.
    EXPECT_EQ(telemetry::perCoreStep(c, {t(0, 10, 0), t(0, 10, 0), t(0, 10, 0), t(0, 10, 0)}, 3),
              (std::vector<double>{100, 100, 100}));
}

TEST(Cpu, WholeSystemArithmetic) {
    telemetry::SystemCounters c;
    EXPECT_EQ(telemetry::globalStep(c, {1000, 3000, 1000}), 75);  // against zero counters
    // Idle grew by 500 and the total by 600 + 400 = 1000, so half the time was busy.
    EXPECT_EQ(telemetry::globalStep(c, {1500, 3600, 1400}), 50);
    EXPECT_EQ(telemetry::globalStep(c, {1500, 3600, 1400}), 0);   // no elapsed time
    // Idle gained 1000 against a total of 100. The unsigned difference wraps to a huge number and
    // is capped at 100, unlike the per-core figure, which reads 0 in that case.
    EXPECT_EQ(telemetry::globalStep(c, {2500, 3700, 1400}), 100); // idle outran the total: wraps
}

TEST(Memory, FromStatus) {
    // The pair is total and available bytes: 16 GiB less 10 GiB leaves 6144 MB in use.
    EXPECT_EQ(telemetry::ramFrom(platform::MemoryStatus{16ull << 30, 10ull << 30}), (telemetry::RamStats{6144, 16384}));
    // One byte short of 3 MiB gives 2, so megabytes are cut off, not rounded.
    EXPECT_EQ(telemetry::ramFrom(platform::MemoryStatus{(1ull << 20) * 3 - 1, 0}), (telemetry::RamStats{2, 2}));
    EXPECT_EQ(telemetry::ramFrom(std::nullopt), telemetry::RamStats{});
}

TEST(Snapshot, WireForm) {
    telemetry::Stats s;
    // The whole text is compared, so key names, their order and the units in them are fixed.
    // Per-core loads that were not read encode as null.
    EXPECT_EQ(json::encode(s).value(),
              R"({"time":"","gpu":{"present":false,"name":"","tempC":0,"loadPct":0,"vramUsedMB":0,)"
              R"("vramTotalMB":0,"coreClkMHz":0,"memClkMHz":0,"powerW":0,"fanPct":0,"source":""},)"
              R"("cpu":{"totalPct":0,"cores":null},"ram":{"usedMB":0,"totalMB":0},)"
              R"("extra":{"cpuClockMHz":0,"cpuPerfPct":0,"diskReadMBs":0,"diskWriteMBs":0,"netDownMbps":0,)"
              R"("netUpMbps":0,"procs":0}})");
    // A list that is present but empty has to encode as [], distinct from the null above.
    s.CPU.Cores = std::vector<double>{};
    s.CPU.TotalPct = 12.5;
    EXPECT_NE(json::encode(s).value().find(R"("cpu":{"totalPct":12.5,"cores":[]})"), std::string::npos);
}

TEST(NativeText, Diskstats) {
    // After the device name, the third number is sectors read and the seventh is sectors written,
    // so sda contributes 2000 and 1000. The last line is too short to use.
    const char* text =
        "   7       0 loop0 900 0 1800 0 0 0 0 0 0 0 0\n"
        "   8       0 sda 100 5 2000 40 50 3 1000 20 0 60 60\n"
        "   8       1 sda1 90 5 1800 30 50 3 1000 20 0 50 50\n"
        " 259       0 nvme0n1 10 0 10 1 20 0 30 2 0 3 3 0 0 0 0 0 0\n"
        " 259       1 nvme0n1p1 10 0 10 1 20 0 30 2 0 3 3 0 0 0 0 0 0\n"
        " 253       0 dm-0 70 0 7000 0 80 0 8000 0 0 0 0\n"
        " 252       0 zram0 1 0 100 0 1 0 100 0 0 0 0\n"
        "   9       0 md0 1 0 100 0 1 0 100 0 0 0 0\n"
        "   8      16 broken\n";
    // The list names the block devices, which leaves out sda1 and nvme0n1p1. Loop, dm, zram and md
    // devices are skipped even though they are listed; a dm or md device would count again what
    // its underlying disks already report.
    auto sys = platform::counters::parseDiskstats(text, {"loop0", "sda", "nvme0n1", "dm-0", "zram0", "md0"});
    // Sectors in this format are 512 bytes, whatever the disk's own sector size.
    EXPECT_EQ(sys.read, (2000u + 10u) * 512);
    EXPECT_EQ(sys.written, (1000u + 30u) * 512);
    // Without a device list, partitions are told by their names, and the totals must come out the
    // same.
    auto byName = platform::counters::parseDiskstats(text, {});
    EXPECT_EQ(byName.read, sys.read);
    EXPECT_EQ(byName.written, sys.written);
}

TEST(NativeText, PartitionNames) {
    // After sd, vd or xvd letters, a trailing number marks a partition. Names such as nvme0n1 and
    // mmcblk0 end in a digit as whole disks, so there it takes a "p" and a number.
    struct Case { const char* name; bool partition; } cases[] = {
        {"sda", false}, {"sda1", true}, {"sdab12", true}, {"vda", false}, {"vdb3", true}, {"xvda2", true},
        {"nvme0n1", false}, {"nvme0n1p2", true}, {"mmcblk0", false}, {"mmcblk0p1", true}, {"sr0", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::counters::looksLikePartition(c.name), c.partition) << c.name;
}

TEST(NativeText, NetDev) {
    // Bytes received are the first number after the colon and bytes sent the ninth. The wlan0 line
    // has no space after its colon, so splitting on blanks alone would join the name to the count.
    const char* text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
        "    lo:  128223    1577    0    0    0     0          0         0   128223    1577    0    0    0     0       0          0\n"
        "  eth0: 352040596   10498    0    0    0     0          0         0   503756    7195    0    0    0     0       0          0\n"
        " wlan0:1000 1 0 0 0 0 0 0 24 1 0 0 0 0 0 0\n"
        "  bad0: 12\n";
    auto n = platform::counters::parseNetDev(text);
    // The loopback interface and the truncated bad0 line add nothing to either sum.
    EXPECT_EQ(n.rx, 352040596u + 1000u);
    EXPECT_EQ(n.tx, 503756u + 24u);
}

TEST(NativeText, Clocks) {
    EXPECT_EQ(platform::counters::khzToMHz("3600000\n"), 3600);
    // 2899.999 MHz rounds to 2900; cutting it off would give 2899.
    EXPECT_EQ(platform::counters::khzToMHz("2899999"), 2900);
    EXPECT_FALSE(platform::counters::khzToMHz("<unknown>"));
    EXPECT_FALSE(platform::counters::khzToMHz("0"));
    // Each readable "cpu MHz" line gives one rounded entry, and a line whose value is no number is
    // left out without ending the scan.
    EXPECT_EQ(platform::counters::cpuinfoMHz("processor\t: 0\ncpu MHz\t\t: 2096.028\nprocessor\t: 1\n"
                                             "cpu MHz\t\t: 3799.6\ncpu MHz : junk\n"),
              (std::vector<std::int64_t>{2096, 3800}));
    EXPECT_TRUE(platform::counters::isPidName("1234"));
    EXPECT_FALSE(platform::counters::isPidName("self"));
    EXPECT_FALSE(platform::counters::isPidName(""));
}

namespace {

// A counter query that answers prepared values: one list of counters per sample, in the order of
// the paths; a counter with no value stands for one that could not be added or read.
struct FakeQuery final : platform::CounterQuery {
    using Sample = std::vector<std::optional<std::vector<double>>>;
    std::vector<Sample> samples;
    // May be shorter than the samples: a collection beyond its end succeeds.
    std::vector<bool> collectOk;
    std::size_t at = 0;  // the sample the last collect() moved to, plus one
    // The position advances even when the collection fails, so a failed pass uses up its sample
    // and the next pass reads the one after it.
    bool collect() override {
        bool ok = at < collectOk.size() ? collectOk[at] : true;
        ++at;
        return ok;
    }
    // Gives nothing before the first collect(), after the last sample or for an index past the
    // sample's end, so at - 1 stays in range.
    std::optional<std::vector<double>> values(std::size_t i) override {
        if (at == 0 || at > samples.size() || i >= samples[at - 1].size()) return std::nullopt;
        return samples[at - 1][i];
    }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(InProcessCounters, PowerShellIntConversion) {
    // Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. The limit
    // applies after rounding, so 2147483647.4 still fits in 32 bits, but 2147483647.5 would round
    // to 2^31 and reads 0.
    struct Case {
        double v;
        std::int64_t want;
    } cases[] = {
        {0, 0}, {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {112.49, 112}, {1048576.5, 1048576},
        {2147483646.5, 2147483646}, {2147483647.0, 2147483647}, {2147483647.4, 2147483647},
        // The script cannot print these: [int] of them fails. In process they read 0.
        {2147483647.5, 0}, {2147483648.0, 0}, {1e300, 0}, {kInf, 0}, {kNaN, 0},
        // A counter glitch below zero reads 0.
        {-0.4, 0}, {-3, 0}, {-kInf, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(telemetry::counterInt(c.v), c.want) << c.v;
}

TEST(InProcessCounters, InstanceSumAndMaximum) {
    using V = std::optional<std::vector<double>>;
    EXPECT_EQ(telemetry::sumInstances(std::nullopt), 0);
    EXPECT_EQ(telemetry::sumInstances(V{std::vector<double>{}}), 0);
    // NaN, negative and infinite instances are skipped one by one, so 125000 + 0.25 + 0.25
    // remains. The sum itself is not rounded.
    EXPECT_EQ(telemetry::sumInstances(V{{125000, 0.25, kNaN, -5e9, kInf, 0.25}}), 125000.5);
    EXPECT_EQ(telemetry::maxInstance(std::nullopt), 0);
    EXPECT_EQ(telemetry::maxInstance(V{std::vector<double>{}}), 0);
    // Infinity is passed over as well, or it would win over the largest real value.
    EXPECT_EQ(telemetry::maxInstance(V{{3, 1610612736, kNaN, kInf, -1}}), 1610612736);
}

TEST(InProcessCounters, ExtraFiguresAsTheScriptGivesThem) {
    // The script's example: 5, 1048576, 0, 125000, 0 and 250 processes, no rated clock.
    telemetry::ExtraCounterValues v{5.2, 1048576.5, 0, 124999.5, 0, 250};
    // Values are rounded before they are scaled: 124999.5 becomes 125000, which is exactly 1 Mbps.
    EXPECT_EQ(telemetry::extraFromCounters(v, 0), (telemetry::ExtraStats{0, 5, 1, 0, 1, 0, 250}));
    // 112 % of a 3600 MHz processor.
    v = {112.4, 0, 2097152, 0, 250000, 300};
    // The percentage is rounded to 112 before it multiplies the clock; 112.4 itself would give
    // about 4046 MHz.
    EXPECT_EQ(telemetry::extraFromCounters(v, 3600), (telemetry::ExtraStats{4032, 112, 0, 2, 0, 2, 300}));
    // A disk read rate at 2^31 bytes/s and a glitching counter read 0; the other figures stay.
    v = {kNaN, 2147483648.0, 2147483647.0, -8, 1e300, 41};
    telemetry::ExtraStats e = telemetry::extraFromCounters(v, 3600);
    EXPECT_EQ(e, (telemetry::ExtraStats{0, 0, 0, 2147483647.0 / 1048576, 0, 0, 41}));
}

TEST(InProcessCounters, GpuLoadAndRecord) {
    // The cap at 100 comes before the range check, so an infinite sum reads 100 here although
    // counterInt turns infinity into 0.
    struct Case {
        double sum;
        std::int64_t want;
    } cases[] = {{0, 0}, {22.5, 22}, {23.5, 24}, {99.5, 100}, {100.5, 100}, {350, 100}, {kInf, 100}, {kNaN, 0}, {-4, 0}};
    for (const auto& c : cases) EXPECT_EQ(telemetry::gpuLoadPct(c.sum), c.want) << c.sum;

    // Used memory arrives in bytes and is converted, while the total is already in megabytes.
    EXPECT_EQ(telemetry::gpuFromCounters(23, 1536.0 * 1048576, 8192, ""),
              (GpuStats{true, "GPU", 0, 23, 1536, 8192, 0, 0, 0, 0, "counters"}));
    // Nothing readable (no counters at all) still makes the script's record: present, zeros.
    EXPECT_EQ(telemetry::gpuFromCounters(0, 0, 0, "AMD Radeon RX 6600"),
              (GpuStats{true, "AMD Radeon RX 6600", 0, 0, 0, 0, 0, 0, 0, 0, "counters"}));
}

TEST(InProcessCounters, LargestVideoMemoryFromRegistryValues) {
    // Type 11 is REG_QWORD and type 4 is REG_DWORD; the bytes are stored lowest first, as Windows
    // keeps them.
    auto qword = [](std::uint64_t n) {
        platform::RegistryValue v{11, {}};
        for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        return v;
    };
    auto dword = [](std::uint32_t n) {
        platform::RegistryValue v{4, {}};
        for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        return v;
    };
    const std::uint64_t gib = 1ull << 30;
    auto retyped = [](platform::RegistryValue v, std::uint32_t type) {
        v.type = type;
        return v;
    };
    auto cut = [](platform::RegistryValue v, std::size_t n) {
        v.data.resize(n);
        return v;
    };
    EXPECT_EQ(telemetry::largestVideoMemoryMB({}), 0);
    EXPECT_EQ(telemetry::largestVideoMemoryMB({qword(8 * gib), qword(12 * gib), qword(4 * gib)}), 12288);
    // 0xFFFFFFFF bytes are just under 4096 MiB, so this figure is rounded to the nearest megabyte
    // rather than cut off.
    EXPECT_EQ(telemetry::largestVideoMemoryMB({dword(0xFFFFFFFFu), qword(2 * gib)}), 4096);
    // Other types and sizes are passed over, whatever they would say.
    EXPECT_EQ(telemetry::largestVideoMemoryMB({qword(2 * gib), retyped(qword(24 * gib), 3), retyped(qword(24 * gib), 1),
                                               cut(qword(24 * gib), 4), cut(qword(24 * gib), 12),
                                               retyped(dword(0xFFFFFFFFu), 11), platform::RegistryValue{11, {}}}),
              2048);
    // A QWORD with its top bit set is negative to the script; 2^31 MiB and more cannot be printed.
    EXPECT_EQ(telemetry::largestVideoMemoryMB({qword(1ull << 63), qword(6 * gib)}), 6144);
    // 2^51 bytes are 2^31 MiB, one more than a signed 32-bit number can hold.
    EXPECT_EQ(telemetry::largestVideoMemoryMB({qword(1ull << 51)}), 0);
}

TEST(InProcessCounters, SamplesFromAnOpenQuery) {
    FakeQuery q;
    using L = std::vector<double>;
    // The counters in a sample are performance percent, disk read, disk write, network received
    // and network sent.
    q.samples = {
        {L{112.4}, L{1048576}, L{0}, L{100000, 25000}, L{250000}},
        // A network adapter was removed: its counters read nothing, the rest still do.
        {L{100}, L{2097152}, L{0}, std::nullopt, L{}},
        // Collection failed outright: everything but the process count reads 0.
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // And the query keeps working afterwards.
        {L{50}, L{0}, L{1048576}, L{125000}, L{125000}},
    };
    q.collectOk = {true, true, false, true};
    // The two adapters' 100000 and 25000 bytes add up to 125000, or 1 Mbps down. The process count
    // is passed in beside the query, which is why it survives a failed collection.
    EXPECT_EQ(telemetry::sampleExtraCounters(q, 120, 3600), (telemetry::ExtraStats{4032, 112, 1, 0, 1, 2, 120}));
    EXPECT_EQ(telemetry::sampleExtraCounters(q, 121, 3600), (telemetry::ExtraStats{3600, 100, 2, 0, 0, 0, 121}));
    EXPECT_EQ(telemetry::sampleExtraCounters(q, 122, 3600), (telemetry::ExtraStats{0, 0, 0, 0, 0, 0, 122}));
    // With no rated clock the percentage is still reported and just the clock stays 0.
    EXPECT_EQ(telemetry::sampleExtraCounters(q, 123, 0), (telemetry::ExtraStats{0, 50, 0, 1, 1, 1, 123}));

    // GPU: engines summed and capped, the largest adapter's dedicated memory.
    FakeQuery g;
    // The first sample's readable engines add up to 10.25 + 12.25 + 0.5 = 23, and the larger of
    // the two memory values is 1536 MiB. In the second, 80 + 70 is capped at 100 while the missing
    // memory reads 0.
    g.samples = {
        {L{10.25, 12.25, 0.5, kNaN}, L{512.0 * 1048576, 1536.0 * 1048576}},
        {L{80, 70}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    EXPECT_EQ(telemetry::sampleGPUCounters(g, 8192, ""), (GpuStats{true, "GPU", 0, 23, 1536, 8192, 0, 0, 0, 0, "counters"}));
    EXPECT_EQ(telemetry::sampleGPUCounters(g, 8192, "x"), (GpuStats{true, "x", 0, 100, 0, 8192, 0, 0, 0, 0, "counters"}));
    EXPECT_EQ(telemetry::sampleGPUCounters(g, 0, "x"), (GpuStats{true, "x", 0, 0, 0, 0, 0, 0, 0, 0, "counters"}));
}
