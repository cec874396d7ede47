#pragma once

// Helpers shared by the lock and thread tests: bounded waits, so that a test
// whose lock misbehaves fails instead of hanging the run.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Polls the condition until it holds or the time is up; true when it held.
inline bool ZVWaitUntil(std::function<bool()> const& condition,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Time given to a thread that should stay blocked, before checking that it did.
inline void ZVGiveTimeToBlock()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
