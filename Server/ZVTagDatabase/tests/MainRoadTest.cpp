// The tag database's main road, end to end on real files in a temporary
// folder: a blank database is started, a client's edit adds two internal
// tags and a program tag whose logic counts its runs and writes the count to
// one of them, the logic runs on its timer and a client's write completes.
// The configuration is saved and the database stopped and deleted; a new
// database over the same folder loads it, restores the written value and
// runs the logic again from its source file.
//
// The steps are fixture helpers so that a test can chain them: build the
// tree, check a running logic, write, stop, restart.
#include "AlarmFilter.h"
#include "AlarmManager.h"
#include "AlarmNewlyActiveReport.h"
#include "AlarmTags.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "InternalTags.h"
#include "OutputLog.h"
#include "ProgramTag.h"
#include "RecordingRequestCallback.h"
#include "TagConfigurationAndData.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagManager.h"
#include "Value.h"
#include "ZVAlarmData.h"
#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"
#include "ZVTimeInterval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using driver_kit_testing::RecordingCallback;

// How long a step may take before the test gives up on it.
constexpr auto StepLimit = std::chrono::seconds(60);

template <typename T>
T At(std::vector<uint8_t> const& block, unsigned int offset)
{
    T value{};
    if (offset + sizeof value <= block.size())
        std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

// What a running logic has done so far, as the tag database shows it.
struct LogicProgress {
    uint32_t events = 0;         // "ExecutionTimer" EventCount of Logic
    double count = 0;            // Counter's value
    int64_t counterTimeMs = 0;   // Counter's timestamp
};

struct MainRoad : ::testing::Test {
    ZVTestTempDir folder;
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString log;

    // The Core driver's tag types are installed, as in a server: a loaded
    // configuration finds its tags' types among them.
    MainRoad() { drivers.RegisterDriverType(ZVGetDriverType()); }

    // A new database over the folder with a blank configuration, started.
    std::unique_ptr<CDatabase> StartBlank()
    {
        auto db = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        db->SetTestWorkingFolder(folder.Path(), log);
        db->InitialiseBlankDatabase();
        EXPECT_TRUE(db->StartDatabaseInstance(4096)) << log.GetOutputLog();
        return db;
    }

    // Saves the configuration, stops the database and deletes it; the
    // configuration, the run-time data and Logic's source are on disk then.
    void Stop(std::unique_ptr<CDatabase>& db)
    {
        std::string source;
        EXPECT_TRUE(db->GetTagFilePath("Logic", "SourceCode", source));
        EXPECT_TRUE(db->SaveDatabaseConfiguration()) << log.GetOutputLog();
        db->ShutdownDatabaseInstance();
        db.reset();
        for (std::string const& file : {folder.File("Server.zvdbc"), folder.File("Data.zvdat"), source})
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }

    // A new database over the folder, loaded from its configuration file
    // and started.
    std::unique_ptr<CDatabase> Restart()
    {
        auto db = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        db->SetTestWorkingFolder(folder.Path(), log);
        EXPECT_TRUE(db->InitialiseDatabaseInstance("Main", CZVFilePath(folder.File("Server.zvdbc")), false))
            << log.GetOutputLog();
        EXPECT_TRUE(db->StartDatabaseInstance(4096)) << log.GetOutputLog();
        EXPECT_EQ(db->GetState(), CDatabase::StateRunning);
        return db;
    }

    // The client's edit: Counter, Retained and Logic (every 100 ms) as new
    // tags of the root, then Logic's source code, all under the write lock.
    void BuildTree(CDatabase& db)
    {
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        CDatabaseTagDriver* counter = Insert(db, g_InternalAnalog, "Counter");
        CDatabaseTagDriver* retained = Insert(db, g_InternalAnalog, "Retained");
        CDatabaseTagDriver* logic = Insert(db, g_61131Program, "Logic");
        ASSERT_NE(counter, nullptr);
        ASSERT_NE(retained, nullptr);
        ASSERT_NE(logic, nullptr);
        EXPECT_EQ(logic->SetConfigurationProperty(
                      "Interval", CValue(CZVTimeInterval(100 * CZVTimeInterval::Millisecond))),
                  CZVObject::SetChanged);
        CErrorLogToString errors;
        db.PropagateNewTagsToTheTagManager({counter, retained, logic}, TagConfigChangeClientCreate, errors);
        EXPECT_EQ(errors.GetErrorLog(), "");

        std::string const source = ZVTestReadFile(std::string(ZV_TEST_FIXTURES) + "/main_road.st");
        TagFileContent content;
        content.SetNewContent(source.data(), static_cast<unsigned>(source.size()));
        TagFile* file = logic->GetTagFiles()->FindCreateTagFile("SourceCode", db.GetVersion());
        ASSERT_NE(file, nullptr);
        file->UpdateContentMove(std::move(content));
        std::string messages;
        file->GetMessages().GetConsolidatedOutputLogText(messages);
        EXPECT_EQ(messages, "");
    }

    // A tag made as a client's edit makes it: with its parent, named, typed
    // (its files named after it), inserted.
    CDatabaseTagDriver* Insert(CDatabase& db, MetadataTagType const& type, std::string const& name)
    {
        auto tag = std::make_unique<CDatabaseTagDriver>(&type, &db, &db);
        tag->SetName(name);
        tag->SetObjectType(&type);
        if (!db.InsertTag(tag.get()))
            return nullptr;
        tag->UpdateParentFolder(db.GetFullName());
        return tag.release();
    }

    static std::vector<uint8_t> Data(CDatabase& db, std::string const& name)
    {
        CDatabaseTag* tag = db.FindTagByFullName(name);
        EXPECT_NE(tag, nullptr) << name;
        return tag != nullptr ? tag->GetTagConfigurationAndData().GetData().GetData() : std::vector<uint8_t>();
    }

    static LogicProgress Progress(CDatabase& db)
    {
        std::vector<uint8_t> const logic = Data(db, "Logic");
        std::vector<uint8_t> const counter = Data(db, "Counter");
        return {At<uint32_t>(logic, 10), At<double>(counter, 10), At<int64_t>(counter, 0)};
    }

    // Waits until Logic counted at least minEvents timer fires and Counter
    // holds a count the program wrote after `since`; then checks what the
    // tag database shows of both. Returns the progress reached.
    LogicProgress ExpectLogicRuns(CDatabase& db, uint32_t minEvents, LogicProgress const& since)
    {
        auto const deadline = std::chrono::steady_clock::now() + StepLimit;
        LogicProgress now = Progress(db);
        while (now.events < minEvents || now.count <= since.count || now.counterTimeMs <= since.counterTimeMs) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "events " << now.events << ", count " << now.count << "\n" << log.GetOutputLog();
                return now;
            }
            std::this_thread::yield();
            now = Progress(db);
        }
        CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
        std::vector<uint8_t> const logic = Data(db, "Logic");
        EXPECT_EQ(At<uint16_t>(logic, 8), 192);
        CValue code;
        EXPECT_TRUE(db.FindTagByFullName("Logic")->GetTagConfigurationAndData().GetPropertyValue("ExecErrorCode", code));
        EXPECT_TRUE(code.IsZero());
        TagFileCollection const* files = db.FindTagByFullName("Logic")->GetTagFiles();
        for (char const* generated : {"Debug", "Listing"}) {
            TagFile const* file = files->FindTagFile(generated);
            EXPECT_TRUE(file != nullptr && !file->GetContent().IsEmpty()) << generated;
        }
        std::vector<uint8_t> const counter = Data(db, "Counter");
        EXPECT_EQ(At<uint16_t>(counter, 8), 192);
        // A count the program wrote: a whole number of runs, at most as many
        // as the timer fired.
        EXPECT_EQ(now.count, static_cast<double>(static_cast<int64_t>(now.count)));
        EXPECT_LE(now.count, static_cast<double>(At<uint32_t>(logic, 10)));
        return now;
    }

    // A client's "WriteValue" of value to the tag; its completion code.
    uint8_t WriteValue(CDatabase& db, std::string const& name, CValue const& value)
    {
        RecordingCallback callback;
        CClientAccessContext const client("Operator", 0xFFFFFFFF);
        db.GetTagManager().PostTagCommandRequest(client, name, "WriteValue", 1, &value, &callback, {});
        std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
        EXPECT_EQ(done.front().m_Messages, "");
        return done.front().m_Code;
    }
};

void ExpectRetained(CDatabase& db)
{
    std::vector<uint8_t> const retained = MainRoad::Data(db, "Retained");
    EXPECT_EQ(At<double>(retained, 10), 42.0);
    EXPECT_EQ(At<uint16_t>(retained, 8), 192);
}

TEST_F(MainRoad, ABlankDatabaseRunsItsLogicTakesAClientsWriteAndSurvivesARestart)
{
    std::unique_ptr<CDatabase> db = StartBlank();
    BuildTree(*db);
    LogicProgress const first = ExpectLogicRuns(*db, 3, {});
    // The program keeps writing: a higher count with a later timestamp.
    ExpectLogicRuns(*db, first.events + 1, first);
    EXPECT_EQ(WriteValue(*db, "Retained", CValue(42.0)), 0);
    ExpectRetained(*db);
    Stop(db);

    db = Restart();
    ExpectRetained(*db);
    // The logic is built again from its source file and runs on: its timer
    // fires again and Counter receives writes later than its restored value.
    LogicProgress const restored = Progress(*db);
    ExpectLogicRuns(*db, restored.events + 1, {restored.events, 0, restored.counterTimeMs});
    db->ShutdownDatabaseInstance();
}

// A client's edit of a running tag rebuilds its configuration; the tag keeps
// writing into the block the database shows, before and after the edit.
TEST_F(MainRoad, AnEditedRunningTagKeepsWritingIntoTheDatabase)
{
    std::unique_ptr<CDatabase> db = StartBlank();
    BuildTree(*db);
    EXPECT_EQ(WriteValue(*db, "Retained", CValue(42.0)), 0);
    {
        CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
        auto* retained = static_cast<CDatabaseTagDriver*>(db->FindTagByFullName("Retained"));
        ASSERT_NE(retained, nullptr);
        EXPECT_EQ(retained->SetConfigurationProperty("DisplayDigits", CValue(uint32_t{5})), CZVObject::SetChanged);
        CErrorLogToString errors;
        db->UpdateTagManagerForTag(retained, TagConfigChangeClientEdit, errors);
        EXPECT_EQ(errors.GetErrorLog(), "");
    }
    EXPECT_EQ(WriteValue(*db, "Retained", CValue(7.0)), 0);
    std::vector<uint8_t> const retained = Data(*db, "Retained");
    EXPECT_EQ(At<double>(retained, 10), 7.0);
    EXPECT_EQ(At<uint16_t>(retained, 8), 192);
    db->ShutdownDatabaseInstance();
}

// An analog level alarm on an internal tag: clients' writes of the tag raise
// and clear it, and the alarm index reports it while it is newly active.
TEST_F(MainRoad, AnAlarmOnAnInternalTagFollowsClientsWrites)
{
    std::unique_ptr<CDatabase> db = StartBlank();
    {
        CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
        CDatabaseTagDriver* level = Insert(*db, g_InternalAnalog, "Level");
        CDatabaseTagDriver* alarm = Insert(*db, g_AlarmTagAnalogLevel, "LevelAlarm");
        ASSERT_NE(level, nullptr);
        ASSERT_NE(alarm, nullptr);
        EXPECT_EQ(alarm->SetConfigurationProperty("SourceTag", CValue("Level", ET_WSTRING)), CZVObject::SetChanged);
        CErrorLogToString errors;
        db->PropagateNewTagsToTheTagManager({level, alarm}, TagConfigChangeClientCreate, errors);
        EXPECT_EQ(errors.GetErrorLog(), "");
    }
    CClientAccessContext const client("Operator", 0xFFFFFFFF);
    // The alarm's record once its state and sub-condition are those given.
    auto waitForState = [&](uint8_t state, uint8_t subConditionIndex) {
        auto const deadline = std::chrono::steady_clock::now() + StepLimit;
        ZVAlarmData record;
        for (;;) {
            {
                CConfigurationReadLock lock(db->GetTagManager().GetConfigurationLock());
                record.Read(Data(*db, "LevelAlarm"), CAlarmTagAnalogLevel::AlarmDataOffset);
            }
            if ((record.m_NewState == state && record.m_SubConditionIndex == subConditionIndex) ||
                std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::yield();
        }
        EXPECT_EQ(record.m_NewState, state) << log.GetOutputLog();
        EXPECT_EQ(record.m_SubConditionIndex, subConditionIndex);
        return record;
    };
    auto newlyActive = [&](uint32_t last) {
        CConfigurationReadLock lock(db->GetTagManager().GetConfigurationLock());
        AlarmNewlyActiveReport report;
        db->GetAlarmManager().GetNewlyActiveAlarms(client, last, CAlarmFilter(), report);
        std::vector<std::string> names;
        for (auto const& alarm : report.GetAlarms())
            names.push_back(alarm.m_Source + "/" + alarm.m_ConditionName);
        return names;
    };

    EXPECT_EQ(WriteValue(*db, "Level", CValue(85.0)), 0);
    ZVAlarmData const raised = waitForState(3, 1);
    EXPECT_EQ(raised.GetMessageText(), "High");
    EXPECT_EQ(raised.m_Severity, 500);
    EXPECT_NE(raised.m_SequenceNumber, 0u);
    EXPECT_EQ(newlyActive(raised.m_SequenceNumber - 1), std::vector<std::string>{"LevelAlarm/AnalogLevel"});
    EXPECT_EQ(newlyActive(raised.m_SequenceNumber), std::vector<std::string>{});

    EXPECT_EQ(WriteValue(*db, "Level", CValue(50.0)), 0);
    ZVAlarmData const cleared = waitForState(1, 0);
    EXPECT_EQ(cleared.m_SequenceNumber, raised.m_SequenceNumber);
    db->ShutdownDatabaseInstance();
}

} // namespace ZV_TEST_FILE_ID
