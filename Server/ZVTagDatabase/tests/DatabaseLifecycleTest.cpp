/*
 * Follows a tag database through its states, from constructed to stopped, running and deleted, and
 * checks what the steps leave behind in logs, folders, threads, run-time tags and files. A
 * configuration has to be there before a start, a stop saves the values that the next start reads,
 * and a deleted database refuses to start again. The lifecycle tests keep their files in a
 * temporary folder and use a fake driver whose tags hold values a test can set and read back.
 * Other tests cover the event queue, the id index, the history store, readers running beside
 * starts and stops, and the generation number claimed at a start.
 */
#include "TreeTestSupport.h"

#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "EventLogStore.h"
#include "DriverType.h"
#include "FakePlugin.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "TagDatabaseModule.h"
#include "TagDatabaseSummary.h"
#include "TagManager.h"
#include "TagStatusReport.h"
#include "Value.h"
#include "ZVTestTempDir.h"
#include "EventQueue.h"
#include "TimeSeriesTags.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A path that stat cannot read counts as no folder, so a missing path gives false and not an
// error.
bool IsFolder(std::string const& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for files and folders alike.
bool Exists(std::string const& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// How many threads of this process carry the name (cut to the 15
// characters a thread name holds).
int ThreadsNamed(std::string name)
{
    // "FB Command Queue" has 16 characters, so the system reports it as "FB Command Queu". Without
    // the same cut here it would not match.
    name.resize(std::min<size_t>(name.size(), 15));
    int count = 0;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // A thread can end between the listing and this read. The read then fails and the thread
        // is not counted.
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

// A thread names itself once it runs: waits (at most 30 s) for the count.
bool WaitForThreadsNamed(std::string const& name, int expected)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Compares for equality, so one thread too many also keeps it waiting and ends in false.
    while (ThreadsNamed(name) != expected)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

// Whether the lines appear in the log in this order.
void ExpectInOrder(std::string const& text, std::vector<std::string> const& lines)
{
    size_t at = 0;
    for (std::string const& line : lines) {
        size_t const found = text.find(line, at);
        // A failed ASSERT leaves only this helper; the calling test goes on after it.
        ASSERT_NE(found, std::string::npos) << "'" << line << "' not after offset " << at << " in\n" << text;
        // The search goes on behind the match, so a line listed twice has to appear twice.
        at = found + line.size();
    }
}

// Adds a working folder and the fake driver to the tree fixture. It has no destructor that stops
// the database, and its folder is destroyed before the base's db, so a test that starts the
// database should also stop it.
struct LifecycleFixture : TreeFixture {
    ZVTestTempDir folder;
    CTagManager& manager = db.GetTagManager();

    LifecycleFixture()
    {
        // The result is not needed here; the call is made for its effect, before a test adds a
        // fake tag.
        FakePluginGetDriverType();
        db.SetTestWorkingFolder(folder.Path(), log);
    }

    // Null when no run-time tag has the name, and also when the tag found is not a CFakeTag.
    CFakeTag* RunTime(std::string const& name) { return dynamic_cast<CFakeTag*>(manager.FindDriverTag(name)); }
};

TEST_F(TreeFixture, ANewDatabaseHoldsOnlyItself)
{
    EXPECT_EQ(db.GetVersion(), 378u);
    EXPECT_EQ(db.GetState(), CDatabase::StateConstructed);
    // Id 0 belongs to the database itself, which is why a database without tags still reports a
    // total of "1" below.
    EXPECT_EQ(db.FindTagById(0), &db);
    EXPECT_EQ(db.FindTagById(1), nullptr);
    TagDatabaseSummary summary;
    db.GetTagDatabaseSummary(summary);
    ASSERT_FALSE(summary.GetSamples().empty());
    EXPECT_EQ(summary.GetSamples()[0].m_Name, "Total Tags");
    EXPECT_EQ(summary.GetSamples()[0].m_Value, "1");
}

TEST_F(TreeFixture, EventsGoToTheDriverManagersQueue)
{
    // The first two calls give a message number that is turned into text, with the path filled in
    // for 924. The third passes its source and text as they are.
    db.LogSimpleEvent(CDatabase::kEventSeverity, CDatabase::kEventCategory, g_TagDatabaseModule, 924, "/cfg/a.zvdbc");
    db.LogSimpleEvent(CDatabase::kEventSeverity, CDatabase::kEventCategory, g_TagDatabaseModule, 925);
    db.LogSimpleEvent(500, 3, "Elsewhere", "plain text");

    struct Expected {
        uint16_t severity;
        uint8_t category;
        std::string source;
        std::string message;
    } const expected[] = {
        {1000, 16, "Velmarck SCADA", "The configuration file '/cfg/a.zvdbc' is invalid and could not be loaded."},
        {1000, 16, "Velmarck SCADA", "Configuration successfully loaded and running."},
        {500, 3, "Elsewhere", "plain text"},
    };
    CEventQueue taken;
    drivers.GetEventLogQueue().GetAllEvents(taken);
    auto const& events = taken.GetEvents();
    // Has to be an ASSERT: the loop below indexes expected once per event and would run past its
    // end if there were more events than rows.
    ASSERT_EQ(events.size(), std::size(expected));
    size_t i = 0;
    for (auto const& event : events) {
        EventRecord const& record = event.m_Record;
        Expected const& want = expected[i++];
        EXPECT_EQ(record.m_Severity, want.severity);
        EXPECT_EQ(record.m_EventCategoryId, want.category);
        // The record stores a length beside each text, so the strings are built from pointer and
        // length and need no terminator.
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(record.m_Source), record.m_SourceLength), want.source);
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(record.m_Message), record.m_MessageLength), want.message);
    }
}

TEST_F(TreeFixture, SetObjectIdKeepsTheEarlierTagInTheIndex)
{
    CDatabaseTagFolder* first = Folder(db, "First");
    CDatabaseTagFolder* second = Folder(db, "Second");
    int const taken = first->GetHostObjectId();
    // Gives Second the id that First holds. Second takes on the number, but a lookup by that id
    // still finds First.
    db.SetObjectId(taken, second);
    EXPECT_EQ(second->GetHostObjectId(), taken);
    EXPECT_EQ(db.FindTagById(taken), first);
    // Also moves the counter for new tags: after 40 is set by hand, the next tag created gets 41.
    db.SetObjectId(40, second);
    CDatabaseTagFolder* third = Folder(db, "Third");
    EXPECT_EQ(third->GetHostObjectId(), 41);
}

TEST_F(LifecycleFixture, TestWorkingFolderMakesItsFolders)
{
    EXPECT_TRUE(IsFolder(folder.File("HistoricData")));
    EXPECT_TRUE(IsFolder(folder.File("DriverLogs")));
    EXPECT_EQ(db.GetParameters().m_DriverLogLevel, 12u);
    EXPECT_EQ(manager.GetDriverLogLevel(), 12);
    EXPECT_EQ(db.GetParameters().m_WorkingFolder, folder.Path());

    // A path under a regular file cannot hold folders, whoever runs it.
    std::ofstream(folder.File("plain")) << "x";
    COutputLogToString failures;
    db.SetTestWorkingFolder(folder.File("plain"), failures);
    ExpectInOrder(failures.GetOutputLog(), {"*** Failed to create HistoricData folder: Not a directory",
                                            "*** Failed to create DriverLogs folder: Not a directory"});
    // The failures go to the log only; the log level is set as before.
    EXPECT_EQ(db.GetParameters().m_DriverLogLevel, 12u);
}

TEST_F(LifecycleFixture, StartAndStopRunTheRunTimeTags)
{
    CDatabaseTagDriver* tag = Tag(db, FakePluginTagType(), "T");
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    // Tags below a template folder are configured but get no run-time tag, so "Templates.Inside"
    // has to be missing after the start.
    templates->SetTemplateStatus(true);
    Tag(*templates, FakePluginTagType(), "Inside");

    // Refused before a configuration is there.
    EXPECT_FALSE(db.StartDatabaseInstance(1000));
    EXPECT_NE(log.GetOutputLog().find("***** Request to start when not running or stopped"), std::string::npos);
    EXPECT_FALSE(db.SaveDatabaseData());

    // Takes the database from constructed to stopped, the state from which a start is accepted.
    db.InitialiseBlankDatabase();
    EXPECT_EQ(db.GetState(), CDatabase::StateStopped);
    EXPECT_NE(log.GetOutputLog().find("Initialise blank database..."), std::string::npos);

    log.Clear();
    EXPECT_TRUE(db.StartDatabaseInstance(4096));
    EXPECT_EQ(db.GetState(), CDatabase::StateRunning);
    // The tag file groups are loaded from the highest number down to 0, and this order is part of
    // the check.
    ExpectInOrder(log.GetOutputLog(),
                  {"Start database...", "  Max size of a log file set = 4096", "Load tag file group 3...",
                   "Load tag file group 2...", "Load tag file group 1...", "Load tag file group 0..."});
    ASSERT_NE(RunTime("T"), nullptr);
    EXPECT_EQ(RunTime("Templates.Inside"), nullptr);
    EXPECT_NE(manager.FindDriverTagEntry(static_cast<unsigned int>(tag->GetHostObjectId())), nullptr);
    EXPECT_TRUE(db.GetDatabaseHierarchyState().IsModified());
    // A new thread may not have set its name yet, so the count is waited for. Exactly one thread
    // of each name is expected.
    EXPECT_TRUE(WaitForThreadsNamed("FB Command Queue", 1));
    EXPECT_TRUE(WaitForThreadsNamed("HisDataStore", 1));
    // The driver's task keeps its log files in "DriverLogs".
    std::string const driverLog = folder.File("DriverLogs/" + FakePluginGetDriverType()->GetDriverName() + "_001.log");
    EXPECT_TRUE(Exists(driverLog));
    // A test comment goes into the task's own log files, not the server's.
    log.Clear();
    db.SendTestCommentToLogFiles("-- test comment --");
    {
        // Read straight after the call, so the comment must have reached the file by the time
        // SendTestCommentToLogFiles returns.
        std::ifstream in(driverLog);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("-- test comment --"), std::string::npos) << text.str();
    }
    EXPECT_EQ(log.GetOutputLog().find("-- test comment --"), std::string::npos);

    // Running already: nothing happens.
    CFakeTag* const running = RunTime("T");
    EXPECT_TRUE(db.StartDatabaseInstance(4096));
    // The same pointer shows that the second start kept the tag and did not build a new one.
    EXPECT_EQ(RunTime("T"), running);

    // Run-time state survives a stop and a start through "Data.zvdat".
    {
        // The database is running here, so the values are changed under the write lock, and the
        // lock is released before the stop, which needs it to delete the tags.
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        running->m_Count = 4242;
        running->m_Values = {7, -8};
    }
    log.Clear();
    db.ShutdownDatabaseInstance();
    EXPECT_EQ(db.GetState(), CDatabase::StateStopped);
    EXPECT_TRUE(manager.GetDriverTags().empty());
    EXPECT_TRUE(Exists(folder.File("Data.zvdat")));
    // No wait this time: the stop has to have ended its threads before it returns.
    EXPECT_EQ(ThreadsNamed("FB Command Queue"), 0);
    EXPECT_EQ(ThreadsNamed("HisDataStore"), 0);
    EXPECT_NE(log.GetOutputLog().find("Stop database instance..."), std::string::npos);
    // A second stop from the stopped state is silent. The complaint is left for a state that is
    // neither running nor stopped, as at the end of this test.
    db.ShutdownDatabaseInstance();
    EXPECT_EQ(log.GetOutputLog().find("**** Request to stop"), std::string::npos);

    // Not running: nothing saved.
    std::remove(folder.File("Data.zvdat").c_str());
    EXPECT_FALSE(db.SaveDatabaseData());
    EXPECT_FALSE(Exists(folder.File("Data.zvdat")));
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    // The values are set only after this save, so the 4242 read back further down must come from
    // the save made by the stop.
    ASSERT_TRUE(db.SaveDatabaseData());
    {
        CConfigurationWriteLock lock(manager.GetConfigurationLock());
        RunTime("T")->m_Count = 4242;
        RunTime("T")->m_Values = {7, -8};
    }
    db.ShutdownDatabaseInstance();
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    ASSERT_NE(RunTime("T"), nullptr);
    {
        // Only a read lock is needed, since the values are just compared.
        CConfigurationReadLock lock(manager.GetConfigurationLock());
        EXPECT_EQ(RunTime("T")->m_Count, 4242u);
        EXPECT_EQ(RunTime("T")->m_Values, (std::vector<int64_t>{7, -8}));
        // A database started again (a server that stepped down and later
        // takes over) runs its tags' tasks again.
        ASSERT_NE(RunTime("T")->GetTask(), nullptr);
        EXPECT_TRUE(RunTime("T")->GetTask()->IsRunning());
    }

    db.ShutdownDatabaseInstance();
    log.Clear();
    db.DeleteDatabaseInstance();
    EXPECT_EQ(db.GetState(), CDatabase::StateDeleted);
    EXPECT_NE(log.GetOutputLog().find("Delete database instance..."), std::string::npos);
    // Deleting is final: a start is refused as it was before the configuration, and the stop below
    // is now reported as well.
    EXPECT_FALSE(db.StartDatabaseInstance(4096));
    EXPECT_NE(log.GetOutputLog().find("***** Request to start when not running or stopped"), std::string::npos);
    db.ShutdownDatabaseInstance();
    EXPECT_NE(log.GetOutputLog().find("**** Request to stop database when not running or stopped"),
              std::string::npos);
}

// Values the tags logged while the database ran are on disk once it stopped,
// and a start over the same folder keeps every one of them.
TEST_F(LifecycleFixture, HistoryRecordsSurviveAStopAndAStart)
{
    db.InitialiseBlankDatabase();
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    CHistoricDataIndex& index = db.GetHistoricDataStore().GetIndex();
    uint32_t id = 0;
    // No tag named "Plant.Level" is configured; the table is asked for directly from the index of
    // the running database.
    CHistoricDataTable* table = index.AddHistoricTag("Plant.Level", ET_LREAL, id);
    ASSERT_NE(table, nullptr);
    // One second is 10000000 units, so a unit is 100 ns. The 50 records lie at Noon to Noon + 49 s
    // and hold the values 0 to 73.5.
    constexpr long long Noon = 133549776000000000LL, Second = 10000000;
    constexpr int Records = 50;
    std::vector<unsigned char> record;
    for (int i = 0; i < Records; ++i) {
        ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(i * 1.5), 192, Noon + i * Second,
                                                                  record));
        table->WriteNewRecord(Noon + i * Second, record.data());
    }
    // Gives back the reference from AddHistoricTag before the stop. The counting lambda below gets
    // and releases its own each time.
    table->Release();
    auto const onDisk = [&] {
        CHistoricDataTable* t = index.GetHistoricTable("Plant.Level");
        // -1 tells a missing table from an empty one, which gives 0.
        if (t == nullptr)
            return -1;
        int n = 0;
        CHistoricTable::ReadContext context;
        // Held over the whole loop, because the context carries the read position from one record
        // to the next and the table must not change meanwhile.
        t->GetLock().LockRead();
        // The range ends at Noon + 50 s, one second after the last record, so the count does not
        // depend on whether the end is included.
        for (bool more = t->BeginRead(Noon, Noon + Records * Second, context); more; more = t->NextRecord(context))
            ++n;
        t->GetLock().UnLockRead();
        t->Release();
        return n;
    };
    db.ShutdownDatabaseInstance();
    // Counts while the database is stopped, so the index has to stay usable after a stop.
    EXPECT_EQ(onDisk(), Records);
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    EXPECT_EQ(onDisk(), Records);
    db.ShutdownDatabaseInstance();
}

// A run-time tag that keeps history registers with the database's history
// index when the database starts.
TEST_F(LifecycleFixture, TimeSeriesTagRegistersItsHistoryAtStart)
{
    CDatabaseTagDriver* tag = Tag(db, MetadataTagTimeSeriesCounterTag(), "Energy");
    // Set before the start, because the tag registers its history then.
    ASSERT_EQ(tag->SetConfigurationProperty("HistoricEnable", CValue(true)), CZVObject::SetChanged);
    db.InitialiseBlankDatabase();
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    auto* counter = dynamic_cast<TimeSeriesTagCounter*>(manager.FindDriverTag("Energy"));
    ASSERT_NE(counter, nullptr);
    uint32_t id = 0;
    EXPECT_TRUE(db.GetHistoricDataStore().GetIndex().FindHistoricId("Energy", id));
    EXPECT_NE(id, 0u);
    // The tag has to hold the same id that the index finds under its name; otherwise its values
    // would go under another entry.
    EXPECT_EQ(counter->GetHistoricId(), id);
    db.ShutdownDatabaseInstance();
}

// Readers under the read lock use run-time tags only in state 4; a stop
// deletes them under the write lock. Under AddressSanitizer a reader that
// touched a deleted tag fails the run.
TEST_F(LifecycleFixture, ReadersNeverSeeADeletedRunTimeTag)
{
    for (int i = 0; i < 8; ++i)
        Tag(db, FakePluginTagType(), "T" + std::to_string(i));
    db.InitialiseBlankDatabase();

    // Limits both the wait for the first read and the rounds below. A run that goes past it fails
    // at the end of the test.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<bool> done{false};
    std::atomic<unsigned> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                {
                    CConfigurationReadLock lock(manager.GetConfigurationLock());
                    // The state is read under the same lock as the tag list. If it were read
                    // before the lock, a stop could delete the tags between the check and the
                    // loop.
                    if (db.GetState() == CDatabase::StateRunning)
                        for (CBaseTag* tag : manager.GetDriverTags()) {
                            CTagStatusReport report;
                            tag->GetTagStatusReport(report);
                            if (auto* fake = dynamic_cast<CFakeTag*>(tag))
                                (void)fake->m_Count;
                        }
                }
                TagDatabaseSummary summary;
                // Called after the scope above has released the lock, so the summary also runs
                // against starts and stops without the reader's lock.
                db.GetTagDatabaseSummary(summary);
                ++reads;
                // Lets a waiting writer in between holds.
                std::this_thread::yield();
            }
        });
    // The rounds start once the readers are at it, however late their
    // threads get to run.
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    for (int round = 0; round < 20 && std::chrono::steady_clock::now() < deadline; ++round) {
        ASSERT_TRUE(db.StartDatabaseInstance(4096));
        db.ShutdownDatabaseInstance();
    }
    // Has to be set before the joins, since the readers loop until they see it.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(db.GetState(), CDatabase::StateStopped);
}

// What a start claims (LoadSavedConfirmedGeneration, the tag manager's
// values cleared as a new process has them) after each way the generation
// moves: a change confirmed is on disk at once, what a standby took from
// a transfer only once its values are saved, and a damaged file leaves the
// claim to the values file.
TEST_F(LifecycleFixture, AStartClaimsTheGenerationConfirmedOrSavedLast)
{
    db.InitialiseBlankDatabase();
    // The confirmed generation has a file of its own beside the values file, so a case can damage
    // or lose one and keep the other.
    std::string const file = folder.File("ConfirmedWork.zvgen");
    struct Case {
        char const* what;
        // Moves the generation in the way the case describes, starting from 0 with neither file
        // present.
        std::function<void()> make;
        uint64_t generation;
        uint64_t commonPoint;
    };
    Case const cases[] = {
        {"changes confirmed, no save since",
         [&] {
             // Three advances from 0 give 3. No start or save follows, so both the 3 and the
             // common point 2 have to be on disk already.
             manager.SetCommonPoint(2);
             for (int i = 0; i < 3; ++i)
                 manager.AdvanceConfirmedGeneration();
         },
         3, 2},
        {"a transfer taken, not saved", [&] { manager.SetConfirmedGeneration(9), manager.SetCommonPoint(9); }, 0, 0},
        {"a transfer taken, then the values saved",
         [&] {
             // The explicit save stores 9, and the stop then stores 12. The 14 set afterwards is
             // not saved, so the claim is 12 with the common point still at 9.
             manager.SetConfirmedGeneration(9);
             manager.SetCommonPoint(9);
             ASSERT_TRUE(db.StartDatabaseInstance(4096));
             ASSERT_TRUE(db.SaveDatabaseData());
             manager.SetConfirmedGeneration(12);
             db.ShutdownDatabaseInstance();
             // The last save (at the stop) holds the newest.
             manager.SetConfirmedGeneration(14);
         },
         12, 9},
        {"the file damaged: the values file's",
         [&] {
             // The stop saves 4 with the values, and the advance afterwards confirms 5 in the
             // generation file. With that file damaged, the claim falls back to 4.
             manager.SetConfirmedGeneration(4);
             ASSERT_TRUE(db.StartDatabaseInstance(4096));
             db.ShutdownDatabaseInstance();
             manager.AdvanceConfirmedGeneration();
             // Opening with in and out together keeps the content, so just the byte at offset 3
             // changes; out alone would empty the file.
             std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
             bytes.seekp(3);
             bytes.put('\x7f');
         },
         4, 0},
    };
    for (Case const& c : cases) {
        // Both files go, so that no case reads what the one before it left. Removing a file that
        // is not there is no error.
        std::filesystem::remove(file);
        std::filesystem::remove(db.GetDataFilePath());
        manager.SetConfirmedGeneration(0);
        manager.SetCommonPoint(0);
        c.make();
        // An ASSERT inside make returns from the lambda only, so its failure has to be asked for
        // here to end the test.
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << c.what;
        // Puts 77 in memory, a number no case expects, so a load that left the old values in place
        // would show up.
        manager.SetConfirmedGeneration(77);
        manager.SetCommonPoint(77);
        EXPECT_EQ(db.LoadSavedConfirmedGeneration(), c.generation) << c.what;
        EXPECT_EQ(manager.GetCommonPoint(), c.commonPoint) << c.what;
    }
}

} // namespace ZV_TEST_FILE_ID
