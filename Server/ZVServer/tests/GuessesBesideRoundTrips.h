#pragma once

// Password guesses on one link beside round trips on another: the guesses
// run on a thread of their own while the calling thread times the other
// link's round trips, so a test sees whether the password checks stall the
// links that share a worker thread with the guesser.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

struct GuessesBesideRoundTrips {
    int refused = 0;
    double guessSeconds = 0;
    // Seconds each, shortest first.
    std::vector<double> roundTrips;
};

// guess(i) makes guess i and says whether it was refused; roundTrip() makes
// one round trip of the other link and says whether it was answered as
// expected (the timing stops at the first that was not).
inline GuessesBesideRoundTrips TimeRoundTripsDuringGuesses(int guesses, std::function<bool(int)> const& guess,
                                                           std::function<bool()> const& roundTrip)
{
    GuessesBesideRoundTrips result;
    std::atomic<bool> guessing {true};
    std::thread guesser([&] {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < guesses; ++i)
            result.refused += guess(i) ? 1 : 0;
        result.guessSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        guessing = false;
    });
    while (guessing) {
        auto const start = std::chrono::steady_clock::now();
        if (!roundTrip())
            break;
        result.roundTrips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    guesser.join();
    std::sort(result.roundTrips.begin(), result.roundTrips.end());
    return result;
}

// More than 20 round trips ran during the guesses and 95 % of them took
// under 100 ms. One may meet the scheduler of a loaded machine; a link
// stalled behind the checks meets them on nearly every round trip.
inline testing::AssertionResult RoundTripsStayedShort(GuessesBesideRoundTrips const& r)
{
    if (r.roundTrips.size() <= 20)
        return testing::AssertionFailure() << r.roundTrips.size() << " round trips in " << r.guessSeconds
                                           << " s of guessing";
    double const p95 = r.roundTrips[r.roundTrips.size() * 95 / 100];
    if (p95 >= 0.1)
        return testing::AssertionFailure() << r.roundTrips.size() << " round trips while guessing for "
                                           << r.guessSeconds << " s, 95 % under " << p95 << " s, slowest "
                                           << r.roundTrips.back() << " s";
    return testing::AssertionSuccess();
}
