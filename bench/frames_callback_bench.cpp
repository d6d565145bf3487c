// The frame counter's event callback, per event, against a baseline of the least any callback
// that keeps presents must do: take an uncontended lock and store one present.
//
//   bench/frames_bench.sh        (builds this against build/linux and runs it)
#include <benchmark/benchmark.h>

#include <mutex>

#include "frames/frames.h"

namespace {

std::vector<std::uint8_t> dxgiPayload() {
    // pIDXGISwapChain, Flags, SyncInterval, DirtyRects, ScrollRects
    std::vector<std::uint8_t> b(24, 0);
    b[0] = 0x88;
    b[7] = 0x11;
    b[12] = 1;
    return b;
}

void BM_Baseline_LockAndStore(benchmark::State& state) {
    std::mutex mu;
    std::vector<frames::Present> ring(frames::ringCapacity);
    std::size_t i = 0;
    std::int64_t t = 0;
    for (auto _ : state) {
        std::lock_guard lock(mu);
        ring[i++ % ring.size()] = frames::Present{++t, 0x1188, 0, 1, frames::Runtime::DXGI};
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_LockAndStore);

// A game's present: decoded and appended to its process's slot among 16 busy ones.
void BM_Callback_Present(benchmark::State& state) {
    frames::ringReserve();
    auto payload = dxgiPayload();
    frames::RawEvent e;
    e.Provider = frames::presentProviders()[0].Guid;
    e.Id = 42;
    e.Version = 0;
    e.Data = payload.data();
    e.Size = payload.size();
    for (std::uint32_t pid = 1; pid <= frames::ringProcesses; ++pid) {
        e.Pid = pid;
        frames::onRawEvent(e);
    }
    e.Pid = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        ++e.Time;
        frames::onRawEvent(e);
    }
    frames::ringRelease();
}
BENCHMARK(BM_Callback_Present)->Arg(1)->Arg(16);

// An event of an enabled provider that is not a present (most of the kernel's): dropped.
void BM_Callback_OtherEvent(benchmark::State& state) {
    frames::ringReserve();
    auto payload = dxgiPayload();
    frames::RawEvent e;
    e.Provider = frames::presentProviders()[2].Guid;
    e.Id = 175;
    e.Version = 1;
    e.Data = payload.data();
    e.Size = payload.size();
    for (auto _ : state) {
        ++e.Time;
        frames::onRawEvent(e);
    }
    frames::ringRelease();
}
BENCHMARK(BM_Callback_OtherEvent);

}  // namespace

BENCHMARK_MAIN();
