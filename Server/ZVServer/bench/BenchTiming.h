#pragma once

// Timing helpers of the request benchmarks: elapsed nanoseconds and the
// median of the samples (ratios are taken between medians).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "ZVBenchTiming.h"

inline double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

inline double ElapsedNs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Times a stretch of the baseline and one of the link in each iteration, so
// a busy machine slows both alike, and reports the medians and their ratio
// (the link's share of the cost); a side that fails ends the run. One call
// of link stands for linkCallsPerBody requests.
template <typename Baseline, typename Link>
void RunSideBySide(benchmark::State& state, Baseline baseline, Link link, std::chrono::milliseconds stretch,
                   double linkCallsPerBody = 1)
{
    std::vector<double> baselineNs;
    std::vector<double> linkNs;
    bool ok = true;
    for (auto _ : state) {
        baselineNs.push_back(ZVBenchTiming::NanosecondsPerCall([&] { ok = baseline() && ok; }, stretch));
        linkNs.push_back(ZVBenchTiming::NanosecondsPerCall([&] { ok = link() && ok; }, stretch) /
                         linkCallsPerBody);
        if (!ok) {
            state.SkipWithError("a request failed");
            return;
        }
        state.SetIterationTime(linkNs.back() * 1e-9);
    }
    state.counters["baseline_ns"] = MedianOf(baselineNs);
    state.counters["link_ns"] = MedianOf(linkNs);
    state.counters["ratio"] = MedianOf(baselineNs) / MedianOf(linkNs);
}
