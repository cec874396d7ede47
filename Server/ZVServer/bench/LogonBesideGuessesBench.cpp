// What wrong passwords cost a right-password logon from another address:
// the native User Logon (57) of a throw-away PAM account over TLS from
// 127.0.0.1, timed alone (the baseline) and while L links keep sending the
// same user's wrong password, in turns within each iteration: L = 4 and 16
// links from the one address 127.0.0.2, and L = 32 and 128 links each from
// an address of its own (127.0.x.y). PAM asks for its fail delay before each
// refusal (the logon tests' FailDelayMicroseconds); the server waits it on a
// timer, so a check costs only CPU time and a right password should take
// about as long as alone. Counters: "ratio" = p50 alone / p50 beside the
// guessers, "ratio_p99" the same for the p99s, the four times in ms, and the
// refused guesses per second (the load). The account's password is hashed as
// the system stores passwords (its default method), as an operator's is.
//
// The stop of a started server: alone, and while 128 addresses keep
// guessing ("stop_idle_ms", "stop_guessed_ms", "ratio" = the first over the
// second); a stop closes its listening sockets first and drops the waiting
// checks, so the guesses should add little.
//
// A right logon from a known address beside guessers from ever new
// addresses, against the host program (its logon threads and the system's
// PAM stack, whose fail delay is pam_unix's 2 s): the address 127.0.0.1 logs
// on (its first logon makes it known), then 40 logons are timed alone and 40
// while 128 links each send one wrong password from an address never used
// before and, once refused, the next from another (127.20.x.y on); without
// TLS on every link, as a handshake for each new address would load the
// machine beside the hashes. "ratio" = p50 alone / p50 beside, as above (the
// goal: at least 1/3, the logon at most 3 times as long as alone),
// "ratio_p99" the same for the p99s, the four times in ms and the guessers'
// connections per second. The same for a newcomer: each logon from an
// address the host has never seen, on a link of its own (known = 0).
//
// Needs root and libpam (it adds a user and a PAM service); skipped with the
// reason elsewhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/GuessesBesideRoundTrips.h"
#include "../tests/HostProcessSupport.h"
#include "../tests/NativeLogonSupport.h"
#include "../tests/NativeTestSupport.h"
#include "../tests/ServerOnFolder.h"
#include "TcpServer.h"
#include "ZVBenchTiming.h"
#include "ZVTestPamAccount.h"

namespace {

using namespace zvsvrtest;
using namespace zvsvrtest::logon;

constexpr int LogonsPerTurn = 40;

// The value at fraction of the sorted samples.
double Percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<size_t>(static_cast<double>(samples.size()) * fraction))];
}

// The iteration's time: the logons beside the guessers from index before on.
double TurnSeconds(std::vector<double> const& beside, size_t before)
{
    double turn = 0;
    for (size_t n = before; n < beside.size(); ++n)
        turn += beside[n];
    return turn;
}

// The counters of both benchmarks: the logons' percentiles alone and beside
// the guessers, and the ratios the goal is read from.
void SetLogonCounters(benchmark::State& state, std::vector<double> const& alone, std::vector<double> const& beside)
{
    double const p50Alone = Percentile(alone, 0.5);
    double const p99Alone = Percentile(alone, 0.99);
    double const p50Beside = Percentile(beside, 0.5);
    double const p99Beside = Percentile(beside, 0.99);
    state.counters["ratio"] = p50Beside > 0 ? p50Alone / p50Beside : 0;
    state.counters["ratio_p99"] = p99Beside > 0 ? p99Alone / p99Beside : 0;
    state.counters["p50_alone_ms"] = p50Alone * 1e3;
    state.counters["p99_alone_ms"] = p99Alone * 1e3;
    state.counters["p50_guessed_ms"] = p50Beside * 1e3;
    state.counters["p99_guessed_ms"] = p99Beside * 1e3;
}

// The PAM account the logons use; false (the benchmark skipped, saying why)
// when PAM or the account is not to be had.
bool MakeAccount(benchmark::State& state, ZVTestPamAccount& account)
{
    std::string const unavailable = ZVTestPamUnavailableReason();
    if (!unavailable.empty()) {
        state.SkipWithError(("not measured: " + unavailable).c_str());
        return false;
    }
    if (!account.CreateUser() || !account.SetFailDelay(FailDelayMicroseconds)) {
        state.SkipWithError("not measured: the PAM test account could not be made");
        return false;
    }
    return true;
}

// Times LogonsPerTurn logons of the account on user's link into seconds
// (sequence numbers the requests); false when one failed.
bool TimeLogons(FramingClient& user, ZVTestPamAccount const& account, uint32_t& sequence,
                std::vector<double>& seconds)
{
    for (int n = 0; n < LogonsPerTurn; ++n) {
        auto const start = std::chrono::steady_clock::now();
        if (!Logon(user, account.m_User, account.m_Password, ++sequence).success)
            return false;
        seconds.push_back(ZVBenchTiming::SecondsSince(start));
    }
    return true;
}

void BM_RightPasswordLogonBesideGuessers(benchmark::State& state)
{
    ZVTestPamAccount account;
    if (!MakeAccount(state, account))
        return;
    LogonServer server({}, &account, true, false);
    if (!server.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    auto const guessers = static_cast<int>(state.range(0));
    bool const ownAddresses = state.range(1) != 0;
    std::vector<std::unique_ptr<FramingClient>> guessing;
    for (int g = 0; g < guessers; ++g) {
        guessing.push_back(std::make_unique<FramingClient>());
        guessing.back()->sourceAddress = ownAddresses ? GuesserAddressOf(g) : GuesserAddress;
        if (!Open(*guessing.back(), server.Port(), true)) {
            state.SkipWithError(("a link from " + guessing.back()->sourceAddress + " did not open").c_str());
            return;
        }
    }
    FramingClient user;
    if (!Open(user, server.Port(), true)) {
        state.SkipWithError("the user's link did not open");
        return;
    }

    std::vector<uint32_t> sequences(static_cast<size_t>(guessers), 10);
    auto const guess = [&](int g) {
        LogonReply const reply = Logon(*guessing[size_t(g)], account.m_User, "wrong", sequences[size_t(g)]++);
        return reply.read && !reply.success;
    };
    uint32_t sequence = 10;
    auto const logOn = [&](std::vector<double>& seconds) { return TimeLogons(user, account, sequence, seconds); };

    std::vector<double> alone;
    std::vector<double> beside;
    int refused = 0;
    double guessingSeconds = 0;
    for (auto _ : state) {
        if (!logOn(alone)) {
            state.SkipWithError("a logon alone failed");
            return;
        }
        auto const start = std::chrono::steady_clock::now();
        GuessingLinks links(guessers, guess);
        if (!links.WaitUntilBusy()) {
            state.SkipWithError("the guessers were not refused");
            return;
        }
        size_t const before = beside.size();
        bool const loggedOn = logOn(beside);
        links.Stop();
        guessingSeconds += ZVBenchTiming::SecondsSince(start);
        refused += links.Refused();
        if (!loggedOn || !links.AllRefused()) {
            state.SkipWithError(loggedOn ? "a wrong password was not refused" : "a logon beside the guessers failed");
            return;
        }
        state.SetIterationTime(TurnSeconds(beside, before));
    }
    SetLogonCounters(state, alone, beside);
    state.counters["refused_per_s"] = guessingSeconds > 0 ? refused / guessingSeconds : 0;
}
// Each iteration times LogonsPerTurn logons alone and as many beside the
// guessers; the percentiles are over all iterations' logons of each side.
BENCHMARK(BM_RightPasswordLogonBesideGuessers)
    ->ArgNames({"guessers", "own_addresses"})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({32, 1})
    ->Args({128, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Times LogonsPerTurn logons of the account, each on a link of its own from
// an address the host has never seen (127.10.x.y, newcomer numbers them);
// the link is open before its logon is timed. False when one failed.
bool TimeNewcomerLogons(unsigned short port, ZVTestPamAccount const& account, int& newcomer,
                        std::vector<double>& seconds)
{
    for (int n = 0; n < LogonsPerTurn; ++n, ++newcomer) {
        FramingClient user;
        user.sourceAddress = "127.10." + std::to_string(newcomer / 250) + "." + std::to_string(1 + newcomer % 250);
        if (!Open(user, port, false))
            return false;
        auto const start = std::chrono::steady_clock::now();
        if (!Logon(user, account.m_User, account.m_Password).success)
            return false;
        seconds.push_back(ZVBenchTiming::SecondsSince(start));
    }
    return true;
}

// known = 1: the user logs on from 127.0.0.1, known to the host from its
// first logon; known = 0: each logon comes from a newcomer's address.
void BM_LogonBesideEverNewGuessers(benchmark::State& state)
{
    std::string const unavailable = ZVTestPamUnavailableReason();
    if (!unavailable.empty()) {
        state.SkipWithError(("not measured: " + unavailable).c_str());
        return;
    }
    ZVTestPamAccount account;
    if (!account.CreateUser()) {
        state.SkipWithError("not measured: the PAM test account could not be made");
        return;
    }
    HostProcess host;
    std::filesystem::create_directories(host.dir.File("pam"));
    if (!host.Start(SCADA_HOST_PATH, {"-allow-cleartext-logon"})) {
        state.SkipWithError("the host did not start");
        return;
    }
    auto const port = static_cast<unsigned short>(host.port);
    auto const guessers = static_cast<int>(state.range(0));
    bool const known = state.range(1) != 0;
    FramingClient user;
    if (known && (!Open(user, port, false) || !Logon(user, account.m_User, account.m_Password).success)) {
        state.SkipWithError("the user's first logon failed");
        return;
    }
    uint32_t sequence = 10;
    int newcomer = 0;
    auto const logOn = [&](std::vector<double>& seconds) {
        return known ? TimeLogons(user, account, sequence, seconds)
                     : TimeNewcomerLogons(port, account, newcomer, seconds);
    };
    std::vector<double> alone;
    std::vector<double> beside;
    int opened = 0;
    double guessingSeconds = 0;
    for (auto _ : state) {
        if (!logOn(alone)) {
            state.SkipWithError("a logon alone failed");
            return;
        }
        auto const start = std::chrono::steady_clock::now();
        RotatingGuessers links(port, guessers, account.m_User);
        // Busy: every link has guessed, and has been refused and guessed
        // again from a new address.
        if (!links.WaitUntilAllSent(guessers) || !links.WaitUntilOpened(2 * guessers)) {
            state.SkipWithError("the guessers were not refused");
            return;
        }
        size_t const before = beside.size();
        bool const loggedOn = logOn(beside);
        links.Stop();
        guessingSeconds += ZVBenchTiming::SecondsSince(start);
        opened += links.Opened();
        if (!loggedOn) {
            state.SkipWithError("a logon beside the guessers failed");
            return;
        }
        state.SetIterationTime(TurnSeconds(beside, before));
    }
    host.Stop();
    SetLogonCounters(state, alone, beside);
    state.counters["guesser_connects_per_s"] = guessingSeconds > 0 ? opened / guessingSeconds : 0;
}
BENCHMARK(BM_LogonBesideEverNewGuessers)
    ->ArgNames({"guessers", "known"})
    ->Args({128, 1})
    ->Args({128, 0})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One started server with password logons, guessed at by guessers addresses
// once they are all busy; then its stop, timed. Negative on a failure.
double TimeStop(ZVTestPamAccount const& account, int guessers)
{
    ServerOnFolder s({"-allow-cleartext-logon"});
    ZVUserAuthentication& pam = s.server->GetUserAuthenticationAPI();
    if (!pam.SetServiceName(account.m_Service.c_str()) || !pam.InitialiseUserAuthentication(&s.log))
        return -1;
    s.server->SetUserAuthenticationAvailableForTest(true);
    if (!s.server->StartServer())
        return -1;
    unsigned short const port = s.server->GetNativeServer()->GetPort();
    std::vector<std::unique_ptr<FramingClient>> links;
    for (int g = 0; g < guessers; ++g) {
        links.push_back(std::make_unique<FramingClient>());
        links.back()->sourceAddress = GuesserAddressOf(g);
        if (!Open(*links.back(), port, false))
            return -1;
    }
    std::vector<uint32_t> sequences(static_cast<size_t>(guessers), 10);
    std::unique_ptr<GuessingLinks> guessing;
    if (guessers > 0) {
        guessing = std::make_unique<GuessingLinks>(guessers, [&](int g) {
            LogonReply const reply = Logon(*links[size_t(g)], account.m_User, "wrong", sequences[size_t(g)]++);
            return reply.read && !reply.success;
        });
        if (!guessing->WaitUntilBusy())
            return -1;
    }
    auto const start = std::chrono::steady_clock::now();
    s.server->StopAndDeleteServer();
    double const seconds = ZVBenchTiming::SecondsSince(start);
    if (guessing != nullptr)
        guessing->Stop();
    return seconds;
}

void BM_StopBesideGuessers(benchmark::State& state)
{
    ZVTestPamAccount account;
    if (!MakeAccount(state, account))
        return;
    auto const guessers = static_cast<int>(state.range(0));
    std::vector<double> idle;
    std::vector<double> guessed;
    for (auto _ : state) {
        double const alone = TimeStop(account, 0);
        double const beside = TimeStop(account, guessers);
        if (alone < 0 || beside < 0) {
            state.SkipWithError("a server did not start or a guesser was not refused");
            return;
        }
        idle.push_back(alone);
        guessed.push_back(beside);
        state.SetIterationTime(beside);
    }
    double const p50Idle = Percentile(idle, 0.5);
    double const p50Guessed = Percentile(guessed, 0.5);
    state.counters["ratio"] = p50Guessed > 0 ? p50Idle / p50Guessed : 0;
    state.counters["stop_idle_ms"] = p50Idle * 1e3;
    state.counters["stop_guessed_ms"] = p50Guessed * 1e3;
    state.counters["stop_guessed_max_ms"] = *std::max_element(guessed.begin(), guessed.end()) * 1e3;
}
BENCHMARK(BM_StopBesideGuessers)
    ->ArgNames({"guessers"})
    ->Args({128})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
