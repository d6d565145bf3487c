/*
 * Runs external programs under a time limit and turns the outcome into output plus an error text,
 * next to the text helpers for reading such output. run, runCombined and runPowerShell all end in
 * runWithLimit, which resolves the program to a path before it spawns anything. The parsers build
 * on one another: lastCsvFields uses nonEmptyLines, which uses split and trim. Bad text is
 * answered by value: a number becomes 0, a process name becomes empty, and too few CSV fields or
 * an embedded zero byte give no value.
 */
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include "core/core.h"
#include "platform/platform.h"

namespace core {

namespace {

constexpr int kRunLimitMs = 8000;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Compiled once at start: the only characters a process name that reaches a command may hold.
const std::regex procNamePattern("^[A-Za-z0-9 ._+\\-]+$");

}  // namespace

// An empty error means the program ran and exited with 0. When it cannot be found or started the
// output is empty too, but after a timeout or a non-zero exit whatever it printed is still
// returned beside the error.
RunResult runWithLimit(const std::string& program, const std::vector<std::string>& args, int limitMs,
                       bool combined) {
    auto path = platform::findExecutable(program);
    if (!path) return {"", "exec: \"" + program + "\": executable file not found in %PATH%"};
    auto r = platform::spawnHidden(*path, args, std::chrono::milliseconds(limitMs), combined);
    if (!r.started) return {"", r.startError.empty() ? "cannot start " + program : r.startError};
    RunResult out{std::move(r.output), {}};
    // The timeout is tested first, so the exit code of a timed-out process is not consulted;
    // callers see the same text as for a program that exits with 1.
    if (r.timedOut) out.error = "exit status 1";
    else if (r.exitCode != 0) out.error = "exit status " + std::to_string(r.exitCode);
    return out;
}

RunResult run(const std::string& program, const std::vector<std::string>& args) {
    return runWithLimit(program, args, kRunLimitMs, false);
}

RunResult runCombined(const std::string& program, const std::vector<std::string>& args) {
    return runWithLimit(program, args, kRunLimitMs, true);
}

// The script must stay last and in one piece, because PowerShell takes what follows -Command as
// script text. -NoProfile keeps the user's profile scripts from adding to the output.
std::vector<std::string> powerShellArgs(const std::string& script) {
    return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script};
}

RunResult runPowerShell(const std::string& script) { return run("powershell", powerShellArgs(script)); }

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched and the length stays the same.
std::string toLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Accepts surrounding blanks, one sign and digits; other text gives 0, and values out of range
// stop at the nearest 64-bit limit.
std::int64_t atoi(std::string_view s) {
    std::string t = trim(s);
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return 0;
    // Accumulate as a negative number so the most negative value is reachable.
    std::int64_t v = 0;
    // Digits are still checked after an overflow, so a long number with a stray letter at its end
    // gives 0 and not the limit.
    bool overflow = false;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        int d = t[i] - '0';
        if (!overflow) {
            // Division truncates towards zero, which makes this bound exact. With v at
            // -922337203685477580, a digit of 8 still fits and gives the minimum, while 9 moves
            // the bound to -922337203685477579 and overflows.
            if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) overflow = true;
            else v = v * 10 - d;
        }
    }
    if (overflow) return neg ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    // 9223372036854775808 without a minus sign gets here as the minimum, which has no positive
    // counterpart, so it is capped instead of negated.
    if (!neg) return v == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -v;
    return v;
}

double atof(std::string_view s) {
    std::string t = trim(s);
    if (t.empty()) return 0;
    // Only plain decimal text: sign, digits, one point, optional exponent (no hex, inf or nan).
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass but "." alone gives 0.
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++ed;
        if (ed == 0) return 0;
    }
    // Text left over after the number, as in "3.5W", makes the whole result 0.
    if (i != t.size()) return 0;
    double v = std::strtod(t.c_str(), nullptr);
    // A well-formed number can still be too large, such as "1e999", which strtod turns into
    // infinity.
    return std::isfinite(v) ? v : 0;
}

// The pieces are views into text, so they must not outlive it. Empty pieces are kept: "a,,b" gives
// three, and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> pieces;
    for (;;) {
        // An empty separator would match at once without consuming anything and loop forever, so
        // it counts as not found.
        auto at = sep.empty() ? std::string_view::npos : text.find(sep);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + sep.size());
    }
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    for (auto piece : split(text, "\n")) {
        std::string line;
        for (char c : piece)
            if (c != '\r') line += c;
        line = trim(line);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::vector<std::string>> lastCsvFields(std::string_view output, std::size_t need) {
    auto lines = nonEmptyLines(output);
    std::string_view last = lines.empty() ? std::string_view{} : std::string_view(lines.back());
    std::vector<std::string> fields;
    // Copied into strings because the views point into lines, which ends with this call.
    for (auto f : split(last, ",")) fields.emplace_back(f);
    if (fields.size() < need) return std::nullopt;
    return fields;
}

// " Chrome.EXE " becomes "chrome". The 64-character limit applies after the extension is removed,
// and a refused name comes back empty.
std::string safeProcName(std::string_view name) {
    std::string n = toLower(trim(name));
    // ".exe" alone is too short to strip and stays as it is.
    if (n.size() > 4 && n.ends_with(".exe")) n.resize(n.size() - 4);
    if (n.empty() || n.size() > 64 || !std::regex_match(n, procNamePattern)) return {};
    return n;
}

std::optional<std::u16string> u16(std::string_view s) {
    if (s.find('\0') != std::string_view::npos) return std::nullopt;
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else { out += u'\uFFFD'; ++i; continue; }
        // A sequence cut off by the end of the text costs one byte at a time, so a lone E2 82
        // becomes two replacement characters.
        if (i + n > s.size()) { out += u'\uFFFD'; ++i; continue; }
        bool ok = true;
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms (which could smuggle in a zero), surrogates and values past U+10FFFF
        // are not characters.
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Values above U+FFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits give D83D and lower ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

}  // namespace core
