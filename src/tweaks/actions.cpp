// Single-shot actions: High priority, the working-set trim, ending a process, the per-application
// GPU preference and the power source. None keeps state; user-supplied names pass safeProcName and
// paths the absolute-.exe test before anything reaches a command.
#include <algorithm>

#include "telemetry/telemetry.h"
#include "tweaks/tweaks.h"

namespace tweaks {

const std::vector<std::string> killProtected = {
    "system.exe",        "explorer.exe", "csrss.exe",    "winlogon.exe",       "wininit.exe",
    "services.exe",      "lsass.exe",    "smss.exe",     "svchost.exe",        "dwm.exe",
    "fontdrvhost.exe",   "traxelon.exe", "taskmgr.exe",  "sihost.exe",         "ctfmon.exe",
    "runtimebroker.exe", "registry.exe", "memcompression.exe", "audiodg.exe",  "spoolsv.exe",
};

std::string priorityScript(const std::string& safeName) {
    return "$p=Get-Process -Name '" + safeName +
           "' -ErrorAction SilentlyContinue; if($p){$p|ForEach-Object{$_.PriorityClass='High'}; "
           "Write-Output 'ok'}else{Write-Output 'notrunning'}";
}

std::string setPriorityHigh(const std::string& name) {
    std::string safe = core::safeProcName(name);
    if (safe.empty()) return "";
    auto r = core::runPowerShell(priorityScript(safe));
    if (!r.ok()) return "Priority for " + safe + " failed (try Administrator).";
    if (r.output.find("notrunning") == std::string::npos) return "Set " + safe + " to High priority.";
    return safe + " isn't running yet - re-apply once it's open.";
}

std::int64_t freeRAM() {
    std::int64_t before = static_cast<std::int64_t>(telemetry::readRAM().UsedMB);
    if (auto procs = platform::processSnapshot()) {
        // Ids 0 and 4 are the idle and system processes; failures are skipped without a note.
        for (const auto& p : *procs)
            if (p.pid > 4) (void)platform::emptyWorkingSet(p.pid);
    }
    std::int64_t after = static_cast<std::int64_t>(telemetry::readRAM().UsedMB);
    return std::max<std::int64_t>(0, before - after);
}

std::string killImageName(std::string_view name) {
    if (core::safeProcName(name).empty()) return "";
    std::string image = core::toLower(core::trim(name));
    if (!image.ends_with(".exe")) image += ".exe";
    return image;
}

ActionResult killProcess(const std::string& name) {
    std::string image = killImageName(name);
    if (image.empty()) return {false, "Invalid process name."};
    if (std::find(killProtected.begin(), killProtected.end(), image) != killProtected.end())
        return {false, image + " is a protected system process - not closing it."};
    if (!core::run("taskkill", {"/f", "/im", image}).ok())
        return {false, "Couldn't close " + image + " (already gone, or it needs admin)."};
    return {true, "Closed " + image + "."};
}

std::optional<std::string> checkExePath(std::string_view path) {
    // A drive root ("C:\\") or a network share ("\\\\"), no line break anywhere, and ".exe" at
    // the end. Plain code rather than a regex: std::regex recurses once per character, and a path
    // from a request or from disk can be long enough to exhaust the stack.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    bool rooted = (path.size() >= 3 && letter(path[0]) && path[1] == ':' && path[2] == '\\') ||
                  path.starts_with("\\\\");
    if (!rooted || path.find_first_of("\r\n") != std::string_view::npos ||
        !core::toLower(path).ends_with(".exe"))
        return "need an absolute path to a .exe";
    return std::nullopt;
}

std::optional<std::string> forceGPUPref(const std::string& exePath, std::int64_t pref) {
    std::string path = core::trim(exePath);
    if (auto err = checkExePath(path)) return err;
    if (!platform::fileExists(path)) return "that .exe path doesn't exist";
    int number = pref == 1 ? 1 : 2;
    auto r = core::run("reg", {"add", "HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences", "/v", path, "/t",
                               "REG_SZ", "/d", "GpuPreference=" + std::to_string(number) + ";", "/f"});
    if (!r.ok()) return r.error;
    return std::nullopt;
}

ActionResult gpuPrefAction(const std::string& exe, const std::string& pref) {
    std::int64_t number = core::atoi(pref);
    auto cut = exe.find_last_of("\\/");
    std::string shortName = cut == std::string::npos ? exe : exe.substr(cut + 1);
    if (auto err = forceGPUPref(exe, number))
        return {false, "Couldn't set GPU preference for " + shortName + " (" + *err + ")."};
    const char* label = number == 1 ? "Power Saving (iGPU)" : "High Performance (RTX)";
    return {true, shortName + " -> " + label + ". Applies on its next launch."};
}

PowerSource powerSourceFrom(const std::optional<platform::PowerStatus>& status) {
    if (!status) return {true, 100, false};
    PowerSource p;
    p.OnAC = status->acLineStatus == 1;
    p.Battery = status->batteryLifePercent > 100 ? 0 : status->batteryLifePercent;
    p.HasBattery = status->batteryFlag != 128 && status->acLineStatus != 255;
    return p;
}

PowerSource powerSource() { return powerSourceFrom(platform::powerStatus()); }

}  // namespace tweaks
