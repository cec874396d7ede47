// One configuration edit of a running database at 1,000, 10,000 and 100,000
// tags (InternalAnalog tags in folders of 50): a client adds a tag, renames
// it, changes one of its properties, moves it to another folder and deletes
// it, through the database's public operations, each timed on its own (the
// median of the rounds).
//
// The baseline is the same edits on a database of 1,000 tags measured in the
// same run: "ratio_<edit>" is the time at this size divided by the time at
// 1,000 tags; "ratio" is the largest of them. An edit whose cost does not
// depend on the size of the database keeps every ratio near 1 (the goal at
// 100,000 tags is 2 at most). A rename and a move each append one synced
// record to the rename journal of the plant's working folder and move the
// tag's files; none writes the configuration file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "LinkedTagChanges.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFileList.h"
#include "Value.h"
#include "ZVBenchTiming.h"
#include "ZVTestTempDir.h"

namespace {

constexpr int kBaselineTags = 1000;
constexpr int kPerFolder = 50;
constexpr int kRounds = 7;

using ZVBenchTiming::SecondsSince;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A running database of the given number of tags.
struct EditPlant {
    ZVTestTempDir folder;
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogNull log;
    std::unique_ptr<CDatabase> database;
    CClientAccessContext admin {"admin", CSecuritySettingsAccessRights::Full};
    int rounds = 0;

    explicit EditPlant(int tags)
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        database->SetTestWorkingFolder(folder.Path(), log);
        MetadataTagType const* analog = drivers.FindCreatableTagType("InternalAnalog");
        for (int made = 0, folderIndex = 1; made < tags; ++folderIndex) {
            auto area = std::make_unique<CDatabaseTagFolder>(database.get(), nullptr);
            area->SetName("Area" + std::to_string(folderIndex));
            area->PopulateDynamicFieldList(&g_Folder);
            CDatabaseTagFolder* into = area.get();
            database->InsertTag(area.release());
            for (int i = 0; i < kPerFolder && made < tags; ++i, ++made) {
                auto tag = std::make_unique<CDatabaseTagDriver>(analog, database.get(), nullptr);
                tag->SetName("Level" + std::to_string(i));
                tag->SetObjectType(analog);
                into->InsertTag(tag.release());
            }
        }
        database->UpdateParentFolder(std::string());
        database->InitialiseBlankDatabase();
        database->StartDatabaseInstance(4096);
    }
    ~EditPlant() { database->ShutdownDatabaseInstance(); }

    struct Costs {
        std::vector<double> add, rename, set, move, remove;
    };

    // One round of the edits (Area1, moved to Area2); false when one failed.
    bool Round(Costs& costs)
    {
        CErrorLogToString errors;
        LinkedTagChanges changes;
        CTagFileList files;
        std::string name;
        std::string fullName;
        auto start = std::chrono::steady_clock::now();
        bool ok = database->AddNewTag(admin, "Area1", "InternalAnalog", name, fullName, changes, errors);
        costs.add.push_back(SecondsSince(start));
        std::string const renamed = "Edited" + std::to_string(++rounds);
        start = std::chrono::steady_clock::now();
        ok = ok && database->RenameTag(admin, fullName, renamed, files, changes, errors);
        costs.rename.push_back(SecondsSince(start));
        std::string const renamedFull = "Area1." + renamed;
        start = std::chrono::steady_clock::now();
        ok = ok && database->SetTagConfigProp(admin, renamedFull, "MaxScale", CValue(200.0 + rounds), errors);
        costs.set.push_back(SecondsSince(start));
        start = std::chrono::steady_clock::now();
        ok = ok && database->MoveTag(admin, renamedFull, "Area2", files, changes, errors);
        costs.move.push_back(SecondsSince(start));
        std::string const movedFull = "Area2." + renamed;
        start = std::chrono::steady_clock::now();
        ok = ok && database->DeleteTag(admin, movedFull, changes, errors);
        costs.remove.push_back(SecondsSince(start));
        return ok;
    }
};

std::map<int, EditPlant*>& Plants()
{
    static std::map<int, EditPlant*> plants;
    return plants;
}

// Stops every plant's database before the process's static objects go: its
// threads would otherwise still be running while they are destroyed.
void ShutdownPlants()
{
    for (auto& [tags, plant] : Plants()) {
        if (plant != nullptr)
            plant->database->ShutdownDatabaseInstance();
        plant = nullptr;
    }
}

// Built once per size and kept until the process ends (never destroyed: the
// driver types they use may be gone by the time static objects go). Each
// plant registers the shutdown after it is built, so that it runs before any
// static object the plant made is destroyed.
EditPlant& PlantOf(int tags)
{
    EditPlant*& plant = Plants()[tags];
    if (plant == nullptr) {
        plant = new EditPlant(tags);
        std::atexit(ShutdownPlants);
    }
    return *plant;
}

void BM_OneEditAtScale(benchmark::State& state)
{
    int const tags = static_cast<int>(state.range(0));
    EditPlant& baseline = PlantOf(kBaselineTags);
    EditPlant& plant = PlantOf(tags);
    EditPlant::Costs ours;
    EditPlant::Costs base;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            // Interleaved, so that both sizes see the same machine load.
            if (!baseline.Round(base) || !plant.Round(ours)) {
                state.SkipWithError("an edit failed");
                return;
            }
        }
    }
    double largest = 0;
    auto const report = [&](char const* edit, std::vector<double> const& at, std::vector<double> const& at1k) {
        double const seconds = Median(at);
        double const ratio = seconds / Median(at1k);
        state.counters[std::string(edit) + "_us"] = seconds * 1e6;
        state.counters[std::string("ratio_") + edit] = ratio;
        largest = std::max(largest, ratio);
    };
    report("add", ours.add, base.add);
    report("rename", ours.rename, base.rename);
    report("set", ours.set, base.set);
    report("move", ours.move, base.move);
    report("delete", ours.remove, base.remove);
    state.counters["ratio"] = largest;
}

BENCHMARK(BM_OneEditAtScale)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
