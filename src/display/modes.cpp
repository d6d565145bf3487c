// Reading and changing the primary display's mode. Sizes and rates are checked before Windows sees
// them: a value of 0, below 0 or past what any display offers would otherwise be cut to 32 bits or
// taken by Windows as "the default rate", and be reported as set.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "display/display.h"

namespace display {

namespace {

// Reads go through currentMode and enumModes, and the pure functions refreshFrom and modeListFrom
// reduce what they return to rates and sizes. Changes start from a copy of the current mode,
// overwrite only the requested values, mark them in the fields mask and hand the copy to the
// platform. Range checks come before the casts to 32 bits, and each refusal becomes a sentence for
// the user in an Outcome. The two count limits bound how many modes one listing asks for.
constexpr std::uint32_t kMaxRefreshModes = 500;
constexpr std::uint32_t kMaxListModes = 1000;
constexpr std::int64_t kMaxSide = 65535;
constexpr std::int64_t kMaxRate = 10000;

// The upper bound matters as much as the lower one: 4294967356 cut to 32 bits would be a plausible
// 60.
bool validSide(std::int64_t v) { return v > 0 && v <= kMaxSide; }
// 0 and 1 Hz are Windows' "hardware default" values, not rates.
bool validRate(std::int64_t hz) { return hz > 1 && hz <= kMaxRate; }

std::string declinedSize(std::int64_t w, std::int64_t h) {
    return "Windows declined " + std::to_string(w) + "x" + std::to_string(h) + " (this display doesn't support it).";
}
std::string declinedRate(std::int64_t hz) {
    return "Windows declined " + std::to_string(hz) + " Hz (not supported at this resolution).";
}
const char* const kCannotRead = "Couldn't read the current display mode.";

}  // namespace

std::optional<platform::DisplayMode> currentMode() { return platform::currentDisplayMode(); }

// Indexes run from 0 and the first one without a mode ends the list, so fewer than limit entries
// may come back.
std::vector<platform::DisplayMode> enumModes(std::uint32_t limit) {
    std::vector<platform::DisplayMode> out;
    for (std::uint32_t i = 0; i < limit; ++i) {
        auto m = platform::enumDisplayMode(i);
        if (!m) break;
        out.push_back(*m);
    }
    return out;
}

// Current is copied unfiltered and need not appear in List. With no matching mode, List stays
// empty and Max stays 0.
RefreshInfo refreshFrom(const platform::DisplayMode& current, const std::vector<platform::DisplayMode>& modes) {
    RefreshInfo info;
    info.Current = current.frequency;
    for (const auto& m : modes) {
        if (m.width != current.width || m.height != current.height || m.bitsPerPel < 24) continue;
        if (m.frequency <= 1) continue;
        std::int64_t hz = m.frequency;
        // The same rate can turn up in several modes that differ in other properties, so repeats
        // are dropped here.
        if (std::find(info.List.begin(), info.List.end(), hz) != info.List.end()) continue;
        info.List.push_back(hz);
        info.Max = std::max(info.Max, hz);
    }
    std::sort(info.List.begin(), info.List.end());
    return info;
}

RefreshInfo refreshInfo() {
    auto cur = currentMode();
    if (!cur) return {};
    return refreshFrom(*cur, enumModes(kMaxRefreshModes));
}

Outcome setRefresh(std::int64_t hz) {
    if (!validRate(hz)) return {declinedRate(hz), false};
    auto cur = currentMode();
    if (!cur) return {kCannotRead, false};
    // Starting from the current mode keeps size and colour depth as they are.
    platform::DisplayMode m = *cur;
    m.frequency = static_cast<std::uint32_t>(hz);
    m.fields |= platform::dmDisplayFrequency;
    // Anything but DISP_CHANGE_SUCCESSFUL, a restart request included, is a refusal.
    if (platform::changeDisplayMode(m) != 0) return {declinedRate(hz), false};
    return {"Display refresh set to " + std::to_string(hz) + " Hz.", true};
}

// Tries the familiar labels within 0.04 before reducing the fraction. 1366x768 is 1.779 and gives
// "16:9" though it does not reduce to that; 1280x1024 is 1.25, matches nothing and is divided by
// 256 to "5:4".
std::string aspectStr(std::int64_t width, std::int64_t height) {
    if (height == 0) return "";
    // Two ratios share "21:9" because such panels vary: 3440x1440 is 2.389, too far from 7/3 but
    // within reach of 64/27.
    static const std::pair<double, const char*> labels[] = {
        {16.0 / 9, "16:9"}, {7.0 / 3, "21:9"}, {64.0 / 27, "21:9"}, {32.0 / 9, "32:9"}, {8.0 / 5, "16:10"}, {4.0 / 3, "4:3"},
    };
    double r = static_cast<double>(width) / static_cast<double>(height);
    for (const auto& [ratio, label] : labels)
        if (std::fabs(r - ratio) < 0.04) return label;
    std::int64_t g = std::gcd(width, height);
    return std::to_string(width / g) + ":" + std::to_string(height / g);
}

std::vector<resMode> modeListFrom(const std::vector<platform::DisplayMode>& modes) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> best;
    for (const auto& m : modes) {
        if (m.bitsPerPel < 24 || m.width < 800) continue;
        // A size seen for the first time starts at 0, so its first rate always replaces it or
        // equals it.
        auto& hz = best[{m.width, m.height}];
        hz = std::max<std::int64_t>(hz, m.frequency);
    }
    std::vector<resMode> out;
    // The map sorts by width, then height, both ascending; walking it backwards gives the promised
    // order without another sort.
    for (auto i = best.rbegin(); i != best.rend(); ++i) out.push_back({i->first.first, i->first.second, i->second});
    return out;
}

// If the current mode cannot be read, Current stays all zero and the sizes are still listed.
ModeList displayModes() {
    ModeList list;
    if (auto cur = currentMode()) list.Current = {cur->width, cur->height, cur->frequency};
    list.Modes = modeListFrom(enumModes(kMaxListModes));
    return list;
}

// A rate of 0 or below means "not requested" and passes the check, while 1 is refused.
Outcome setResolution(std::int64_t width, std::int64_t height, std::int64_t hz) {
    if (!validSide(width) || !validSide(height) || hz == 1 || hz > kMaxRate) return {declinedSize(width, height), false};
    auto cur = currentMode();
    if (!cur) return {kCannotRead, false};
    platform::DisplayMode m = *cur;
    m.width = static_cast<std::uint32_t>(width);
    m.height = static_cast<std::uint32_t>(height);
    // Without a requested rate the copy keeps the current one. Going from 1920x1080 at 144 Hz to
    // 1280x720 with hz 0 therefore asks for 144 Hz at the new size.
    if (hz > 0) m.frequency = static_cast<std::uint32_t>(hz);
    m.fields |= platform::dmPelsWidth | platform::dmPelsHeight | platform::dmDisplayFrequency;
    if (platform::changeDisplayMode(m) != 0) return {declinedSize(width, height), false};
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (hz > 0) return {"Display set to " + size + " @ " + std::to_string(hz) + "Hz.", true};
    return {"Display set to " + size + ".", true};
}

}  // namespace display
