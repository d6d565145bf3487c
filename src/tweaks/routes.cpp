// The tweak endpoints. Answers are assembled as maps, so their keys go out in ascending order.
#include "tweaks/tweaks.h"

#include "telemetry/telemetry.h"

namespace tweaks {
namespace {

struct OnBody {
    bool On = false;
};

struct FreeRamAnswer {
    std::int64_t FreedMB = 0;
    telemetry::RamStats RAM;
};

}  // namespace
}  // namespace tweaks

namespace json {
template <> struct Record<tweaks::OnBody> {
    static constexpr auto fields = std::make_tuple(field("on", &tweaks::OnBody::On));
};
template <> struct Record<tweaks::FreeRamAnswer> {
    static constexpr auto fields = std::make_tuple(field("freedMB", &tweaks::FreeRamAnswer::FreedMB),
                                                   field("ram", &tweaks::FreeRamAnswer::RAM));
};
}  // namespace json

namespace tweaks {
namespace {

// GET reads the state; an exact "POST" switches it first and then reads the state afresh. A body
// that is missing or does not decode leaves `on` false, so such a POST switches the mode off.
core::Handler toggleRoute(std::function<bool()> state, std::function<std::string(bool)> set) {
    return [state = std::move(state), set = std::move(set)](const core::Request& req, core::Response& res) {
        if (req.method != "POST") {
            core::writeJSON(res, json::Value{{"on", state()}});
            return;
        }
        OnBody body;
        core::readBody(req, body);
        std::string message = set(body.On);
        core::writeJSON(res, json::Value{{"message", message}, {"on", state()}});
    };
}

json::Value answer(const ActionResult& r) { return json::Value{{"message", r.Message}, {"ok", r.Ok}}; }

}  // namespace

void registerTweaksRoutes(core::Router& r) {
    r.handle("/api/gpupref", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, answer(gpuPrefAction(req.param("exe"), req.param("pref"))));
    });
    r.handle("/api/cpupower", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, answer(cpuPowerAction(req.param("profile"))));
    });
    r.handle("/api/power", [](const core::Request&, core::Response& res) {
        PowerSource p = powerSource();
        core::writeJSON(res, json::Value{{"battery", p.Battery}, {"hasBattery", p.HasBattery}, {"onAC", p.OnAC}});
    });
    r.handle("/api/freeram", [](const core::Request&, core::Response& res) {
        FreeRamAnswer a;
        a.FreedMB = freeRAM();
        a.RAM = telemetry::readRAM();
        core::writeJSON(res, a);
    });
    r.handle("/api/kill", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, answer(killProcess(req.param("name"))));
    });
    r.handle("/api/boost", [](const core::Request&, core::Response& res) {
        (void)setPerfMode(true);
        (void)setGameMode(true);
        (void)setLatencyMode(true);
        core::writeJSON(res, json::Value{{"freedMB", freeRAM()}});
    });
    r.handle("/api/perfmode", toggleRoute(perfModeState, setPerfMode));
    r.handle("/api/gamemode", toggleRoute(gameModeState, setGameMode));
    r.handle("/api/latency", toggleRoute(latencyState, setLatencyMode));
}

}  // namespace tweaks
