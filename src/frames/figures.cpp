// Summary figures and the chart series of a run of frame times. The percentiles are nearest-rank
// over the sorted times, so any tool can reproduce every figure exactly.
#include <algorithm>
#include <bit>
#include <cstdint>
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

namespace {

// Picks the values of ranks r[0] <= r[1] <= r[2] (0-based) of times when every time is a positive
// number (or +0 or +infinity), whose bit patterns order as the numbers do. The top 16 bits of every
// time were counted into hist; only the times in the buckets the ranks fall into are gathered and
// selected among, which on a large capture is a small part of them.
void selectByBuckets(const std::vector<double>& times, const std::vector<std::uint32_t>& hist,
                     const std::size_t (&r)[3], double (&out)[3]) {
    std::size_t bucket[3], within[3];
    {
        std::size_t below = 0, k = 0;
        for (std::size_t b = 0; b < hist.size() && k < 3; ++b) {
            while (k < 3 && r[k] < below + hist[b]) {
                bucket[k] = b;
                within[k] = r[k] - below;
                ++k;
            }
            below += hist[b];
        }
    }
    // Each distinct bucket's times, in one pass; a time is written to every list and kept where
    // it belongs, so the pass has no branch to mispredict.
    std::vector<double> picked[3];
    for (int k = 0; k < 3; ++k) picked[k].resize(hist[bucket[k]] + 1);
    double* at[3] = {picked[0].data(), picked[1].data(), picked[2].data()};
    const bool same1 = bucket[1] == bucket[0], same2 = bucket[2] == bucket[1];
    for (double t : times) {
        const std::size_t key = static_cast<std::size_t>(std::bit_cast<std::uint64_t>(t) >> 48);
        *at[0] = t;
        at[0] += key == bucket[0];
        if (!same1) {
            *at[1] = t;
            at[1] += key == bucket[1];
        }
        if (!same2) {
            *at[2] = t;
            at[2] += key == bucket[2];
        }
    }
    for (int k = 0; k < 3; ++k) {
        // A rank in the same bucket as the one before selects in that one's list.
        const int from = k == 2 && same2 ? (same1 ? 0 : 1) : k == 1 && same1 ? 0 : k;
        auto& list = picked[from];
        const std::size_t n = hist[bucket[k]];
        std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(within[k]),
                         list.begin() + static_cast<std::ptrdiff_t>(n));
        out[k] = list[within[k]];
    }
}

struct FirstPass {
    double sum, longest;
    std::uint64_t highest;  // the largest bit pattern
};

// A function of its own so that its loop keeps everything in registers (inlined, the compiler
// kept the longest time on the stack, a store and a load in every step).
[[gnu::noinline]] FirstPass firstPass(const std::vector<double>& times, std::uint32_t* count) {
    double sum = 0, longest = times[0];
    std::uint64_t highest = 0;
    for (const double t : times) {
        sum += t;
        longest = longest < t ? t : longest;
        const auto bits = std::bit_cast<std::uint64_t>(t);
        highest = highest < bits ? bits : highest;
        ++count[bits >> 48];
    }
    return {sum, longest, highest};
}

}  // namespace

Figures summarize(std::vector<double>& times) {
    Figures f;
    if (times.empty()) return f;
    const std::size_t n = times.size();
    // Summed in the order given (file order), as a tool reading the file would. The top 16 bits of
    // each time are counted on the way for the selection of the percentiles.
    std::vector<std::uint32_t> hist(std::size_t{1} << 16);
    const FirstPass pass = firstPass(times, hist.data());
    const double sum = pass.sum, longest = pass.longest;
    const std::uint64_t highest = pass.highest;
    const std::size_t r50 = rankOf(n, 0.5) - 1, r99 = rankOf(n, 0.99) - 1, r999 = rankOf(n, 0.999) - 1;
    double picked[3];
    if (highest <= 0x7FF0000000000000u && n <= UINT32_MAX) {
        // No negative number, -0 or NaN: the bit patterns order as the numbers.
        selectByBuckets(times, hist, {r50, r99, r999}, picked);
    } else {
        // Only three ranks are needed, so each is selected in place rather than sorting
        // everything: after a selection at a, everything past a is at least times[a], so the next,
        // higher rank is selected among the rest alone.
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(r50), times.end());
        if (r99 > r50)
            std::nth_element(times.begin() + static_cast<std::ptrdiff_t>(r50 + 1),
                             times.begin() + static_cast<std::ptrdiff_t>(r99), times.end());
        if (r999 > r99)
            std::nth_element(times.begin() + static_cast<std::ptrdiff_t>(r99 + 1),
                             times.begin() + static_cast<std::ptrdiff_t>(r999), times.end());
        picked[0] = times[r50];
        picked[1] = times[r99];
        picked[2] = times[r999];
    }
    f.Frames = static_cast<std::int64_t>(n);
    f.Seconds = sum / 1000;
    f.AvgFps = f.Seconds > 0 ? static_cast<double>(f.Frames) / f.Seconds : 0;
    f.P99Ms = picked[1];
    f.P999Ms = picked[2];
    f.Low1Fps = f.P99Ms > 0 ? 1000 / f.P99Ms : 0;
    f.Low01Fps = f.P999Ms > 0 ? 1000 / f.P999Ms : 0;
    f.MaxMs = longest;
    const double limit = 2 * picked[0];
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
