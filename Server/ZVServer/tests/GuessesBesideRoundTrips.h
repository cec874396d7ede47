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
    // For each guess, the round trips sent after it was sent and answered
    // before its answer came.
    std::vector<int> roundTripsWithin;
};

// guess(i) makes guess i and says whether it was refused; roundTrip() makes
// one round trip of the other link and says whether it was answered as
// expected (the timing stops at the first that was not).
inline GuessesBesideRoundTrips TimeRoundTripsDuringGuesses(int guesses, std::function<bool(int)> const& guess,
                                                           std::function<bool()> const& roundTrip)
{
    GuessesBesideRoundTrips result;
    result.roundTripsWithin.assign(static_cast<size_t>(guesses), 0);
    // Guesses sent and answered so far: guess i waits for its answer while
    // sent is i + 1 and answered i.
    std::atomic<int> sent {0};
    std::atomic<int> answered {0};
    std::atomic<bool> guessing {true};
    std::thread guesser([&] {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < guesses; ++i) {
            sent = i + 1;
            result.refused += guess(i) ? 1 : 0;
            answered = i + 1;
        }
        result.guessSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        guessing = false;
    });
    while (guessing) {
        int const waiting = sent.load() - 1;
        bool const inGuess = waiting >= 0 && answered.load() == waiting;
        auto const start = std::chrono::steady_clock::now();
        if (!roundTrip())
            break;
        result.roundTrips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (inGuess && answered.load() == waiting)
            ++result.roundTripsWithin[static_cast<size_t>(waiting)];
    }
    guesser.join();
    std::sort(result.roundTrips.begin(), result.roundTrips.end());
    return result;
}

// The other link was served while the guesses waited: in most guesses,
// three round trips or more were sent after the guess and answered before
// it. A link stalled behind the checks is answered only after the guess it
// waits behind (at most two, one sent just before the guess reached the
// server and one whose answer raced the guess's, are counted in a guess),
// however fast or slow the machine; a check waits the whole fail delay,
// which many round trips take on any machine the tests run on.
inline testing::AssertionResult RoundTripsStayedShort(GuessesBesideRoundTrips const& r)
{
    int served = 0;
    std::string counts;
    for (int within : r.roundTripsWithin) {
        served += within >= 3 ? 1 : 0;
        counts += " " + std::to_string(within);
    }
    if (2 * served <= static_cast<int>(r.roundTripsWithin.size()))
        return testing::AssertionFailure() << "round trips answered while each guess waited:" << counts << " ("
                                           << r.roundTrips.size() << " in " << r.guessSeconds
                                           << " s of guessing, the slowest "
                                           << (r.roundTrips.empty() ? 0 : r.roundTrips.back()) << " s)";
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
