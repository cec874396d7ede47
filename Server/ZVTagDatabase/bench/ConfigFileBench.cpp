// The configuration file of a large plant: 100,000 tags in folders of 50
// (analog, digital, word and string tags with values of their own, a
// template folder and folders linked to it), each step against reading or
// writing the same bytes in one buffer with the same stream classes in the
// same run (the counter "ratio" is the baseline's time divided by ours).
//
// Save: SaveDatabaseConfiguration (stream, temporary file, commit);
// "lock_hold_ms" is the time the stream writer holds the read lock.
// Load: LoadConfigurationFromBinaryFile, with template linking and the
// configuration blocks. Start: load and StartDatabaseInstance to state 4.
// "file_bytes" is the file's size, "peak_rss_MB" the process's peak so far.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFile.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputFile.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "FolderTag.h"
#include "LinkedTagChanges.h"
#include "OutputLog.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVBenchTiming.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

namespace {

constexpr int kTags = 100000;
constexpr int kPerFolder = 50;
constexpr int kLinkedEvery = 10;

using ZVBenchTiming::SecondsSince;

double PeakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Plant {
    ZVTestTempDir folder;
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogNull log;
    std::unique_ptr<CDatabase> database;

    Plant()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        database = Fresh();
        Build(*database);
    }

    std::unique_ptr<CDatabase> Fresh()
    {
        auto db = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        db->SetTestWorkingFolder(folder.Path(), log);
        return db;
    }

    std::string Path() const { return folder.File("Server.zvdbc"); }

    // Named directly: a generated name would search the folder for a free
    // one each time.
    static CDatabaseTagFolder* AddFolder(CDatabase& db, CDatabaseTagFolder& parent, std::string const& name)
    {
        auto folder = std::make_unique<CDatabaseTagFolder>(&db, nullptr);
        folder->SetName(name);
        folder->PopulateDynamicFieldList(&g_Folder);
        CDatabaseTagFolder* added = folder.get();
        parent.InsertTag(folder.release());
        return added;
    }

    static CDatabaseTag* AddTag(CDatabase& db, CDatabaseTagFolder& parent, MetadataTagType const* type,
                                std::string const& name)
    {
        auto tag = std::make_unique<CDatabaseTagDriver>(type, &db, nullptr);
        tag->SetName(name);
        tag->SetObjectType(type);
        CDatabaseTag* added = tag.get();
        parent.InsertTag(tag.release());
        return added;
    }

    void Build(CDatabase& db)
    {
        char const* const types[] = {"InternalAnalog", "InternalDigital", "InternalWord", "InternalString"};
        std::list<CDatabaseTag*> newTags;
        LinkedTagChanges changes;
        CDatabaseTagFolder* templateFolder = AddFolder(db, db, "Template");
        templateFolder->SetTemplateStatus(true);
        auto fill = [&](CDatabaseTagFolder* into, int folderIndex) {
            for (int i = 0; i < kPerFolder; ++i) {
                MetadataTagType const* type = drivers.FindCreatableTagType(types[i % 4]);
                CDatabaseTag* tag = AddTag(db, *into, type, std::string(types[i % 4]) + std::to_string(i));
                if (i % 4 == 0) {
                    tag->SetConfigurationProperty("Units", CValue(std::string("m3/h")));
                    tag->SetConfigurationProperty("MaxScale", CValue(100.0 + folderIndex));
                } else if (i % 4 == 1) {
                    tag->SetConfigurationProperty("TextState1", CValue(std::string("Running")));
                }
            }
        };
        fill(templateFolder, 0);
        int made = kPerFolder;
        for (int folderIndex = 1; made < kTags; ++folderIndex, made += kPerFolder) {
            CDatabaseTagFolder* folder = AddFolder(db, db, "Area" + std::to_string(folderIndex));
            if (folderIndex % kLinkedEvery == 0)
                folder->LinkToTemplateFolder(templateFolder, newTags, changes);
            else
                fill(folder, folderIndex);
        }
        db.UpdateParentFolder(std::string());
    }
};

Plant& ThePlant()
{
    static Plant plant;
    return plant;
}

// The file's bytes read back in one buffer through the same input class.
std::vector<unsigned char> ReadOneBuffer(std::string const& path)
{
    CBinaryInputFile in(BinaryStringLength7Bit);
    in.OpenBinaryFile(CZVFilePath(path));
    std::vector<unsigned char> bytes(in.GetFileSize());
    in.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    return bytes;
}

void BM_SaveConfiguration(benchmark::State& state)
{
    Plant& plant = ThePlant();
    double ours = 0;
    double baseline = 0;
    double lockHold = 0;
    size_t fileBytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!plant.database->SaveDatabaseConfiguration())
            state.SkipWithError("save failed");
        double const seconds = SecondsSince(start);
        ours += seconds;
        state.SetIterationTime(seconds);

        std::vector<unsigned char> const bytes = ReadOneBuffer(plant.Path());
        fileBytes = bytes.size();
        start = std::chrono::steady_clock::now();
        CBinaryOutputFile out(BinaryStringLength7Bit);
        out.OpenTransacted(CZVFilePath(plant.folder.File("Baseline.zvdbc")));
        out.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
        out.CloseAndCommitTransactedFile(nullptr);
        baseline += SecondsSince(start);

        CBinaryOutputFile scratch(BinaryStringLength7Bit);
        scratch.OpenDirect(CZVFilePath(plant.folder.File("Scratch.zvdbc")));
        start = std::chrono::steady_clock::now();
        plant.database->SaveDatabaseConfig(scratch);
        lockHold += SecondsSince(start);
    }
    state.counters["ratio"] = baseline / ours;
    state.counters["lock_hold_ms"] = lockHold * 1000.0 / static_cast<double>(state.iterations());
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["peak_rss_MB"] = PeakMegabytes();
}

// Each iteration: body on a fresh database over the saved file (timed; false
// ends the run with an error), then the file read in one buffer.
void AgainstOneBufferRead(benchmark::State& state, std::function<bool(CDatabase&)> const& body)
{
    Plant& plant = ThePlant();
    plant.database->SaveDatabaseConfiguration();
    double ours = 0;
    double baseline = 0;
    for (auto _ : state) {
        std::unique_ptr<CDatabase> db = plant.Fresh();
        auto start = std::chrono::steady_clock::now();
        bool const ok = body(*db);
        double const seconds = SecondsSince(start);
        if (!ok)
            state.SkipWithError("load or start failed");
        ours += seconds;
        state.SetIterationTime(seconds);
        db->ShutdownDatabaseInstance();

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ReadOneBuffer(plant.Path()));
        baseline += SecondsSince(start);
    }
    state.counters["ratio"] = baseline / ours;
    state.counters["peak_rss_MB"] = PeakMegabytes();
}

void BM_LoadConfiguration(benchmark::State& state)
{
    std::string const path = ThePlant().Path();
    AgainstOneBufferRead(state, [&](CDatabase& db) { return db.LoadConfigurationFromBinaryFile(CZVFilePath(path)) == 2; });
}

void BM_LoadAndStart(benchmark::State& state)
{
    std::string const path = ThePlant().Path();
    AgainstOneBufferRead(state, [&](CDatabase& db) {
        db.InitialiseDatabaseInstance("bench", CZVFilePath(path), false);
        db.StartDatabaseInstance(1 << 20);
        return db.GetState() == CDatabase::StateRunning;
    });
}

// The text form of the same plant against the binary form in the same run:
// export (ExportDatabase into memory) against SaveDatabaseConfig into one
// buffer, and the load of the text file against the load of the binary one,
// each on a fresh database. "text_bytes" is the size of the text.
void BM_ExportText(benchmark::State& state)
{
    Plant& plant = ThePlant();
    double ours = 0;
    double baseline = 0;
    size_t textBytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CTextOutputString text;
        plant.database->ExportDatabase(text);
        double const seconds = SecondsSince(start);
        textBytes = text.GetString().size();
        ours += seconds;
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        BinaryOutputBuffer binary(BinaryStringLength7Bit);
        plant.database->SaveDatabaseConfig(binary);
        baseline += SecondsSince(start);
    }
    state.counters["ratio"] = baseline / ours;
    state.counters["text_bytes"] = static_cast<double>(textBytes);
    state.counters["peak_rss_MB"] = PeakMegabytes();
}

void BM_ImportText(benchmark::State& state)
{
    Plant& plant = ThePlant();
    plant.database->SaveDatabaseConfiguration();
    std::string const textPath = plant.folder.File("Server.txt");
    {
        CTextOutputString text;
        plant.database->ExportDatabase(text);
        std::ofstream(textPath, std::ios::binary | std::ios::trunc) << text.GetString();
    }
    double ours = 0;
    double baseline = 0;
    for (auto _ : state) {
        std::unique_ptr<CDatabase> db = plant.Fresh();
        auto start = std::chrono::steady_clock::now();
        if (db->LoadConfigurationFromTextFile(CZVFilePath(textPath)) != 2)
            state.SkipWithError("text load failed");
        double const seconds = SecondsSince(start);
        ours += seconds;
        state.SetIterationTime(seconds);
        db.reset();

        std::unique_ptr<CDatabase> binary = plant.Fresh();
        start = std::chrono::steady_clock::now();
        binary->LoadConfigurationFromBinaryFile(CZVFilePath(plant.Path()));
        baseline += SecondsSince(start);
    }
    state.counters["ratio"] = baseline / ours;
    state.counters["peak_rss_MB"] = PeakMegabytes();
}

BENCHMARK(BM_ExportText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImportText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveConfiguration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadConfiguration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadAndStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
