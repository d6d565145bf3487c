// Performance Mode, Game Mode and Latency Mode. setPerfMode and setLatencyMode hold their lock for
// the whole switch, outside commands and system calls included, so a second caller waits and then
// finds the mode already as it wants it. The two locks are never held together.
#include <mutex>
#include <regex>

#include "advice/advice.h"
#include "tweaks/tweaks.h"

namespace tweaks {

// Each switch returns the sentence shown to the user, while the state is read through a separate
// function. Performance Mode remembers the active plan's GUID, then finds or duplicates a faster
// plan and activates it; Latency Mode remembers the mouse values and replaces them. Both write
// what they remembered to the journal and clear it on switching off, so undoJournaledToggles can
// put it back after a run that ended early. Game Mode keeps nothing here.
const std::string highPerfGUID = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";

namespace {

const std::string gameBarKey = "HKCU\\Software\\Microsoft\\GameBar";

std::mutex perfLock;
bool perfModeOn = false;
// Guarded by perfLock. Empty when powercfg gave no active plan; switching off then leaves the plan
// alone.
std::string prevScheme;

std::mutex latencyLock;
bool latencyOn = false;
bool mouseSaved = false;
platform::MouseParams savedMouse;

std::mutex callsMu;
LatencyCalls latencyCalls;

// Copies the installed calls under callsMu and fills each empty one with the platform's, so
// callers run them without holding that lock and never meet an empty function.
LatencyCalls currentCalls() {
    LatencyCalls c;
    {
        std::lock_guard<std::mutex> lk(callsMu);
        c = latencyCalls;
    }
    if (!c.timeBeginPeriod) c.timeBeginPeriod = platform::timerBeginPeriod;
    if (!c.timeEndPeriod) c.timeEndPeriod = platform::timerEndPeriod;
    if (!c.getMouse) c.getMouse = platform::getMouseParams;
    if (!c.setMouse) c.setMouse = platform::setMouseParams;
    return c;
}

core::JournalMouse journalMouse(const platform::MouseParams& m) {
    return {m.threshold1, m.threshold2, m.acceleration, true};
}

std::string firstMatch(std::string_view text, const std::regex& re) {
    std::match_results<std::string_view::const_iterator> m;
    // m.size() counts the whole match plus the groups, so a pattern with a group yields group 1
    // and one without yields the whole match.
    if (std::regex_search(text.begin(), text.end(), m, re)) return m[m.size() > 1 ? 1 : 0].str();
    return "";
}

}  // namespace

std::string parseActiveScheme(std::string_view output) {
    // 8 digits, a dash and 27 digits or dashes make the 36 characters of a GUID.
    static const std::regex re("([0-9a-fA-F]{8}-[0-9a-fA-F-]{27})");
    return firstMatch(output, re);
}

std::string parseDuplicateScheme(std::string_view output) {
    static const std::regex re("[0-9a-fA-F-]{36}");
    return firstMatch(output, re);
}

std::string pickHighPerfScheme(std::string_view listOutput) {
    // Each "GUID: <36 hex digits or dashes> (<name>)", any letter case, spaces allowed around the
    // GUID. Read by hand: a regex recurses once per character of the name, and this text comes
    // from an outside program.
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto guidChar = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    };
    std::string ultimate, high;
    // Offsets found in lower are used to index text, so the folding must keep the length
    // unchanged.
    const std::string lower = core::toLower(listOutput);
    std::string_view text = listOutput;
    for (std::size_t at = lower.find("guid:"); at != std::string::npos; at = lower.find("guid:", at + 1)) {
        std::size_t i = at + 5;
        while (i < text.size() && space(text[i])) ++i;
        std::size_t guidAt = i;
        while (i < text.size() && i - guidAt < 36 && guidChar(text[i])) ++i;
        // Too short for a GUID: the search resumes one character past this "guid:".
        if (i - guidAt != 36) continue;
        std::size_t g = i;
        while (i < text.size() && space(text[i])) ++i;
        // A 37th GUID character also ends here, since the scan stops at 36 and the next character
        // is then neither a space nor a bracket.
        if (i >= text.size() || text[i] != '(') continue;
        std::size_t close = text.find(')', i + 1);
        if (close == std::string_view::npos || close == i + 1) continue;
        std::string name = core::toLower(text.substr(i + 1, close - i - 1));
        std::string guid(text.substr(guidAt, g - guidAt));
        // "ultimate" is tested first, so a name holding both phrases counts as Ultimate only.
        if (name.find("ultimate") != std::string::npos) ultimate = guid;
        else if (name.find("high performance") != std::string::npos) high = guid;
        // Resuming from the closing bracket keeps a "guid:" inside a plan's name from being read
        // as another entry.
        at = close;
    }
    return ultimate.empty() ? high : ultimate;
}

std::string activeScheme() {
    auto r = core::run("powercfg", {"/getactivescheme"});
    if (!r.ok()) return "";
    return parseActiveScheme(r.output);
}

std::string resolveHighPerfScheme() {
    auto r = core::run("powercfg", {"/list"});
    if (!r.ok()) return "";
    return pickHighPerfScheme(r.output);
}

std::string setPerfMode(bool on) {
    std::lock_guard<std::mutex> lk(perfLock);
    if (!on) {
        if (!perfModeOn) return "Performance Mode already off.";
        if (!prevScheme.empty()) (void)core::run("powercfg", {"/setactive", prevScheme});
        perfModeOn = false;
        core::journalSetPowerScheme("");
        return "Performance Mode off (previous plan restored).";
    }
    if (perfModeOn) return "Performance Mode already on.";
    // Must be read before the switch; afterwards it would return the target plan.
    prevScheme = activeScheme();
    std::string target = resolveHighPerfScheme();
    if (target.empty()) {
        // No listed name matched, so a copy of the built-in plan is made and the copy's new GUID
        // is taken from the output.
        auto dup = core::run("powercfg", {"-duplicatescheme", highPerfGUID});
        if (dup.ok()) target = parseDuplicateScheme(dup.output);
    }
    if (target.empty()) target = highPerfGUID;
    // Journaled before the switch: a process killed right after it still finds the way back.
    core::journalSetPowerScheme(prevScheme);
    if (!core::run("powercfg", {"/setactive", target}).ok()) {
        // The switch was refused, so there is nothing to go back to; perfModeOn stays false and a
        // later call tries again.
        core::journalSetPowerScheme("");
        if (advice::specs.Admin) return "Couldn't switch the power plan on this system.";
        return "Performance Mode needs admin - click 'Restart as admin' up top, then try again.";
    }
    perfModeOn = true;
    return "Performance Mode on (high-performance power plan).";
}

bool perfModeState() {
    std::lock_guard<std::mutex> lk(perfLock);
    return perfModeOn;
}

bool gameModeState() {
    auto r = core::run("reg", {"query", gameBarKey, "/v", "AllowAutoGameMode"});
    // reg prints a REG_DWORD in hexadecimal, so the 1 written by setGameMode comes back as 0x1.
    return r.ok() && r.output.find("0x1") != std::string::npos;
}

std::string setGameMode(bool on) {
    auto r = core::run("reg", {"add", gameBarKey, "/v", "AllowAutoGameMode", "/t", "REG_DWORD", "/d",
                               on ? "1" : "0", "/f"});
    if (!r.ok()) return "Couldn't change Game Mode.";
    return on ? "Windows Game Mode on." : "Windows Game Mode off.";
}

std::string setLatencyMode(bool on) {
    // Fetched before latencyLock is taken, so callsMu and latencyLock are not nested.
    LatencyCalls calls = currentCalls();
    std::lock_guard<std::mutex> lk(latencyLock);
    if (on) {
        if (latencyOn) return "Latency Mode already on.";
        // Results are not checked: a refused call leaves the mode counted as on all the same.
        (void)calls.timeBeginPeriod(1);
        (void)calls.getMouse(savedMouse);
        mouseSaved = true;
        // Journaled before setMouse replaces the values, for the same reason as the power plan.
        core::journalSetMouse(journalMouse(savedMouse));
        (void)calls.setMouse(platform::MouseParams{});
        latencyOn = true;
        return "Latency Mode on: 1 ms system timer + mouse acceleration off.";
    }
    if (!latencyOn) return "Latency Mode already off.";
    (void)calls.timeEndPeriod(1);
    if (mouseSaved) (void)calls.setMouse(savedMouse);
    latencyOn = false;
    // Cleared only after the mouse call, because the journal is the copy that outlives the
    // process.
    core::journalSetMouse(std::nullopt);
    return "Latency Mode off: timer + mouse settings restored.";
}

bool latencyState() {
    std::lock_guard<std::mutex> lk(latencyLock);
    return latencyOn;
}

// A switch already under way keeps the copy it took; the new calls serve the next one.
void setLatencyCalls(LatencyCalls calls) {
    std::lock_guard<std::mutex> lk(callsMu);
    latencyCalls = std::move(calls);
}

void undoToggles() {
    (void)setLatencyMode(false);
    (void)setPerfMode(false);
}

bool isSchemeGUID(std::string_view text) {
    static const std::regex re("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    // regex_match needs the whole text to fit, so a GUID with anything before or after it is
    // refused.
    return std::regex_match(text.begin(), text.end(), re);
}

// Works from the journal alone and leaves perfModeOn and latencyOn untouched.
JournaledToggles undoJournaledToggles(const core::Journal& j) {
    JournaledToggles done;
    if (!j.PowerScheme.empty()) {
        // The GUID comes from a file: only GUID-shaped text reaches powercfg.
        if (!isSchemeGUID(j.PowerScheme))
            core::warn("TRAXELON: the restore journal names no power plan GUID; the entry is dropped.");
        else if (core::run("powercfg", {"/setactive", j.PowerScheme}).ok())
            done.Plan = true;
        else
            core::warn("TRAXELON: powercfg refused to set the power plan " + j.PowerScheme +
                       " back; the entry is dropped.");
        core::journalSetPowerScheme("");
    }
    if (j.Mouse) {
        // An entry with Saved false is cleared without setting the mouse, and done.Mouse stays
        // false.
        if (j.Mouse->Saved)
            done.Mouse = currentCalls().setMouse({j.Mouse->Threshold1, j.Mouse->Threshold2, j.Mouse->Acceleration});
        core::journalSetMouse(std::nullopt);
    }
    return done;
}

}  // namespace tweaks
