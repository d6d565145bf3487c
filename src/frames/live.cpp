// The live figures of a game and the pieces of a recording that are pure text: which process
// counts, fps and the 1% low from its presents, the capture file's name, header and rows, and the
// sentences a failed session becomes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "frames/frames.h"

namespace frames {

namespace {

constexpr double kLivePresentSeconds = 2.0;  // a game silent longer than this is waiting

// Intervals in ms between consecutive presents of one swap chain whose later present is at or
// after `since` (the earlier one may lie before it).
std::vector<double> intervals(const std::vector<Present>& presents, std::uint64_t chain, std::int64_t since,
                              std::int64_t ticksPerSecond) {
    std::vector<double> out;
    const Present* prev = nullptr;
    for (const auto& p : presents) {
        if (p.SwapChain != chain) continue;
        if (prev && p.Time >= since && p.Time > prev->Time)
            out.push_back(static_cast<double>(p.Time - prev->Time) * 1000.0 / static_cast<double>(ticksPerSecond));
        prev = &p;
    }
    return out;
}

}  // namespace

std::optional<std::uint32_t> chooseGame(std::uint32_t foreground, std::uint32_t self,
                                        const std::vector<std::uint32_t>& watcher,
                                        const std::function<std::optional<std::int64_t>(std::uint32_t)>& lastPresent,
                                        std::int64_t now, std::int64_t ticksPerSecond) {
    auto recentTime = [&](std::uint32_t pid) -> std::optional<std::int64_t> {
        auto t = lastPresent(pid);
        if (!t || static_cast<double>(now - *t) > kLivePresentSeconds * static_cast<double>(ticksPerSecond))
            return std::nullopt;
        return t;
    };
    bool front = foreground != 0 && foreground != self;
    if (front && recentTime(foreground)) return foreground;
    // The watcher's game that presented most recently; with none presenting, its first process.
    std::optional<std::uint32_t> watchedLive, watchedAny;
    std::int64_t newest = 0;
    for (auto pid : watcher) {
        if (pid == 0 || pid == self) continue;
        if (!watchedAny) watchedAny = pid;
        auto t = recentTime(pid);
        if (t && (!watchedLive || *t > newest)) {
            watchedLive = pid;
            newest = *t;
        }
    }
    if (watchedLive) return watchedLive;
    if (front) return foreground;
    return watchedAny;
}

std::optional<std::uint64_t> busiestSwapChain(const std::vector<Present>& presents, std::int64_t since) {
    // Count per chain, runtime presents and kernel presents apart.
    std::map<std::uint64_t, std::size_t> runtimeCounts, kernelCounts;
    for (const auto& p : presents) {
        if (p.Time < since) continue;
        ++(p.Kind == Runtime::Other ? kernelCounts : runtimeCounts)[p.SwapChain];
    }
    const auto& counts = runtimeCounts.empty() ? kernelCounts : runtimeCounts;
    std::optional<std::uint64_t> best;
    std::size_t bestCount = 0;
    for (const auto& [chain, n] : counts)
        if (n > bestCount) {
            best = chain;
            bestCount = n;
        }
    return best;
}

LiveFigures liveFigures(const std::vector<Present>& presents, std::int64_t now, std::int64_t ticksPerSecond) {
    LiveFigures f;
    if (ticksPerSecond <= 0) return f;
    std::int64_t lastSecond = now - ticksPerSecond;
    std::int64_t lastTen = now - 10 * ticksPerSecond;
    // The chain busiest over the last second; one that just went quiet still has its 10 s.
    auto chain = busiestSwapChain(presents, lastSecond);
    if (!chain) chain = busiestSwapChain(presents, lastTen);
    if (!chain) return f;
    f.SwapChain = *chain;
    auto recent = intervals(presents, *chain, lastSecond, ticksPerSecond);
    if (!recent.empty()) {
        double sum = 0;
        for (double ms : recent) sum += ms;
        f.FrameMs = sum / static_cast<double>(recent.size());
        f.Fps = f.FrameMs > 0 ? 1000.0 / f.FrameMs : 0;
    }
    auto ten = intervals(presents, *chain, lastTen, ticksPerSecond);
    std::sort(ten.begin(), ten.end());
    double p99 = nearestRank(ten, 0.99);  // the captures' rule, so live and recorded figures agree
    f.Low1 = p99 > 0 ? 1000.0 / p99 : 0;
    return f;
}

std::string traceFailureReason(const std::string& call, std::uint32_t code) {
    if (code == 5)
        return "Frame counting needs administrator rights (error 5 from " + call +
               "): restart TRAXELON as administrator.";
    return "Frame counting could not start: " + call + " failed with error " + std::to_string(code) + ".";
}

std::string recordingFileName(const std::string& app, const std::tm& t) {
    std::string name = app;
    if (name.size() >= 4 && core::toLower(name.substr(name.size() - 4)) == ".exe") name.resize(name.size() - 4);
    for (char& c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            c = '_';
    }
    // Leading dots would make a hidden file or a ".." part; trailing dots and spaces Windows drops.
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) name = "game";
    if (name.size() > 80) name.resize(80);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d.csv", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return name + stamp;
}

std::string freeRecordingName(const std::string& file, const std::function<bool(const std::string&)>& taken) {
    const std::string stem = file.substr(0, file.size() - 4);  // without ".csv"
    std::string name = file;
    for (int n = 2; n < 100 && taken(name); ++n) name = stem + "-" + std::to_string(n) + ".csv";
    return name;
}

std::string recordingHeader() {
    return std::string(captureCsvHeader) + "\r\n";
}

std::string recordingRow(const std::string& app, std::uint32_t pid, const Present& p, double seconds,
                       double msBetween) {
    char buf[192];
    std::snprintf(buf, sizeof buf, ",%u,0x%016llX,%s,%u,%u,%.6f,%.4f\r\n", pid,
                  static_cast<unsigned long long>(p.SwapChain), runtimeName(p.Kind), p.SyncInterval, p.Flags,
                  seconds, msBetween);
    return csvField(app) + buf;
}

RecordRequest parseRecordRequest(const std::string& body) {
    RecordRequest r;
    const std::string refusal = "Seconds must be a whole number from 5 to 600.";
    if (core::trim(body).empty()) return r;
    json::Value v;
    if (!json::parse(body, v).empty() || !v.is_object()) {
        r.Error = refusal;
        return r;
    }
    auto it = v.find("seconds");
    if (it == v.end()) return r;
    if (it->is_number_integer() || it->is_number_unsigned()) {
        r.Seconds = it->get<std::int64_t>();
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > 600) r.Seconds = 601;
    } else if (it->is_number_float() && std::isfinite(it->get<double>()) &&
               it->get<double>() == std::floor(it->get<double>()) && std::fabs(it->get<double>()) < 1e6) {
        r.Seconds = static_cast<std::int64_t>(it->get<double>());
    } else {
        r.Error = refusal;
        return r;
    }
    if (r.Seconds < 5 || r.Seconds > 600) r.Error = refusal;
    return r;
}

}  // namespace frames
