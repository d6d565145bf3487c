// The background closer. One PowerShell script, composed from fixed pieces and the sanitised keep
// and close lists, force-closes the unkept processes of the program's own session and prints what
// it closed as "name|path" entries joined by ";;". The paths are remembered so a restore can start
// the programs again.
#include <set>

#include "boost/boost.h"

namespace boostengine {

// Entries are lower case without ".exe", because runningAppsFromProcesses looks for an exact match
// with lowered names. They also go into the scripts in single quotes without escaping, so an entry
// must not hold an apostrophe.
const std::vector<std::string> protectedNames = {
    "traxelon", "explorer", "dwm", "csrss", "winlogon", "wininit", "services", "lsass", "smss", "svchost",
    "fontdrvhost", "sihost", "ctfmon", "runtimebroker", "registry", "memcompression", "audiodg", "taskmgr",
    "system", "idle", "conhost", "powershell", "pwsh", "dllhost", "wmiprvse", "taskhostw", "searchhost",
    "searchapp", "searchindexer", "startmenuexperiencehost", "shellexperiencehost", "textinputhost",
    "applicationframehost", "systemsettings", "lockapp", "useroobebroker", "wudfhost", "spoolsv", "smartscreen",
    "securityhealthsystray", "securityhealthservice", "securityhealthhost", "msmpeng", "nissrv", "nvcontainer",
    "nvdisplay.container", "nvsphelper64", "igfxem", "igfxhk", "igfxtray", "atieclxx", "atiesrxx",
    "rtkauduservice64", "ravbg64", "realtekaudiouservice", "widgets"};

const std::vector<std::string> streamApps = {
    "obs64.exe", "obs32.exe", "obs.exe", "streamlabs obs.exe", "streamlabs.exe", "discord.exe",
    "discordptb.exe", "discordcanary.exe", "xsplit.core.exe", "twitchstudio.exe", "nvidia broadcast.exe",
    "nvidia share.exe", "voicemeeter.exe", "voicemeeter8.exe", "voicemeeter8x64.exe", "chrome.exe",
    "msedge.exe", "firefox.exe"};

std::vector<std::string> closedApps;
std::vector<std::string> stoppedServices;
// Guards closedApps and stoppedServices. Release it before calling stopServices or
// restartServices, which lock it themselves: one thread cannot take a std::mutex twice.
std::mutex closedLock;

std::mutex autoLock;
bool autoBoostOn = false;
bool autoCloseOn = false;
std::string activeProfileID;
std::vector<std::string> lastClosed;

namespace {

std::string withoutExe(std::string name) {
    if (name.size() > 3 && name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

// Makes the inside of a PowerShell array: obs64 and discord give 'obs64','discord', and an empty
// list leaves @(). Quotes are not escaped, so callers pass fixed names or names that went through
// addSafe.
std::string quotedList(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ',';
        out += '\'' + n + '\'';
    }
    return out;
}

// Only names the sanitiser accepts reach the script; the rest are dropped.
void addSafe(std::vector<std::string>& out, const std::optional<std::vector<std::string>>& names) {
    if (!names) return;
    for (const auto& n : *names)
        if (auto s = core::safeProcName(n); !s.empty()) out.push_back(std::move(s));
}

// The folder a program lives in, as its working folder ("C:\" for a program at a drive's root).
std::string folderOf(const std::string& path) {
    auto sep = path.find_last_of("\\/");
    if (sep == std::string::npos) return "";
    std::string dir = path.substr(0, sep);
    // For "C:\game.exe" the cut leaves "C:", which on Windows means the drive's current folder and
    // not its root, so the separator is put back.
    if (dir.empty() || dir.back() == ':') dir += path[sep];
    return dir;
}

}  // namespace

std::uint32_t foregroundPID() { return platform::foregroundPid(); }

// Builds the script in the order it has to run: settings, process table, kept ids, paths, then the
// closing. A kept name wins over the close list, as $protect is tested before $closeset. Selective
// mode closes just the names in $closeset; aggressive mode closes whatever no test spares.
std::string closerScript(const BoostPrefs& prefs, bool stream, std::uint32_t ownPid, std::uint32_t fgPid) {
    std::vector<std::string> keep = protectedNames;
    if (stream)
        for (const auto& a : streamApps) keep.push_back(withoutExe(core::toLower(a)));
    addSafe(keep, prefs.KeepApps);
    std::vector<std::string> close;
    addSafe(close, prefs.CloseApps);

    std::string s;
    s += "$ErrorActionPreference='SilentlyContinue';$txpid=";
    s += std::to_string(ownPid);
    s += ";$fpid=";
    s += std::to_string(fgPid);
    s += ";$protect=@(";
    s += quotedList(keep);
    s += ");$mode='";
    s += knownMode(prefs.Mode);
    s += "';$closeset=@(";
    s += quotedList(close);
    s += R"();try{$sess=(Get-Process -Id $txpid).SessionId}catch{$sess=-1};)";
    s += R"($all=Get-CimInstance Win32_Process;$keep=@{};)";
    // The raw literal hands both backslashes to PowerShell, where the regex reads them as one. Ids
    // are cast to [int] as keys because a hashtable does not match a UInt32 key from CIM with an
    // Int32 one.
    s += R"(foreach($p in $all){ if((''+$p.CommandLine) -match 'TRAXELON\\browser'){ $keep[[int]$p.ProcessId]=$true } };)";
    s += R"(if($fpid -gt 0){ $keep[$fpid]=$true };)";
    // Spreads the keep mark from parents to children, so helper processes of the foreground
    // program stay too. If 10 is kept, 20 is its child and 30 the child of 20, at most two passes
    // mark both. A pass that marks nothing ends the loop early.
    s += R"(for($i=0;$i -lt 8;$i++){ $chg=$false; foreach($p in $all){ $cpid=[int]$p.ProcessId; if((-not $keep[$cpid]) -and $keep[[int]$p.ParentProcessId]){ $keep[$cpid]=$true; $chg=$true } }; if(-not $chg){break} };)";
    // Paths are collected before anything is stopped, because a process that has ended can no
    // longer be asked for its path.
    s += R"($gp=@{};Get-Process|ForEach-Object{ if($_.Path){ $gp[[int]$_.Id]=$_.Path } };$closed=New-Object System.Collections.Generic.List[string];)";
    // Ids up to 4 belong to the idle and system processes. An entry is added when Stop-Process
    // hands the process back and a path is known, from $gp or else from CIM.
    s += R"(foreach($p in $all){ $id=[int]$p.ProcessId; if($id -le 4 -or $id -eq $txpid -or $id -eq $fpid){continue}; if($keep[$id]){continue}; if($sess -ge 0 -and [int]$p.SessionId -ne $sess){continue}; $n=($p.Name -replace '\.exe$','').ToLower(); if($protect -contains $n){continue}; if($mode -eq 'selective' -and (-not ($closeset -contains $n))){continue}; if(Stop-Process -Id $id -Force -PassThru){ $pp=$gp[$id]; if(-not $pp){ $pp=''+$p.ExecutablePath }; if($pp){ [void]$closed.Add($n+'|'+$pp) } } };)";
    s += R"(Write-Output (($closed | Sort-Object -Unique) -join ';;'))";
    return s;
}

// Reads the last non-empty line, so text printed before the report is ignored.
// "obs|C:\obs.exe;;foo" gives the names obs and foo but one path, so Names and Paths must not be
// paired by index.
ClosedReport parseClosedReport(std::string_view output) {
    ClosedReport r;
    auto lines = core::nonEmptyLines(output);
    if (lines.empty()) return r;
    for (auto entry : core::split(lines.back(), ";;")) {
        auto bar = entry.find('|');
        std::string name = core::trim(entry.substr(0, bar));
        std::string path = bar == std::string_view::npos ? "" : core::trim(entry.substr(bar + 1));
        if (name.empty()) continue;
        r.Names.push_back(std::move(name));
        if (!path.empty()) r.Paths.push_back(std::move(path));
    }
    return r;
}

std::vector<std::string> closeBackgroundAggressive(bool stream) {
    BoostPrefs prefs = prefsSnapshot();
    auto r = core::runPowerShell(closerScript(prefs, stream, platform::currentPid(), foregroundPID()));
    if (!r.ok() || core::nonEmptyLines(r.output).empty()) return {};
    ClosedReport rep = parseClosedReport(r.output);
    // The journal first: a restore running meanwhile takes only what memory held, so the two
    // lists stay in step whatever the interleaving.
    core::journalAdd(core::JournalList::ClosedApps, rep.Paths);
    {
        std::lock_guard lock(closedLock);
        closedApps.insert(closedApps.end(), rep.Paths.begin(), rep.Paths.end());
    }
    if (prefs.CloseServices && !prefs.CloseServices->empty()) stopServices(*prefs.CloseServices);
    return rep.Names;
}

int restoreClosed() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(closedLock);
        // The swap empties the shared list in one step, so two restores at once cannot start the
        // same entries twice.
        paths.swap(closedApps);
    }
    int started = 0;
    std::set<std::string> seen;
    for (const auto& p : paths) {
        if (p.empty() || !seen.insert(core::foldCase(p)).second) continue;
        if (!platform::fileExists(p)) continue;
        if (platform::startAsDesktopUser(p, folderOf(p))) ++started;
    }
    // Comes after the starts, so a crash among them leaves the paths on file. Paths that were
    // skipped or failed to start are removed too.
    core::journalRemove(core::JournalList::ClosedApps, paths);
    forgetOfferedApps();
    return started + restartServices();
}

std::vector<std::string> streamProtectedNames() {
    std::set<std::string> names;
    for (const auto& a : streamApps) names.insert(withoutExe(a));
    return {names.begin(), names.end()};
}

}  // namespace boostengine
