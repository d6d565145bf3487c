/*
 * Checks how hardware names and raw system texts become tiers, vendor flags and a system report.
 * The first tests set up a Machine and then call advice functions that take no arguments, while
 * the later ones pass text straight to the parsers. For Linux, the sources are gathered in one
 * structure, turned into a report and encoded as JSON, whose top-level keys must match those of
 * the Windows script. Memory modules are read from SMBIOS bytes that two helpers assemble, one for
 * the fixed part and one for the framing and strings.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

#include "advice/advice.h"
#include "machine.h"
#include "platform/posix/inventory.h"
#include "telemetry/telemetry.h"

namespace {

// The tier comes from the first adapter's name and is then lowered, if at all, by its video
// memory. A name that fits no rule, and a missing list, both count as mid.
TEST(Classify, AdapterNamesAndVideoMemory) {
    struct Case {
        Names names;
        std::optional<std::int64_t> vramMB;  // no value: no GPU snapshot yet
        const char* tier;
    };
    // The order of the adapters decides: a UHD 630 in front of an RTX 3070 is entry, the reverse
    // is mid. For the memory cap the figure is first cut to whole GB. 6144 MB is 6 GB and leaves a
    // 3080 high, 5900 MB is 5 GB and lowers it, and 1023 MB becomes 0 GB, which counts as unknown
    // and lowers nothing.
    const std::vector<Case> cases = {
        // Integrated adapters, and the first adapter deciding for the machine.
        {std::vector<std::string>{"Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3070"}, {}, "entry"},
        {std::vector<std::string>{"Intel(R) HD Graphics 620"}, {}, "entry"},
        {std::vector<std::string>{"Intel(R) Iris(R) Xe Graphics"}, {}, "entry"},
        {std::vector<std::string>{"AMD Radeon RX Vega 64"}, {}, "entry"},
        {std::vector<std::string>{"AMD Radeon 780M Graphics"}, {}, "entry"},
        {std::vector<std::string>{"AMD Radeon 680M"}, {}, "entry"},
        {std::vector<std::string>{"AMD Radeon(TM) Graphics"}, {}, "entry"},
        {std::vector<std::string>{"AMD Radeon Graphics"}, {}, "entry"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3070", "Intel(R) UHD Graphics 630"}, {}, "mid"},
        // NVIDIA numbers.
        {std::vector<std::string>{"NVIDIA GeForce RTX 4090"}, {}, "high"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3080 Ti"}, {}, "high"},
        {std::vector<std::string>{"NVIDIA GeForce GTX 1080"}, {}, "high"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 4070"}, {}, "mid"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3060 Laptop GPU"}, {}, "mid"},
        {std::vector<std::string>{"NVIDIA GeForce GTX 1660 SUPER"}, {}, "mid"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3050"}, {}, "entry"},
        {std::vector<std::string>{"NVIDIA GeForce GTX 1650"}, {}, "entry"},
        {std::vector<std::string>{"nvidia geforce rtx4080"}, {}, "high"},
        // AMD numbers, the four-digit series with its digit in the tens.
        {std::vector<std::string>{"AMD Radeon RX 7900 XTX"}, {}, "high"},
        {std::vector<std::string>{"AMD Radeon RX 6800"}, {}, "high"},
        {std::vector<std::string>{"AMD Radeon RX 7600"}, {}, "mid"},
        {std::vector<std::string>{"AMD Radeon RX 5700"}, {}, "mid"},
        {std::vector<std::string>{"AMD Radeon RX 9070 XT"}, {}, "mid"},
        {std::vector<std::string>{"AMD Radeon RX 6500 XT"}, {}, "entry"},
        {std::vector<std::string>{"Radeon RX 580"}, {}, "entry"},
        // Intel Arc.
        {std::vector<std::string>{"Intel(R) Arc(TM) A770 Graphics"}, {}, "mid"},
        {std::vector<std::string>{"Intel(R) Arc(TM) A750 Graphics"}, {}, "mid"},
        {std::vector<std::string>{"Intel(R) Arc(TM) A380 Graphics"}, {}, "entry"},
        {std::vector<std::string>{"Intel(R) Arc(TM) B580 Graphics"}, {}, "entry"},
        {std::vector<std::string>{"Intel(R) Arc(TM) Graphics"}, {}, "mid"},
        // Unknown adapters and none at all.
        {std::vector<std::string>{"NVIDIA GeForce MX450"}, {}, "mid"},
        {std::vector<std::string>{"Microsoft Basic Display Adapter"}, {}, "mid"},
        {std::vector<std::string>{}, {}, "mid"},
        {std::nullopt, {}, "mid"},
        // The video memory cap: only "high" is lowered, only by 1 to 5 whole GB.
        {std::vector<std::string>{"NVIDIA GeForce GTX 980"}, 4096, "mid"},
        {std::vector<std::string>{"NVIDIA GeForce GTX 980"}, {}, "high"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3080"}, 6144, "high"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3080"}, 5900, "mid"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3080"}, 1024, "mid"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3080"}, 1023, "high"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3060"}, 4096, "mid"},
        {std::vector<std::string>{"NVIDIA GeForce RTX 3050"}, 4096, "entry"},
    };
    for (const auto& c : cases) {
        Machine m(c.names, c.vramMB);
        // The table holds both an empty list and no list, so each has to be ruled out before
        // front() is called.
        std::string label = c.names && !c.names->empty() ? c.names->front() : "(none)";
        // A missing memory figure is printed as -1, which keeps it apart from real figures in the
        // failure message.
        EXPECT_EQ(advice::classify().Tier, c.tier) << label << " vram " << c.vramMB.value_or(-1);
    }
}

TEST(Classify, MemoryFigures) {
    {
        // Both figures are cut down and not rounded: 12282 MB is 11.99 GB and gives 11, and 16236
        // MB is 15.86 GB and gives 15.
        Machine m(std::vector<std::string>{"NVIDIA GeForce RTX 4070"}, 12282, 16236);
        auto t = advice::classify();
        EXPECT_EQ(t.VramGB, 11);
        EXPECT_EQ(t.RamGB, 15);  // 16,236 MiB count as 15 GB
    }
    {
        // A snapshot that is not present says nothing about video memory, whatever it holds.
        Machine m(std::vector<std::string>{"NVIDIA GeForce GTX 980"}, std::nullopt);
        {
            // Writes a figure into the snapshot without marking it present. If it were used, 4 GB
            // would lower the GTX 980 to mid, as the table above shows; the tier staying high
            // proves that it is ignored.
            std::unique_lock lock(telemetry::statsMu);
            telemetry::liveStats.GPU.VramTotalMB = 4096;
        }
        auto t = advice::classify();
        EXPECT_EQ(t.VramGB, 0);
        EXPECT_EQ(t.Tier, "high");
    }
}

// The two adapter checks look at the joined names of all adapters, unlike the tier, which goes by
// the first one. They don't exclude each other: a laptop with both vendors answers yes twice.
TEST(Vendors, AdapterAndProcessorNames) {
    struct Case {
        Names names;
        bool nvidia, amd;
    };
    const std::vector<Case> cases = {
        {std::vector<std::string>{"NVIDIA GeForce RTX 4070"}, true, false},
        {std::vector<std::string>{"AMD Radeon RX 7900 XTX"}, false, true},
        {std::vector<std::string>{"Radeon RX 580"}, false, true},
        {std::vector<std::string>{"Intel(R) UHD Graphics 630"}, false, false},
        {std::vector<std::string>{"AMD Radeon(TM) Graphics", "NVIDIA GeForce RTX 4060 Laptop GPU"}, true, true},
        {std::vector<std::string>{"geforce gtx 1060"}, true, false},
        // "RX " needs its space: the names are joined with one, so a name ending in RX counts.
        {std::vector<std::string>{"Some RX", "Adapter"}, false, true},
        {std::vector<std::string>{"Some RX"}, false, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        Machine m(c.names, std::nullopt);
        std::string label = c.names && !c.names->empty() ? c.names->front() : "(none)";
        EXPECT_EQ(advice::isNvidia(), c.nvidia) << label;
        EXPECT_EQ(advice::isAMD(), c.amd) << label;
    }

    const std::vector<std::pair<std::string, bool>> cpus = {
        {"AMD Ryzen 7 5800X 8-Core Processor", true},
        {"AMD EPYC 7763", true},
        {"RYZEN 5 7600", true},
        {"Intel(R) Core(TM) i7-12700K", false},
        {"amd64 CPU", false},  // the stand-in of a failed inventory is no vendor
        {"", false},
    };
    for (const auto& [cpu, amd] : cpus) {
        // The machine has no adapters, so the answer can come only from the processor name. The
        // memory figure is there just to reach the fourth argument.
        Machine m(std::nullopt, std::nullopt, 16384, cpu);
        EXPECT_EQ(advice::cpuIsAMD(), amd) << cpu;
    }
}

// The inventory text has its sections in a fixed order, processor, adapters, edition, with a line
// of three dashes between them. Sections are told apart by position alone, so an empty one must
// still keep its separator.
TEST(Inventory, Sections) {
    {
        // Windows line ends, a blank line between adapters and stray spaces around names must all
        // disappear, or they would end up in the names that the tier rules match.
        auto inv = advice::parseInventory(
            "AMD Ryzen 7 5800X 8-Core Processor  \r\n---\r\nNVIDIA GeForce RTX 3070\r\n\r\n  Intel(R) UHD Graphics "
            "630\r\n---\r\nMicrosoft Windows 11 Pro\r\n");
        EXPECT_EQ(inv.CPUName, "AMD Ryzen 7 5800X 8-Core Processor");
        EXPECT_EQ(inv.GPUNames, (std::vector<std::string>{"NVIDIA GeForce RTX 3070", "Intel(R) UHD Graphics 630"}));
        EXPECT_EQ(inv.OS, "Microsoft Windows 11 Pro");
    }
    {
        // The same format with plain newlines has to parse alike.
        auto inv = advice::parseInventory("Intel(R) Core(TM) i5\n---\nIntel(R) UHD Graphics\n");
        EXPECT_EQ(inv.CPUName, "Intel(R) Core(TM) i5");
        EXPECT_EQ(inv.GPUNames, std::vector<std::string>{"Intel(R) UHD Graphics"});
        EXPECT_EQ(inv.OS, "");  // two sections: the edition stays unknown
    }
    {
        // Sections holding nothing but blank lines give empty values and an empty adapter list,
        // not a list with one empty name.
        auto inv = advice::parseInventory("\r\n---\r\n---\r\n\r\n");
        EXPECT_EQ(inv.CPUName, "");
        EXPECT_TRUE(inv.GPUNames.empty());
        EXPECT_EQ(inv.OS, "");
    }
    {
        // Only the first line of the processor and edition sections counts; a fourth section is ignored.
        auto inv = advice::parseInventory("CPU A\nCPU B\n---\n---\nWindows 10 Home\nextra\n---\nmore\n");
        EXPECT_EQ(inv.CPUName, "CPU A");
        EXPECT_TRUE(inv.GPUNames.empty());
        EXPECT_EQ(inv.OS, "Windows 10 Home");
    }
    {
        auto inv = advice::parseInventory("");
        EXPECT_EQ(inv.CPUName, "");
        EXPECT_TRUE(inv.GPUNames.empty());
    }
}

TEST(SystemReport, UsableOutput) {
    // Each rejected text has at most two characters left once the blanks around it are removed,
    // such as " {}\r\n". "{ }" keeps three and passes, so this is a cheap filter for empty results
    // and no check of the JSON.
    for (const char* bad : {"", "{}", " {}\r\n", "[]", "\r\n\t", "ab"}) EXPECT_FALSE(advice::reportUsable(bad)) << bad;
    for (const char* good : {"{ }", "{\"cpu\":{}}"}) EXPECT_TRUE(advice::reportUsable(good)) << good;
}

// The keys of one [ordered]@{ ... } block of the report script, in their order.
std::vector<std::string> scriptBlockKeys(const std::string& script, const std::string& opener) {
    // An opener that is not in the script gives an empty list, so a renamed block fails the
    // comparison in the test below.
    auto at = script.find(opener);
    if (at == std::string::npos) return {};
    std::vector<std::string> keys;
    // Starts on the line after the opener, because the opener has an equals sign of its own.
    std::size_t pos = script.find('\n', at) + 1;
    // Takes a key only from an indented line where the name comes first and is followed by " = ".
    // Assignments to variables don't match, since the dollar sign is not among the allowed
    // characters.
    const std::regex keyLine(R"(^\s+([A-Za-z0-9]+) = )");
    while (pos < script.size()) {
        auto nl = script.find('\n', pos);
        std::string line = script.substr(pos, nl - pos);
        // The block ends at a line that has a closing brace but no equals sign. A value may
        // contain braces itself, and such a line still has its equals sign, so it doesn't end the
        // walk early.
        if (line.find('}') != std::string::npos && line.find('=') == std::string::npos) break;
        std::smatch m;
        if (std::regex_search(line, m, keyLine)) keys.push_back(m[1]);
        pos = nl + 1;
    }
    return keys;
}

TEST(SystemReport, ScriptCarriesEveryKey) {
    // The script is only read as text here and not run. Its keys matter because the Linux report
    // further down has to offer the same top-level keys in the same order.
    const std::string& s = advice::reportScript;
    using K = std::vector<std::string>;
    EXPECT_EQ(scriptBlockKeys(s, "$report = [ordered]@{"),
              (K{"cpu", "system", "board", "os", "memory", "gpus", "disks", "volumes", "net", "power"}));
    EXPECT_EQ(scriptBlockKeys(s, "$cpuInfo = [ordered]@{"),
              (K{"name", "cores", "threads", "maxClockMHz", "currentClockMHz", "addrWidth", "socket", "l2KB", "l3KB"}));
    EXPECT_EQ(scriptBlockKeys(s, "$systemInfo = [ordered]@{"), (K{"manufacturer", "model", "systemType", "ramTotalGB"}));
    EXPECT_EQ(scriptBlockKeys(s, "$boardInfo = [ordered]@{"),
              (K{"manufacturer", "product", "bios", "biosDate", "secureBoot"}));
    EXPECT_EQ(scriptBlockKeys(s, "$osInfo = [ordered]@{"),
              (K{"caption", "version", "build", "arch", "booted", "uptimeHours", "installed"}));
    // List blocks are found by the loop that builds them. The walk then reads the keys of a single
    // entry, up to the line that closes it.
    EXPECT_EQ(scriptBlockKeys(s, "$memoryList = @(foreach"),
              (K{"capacityGB", "speedMHz", "configMHz", "smbType", "form", "manufacturer", "part", "slot"}));
    EXPECT_EQ(scriptBlockKeys(s, "$gpuList = @(foreach"),
              (K{"name", "driver", "driverDate", "vramMB", "mode", "curW", "curH", "refreshHz"}));
    EXPECT_EQ(scriptBlockKeys(s, "$diskList = @(foreach"), (K{"model", "sizeGB", "type"}));
    EXPECT_EQ(scriptBlockKeys(s, "$volumeList = @(foreach"), (K{"drive", "totalGB", "freeGB"}));
    EXPECT_EQ(scriptBlockKeys(s, "$netList = @(foreach"), (K{"desc", "ip", "gateway", "dns"}));
    EXPECT_EQ(scriptBlockKeys(s, "$powerInfo = [ordered]@{"), (K{"hasBattery", "chargePct", "status"}));

    // This has to come first to cover the whole script: PowerShell applies the preference to the
    // statements that follow it, and a reading that fails then doesn't print an error into the
    // output.
    EXPECT_TRUE(s.starts_with("$ErrorActionPreference='SilentlyContinue'\n"));
    // By default ConvertTo-Json goes only two levels deep and turns anything below into plain
    // text, so the depth is set explicitly. Compressing keeps the report on one line.
    EXPECT_NE(s.find("ConvertTo-Json -Depth 5 -Compress"), std::string::npos);
    EXPECT_NE(s.find("-Filter 'DriveType=3'"), std::string::npos);
    EXPECT_NE(s.find("-Filter 'IPEnabled=true'"), std::string::npos);
    EXPECT_EQ(s.find('"'), std::string::npos) << "double quotes would need command-line escaping";
}

// ---- the Linux sources -------------------------------------------------------------------------

namespace inv = platform::inventory;

TEST(LinuxInventory, ProcessorAndEditionNames) {
    const char* cpuinfo =
        "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor  \n\n"
        "processor\t: 1\nmodel name\t: something else\n";
    // Two processors carry a model name, and the first one is used, with its trailing spaces
    // removed.
    EXPECT_EQ(inv::cpuModelName(cpuinfo), "AMD Ryzen 7 5800X 8-Core Processor");
    // "Model" is a different key from "model name", and the board's name must not be passed off as
    // the processor's.
    EXPECT_EQ(inv::cpuModelName("processor : 0\nModel : Raspberry Pi 4\n"), std::nullopt);

    // Covers the ways a value can be written in os-release: bare, in single quotes, in double
    // quotes with backslash escapes, and empty.
    const char* osRelease =
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=12\n"
        "QUOTED='single quoted'\nESCAPED=\"say \\\"hi\\\" \\\\ there\"\nEMPTY=\"\"\n";
    EXPECT_EQ(inv::osReleaseValue(osRelease, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(inv::osReleaseValue(osRelease, "VERSION_ID"), "12");
    EXPECT_EQ(inv::osReleaseValue(osRelease, "QUOTED"), "single quoted");
    EXPECT_EQ(inv::osReleaseValue(osRelease, "ESCAPED"), "say \"hi\" \\ there");
    // An empty value counts the same as a missing one, so a caller needs just one fallback.
    EXPECT_EQ(inv::osReleaseValue(osRelease, "EMPTY"), std::nullopt);
    // The key has to match in full; "NAM" is only the beginning of "NAME".
    EXPECT_EQ(inv::osReleaseValue(osRelease, "NAM"), std::nullopt);
}

TEST(LinuxInventory, AdapterLabels) {
    // In this list a vendor starts at the margin, a device has one tab and a board variant two.
    // Two lines are traps: the variant that mentions 744c in brackets, and the entry 2786 under a
    // class heading, which must not be taken for a device of the vendor above it.
    const std::string pciIds =
        "# comment\n"
        "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
        "\t164e  Raphael\n"
        "\t744c  Navi 31 [Radeon RX 7900 XT/7900 XTX/7900M]\n"
        "\t\t1002 0e3b  some board [744c]\n"
        "10de  NVIDIA Corporation\n"
        "\t2786  AD104 [GeForce RTX 4070]\n"
        "1af4  Red Hat, Inc.\n"
        "\t1050  Virtio 1.0 GPU\n"
        "8086  Intel Corporation\n"
        "\t4680  Alder Lake-S GT1 [UHD Graphics 770]\n"
        "C 03  Display controller\n"
        "\t2786  not a device\n";
    struct Case {
        unsigned vendor, device;
        std::string nvidiaInfo, ids, label;
    };
    // The sources are tried in order. The driver's own model line wins, which is how the first
    // case gets "SUPER". Next comes the list, where a bracketed name is preferred and the full
    // name, as with Raphael, is used otherwise. Last comes a label made of the ids, with the
    // vendor's name in front if it is known. Red Hat has no short form, so its listed name is used
    // whole.
    const std::vector<Case> cases = {
        {0x10de, 0x2786, "Model: \t\t NVIDIA GeForce RTX 4070 SUPER\nIRQ:   130\n", pciIds, "NVIDIA GeForce RTX 4070 SUPER"},
        {0x10de, 0x2786, "", pciIds, "NVIDIA GeForce RTX 4070"},
        {0x1002, 0x744c, "", pciIds, "AMD Radeon RX 7900 XT/7900 XTX/7900M"},
        {0x1002, 0x164e, "", pciIds, "AMD Raphael"},
        {0x8086, 0x4680, "", pciIds, "Intel UHD Graphics 770"},
        {0x1af4, 0x1050, "", pciIds, "Red Hat, Inc. Virtio 1.0 GPU"},
        {0x10de, 0x2784, "", pciIds, "NVIDIA GPU [10de:2784]"},
        {0x1002, 0x744c, "", "", "AMD GPU [1002:744c]"},
        {0x1234, 0x1111, "", pciIds, "GPU [1234:1111]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inv::gpuLabel(c.vendor, c.device, c.nvidiaInfo, c.ids), c.label) << std::hex << c.device;
    // The tier rules read these labels as they read Windows' names.
    EXPECT_EQ(advice::tierFor("AMD Radeon RX 7900 XT/7900 XTX/7900M", 0), "high");
    // The memory argument is 0, meaning unknown, so these checks depend on the label alone.
    EXPECT_EQ(advice::tierFor("Intel UHD Graphics 770", 0), "entry");
    // A lying tool's endless name is matched by its start and never exhausts the stack.
    EXPECT_EQ(advice::tierFor("NVIDIA GeForce RTX" + std::string(200000, ' ') + "4090", 0), "mid");
    // Here the number stands before the run of spaces and is still found. In the name above it
    // comes after 200,000 spaces, out of reach, and the card falls back to mid like an unknown
    // one.
    EXPECT_EQ(advice::tierFor("NVIDIA GeForce RTX 4090" + std::string(200000, ' '), 0), "high");

    // The ids are read from text files, so a newline at the end is accepted, as are extra leading
    // zeros.
    EXPECT_EQ(inv::hexId("0x10de\n"), 0x10deu);
    EXPECT_EQ(inv::hexId("0x03000"), 0x3000u);
    EXPECT_EQ(inv::hexId("zz"), std::nullopt);
}

TEST(LinuxReport, SmallReadings) {
    // The first number is the uptime in seconds; the second one is the idle time and is not
    // wanted.
    EXPECT_EQ(inv::parseUptime("506.42 631.13\n"), 506.42);
    EXPECT_EQ(inv::parseUptime("x"), std::nullopt);

    // The last two fields are microseconds and the offset from UTC in minutes. They become the six
    // digits after the point and the signed three digits at the end, so 120 is padded to 000120
    // and 60 to +060.
    inv::LocalTime t{2024, 3, 9, 7, 5, 4, 120, -300};
    EXPECT_EQ(inv::dateText(t), "20240309070504.000120-300");
    t.utcOffsetMinutes = 60;
    EXPECT_EQ(inv::dateText(t), "20240309070504.000120+060");
    // Month, day and year are rearranged into the same date form, with a time and offset of zero.
    // Another layout, or a month of 13, gives an empty string instead of a wrong date.
    EXPECT_EQ(inv::biosDateText("05/15/2023\n"), "20230515000000.000000+000");
    EXPECT_EQ(inv::biosDateText("2023-05-15"), "");
    EXPECT_EQ(inv::biosDateText("13/01/2023"), "");

    // Ties go to the even neighbour.
    EXPECT_EQ(inv::roundEven(2.5, 0), 2);
    EXPECT_EQ(inv::roundEven(3.5, 0), 4);
    // 0.25 can be held exactly in binary, so this is a true tie and goes down to 0.2. 15.55555
    // below is no tie and simply rounds up.
    EXPECT_EQ(inv::roundEven(0.25, 1), 0.2);
    EXPECT_EQ(inv::roundEven(476.9, 0), 477);
    EXPECT_EQ(inv::roundEven(930.5, 1), 930.5);
    EXPECT_EQ(inv::roundEven(15.55555, 1), 15.6);

    // Processors that share a cache each list it, so the same entry turns up more than once and
    // must be counted a single time. Entries that differ in the processors they serve are separate
    // caches even when their sizes agree.
    const std::vector<inv::CacheEntry> caches = {
        {1, "Data", "32K", "0,8"},        {1, "Instruction", "32K", "0,8"}, {2, "Unified", "512K", "0,8"},
        {3, "Unified", "32768K", "0-15"}, {2, "Unified", "512K", "1,9"},    {2, "Unified", "512K", "0,8"},
        {3, "Unified", "32768K", "0-15"}, {2, "Unified", "1M", "2,10"},
    };
    // The two entries for "0,8" count once, "1,9" adds another 512, and "1M" is read as 1024 KB,
    // which makes 2048.
    EXPECT_EQ(inv::cacheKB(caches, 2), 512 + 512 + 1024);
    EXPECT_EQ(inv::cacheKB(caches, 3), 32768);
    EXPECT_EQ(inv::cacheKB({}, 2), 0);

    // The fifth byte holds the state, and with only four bytes the answer is unknown, not off. The
    // length is passed explicitly because a string built from the bare literal would stop at its
    // first zero byte.
    EXPECT_EQ(inv::secureBootState(std::string("\x06\0\0\0\x01", 5)), true);
    EXPECT_EQ(inv::secureBootState(std::string("\x06\0\0\0\0", 5)), false);
    EXPECT_EQ(inv::secureBootState(std::string("\x06\0\0\0", 4)), std::nullopt);

    // Of six mounts two remain. Those without a real device and the loop device are dropped, and
    // the second mount of the same partition is skipped so that its space isn't reported twice.
    // The mount table writes a space as \040, which has to be turned back.
    auto mounts = inv::localMounts(
        "sysfs /sys sysfs rw 0 0\n/dev/nvme0n1p2 / ext4 rw 0 0\n/dev/nvme0n1p2 /home ext4 rw 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\ntmpfs /tmp tmpfs rw 0 0\n/dev/sdb1 /mnt/my\\040disk vfat rw 0 0\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0], (std::pair<std::string, std::string>{"/dev/nvme0n1p2", "/"}));
    EXPECT_EQ(mounts[1], (std::pair<std::string, std::string>{"/dev/sdb1", "/mnt/my disk"}));

    // A default route has an all-zero destination; the IPv6 table also gives a prefix length,
    // which must be 00. The other line of each table is a route to the local network and is
    // skipped. The IPv4 gateway is stored with its bytes reversed, so the last pair of hex digits
    // is the first part of the address.
    auto gateways = inv::defaultGateways(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
        "00000400 00000001 00000000 00000003     eth0\n"
        "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
        "00000100 00000001 00000000 00000001     eth0\n");
    EXPECT_EQ(gateways["eth0"], (std::vector<std::string>{"192.168.2.1", "fe80::1"}));
    EXPECT_EQ(gateways.size(), 1u);

    // The order is kept, since the resolver asks the servers in the order listed. Comments and
    // other keywords are passed over, and extra spaces are allowed.
    EXPECT_EQ(inv::nameServers("# generated\nnameserver 1.1.1.1\nsearch lan\nnameserver  9.9.9.9\n"),
              (std::vector<std::string>{"1.1.1.1", "9.9.9.9"}));
}

// One SMBIOS structure: type, the fixed part after the 4-byte header, then its strings.
std::string smbiosStructure(unsigned char type, std::vector<unsigned char> body, std::vector<std::string> strings) {
    // The header is the type, the length and a two-byte handle. Strings follow the fixed part,
    // each ended by a zero byte, and one more zero byte closes the structure: "A" and "B" become A
    // 0 B 0 0.
    std::string out;
    out += static_cast<char>(type);
    // The length covers the header and the fixed part but not the strings. A reader has to look
    // for the double zero to find the next structure.
    out += static_cast<char>(body.size() + 4);
    out += '\x10';
    out += '\x00';
    out.append(body.begin(), body.end());
    for (const auto& s : strings) {
        out += s;
        out += '\0';
    }
    // A structure without strings still ends in two zero bytes, so the one that a string would
    // have brought is added here.
    if (strings.empty()) out += '\0';
    out += '\0';
    return out;
}

// The fixed part of a memory device (type 17) after the header, `length` bytes in all.
std::vector<unsigned char> memoryDevice(std::size_t length, unsigned size, unsigned speed, unsigned configured) {
    // The four header bytes are not part of this vector, so a field at offset n of the structure
    // sits at index n - 4. The fields set below reach up to 0x1A, so the length must be at least
    // 0x1B.
    std::vector<unsigned char> b(length - 4, 0);
    // Stores the low byte first, as SMBIOS requires: 16384 is 0x4000 and is written as 00 40.
    auto put16 = [&](std::size_t off, unsigned v) {
        b[off - 4] = static_cast<unsigned char>(v & 0xff);
        b[off - 3] = static_cast<unsigned char>(v >> 8);
    };
    put16(0x0C, size);
    b[0x0E - 4] = 0x09;  // form factor: DIMM
    b[0x10 - 4] = 1;     // device locator: string 1
    b[0x12 - 4] = 0x1A;  // memory type: DDR4
    put16(0x15, speed);
    b[0x17 - 4] = 2;  // manufacturer: string 2
    b[0x1A - 4] = 3;  // part number: string 3
    // The configured speed takes up 0x20 and 0x21, so it is written only if the structure is at
    // least 0x22 bytes long. Shorter ones, as older tables have them, do without the field.
    if (length > 0x21) put16(0x20, configured);
    return b;
}

TEST(LinuxReport, MemoryModulesFromSmbios) {
    std::string table;
    // A structure of another type in front. The walk has to step over it and its strings to reach
    // the first module.
    table += smbiosStructure(0, {0x01, 0x02, 0x00, 0xf0}, {"American Megatrends", "1.2"});
    table += smbiosStructure(17, memoryDevice(0x28, 16384, 3200, 3000), {"DIMM_A1", "Kingston ", "  KF3200C16D4/16GX  "});
    table += smbiosStructure(17, memoryDevice(0x28, 0, 0, 0), {"DIMM_A2"});  // empty slot
    {
        // 0x7FFF: the size is in the extended double word; 0xFFFF speed: in the extended speed.
        auto b = memoryDevice(0x5C, 0x7FFF, 0xFFFF, 0);
        // The bytes are stored low first, so 00 00 01 reads as 0x010000, which is 65536 MB or 64
        // GB. In the same way 70 17 below is 0x1770, or 6000.
        b[0x1C - 4] = 0x00, b[0x1D - 4] = 0x00, b[0x1E - 4] = 0x01;  // 65536 MB
        b[0x54 - 4] = 0x70, b[0x55 - 4] = 0x17;                      // 6000
        table += smbiosStructure(17, b, {"DIMM_B1"});
    }
    // The top bit of the size switches its unit from MB to KB, so the remaining 512 means 512 KB.
    table += smbiosStructure(17, memoryDevice(0x28, 0x8000 | 512, 0, 0), {});  // 512 KB, no strings
    // Type 127 marks the end of the table. The module after it must not be read, whatever it
    // holds.
    table += smbiosStructure(127, {}, {});
    table += smbiosStructure(17, memoryDevice(0x28, 8192, 0, 0), {"after the end"});

    auto mods = inv::memoryModules(table);
    // Six structures of type 17 or less are not six modules: the first is of another type, the
    // empty slot is left out and the one after the end marker is never reached, which leaves
    // three.
    ASSERT_EQ(mods.size(), 3u);
    EXPECT_EQ(mods[0].capacityBytes, 16ull << 30);
    EXPECT_EQ(mods[0].speed, 3200);
    EXPECT_EQ(mods[0].configuredSpeed, 3000);
    EXPECT_EQ(mods[0].memoryType, 0x1A);
    EXPECT_EQ(mods[0].formFactor, 9);
    EXPECT_EQ(mods[0].manufacturer, "Kingston");
    EXPECT_EQ(mods[0].part, "KF3200C16D4/16GX");
    EXPECT_EQ(mods[0].locator, "DIMM_A1");
    EXPECT_EQ(mods[1].capacityBytes, 64ull << 30);
    EXPECT_EQ(mods[1].speed, 6000);
    // A configured speed of 0 means unknown and has to come back as no value, not as a speed of 0.
    EXPECT_EQ(mods[1].configuredSpeed, std::nullopt);
    // The structure refers to string 2 for the manufacturer but carries just one string, so the
    // reference leads to nothing and the name stays empty.
    EXPECT_EQ(mods[1].manufacturer, "");
    EXPECT_EQ(mods[2].capacityBytes, 512ull << 10);
    EXPECT_EQ(mods[2].locator, std::nullopt);

    EXPECT_TRUE(inv::memoryModules(std::string("\x11\x02", 2)).empty());  // a broken header ends the walk
}

TEST(LinuxReport, SameShapeAsTheWindowsReport) {
    // The sources are filled by hand with the raw contents of the system files, so the whole path
    // from text to JSON runs without reading the machine it is tested on.
    inv::ReportSources s;
    // Four processors share two core ids in one package, which makes two cores with two threads
    // each.
    s.cpuinfo =
        "processor : 0\nmodel name : AMD Ryzen 5 7600\nphysical id : 0\ncore id : 0\ncpu cores : 2\ncpu MHz : 3792.5\n\n"
        "processor : 1\nphysical id : 0\ncore id : 0\n\nprocessor : 2\nphysical id : 0\ncore id : 1\n\n"
        "processor : 3\nphysical id : 0\ncore id : 1\n";
    // 16625664 kB divided by 1024 twice is 15.86, reported as 15.9 GB.
    s.meminfo = "MemTotal:       16625664 kB\nMemAvailable:    8000000 kB\n";
    s.osRelease = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n";
    s.machine = "x86_64";
    s.kernelRelease = "6.1.0-18-amd64";
    s.cpuMaxKHz = 5100000;
    // Two separate level 2 caches of 1024 KB add up to 2048, and the shared level 3 cache stands
    // alone.
    s.caches = {{2, "Unified", "1024K", "0-1"}, {2, "Unified", "1024K", "2-3"}, {3, "Unified", "32768K", "0-3"}};
    s.dmi = {{"sys_vendor", "Micro-Star International Co., Ltd.\n"}, {"bios_date", "05/15/2023\n"}, {"board_name", " \n"}};
    s.booted = inv::LocalTime{2024, 1, 2, 3, 4, 5, 0, 60};
    s.uptimeSeconds = 3 * 3600 + 0.25 * 3600;  // 3.25 h: a tie, rounded to even
    s.smbios = smbiosStructure(17, memoryDevice(0x28, 16384, 5200, 4800), {"DIMM_A1", "G.Skill", "F5-5200"});
    s.gpus = {{"AMD Radeon RX 7900 XT/7900 XTX/7900M", std::string("6.1.0-18-amd64"), 20ull << 30}};
    // The size is given in sectors of 512 bytes, so the byte count is divided here and must be
    // multiplied back in the report.
    s.disks = {{"nvme0n1", " Samsung SSD 980 PRO 1TB ", 1000204886016ull / 512, false}};  // 931.5 GB
    s.volumes = {{"/", static_cast<std::uint64_t>(930.5 * (1ull << 30)), 1ull << 30}};
    s.net = {{"eth0", {"192.168.2.20", "fe80::2"}}};
    s.routes = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\neth0\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\n";
    s.resolvConf = "nameserver 192.168.2.1\n";

    std::string text = advice::systemReportJSON(inv::buildSystemReport(s));
    // The ordered variant keeps the keys as they stand in the text. The plain type sorts them, and
    // the comparison of their order below would then be meaningless.
    auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> top;
    for (auto it = j.begin(); it != j.end(); ++it) top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string>{"cpu", "system", "board", "os", "memory", "gpus", "disks", "volumes", "net",
                                             "power"}));
    // One line, as the compressed output of the Windows script is.
    EXPECT_EQ(text.find('\n'), std::string::npos);

    EXPECT_EQ(j["cpu"]["name"], "AMD Ryzen 5 7600");
    EXPECT_EQ(j["cpu"]["cores"], 2);
    EXPECT_EQ(j["cpu"]["threads"], 4);
    // The source is in kHz, so 5100000 becomes 5100 MHz.
    EXPECT_EQ(j["cpu"]["maxClockMHz"], 5100);
    EXPECT_EQ(j["cpu"]["currentClockMHz"], 3792);  // 3792.5: a tie, to even
    EXPECT_EQ(j["cpu"]["addrWidth"], 64);
    EXPECT_TRUE(j["cpu"]["socket"].is_null());
    EXPECT_EQ(j["cpu"]["l2KB"], 2048);
    EXPECT_EQ(j["cpu"]["l3KB"], 32768);

    EXPECT_EQ(j["system"]["manufacturer"], "Micro-Star International Co., Ltd.");
    // The sources have no entry for the model, and a value that is not known is reported as null.
    EXPECT_TRUE(j["system"]["model"].is_null());
    EXPECT_EQ(j["system"]["systemType"], "x64-based PC");
    EXPECT_EQ(j["system"]["ramTotalGB"], 15.9);

    EXPECT_TRUE(j["board"]["product"].is_null());  // blank counts as unknown
    EXPECT_EQ(j["board"]["biosDate"], "20230515000000.000000+000");
    EXPECT_TRUE(j["board"]["secureBoot"].is_null());

    EXPECT_EQ(j["os"]["caption"], "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(j["os"]["version"], "12");
    EXPECT_EQ(j["os"]["build"], "6.1.0-18-amd64");
    EXPECT_EQ(j["os"]["arch"], "64-bit");
    EXPECT_EQ(j["os"]["booted"], "20240102030405.000000+060");
    EXPECT_EQ(j["os"]["uptimeHours"], 3.2);
    // An unknown install date is an empty string, as the driver date below is, whereas unknown
    // names and numbers are null.
    EXPECT_EQ(j["os"]["installed"], "");

    ASSERT_TRUE(j["memory"].is_array());
    ASSERT_EQ(j["memory"].size(), 1u);
    EXPECT_EQ(j["memory"][0]["capacityGB"], 16);
    EXPECT_EQ(j["memory"][0]["speedMHz"], 5200);
    EXPECT_EQ(j["memory"][0]["configMHz"], 4800);
    EXPECT_EQ(j["memory"][0]["part"], "F5-5200");
    EXPECT_EQ(j["memory"][0]["slot"], "DIMM_A1");

    ASSERT_EQ(j["gpus"].size(), 1u);
    EXPECT_EQ(j["gpus"][0]["vramMB"], 20480);
    EXPECT_EQ(j["gpus"][0]["driverDate"], "");
    for (const char* k : {"mode", "curW", "curH", "refreshHz"}) EXPECT_TRUE(j["gpus"][0][k].is_null()) << k;

    EXPECT_EQ(j["disks"][0]["model"], "Samsung SSD 980 PRO 1TB");
    EXPECT_EQ(j["disks"][0]["sizeGB"], 932);
    EXPECT_EQ(j["disks"][0]["type"], "Fixed hard disk media");
    EXPECT_EQ(j["volumes"][0]["drive"], "/");
    EXPECT_EQ(j["volumes"][0]["totalGB"], 930.5);
    EXPECT_EQ(j["volumes"][0]["freeGB"], 1);

    ASSERT_EQ(j["net"].size(), 1u);
    // Several addresses of one adapter are joined into a single text with a comma and a space.
    EXPECT_EQ(j["net"][0]["ip"], "192.168.2.20, fe80::2");
    // The gateway comes from the routes and is matched to the adapter by its name, while the name
    // servers are taken from the resolver's settings.
    EXPECT_EQ(j["net"][0]["gateway"], "192.168.2.1");
    EXPECT_EQ(j["net"][0]["dns"], "192.168.2.1");

    EXPECT_EQ(j["power"]["hasBattery"], false);
    EXPECT_TRUE(j["power"]["chargePct"].is_null());
    EXPECT_TRUE(j["power"]["status"].is_null());

    // Nothing known at all: still every top-level key, empty lists stay lists.
    auto empty = nlohmann::json::parse(advice::systemReportJSON(inv::buildSystemReport({})));
    for (const char* k : {"memory", "gpus", "disks", "volumes", "net"}) EXPECT_EQ(empty[k], nlohmann::json::array()) << k;
    EXPECT_TRUE(empty["cpu"]["name"].is_null());
    // The cache size is a sum, so with no entries it is 0 and not null, unlike the processor name.
    EXPECT_EQ(empty["cpu"]["l2KB"], 0);

    // Reuses the filled sources and changes only the battery. The charge is read from text with a
    // newline at the end and must come out as a number, and the word for the state is translated
    // into a numeric status.
    s.batteries = {{"87\n", "Discharging"}};
    auto battery = nlohmann::json::parse(advice::systemReportJSON(inv::buildSystemReport(s)));
    EXPECT_EQ(battery["power"]["hasBattery"], true);
    EXPECT_EQ(battery["power"]["chargePct"], 87);
    EXPECT_EQ(battery["power"]["status"], 1);
}

}  // namespace
