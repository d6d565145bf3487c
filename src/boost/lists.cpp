// The dashboard's process lists. On Windows both come from PowerShell scripts; where PowerShell
// cannot run and the platform lists its processes natively (the Linux preview), the same lists
// are built from that list instead, in the form the scripts print.
#include <algorithm>
#include <cmath>

#include "boost/boost.h"

namespace {

struct RunningApp {
    std::string Name;
    std::int64_t RamMB = 0;
    std::int64_t Count = 0;
};

}  // namespace

template <>
struct json::Record<RunningApp> {
    // These keys must stay equal to those runningAppsScript prints, since the dashboard gets
    // either form from the same endpoint.
    static constexpr auto fields = std::make_tuple(field("name", &RunningApp::Name), field("ramMB", &RunningApp::RamMB),
                                                   field("count", &RunningApp::Count));
};

namespace boostengine {

namespace {

const std::string topScript =
    "Get-Process | Sort-Object WS -Descending | Select-Object -First 8 @{N='name';E={$_.ProcessName}},"
    "@{N='mb';E={[int]($_.WS/1MB)}} | ConvertTo-Json -Compress";

// PowerShell's [int] of a fraction: to the nearest whole number, halves to even.
std::int64_t wholeMB(std::uint64_t bytes) {
    // Under the default rounding mode 2.5 MB gives 2 and 3.5 MB gives 4.
    return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(bytes) / (1024.0 * 1024.0)));
}

// The process name Get-Process shows: the image name without ".exe".
std::string processName(const std::string& image) {
    // The suffix is matched in any case and the rest keeps its spelling: "Game.EXE" gives "Game".
    // A bare ".exe" is left whole, so the result is not empty.
    if (image.size() > 4 && core::toLower(image.substr(image.size() - 4)) == ".exe")
        return image.substr(0, image.size() - 4);
    return image;
}

}  // namespace

// Sorts pointers into procs, which spares copying the entries. Equal sizes keep their input order,
// and at most eight are returned.
json::Value topFromProcesses(const std::vector<platform::ProcessInfo>& procs) {
    std::vector<const platform::ProcessInfo*> order;
    for (const auto& p : procs) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(),
                     [](auto* a, auto* b) { return a->workingSetBytes > b->workingSetBytes; });
    json::Value out = json::Value::array();
    for (std::size_t i = 0; i < order.size() && i < 8; ++i)
        out.push_back({{"name", processName(order[i]->name)}, {"mb", wholeMB(order[i]->workingSetBytes)}});
    return out;
}

// The native list is asked for only when PowerShell fails. A script that ran but printed something
// unparsable gives an empty array, as does a system with neither source.
json::Value topProcesses() {
    auto r = core::runPowerShell(topScript);
    if (r.ok()) {
        json::Value v;
        if (json::parse(core::trim(r.output), v).empty()) return v;
    } else if (auto native = platform::nativeProcesses()) {
        return topFromProcesses(*native);
    }
    return json::Value::array();
}

// Process names are grouped and summed in the script, so the figure for a browser covers its many
// processes. protectedNames goes in unescaped, as in closerScript.
std::string runningAppsScript(std::uint32_t ownPid) {
    std::string names;
    for (const auto& n : protectedNames) names += (names.empty() ? "'" : ",'") + n + "'";
    return "$ErrorActionPreference='SilentlyContinue';$txpid=" + std::to_string(ownPid) +
           ";try{$sess=(Get-Process -Id $txpid).SessionId}catch{$sess=-1};$protect=@(" + names + ");" +
           "Get-Process | Where-Object { $_.SessionId -eq $sess } | Group-Object ProcessName | ForEach-Object { "
           "$nm=$_.Name.ToLower(); if($protect -notcontains $nm){ $ws=($_.Group | Measure-Object WorkingSet64 -Sum).Sum; "
           "[PSCustomObject]@{ name=$nm; ramMB=[int]($ws/1MB); count=$_.Count } } } | Sort-Object ramMB -Descending | "
           "Select-Object -First 40 | ConvertTo-Json -Compress";
}

// ConvertTo-Json prints a bare object when one item is piped in and nothing when there are none.
// So {"name":"obs"} becomes [{"name":"obs"}] and blank output becomes [], and the caller gets an
// array in each case.
std::string runningAppsBody(std::string_view output) {
    std::string t = core::trim(output);
    if (t.empty()) return "[]";
    if (t[0] != '[') return "[" + t + "]";
    return t;
}

// Finds the program's own session through ownPid first; if that process is not in the list, there
// is nothing to filter by and the answer is an empty array.
std::string runningAppsFromProcesses(const std::vector<platform::ProcessInfo>& procs, std::uint32_t ownPid) {
    std::optional<std::int64_t> session;
    for (const auto& p : procs)
        if (p.pid == ownPid) session = p.session;
    if (!session) return "[]";
    struct Group {
        std::uint64_t bytes = 0;
        std::int64_t count = 0;
    };
    std::vector<std::pair<std::string, Group>> groups;  // in order of first appearance
    for (const auto& p : procs) {
        if (p.session != *session) continue;
        std::string nm = core::toLower(processName(p.name));
        if (std::find(protectedNames.begin(), protectedNames.end(), nm) != protectedNames.end()) continue;
        // A linear search in a vector, not a map, keeps the groups in order of first appearance,
        // which the stable sort below then uses for equal sizes.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == nm; });
        if (it == groups.end()) it = groups.insert(groups.end(), {nm, Group{}});
        it->second.bytes += p.workingSetBytes;
        ++it->second.count;
    }
    std::vector<RunningApp> apps;
    // Rounding comes after the sum: three processes of 0.4 MB show as 1 MB, where rounding each
    // first would show 0.
    for (const auto& [nm, g] : groups) apps.push_back({nm, wholeMB(g.bytes), g.count});
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.RamMB > b.RamMB; });
    if (apps.size() > 40) apps.resize(40);
    return json::encode(apps).value_or("[]");
}

}  // namespace boostengine
