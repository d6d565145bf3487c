/*
 * Pins the ordered list of browsers the shell tries and the answers given to a request for
 * administrator rights. The first test compares whole lists, so order, presence and the flag of an
 * entry all count. The second hands requests straight to a router and also calls the elevation
 * functions directly. Its steps depend on their order, because a recorded attempt stays in force
 * for the calls that follow.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using shell::BrowserCandidate;

// The flag is false for a full path and true for a bare program name, and it takes part in the
// comparison of the lists.
BrowserCandidate fixed(const std::string& p) { return {p, false}; }
BrowserCandidate onPath(const std::string& n) { return {n, true}; }

const std::string kEdge86 = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdge = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kChrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string kChrome86 = "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe";
const std::string kBrave = "C:\\Program Files (x86)\\BraveSoftware\\Brave-Browser\\Application\\brave.exe";

TEST(ShellBrowsers, CandidatesInOrder) {
    // The per-user installs join LOCALAPPDATA with the platform's separator.
    std::string local = "L";
    std::string userEdge = platform::joinPath(local, "Microsoft\\Edge\\Application\\msedge.exe");
    std::string userChrome = platform::joinPath(local, "Google\\Chrome\\Application\\chrome.exe");
    struct Case {
        const char* what;
        std::string localAppData;
        // The two flags act independently: without Windows paths the local folder is ignored, and
        // without Brave its entry goes while the others keep their order.
        bool withBrave, windowsPaths;
        std::vector<BrowserCandidate> want;
    } cases[] = {
        {"dashboard on Windows", local, true, true,
         {fixed(kEdge86), fixed(kEdge), fixed(userEdge), fixed(kChrome), fixed(kChrome86), fixed(userChrome),
          fixed(kBrave), onPath("msedge"), onPath("chrome")}},
        {"overlay on Windows: no Brave", local, false, true,
         {fixed(kEdge86), fixed(kEdge), fixed(userEdge), fixed(kChrome), fixed(kChrome86), fixed(userChrome),
          onPath("msedge"), onPath("chrome")}},
        {"no LOCALAPPDATA: no relative per-user paths", "", true, true,
         {fixed(kEdge86), fixed(kEdge), fixed(kChrome), fixed(kChrome86), fixed(kBrave), onPath("msedge"),
          onPath("chrome")}},
        {"dashboard on Linux", local, true, false,
         {onPath("microsoft-edge"), onPath("google-chrome"), onPath("brave-browser"), onPath("chromium"),
          onPath("msedge"), onPath("chrome")}},
        {"overlay on Linux", local, false, false,
         {onPath("microsoft-edge"), onPath("google-chrome"), onPath("chromium"), onPath("msedge"),
          onPath("chrome")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::browserCandidates(c.localAppData, c.withBrave, c.windowsPaths), c.want) << c.what;
}

// Returns the body alone; its trailing newline is part of the strings expected below.
std::string answer(const core::Router& r) {
    core::Request req;
    req.method = "POST";
    req.path = "/api/elevate";
    core::Response res;
    r.serve(req, res);
    return res.body;
}

TEST(CoreElevate, AnswersAndTheFiveSecondGuard) {
    // Linux has no consent prompt: every shell request is refused like a declined prompt.
    core::Router admin, user;
    // The predicate replaces the real rights check, so both outcomes can be tested in one process.
    core::registerElevateRoutes(admin, [] { return true; });
    core::registerElevateRoutes(user, [] { return false; });

    EXPECT_EQ(answer(admin), "{\"message\":\"Already running as administrator.\",\"ok\":true}\n");
    // This refusal does not arm the guard: the first elevateSelf below still gets as far as being
    // declined.
    EXPECT_EQ(core::runElevated("/bin/true", ""), "elevation declined (5)");

    // The attempt is recorded before it is made: the refused one still holds off the next.
    EXPECT_EQ(core::elevateSelf(), "elevation declined (5)");
    EXPECT_EQ(core::elevateSelf(), "elevation already in progress");
    // Sent while the guard from the calls above holds, yet the body reads as a declined prompt,
    // not as an attempt in progress.
    EXPECT_EQ(answer(user), "{\"message\":\"Elevation was declined.\",\"ok\":false}\n");
    // Already elevated needs no attempt, guard or not.
    EXPECT_EQ(answer(admin), "{\"message\":\"Already running as administrator.\",\"ok\":true}\n");
}

}  // namespace
