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
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using driver_kit_testing::Completion;
using driver_kit_testing::RecordingCallback;

constexpr long long HourTicks = 3600LL * CZVTimeInterval::Second;

CClientAccessContext Writer()
{
    return CClientAccessContext("Operator", CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
}

CClientAccessContext Reader()
{
    return CClientAccessContext("Guest", CSecuritySettingsAccessRights::Refresh);
}

// A collection with the fake driver's instance and a clock the test moves.
struct Runtime {
    CTestTaskClock clock{CZVTimestamp(1000 * HourTicks)};
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = nullptr;

    Runtime()
    {
        collection.SetTaskClock(&clock);
        instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());
    }
    ~Runtime() { collection.StopDriverInstances(log); }

    static TagConfiguration Configuration(unsigned interval, unsigned offset = 0, std::string const& parent = "")
    {
        MetadataTagMemoryLayout const layout(100, FakePluginTagType());
        return BuildTagConfiguration(layout, 1,
                                     {{"Interval", CValue(interval)},
                                      {"Offset", CValue(offset)},
                                      {"Parent", CValue(parent.c_str(), ET_WSTRING)}});
    }

    CFakeTag* Add(std::string const& name, unsigned interval = 0, std::string const& parent = "")
    {
        TagCreationContext context(collection, FakePluginTagType(), name);
        context.m_pDriverInstance = instance;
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
    EXPECT_FALSE(r.instance->GetTask().IsRunning());

    r.Start();
    r.clock.Set(CZVTimestamp(1001 * HourTicks));
    r.Settle();
    EXPECT_EQ(tag->m_Fires.load(), 1u);
    EXPECT_EQ(tag->m_LastSlot.load(), 1001 * HourTicks);
}

// Each post ends in exactly one completion, on a thread other than the
// poster's, with the posted argument and the request's messages.
TEST(DriverInstances, EachCommandCompletesExactlyOnceOnAnotherThread)
{
    enum Setup { Running, NotStarted, DeletedWhileQueued };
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
        TagRequestCallbackArg const argument{&callback, ++id, 77};
        CClientAccessContext const context = c.m_Writer ? Writer() : Reader();
        if (c.m_Setup == DeletedWhileQueued) {
            // The write lock keeps the task from the queue until the tag is gone.
            CConfigurationWriteLock write(r.collection.GetConfigurationLock());
            r.collection.PostTagCommandRequest(context, c.m_Tag, c.m_Command, 0, nullptr, &callback, argument);
            r.collection.DeleteDriverTag(tag);
        } else {
            r.collection.PostTagCommandRequest(context, c.m_Tag, c.m_Command, 0, nullptr, &callback, argument);
        }
        std::vector<Completion> done = callback.WaitForCount(1);
        r.collection.StopDriverInstances(r.log);
        r.collection.DeleteDriverInstances(r.log);
        done = callback.Completions();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].m_Id, id);
        EXPECT_EQ(done[0].m_Code, c.m_Code);
        EXPECT_NE(done[0].m_Thread, std::this_thread::get_id());
        if (*c.m_Message == '\0')
            EXPECT_EQ(done[0].m_Messages, "");
        else
            EXPECT_NE(done[0].m_Messages.find(c.m_Message), std::string::npos) << done[0].m_Messages;
    }
}

// A driver with an instance class of its own, which counts the task exits
// its tags saw when it hears of the end.
struct CountingInstance : CDriverInstance {
    using CDriverInstance::CDriverInstance;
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
    void OnDeleteDriverInstance(CDriverInstance*) const override { ++deleted; }
    mutable unsigned deleted = 0;
};

TEST(DriverInstances, StoppingRunsEachTagsTaskExitOnceBeforeTheInstancesAndDeletingLeavesNoInstance)
{
    CountingDriver driver;
    Runtime r;
    r.instance = r.collection.FindCreateDriverInstance(&driver);
    auto* counting = dynamic_cast<CountingInstance*>(r.instance);
    ASSERT_NE(counting, nullptr);
    std::vector<CFakeTag*> tags{r.Add("A"), r.Add("B"), r.Add("C")};
    r.Start();
    r.collection.StopDriverInstances(r.log);
    r.collection.StopDriverInstances(r.log);
    for (CFakeTag* tag : tags)
        EXPECT_EQ(tag->m_TaskExits.load(), 1u) << tag->GetFullName();
    EXPECT_EQ(counting->exitsSeen, 3u);
    EXPECT_FALSE(r.instance->GetTask().IsRunning());

    r.collection.DeleteDriverInstances(r.log);
    EXPECT_TRUE(r.collection.GetDriverInstances().empty());
    EXPECT_EQ(driver.deleted, 1u);
    for (CFakeTag* tag : tags)
        EXPECT_EQ(tag->GetTask(), nullptr);
}

TEST(DriverInstances, StoppingCompletesWhileAnotherThreadHoldsTheReadLock)
{
    Runtime r;
    CFakeTag* tag = r.Add("Plant.Pump", 1000);
    r.Start();
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    std::thread reader([&] {
        CConfigurationReadLock read(r.collection.GetConfigurationLock());
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    r.clock.AdvanceMs(1000);
    r.collection.StopDriverInstances(r.log);
    EXPECT_EQ(tag->m_TaskExits.load(), 1u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    reader.join();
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
    std::thread ticker([&] {
        while (!done.load())
            r.clock.AdvanceMs(1000);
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
                std::lock_guard<std::recursive_mutex> task(tag->GetTask()->GetTaskMutex());
                CTagStatusReport report;
                tag->GetTagStatusReport(report);
            }
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        std::string const name = "Plant.T" + std::to_string(i % Tags);
        CBaseTag* tag = r.collection.FindDriverTag(name);
        r.collection.ChangeDriverTagConfiguration(tag, TagConfigChangeClientEdit, Runtime::Configuration(1000, i));
        tag->ChangeTagFile("zvgrp");
        r.collection.RenameDriverTag(tag, name + "x");
        r.collection.RenameDriverTag(tag, name);
    }
    commands.join();
    status.join();
    // A deleted tag leaves while the others run on.
    r.collection.PostTagCommandRequest(Writer(), "Plant.T0", "Ok", 0, nullptr, &callback, {nullptr, 9999, 0});
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.DeleteDriverTag(r.collection.FindDriverTag("Plant.T0"));
    }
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
    EXPECT_GT(fires, 0u);
    EXPECT_EQ(callback.Completions().size(), static_cast<size_t>(Rounds + 1));
}

TEST(DriverInstances, InitialisingAndSynchronisingReachEveryTagOnItsTaskOrInline)
{
    Runtime r;
    CFakeTag* a = r.Add("A");
    CFakeTag* b = r.Add("B");
    r.collection.InitialiseTagsAfterLoad();
    r.Start();
    r.collection.SynchroniseDataOfAllTags();
    r.collection.NotifyTasksOfConfigurationChange();
    for (CFakeTag* tag : {a, b}) {
        EXPECT_EQ(tag->m_AfterLoad.load(), 1u);
        EXPECT_EQ(tag->m_Syncs.load(), 1u);
    }
}

} // namespace ZV_TEST_FILE_ID
