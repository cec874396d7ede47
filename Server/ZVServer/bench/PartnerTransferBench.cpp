// The first transfer of a plant of 100,000 tags from a main server to its
// standby over the partner link: two native servers on 127.0.0.1, each with
// its own tag database and state manager, partners over TLS with the
// other's certificate pinned, as in the redundant-pair tests. The time runs
// from the main's connect-back to its "Transfer #1 completed". The baseline
// in the same run is the same session applied in one process (the main's
// batches handed straight to a fresh standby database); the counter "ratio"
// is the baseline's time divided by the link's, "MB_per_s" the link's rate.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "RedundantPairSupport.h"
#include "RunningDatabaseServer.h"
#include "StandbyTransferPlant.h"
#include "ZVTestTempDir.h"

namespace {

using namespace zvsvrtest;
using namespace standby_transfer_plant;

std::string NewState(char const* state)
{
    return std::string("New State '") + state + "'";
}

constexpr int kWaitMs = 600000;

// One pair up to the standby synchronising and the main about to connect
// back; false (with the reason in error) when a step never happens.
struct PartnerPair {
    ZVTestTempDir config;
    PairClock clock;
    RunningDatabaseServer main {false};
    RunningDatabaseServer standby {false};
    std::string error;

    PartnerPair() { BuildPlant(*main.db, main.harness.drivers); }
    ~PartnerPair()
    {
        PairManager(standby.harness).StopServerStateManager();
        PairManager(main.harness).StopServerStateManager();
    }

    void Advance(int seconds)
    {
        clock.Advance(seconds);
        PairManager(main.harness).OnStateManagerClockMoved();
        PairManager(standby.harness).OnStateManagerClockMoved();
    }

    bool Step(bool done, char const* what)
    {
        if (!done && error.empty())
            error = what;
        return done;
    }

    bool StartPair()
    {
        std::string const phrase = config.File("phrase");
        std::ofstream(phrase) << "two of a kind\n";
        chmod(phrase.c_str(), 0600);
        std::string const& certificate = TestCertificate::Get().pemPath;
        return Step(main.harness.started && standby.harness.started && TestCertificate::Get().ok,
                    "the servers did not start") &&
               Step(ConfigurePartner(main.harness, standby.harness.Port(), phrase, certificate, clock, error) &&
                        ConfigurePartner(standby.harness, main.harness.Port(), phrase, certificate, clock, error),
                    "bad partner arguments") &&
               Step(PairManager(main.harness).StartServerStateManager() &&
                        main.harness.log.WaitFor(NewState("MainWithoutStandby"), kWaitMs),
                    "the main did not start") &&
               Step(PairManager(standby.harness).StartServerStateManager() &&
                        standby.harness.log.WaitFor(NewState("StandbySynchronising"), kWaitMs),
                    "the standby did not start") &&
               Step(main.harness.log.WaitFor("MainWithoutStandby, new server authorized", kWaitMs) &&
                        main.harness.log.WaitForCount("New connection timeout", 2, kWaitMs),
                    "the standby was not authorised");
    }

    bool FirstTransfer()
    {
        Advance(2);
        return Step(main.harness.log.WaitFor("Transfer #1 completed", kWaitMs), "the transfer did not complete");
    }
};

void BM_PartnerLinkTransfer(benchmark::State& state)
{
    double link = 0;
    double baseline = 0;
    SessionFigures figures;
    for (auto _ : state) {
        auto pair = std::make_unique<PartnerPair>();
        if (!pair->StartPair()) {
            state.SkipWithError(pair->error.c_str());
            return;
        }
        auto start = std::chrono::steady_clock::now();
        bool const transferred = pair->FirstTransfer();
        double const seconds = SecondsSince(start);
        if (!transferred) {
            state.SkipWithError(pair->error.c_str());
            return;
        }
        link += seconds;
        state.SetIterationTime(seconds);

        // The same session in one process, from the same main database.
        ZVTestTempDir copyFolder;
        CDatabase& main = *pair->main.db;
        COutputLogNull log;
        CDatabase standby(pair->main.harness.drivers, nullptr, pair->main.formats, pair->main.parameters, &log);
        standby.SetTestWorkingFolder(copyFolder.Path(), log);
        standby.InitialiseBlankDatabase();
        figures = SessionFigures();
        start = std::chrono::steady_clock::now();
        RunSession(main, standby, figures);
        baseline += SecondsSince(start);
    }
    state.counters["ratio"] = link > 0 ? baseline / link : 0;
    state.counters["MB_per_s"] = link > 0 ? figures.bytes * state.iterations() / link / 1e6 : 0;
    state.counters["body_MB"] = figures.bytes / 1e6;
    state.counters["batches"] = figures.batches;
}

BENCHMARK(BM_PartnerLinkTransfer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
