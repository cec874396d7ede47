/*
 * Drives driver instances and their tasks with a fake plug-in, a clock the test moves and
 * callbacks that record completions. Requests posted to the collection are queued to the task of
 * the tag they name, run there and answered through the callback on another thread. The
 * configuration lock stands between threads that change tags and the tasks that run them. Tests
 * therefore take the write lock to change tags, and also to hold a task back while they set up a
 * queue. The last groups cover parent references between tags and the state file that carries tag
 * values from one run to the next.
 */
#include "BaseTag.h"
#include "ClientAccessContext.h"
#include "TagCompletionCodes.h"
#include "Value.h"
#include "ConfigurationLock.h"
#include "DataStateFile.h"
#include "DriverInstance.h"
#include "DriverInstanceCollection.h"
#include "DriverKitModule.h"
#include "DriverType.h"
#include "DriverTask.h"
#include "FakePlugin.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "ReadLockHolder.h"
#include "RecordingCollection.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagStatusReport.h"
#include "TestTaskClock.h"
#include "ZVFilePath.h"
#include "ZVKillDuringSave.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using driver_kit_testing::Completion;
using driver_kit_testing::RecordingCallback;

// Clock values are counted in ticks. The LL keeps the product in 64 bits.
constexpr long long HourTicks = 3600LL * CZVTimeInterval::Second;

CClientAccessContext Writer()
{
    return CClientAccessContext("Operator", CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
}

// Lacks the Write right, so the command Write is refused for it with TagCompletionAccessDenied,
// while Writer may run it.
CClientAccessContext Reader()
{
    return CClientAccessContext("Guest", CSecuritySettingsAccessRights::Refresh);
}

// A collection with the fake driver's instance and a clock the test moves.
struct Runtime {
    // Starts exactly on a full hour, so a tag with an interval of one hour is next due at hour
    // 1001. Declared before the collection, so it is still there while the tasks are being
    // stopped.
    CTestTaskClock clock{CZVTimestamp(1000 * HourTicks)};
    CRecordingCollection collection;
    COutputLogToRawList log;
    // Owned by the collection; it must not be used after DeleteDriverInstances.
    CDriverInstance* instance = nullptr;

    Runtime()
    {
        collection.SetTaskClock(&clock);
        instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());
    }
    // Stops the tasks while all members still exist. Many tests have stopped them before, and some
    // have deleted the instances too; a second stop runs no tag's exit again.
    ~Runtime() { collection.StopDriverInstances(log); }

    // The interval is in milliseconds: 3600 * 1000 is one hour of the test clock. A parent name
    // that starts with a dot is read relative to the tag that holds it.
    static TagConfiguration Configuration(unsigned interval, unsigned offset = 0, std::string const& parent = "")
    {
        MetadataTagMemoryLayout const layout(100, FakePluginTagType());
        return BuildTagConfiguration(layout, 1,
                                     {{"Interval", CValue(interval)},
                                      {"Offset", CValue(offset)},
                                      {"Parent", CValue(parent.c_str(), ET_WSTRING)}});
    }

    // Creates the tag through the plug-in's own type, as its creatable makes a CFakeTag, which the
    // cast relies on. Takes the write lock itself for the handover to the collection. Pass an id
    // only where a test looks the tag up by id; with 0 it is found by name.
    CFakeTag* Add(std::string const& name, unsigned interval = 0, std::string const& parent = "", uint32_t id = 0)
    {
        TagCreationContext context(collection, FakePluginTagType(), name);
        context.m_pDriverInstance = instance;
        context.m_Identification.m_TagId = id;
        auto* tag = static_cast<CFakeTag*>(FakePluginTagType().GetCreatable()->CreateTag(context));
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, tag, TagConfigChangeClientCreate, Configuration(interval, 0, parent));
        return tag;
    }

    void Start() { collection.StartTasks(0, log); }
    // Returns once every pass the task owed up to now has run.
    void Settle() { instance->GetTask().RunAndWait([] {}); }
};

TEST(DriverInstances, OneInstancePerDriverTypeRunningItsTagsOnItsTask)
{
    Runtime r;
    EXPECT_EQ(r.collection.FindCreateDriverInstance(FakePluginGetDriverType()), r.instance);
    EXPECT_EQ(r.collection.FindCreateDriverInstance(nullptr), nullptr);
    EXPECT_EQ(r.collection.GetDriverInstances(), std::vector<CDriverInstance*>{r.instance});
    EXPECT_EQ(&r.instance->GetDriverType(), FakePluginGetDriverType());
    CFakeTag* tag = r.Add("Plant.Pump", 3600 * 1000);
    EXPECT_EQ(tag->GetTask(), &r.instance->GetTask());
    EXPECT_EQ(r.collection.GetDriverInstanceOfTag(tag), r.instance);
    // Adding a tag does not start the task; only StartTasks does.
    EXPECT_FALSE(r.instance->GetTask().IsRunning());

    r.Start();
    r.Settle();
    // At hour 1000 nothing is due yet, and starting alone does not synchronise the tag.
    EXPECT_EQ(tag->m_Syncs.load(), 0u);
    r.clock.Set(CZVTimestamp(1001 * HourTicks));
    r.Settle();
    EXPECT_EQ(tag->m_Fires.load(), 1u);
    // The tag is told the time it was due, here the full hour 1001.
    EXPECT_EQ(tag->m_LastSlot.load(), 1001 * HourTicks);
    // What the fire changed reaches the tag database on the task.
    EXPECT_EQ(tag->m_Syncs.load(), 1u);
}

// With a driver log folder, each instance's task keeps its own rotating log
// files there and its tags log into them, not into the collection's log.
TEST(DriverInstances, TagsLogIntoTheirTasksDriverLogFiles)
{
    // Stands outside the block of the Runtime, so the folder outlives the tasks that write into
    // it.
    ZVTestTempDir folder;
    std::string const file = folder.File(FakePluginGetDriverType()->GetDriverName() + "_001.log");
    {
        Runtime r;
        r.collection.SetDriverLogFolder(folder.Path());
        CFakeTag* tag = r.Add("Plant.Pump");
        // Without a running task there is no task log yet, so this line goes to the collection's
        // log.
        tag->PrintLog(0, "before the start %d", 1);
        r.collection.StartTasks(2 * 1024 * 1024, r.log);
        r.instance->GetTask().RunAndWait([tag] { tag->PrintLog(0, "on the task %d", 2); });
        // With level 0 as the limit a line of level 1 is dropped, which the last check confirms.
        tag->PrintLog(1, "above the driver log level");
        {
            CConfigurationWriteLock write(r.collection.GetConfigurationLock());
            ASSERT_TRUE(r.collection.RenameDriverTag(tag, "Plant.Renamed"));
        }
        // Called from the test's thread, yet it goes into the same file, and under the new name.
        tag->PrintLog(0, "renamed %d", 3);
        r.collection.StopDriverInstances(r.log);

        // Just the line from before the start is here, so the later lines went to the file alone
        // and were not written twice.
        EXPECT_EQ(r.collection.m_Lines, std::vector<std::string>{"Plant.Pump: before the start 1"});
    }
    std::ifstream in(file);
    ASSERT_TRUE(in.good()) << file;
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Plant.Pump: on the task 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Plant.Renamed: renamed 3"), std::string::npos) << text;
    EXPECT_EQ(text.find("above the driver log level"), std::string::npos) << text;
}

// Each post ends in exactly one completion, on a thread other than the
// poster's, with the posted argument and the request's messages.
TEST(DriverInstances, EachCommandCompletesExactlyOnceOnAnotherThread)
{
    enum Setup { Running, NotStarted, DeletedWhileQueued };
    // One post and its expected end. The tag named in m_Tag need not exist; the runtime always
    // holds Plant.Pump.
    struct Case {
        char const* m_Name;
        char const* m_Tag;
        char const* m_Command;
        bool m_Writer;
        Setup m_Setup;
        uint8_t m_Code;
        char const* m_Message; // a part of the messages; "" for none
    } const cases[] = {
        {"success", "Plant.Pump", "Ok", true, Running, TagCompletionSuccess, ""},
        {"failure", "Plant.Pump", "Fail", true, Running, TagCompletionFailed, "refused"},
        {"exception", "Plant.Pump", "Throw", true, Running, TagCompletionFailed, "thrown by the tag"},
        {"open and unassociated", "Plant.Pump", "Later", true, Running, TagCompletionSuccess, ""},
        {"right refused", "Plant.Pump", "Write", false, Running, TagCompletionAccessDenied, "access rights"},
        {"right held", "Plant.Pump", "Write", true, Running, TagCompletionSuccess, ""},
        {"unknown tag", "Plant.Nothing", "Ok", true, Running, TagCompletionTagNotFound, "not found"},
        {"task not running", "Plant.Pump", "Ok", true, NotStarted, TagCompletionNotRunning, "task not running"},
        {"tag deleted while queued", "Plant.Pump", "Ok", true, DeletedWhileQueued, TagCompletionNotRunning,
         "task not running"},
    };
    uint32_t id = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Name);
        Runtime r;
        CFakeTag* tag = r.Add("Plant.Pump");
        if (c.m_Setup != NotStarted)
            r.Start();
        RecordingCallback callback;
        // The id goes up with each case, so a completion can be told from those of the other
        // cases.
        TagRequestCallbackArg const argument{&callback, ++id, 77};
        CClientAccessContext const context = c.m_Writer ? Writer() : Reader();
        if (c.m_Setup == DeletedWhileQueued) {
            // The write lock keeps the task from the queue until the tag is gone.
            CConfigurationWriteLock write(r.collection.GetConfigurationLock());
            r.collection.PostTagCommandRequest(context, c.m_Tag, c.m_Command, 0, nullptr, &callback, argument);
            // The post found its tag, so the command is already queued when the tag goes. It ends
            // as TagCompletionNotRunning and not as TagCompletionTagNotFound, which is kept for
            // names unknown at the time of the post.
            r.collection.DeleteDriverTag(tag);
        } else {
            r.collection.PostTagCommandRequest(context, c.m_Tag, c.m_Command, 0, nullptr, &callback, argument);
        }
        std::vector<Completion> done = callback.WaitForCount(1);
        // Waiting for one completion cannot show that there is no second. Stopping the tasks and
        // deleting the instances first brings out anything still open; only then is the list read
        // again and counted.
        r.collection.StopDriverInstances(r.log);
        r.collection.DeleteDriverInstances(r.log);
        done = callback.Completions();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].m_Id, id);
        EXPECT_EQ(done[0].m_Code, c.m_Code);
        EXPECT_NE(done[0].m_Thread, std::this_thread::get_id());
        // An empty expectation is a check too: the request must end without any message.
        if (*c.m_Message == '\0')
            EXPECT_EQ(done[0].m_Messages, "");
        else
            EXPECT_NE(done[0].m_Messages.find(c.m_Message), std::string::npos) << done[0].m_Messages;
    }
}

// A batch: each command completes once with its own argument, found by id or
// by name; the commands that reach a task run there in the batch's order.
TEST(DriverInstances, EachCommandOfABatchCompletesOnceInTheBatchsOrder)
{
    Runtime r;
    CFakeTag* pump = r.Add("Plant.Pump", 0, "", 11);
    CFakeTag* valve = r.Add("Plant.Valve", 0, "", 12);
    CFakeTag* gone = r.Add("Plant.Gone", 0, "", 13);
    {
        // Deleted before the tasks start, so that row 3 must fail both by its id 13 and by its
        // name.
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.DeleteDriverTag(gone);
    }
    r.Start();
    // A row with id 0 is found by its name, a row with an empty name by its id. m_Arguments is the
    // number of arguments, which the tag records after the slash: Echo with two becomes "Echo/2".
    struct Row {
        uint32_t m_TagId;
        char const* m_Name;
        char const* m_Command;
        unsigned m_Arguments;
        uint8_t m_Code;
    } const rows[] = {
        {11, "", "Ok", 1, TagCompletionSuccess},
        {0, "Plant.Valve", "Fail", 0, TagCompletionFailed},
        {13, "Plant.Gone", "Ok", 0, TagCompletionTagNotFound}, // its id left the index with it
        {0, "plant.PUMP", "Echo", 2, TagCompletionSuccess},
        {99, "Plant.Nothing", "Ok", 0, TagCompletionTagNotFound},
        {12, "", "Ok", 0, TagCompletionSuccess},
        {11, "", "Ok", 0, TagCompletionSuccess},
    };
    std::vector<TagCommandRequest> batch;
    for (Row const& row : rows) {
        TagCommandRequest command;
        command.m_TagId = row.m_TagId;
        command.m_FullName = row.m_Name;
        command.m_Command = row.m_Command;
        command.m_Arguments.assign(row.m_Arguments, CValue(1.5));
        // Numbers the commands from 1: the size is read before the command is added, so the first
        // row gets 0 + 1.
        command.m_Argument = {nullptr, static_cast<uint32_t>(batch.size() + 1), 0};
        batch.push_back(std::move(command));
    }
    RecordingCallback callback;
    r.collection.PostTagCommandRequests(Writer(), std::move(batch), &callback);
    callback.WaitForCount(std::size(rows));
    // Lets the task finish what it still has, so that a surplus completion would be in the list
    // before it is counted.
    r.Settle();
    std::vector<Completion> const done = callback.Completions();
    ASSERT_EQ(done.size(), std::size(rows));
    std::map<uint32_t, uint8_t> codes;
    for (Completion const& completion : done) {
        EXPECT_NE(completion.m_Thread, std::this_thread::get_id());
        // The emplace fails for an id already seen, so a command that completes twice is caught
        // even if another is missing and the total still fits.
        EXPECT_TRUE(codes.emplace(completion.m_Id, completion.m_Code).second) << "twice: " << completion.m_Id;
    }
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(codes[static_cast<uint32_t>(i + 1)], rows[i].m_Code) << "row " << i + 1;
    // Rows 1, 4 and 7 reach the pump, rows 2 and 6 the valve. The valve's first command fails, and
    // its second still runs.
    EXPECT_EQ(pump->GetCommandsRun(), (std::vector<std::string>{"Ok/1", "Echo/2", "Ok/0"}));
    EXPECT_EQ(valve->GetCommandsRun(), (std::vector<std::string>{"Fail/0", "Ok/0"}));
}

// A batch for tags whose task does not run: every command completes with
// code 1 on another thread.
TEST(DriverInstances, ABatchForAStoppedTaskCompletesEachCommandAsNotRunning)
{
    // The tasks are never started here. The completions must come all the same, or a client would
    // wait without end.
    Runtime r;
    r.Add("Plant.Pump", 0, "", 11);
    std::vector<TagCommandRequest> batch(3);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].m_TagId = 11;
        batch[i].m_Command = "Ok";
        batch[i].m_Argument = {nullptr, static_cast<uint32_t>(i + 1), 0};
    }
    RecordingCallback callback;
    r.collection.PostTagCommandRequests(Writer(), std::move(batch), &callback);
    std::vector<Completion> const done = callback.WaitForCount(3);
    ASSERT_EQ(done.size(), 3u);
    for (Completion const& completion : done) {
        EXPECT_EQ(completion.m_Code, TagCompletionNotRunning);
        EXPECT_NE(completion.m_Thread, std::this_thread::get_id());
    }
}

// A fake tag on a task of its own.
class OwnTaskTag : public CFakeTag {
public:
    // The tag keeps a plain pointer to the task, so the task must stay alive for as long as the
    // tag can use it.
    OwnTaskTag(TagCreationContext& context, CDriverTask& task) : CFakeTag(context) { SetOwnTask(&task); }
};

// The writes of a logic run, posted together: each runs as its tag's command
// with the value as its argument, in the batch's order, on the tag's own
// task (one tag runs on another task than the rest); an id that names no
// tag, first in the batch or later, completes with code 5. Each write
// completes exactly once, on another thread.
TEST(DriverInstances, WritesOfABatchRunInOrderOnEachTagsTask)
{
    Runtime r;
    // Uses the collection's configuration lock and the same clock, so it keeps to the same rules
    // as the instance's task.
    CDriverTask other(r.collection.GetConfigurationLock(), "Other", &r.clock);
    CFakeTag* pump = r.Add("Plant.Pump", 0, "", 11);
    CFakeTag* valve = r.Add("Plant.Valve", 0, "", 12);
    TagCreationContext context(r.collection, FakePluginTagType(), "Plant.Far");
    context.m_pDriverInstance = r.instance;
    context.m_Identification.m_TagId = 14;
    // Built by hand because Runtime::Add would make a plain fake tag on the instance's task.
    auto* far = new OwnTaskTag(context, other);
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.AddNewDriverTag(r.instance, far, TagConfigChangeClientCreate, Runtime::Configuration(0));
    }
    r.Start();
    // The collection starts and stops only the tasks of its instances; this one is the test's to
    // run.
    other.Start();
    struct Row {
        uint32_t m_TagId;
        // An index into m_Commands of the batch: 0 is Ok, 1 is Echo, 2 is Fail.
        uint32_t m_Command;   // Ok, Echo, Fail
        // The name the completion must report; it is empty where the id names no tag.
        char const* m_Tag;
        uint8_t m_Code;
    } const rows[] = {
        {99, 0, "", TagCompletionTagNotFound},
        {11, 0, "Plant.Pump", TagCompletionSuccess},
        {14, 0, "Plant.Far", TagCompletionSuccess},
        {12, 2, "Plant.Valve", TagCompletionFailed},
        {11, 1, "Plant.Pump", TagCompletionSuccess},
        {13, 0, "", TagCompletionTagNotFound},
        {14, 1, "Plant.Far", TagCompletionSuccess},
        {12, 0, "Plant.Valve", TagCompletionSuccess},
    };
    TagWriteBatch batch;
    batch.m_Commands = {"Ok", "Echo", "Fail"};
    for (Row const& row : rows)
        batch.m_Writes.push_back({row.m_TagId, row.m_Command, CValue(2.5)});
    RecordingCallback callback;
    r.collection.PostTagWrites(std::make_shared<CClientAccessContext const>(Writer()), std::move(batch), &callback);
    callback.WaitForCount(std::size(rows));
    r.Settle();
    // Two tasks share the batch, so both must be emptied before the completions are counted.
    other.RunAndWait([] {});
    std::vector<Completion> const done = callback.Completions();
    ASSERT_EQ(done.size(), std::size(rows));
    // Writes carry no argument of their own, so their completions cannot be matched one by one.
    // They are counted by tag name and code instead: Plant.Pump with success is expected twice,
    // and so is the empty name with TagCompletionTagNotFound. Order between the two tasks is left
    // open.
    std::map<std::pair<std::string, uint8_t>, int> expected;
    std::map<std::pair<std::string, uint8_t>, int> seen;
    for (Row const& row : rows)
        ++expected[{row.m_Tag, row.m_Code}];
    for (Completion const& completion : done) {
        EXPECT_NE(completion.m_Thread, std::this_thread::get_id());
        ++seen[{completion.m_TagName, completion.m_Code}];
    }
    EXPECT_EQ(seen, expected);
    // The 1 after the slash is the written value, passed as the command's single argument. Order
    // is checked for each tag by itself.
    EXPECT_EQ(pump->GetCommandsRun(), (std::vector<std::string>{"Ok/1", "Echo/1"}));
    EXPECT_EQ(valve->GetCommandsRun(), (std::vector<std::string>{"Fail/1", "Ok/1"}));
    EXPECT_EQ(far->GetCommandsRun(), (std::vector<std::string>{"Ok/1", "Echo/1"}));
    // The tag goes before its task does.
    r.collection.StopDriverInstances(r.log);
    // Stopped before the write lock is taken below, so no pass of this task can be waiting for the
    // lock while the test waits for its end.
    other.StopAndWait();
    CConfigurationWriteLock write(r.collection.GetConfigurationLock());
    // The local task is destroyed before the Runtime, which was declared first. Left in the
    // collection, the tag would still point at a task that is gone.
    r.collection.DeleteDriverTag(far);
}

// Writes posted while the tags' task does not run complete each with code 1,
// on another thread.
TEST(DriverInstances, WritesForAStoppedTaskCompleteEachAsNotRunning)
{
    Runtime r;
    r.Add("Plant.Pump", 0, "", 11);
    TagWriteBatch batch;
    batch.m_Commands = {"Ok"};
    for (int i = 0; i < 3; ++i)
        batch.m_Writes.push_back({11, 0, CValue(1.0)});
    RecordingCallback callback;
    r.collection.PostTagWrites(std::make_shared<CClientAccessContext const>(Writer()), std::move(batch), &callback);
    std::vector<Completion> const done = callback.WaitForCount(3);
    ASSERT_EQ(done.size(), 3u);
    for (Completion const& completion : done) {
        EXPECT_EQ(completion.m_Code, TagCompletionNotRunning);
        // The id was resolved even though nothing could run, so the completion still carries the
        // tag's name.
        EXPECT_EQ(completion.m_TagName, "Plant.Pump");
        EXPECT_NE(completion.m_Thread, std::this_thread::get_id());
    }
}

// Commands of a withdrawn callback complete without reaching it; other
// callbacks still hear theirs, and a post after the withdrawal is heard again.
TEST(DriverInstances, WithdrawnCallbackHearsNothingOfItsOpenCommands)
{
    Runtime r;
    r.Add("Plant.Pump");
    r.Start();
    RecordingCallback withdrawn;
    RecordingCallback other;
    {
        // The write lock keeps the task from the queue until the withdrawal.
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.PostTagCommandRequest(Writer(), "Plant.Pump", "Ok", 0, nullptr, &withdrawn, {nullptr, 1, 0});
        r.collection.PostTagCommandRequest(Writer(), "Plant.Pump", "Fail", 0, nullptr, &withdrawn, {nullptr, 2, 0});
        r.collection.PostTagCommandRequest(Writer(), "Plant.Pump", "Ok", 0, nullptr, &other, {nullptr, 3, 0});
        r.collection.WithdrawTagRequests(&withdrawn);
    }
    // This command was queued behind the two withdrawn ones, so its completion shows that the task
    // got past them.
    ASSERT_EQ(other.WaitForCount(1)[0].m_Id, 3u);
    // Ends the pass under way before the silence of the withdrawn callback is checked.
    r.Settle();
    EXPECT_TRUE(withdrawn.Completions().empty());

    r.collection.PostTagCommandRequest(Writer(), "Plant.Pump", "Ok", 0, nullptr, &withdrawn, {nullptr, 4, 0});
    EXPECT_EQ(withdrawn.WaitForCount(1)[0].m_Id, 4u);
    // Withdrawing a callback with nothing open changes nothing.
    r.collection.WithdrawTagRequests(&other);
}

// A withdrawal returns only once a completion being delivered to the callback
// has returned, so the callback's owner may go right after it.
TEST(DriverInstances, WithdrawalWaitsForADeliveryUnderWay)
{
    // Holds a delivery open for as long as the test wants. The callback stands before the Runtime,
    // so it outlives the task that calls it.
    struct Blocking : CTagRequestCallback {
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> finished{false};
        void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t,
                                  COutputLogToRawList const&, TaskQueueReq*) override
        {
            // A promise can be set only once, so a second delivery would throw here.
            entered.set_value();
            release.get_future().wait();
            // The last thing the delivery does; a withdrawal that sees it set came back after the
            // callback was through.
            finished = true;
        }
    } callback;
    Runtime r;
    r.Add("Plant.Pump");
    r.Start();
    r.collection.PostTagCommandRequest(Writer(), "Plant.Pump", "Ok", 0, nullptr, &callback, {nullptr, 1, 0});
    // From here on the task is known to be inside the callback, so the withdrawal cannot simply
    // remove a queued request.
    callback.entered.get_future().wait();
    // A plain bool is enough: it is read only after the join.
    bool finishedAtReturn = false;
    std::thread withdrawer([&] {
        r.collection.WithdrawTagRequests(&callback);
        finishedAtReturn = callback.finished.load();
    });
    // Whether the withdrawal has begun by now is left open. In either order it must find the
    // delivery finished when it returns.
    callback.release.set_value();
    withdrawer.join();
    EXPECT_TRUE(finishedAtReturn);
}

// A driver with an instance class of its own, which counts the task exits
// its tags saw when it hears of the end.
struct CountingInstance : CDriverInstance {
    using CDriverInstance::CDriverInstance;
    // Adds up what the tags have counted so far. Had the instance been told before its tags, the
    // sum would be 0 and not 3. The cast holds because the tests put nothing but fake tags into
    // this collection.
    void OnTaskExit() override
    {
        for (CBaseTag* tag : GetCollection().GetDriverTags())
            exitsSeen += static_cast<CFakeTag*>(tag)->m_TaskExits.load();
    }
    unsigned exitsSeen = 0;
};

struct CountingDriver : CDriverType {
    CountingDriver() : CDriverType(g_DriverKitModule, "CountingDriver", "Counting driver", 0) {}
    CDriverInstance* CreateDriverInstance(CDriverInstanceCollection& collection, CDriverManager&) const override
    {
        return new CountingInstance(collection, *this);
    }
    // Only counts the calls. The method is const, hence the mutable counter.
    void OnDeleteDriverInstance(CDriverInstance*) const override { ++deleted; }
    mutable unsigned deleted = 0;
};

TEST(DriverInstances, StoppingRunsEachTagsTaskExitOnceBeforeTheInstancesAndDeletingLeavesNoInstance)
{
    // Declared before the Runtime because the instance refers to its driver type until it is
    // deleted.
    CountingDriver driver;
    Runtime r;
    // Replaces the instance set by the constructor, so that Add gives the tags to the counting
    // one.
    r.instance = r.collection.FindCreateDriverInstance(&driver);
    auto* counting = dynamic_cast<CountingInstance*>(r.instance);
    ASSERT_NE(counting, nullptr);
    std::vector<CFakeTag*> tags{r.Add("A"), r.Add("B"), r.Add("C")};
    r.Start();
    r.collection.StopDriverInstances(r.log);
    // The second stop must change nothing: each tag stays at 1 exit, and the instance's sum at 3
    // and not 6.
    r.collection.StopDriverInstances(r.log);
    for (CFakeTag* tag : tags)
        EXPECT_EQ(tag->m_TaskExits.load(), 1u) << tag->GetFullName();
    EXPECT_EQ(counting->exitsSeen, 3u);
    EXPECT_FALSE(r.instance->GetTask().IsRunning());

    r.collection.DeleteDriverInstances(r.log);
    EXPECT_TRUE(r.collection.GetDriverInstances().empty());
    EXPECT_EQ(driver.deleted, 1u);
    // The tags outlive their instance and must not keep a pointer to its task.
    for (CFakeTag* tag : tags)
        EXPECT_EQ(tag->GetTask(), nullptr);
}

TEST(DriverInstances, StoppingCompletesWhileAnotherThreadHoldsTheReadLock)
{
    Runtime r;
    CFakeTag* tag = r.Add("Plant.Pump", 1000);
    r.Start();
    // A reader that does not let go. A stop that needed the write lock would hang here.
    driver_kit_testing::ReadLockHolder reader(r.collection.GetConfigurationLock());
    // Makes the tag's timer due just before the stop, so the task may have work in hand when it is
    // told to end.
    r.clock.AdvanceMs(1000);
    r.collection.StopDriverInstances(r.log);
    EXPECT_EQ(tag->m_TaskExits.load(), 1u);
}

// Database threads calling into running tags (configuration, tag files,
// renames, status, deletes) never overlap the tags' task callbacks (timers,
// commands); every tag watches its own callbacks for overlap.
TEST(DriverInstances, DatabaseCallsNeverOverlapTaskCallbacks)
{
    Runtime r;
    constexpr int Tags = 8;
    constexpr int Rounds = 300;
    for (int i = 0; i < Tags; ++i)
        r.Add("Plant.T" + std::to_string(i), 1000);
    r.Start();
    std::atomic<bool> done{false};
    // Moves the clock on by the tags' interval again and again, so their timers keep coming due
    // during the whole test.
    std::thread ticker([&] {
        while (!done.load()) {
            r.clock.AdvanceMs(1000);
            std::this_thread::yield();
        }
    });
    RecordingCallback callback;
    std::thread commands([&] {
        for (int i = 0; i < Rounds; ++i)
            r.collection.PostTagCommandRequest(Writer(), "Plant.T" + std::to_string(i % Tags), "Ok", 0, nullptr,
                                               &callback, {nullptr, static_cast<uint32_t>(i), 0});
    });
    std::thread status([&] {
        for (int i = 0; i < Rounds; ++i) {
            CConfigurationReadLock read(r.collection.GetConfigurationLock());
            if (CBaseTag* tag = r.collection.FindDriverTag("Plant.T" + std::to_string(i % Tags))) {
                // The configuration lock comes first, then the task's mutex. The lock keeps the
                // tag from being deleted or renamed, the mutex keeps its task callbacks out while
                // the report is made.
                std::lock_guard<std::recursive_mutex> task(tag->GetTask()->GetTaskMutex());
                CTagStatusReport report;
                tag->GetTagStatusReport(report);
            }
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        std::string const name = "Plant.T" + std::to_string(i % Tags);
        // No null check is needed: this thread alone renames tags, and each round restores the
        // name before the lock is released.
        CBaseTag* tag = r.collection.FindDriverTag(name);
        // The offset follows the round, so no two rounds pass the same configuration.
        r.collection.ChangeDriverTagConfiguration(tag, TagConfigChangeClientEdit, Runtime::Configuration(1000, i));
        tag->ChangeTagFile("zvgrp");
        // Renamed there and back under one lock, so the status thread never meets the name with
        // the x.
        r.collection.RenameDriverTag(tag, name + "x");
        r.collection.RenameDriverTag(tag, name);
    }
    commands.join();
    status.join();
    // A deleted tag leaves while the others run on.
    r.collection.PostTagCommandRequest(Writer(), "Plant.T0", "Ok", 0, nullptr, &callback, {nullptr, 9999, 0});
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        // The command posted just before may have run already or may still be queued. It completes
        // either way, so the count does not depend on which comes first.
        r.collection.DeleteDriverTag(r.collection.FindDriverTag("Plant.T0"));
    }
    // 300 commands of the thread and the one for Plant.T0. The ticker runs on meanwhile, so the
    // deletion also happens among firing timers.
    callback.WaitForCount(Rounds + 1);
    done = true;
    ticker.join();
    r.collection.StopDriverInstances(r.log);
    unsigned fires = 0;
    for (CBaseTag* tag : r.collection.GetDriverTags()) {
        auto* fake = static_cast<CFakeTag*>(tag);
        EXPECT_FALSE(fake->m_bOverlap.load()) << tag->GetFullName();
        fires += fake->m_Fires.load();
    }
    // Without a single fire the overlap check would have proved nothing about timers.
    EXPECT_GT(fires, 0u);
    EXPECT_EQ(callback.Completions().size(), static_cast<size_t>(Rounds + 1));
}

TEST(DriverInstances, InitialisingAndSynchronisingReachEveryTagOnItsTaskOrInline)
{
    Runtime r;
    CFakeTag* a = r.Add("A");
    CFakeTag* b = r.Add("B");
    // Called before the start, so the tags are reached inline; the synchronisation below finds the
    // task running.
    r.collection.InitialiseTagsAfterLoad();
    r.Start();
    r.collection.SynchroniseDataOfAllTags();
    r.collection.NotifyTasksOfConfigurationChange();
    // Each count is exactly 1, so the notification in between caused no second synchronisation.
    for (CFakeTag* tag : {a, b}) {
        EXPECT_EQ(tag->m_AfterLoad.load(), 1u);
        EXPECT_EQ(tag->m_Syncs.load(), 1u);
    }
}

// Parents are taken up parents first (a channel, then its devices, then
// their blocks, then the rest), relative names from the holder; a name that
// finds no tag leaves an orphan until the tag appears; a deleted parent lets
// its dependants go at once.
TEST(DriverInstances, ParentReferencesAttachParentsFirstAndLeaveOrphans)
{
    Runtime r;
    // Keyed by the name a tag was added under. The keys stay when tags are renamed further down.
    std::map<std::string, CFakeTag*> tags;
    // Added with dependants before their parents, so the expected order cannot come from the order
    // of adding. ".Device" held by A.Block means A.Device.
    for (auto const& [name, parent] : std::vector<std::pair<std::string, std::string>>{
             {"A.Point", "A.Block"}, {"A.Block", ".Device"}, {"A.Device", "A.Channel"}, {"A.Channel", ""},
             {"A.Orphan", ".Missing"}})
        tags[name] = r.Add(name, 0, parent);
    // Runs one pass over the pending changes and returns only the calls made by it, as the earlier
    // lines are cleared first.
    auto process = [&] {
        r.collection.m_Lines.clear();
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.ProcessPostConfigurationChangeSet();
        return r.collection.m_Lines;
    };
    // Every new tag hears of its parents once, also one that names none.
    EXPECT_EQ(process(), (std::vector<std::string>{
                             "A.Channel: OnParentChange",
                             "A.Orphan: OnParentChange",
                             "A.Device: AttachToParent Parent A.Channel",
                             "A.Device: OnParentChange",
                             "A.Block: AttachToParent Parent A.Device",
                             "A.Block: OnParentChange",
                             "A.Point: AttachToParent Parent A.Block",
                             "A.Point: OnParentChange",
                         }));
    EXPECT_TRUE(tags["A.Orphan"]->IsOrphanTag());
    for (char const* name : {"A.Point", "A.Block", "A.Device", "A.Channel"})
        EXPECT_FALSE(tags[name]->IsOrphanTag()) << name;
    EXPECT_EQ(tags["A.Point"]->m_pParent, tags["A.Block"]);
    EXPECT_EQ(process(), std::vector<std::string>{}) << "nothing changed";

    // No other tag is touched, yet the orphan is taken up: the new name is the one its ".Missing"
    // stands for.
    tags["A.Missing"] = r.Add("A.Missing");
    EXPECT_EQ(process(), (std::vector<std::string>{"A.Missing: OnParentChange",
                                                   "A.Orphan: AttachToParent Parent A.Missing",
                                                   "A.Orphan: OnParentChange"}));
    EXPECT_FALSE(tags["A.Orphan"]->IsOrphanTag());

    {
        r.collection.m_Lines.clear();
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        // The block has to drop its parent within this call, before the device's memory goes. The
        // entry for A.Device in the map must not be used from here on.
        r.collection.DeleteDriverTag(tags["A.Device"]);
        r.collection.ChangeDriverTagConfiguration(tags["A.Point"], TagConfigChangeClientEdit,
                                                  Runtime::Configuration(0, 0, ".Channel"));
    }
    // Only the deletion acted at once. The point's new parent waits for the next pass, so no line
    // of it is here yet.
    EXPECT_EQ(r.collection.m_Lines, std::vector<std::string>{"A.Block: RemoveFromParent"});
    EXPECT_TRUE(tags["A.Block"]->IsOrphanTag());
    EXPECT_EQ(tags["A.Block"]->m_pParent, nullptr);
    // The point leaves the old parent before it takes the new one. The block was released earlier
    // and now only hears of the change.
    EXPECT_EQ(process(), (std::vector<std::string>{
                             "A.Block: OnParentChange",
                             "A.Point: RemoveFromParent",
                             "A.Point: AttachToParent Parent A.Channel",
                             "A.Point: OnParentChange",
                         }));
    EXPECT_EQ(tags["A.Point"]->m_pParent, tags["A.Channel"]);
    EXPECT_TRUE(tags["A.Block"]->IsOrphanTag());

    // A parent renamed away lets its dependant go; renamed back, it is taken
    // up again. A holder renamed reads its relative names from its new name.
    auto rename = [&](char const* from, char const* to) {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        EXPECT_TRUE(r.collection.RenameDriverTag(tags[from], to)) << from;
    };
    rename("A.Channel", "A.Bus");
    EXPECT_EQ(process(), (std::vector<std::string>{"A.Point: RemoveFromParent", "A.Point: OnParentChange"}));
    EXPECT_TRUE(tags["A.Point"]->IsOrphanTag());
    rename("A.Channel", "A.Channel");
    EXPECT_EQ(process(), (std::vector<std::string>{"A.Point: AttachToParent Parent A.Channel",
                                                   "A.Point: OnParentChange"}));
    // ".Channel" now means B.Channel, which no tag bears, so the point loses its parent although
    // A.Channel is still there.
    rename("A.Point", "B.Point");
    EXPECT_EQ(process(), (std::vector<std::string>{"B.Point: RemoveFromParent", "B.Point: OnParentChange"}));
    EXPECT_TRUE(tags["A.Point"]->IsOrphanTag());
}

struct StateFile : ::testing::Test {
    // Declared before the path, which is built from it.
    ZVTestTempDir dir;
    CZVFilePath path{dir.File("Data.zvdat")};

    // Reads the whole file unchanged; binary mode keeps line ends from being translated.
    static std::vector<unsigned char> Bytes(CZVFilePath const& file)
    {
        std::ifstream in(file.GetPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(StateFile, SavedOnTheTasksAndLoadedByNameWithTheSequenceAndWorkGenerations)
{
    Runtime saved;
    CFakeTag* pump = saved.Add("Plant.Pump");
    // Set directly, which is possible because no task runs yet.
    pump->m_Count = 3;
    // A negative number and one above 32 bits, so a lost sign or a cut-off upper half would show.
    pump->m_Values = {-1, 1LL << 40};
    // Has no counterpart in the second runtime, so its record must be skipped and named in the
    // log.
    saved.Add("Plant.Gone")->m_Count = 9;
    for (int i = 0; i < 5; ++i)
        saved.collection.GetAlarmSequenceGenerator().GetNextSequenceNumber();
    // Both 32-bit halves are non-zero, so saving only one of them would be noticed.
    uint64_t const generation = (uint64_t{7} << 32) + 3;
    saved.collection.SetConfirmedGeneration(generation);
    // With the tasks running the save has to take each tag's state on its task; the fake tag notes
    // any overlap.
    saved.Start();
    ASSERT_TRUE(saved.collection.SaveStateToFile(path, saved.log)) << ZVTestLog::LogText(saved.log);
    EXPECT_EQ(pump->m_bOverlap.load(), false);

    Runtime loaded;
    // Written in another case than in the saved file, so the record must be matched without regard
    // to case.
    CFakeTag* again = loaded.Add("PLANT.PUMP");
    CFakeTag* fresh = loaded.Add("Plant.Fresh");
    loaded.Start();
    ASSERT_TRUE(loaded.collection.LoadStateFromFile(path, loaded.log)) << ZVTestLog::LogText(loaded.log);
    EXPECT_EQ(again->m_Count, 3u);
    EXPECT_EQ(again->m_Values, (std::vector<int64_t>{-1, 1LL << 40}));
    EXPECT_EQ(fresh->m_Count, 0u);
    EXPECT_EQ(loaded.collection.GetAlarmSequenceGenerator().GetCurrentSequenceNumber(), 5u);
    EXPECT_EQ(loaded.collection.GetConfirmedGeneration(), generation);
    std::string const text = ZVTestLog::LogText(loaded.log);
    EXPECT_NE(text.find("'Plant.Gone' skipped: no such tag"), std::string::npos) << text;
}

// A record of another type, or one whose state its tag refuses, is skipped
// with a line; the records after it still load. A file of an older version
// carries no generation of confirmed work: it reads as 0.
TEST_F(StateFile, RecordsThatDoNotFitTheirTagAreSkippedAndTheRestLoad)
{
    COutputLogToRawList writeLog;
    CDataStateFileWriter writer;
    ASSERT_TRUE(writer.Begin(path, 2, 3, writeLog));
    writer.WriteRecord("A", "OtherType", [](CBinaryOutput& out) { out << uint32_t(5) << uint32_t(0); });
    // The second number announces far more than the record holds, so the tag has to refuse the
    // state. The first number, 6, must not stick either.
    writer.WriteRecord("B", "FakeTimerTag", [](CBinaryOutput& out) { out << uint32_t(6) << uint32_t(100000); });
    // The three records carry the counts 5, 6 and 7, so a value that reached the wrong tag could
    // be told by its number.
    writer.WriteRecord("C", "FakeTimerTag", [](CBinaryOutput& out) { out << uint32_t(7) << uint32_t(0); });
    ASSERT_TRUE(writer.Commit(writeLog));

    Runtime r;
    CFakeTag* a = r.Add("A");
    CFakeTag* b = r.Add("B");
    CFakeTag* c = r.Add("C");
    // Skipped records do not make the load a failure; the log is where they show.
    EXPECT_TRUE(r.collection.LoadStateFromFile(path, r.log));
    EXPECT_EQ(a->m_Count, 0u);
    EXPECT_EQ(b->m_Count, 0u);
    EXPECT_EQ(c->m_Count, 7u);
    EXPECT_EQ(r.collection.GetConfirmedGeneration(), 0u);
    std::string const text = ZVTestLog::LogText(r.log);
    EXPECT_NE(text.find("now of type 'FakeTimerTag'"), std::string::npos) << text;
    EXPECT_NE(text.find("'B'"), std::string::npos) << text;
}

TEST_F(StateFile, ABadChecksumLoadsNothingAndKeepsTheFile)
{
    Runtime saved;
    saved.Add("A")->m_Count = 4;
    ASSERT_TRUE(saved.collection.SaveStateToFile(path, saved.log));
    std::vector<unsigned char> bytes = Bytes(path);
    // An exclusive or with a non-zero value changes the byte whatever it was, so the file is sure
    // to differ.
    bytes.back() ^= 0x55;
    {
        // The inner block closes the stream, so all bytes are on disk before the load.
        std::ofstream out(path.GetPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Runtime loaded;
    CFakeTag* a = loaded.Add("A");
    EXPECT_FALSE(loaded.collection.LoadStateFromFile(path, loaded.log));
    EXPECT_EQ(a->m_Count, 0u);
    // The refused file is still there byte for byte, neither removed nor rewritten.
    EXPECT_EQ(Bytes(path), bytes);
}

// Tasks stopped, so the snapshots are taken inline (a forked child has no
// task threads). One thread runs every callback, so the tags' spans need not
// yield (tens of thousands of yields took minutes on a loaded machine).
TEST_F(StateFile, KilledDuringSaveAlwaysLeavesAFileThatLoads)
{
    constexpr uint32_t Tags = 500;
    Runtime saved;
    for (uint32_t i = 0; i < Tags; ++i) {
        // Spreads the 500 tags over 20 areas of 25 each. The same expression names the tags of the
        // second runtime, so every record finds its tag.
        CFakeTag* tag = saved.Add("Plant.Area" + std::to_string(i % 20) + ".Tag" + std::to_string(i));
        // Never 0, as 0 stands for a state that was not loaded.
        tag->m_Count = i + 1;
        tag->m_bWidenSpans = false;
    }
    COutputLogNull quiet;
    // Puts a complete file in place first. Even a kill before the first byte of a later save must
    // leave something that loads.
    ASSERT_TRUE(saved.collection.SaveStateToFile(path, quiet));
    // Its tags are made once and used again for each check.
    Runtime loaded;
    std::vector<CFakeTag*> tags;
    for (uint32_t i = 0; i < Tags; ++i) {
        tags.push_back(loaded.Add("Plant.Area" + std::to_string(i % 20) + ".Tag" + std::to_string(i)));
        tags.back()->m_bWidenSpans = false;
    }
    // The first function is the save that gets killed, the second checks the file left behind and
    // returns a text that tells what was wrong, or an empty one.
    std::string const fault = ZVKillDuringSave::Run([&] { saved.collection.SaveStateToFile(path, quiet); },
                                                    [&]() -> std::string {
                                                        // Cleared before each load, or the counts from the
                                                        // check before would hide a record that is missing
                                                        // now.
                                                        for (CFakeTag* tag : tags)
                                                            tag->m_Count = 0;
                                                        COutputLogToRawList log;
                                                        if (!loaded.collection.LoadStateFromFile(path, log))
                                                            return ZVTestLog::LogText(log);
                                                        // Every tag is compared, so a file cut short that
                                                        // still passed as loaded would be found by its first
                                                        // missing tag.
                                                        for (uint32_t i = 0; i < Tags; ++i)
                                                            if (tags[i]->m_Count != i + 1)
                                                                return "state of " + tags[i]->GetFullName() + " lost";
                                                        return std::string();
                                                    });
    EXPECT_EQ(fault, "");
}

} // namespace ZV_TEST_FILE_ID
