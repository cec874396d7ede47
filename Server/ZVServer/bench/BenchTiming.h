#pragma once

// Timing helpers of the request benchmarks: elapsed nanoseconds and the
// median of the samples (ratios are taken between medians).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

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
