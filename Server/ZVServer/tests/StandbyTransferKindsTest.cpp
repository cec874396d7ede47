// The kinds of stored state a main server sends its standby, walked as the
// state manager walks them: a main and a standby tag database, each in its
// own working folder, with a folder, an analog with a property, a data table
// with rows, event log records and a historic tag; every request of a kind
// is applied by the standby as its update handler applies it and the reply
// goes back to the kind.
#include "StandbyTransferKinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTableMetadata.h"
#include "DatabaseTableTag.h"
#include "DatabaseTagVisitors.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "HistoricDataIndex.h"
#include "InternalTags.h"
#include "OutputLog.h"
#include "ServerStateManager.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "SqlExecuteContext.h"
#include "SqlValue.h"
#include "UserDefinedDataTable.h"
#include "ZVFileSystem.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

constexpr unsigned short kKindsLink = 69;

// One side of the pair: a tag database on its own folder with an event log.
struct KindsServer {
    ZVTestTempDir folder;
    COutputLogToString log;
    CDatabase db;
    CEventLogStore events {ZVFileSystem::GetInstance()};

    KindsServer(CDriverManager& drivers, CDataFormatSettings const& formats, DatabaseParameters const& parameters)
        : db(drivers, nullptr, formats, parameters, &log)
    {
        db.SetTestWorkingFolder(folder.Path(), log);
        EXPECT_TRUE(events.InitialiseEventLogDataStore(CZVFilePath(folder.File("Events")), 1000, nullptr));
        db.SetEventLogStore(&events);
        EXPECT_TRUE(db.GetHistoricDataStore().InitialiseHistoricDataStore(
            CZVFilePath(db.GetParameters().m_HistoricDataFolder)));
    }
    ~KindsServer() { db.SetEventLogStore(nullptr); }
    UserDefinedDataTable* Table(std::string const& fullName)
    {
        CDatabaseTag* tag = db.FindTagByFullName(fullName);
        return tag != nullptr ? tag->GetUserDefinedDataTable() : nullptr;
    }
};

struct KindsPair : ::testing::Test {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<KindsServer> main;
    std::unique_ptr<KindsServer> standby;
    StandbyTransferKindList kinds = MakeStandbyTransferKinds();

    void SetUp() override
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        main = std::make_unique<KindsServer>(drivers, formats, parameters);
        standby = std::make_unique<KindsServer>(drivers, formats, parameters);
        CDatabase& db = main->db;
        CDatabaseTagFolder* plant = AddTestFolder(db, db, "Plant");
        CDatabaseTagDriver* level = AddTestTag(db, *plant, g_InternalAnalog, "Level");
        ASSERT_EQ(level->SetConfigurationProperty("Units", CValue(std::string("m"))), CZVObject::SetChanged);
        CDatabaseTagDriver* orders = AddTestTag(db, *plant, g_DatabaseTable, "Orders");
        ASSERT_EQ(orders->SetConfigurationProperty("SQLTableName", CValue("Orders", ET_WSTRING)),
                  CZVObject::SetChanged);
        db.InitialiseBlankDatabase();
        standby->db.InitialiseBlankDatabase();
        orders->SetupAndConfigureUserDefinedTable();
        UserDefinedDataTable* table = orders->GetUserDefinedDataTable();
        ASSERT_NE(table, nullptr);
        GiveNameColumnAndRows(*table, {"a", "b", "c"});
        ASSERT_FALSE(testing::Test::HasFatalFailure());

        CEventQueue queue;
        for (int i = 0; i < 5; ++i)
            queue.AddSimpleEvent(CZVTimestamp(133549776000000000LL + i * 10000000LL), 500, 16, "Velmarck SCADA",
                                 "event", 5);
        main->events.WriteEvents(queue);
        uint32_t id = 0;
        CHistoricDataTable* history = db.GetHistoricDataStore().GetIndex().AddHistoricTag("A", ET_LREAL, id);
        ASSERT_NE(history, nullptr);
        for (int i = 0; i < 5; ++i) {
            std::vector<unsigned char> record;
            long long const time = 133549776000000000LL + i * 10000000LL;
            ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(i * 0.5), 192, time, record));
            history->WriteNewRecord(time, record.data());
        }
        history->Release();
    }

    // A DatabaseTable tag with a Name column and the rows given, added to
    // the main's folder as a paste adds it.
    void PasteTable(std::string const& folderName, std::string const& name, std::vector<char const*> const& rows)
    {
        CDatabase& db = main->db;
        auto* folder = dynamic_cast<CDatabaseTagFolder*>(db.FindTagByFullName(folderName));
        ASSERT_NE(folder, nullptr);
        CDatabaseTagDriver* tag = AddTestTag(db, *folder, g_DatabaseTable, name);
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(tag->SetConfigurationProperty("SQLTableName", CValue(name.c_str(), ET_WSTRING)),
                  CZVObject::SetChanged);
        tag->SetupAndConfigureUserDefinedTable();
        UserDefinedDataTable* table = tag->GetUserDefinedDataTable();
        ASSERT_NE(table, nullptr);
        GiveNameColumnAndRows(*table, rows);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        tag->MainMarkForStandbyTransfer();
        db.GetDatabaseHierarchyState().SetModified();
    }

    // The main's table given one column, Name (up to 8 characters), and the
    // rows.
    void GiveNameColumnAndRows(UserDefinedDataTable& table, std::vector<char const*> const& rows)
    {
        DatabaseTableMetadata columns;
        DatabaseTableMetadata::Column& column = columns.AddNewColumn();
        column.m_Name.SetRegularIdentifier("Name");
        column.m_Type = CSqlValueType(ET_STRING, 8);
        CErrorLog errors(&main->log);
        DatabaseTableMetadata::ChangeSummary summary;
        ASSERT_TRUE(table.SetNewMetadata(columns, summary, errors));
        for (char const* text : rows)
            Insert(table, text);
    }

    static void Insert(UserDefinedDataTable& table, char const* text)
    {
        COutputLogToString log;
        CSqlExecuteContext context(nullptr, "UTC", &log);
        uint32_t const column = 0;
        CSqlValue const value(text, ET_STRING);
        UserDefinedDataTableLock lock(table);
        ASSERT_TRUE(table.NewRecord(context, 1, &column, &value)) << log.GetOutputLog();
    }

    // The standby applies an update of the type as its update handler does.
    bool Apply(uint8_t type, BinaryOutputBuffer const& request, BinaryOutputBuffer& reply)
    {
        CBinaryInputFromBinaryOutputBuffer in(request);
        CDatabase& db = standby->db;
        switch (type) {
        case ServerStateManager::UpdateHierarchy:
            return db.MergeDatabaseHierarchy(kKindsLink, in);
        case ServerStateManager::UpdateConfiguration:
            return db.LoadConfigurationChanges(kKindsLink, in, reply);
        case ServerStateManager::UpdateData:
            return db.LoadDataChanges(kKindsLink, in, reply);
        case ServerStateManager::UpdateEventLog:
            return db.GetEventLogStore()->StandbyProcessUpdate(kKindsLink, in, reply);
        case ServerStateManager::UpdateHistory:
            return db.GetHistoricDataStore().StandbyProcessUpdate(kKindsLink, in, reply);
        case ServerStateManager::UpdateDataTables:
            return db.LoadUserDataTableUpdates(kKindsLink, in, reply);
        default:
            return false;
        }
    }

    // Every kind reset, as for a new standby session.
    void ResetAll()
    {
        for (auto const& kind : kinds)
            kind->ResetForNewSession(main->db);
    }

    // One transfer as the state manager runs it: each request goes to the
    // first kind that has one. The requests each kind sent, and the replies
    // that asked for pieces again, by kind name.
    struct Sent {
        std::map<std::string, int> requests;
        std::map<std::string, int> sendAgain;
    };
    // after, when given, runs once each request's reply went back to its
    // kind, before, before a kind is asked for a request: an edit on the
    // main while the transfer runs.
    Sent Transfer(std::function<void(StandbyTransferKind&)> const& after = {},
                  std::function<void(StandbyTransferKind&)> const& before = {})
    {
        Sent sent;
        for (auto const& kind : kinds)
            kind->BeginTransfer(main->db);
        for (int request = 0; request < 200; ++request) {
            StandbyTransferKind* next = nullptr;
            BinaryOutputBuffer body(BinaryStringLength7Bit);
            for (auto const& kind : kinds) {
                body.Clear();
                if (before)
                    before(*kind);
                if (kind->BuildNextRequest(main->db, kKindsLink, body)) {
                    next = kind.get();
                    break;
                }
            }
            if (next == nullptr)
                return sent;
            ++sent.requests[next->GetName()];
            BinaryOutputBuffer reply(BinaryStringLength7Bit);
            EXPECT_TRUE(Apply(next->GetUpdateType(), body, reply)) << next->GetName() << standby->log.GetOutputLog();
            CBinaryInputFromBinaryOutputBuffer replyIn(reply);
            StandbyTransferKind::ReplyOutcome const outcome =
                next->ProcessReply(main->db, kKindsLink, replyIn, &main->log);
            EXPECT_NE(outcome, StandbyTransferKind::ReplyFailed) << next->GetName() << main->log.GetOutputLog();
            if (outcome == StandbyTransferKind::ReplySendAgain)
                ++sent.sendAgain[next->GetName()];
            if (after)
                after(*next);
        }
        ADD_FAILURE() << "the transfer does not end";
        return sent;
    }
};

std::set<std::string> Names(std::map<std::string, int> const& counts)
{
    std::set<std::string> names;
    for (auto const& [name, count] : counts)
        names.insert(name);
    return names;
}

// Every kind of stored state is in the list once, each with an update type
// of its own; a new session sends every kind, a transfer with nothing
// changed sends none, and after the standby refused an update of any kind
// (the state manager then resets every kind) the next transfer sends every
// kind whole again.
TEST_F(KindsPair, EveryKindGoesWholeToANewSessionAndAgainAfterARefusedUpdate)
{
    std::set<uint8_t> types;
    std::set<std::string> all;
    for (auto const& kind : kinds) {
        types.insert(kind->GetUpdateType());
        all.insert(kind->GetName());
    }
    EXPECT_EQ(types, (std::set<uint8_t> {ServerStateManager::UpdateHierarchy, ServerStateManager::UpdateConfiguration,
                                         ServerStateManager::UpdateData, ServerStateManager::UpdateEventLog,
                                         ServerStateManager::UpdateHistory, ServerStateManager::UpdateDataTables}));
    ASSERT_EQ(kinds.size(), types.size());

    ResetAll();
    EXPECT_EQ(Names(Transfer().requests), all);
    EXPECT_TRUE(Transfer().requests.empty());
    ASSERT_NE(standby->Table("Plant.Orders"), nullptr);
    EXPECT_EQ(standby->Table("Plant.Orders")->GetRecordCount(), 3u);

    for (auto const& refused : kinds) {
        SCOPED_TRACE(refused->GetName());
        refused->RequestRefused(main->db);
        ResetAll();
        EXPECT_EQ(Names(Transfer().requests), all);
        EXPECT_TRUE(Transfer().requests.empty());
    }
}

// A data table the standby's copy no longer matches (a record changed
// there) is answered "not applied" and sent whole within the same transfer:
// the transfer ends with the standby holding the main's rows.
TEST_F(KindsPair, ATableTheStandbyCannotApplyIsSentWholeInTheSameTransfer)
{
    ResetAll();
    Transfer();
    UserDefinedDataTable* copy = standby->Table("Plant.Orders");
    ASSERT_NE(copy, nullptr);
    {
        UserDefinedDataTableLock lock(*copy);
        auto record = copy->GetDataRecords().begin();
        ASSERT_NE(record, copy->GetDataRecords().end());
        record->second.m_Bytes.back() ^= 0x5A;
    }
    Insert(*main->Table("Plant.Orders"), "d");
    Sent const sent = Transfer();
    EXPECT_EQ(sent.requests.at("user defined data tables"), 2);
    EXPECT_EQ(sent.sendAgain.at("user defined data tables"), 1);
    UserDefinedDataTable* table = main->Table("Plant.Orders");
    UserDefinedDataTableLock lock(*table);
    UserDefinedDataTableLock copyLock(*copy);
    ASSERT_EQ(copy->GetDataRecords().size(), table->GetDataRecords().size());
    for (auto const& [slot, record] : table->GetDataRecords())
        EXPECT_EQ(copy->GetDataRecords().at(slot).m_Bytes, record.m_Bytes) << slot;
}

// A table tag pasted on the main while a transfer runs, after the
// configuration's turn in it and before the tables': the hierarchy goes
// again within the transfer and the configuration with it, before the
// tables, so that the standby holds the new tag's table and rows when the
// transfer ends (before, it was sent the tag without its configuration,
// could not apply its table sent whole, and the transfer broke off).
TEST_F(KindsPair, ATableTagPastedWhileATransferRunsReachesTheStandbyWithItsTable)
{
    ResetAll();
    Transfer();
    // The transfer carries events (after the configuration's turn) and a
    // row of Plant.Orders; the paste comes with the events.
    CEventQueue queue;
    queue.AddSimpleEvent(CZVTimestamp(133549776900000000LL), 500, 16, "Velmarck SCADA", "later", 5);
    main->events.WriteEvents(queue);
    Insert(*main->Table("Plant.Orders"), "d");
    bool pasted = false;
    Sent const sent = Transfer([&](StandbyTransferKind& kind) {
        if (!pasted && kind.GetUpdateType() == ServerStateManager::UpdateEventLog) {
            pasted = true;
            PasteTable("Plant", "Late", {"x", "y"});
        }
    });
    ASSERT_TRUE(pasted);
    EXPECT_EQ(sent.requests.count("hierarchy"), 1u);
    EXPECT_EQ(sent.requests.count("configuration changes"), 1u);
    EXPECT_TRUE(sent.sendAgain.empty());
    UserDefinedDataTable* copy = standby->Table("Plant.Late");
    ASSERT_NE(copy, nullptr) << standby->log.GetOutputLog();
    EXPECT_EQ(copy->GetRecordCount(), 2u);
    EXPECT_EQ(standby->Table("Plant.Orders")->GetRecordCount(), 4u);
}

// Edits that keep coming while a transfer runs (a script renaming tags one
// after the other) change the hierarchy after every request: the transfer
// sends it at most twice and still ends, with every kind; the next
// transfer sends the last edits (before, each edit sent the hierarchy and
// the kinds before the tables again, and the transfer never ended).
TEST_F(KindsPair, EditsThatKeepComingDoNotHoldATransferBackFromItsEnd)
{
    ResetAll();
    Transfer();
    Insert(*main->Table("Plant.Orders"), "d");
    Sent const stormed = Transfer([&](StandbyTransferKind&) { main->db.GetDatabaseHierarchyState().SetModified(); });
    EXPECT_EQ(stormed.requests.at("hierarchy"), 2);
    EXPECT_EQ(stormed.requests.count("user defined data tables"), 1u);
    EXPECT_EQ(standby->Table("Plant.Orders")->GetRecordCount(), 4u);
    Sent const next = Transfer();
    EXPECT_EQ(next.requests.at("hierarchy"), 1);
}

// A rename on the main changes its tree and its history index together:
// while the tree has not gone to the standby, the index waits for it, so
// that the standby never names a history after a tag its tree does not
// have yet (and serves it so after a take-over); the transfer that sends
// the tree sends the index after it.
TEST_F(KindsPair, TheHistoryIndexWaitsForTheTreeThatHoldsItsRenames)
{
    ResetAll();
    Transfer();
    CDatabase& db = main->db;
    ASSERT_TRUE(db.GetHistoricDataStore().GetIndex().RenameHistoricTag("A", "B"));
    db.GetDatabaseHierarchyState().SetModified();
    StandbyTransferKind& history = *kinds[4];
    ASSERT_EQ(history.GetUpdateType(), ServerStateManager::UpdateHistory);
    for (auto const& kind : kinds)
        kind->BeginTransfer(db);
    BinaryOutputBuffer body(BinaryStringLength7Bit);
    EXPECT_FALSE(history.BuildNextRequest(db, kKindsLink, body));
    Sent const sent = Transfer();
    EXPECT_EQ(sent.requests.at("hierarchy"), 1);
    EXPECT_GE(sent.requests.at("historic data"), 1);
    uint32_t id = 0;
    EXPECT_TRUE(standby->db.GetHistoricDataStore().GetIndex().FindHistoricId("B", id));
    EXPECT_FALSE(standby->db.GetHistoricDataStore().GetIndex().FindHistoricId("A", id));
}

// A table tag pasted on the main as a transfer's tables are gathered,
// after the hierarchy was last looked at: the table waits for the next
// transfer, which it reaches after its tag's configuration (before, it was
// sent at once to a standby that had no such table, which refused it and
// left its transfer).
TEST_F(KindsPair, ATableTagPastedAsTheTablesAreGatheredWaitsForItsConfiguration)
{
    ResetAll();
    Transfer();
    Insert(*main->Table("Plant.Orders"), "d");
    bool pasted = false;
    Sent const first = Transfer({}, [&](StandbyTransferKind& kind) {
        if (!pasted && kind.GetUpdateType() == ServerStateManager::UpdateDataTables) {
            pasted = true;
            PasteTable("Plant", "Late", {"x", "y"});
        }
    });
    ASSERT_TRUE(pasted);
    EXPECT_TRUE(first.sendAgain.empty());
    EXPECT_EQ(standby->log.GetOutputLog().find("no data table"), std::string::npos) << standby->log.GetOutputLog();
    EXPECT_EQ(standby->Table("Plant.Orders")->GetRecordCount(), 4u);
    Sent const second = Transfer();
    EXPECT_TRUE(second.sendAgain.empty());
    UserDefinedDataTable* copy = standby->Table("Plant.Late");
    ASSERT_NE(copy, nullptr) << standby->log.GetOutputLog();
    EXPECT_EQ(copy->GetRecordCount(), 2u);
}

// A table the standby already holds is not held back by edits of its tag:
// a client that changes the tag as each transfer's tables are gathered (a
// rename marks the whole tag for the standby) still sees every row reach
// the standby.
TEST_F(KindsPair, EditsOfATableTagAsTheTablesAreGatheredDoNotHoldItsRowsBack)
{
    ResetAll();
    Transfer();
    CDatabaseTag* orders = main->db.FindTagByFullName("Plant.Orders");
    ASSERT_NE(orders, nullptr);
    int edit = 0;
    auto const editAsTablesAreGathered = [&](StandbyTransferKind& kind) {
        if (kind.GetUpdateType() != ServerStateManager::UpdateDataTables)
            return;
        ++edit;
        orders->MainMarkForStandbyTransfer();
        // The edit is waiting for the standby.
        EXPECT_FALSE(main->db.IsTagConfigurationOnStandby(static_cast<int>(orders->GetHostObjectId())));
    };
    for (char const* row : {"d", "e"}) {
        Insert(*main->Table("Plant.Orders"), row);
        Sent const sent = Transfer({}, editAsTablesAreGathered);
        EXPECT_TRUE(sent.sendAgain.empty()) << row;
    }
    EXPECT_GT(edit, 0);
    EXPECT_EQ(standby->Table("Plant.Orders")->GetRecordCount(), 5u);
}

} // namespace ZV_TEST_FILE_ID
