#include <gtest/gtest.h>

#include "core/core.h"

TEST(Http, PagePreparationReplacesTheFirstPlaceholderOnly) {
    EXPECT_EQ(core::preparePage(R"(const TX_TOKEN = "__TX_TOKEN__"; // "__TX_TOKEN__")", "abc"),
              R"(const TX_TOKEN = "abc"; // "__TX_TOKEN__")");
    EXPECT_EQ(core::preparePage("no placeholder", "abc"), "no placeholder");
}

TEST(Http, QueryParametersArePercentDecoded) {
    core::Request r;
    r.query = "name=Spotify%20Beta.exe&x&a+b=c+d&name=second&pct=%zz";
    EXPECT_EQ(r.param("name"), "Spotify Beta.exe");
    EXPECT_EQ(r.param("a b"), "c d");
    EXPECT_EQ(r.param("x"), "");
    EXPECT_EQ(r.param("missing"), "");
    EXPECT_EQ(r.param("pct"), "%zz");
}
