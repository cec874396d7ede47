#pragma once

// Timing for benchmarks that report a ratio against a baseline measured in
// the same run: the mean time of one call of a body, over enough calls to be
// stable. Header only; for bench/ sources.
#include <chrono>
#include <ctime>

namespace ZVBenchTiming {

// Seconds of steady-clock time since start.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Nanoseconds per call of body, averaged over the calls made in at least
// `least` of steady-clock time.
template <typename Body>
double NanosecondsPerCall(Body&& body, std::chrono::milliseconds least = std::chrono::milliseconds(50))
{
    using Clock = std::chrono::steady_clock;
    int calls = 0;
    auto const start = Clock::now();
    Clock::duration elapsed {};
    do {
        body();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < least);
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

// Nanoseconds of this thread's CPU time per call of body, averaged over the
// calls made in at least `least` of it. On a loaded machine, where the
// thread waits for a core for varying spells, this compares a body with its
// baseline far more steadily than wall time.
template <typename Body>
double CpuNanosecondsPerCall(Body&& body, std::chrono::milliseconds least = std::chrono::milliseconds(50))
{
    auto const now = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    };
    double const budget = std::chrono::duration<double, std::nano>(least).count();
    int calls = 0;
    double const start = now();
    double elapsed = 0;
    do {
        body();
        ++calls;
        elapsed = now() - start;
    } while (elapsed < budget);
    return elapsed / calls;
}

} // namespace ZVBenchTiming
