// Pure readers for the Linux hardware inventory and system report: each takes the text (or bytes)
// that /proc, /sys, os-release, pci.ids or the SMBIOS table hold and answers plain values, so the
// fetching in native_inventory.cpp stays a handful of file reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::inventory {

// ---- adapter, processor and edition names ----------------------------------------------------

// "model name" of the first processor in /proc/cpuinfo.
std::optional<std::string> cpuModelName(std::string_view cpuinfo);
// A value of os-release (PRETTY_NAME, VERSION_ID, ...), with its quotes and escapes removed.
std::optional<std::string> osReleaseValue(std::string_view osRelease, std::string_view key);
// "0x10de\n" -> 0x10de.
std::optional<unsigned> hexId(std::string_view text);

struct PciNames {
    std::string vendor;  // empty when pci.ids does not list the vendor
    std::string device;  // empty when it does not list the device
};
PciNames pciIdsLookup(std::string_view pciIds, unsigned vendor, unsigned device);

// The readable name of a display adapter, best source first: the NVIDIA driver's "Model:" line,
// the marketing name pci.ids gives in brackets ("AD104 [GeForce RTX 4070]" -> "NVIDIA GeForce RTX
// 4070"), the pci.ids device name, and last the vendor with the ids ("AMD GPU [1002:744c]").
std::string gpuLabel(unsigned vendor, unsigned device, std::string_view nvidiaInformation,
                     std::string_view pciIds);

// ---- system report -----------------------------------------------------------------------------

struct CacheEntry {           // one /sys/devices/system/cpu/cpuN/cache/indexM
    int level = 0;
    std::string type;         // "Data", "Instruction", "Unified"
    std::string size;         // "512K"
    std::string sharedCpus;   // shared_cpu_list: which processors share this cache
};

struct LocalTime {            // a moment as the local clock shows it
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    int utcOffsetMinutes = 0;
};

struct GpuDevice {
    std::string name;
    std::optional<std::string> driver;   // driver version text
    std::optional<std::uint64_t> vramBytes;
};

struct BlockDevice {
    std::string name;                    // "nvme0n1"
    std::string model;                   // device/model, may be empty
    std::uint64_t sectors = 0;           // size in 512-byte sectors
    bool removable = false;
};

struct Volume {
    std::string mountPoint;
    std::uint64_t totalBytes = 0, freeBytes = 0;
};

struct NetAdapter {
    std::string name;
    std::vector<std::string> addresses;  // IPv4 first, then IPv6
};

struct Battery {
    std::string capacity;  // percent text
    std::string status;    // "Charging", "Discharging", "Full", "Not charging", "Unknown"
};

// Everything the report is built from, as read from the machine.
struct ReportSources {
    std::string cpuinfo, meminfo, osRelease;
    std::string machine;        // uname machine: "x86_64"
    std::string kernelRelease;  // uname release
    std::optional<std::int64_t> cpuMaxKHz, cpuCurKHz;
    std::vector<CacheEntry> caches;
    std::map<std::string, std::string> dmi;  // /sys/class/dmi/id files by name
    std::optional<bool> secureBoot;
    std::optional<LocalTime> booted, installed;
    std::optional<double> uptimeSeconds;
    std::optional<std::string> smbios;       // the raw SMBIOS structure table
    std::vector<GpuDevice> gpus;
    std::vector<BlockDevice> disks;
    std::vector<Volume> volumes;
    std::vector<NetAdapter> net;
    std::string routes, ipv6Routes, resolvConf;
    std::vector<Battery> batteries;
};

// The report's values, with the Windows report's units, rounding and defaults.
SystemReport buildSystemReport(const ReportSources& s);

// Pieces of the report, exposed for their tests.
std::optional<double> parseUptime(std::string_view procUptime);
// A moment in the CIM datetime text form: "yyyymmddHHMMSS.ffffff" and the offset in minutes.
std::string dateText(const LocalTime& t);
// The firmware date of /sys/class/dmi/id/bios_date ("05/15/2023") in that form; "" when unreadable.
std::string biosDateText(std::string_view mmddyyyy);
// Round to `decimals` places with ties to even, as .NET's Math.Round does.
double roundEven(double v, int decimals);
// Total size in KB of the distinct caches of one level (instruction caches left out); 0 when none.
std::int64_t cacheKB(const std::vector<CacheEntry>& caches, int level);
// The SecureBoot EFI variable (4 attribute bytes, then the state byte).
std::optional<bool> secureBootState(std::string_view efiVar);
// Mounted local block-device filesystems as (device, mount point), one per device.
std::vector<std::pair<std::string, std::string>> localMounts(std::string_view procMounts);
// Default gateways by interface from /proc/net/route and /proc/net/ipv6_route.
std::map<std::string, std::vector<std::string>> defaultGateways(std::string_view route, std::string_view ipv6Route);
// "nameserver" addresses of resolv.conf, in order.
std::vector<std::string> nameServers(std::string_view resolvConf);

struct MemoryModule {
    std::optional<std::uint64_t> capacityBytes;
    std::optional<std::int64_t> speed, configuredSpeed;
    int memoryType = 0, formFactor = 0;
    std::string manufacturer, part;
    std::optional<std::string> locator;
};
// The installed memory devices (SMBIOS type 17 with a size) of a raw structure table.
std::vector<MemoryModule> memoryModules(std::string_view smbios);

}  // namespace platform::inventory
