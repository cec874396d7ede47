/*
 * Checks how the database runs tag commands, from the client's request to the single completion
 * callback. A valve type built on the fake plugin gives the tree a tag that counts the commands it
 * runs, and a recording callback collects each completion with its code, messages and thread. The
 * fixture builds the tree while the database is stopped; tests that need run-time tags then start
 * it. Refusals are answered at once, whereas accepted commands are queued to the tag's task, so
 * tests wait for a number of completions before they compare. The last tests cover the look-up of
 * a tag's write command.
 */
#include "TreeTestSupport.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "FakePlugin.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RecordingRequestCallback.h"
#include "TagCommandSet.h"
#include "TagConfiguration.h"
#include "TagDatabaseModule.h"
#include "TagManager.h"
#include "Value.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;
using driver_kit_testing::Completion;

// A valve: commands that need no right, the Acknowledge right (bit 3), the
// Write right (bit 1, the command that writes its value) and a right no
// client can hold; its run-time tag runs every command it is given.
MetadataTagType g_Valve(g_TagDatabaseModule, "DbCmdValve", 100, MetadataTagBase(), FakePluginGetDriverType(), 0,
                        nullptr, 0);
CMetadataTagCommand g_ValveOpen(g_Valve, "Open", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 703, 0);
CMetadataTagCommand g_ValveClose(g_Valve, "Close", 3, nullptr, nullptr, 703, 0);
// The flag is what makes this the valve's write command, the name GetTagWriteCommand returns.
CMetadataTagCommand g_ValveSet(g_Valve, "Set", 1, nullptr, nullptr, 703, CMetadataTagCommand::FlagWriteFunction,
                               CMetadataTagCommand::Argument("Value", ET_LREAL));
// Client rights are 32-bit masks, so bit 40 has no place in them. The command must be refused even
// to a client with Rights::Full.
CMetadataTagCommand g_ValveBeyond(g_Valve, "Beyond", 40, nullptr, nullptr, 703, 0);

// Behaves like the plugin's fake tag in everything but its type, so the run-time tag answers with
// the valve's metadata and commands.
class ValveTag : public CFakeTag {
public:
    using CFakeTag::CFakeTag;
    MetadataTagType const& GetMetadataTagType() const override { return g_Valve; }
};
// Makes the type creatable at run time: the first function gives the memory sizes and the second
// constructs the tag.
MetadataTagTypeCreatable g_ValveCreatable(
    g_Valve, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        // Taken from the layout of the requested version, so the size follows the type's
        // properties. The valve needs no run-time data.
        configuration = MetadataTagMemoryLayout(version, g_Valve).GetTotalSize();
        data = 0;
    },
    [](TagCreationContext& context) -> CBaseTag* { return new ValveTag(context); });

// Builds a tree with the same valve in a normal folder and in a template, then leaves the database
// stopped. A test can still change the configuration before it calls StartDatabaseInstance.
struct Commands : TreeFixture {
    ZVTestTempDir folder;
    driver_kit_testing::RecordingCallback recorder;
    CDatabaseTagFolder* plant = nullptr;
    CDatabaseTagDriver* valve = nullptr;

    Commands()
    {
        FakePluginGetDriverType();
        db.SetTestWorkingFolder(folder.Path(), log);
        plant = Folder(db, "Plant");
        valve = Tag(*plant, g_Valve, "Valve");
        CDatabaseTagFolder* const templates = Folder(db, "Templates");
        templates->SetTemplateStatus(true);
        Tag(*templates, g_Valve, "Valve");
        db.InitialiseBlankDatabase();
    }
    // Runs before the members are destroyed, so the tag's task is stopped while the recorder it
    // calls back still exists. Tests may have shut down already, so a second call has to be
    // possible.
    ~Commands() override { db.ShutdownDatabaseInstance(); }

    // Sends one LREAL argument with every command, whether the command declares one or not. The id
    // comes back in the completion and tells apart requests that finish in a different order.
    void Execute(CClientAccessContext const& client, std::string const& tag, std::string const& command,
                 uint32_t id = 0)
    {
        CValue const value(1.5);
        db.ExecuteTagCommand(client, tag, command, 1, &value, &recorder, {nullptr, id, 0});
    }
    // Commands the run-time tag of the valve has run.
    uint32_t RunCount()
    {
        // Held until the count has been read, so the run-time tag cannot be replaced while the
        // pointer is in use.
        CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
        return static_cast<CFakeTag*>(db.GetTagManager().FindDriverTag("Plant.Valve"))->m_Count;
    }
    // The valve's rights zone (the first byte of its configuration).
    void SetZone(uint8_t zone)
    {
        valve->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        CTagConfigurationAndData& data = valve->GetTagConfigurationAndData();
        data.ReplaceConfiguration(BuildTagConfiguration(*data.GetConfigurationLayout(), zone, {}));
    }
};

TEST_F(Commands, StoppedDatabaseCompletesAtOnceWithNotRunning)
{
    // An existing and a missing tag get the same answer, so the run state is checked before the
    // tag is looked up.
    for (char const* tag : {"Plant.Valve", "Plant.Nothing"}) {
        Execute(CClientAccessContext("anna", Rights::Full), tag, "Open");
        // Reading the last completion without waiting works because a refusal is reported before
        // Execute returns, on the calling thread, as the thread check below confirms.
        Completion const done = recorder.Completions().back();
        EXPECT_EQ(done.m_TagName, "Tag command 'Open'") << tag;
        EXPECT_EQ(done.m_Code, 1) << tag;
        EXPECT_EQ(done.m_Messages, "The database is not in the Run state.\n") << tag;
        EXPECT_FALSE(done.m_HadRequest) << tag;
        EXPECT_EQ(done.m_Thread, std::this_thread::get_id()) << tag;
    }
    EXPECT_EQ(recorder.Completions().size(), 2u);
}

// Whatever becomes of a command, its callback is called once: queued ones
// from the tag's task, refused ones at once.
TEST_F(Commands, EveryPostedCommandCompletesOnce)
{
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    CClientAccessContext const operatorWithoutRights("op", Rights::None);
    // One command for each outcome: run, missing tag, template tag, missing right, and a name the
    // type does not register.
    Execute(operatorWithoutRights, "Plant.Valve", "Open", 1);
    Execute(operatorWithoutRights, "Plant.Nothing", "Open", 2);
    Execute(operatorWithoutRights, "Templates.Valve", "Open", 3);
    Execute(operatorWithoutRights, "Plant.Valve", "Close", 4);
    Execute(operatorWithoutRights, "Plant.Valve", "Unregistered", 5);
    std::vector<Completion> completions = recorder.WaitForCount(5);
    db.ShutdownDatabaseInstance();
    // Read again after shutdown, when nothing is left to complete. A command that called back
    // twice would make this count larger than 5.
    completions = recorder.Completions();
    ASSERT_EQ(completions.size(), 5u);

    // Six places, so that ids 1 to 5 can be used as indexes directly; place 0 stays empty. at()
    // throws for an id outside that range.
    std::vector<Completion> byId(6);
    for (Completion const& c : completions)
        byId.at(c.m_Id) = c;
    EXPECT_EQ(byId[1].m_Code, 0);
    EXPECT_TRUE(byId[1].m_HadRequest);
    EXPECT_EQ(byId[1].m_TagName, "Plant.Valve");
    // A tag in a template is reported just like one that does not exist, since templates have no
    // run-time tag.
    for (uint32_t id : {2u, 3u}) {
        EXPECT_EQ(byId[id].m_Code, 5) << id;
        EXPECT_NE(byId[id].m_Messages.find("not found"), std::string::npos) << byId[id].m_Messages;
    }
    EXPECT_EQ(byId[4].m_Code, 3);
    EXPECT_EQ(byId[4].m_TagName, "Tag command 'Close'");
    EXPECT_EQ(byId[4].m_Messages,
              "Tag 'Plant.Valve', you do not have the access rights to run the command 'Close'.\n");
    EXPECT_FALSE(byId[4].m_HadRequest);
    EXPECT_EQ(byId[5].m_Code, 0);
}

// A command is run exactly when the tag's menu offers it to the client;
// the right is looked for in the tag's rights zone. A name the type does
// not register is left to the run-time tag.
TEST_F(Commands, RunsWhatTheMenuOffers)
{
    // Zone 1 separates the two zone cases below: Acknowledge held in zone 1 allows "Close", the
    // same right held in zone 0 does not.
    SetZone(1);
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    // Offered and executed agree except for "Unregistered", which no menu lists but the run-time
    // tag accepts. "CLOSE" shows that names are matched without regard to case: it is refused for
    // the missing right of "Close" and does not slip through as an unregistered name.
    struct Case {
        char const* command;
        uint32_t world;
        unsigned zone;
        uint32_t zoneRights;
        bool offered;
        bool executed;
    } const cases[] = {
        {"Open", Rights::None, 0, 0, true, true},
        {"Close", Rights::None, 0, 0, false, false},
        {"Close", Rights::Acknowledge, 0, 0, true, true},
        {"Close", Rights::None, 1, Rights::Acknowledge, true, true},
        {"Close", Rights::None, 0, Rights::Acknowledge, false, false},
        {"Close", Rights::Full & ~Rights::Acknowledge, 0, 0, false, false},
        {"CLOSE", Rights::Write, 0, 0, false, false},
        {"Set", Rights::Write, 0, 0, true, true},
        {"Set", Rights::Acknowledge, 0, 0, false, false},
        {"Beyond", Rights::Full, 0, 0, false, false},
        {"Unregistered", Rights::None, 0, 0, false, true},
    };
    size_t count = 0;
    // The starting point for the count. It grows by one for each executed case, so a refused
    // command that reached the tag would be noticed.
    uint32_t runs = RunCount();
    for (Case const& c : cases) {
        std::string const what = std::string(c.command) + " world " + std::to_string(c.world) + " zone " +
                                 std::to_string(c.zone) + ":" + std::to_string(c.zoneRights);
        CClientAccessContext client("op", c.world);
        client.m_Rights.SetZoneRights(c.zone, c.zoneRights);

        CTagCommandSet set;
        valve->GetTagCommands(client, true, set);
        bool offered = false;
        for (unsigned i = 0; i < set.GetCount(); ++i)
            offered = offered || set.GetTagCommand(i).GetCommandName() == c.command;
        EXPECT_EQ(offered, c.offered) << what;

        Execute(client, "Plant.Valve", c.command);
        // Each pass sends one command and waits for it, so the last completion belongs to this
        // case.
        Completion const done = recorder.WaitForCount(++count).back();
        EXPECT_EQ(done.m_Code, c.executed ? 0 : 3) << what << ": " << done.m_Messages;
        EXPECT_EQ(done.m_HadRequest, c.executed) << what;
        if (c.executed)
            ++runs;
        EXPECT_EQ(RunCount(), runs) << what;
    }
}

TEST_F(Commands, WriteCommandOfATag)
{
    // A type without a write command, to tell "no such command" from "no such tag".
    Tag(*plant, FakePluginTagType(), "Timer");
    // Finding the tag is what counts as success. A timer, a folder and the root all return true
    // with an empty function name, and a missing tag alone gives false and an error. "plant.valve"
    // shows that the look-up ignores case.
    struct Case {
        char const* tag;
        bool ok;
        char const* function;
        char const* errors;
    } const cases[] = {
        {"plant.valve", true, "Set", ""},
        {"Plant.Timer", true, "", ""},
        {"Plant", true, "", ""},
        {"", true, "", ""},
        {"Plant.Nothing", false, "", "Tag 'Plant.Nothing', not found.\n"},
    };
    for (Case const& c : cases) {
        CErrorLogToString errors;
        // Preset so that an empty result proves the call cleared the string, also when it fails.
        std::string function = "left over";
        EXPECT_EQ(db.GetTagWriteCommand(c.tag, function, errors), c.ok) << c.tag;
        EXPECT_EQ(function, c.function) << c.tag;
        EXPECT_EQ(errors.GetErrorLog(), c.errors) << c.tag;
    }
}

// Callers may hold the configuration lock already, even for writing on
// another thread: the look-up does not wait for it.
TEST_F(Commands, WriteCommandTakesNoLock)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    // Takes the configuration lock for writing and keeps it until told to let go. Waiting on the
    // condition releases the mutex but not the configuration lock.
    std::thread writer([&] {
        CConfigurationWriteLock hold(db.GetTagManager().GetConfigurationLock());
        std::unique_lock<std::mutex> guard(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The predicate covers the case where the writer was ready before this wait began, so the
        // notification cannot be missed.
        changed.wait(guard, [&] { return holding; });
    }
    CErrorLogToString errors;
    std::string function;
    // If the look-up took the configuration lock, this line would never return, because the writer
    // lets go only after it.
    EXPECT_TRUE(db.GetTagWriteCommand("Plant.Valve", function, errors));
    EXPECT_EQ(function, "Set");
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Set under the mutex the writer waits with, so the change cannot fall between its check
        // and its wait.
        release = true;
    }
    changed.notify_all();
    // Must come before the mutex, the condition and the flags go out of scope, as the thread uses
    // them by reference.
    writer.join();
}

} // namespace ZV_TEST_FILE_ID
