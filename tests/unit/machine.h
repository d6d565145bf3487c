// A test machine: the hardware record and the live snapshot for one case, put back afterwards.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "advice/advice.h"
#include "telemetry/telemetry.h"

using Names = std::optional<std::vector<std::string>>;

// Sets the hardware record and the GPU snapshot for one case, and puts both back afterwards.
struct Machine {
    Machine(Names names, std::optional<std::int64_t> vramTotalMB, std::uint64_t ramMB = 16384,
            std::string cpu = "AMD Ryzen 7 5800X 8-Core Processor") {
        advice::specs = {};
        advice::specs.GPUNames = std::move(names);
        advice::specs.RAMTotalMB = ramMB;
        advice::specs.CPUName = std::move(cpu);
        std::unique_lock lock(telemetry::statsMu);
        telemetry::liveStats.GPU = {};
        telemetry::liveStats.CPU = {};
        if (vramTotalMB) {
            telemetry::liveStats.GPU.Present = true;
            telemetry::liveStats.GPU.VramTotalMB = *vramTotalMB;
        }
    }
    ~Machine() {
        advice::specs = {};
        std::unique_lock lock(telemetry::statsMu);
        telemetry::liveStats.GPU = {};
        telemetry::liveStats.CPU = {};
    }
    // One adapter name, as most cases have.
    static Names one(const char* name) { return std::vector<std::string>{name}; }
};
