// A whole main/standby session for a plant of 100,000 tags (folders of 50
// analog and digital tags, some with values of their own): the hierarchy,
// then configuration and data batches until none is left, each applied by a
// fresh standby in its own folder and its reply fed back. The baseline in the
// same run is "Server.zvdbc" saved and loaded into a fresh database, the
// other way the same tree reaches a second server (the counter "ratio" is
// the baseline's time divided by the session's).
//
// "batches" and "body_MB" count what went to the standby; "hold_ms_max" and
// "hold_ms_mean" are the standby's write-lock hold per batch (each standby
// operation holds it throughout).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "OutputLog.h"
#include "StandbyTransferPlant.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

namespace {

using namespace standby_transfer_plant;

struct Servers {
    ZVTestTempDir mainFolder;
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogNull log;
    std::unique_ptr<CDatabase> main;

    Servers()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        main = Fresh(mainFolder);
        main->InitialiseBlankDatabase();
        BuildPlant(*main, drivers);
    }

    std::unique_ptr<CDatabase> Fresh(ZVTestTempDir const& folder)
    {
        auto db = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        db->SetTestWorkingFolder(folder.Path(), log);
        return db;
    }
};

Servers& TheServers()
{
    static Servers servers;
    return servers;
}

void BM_FullSession(benchmark::State& state)
{
    Servers& servers = TheServers();
    double ours = 0;
    double baseline = 0;
    SessionFigures figures;
    for (auto _ : state) {
        ZVTestTempDir standbyFolder;
        std::unique_ptr<CDatabase> standby = servers.Fresh(standbyFolder);
        standby->InitialiseBlankDatabase();
        figures = SessionFigures();
        auto start = std::chrono::steady_clock::now();
        RunSession(*servers.main, *standby, figures);
        double const seconds = SecondsSince(start);
        ours += seconds;
        state.SetIterationTime(seconds);

        ZVTestTempDir copyFolder;
        std::unique_ptr<CDatabase> copy = servers.Fresh(copyFolder);
        start = std::chrono::steady_clock::now();
        bool const saved = servers.main->SaveDatabaseConfiguration();
        bool const loaded =
            copy->LoadConfigurationFromBinaryFile(CZVFilePath(servers.main->GetConfigurationFilePath())) == 2;
        baseline += SecondsSince(start);
        if (!saved || !loaded)
            state.SkipWithError("baseline save or load failed");
    }
    state.counters["ratio"] = baseline / ours;
    state.counters["batches"] = figures.batches;
    state.counters["body_MB"] = figures.bytes / 1e6;
    state.counters["hold_ms_max"] = figures.holdMax * 1000.0;
    state.counters["hold_ms_mean"] = figures.batches != 0 ? figures.holdTotal * 1000.0 / figures.batches : 0;
}

BENCHMARK(BM_FullSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
