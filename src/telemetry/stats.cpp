#include <mutex>

#include "telemetry/telemetry.h"

namespace telemetry {

Stats liveStats;
std::shared_mutex statsMu;

Stats statsSnapshot() {
    std::shared_lock lock(statsMu);
    return liveStats;
}

GpuStats gpuSnapshot() {
    std::shared_lock lock(statsMu);
    return liveStats.GPU;
}

void registerTelemetryRoutes(core::Router& r) {
    r.handle("/api/stats", [](const core::Request&, core::Response& res) {
        // The copy is taken under the lock; the encoding happens after it is released.
        core::writeJSON(res, statsSnapshot());
    });
}

}  // namespace telemetry
