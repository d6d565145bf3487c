// The advice endpoints. The lists ignore the request; the graphics plan and its stored choice read
// a tuner record from the body, the RTX feature guide its word from the query.
#include "advice/advice.h"

namespace advice {

namespace {

struct SavedAnswer {
    bool Saved = false;
};

// The stored choice (keys in ascending order, as map-built answers are).
struct ConfigAnswer {
    gfxReq Config;
    bool Exists = false;
};

template <class F>
core::Handler list(F builder) {
    return [builder](const core::Request&, core::Response& res) { core::writeJSON(res, builder()); };
}

}  // namespace

}  // namespace advice

namespace json {
template <> struct Record<advice::SavedAnswer> {
    static constexpr auto fields = std::make_tuple(field("saved", &advice::SavedAnswer::Saved));
};
template <> struct Record<advice::ConfigAnswer> {
    static constexpr auto fields = std::make_tuple(field("config", &advice::ConfigAnswer::Config),
                                                   field("exists", &advice::ConfigAnswer::Exists));
};
}  // namespace json

namespace advice {

void registerAdviceRoutes(core::Router& r) {
    r.handle("/api/bottleneck", list(bottleneck));
    r.handle("/api/recommend", list(recommend));
    r.handle("/api/latencytips", list(latencyTips));
    r.handle("/api/dlssreflex", list(dlssReflexGuide));
    r.handle("/api/drivertuning", list(driverTuning));
    r.handle("/api/gfxplan", [](const core::Request& req, core::Response& res) {
        gfxReq choice;
        core::readBody(req, choice);
        core::writeJSON(res, gfxPlan(choice));
    });
    r.handle("/api/gfxconfig", [](const core::Request& req, core::Response& res) {
        if (req.method == "POST") {
            // A body that does not decode in full is not the user's choice: the stored one stays.
            json::Value body;
            gfxReq choice;
            json::DecodeError err;
            bool whole = json::parse(req.body, body).empty() && body.is_object();
            if (whole) json::read(body, choice, err);
            SavedAnswer a;
            if (whole && err.first.empty()) a.Saved = saveGfxConfig(choice).empty();
            core::writeJSON(res, a);
            return;
        }
        GfxConfig c = loadGfxConfig();
        core::writeJSON(res, ConfigAnswer{c.Config, c.Found});
    });
    r.handle("/api/rtxfeature", [](const core::Request& req, core::Response& res) {
        RtxFeature f = rtxFeaturePlan(req.param("f"));
        if (f.Ok) core::writeJSON(res, f);
        else core::writeJSON(res, core::OkMessage{"unknown feature", false});
    });
}

}  // namespace advice
