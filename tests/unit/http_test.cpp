/*
 * Exercises the HTTP helpers of core without a socket: strings and Request objects built in memory
 * go in, and the returned text, the decoded parameter or the filled-in Response is compared. The
 * limit cases are computed from core::maxHeaderCount and json::maxDepth, so they follow those
 * constants when they change.
 */
#include <gtest/gtest.h>

#include "core/core.h"

TEST(Http, PagePreparationReplacesTheFirstPlaceholderOnly) {
    EXPECT_EQ(core::preparePage(R"(const TX_TOKEN = "__TX_TOKEN__"; // "__TX_TOKEN__")", "abc"),
              R"(const TX_TOKEN = "abc"; // "__TX_TOKEN__")");
    EXPECT_EQ(core::preparePage("no placeholder", "abc"), "no placeholder");
}

TEST(Http, QueryParametersArePercentDecoded) {
    core::Request r;
    // The repeated name yields its first value, the plus becomes a space in keys as well as
    // values, and %zz is not hexadecimal, so it stays as written.
    r.query = "name=Spotify%20Beta.exe&x&a+b=c+d&name=second&pct=%zz";
    EXPECT_EQ(r.param("name"), "Spotify Beta.exe");
    EXPECT_EQ(r.param("a b"), "c d");
    EXPECT_EQ(r.param("x"), "");
    EXPECT_EQ(r.param("missing"), "");
    EXPECT_EQ(r.param("pct"), "%zz");
}

TEST(Http, RequestsOverTheHeaderCountOrJsonDepthAreRefused) {
    struct Case {
        const char* what;
        std::size_t headers;
        std::string body;
        int status;  // 0: passed on to the handler
    };
    const std::vector<Case> cases = {
        {"the limits themselves", core::maxHeaderCount, std::string(json::maxDepth, '[') + std::string(json::maxDepth, ']'), 0},
        {"one header field too many", core::maxHeaderCount + 1, "", 431},
        {"one level too deep", 3, std::string(json::maxDepth + 1, '{'), 400},
        {"a body that is not JSON at all", 3, "\xff\xfe not json", 0},
    };
    for (const auto& c : cases) {
        core::Request req;
        for (std::size_t i = 0; i < c.headers; ++i) req.headers.emplace_back("X-H" + std::to_string(i), "v");
        req.body = c.body;
        core::Response res;
        EXPECT_EQ(core::refuseOverLimits(req, res), c.status != 0) << c.what;
        // A request that passes leaves the fresh Response at 200, so the table's 0 is compared as
        // 200.
        EXPECT_EQ(res.status, c.status ? c.status : 200) << c.what;
    }
    core::Response res;
    core::refuseRequest(res, 413);
    EXPECT_EQ(res.body, "request body too large\n");
    EXPECT_EQ(res.header("Content-Type"), "text/plain; charset=utf-8");
}
