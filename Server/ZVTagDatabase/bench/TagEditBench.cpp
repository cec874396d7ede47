// One configuration edit of a running database at 1,000, 10,000 and 100,000
// tags in folders of 50: a client adds a tag, renames it, changes one of its
// properties, moves it to another folder and deletes it, through the
// database's public operations, each timed on its own (the median of the
// rounds). A tenth of the tags own files that name other tags (programs,
// calculations and text files, in turn); the others are InternalAnalog tags.
//
// The baseline is the same edits on a database of 1,000 tags measured in the
// same run: "ratio_<edit>" is the time at this size divided by the time at
// 1,000 tags; "ratio" is the largest of them. An edit whose cost does not
// depend on the size of the database keeps every ratio near 1 (the goal at
// 100,000 tags is 2 at most). A rename and a move each append one synced
// record to the rename journal of the plant's working folder and move the
// tag's files; none writes the configuration file. A rename or a move looks
// for references to the tag in the files of the tags that may name it, so
// the file owners cost it nothing as long as none of them does.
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
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "Value.h"
#include "ZVBenchTiming.h"
#include "ZVTestTempDir.h"

namespace {

constexpr int kBaselineTags = 1000;
constexpr int kPerFolder = 50;
constexpr int kRounds = 7;
// One tag in this many owns files.
constexpr int kFileOwnerEvery = 10;
// A day: the programs and calculations never run while the edits are timed.
constexpr int kDaySeconds = 24 * 3600;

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
        MetadataTagType const* owners[] = {drivers.FindCreatableTagType("Program"),
                                           drivers.FindCreatableTagType("CalculatedAnalog"),
                                           drivers.FindCreatableTagType("GUITextFile")};
        int owned = 0;
        for (int made = 0, folderIndex = 1; made < tags; ++folderIndex) {
            auto area = std::make_unique<CDatabaseTagFolder>(database.get(), nullptr);
            area->SetName("Area" + std::to_string(folderIndex));
            area->PopulateDynamicFieldList(&g_Folder);
            CDatabaseTagFolder* into = area.get();
            database->InsertTag(area.release());
            for (int i = 0; i < kPerFolder && made < tags; ++i, ++made) {
                bool const owner = (made + 1) % kFileOwnerEvery == 0;
                MetadataTagType const* type = owner ? owners[owned++ % 3] : analog;
                auto tag = std::make_unique<CDatabaseTagDriver>(type, database.get(), nullptr);
                tag->SetName((owner ? "Logic" : "Level") + std::to_string(i));
                tag->SetObjectType(type);
                CDatabaseTagDriver* placed = tag.get();
                into->InsertTag(tag.release());
                if (owner)
                    GiveFile(*placed, folderIndex);
            }
        }
        database->UpdateParentFolder(std::string());
        database->InitialiseBlankDatabase();
        database->StartDatabaseInstance(4096);
    }
    ~EditPlant() { database->ShutdownDatabaseInstance(); }

    // The owner's file names two tags of its folder and one of the next.
    static void GiveFile(CDatabaseTagDriver& tag, int folderIndex)
    {
        std::string const here = "Area" + std::to_string(folderIndex);
        std::string const next = "Area" + std::to_string(folderIndex + 1);
        std::string const type = tag.GetMetadataTagType()->GetTypeName();
        std::string text;
        std::string file;
        if (type == "Program") {
            tag.SetConfigurationProperty("Interval", CValue(CZVTimeInterval(kDaySeconds * CZVTimeInterval::Second)));
            file = "SourceCode";
            text = "PROGRAM MAIN\n    %'" + here + ".Level1' := %'" + here + ".Level2' + %'" + next +
                   ".Level3';\nEND_PROGRAM\n";
        } else if (type == "CalculatedAnalog") {
            tag.SetConfigurationProperty("UpdateInterval",
                                         CValue(CZVTimeInterval(kDaySeconds * CZVTimeInterval::Second)));
            file = "Calculation";
            text = "%'" + here + ".Level1' + %'" + here + ".Level2' * %'" + next + ".Level3'";
        } else {
            file = "Text";
            text = "Levels " + here + ".Level1, " + here + ".Level2 and " + next + ".Level3 of the area.";
        }
        // Made apart from the tree, the tag's files took the name it had then.
        tag.GetTagFiles()->SetNewFullName(tag.GetFullName());
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        if (TagFile* filled = tag.GetTagFiles()->FindCreateTagFile(file, CDatabaseTag::kDatabaseVersion))
            filled->UpdateContentMove(std::move(content));
    }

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
