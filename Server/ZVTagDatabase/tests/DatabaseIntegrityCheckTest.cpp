/*
 * Checks that a tag database notices when its parts disagree, and that a version change upgrades
 * its tags. The integrity tests build and start a small tree, then break one link between the tag
 * tree, the id index, the run-time tags and the SQL sources, and look for the matching line in the
 * validation log. Each table row hands back a closure that repairs its fault, so one running
 * database serves a whole table and must validate silently again afterwards. The version tests
 * instead compare a global list that the upgrade hook of a probe type fills.
 */
#include "ConfigFileTestSupport.h"

#include "BaseTag.h"
#include "ConfigurationLock.h"
#include "DatabaseTagVisitors.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "SqlDataSource.h"
#include "TagConfigurationAndData.h"
#include "TagDatabaseModule.h"
#include "TagUpgradeContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A type that can no longer be created.
MetadataTagType g_Retired(g_TagDatabaseModule, "IntegrityRetiredTag", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);

// A type whose upgrade records what it was told.
MetadataTagType g_Probe(g_TagDatabaseModule, "IntegrityProbeTag", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// One call of the upgrade hook, kept as plain values so that a whole run can be compared with an
// expected list in a single check.
struct UpgradeCall {
    std::string m_Base;
    std::string m_FullName;
    unsigned int m_Old;
    unsigned int m_New;
    bool operator==(UpgradeCall const&) const = default;
};
// Global, so entries outlive the version change that made them and stay until a test or fixture
// clears them.
std::vector<UpgradeCall> g_Upgrades;
// Registered during static initialisation, after g_Probe and g_Upgrades, which must stay above it
// in this file. The hook only notes what it is told and leaves the tag alone.
MetadataTagTypeVersionChange g_ProbeUpgrade(g_Probe, [](CTagUpgradeContext& context) {
    g_Upgrades.push_back({context.GetText(), context.GetFullName(), context.GetOldVersion(), context.GetNewVersion()});
});

// An SQL source whose schema check fails.
class BrokenSchemaSource : public CSqlDataSource {
public:
    BrokenSchemaSource() : CSqlDataSource(true) {}
    // Prints a line of its own besides returning false, so a test can see that both the text and
    // the result reach the caller of ValidateIntegrity.
    bool ValidateSqlDataSource(COutputLog& log) const override
    {
        log.PrintError("schema of the broken source");
        return false;
    }
};

// A running database holding Plant { Pump, Area { Tank } }.
struct IntegrityCheck : ConfigFixture {
    IntegrityCheck()
    {
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        Tag(*plant, Type("InternalAnalog"), "Pump");
        Tag(*Folder(*plant, "Area"), Type("InternalAnalog"), "Tank");
        // Must come before the start, because a database without a configuration refuses to start.
        db.InitialiseBlankDatabase();
        // The ASSERT macros cannot be used in a constructor, so a failed start is only recorded
        // and the test body still runs.
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
    }
    // Also runs after tests that have stopped the database themselves; a second stop from the
    // stopped state does nothing.
    ~IntegrityCheck() override { db.ShutdownDatabaseInstance(); }

    // Takes a fresh log for each call, so the text holds only what this validation printed. True
    // with an empty text is the silent pass.
    std::pair<bool, std::string> Validate()
    {
        COutputLogToString check;
        bool const ok = db.ValidateIntegrity(check);
        return {ok, check.GetOutputLog()};
    }
    CTagManager& Manager() { return db.GetTagManager(); }
    // Searches the run-time tags, while Find below searches the configured tree. The faults rely
    // on the two giving different answers.
    CBaseTag* RunTime(std::string const& fullName) { return Manager().FindDriverTag(fullName); }
    CDatabaseTag* Find(std::string const& fullName) { return db.FindTagByFullName(fullName); }
    // The tag's entry, open to faults the test injects.
    DriverTagEntry& Entry(std::string const& fullName)
    {
        // The lock covers only the lookup and is gone when the reference is returned, so a caller
        // must not keep the entry across a stop, which removes the run-time tags.
        CConfigurationReadLock lock(Manager().GetConfigurationLock());
        auto const id = static_cast<unsigned int>(Find(fullName)->GetHostObjectId());
        return const_cast<DriverTagEntry&>(*Manager().FindDriverTagEntry(id));
    }
    std::string EntryId(std::string const& fullName) { return std::to_string(Find(fullName)->GetHostObjectId()); }
};

TEST_F(IntegrityCheck, RunningAndStoppedDatabasesWithoutFaultsPassSilently)
{
    EXPECT_EQ(Validate(), std::make_pair(true, std::string()));
    db.ShutdownDatabaseInstance();
    // Leftover run-time tags in a stopped database are a fault of their own, so the second pass
    // means something only if the stop emptied the manager.
    ASSERT_TRUE(Manager().GetDriverTags().empty());
    EXPECT_EQ(Validate(), std::make_pair(true, std::string()));
}

TEST_F(IntegrityCheck, AStoppedDatabaseMayHoldNoRunTimeTags)
{
    db.ShutdownDatabaseInstance();
    {
        CConfigurationWriteLock lock(Manager().GetConfigurationLock());
        // Fills the tag manager without a start, so the database state stays stopped while tags
        // exist.
        db.CreateInitialTagManagerTags();
    }
    // Read from the manager instead of written out, so the expected message follows however many
    // tags were made. With none there would be no fault to find.
    std::size_t const held = Manager().GetDriverTags().size();
    ASSERT_GT(held, 0u);
    auto const [ok, text] = Validate();
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("TagManager has " + std::to_string(held) + " tags, but the database instance is not running"),
              std::string::npos)
        << text;
    CConfigurationWriteLock lock(Manager().GetConfigurationLock());
    // What was created by hand is removed by hand, so the fixture is torn down with an empty
    // manager.
    Manager().DeleteAllTags();
}

// Each row is injected, validated, undone and validated again on the same database. The second
// validation shows that a row leaves nothing behind that could make the next one fail for the
// wrong reason.
TEST_F(IntegrityCheck, EachInjectedFaultIsPrintedAndFails)
{
    // Each fault returns what puts it right again.
    using Undo = std::function<void()>;
    struct Row {
        char const* fault;
        // The row lambdas capture nothing and get the fixture as an argument. The undo closures
        // capture it by reference, which stays valid after inject returns because t refers to the
        // fixture itself.
        std::function<Undo(IntegrityCheck&)> inject;
        char const* text;
    } const rows[] = {
        {"index entry outside the tree",
         [](IntegrityCheck& t) -> Undo {
             auto stray = std::make_shared<CDatabaseTagDriver>(&t.Type("InternalAnalog"), &t.db, nullptr);
             // The database gets only a raw pointer, and the tag is put in no folder. The undo
             // closure holds a shared_ptr copy, which keeps the tag alive until its id has been
             // removed.
             t.db.SetObjectId(5000, stray.get());
             return [&t, stray] { t.db.RemoveTagId(5000); };
         },
         "Id=5000, exists in the database index, but does not exist in the tag hierarchy"},
        {"run-time tag missing from the tree",
         [](IntegrityCheck& t) -> Undo {
             CConfigurationWriteLock lock(t.Manager().GetConfigurationLock());
             EXPECT_TRUE(t.Manager().RenameDriverTag(t.RunTime("Plant.Pump"), "Gone"));
             return [&t] {
                 // The first lock ended when inject returned, so that Validate could run in
                 // between; the undo has to take its own.
                 CConfigurationWriteLock lock(t.Manager().GetConfigurationLock());
                 t.Manager().RenameDriverTag(t.RunTime("Gone"), "Plant.Pump");
             };
         },
         "Driver tag 'Gone' does not exists in the tag database"},
        {"run-time tag of another type",
         [](IntegrityCheck& t) -> Undo {
             auto* pump = static_cast<CDatabaseTagDriver*>(t.Find("Plant.Pump"));
             // Changes the configured type only. The running tag stays an InternalAnalog, which is
             // why the message names both types.
             pump->SetObjectType(&t.Type("InternalDigital"));
             return [&t, pump] { pump->SetObjectType(&t.Type("InternalAnalog")); };
         },
         "Driver tag 'Plant.Pump' type is 'InternalAnalog', but the type in the tag database is 'InternalDigital'"},
        {"configured tag without its run-time tag",
         [](IntegrityCheck& t) -> Undo {
             CConfigurationWriteLock lock(t.Manager().GetConfigurationLock());
             DatabaseTagOperationDeleteDriverInstance remove(&t.db);
             // Tank keeps its place in the tree and loses only its run-time tag. The undo creates
             // a new instance from the configuration instead of bringing the old one back.
             t.Find("Plant.Area.Tank")->ForEachDriverTag(remove, false);
             return [&t] {
                 CConfigurationWriteLock lock(t.Manager().GetConfigurationLock());
                 DatabaseTagOperationCreateDriverInstance create(&t.db, TagConfigChangeClientCreate);
                 t.Find("Plant.Area.Tank")->ForEachDriverTag(create, false);
             };
         },
         "Database tag 'Plant.Area.Tank' is not in the driver manager"},
        {"failing SQL schema check",
         [](IntegrityCheck& t) -> Undo {
             auto* broken = new BrokenSchemaSource;
             EXPECT_TRUE(t.db.GetSqlDataSourceList().AddDataSource(broken));
             // Sets the source list up anew, after which the broken source is no longer checked.
             return [&t] { t.db.SetupSqlDataSourceList(); };
         },
         "schema of the broken source"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.fault);
        Undo const undo = row.inject(*this);
        auto const [ok, text] = Validate();
        EXPECT_FALSE(ok);
        EXPECT_NE(text.find(row.text), std::string::npos) << text;
        undo();
        EXPECT_EQ(Validate(), std::make_pair(true, std::string()));
    }
}

TEST_F(IntegrityCheck, RunTimeTagEntriesAreCheckedAgainstTheirTags)
{
    struct Row {
        char const* fault;
        // Injects the fault and returns what puts it right, with the line
        // expected.
        std::function<std::pair<std::function<void()>, std::string>(IntegrityCheck&)> inject;
        // What ValidateDriverTags has to return. An id mismatch is printed but still gives true;
        // the other rows give false.
        bool valid;
    } const rows[] = {
        {"entry without a type",
         [](IntegrityCheck& t) {
             DriverTagEntry& entry = t.Entry("Plant.Pump");
             // std::exchange plants the fault and keeps the old pointer for the undo in one step.
             MetadataTagType const* type = std::exchange(entry.m_pTagType, nullptr);
             return std::make_pair(std::function<void()>([&entry, type] { entry.m_pTagType = type; }),
                                   "DriverTag entry " + t.EntryId("Plant.Pump") +
                                       ": pConfigurartionTagType is nullptr");
         },
         false},
        {"obsolete type holding a run-time tag",
         [](IntegrityCheck& t) {
             DriverTagEntry& entry = t.Entry("Plant.Pump");
             // The entry keeps its live tag while its type becomes one that cannot be created;
             // that pairing is the fault.
             MetadataTagType const* type = std::exchange(entry.m_pTagType, &g_Retired);
             return std::make_pair(std::function<void()>([&entry, type] { entry.m_pTagType = type; }),
                                   std::string("(not nullptr), but the tag type 'IntegrityRetiredTag' is obsolete "
                                               "(TAGFLAG_OBSOLETE)"));
         },
         false},
        {"missing run-time tag",
         [](IntegrityCheck& t) {
             DriverTagEntry& entry = t.Entry("Plant.Pump");
             CBaseTag* tag = std::exchange(entry.m_pDriverTag, nullptr);
             return std::make_pair(std::function<void()>([&entry, tag] { entry.m_pDriverTag = tag; }),
                                   "DriverTag entry " + t.EntryId("Plant.Pump") +
                                       ": pTag is nullptr, tag type is 'InternalAnalog'");
         },
         false},
        {"id mismatch",
         [](IntegrityCheck& t) {
             DriverTagEntry& entry = t.Entry("Plant.Pump");
             // Pump's entry now points at Tank's tag, so the ids disagree. The expected text stops
             // at "Tag 0x" because the address after it differs from run to run.
             CBaseTag* tag = std::exchange(entry.m_pDriverTag, t.RunTime("Plant.Area.Tank"));
             return std::make_pair(std::function<void()>([&entry, tag] { entry.m_pDriverTag = tag; }),
                                   "DriverTag entry " + t.EntryId("Plant.Pump") + " (Plant.Pump): Tag 0x");
         },
         true},
        {"parent mismatch",
         [](IntegrityCheck& t) {
             CTagConfigurationAndData& block = t.Find("Plant.Pump")->GetTagConfigurationAndData();
             TagConfiguration* parent = block.GetParentConfiguration();
             // Only the configuration block gets the new parent. The message therefore gives Plant
             // as the parent found and Plant.Area as the one expected.
             block.SetParentConfiguration(&t.Find("Plant.Area")->GetTagConfigurationAndData());
             return std::make_pair(std::function<void()>([&block, parent] { block.SetParentConfiguration(parent); }),
                                   "DriverTag entry " + t.EntryId("Plant.Pump") +
                                       " (Plant.Pump): Parent tag is 'Plant', but should be 'Plant.Area'");
         },
         false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.fault);
        auto const [undo, line] = row.inject(*this);
        COutputLogToString check;
        std::set<CBaseTag const*> runtimeTags;
        bool valid = false;
        {
            // Held for the call alone; the scope ends before the undo and the final Validate run.
            CConfigurationReadLock lock(Manager().GetConfigurationLock());
            valid = Manager().ValidateDriverTags(runtimeTags, check);
        }
        undo();
        EXPECT_EQ(valid, row.valid);
        EXPECT_NE(check.GetOutputLog().find(line), std::string::npos) << check.GetOutputLog();
    }
    // One silent pass at the end covers the repairs of all the rows together.
    EXPECT_EQ(Validate(), std::make_pair(true, std::string()));
}

// One probe tag in a folder and one at the root, so that the order of the upgrades and the full
// names can both be checked. The database is not started for this.
struct VersionChange : ConfigFixture {
    VersionChange()
    {
        Tag(*Folder(db, "Plant"), g_Probe, "A");
        Tag(db, g_Probe, "B");
        db.InitialiseBlankDatabase();
        // Down to an old version first: the version change itself records.
        db.ChangeVersion("", 300);
        g_Upgrades.clear();
    }
};

TEST_F(VersionChange, FromAnOlderVersionEveryTagIsUpgradedWithThePrefix)
{
    db.ChangeVersion("Paste.", 378);
    EXPECT_EQ(db.GetVersion(), 378u);
    // The order is part of the check: B comes before Plant.A although it was added last. The
    // prefix arrives separately and is not part of the full name.
    EXPECT_EQ(g_Upgrades, (std::vector<UpgradeCall>{{"Paste.", "B", 300, 378}, {"Paste.", "Plant.A", 300, 378}}));
    EXPECT_EQ(db.FindTagByFullName("Plant.A")->GetTagConfigurationAndData().GetVersion(), 378u);
}

TEST_F(VersionChange, ToTheCurrentVersionNothingIsTouched)
{
    // Upgrades from 300 to 378 with an empty prefix, which brings the tags to the version the
    // second half needs.
    db.UpgradeToCurrentVersion();
    EXPECT_EQ(g_Upgrades, (std::vector<UpgradeCall>{{"", "B", 300, 378}, {"", "Plant.A", 300, 378}}));
    g_Upgrades.clear();
    Bytes const before = Saved(db);
    // The database is at 378 already, so neither call may reach the hook, whatever the prefix.
    db.ChangeVersion("Any.", 378);
    db.UpgradeToCurrentVersion();
    EXPECT_TRUE(g_Upgrades.empty());
    // Comparing the saved bytes also catches a change that did not go through the hook.
    EXPECT_EQ(Saved(db), before);
}

} // namespace ZV_TEST_FILE_ID
