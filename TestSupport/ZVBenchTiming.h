#pragma once

// Timing for benchmarks that report a ratio against a baseline measured in
// the same run: the mean time of one call of a body, over enough calls to be
// stable. Header only; for bench/ sources.
#include <chrono>

namespace ZVBenchTiming {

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

} // namespace ZVBenchTiming
