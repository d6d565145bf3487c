/*
 * Tests how programs are started: quoting of arguments, captured output and exit status, the time
 * limit, and reading output line by line. Quoting is checked by a round trip through a splitter
 * written here, while the other tests start real shell commands. The timing tests measure elapsed
 * time with wide margins, so a slow machine does not fail them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/core.h"
#include "platform/platform.h"

namespace {

// How the Microsoft C runtime splits a command line into arguments.
std::vector<std::string> splitWindowsCommandLine(const std::string& cmd) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < cmd.size()) {
        while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '\t')) ++i;
        if (i >= cmd.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < cmd.size(); ++i) {
            char c = cmd[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t n = 0;
                while (i < cmd.size() && cmd[i] == '\\') ++n, ++i;
                // Backslashes are special only before a quote: each pair gives one, and an odd one
                // left over makes the quote literal. Three and a quote give one backslash and a
                // quote character; two and a quote give one backslash and switch quoting.
                if (i < cmd.size() && cmd[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) arg += '"';
                    else quoted = !quoted;
                } else {
                    arg.append(n, '\\');
                    // The inner loop stopped on the next ordinary character; stepping back lets
                    // the outer loop's increment land on it.
                    --i;
                }
                continue;
            }
            if (c == '"') quoted = !quoted;
            else arg += c;
        }
        // Reached for an empty pair of quotes too, so an empty argument is kept.
        args.push_back(arg);
    }
    return args;
}

}  // namespace

TEST(Runner, WindowsQuotingDeliversEveryArgumentIntact) {
    std::vector<std::string> args = {
        "plain", "", "two words", "say \"hi\"", "C:\\Program Files\\", "trail\\", "\\\\server\\share\\",
        "a\\\"b", "\"", "\\", "tab\there", "{0},{1} -f $x;'q'", "-Command",
    };
    std::string cmd;
    for (const auto& a : args) cmd += platform::quoteWindowsArg(a) + " ";
    EXPECT_EQ(splitWindowsCommandLine(cmd), args);
}

TEST(Runner, OutputAndExitStatus) {
    auto r = core::run("sh", {"-c", "printf 'line one\\n'; echo err >&2; exit 2"});
    EXPECT_EQ(r.output, "line one\n");
    EXPECT_EQ(r.error, "exit status 2");

    auto c = core::runCombined("sh", {"-c", "echo out; echo err >&2"});
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.output, "out\nerr\n");

    // printf repeats its format for each argument, so the bars show where one ends.
    auto args = core::run("printf", {"%s|", "a b", "\"q\"", "x\\"});
    EXPECT_EQ(args.output, "a b|\"q\"|x\\|");

    // cat returns at once only because the program's input is empty.
    auto stdinEmpty = core::run("sh", {"-c", "cat; echo done"});
    EXPECT_EQ(stdinEmpty.output, "done\n");

    auto missing = core::run("no-such-tool-here", {});
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.ends_with("executable file not found in %PATH%")) << missing.error;
    EXPECT_NE(missing.error.find("no-such-tool-here"), std::string::npos);
}

TEST(Runner, ProgramPastTheLimitIsTerminated) {
    auto start = std::chrono::steady_clock::now();
    // exec replaces the shell with sleep, so the process stopped at the limit is the sleeper
    // itself.
    auto r = core::run("sh", {"-c", "echo early; exec sleep 30"});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.output, "early\n");
    EXPECT_EQ(r.error, "exit status 1");
    // The limit is 8 s; anything near 30 s means the program was waited for.
    EXPECT_GE(took, std::chrono::milliseconds(7500));
    EXPECT_LT(took, std::chrono::seconds(25));
}

TEST(Runner, AGrandchildHoldingTheOutputDoesNotHoldTheCall) {
    auto start = std::chrono::steady_clock::now();
    // The background sleep inherits the output pipe and keeps it open for 20 s, so waiting for end
    // of file would take that long.
    auto r = core::run("sh", {"-c", "sleep 20 & echo hi"});
    EXPECT_EQ(r.output, "hi\n");
    EXPECT_TRUE(r.ok()) << r.error;
    // Well short of the 8 s limit: the call ended with the program, not with its grandchild.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST(Runner, LineStreamCutsOverlongLines) {
    auto s = platform::startLineStream("/bin/sh", {"-c", "echo one; head -c 100000 /dev/zero | tr '\\0' x; echo; echo two"});
    ASSERT_TRUE(s);
    std::string line;
    std::vector<std::string> got;
    while (s->readLine(line, 65536)) got.push_back(line);
    s->wait();
    // The 34464 characters beyond the limit are dropped; returned as a line of their own, they
    // would make a fourth entry.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "one");
    EXPECT_EQ(got[1].size(), 65536u);
    EXPECT_EQ(got[2], "two");
}
