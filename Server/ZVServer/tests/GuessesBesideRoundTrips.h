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

// The fail delay for TimeLogonBesideGuessers: PAM waits about this long
// (randomly more or less, up to half) before it refuses a password.
constexpr unsigned FailDelayMicroseconds = 500000;

// The loopback address the guessing links of LogonBesideGuessers come from
// (a client address other than 127.0.0.1, where the timed logon comes from).
constexpr char const* GuesserAddress = "127.0.0.2";

struct LogonBesideGuessers {
    // One wrong password checked while nothing else was.
    double loneGuessSeconds = 0;
    // The right password's logon while the guessers kept guessing.
    double logonSeconds = 0;
    bool loggedOn = false;
    // Refused guesses; every guess that was answered was refused.
    int refused = 0;
    bool allRefused = true;
};

// guessers links guess wrong passwords, each as fast as its answers come:
// guess(g) makes one guess on link g and says whether it was refused. Once
// every link has guessed and a first refusal has come (the checks are
// busy), logon() logs the right password on and is timed. The links of
// guess and logon are made beforehand; guess(0) is first timed alone.
inline LogonBesideGuessers TimeLogonBesideGuessers(int guessers, std::function<bool(int)> const& guess,
                                                   std::function<bool()> const& logon)
{
    using Clock = std::chrono::steady_clock;
    LogonBesideGuessers result;
    auto start = Clock::now();
    result.allRefused = guess(0);
    result.loneGuessSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::atomic<bool> guessing {true};
    std::atomic<int> sent {0};
    std::atomic<int> refused {0};
    std::atomic<bool> allRefused {result.allRefused};
    std::vector<std::thread> threads;
    for (int g = 0; g < guessers; ++g)
        threads.emplace_back([&, g] {
            for (bool first = true; guessing; first = false) {
                if (first)
                    ++sent;
                if (guess(g))
                    ++refused;
                else
                    allRefused = false;
            }
        });
    // Bounded: the guesses cannot keep the server busy for ever.
    auto const deadline = Clock::now() + std::chrono::seconds(60);
    while ((sent < guessers || refused == 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    start = Clock::now();
    result.loggedOn = logon();
    result.logonSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    guessing = false;
    for (std::thread& thread : threads)
        thread.join();
    result.refused = refused;
    result.allRefused = allRefused;
    return result;
}
