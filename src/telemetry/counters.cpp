// What the counter scripts do to the numbers they read, for the same figures read in process:
// the counter paths, PowerShell's [int], Measure-Object's sum and maximum, and the installed
// video memory from the adapters' registry values.
#include <algorithm>
#include <cmath>
#include <limits>

#include "telemetry/telemetry.h"

namespace telemetry {

const std::vector<std::string>& extraCounterPaths() {
    static const std::vector<std::string> paths = {
        R"(\Processor Information(_Total)\% Processor Performance)",
        R"(\PhysicalDisk(_Total)\Disk Read Bytes/sec)",
        R"(\PhysicalDisk(_Total)\Disk Write Bytes/sec)",
        R"(\Network Interface(*)\Bytes Received/sec)",
        R"(\Network Interface(*)\Bytes Sent/sec)",
    };
    return paths;
}

const std::vector<std::string>& gpuCounterPaths() {
    static const std::vector<std::string> paths = {
        R"(\GPU Engine(*)\Utilization Percentage)",
        R"(\GPU Adapter Memory(*)\Dedicated Usage)",
    };
    return paths;
}

const std::string displayClassKey = R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318})";
const std::string videoMemoryValueName = "HardwareInformation.qwMemorySize";

std::int64_t counterInt(double v) {
    if (!(v >= 0)) return 0;  // NaN, negatives
    double r = std::floor(v);
    double frac = v - r;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2) != 0)) r += 1;
    if (r > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int64_t>(r);
}

namespace {

bool usable(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

double sumInstances(const std::optional<std::vector<double>>& values) {
    double sum = 0;
    if (values)
        for (double v : *values)
            if (usable(v)) sum += v;
    return sum;
}

double maxInstance(const std::optional<std::vector<double>>& values) {
    double best = 0;
    if (values)
        for (double v : *values)
            if (usable(v) && v > best) best = v;
    return best;
}

std::int64_t largestVideoMemoryMB(const std::vector<platform::RegistryValue>& values) {
    constexpr std::uint32_t regDword = 4, regQword = 11;
    std::int64_t best = 0;
    for (const auto& v : values) {
        std::size_t width = v.type == regQword ? 8 : v.type == regDword ? 4 : 0;
        if (width == 0 || v.data.size() != width) continue;
        std::uint64_t n = 0;
        for (std::size_t i = width; i-- > 0;) n = (n << 8) | v.data[i];  // little-endian
        // The script compares as a signed 64-bit number: a QWORD with its top bit set is negative.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) continue;
        best = std::max(best, static_cast<std::int64_t>(n));
    }
    return counterInt(static_cast<double>(best) / 1048576);
}

}  // namespace telemetry
