#pragma once

// Password guesses on one link beside round trips on another: the guesses
// run on a thread of their own while the calling thread times the other
// link's round trips, so a test sees whether the password checks stall the
// links that share a worker thread with the guesser. And links that keep
// guessing, from one client address or each from its own, while a right
// password from another address logs on (the logon tests look at the order
// of the answers, the logon benchmark times them).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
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

// The fail delay of the logon benchmark's PAM service: PAM waits about this
// long (randomly more or less, up to half) before it refuses a password.
constexpr unsigned FailDelayMicroseconds = 500000;
// The fail delay of the tests that look at the order of the answers: long
// enough that a right password, which costs only its own check, is answered
// well before the shortest delay (half of it) of the guesses sent before it
// has passed, even on a busy machine.
constexpr unsigned OrderFailDelayMicroseconds = 4000000;

// The loopback address the guessing links come from when they share one (a
// client address other than 127.0.0.1, where the right logon comes from).
constexpr char const* GuesserAddress = "127.0.0.2";

// The loopback address of guessing link g when each link has its own: 127.0.x.y,
// never 127.0.0.x.
inline std::string GuesserAddressOf(int g)
{
    return "127.0." + std::to_string(1 + g / 250) + "." + std::to_string(1 + g % 250);
}

// Links that guess wrong passwords, each as fast as its answers come, on
// threads of their own from construction until Stop: guess(g) makes one
// guess on link g and says whether it was refused.
class GuessingLinks {
public:
    GuessingLinks(int links, std::function<bool(int)> guess)
        : m_Links(links), m_Guess(std::move(guess)), m_Answers(static_cast<size_t>(links))
    {
        for (int g = 0; g < links; ++g)
            m_Threads.emplace_back([this, g] {
                for (bool first = true; m_Guessing; first = false) {
                    if (first)
                        ++m_Sent;
                    bool const refused = m_Guess(g);
                    ++m_Answers[size_t(g)];
                    if (refused)
                        ++m_Refused;
                    else
                        m_AllRefused = false;
                }
            });
    }
    ~GuessingLinks() { Stop(); }
    GuessingLinks(GuessingLinks const&) = delete;
    GuessingLinks& operator=(GuessingLinks const&) = delete;

    // Waits until every link has guessed and a first refusal has come (the
    // checks are busy). Bounded: the guesses cannot keep the server busy for
    // ever.
    bool WaitUntilBusy(std::chrono::seconds bound = std::chrono::seconds(120)) const
    {
        auto const deadline = std::chrono::steady_clock::now() + bound;
        while (!Busy() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Busy();
    }
    // Ends the guessing once each link has its last guess answered.
    void Stop()
    {
        m_Guessing = false;
        for (std::thread& thread : m_Threads)
            thread.join();
        m_Threads.clear();
    }

    // The answers each link has had so far.
    std::vector<int> Answers() const
    {
        std::vector<int> answers;
        for (std::atomic<int> const& count : m_Answers)
            answers.push_back(count);
        return answers;
    }
    int Refused() const { return m_Refused; }
    // Every guess that was answered was refused.
    bool AllRefused() const { return m_AllRefused; }

private:
    bool Busy() const { return m_Sent >= m_Links && m_Refused > 0; }

    int const m_Links;
    std::function<bool(int)> const m_Guess;
    std::vector<std::atomic<int>> m_Answers;
    std::atomic<bool> m_Guessing {true};
    std::atomic<int> m_Sent {0};
    std::atomic<int> m_Refused {0};
    std::atomic<bool> m_AllRefused {true};
    std::vector<std::thread> m_Threads;
};

struct LogonBesideGuessers {
    bool loggedOn = false;
    // Guessing links that had no answer while the right logon ran: their
    // guess, sent before it, was still waiting when it was answered.
    int unansweredThroughout = 0;
    // Refused guesses; every guess that was answered was refused.
    int refused = 0;
    bool allRefused = true;
};

// guessers GuessingLinks guess wrong passwords. Once every link has guessed
// and a first refusal has come (the checks are busy), logon() logs the right
// password on; then the guessing ends with every link's last guess
// answered. The links of guess and logon are made beforehand. What comes
// out is order and outcome, never a duration.
inline LogonBesideGuessers LogonWhileLinksGuess(int guessers, std::function<bool(int)> const& guess,
                                                std::function<bool()> const& logon)
{
    LogonBesideGuessers result;
    GuessingLinks links(guessers, guess);
    if (!links.WaitUntilBusy())
        return result;
    std::vector<int> const before = links.Answers();
    result.loggedOn = logon();
    std::vector<int> const after = links.Answers();
    for (size_t g = 0; g < before.size(); ++g)
        result.unansweredThroughout += after[g] == before[g] ? 1 : 0;
    links.Stop();
    result.refused = links.Refused();
    result.allRefused = links.AllRefused();
    return result;
}
