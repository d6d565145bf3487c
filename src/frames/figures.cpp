// Summary figures and the chart series of a run of frame times. The percentiles are nearest-rank
// over the sorted times, so any tool can reproduce every figure exactly.
#include <algorithm>
#include <cmath>

#include "frames/frames.h"

namespace frames {

double nearestRank(const std::vector<double>& sorted, double p) {
    const auto n = static_cast<std::int64_t>(sorted.size());
    if (n == 0) return 0;
    // p as parts per million keeps ceil(p*n) exact: 0.99 * 100 in floating point could land a hair
    // above 99 and take the next rank.
    const auto ppm = static_cast<std::int64_t>(std::llround(std::clamp(p, 0.0, 1.0) * 1e6));
    std::int64_t rank = (ppm * n + 999999) / 1000000;
    rank = std::clamp<std::int64_t>(rank, 1, n);
    return sorted[static_cast<std::size_t>(rank - 1)];
}

Figures summarize(std::vector<double>& times) {
    Figures f;
    if (times.empty()) return f;
    // Summed in the order given (file order), as a tool reading the file would.
    double sum = 0;
    for (double t : times) sum += t;
    std::sort(times.begin(), times.end());
    f.Frames = static_cast<std::int64_t>(times.size());
    f.Seconds = sum / 1000;
    f.AvgFps = f.Seconds > 0 ? static_cast<double>(f.Frames) / f.Seconds : 0;
    f.P99Ms = nearestRank(times, 0.99);
    f.P999Ms = nearestRank(times, 0.999);
    f.Low1Fps = f.P99Ms > 0 ? 1000 / f.P99Ms : 0;
    f.Low01Fps = f.P999Ms > 0 ? 1000 / f.P999Ms : 0;
    f.MaxMs = times.back();
    const double limit = 2 * nearestRank(times, 0.5);
    // Sorted: the stutters are the tail past the first time above the limit.
    f.Stutters = times.end() - std::upper_bound(times.begin(), times.end(), limit);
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
