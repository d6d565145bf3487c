/*
 * Screens requests, routes them to handlers and builds the plain-text refusals. Guard::serve
 * checks the host, then for /api/ paths the fetch site, the origin and the token, and hands over
 * to Router::serve once these pass. makeGuard works out the accepted hosts and origins beforehand
 * from the server's url. Header names are compared through json::keyEquals, so their letter case
 * does not matter.
 */
#include <atomic>
#include <chrono>

#include "core/core.h"
#include "platform/platform.h"

namespace core {

namespace {

int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void forbid(Response& res, const char* text) { writeError(res, 403, text); }

}  // namespace

void writeError(Response& res, int status, std::string_view text) {
    res.status = status;
    // Drops headers set earlier on this response, so an error does not go out with the type or
    // caching of the answer it replaces.
    res.headers.clear();
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.body = std::string(text) + "\n";
}

void refuseRequest(Response& res, int status) {
    // Static flags are shared by all calls; exchange below returns the old value, so of several
    // racing callers just one prints.
    static std::atomic<bool> saidBody{false}, saidHeader{false}, saidDepth{false};
    // Any status other than 413 and 431 gets the nesting text, so a new kind of refusal needs its
    // own branch and flag.
    auto [text, said] = status == 413   ? std::pair{"request body too large", &saidBody}
                        : status == 431 ? std::pair{"request header fields too large", &saidHeader}
                                        : std::pair{"JSON nested too deeply", &saidDepth};
    writeError(res, status, text);
    // Once per kind: a client repeating the request cannot flood the console.
    if (!said->exchange(true))
        platform::printLine("TRAXELON refused a request: " + std::string(text) + " (" + std::to_string(status) + ")");
}

// True means res already holds the refusal. The header count comes first because it is cheap,
// while tooDeep may scan the whole body.
bool refuseOverLimits(const Request& req, Response& res) {
    if (req.headers.size() > maxHeaderCount) refuseRequest(res, 431);
    else if (json::tooDeep(req.body)) refuseRequest(res, 400);
    else return false;
    return true;
}

std::string percentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Both digits must lie inside s: in "%41" i + 2 is 2, below the size 3, and 4 * 16 + 1
        // gives 65, "A". A cut-off or malformed escape such as "%4" or "%zz" is copied as it
        // stands.
        if (c == '%' && i + 2 < s.size() &&
            hexVal(s[i + 1]) >= 0 && hexVal(s[i + 2]) >= 0) {
            out += static_cast<char>(hexVal(s[i + 1]) * 16 + hexVal(s[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The first matching header wins, and an absent one reads the same as an empty one.
std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (json::keyEquals(k, name)) return v;
    return {};
}

std::string Request::param(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        // Without the npos case amp + 1 would wrap to 0, q would never shrink and the loop would
        // not end.
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        auto eq = pair.find('=');
        // Splitting comes before decoding, so an escaped separator stays data: in "a=1&b=x%26y"
        // the value of b is "x&y". A key with no "=" takes the whole pair and yields an empty
        // value.
        std::string key = percentDecode(pair.substr(0, eq), true);
        if (key == name)
            return eq == std::string_view::npos ? std::string{} : percentDecode(pair.substr(eq + 1), true);
    }
    return {};
}

// Replaces a header in place, keeping the spelling of the name first stored, so repeated calls add
// no duplicates.
void Response::setHeader(const std::string& name, const std::string& value) {
    for (auto& [k, v] : headers)
        if (json::keyEquals(k, name)) { v = value; return; }
    headers.emplace_back(name, value);
}

std::string Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (json::keyEquals(k, name)) return v;
    return {};
}

void Router::serve(const Request& req, Response& res) const {
    auto it = routes.find(req.path);
    // An unknown path falls back to the "/" handler; 404 is reached when that is not registered
    // either.
    if (it == routes.end()) it = routes.find("/");
    if (it == routes.end()) {
        res.status = 404;
        return;
    }
    it->second(req, res);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // Time depends only on the length of the presented value, never on where it differs.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    // The index wraps around b so that the loop runs a.size() times whatever b holds. Wrapping
    // alone would let "abab" match "ab"; diff starting at 1 for unequal sizes prevents that. The
    // empty test avoids a modulo by zero.
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b.empty() ? 0 : b[i % b.size()]);
    return diff == 0;
}

std::string genToken() {
    static const char* digits = "0123456789abcdef";
    if (auto bytes = platform::randomBytes(18)) {
        std::string t;
        for (auto b : *bytes) {
            // The high half goes first, so 0xA3 becomes "a3" and 18 bytes give 36 characters.
            t += digits[b >> 4];
            t += digits[b & 15];
        }
        return t;
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    return "tx" + std::to_string(ns);
}

std::string preparePage(std::string_view page, std::string_view token) {
    std::string out(page);
    auto at = out.find("__TX_TOKEN__");
    // 12 is the length of the placeholder and must change with it. One occurrence is replaced; a
    // page without it comes back unchanged.
    if (at != std::string::npos) out.replace(at, 12, token);
    return out;
}

Guard makeGuard(const std::string& url, const std::string& token, const Router& router) {
    Guard g;
    auto scheme = url.find("://");
    g.host1 = scheme == std::string::npos ? url : url.substr(scheme + 3);
    auto colon = g.host1.rfind(':');
    g.host2 = "localhost" + (colon == std::string::npos ? std::string{} : g.host1.substr(colon));
    g.origin1 = "http://" + g.host1;
    g.origin2 = "http://" + g.host2;
    g.token = token;
    // The guard keeps a pointer, so the router must outlive it.
    g.router = &router;
    return g;
}

void Guard::serve(const Request& req, Response& res) const {
    std::string host = req.header("Host");
    // An exact comparison, port included: a request that arrived under another name carries that
    // name here and is refused.
    if (host != host1 && host != host2) return forbid(res, "forbidden host");
    // rfind from position 0 is a prefix test. Other paths need no more than the host check.
    if (req.path.rfind("/api/", 0) == 0) {
        std::string site = req.header("Sec-Fetch-Site");
        // An empty value passes because clients other than browsers may not send the header;
        // "none" is what a browser sends when the user opens the address directly.
        if (!site.empty() && site != "same-origin" && site != "none") return forbid(res, "forbidden");
        std::string origin = req.header("Origin");
        if (!origin.empty() && origin != origin1 && origin != origin2) return forbid(res, "forbidden");
        // /api/quit is exempt from the token but has still passed the host, site and origin
        // checks.
        if (req.path != "/api/quit" && !constantTimeEquals(req.header("X-TX-Token"), token))
            return forbid(res, "forbidden");
    }
    router->serve(req, res);
}

}  // namespace core
