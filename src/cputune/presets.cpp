// The four power-limit presets, run through RyzenAdj, and the advice that turns its failures into
// something a user can act on: a crash means its WinRing0 driver did not load, and the usual
// reasons are Memory Integrity, an antivirus, missing rights or missing files.
#include <cstdio>

#include "advice/advice.h"
#include "cputune/cputune.h"
#include "platform/platform.h"

namespace cputune {

// Turns a preset name from a request into RyzenAdj limits, runs the tool and maps the result to a
// JSON answer. The handler turns away non-AMD processors, then either reports status or calls
// applyCPUTune, which finds the tool and the preset and returns a summary and an error, one of
// them empty. The error doubles as a code: the handler compares it with fixed texts and strips
// kFailedPrefix to recover the tool's own words, which choose between crash advice and a general
// hint. Power limits are in milliwatts, temperatures in degrees Celsius.
const std::vector<CpuPreset> cpuPresets = {
    {"eco", 12000, 15000, 12000, 85},
    {"balanced", 25000, 30000, 25000, 90},
    {"perf", 35000, 45000, 38000, 95},
    {"max", 45000, 54000, 45000, 95},
};

namespace {

// Written by applyCPUTune and cut off again by handleCpuTune, so both must use this one constant.
const std::string kFailedPrefix = "ryzenadj-failed: ";
constexpr std::size_t kDetailBytes = 240;

// Plain comparisons give the same answer in every locale and accept bytes above 0x7F, which
// std::isspace does not allow as negative chars.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

json::Value answer(bool ok, const std::string& message) {
    json::Value a = json::Value::object();
    a["ok"] = ok;
    a["message"] = message;
    return a;
}

}  // namespace

// The match is exact and case-sensitive, so "Eco" finds nothing. The pointer refers into the
// constant table and must not be freed.
const CpuPreset* findPreset(std::string_view name) {
    for (const auto& p : cpuPresets)
        if (p.Name == name) return &p;
    return nullptr;
}

// Only an ASCII lower-case first letter is raised. Watts come from integer division, so a limit
// such as 12500 mW would show as 12W. The eco row reads "Eco — 12W sustained / 15W boost, 85°C
// cap".
std::string presetSummary(const CpuPreset& p) {
    std::string name = p.Name;
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    // The sustained figure is the slow limit, not the STAPM one.
    return name + " — " + std::to_string(p.SlowMW / 1000) + "W sustained / " + std::to_string(p.FastMW / 1000) +
           "W boost, " + std::to_string(p.TctlC) + "°C cap";
}

std::vector<std::string> presetArgs(const CpuPreset& p) {
    return {"--stapm-limit=" + std::to_string(p.StapmMW), "--fast-limit=" + std::to_string(p.FastMW),
            "--slow-limit=" + std::to_string(p.SlowMW), "--tctl-temp=" + std::to_string(p.TctlC)};
}

// Squeezes the tool's output onto one line by joining its words with single spaces: "  a\r\n\tb "
// becomes "a b".
std::string failureDetail(const core::RunResult& r) {
    std::string detail;
    std::size_t i = 0;
    const std::string& out = r.output;
    while (i < out.size()) {
        while (i < out.size() && isSpace(out[i])) ++i;
        std::size_t start = i;
        while (i < out.size() && !isSpace(out[i])) ++i;
        // Trailing whitespace leaves start equal to i; the test keeps that from adding an empty
        // word and a stray space.
        if (i > start) detail += (detail.empty() ? "" : " ") + out.substr(start, i - start);
    }
    // A run that printed nothing but whitespace falls back to the runner's own error text, which
    // may be empty too.
    if (detail.empty()) detail = r.error;
    if (detail.size() > kDetailBytes) detail.resize(kDetailBytes);
    return detail;
}

// The tool is looked up before the name is checked, so with no tool even an unknown preset reports
// "ryzenadj-missing". The two fixed error texts are compared literally in handleCpuTune and must
// change together with it.
std::pair<std::string, std::string> applyCPUTune(const std::string& name) {
    std::string exe = findRyzenAdj();
    if (exe.empty()) return {"", "ryzenadj-missing"};
    const CpuPreset* p = findPreset(name);
    if (!p) return {"", "unknown preset"};
    core::RunResult r = core::runCombined(exe, presetArgs(*p));
    if (r.ok()) return {presetSummary(*p), ""};
    return {"", kFailedPrefix + failureDetail(r)};
}

// Starts a reg process on every call. A failed query, for instance because the value does not
// exist, counts as off.
bool memoryIntegrityOn() {
    core::RunResult r = core::run(
        "reg", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity",
                "/v", "Enabled"});
    return r.ok() && r.output.find("0x1") != std::string::npos;
}

// Lower-casing first lets "0xC0000005" and "Access violation" both match.
bool isCrash(std::string_view detail) {
    std::string lower = core::toLower(detail);
    return lower.find("c0000005") != std::string::npos || lower.find("access viol") != std::string::npos;
}

std::string crashAdvice(bool memInt, const std::string& dir) {
    std::string msg =
        "RyzenAdj crashed (0xC0000005 = access violation). That's not a tuning issue — its WinRing0 kernel driver "
        "couldn't load.";
    if (memInt)
        return msg +
               " FOUND IT: Windows Memory Integrity (Core Isolation) is ON and blocks WinRing0. Fix: Windows Security > "
               "Device security > Core isolation > Memory integrity > OFF, then reboot and retry.";
    return msg + " Memory Integrity is off, so likely: (1) your antivirus is blocking the driver from loading — exclude " +
           dir + "; or (2) this CPU isn't supported by RyzenAdj (it targets AMD APUs / mobile Ryzen).";
}

// Missing rights take precedence: without admin the list of missing files is not looked at. An
// empty result means there is nothing to add to the tool's message.
std::string failureHint(bool admin, const std::vector<std::string>& missing) {
    if (!admin) return " — and TRAXELON isn't running as admin; the driver needs it (use Restart as admin).";
    if (missing.empty()) return "";
    std::string names;
    for (const auto& n : missing) names += (names.empty() ? "" : ", ") + n;
    return " — missing files: " + names +
           " (extract the whole RyzenAdj zip, and check your antivirus didn't quarantine WinRing0x64.sys).";
}

void handleCpuTune(const core::Request& req, core::Response& res) {
    if (!advice::cpuIsAMD()) {
        json::Value a = answer(false,
                               "This tuner uses RyzenAdj (AMD Ryzen only). Your CPU isn't AMD — use Intel XTU or "
                               "ThrottleStop for Intel undervolt/TDP.");
        a["vendor"] = "non-amd";
        core::writeJSON(res, a);
        return;
    }
    std::string preset = req.param("preset");
    if (preset == "status") {
        json::Value a = json::Value::object();
        a["ok"] = true;
        // Constant here, because other processors were answered above.
        a["amd"] = true;
        a["found"] = !findRyzenAdj().empty();
        a["missing"] = ryzenAdjMissing();
        a["admin"] = advice::adminProbe();
        a["dir"] = ryzenAdjDir();
        a["memInt"] = memoryIntegrityOn();
        core::writeJSON(res, a);
        return;
    }
    auto [summary, err] = applyCPUTune(preset);
    json::Value a;
    if (err.empty()) {
        a = answer(true, "Applied " + summary + ". If it feels unstable, drop to Eco or Restore.");
    } else if (err == "ryzenadj-missing") {
        a = answer(false,
                   "RyzenAdj engine not found. Put all four files (ryzenadj.exe + libryzenadj.dll + WinRing0x64.dll + "
                   "WinRing0x64.sys) in " + ryzenAdjDir() + ".");
        a["need"] = "ryzenadj";
    } else if (err == "unknown preset") {
        a = answer(false, "Unknown preset.");
    } else if (err.starts_with(kFailedPrefix) && err.size() > kFailedPrefix.size()) {
        std::string detail = err.substr(kFailedPrefix.size());
        if (isCrash(detail)) {
            a = answer(false, crashAdvice(memoryIntegrityOn(), ryzenAdjDir()));
            a["crash"] = true;
        } else {
            bool admin = advice::adminProbe();
            // The search for missing files runs only with admin rights, since failureHint ignores
            // the list otherwise.
            a = answer(false, "RyzenAdj said: " + detail + failureHint(admin, admin ? ryzenAdjMissing()
                                                                                    : std::vector<std::string>{}));
        }
    } else {
        a = answer(false, err);
    }
    core::writeJSON(res, a);
}

void registerCpuTuneRoutes(core::Router& r) {
    r.handle("/api/installra", handleInstallRA);
    r.handle("/api/cputune", handleCpuTune);
}

}  // namespace cputune
