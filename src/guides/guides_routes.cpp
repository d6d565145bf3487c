// The guide and launcher endpoints. Every outcome is a message with status 200; the checklists
// ignore the request but for the game key.
#include "guides/guides.h"

namespace guides {

namespace {

// The body of /api/launch. readBody fills it through the Record below, so the JSON key is
// "target", and the value is a key of the launch table such as "xtu", not a path.
struct LaunchRequest {
    std::string Target;
};

// Wraps the plain strings of gameFix and launchTool, so that these two answers go out as an object
// with a "message" key.
struct MessageAnswer {
    std::string Message;
};

}  // namespace

}  // namespace guides

namespace json {
// Both specialisations stand ahead of the handlers, because a template must be specialised before
// the first use that would instantiate it.
template <> struct Record<guides::LaunchRequest> {
    static constexpr auto fields = std::make_tuple(field("target", &guides::LaunchRequest::Target));
};
template <> struct Record<guides::MessageAnswer> {
    static constexpr auto fields = std::make_tuple(field("message", &guides::MessageAnswer::Message));
};
}  // namespace json

namespace guides {

void registerGuideRoutes(core::Router& r) {
    r.handle("/api/gamefix", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, MessageAnswer{gameFix(req.param("game"))});
    });
    r.handle("/api/specialk", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, specialK(req.param("action")));
    });
    r.handle("/api/driverupdate",
             [](const core::Request&, core::Response& res) { core::writeJSON(res, driverUpdate()); });
    r.handle("/api/cleaninstall",
             [](const core::Request&, core::Response& res) { core::writeJSON(res, cleanInstall()); });
    r.handle("/api/crashtriage", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, crashTriage(req.param("game")));
    });
    r.handle("/api/moddedtips", [](const core::Request& req, core::Response& res) {
        core::writeJSON(res, moddedTips(req.param("game")));
    });
    r.handle("/api/launch", [](const core::Request& req, core::Response& res) {
        LaunchRequest body;
        core::readBody(req, body);
        // If Target is still empty after the read, it matches no row of the launch table and the
        // answer is "Unknown target."
        core::writeJSON(res, MessageAnswer{launchTool(body.Target)});
    });
    r.handle("/api/tools", [](const core::Request&, core::Response& res) { core::writeJSON(res, detectTools()); });
}

}  // namespace guides
