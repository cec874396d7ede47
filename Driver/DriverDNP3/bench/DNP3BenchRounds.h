#pragma once

// The timing loop the plug-in's ratio benches share: each round times the
// body and its baseline one after the other, in the thread's CPU time (on a
// shared machine waits for a core would swamp the ratio), and the fastest
// round of each counts (load only adds time).
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace dnp3_bench {

struct FastestRounds {
    double m_BodyNs = 0;
    double m_BaselineNs = 0;
};

template <typename Body, typename Baseline>
FastestRounds TimeRounds(benchmark::State& state, Body&& body, Baseline&& baseline)
{
    FastestRounds fastest;
    for (auto _ : state) {
        double const b = ZVBenchTiming::CpuNanosecondsPerCall(body);
        double const p = ZVBenchTiming::CpuNanosecondsPerCall(baseline);
        fastest.m_BodyNs = fastest.m_BodyNs == 0 ? b : std::min(fastest.m_BodyNs, b);
        fastest.m_BaselineNs = fastest.m_BaselineNs == 0 ? p : std::min(fastest.m_BaselineNs, p);
    }
    return fastest;
}

} // namespace dnp3_bench
