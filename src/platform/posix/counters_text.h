// Pure readers of the Linux texts behind the native extra counters: /proc/diskstats,
// /proc/net/dev and the cpufreq and cpuinfo clock figures.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::counters {

struct DiskBytes {
    std::uint64_t read = 0, written = 0;
};
// Bytes read and written by whole disks since boot. wholeDisks names the devices listed under
// /sys/block (partitions are not); when it is empty the device names decide. Loop, RAM, zram,
// device-mapper and md devices are skipped: their traffic is already counted on the disks below.
DiskBytes parseDiskstats(std::string_view diskstats, const std::set<std::string>& wholeDisks);
// True for a device name that stands for a partition (sda1, nvme0n1p2, mmcblk0p1, vdb3).
bool looksLikePartition(std::string_view name);

struct NetBytes {
    std::uint64_t rx = 0, tx = 0;
};
// Bytes received and sent by every interface but the loopback "lo", since boot.
NetBytes parseNetDev(std::string_view netdev);

// A cpufreq file (kHz) in MHz; no value when it holds no positive number.
std::optional<std::int64_t> khzToMHz(std::string_view text);
// The "cpu MHz" figures of /proc/cpuinfo, one per processor, rounded.
std::vector<std::int64_t> cpuinfoMHz(std::string_view cpuinfo);

// True when a /proc entry name is a process id.
bool isPidName(std::string_view name);

}  // namespace platform::counters
