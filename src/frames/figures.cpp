// Summary figures and the chart series of a run of frame times. The percentiles are nearest-rank
// over the sorted times, so any tool can reproduce every figure exactly.
#include <algorithm>
#include <cmath>

#include "frames/frames.h"

namespace frames {

namespace {

// ceil(p * n), at least 1: p as parts per million keeps it exact (0.99 * 100 in floating point
// could land a hair above 99 and take the next rank).
std::size_t rankOf(std::size_t n, double p) {
    const auto ppm = static_cast<std::uint64_t>(std::llround(std::clamp(p, 0.0, 1.0) * 1e6));
    std::uint64_t rank = (ppm * n + 999999) / 1000000;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(rank, 1, n));
}

}  // namespace

double nearestRank(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[rankOf(sorted.size(), p) - 1];
}

Figures summarize(std::vector<double>& times) {
    Figures f;
    if (times.empty()) return f;
    const std::size_t n = times.size();
    // Summed in the order given (file order), as a tool reading the file would.
    double sum = 0, longest = times[0];
    for (double t : times) {
        sum += t;
        longest = std::max(longest, t);
    }
    // Only three ranks are needed, so each is selected in place rather than sorting everything:
    // after a selection at a, everything past a is at least times[a], so the next, higher rank
    // is selected among the rest alone.
    const std::size_t r50 = rankOf(n, 0.5) - 1, r99 = rankOf(n, 0.99) - 1, r999 = rankOf(n, 0.999) - 1;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(r50), times.end());
    if (r99 > r50)
        std::nth_element(times.begin() + static_cast<std::ptrdiff_t>(r50 + 1), times.begin() + static_cast<std::ptrdiff_t>(r99),
                         times.end());
    if (r999 > r99)
        std::nth_element(times.begin() + static_cast<std::ptrdiff_t>(r99 + 1), times.begin() + static_cast<std::ptrdiff_t>(r999),
                         times.end());
    f.Frames = static_cast<std::int64_t>(n);
    f.Seconds = sum / 1000;
    f.AvgFps = f.Seconds > 0 ? static_cast<double>(f.Frames) / f.Seconds : 0;
    f.P99Ms = times[r99];
    f.P999Ms = times[r999];
    f.Low1Fps = f.P99Ms > 0 ? 1000 / f.P99Ms : 0;
    f.Low01Fps = f.P999Ms > 0 ? 1000 / f.P999Ms : 0;
    f.MaxMs = longest;
    const double limit = 2 * times[r50];
    f.Stutters = std::count_if(times.begin(), times.end(), [limit](double t) { return t > limit; });
    return f;
}

namespace {
double round2(double v) { return std::round(v * 100) / 100; }
}  // namespace

Figures rounded(const Figures& f) {
    Figures r = f;
    r.Seconds = round2(f.Seconds);
    r.AvgFps = round2(f.AvgFps);
    r.Low1Fps = round2(f.Low1Fps);
    r.Low01Fps = round2(f.Low01Fps);
    r.P99Ms = round2(f.P99Ms);
    r.P999Ms = round2(f.P999Ms);
    r.MaxMs = round2(f.MaxMs);
    return r;
}

Series reduceSeries(const std::vector<double>& times, std::size_t maxPoints) {
    Series s;
    if (times.empty() || maxPoints == 0) return s;
    const std::size_t bucket = (times.size() + maxPoints - 1) / maxPoints;
    s.BucketFrames = static_cast<std::int64_t>(bucket);
    s.Points.reserve((times.size() + bucket - 1) / bucket);
    for (std::size_t i = 0; i < times.size(); i += bucket) {
        const std::size_t end = std::min(times.size(), i + bucket);
        s.Points.push_back(*std::max_element(times.begin() + static_cast<std::ptrdiff_t>(i),
                                             times.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return s;
}

}  // namespace frames
