/*
 * Pins down the JSON reader and writer through two small records whose json::Record
 * specializations list keys and member pointers. Encoding walks that list to produce text;
 * decoding matches keys against it and fills the same members. Two kinds of failure are kept
 * apart: a value of the wrong type is reported while the rest is still stored, whereas broken or
 * too deeply nested text leaves the target as it was. The decoder returns an error text, empty on
 * success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/core.h"

namespace {

struct Inner {
    std::string Name;
    bool Done = false;
};
struct Outer {
    std::string Title;
    std::int64_t Count = 0;
    std::uint64_t Big = 0;
    double Ratio = 0;
    // The optional separates null from an empty list; the plain vector in Tags has no such state
    // and writes [] when empty.
    std::optional<std::vector<Inner>> Items;
    std::vector<std::string> Tags;
    std::map<std::string, int> Extra;
};

}  // namespace

template <>
struct json::Record<Inner> {
    // The order of this tuple is the order of the keys in the output. The specialization must be
    // visible before the first encode or decode of the type.
    static constexpr auto fields = std::make_tuple(field("name", &Inner::Name), field("done", &Inner::Done));
};
template <>
struct json::Record<Outer> {
    static constexpr auto fields = std::make_tuple(
        field("title", &Outer::Title), field("count", &Outer::Count), field("big", &Outer::Big),
        field("ratio", &Outer::Ratio), field("items", &Outer::Items), field("tags", &Outer::Tags),
        field("extra", &Outer::Extra));
};

TEST(JsonWriter, RecordsKeepFieldOrderMapsAscendAndNullDiffersFromEmpty) {
    Outer o;
    o.Title = "a<b>&c";
    o.Count = -3;
    // This is 2^64 - 1, which a double cannot hold exactly, so it must not pass through one on its
    // way to the text.
    o.Big = 18446744073709551615ull;
    o.Ratio = 100;
    // Keys ascend by byte value, so the capital in Alpha puts it ahead of alpha, whatever the
    // order they were added in.
    o.Extra = {{"zeta", 1}, {"Alpha", 2}, {"alpha", 3}};
    EXPECT_EQ(*json::encode(o),
              R"({"title":"a\u003cb\u003e\u0026c","count":-3,"big":18446744073709551615,"ratio":100,)"
              R"("items":null,"tags":[],"extra":{"Alpha":2,"alpha":3,"zeta":1}})");
    o.Items = std::vector<Inner>{};
    EXPECT_NE(json::encode(o)->find(R"("items":[])"), std::string::npos);
}

TEST(JsonWriter, NumbersInTheirShortestForm) {
    // Plain digits are used from 0.000001 up to 1e20, and an exponent appears at 1e-7 and 1e21.
    // The sum 0.1 + 0.2 needs all its digits to read back as the same double.
    struct Case { double in; const char* want; } cases[] = {
        {0, "0"}, {63.47, "63.47"}, {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"},
        {1e20, "100000000000000000000"}, {1e-7, "1e-7"}, {0.000001, "0.000001"}, {-2.5, "-2.5"},
        {12282, "12282"},
    };
    for (const auto& c : cases) EXPECT_EQ(*json::encode(c.in), c.want) << c.in;
    // JSON has no spelling for NaN or infinity, so encode yields no text; a caller must check
    // before dereferencing the result.
    EXPECT_FALSE(json::encode(std::nan("")));
    EXPECT_FALSE(json::encode(std::numeric_limits<double>::infinity()));
}

TEST(JsonWriter, StringsAreAlwaysValidJson) {
    struct Case { std::string in, want; } cases[] = {
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\r\t\x01", R"("\n\r\t\u0001")"},
        {"\xe2\x80\x94 \xc2\xb7 \xe2\x80\xa8", "\"\xe2\x80\x94 \xc2\xb7 \\u2028\""},
        {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
        {"cut\xe2\x80", R"("cut\ufffd\ufffd")"},
    };
    for (const auto& c : cases) EXPECT_EQ(*json::encode(c.in), c.want);
}

TEST(JsonWriter, IndentedFormForSettingsFiles) {
    Outer o;
    o.Title = "x";
    o.Items = std::vector<Inner>{{"n", true}};
    EXPECT_EQ(*json::encodeIndented(o),
              "{\n  \"title\": \"x\",\n  \"count\": 0,\n  \"big\": 0,\n  \"ratio\": 0,\n"
              "  \"items\": [\n    {\n      \"name\": \"n\",\n      \"done\": true\n    }\n  ],\n"
              "  \"tags\": [],\n  \"extra\": {}\n}");
    EXPECT_EQ(*json::encodeIndented(std::vector<Inner>{}), "[]");
}

TEST(JsonDecoder, LenientRecords) {
    Outer o;
    // Case-insensitive keys with the exact spelling winning, unknown keys ignored, a wrongly
    // typed value skipped while the rest decodes.
    auto err = json::decode(R"({"TITLE":"t","count":"seven","BIG":5,"Ratio":1.5,"unknown":[1],)"
                            R"("items":[{"Name":"a","DONE":true},{"name":3}],"tags":["x"],"extra":{"k":1}})", o);
    // The error is reported even though the record is filled as far as possible, so a non-empty
    // result does not mean nothing was stored.
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(o.Title, "t");
    EXPECT_EQ(o.Count, 0);
    EXPECT_EQ(o.Big, 5u);
    EXPECT_EQ(o.Ratio, 1.5);
    ASSERT_TRUE(o.Items);
    // The element whose name is a number still takes its place in the list.
    ASSERT_EQ(o.Items->size(), 2u);
    EXPECT_EQ((*o.Items)[0].Name, "a");
    EXPECT_TRUE((*o.Items)[0].Done);
    EXPECT_EQ(o.Tags, std::vector<std::string>{"x"});
    EXPECT_EQ(o.Extra.at("k"), 1);

    Outer exact;
    EXPECT_EQ(json::decode(R"({"Title":"upper","title":"exact"})", exact), "");
    EXPECT_EQ(exact.Title, "exact");
}

TEST(JsonDecoder, NullsMissingKeysAndBrokenText) {
    Outer o;
    o.Items = std::vector<Inner>{{"keep", false}};
    o.Title = "keep";
    // A null resets the optional, 3.0 is accepted for an integer because it has no fraction, and
    // the absent title keeps its earlier value.
    EXPECT_EQ(json::decode(R"({"items":null,"count":3.0})", o), "");
    EXPECT_FALSE(o.Items);
    EXPECT_EQ(o.Count, 3);
    EXPECT_EQ(o.Title, "keep");
    for (const char* bad : {"", "not json", "{\"title\":", "[1,2"}) {
        Outer untouched;
        untouched.Title = "same";
        EXPECT_FALSE(json::decode(bad, untouched).empty()) << bad;
        EXPECT_EQ(untouched.Title, "same");
    }
    // An exponent is fine when the result is whole, so 1e3 reads as 1000. A fraction, a boolean,
    // or a negative number for an unsigned field is an error and leaves the field at 0.
    struct Case { const char* text; bool ok; std::int64_t count; } cases[] = {
        {R"({"count":2.5})", false, 0}, {R"({"count":-4})", true, -4}, {R"({"count":true})", false, 0},
        {R"({"count":1e3})", true, 1000}, {R"({"big":-1})", false, 0},
    };
    for (const auto& c : cases) {
        Outer x;
        EXPECT_EQ(json::decode(c.text, x).empty(), c.ok) << c.text;
        EXPECT_EQ(x.Count, c.count) << c.text;
    }
    // Null empties a plain vector as well, without an error.
    std::vector<Inner> list{{"old", false}};
    EXPECT_EQ(json::decode("null", list), "");
    EXPECT_TRUE(list.empty());
}

TEST(JsonDecoder, NestingDeeperThanTheLimitIsRefused) {
    // Builds depth openings followed by as many closings, so depth 2 with square brackets gives
    // [[]].
    auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    json::Value v;
    EXPECT_EQ(json::parse(nested(json::maxDepth, "[", "]"), v), "");
    EXPECT_EQ(json::parse(nested(json::maxDepth + 1, "[", "]"), v), "JSON nested too deeply");
    EXPECT_EQ(json::parse(nested(json::maxDepth + 1, "{\"a\":", "}"), v), "JSON nested too deeply");
    // A million unclosed brackets: refused at once, no recursion anywhere.
    Outer o;
    o.Title = "same";
    // The answer is the depth error and not one about missing brackets, so the limit is met before
    // the end of the text matters.
    EXPECT_EQ(json::decode(std::string(1000000, '['), o), "JSON nested too deeply");
    EXPECT_EQ(o.Title, "same");
    // Brackets inside strings, escaped quotes included, are text.
    std::string inString = "{\"title\":\"\\\"" + std::string(1000, '[') + "\"}";
    EXPECT_EQ(json::decode(inString, o), "");
    // One escaped quote plus 1000 brackets makes 1001 characters.
    EXPECT_EQ(o.Title.size(), 1001u);
    // Depth is nesting, not the count of brackets: many siblings are fine.
    std::string siblings = "[";
    // The finished text holds 2001 arrays but is only three levels deep.
    for (int i = 0; i < 1000; ++i) siblings += (i ? ",[[]]" : "[[]]");
    EXPECT_EQ(json::parse(siblings + "]", v), "");
}
