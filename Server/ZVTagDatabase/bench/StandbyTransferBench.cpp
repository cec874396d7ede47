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

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTagVisitors.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "OutputLog.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

namespace {

constexpr int kTags = 100000;
constexpr int kPerFolder = 50;
constexpr unsigned short kLinkVersion = 69;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
        MetadataTagType const* analog = drivers.FindCreatableTagType("InternalAnalog");
        MetadataTagType const* digital = drivers.FindCreatableTagType("InternalDigital");
        for (int made = 0, f = 0; made < kTags; ++f) {
            auto folder = std::make_unique<CDatabaseTagFolder>(main.get(), nullptr);
            folder->SetName("Area" + std::to_string(f));
            folder->PopulateDynamicFieldList(&g_Folder);
            CDatabaseTagFolder* area = folder.get();
            main->InsertTag(folder.release());
            for (int i = 0; i < kPerFolder; ++i, ++made) {
                MetadataTagType const* type = i % 2 == 0 ? analog : digital;
                auto tag = std::make_unique<CDatabaseTagDriver>(type, main.get(), nullptr);
                tag->SetName("Tag" + std::to_string(i));
                tag->SetObjectType(type);
                if (i % 2 == 0)
                    tag->SetConfigurationProperty("Units", CValue(std::string("m3/h")));
                area->InsertTag(tag.release());
            }
        }
        main->UpdateParentFolder(std::string());
        CErrorLog errors(&log);
        DatabaseTagOperationCreateTagConfigurationAndData build(main.get(), errors);
        main->ForEachDriverTag(build, false);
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

struct SessionFigures {
    int batches = 0;
    double bytes = 0;
    double holdMax = 0;
    double holdTotal = 0;

    // Times one standby operation on the body; its reply comes back in reply.
    template <typename Apply> void Batch(BinaryOutputBuffer const& body, Apply&& apply)
    {
        ++batches;
        bytes += body.GetTotalDataSize();
        CBinaryInputFromBinaryOutputBuffer in(body);
        auto const start = std::chrono::steady_clock::now();
        apply(in);
        double const hold = SecondsSince(start);
        holdMax = std::max(holdMax, hold);
        holdTotal += hold;
    }
};

void RunSession(CDatabase& main, CDatabase& standby, SessionFigures& figures)
{
    main.MarkConfigurationForTransfer();
    BinaryOutputBuffer hierarchy(BinaryStringLength7Bit);
    main.SaveDatabaseHierarchyForMerge(kLinkVersion, hierarchy);
    bool merged = false;
    figures.Batch(hierarchy, [&](CBinaryInput& in) { merged = standby.MergeDatabaseHierarchy(kLinkVersion, in); });
    main.SaveDatabaseHierarchyForMergeCompleted(merged);
    for (bool config : {true, false}) {
        int cursor = CDatabase::kStandbyFirstCursor;
        for (;;) {
            BinaryOutputBuffer body(BinaryStringLength7Bit);
            bool const wrote = config ? main.SaveConfigurationChanges(kLinkVersion, cursor, body)
                                      : main.SaveDataChanges(kLinkVersion, cursor, body);
            if (!wrote)
                break;
            BinaryOutputBuffer reply(BinaryStringLength7Bit);
            figures.Batch(body, [&](CBinaryInput& in) {
                if (config)
                    standby.LoadConfigurationChanges(kLinkVersion, in, reply);
                else
                    standby.LoadDataChanges(kLinkVersion, in, reply);
            });
            CBinaryInputFromBinaryOutputBuffer replyIn(reply);
            if (config)
                main.SaveConfigurationChangesCompleted(kLinkVersion, replyIn);
            else
                main.SaveDataChangesCompleted(kLinkVersion, replyIn);
        }
    }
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
