/*
 * Runs a main and a standby CDatabase in one process and checks that what the main sends makes the
 * standby its copy. StandbyPair holds both and carries the bodies: one side saves to a buffer, the
 * other loads it, and the reply goes back to the main. A session sends the hierarchy first, then
 * configuration batches, then data batches, because the later records address tags by ids that the
 * merge brings. Event log, history and data tables travel beside the session in request and reply
 * rounds of their own. Some tests replace a body or a reply with hand-built bytes to reach the
 * refusal and error paths.
 */
#include "ConfigFileTestSupport.h"

#include "AlarmSequenceGenerator.h"
#include "BaseTagDataPoint.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "ConfigurationLock.h"
#include "DatabaseTableMetadata.h"
#include "DatabaseTableTag.h"
#include "DatabaseTagVisitors.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "HistoricDataIndex.h"
#include "MetadataTagBase.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "SqlExecuteContext.h"
#include "SqlValue.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "TagManager.h"
#include "ZVSecureWString.h"
#include "ZVObjPropertyTypePassword.h"
#include "PasswordValue.h"
#include "PasswordMasterKey.h"
#include "TagUpgradeContext.h"
#include "TextOutputString.h"
#include "UserDefinedDataTable.h"
#include "ZVFileSystem.h"
#include "ZVTestFolderContents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Goes to the writing and the reading calls alike, and into the values of hand-built bodies, so
// both sides work with the same stream layout.
constexpr unsigned short kLink = 69;
// Stands where an id would stand in a list of records or reply entries, so a reader has to compare
// an id with it before reading anything further.
constexpr uint32_t kEnd = CDatabase::kStandbyEndMarker;

// A tag type whose version change counts the tags it upgrades, so that a
// test sees which tags the standby upgraded.
CDriverType const g_UpgradeDriver(g_TagDatabaseModule, "StandbyUpgradeDriver", "Standby upgrade driver", 0);
MetadataTagType g_Upgraded(g_TagDatabaseModule, "StandbyUpgradeTestTag", 100, MetadataTagBase(), &g_UpgradeDriver, 0,
                           nullptr, 0);
// Tags of this type need a configuration block but no run-time tag: the size callback takes the
// configuration size from the type's property layout and asks for no data bytes, and the creation
// callback returns null.
MetadataTagTypeCreatable g_UpgradedCreatable(
    g_Upgraded, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        configuration = MetadataTagMemoryLayout(version, g_Upgraded).GetTotalSize();
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { return nullptr; });
// One {old version, new version} pair for each call of the version change below, so a tag upgraded
// through three records adds three pairs. It is global and outlives a test, so clear it before
// counting.
std::vector<std::pair<unsigned, unsigned>> g_Upgrades;
MetadataTagTypeVersionChange g_UpgradedChange(g_Upgraded, [](CTagUpgradeContext& context) {
    g_Upgrades.emplace_back(context.GetOldVersion(), context.GetNewVersion());
});

// A tag type with a password (a broker connection's, say).
MetadataTagType g_Keyed(g_TagDatabaseModule, "StandbyKeyedTestTag", 100, MetadataTagBase(), &g_UpgradeDriver, 0,
                        nullptr, 0);
// Adds a password property to g_Keyed. Objects of one source file are constructed in the order
// they are defined, so this has to stay below the type it refers to.
CZVObjPropertyTypePassword g_KeyedPassword(g_Keyed, "Password", 100, nullptr, 7391, 0x1);
MetadataTagTypeCreatable g_KeyedCreatable(
    g_Keyed, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        configuration = MetadataTagMemoryLayout(version, g_Keyed).GetTotalSize();
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { return nullptr; });

using Entries = std::vector<std::pair<uint32_t, bool>>;

Bytes BytesOf(BinaryOutputBuffer const& buffer)
{
    // The array returned here belongs to the caller. The unique_ptr frees it once the bytes are
    // copied into the result.
    std::unique_ptr<unsigned char[]> data(buffer.ToByteArray());
    return Bytes(data.get(), data.get() + buffer.GetTotalDataSize());
}

// The {id, applied} entries of a reply up to its end marker; a
// configuration reply then says how many passwords the standby cannot
// decrypt and names the first.
Entries ReadReply(Bytes const& reply)
{
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, reply.data(), static_cast<unsigned>(reply.size()));
    Entries entries;
    uint32_t id = 0;
    // The id is read before the test and again after each entry, as the end marker has no flag
    // behind it. A reply of 7, true, 9, false, marker gives {7, true} and {9, false}.
    for (in >> id; id != kEnd; in >> id) {
        bool applied = false;
        in >> applied;
        entries.emplace_back(id, applied);
    }
    // Whether the password part follows is told by the bytes that are left, which lets one reader
    // serve configuration, data and table replies.
    if (!in.IsEOF()) {
        uint32_t passwords = 0;
        std::string first;
        in >> passwords >> first;
        // The count and the name must agree: a count of zero goes with an empty name, any other
        // count with a name.
        EXPECT_EQ(passwords == 0, first.empty()) << first;
    }
    // Bytes left over here would mean that the writer and this reader disagree on the reply's
    // layout.
    EXPECT_TRUE(in.IsEOF());
    return entries;
}

// A main database (the fixture's) and a standby, each in its own working
// folder, and the state manager's part: bodies passed between them.
struct StandbyPair : ConfigFixture {
    // Declared above the standby on purpose: members are destroyed in reverse order, so the folder
    // is still there while the standby database shuts down.
    ZVTestTempDir standbyFolder;
    COutputLogToString standbyLog;
    // Takes the address of standbyLog, which therefore has to be declared first and outlives the
    // database. The drivers, formats and parameters are the fixture's objects.
    CDatabase standby{drivers, nullptr, formats, parameters, &standbyLog};
    CErrorLogToString errors;

    StandbyPair()
    {
        // The two test tag types belong to this driver, so it is registered before either database
        // is initialised. The cast is there because the driver is defined const and registration
        // takes a non-const pointer.
        drivers.RegisterDriverType(const_cast<CDriverType*>(&g_UpgradeDriver));
        // Set before the standby is initialised, so that it does not start out in a folder shared
        // with the main.
        standby.SetTestWorkingFolder(standbyFolder.Path(), standbyLog);
        db.InitialiseBlankDatabase();
        standby.InitialiseBlankDatabase();
    }

    // Every block of the main tree built, as a loaded configuration has it.
    void Build()
    {
        // Tests that add tags after a session call this again, as the new tags still need their
        // blocks before data can be sent for them.
        DatabaseTagOperationCreateTagConfigurationAndData build(&db, errors);
        db.ForEachDriverTag(build, false);
    }

    // Blocks built, then a whole session: the standby holds the main's tree.
    void SyncAll()
    {
        Build();
        // Flags what earlier sessions already delivered as unsent again, so the session that
        // follows starts from the hierarchy. Without it a session carries just the changes.
        db.MarkConfigurationForTransfer();
        Session();
    }

    // Returns the standby's result instead of asserting it, because the test with malformed
    // hierarchies expects false.
    bool Merge(Bytes const& body)
    {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body.data(), static_cast<unsigned>(body.size()));
        return standby.MergeDatabaseHierarchy(kLink, in);
    }
    void SendHierarchy()
    {
        // Sends without asking whether the hierarchy is modified, so a test can send it alone at a
        // point of its choice. Session() makes that check itself.
        BinaryOutputBuffer body(BinaryStringLength7Bit);
        db.SaveDatabaseHierarchyForMerge(kLink, body);
        bool const ok = Merge(BytesOf(body));
        EXPECT_TRUE(ok) << standbyLog.GetOutputLog();
        // The main learns the outcome from this call. After a successful merge its hierarchy no
        // longer counts as modified, and the next Session() goes straight to the batches.
        db.SaveDatabaseHierarchyForMergeCompleted(ok);
    }

    // The standby applies a configuration (config) or data body; its reply.
    Bytes Apply(bool config, Bytes const& body, bool expectOk = true)
    {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body.data(), static_cast<unsigned>(body.size()));
        // The reply is returned even when loading failed: it still lists the records handled up to
        // the failure, and the malformed-body test reads it.
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        bool const ok = config ? standby.LoadConfigurationChanges(kLink, in, reply)
                               : standby.LoadDataChanges(kLink, in, reply);
        EXPECT_EQ(ok, expectOk) << standbyLog.GetOutputLog();
        // A failed load stops somewhere inside the body, so that all of it was read can be asked
        // for just after a success.
        if (ok)
            EXPECT_TRUE(in.IsEOF());
        return BytesOf(reply);
    }
    // Hands the standby's reply to the main. Entries marked applied lose their modified flag
    // there; refused ones keep it and go out again in a later session.
    void Complete(bool config, Bytes const& reply)
    {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, reply.data(), static_cast<unsigned>(reply.size()));
        if (config)
            db.SaveConfigurationChangesCompleted(kLink, in);
        else
            db.SaveDataChangesCompleted(kLink, in);
    }
    // The main's next batch of a kind: its body, or nothing when it wrote no
    // record.
    std::optional<Bytes> Save(bool config, int& cursor)
    {
        BinaryOutputBuffer body(BinaryStringLength7Bit);
        // The cursor is passed by reference and moved on by the main to the last tag it wrote, so
        // the next call with the same variable continues behind that tag.
        bool const wrote = config ? db.SaveConfigurationChanges(kLink, cursor, body)
                                  : db.SaveDataChanges(kLink, cursor, body);
        // The return value decides here, not the size of the body: with no record to send, the
        // main still writes the framing.
        if (!wrote)
            return std::nullopt;
        return BytesOf(body);
    }
    // One batch through both sides; its reply's entries.
    std::optional<Entries> Batch(bool config, int& cursor)
    {
        // Nothing saved means the kind is finished, and the standby is then not called at all.
        // That is why a session without changes causes no load on the standby.
        std::optional<Bytes> body = Save(config, cursor);
        if (!body)
            return std::nullopt;
        Bytes const reply = Apply(config, *body);
        Complete(config, reply);
        return ReadReply(reply);
    }
    // A session as the state manager runs it: the hierarchy while it is
    // modified, configuration batches until none is left, then data batches.
    // The ids the standby applied, configuration then data.
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> Session()
    {
        // Configuration and data records name tags by id alone. A standby that has not merged the
        // current hierarchy would refuse the records of tags it does not know.
        if (db.GetDatabaseHierarchyState().IsModified())
            SendHierarchy();
        std::vector<uint32_t> sent[2];
        for (bool config : {true, false}) {
            // Configuration and data are separate passes over the tags, so the cursor starts from
            // the beginning for each of them.
            int cursor = CDatabase::kStandbyFirstCursor;
            // The loop ends when the main has no record left, not when a reply is empty, since
            // Batch() returns nullopt just in the first case.
            while (std::optional<Entries> entries = Batch(config, cursor))
                for (auto const& [id, applied] : *entries) {
                    // A session is expected to be accepted whole. Tests that want a refusal use
                    // Save(), Apply() and Complete() directly.
                    EXPECT_TRUE(applied) << id;
                    sent[config ? 0 : 1].push_back(id);
                }
        }
        return {sent[0], sent[1]};
    }

    static std::string Dump(CDatabase& database)
    {
        CTextOutputString out;
        database.DumpHierarchy(out);
        return out.GetString();
    }
    // Looks on the main and uses the result unchecked, so the tag must exist there. The id also
    // fits the standby's replies, because a merged tag takes over the main's id.
    uint32_t Id(char const* name) { return static_cast<uint32_t>(db.FindTagByFullName(name)->GetHostObjectId()); }
    // Null when the standby has no tag of that name, which the tests use to check that a tag was
    // dropped.
    CDatabaseTag* Copy(char const* name) { return standby.FindTagByFullName(name); }
    static std::string Units(CDatabaseTag* tag)
    {
        std::string text;
        tag->GetPropertyValue(378, "Units", text);
        return text;
    }
    // The integrity checks of the tree and of its alarm index.
    static std::string Faults(CDatabase& database)
    {
        // Gathers the tags of the tree, so that the alarm index can be compared with the tags that
        // really exist.
        struct Collect : DatabaseTagOperation {
            std::set<CDatabaseTag const*> tags;
            void DoOperation(CDatabaseTag* tag, bool) override { tags.insert(tag); }
        } collect;
        database.ForEachDriverTag(collect, false);
        // Starts empty and is filled during the walk over the folders.
        SetOfDatabaseTag visited;
        COutputLogToString faults;
        database.ValidateFolderAndChildren(visited, faults);
        database.GetAlarmManager().ValidateAlarmManager(collect.tags, faults);
        // An empty string means that neither check found a fault, so tests compare the result with
        // "".
        return faults.GetOutputLog();
    }
    static TagFile* File(CDatabaseTag* tag)
    {
        return tag->GetTagFiles()->FindCreateTagFile("SourceCode", CDatabaseTag::kDatabaseVersion);
    }
    static std::string Text(CDatabaseTag* tag)
    {
        std::string text;
        File(tag)->GetContent().GetFileContentAsTextString(text);
        return text;
    }
    static void SetText(CDatabaseTag* tag, std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        File(tag)->UpdateContentCopy(content);
    }
    // The data block of every tag of a tree, by full name.
    static std::map<std::string, std::vector<uint8_t>> Blocks(CDatabase& database)
    {
        // Keys the blocks by full name in a sorted map. Two databases then compare equal when the
        // same names hold the same bytes, whatever order their tags are visited in.
        struct Collect : DatabaseTagOperation {
            std::map<std::string, std::vector<uint8_t>> blocks;
            void DoOperation(CDatabaseTag* tag, bool) override
            {
                blocks[tag->GetFullName()] = tag->GetTagConfigurationAndData().GetData().GetData();
            }
        } collect;
        database.ForEachDriverTag(collect, false);
        return collect.blocks;
    }
};

// Runs the event log copy until the main has nothing more to send.
void CopyEvents(CEventLogStore& main, CEventLogStore& standby)
{
    // The limit keeps a copy that makes no progress from hanging the test run. The normal way out
    // is the return below, when the main has no request left.
    for (int requests = 0; requests < 100; ++requests) {
        BinaryOutputBuffer request(BinaryStringLength7Bit);
        if (!main.MainGetNextStandbyRequest(kLink, request))
            return;
        CBinaryInputFromBinaryOutputBuffer requestIn(request);
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        // A failed ASSERT returns from this helper and not from the test that called it. It also
        // needs a function returning void, which is why the helper has no result.
        ASSERT_TRUE(standby.StandbyProcessUpdate(kLink, requestIn, reply));
        CBinaryInputFromBinaryOutputBuffer replyIn(reply);
        // The main has to take in the reply before it is asked again, as its next request depends
        // on what the standby has confirmed.
        ASSERT_TRUE(main.MainProcessTransferRequestCompleted(kLink, replyIn));
    }
    FAIL() << "the event log copy does not end";
}

// Builds one tree with a property, an alarm tag, a program source, a template link and a data
// block, sends it whole, then changes a single property to see that a second session sends just
// that tag.
TEST_F(StandbyPair, AFullSessionMakesTheStandbyTheMainsCopyAndALaterOneSendsOnlyChanges)
{
    // The standby's own tags: one the main has too, one it does not.
    standby.InsertTag(standby.CreateNewDatabaseTagDriver("InternalAnalog", "Level").release());
    // The main has no tag of this name, so the merge has to remove it. The equal dumps further
    // down would show it if it stayed.
    standby.InsertTag(standby.CreateNewDatabaseTagDriver("AlarmTagDigital", "Stale").release());

    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* level = Tag(*plant, Type("InternalAnalog"), "Level");
    Set(*level, "Units", CValue(std::string("m")));
    Tag(*plant, Type("InternalDigital"), "Run");
    CDatabaseTagDriver* alarm = Tag(*plant, Type("AlarmTagDigital"), "Trip");
    Set(*alarm, "SourceTag", CValue(std::string("Plant.Run")));
    CDatabaseTagDriver* logic = Tag(db, Type("Program"), "Logic");
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    // The folder becomes a template before another folder is linked to it.
    templates->SetTemplateStatus(true);
    Tag(*templates, Type("InternalAnalog"), "C");
    Folder(db, "Linked")->LinkToTemplateFolder(templates, newTags, changes);
    Build();
    SetText(logic, "PROGRAM MAIN\nEND_PROGRAM\n");
    // The block exists only because Build() has run. Filling it earlier would find nothing of the
    // right size.
    std::vector<uint8_t> block = level->GetTagConfigurationAndData().GetData().GetData();
    // The pattern needs some length to prove anything, so a block of ten bytes or fewer stops the
    // test.
    ASSERT_GT(block.size(), 10u);
    // Gives 1, 4, 7, 10 and so on, cut to a byte. Since 3 and 256 share no factor, no value
    // repeats within 256 bytes, and shifted or swapped bytes show up in the comparison.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(3 * i + 1);
    level->GetTagConfigurationAndData().GetData().UpdateData(block.data(), static_cast<unsigned>(block.size()));
    // Takes three numbers from a generator that starts at zero, so the standby must report 3 after
    // the session. The generator's state travels at the end of a data body.
    for (int i = 0; i < 3; ++i)
        db.GetTagManager().GetAlarmSequenceGenerator().GetNextSequenceNumber();

    db.MarkConfigurationForTransfer();
    Session();

    EXPECT_EQ(Dump(standby), Dump(db));
    EXPECT_EQ(Saved(standby), Saved(db)) << "properties of every tag";
    EXPECT_EQ(Blocks(standby), Blocks(db));
    EXPECT_EQ(Text(Copy("Logic")), "PROGRAM MAIN\nEND_PROGRAM\n");
    EXPECT_EQ(standby.GetTagManager().GetAlarmSequenceGenerator().GetCurrentSequenceNumber(), 3u);
    // The alarm index holds the standby's own tags, so the lookup is made with the standby's copy
    // of Trip and not with the main's tag.
    EXPECT_NE(standby.GetAlarmManager().FindTag(Copy("Plant.Trip")), nullptr);
    // The link must lead to the Templates folder of the standby's own tree. A pointer or id left
    // from the main would not compare equal.
    EXPECT_EQ(static_cast<CDatabaseTagFolder*>(Copy("Linked"))->GetLinkedTemplateFolder(), Copy("Templates"));
    EXPECT_EQ(Faults(standby), "");
    EXPECT_FALSE(db.GetDatabaseHierarchyState().IsModified());

    // Later: only the changed tag goes, with only its configuration.
    Set(*level, "Units", CValue(std::string("cm")));
    // A changed property leaves the hierarchy unmodified, so this session starts with the
    // configuration batch.
    auto const [config, data] = Session();
    EXPECT_EQ(config, std::vector<uint32_t>{Id("Plant.Level")});
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(Units(Copy("Plant.Level")), "cm");
    EXPECT_EQ(Saved(standby), Saved(db));
}

TEST_F(StandbyPair, AResetSessionGivesAFreshStandbyEveryPropertyAgain)
{
    Set(*Tag(db, Type("InternalAnalog"), "Level"), "Units", CValue(std::string("m")));
    SyncAll();

    // Shares the fixture's drivers, formats and parameters but has none of the state the first
    // standby received, and has no log.
    CDatabase fresh{drivers, nullptr, formats, parameters, nullptr};
    fresh.InitialiseBlankDatabase();
    fresh.InsertTag(fresh.CreateNewDatabaseTagDriver("InternalAnalog", "Level").release());
    // Makes sure the two differ at the start. Otherwise the comparison at the end would pass even
    // if nothing had been sent.
    ASSERT_NE(Saved(fresh), Saved(db));
    // The same main, a new standby: the session starts over.
    db.MarkConfigurationForTransfer();
    // Written out by hand because the helpers of StandbyPair send to its own standby member, not
    // to this third database.
    BinaryOutputBuffer hierarchy(BinaryStringLength7Bit);
    db.SaveDatabaseHierarchyForMerge(kLink, hierarchy);
    CBinaryInputFromBinaryOutputBuffer hierarchyIn(hierarchy);
    ASSERT_TRUE(fresh.MergeDatabaseHierarchy(kLink, hierarchyIn));
    int cursor = CDatabase::kStandbyFirstCursor;
    BinaryOutputBuffer body(BinaryStringLength7Bit);
    // The tree is small enough for a single batch, so there is no loop here. Without the new
    // marking above, Level would count as delivered and be left out.
    ASSERT_TRUE(db.SaveConfigurationChanges(kLink, cursor, body));
    CBinaryInputFromBinaryOutputBuffer in(body);
    BinaryOutputBuffer reply(BinaryStringLength7Bit);
    ASSERT_TRUE(fresh.LoadConfigurationChanges(kLink, in, reply));
    EXPECT_EQ(Saved(fresh), Saved(db));
}

// Runs the history copy until the main has nothing more to send.
void CopyHistory(CDatabase& main, CDatabase& standby)
{
    // Works like CopyEvents(), with the same limit against a copy that does not end.
    for (int requests = 0; requests < 100; ++requests) {
        BinaryOutputBuffer request(BinaryStringLength7Bit);
        if (!main.GetHistoricDataStore().MainGetNextStandbyRequest(kLink, request))
            return;
        CBinaryInputFromBinaryOutputBuffer requestIn(request);
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        ASSERT_TRUE(standby.GetHistoricDataStore().StandbyProcessUpdate(kLink, requestIn, reply));
        CBinaryInputFromBinaryOutputBuffer replyIn(reply);
        // The request comes from the main's history store, but the reply goes to the index of that
        // store.
        ASSERT_TRUE(main.GetHistoricDataStore().GetIndex().MainProcessStandbyReply(kLink, replyIn));
    }
    FAIL() << "the history copy does not end";
}

TEST_F(StandbyPair, EventLogAndHistoryFollowTheSession)
{
    ZVTestTempDir events;
    CEventLogStore mainEvents(ZVFileSystem::GetInstance());
    CEventLogStore standbyEvents(ZVFileSystem::GetInstance());
    ASSERT_TRUE(mainEvents.InitialiseEventLogDataStore(CZVFilePath(events.File("main")), 1000, nullptr));
    ASSERT_TRUE(standbyEvents.InitialiseEventLogDataStore(CZVFilePath(events.File("standby")), 1000, nullptr));
    // The databases get plain pointers to stores that live on this test's stack, hence the reset
    // to null at the end.
    db.SetEventLogStore(&mainEvents);
    standby.SetEventLogStore(&standbyEvents);
    CEventQueue queue;
    // Twenty events with rising, distinct times, so that no two of them are alike in the files
    // compared later.
    for (int i = 0; i < 20; ++i)
        queue.AddSimpleEvent(CZVTimestamp(133549776000000000LL + i * 10000000LL), 500, 16, "Velmarck SCADA",
                             "event", 5);
    mainEvents.WriteEvents(queue);

    std::string const mainHistory = db.GetParameters().m_HistoricDataFolder;
    std::string const standbyHistory = standby.GetParameters().m_HistoricDataFolder;
    // Each database opens the history folder that its own parameters name, so the copy has to
    // carry the records from one folder to the other.
    ASSERT_TRUE(db.GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(mainHistory)));
    ASSERT_TRUE(standby.GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(standbyHistory)));
    CHistoricDataIndex& index = db.GetHistoricDataStore().GetIndex();
    uint32_t id = 0;
    // Returns a counted reference and fills in the id. The reference is given back with Release()
    // once the records are written.
    CHistoricDataTable* table = index.AddHistoricTag("A", ET_LREAL, id);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 30; ++i) {
        std::vector<unsigned char> record;
        long long const time = 133549776000000000LL + i * 10000000LL;
        // Packs value, quality and time into the bytes of one record. The values rise by 0.5, so
        // record 3 holds 1.5 and record 29 holds 14.5.
        ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(i * 0.5), 192, time, record));
        table->WriteNewRecord(time, record.data());
    }
    // The records stay cached: the main's requests write them first.
    table->Release();
    Tag(db, Type("InternalAnalog"), "A");
    Build();

    db.MarkConfigurationForTransfer();
    Session();
    // Event log and history are copied after the session, each in its own rounds. The session
    // itself carries neither of them.
    CopyEvents(mainEvents, standbyEvents);
    CopyHistory(db, standby);

    EXPECT_EQ(Dump(standby), Dump(db));
    EXPECT_EQ(ZVTestFolderContents(events.File("standby")), ZVTestFolderContents(events.File("main")));
    // Two empty folders would also compare equal, so the main's folder has to hold something.
    EXPECT_FALSE(ZVTestFolderContents(events.File("main")).empty());
    EXPECT_EQ(ZVTestFolderContents(standbyHistory), ZVTestFolderContents(mainHistory));
    // Again a guard for the comparison above: the main's history folder must have more than one
    // entry.
    EXPECT_GT(ZVTestFolderContents(mainHistory).size(), 1u);
    // Both locals are destroyed before the fixture's databases, which must not keep a pointer to
    // them.
    db.SetEventLogStore(nullptr);
    standby.SetEventLogStore(nullptr);
}

// The records of a data table by slot.
std::map<uint32_t, std::vector<uint8_t>> RowsOf(UserDefinedDataTable* table)
{
    std::map<uint32_t, std::vector<uint8_t>> rows;
    // Held while the records are walked. The rows are copied out, so the comparison runs without a
    // lock and two tables are never locked together here.
    UserDefinedDataTableLock lock(*table);
    for (auto const& [slot, record] : table->GetDataRecords())
        rows[slot] = record.m_Bytes;
    return rows;
}

TEST_F(StandbyPair, DataTablesFollowTheSession)
{
    CDatabaseTagDriver* orders = Tag(db, g_DatabaseTable, "Orders");
    Set(*orders, "SQLTableName", CValue("Orders", ET_WSTRING));
    // The tag reaches the standby before its table has columns or rows. What the test sees
    // arriving later therefore came by the table transfer.
    SyncAll();
    orders->SetupAndConfigureUserDefinedTable();
    UserDefinedDataTable* table = orders->GetUserDefinedDataTable();
    ASSERT_NE(table, nullptr);
    DatabaseTableMetadata columns;
    // AddNewColumn() returns a reference into the metadata, so the name and type set on it are
    // part of what SetNewMetadata() receives.
    DatabaseTableMetadata::Column& name = columns.AddNewColumn();
    name.m_Name.SetRegularIdentifier("Name");
    name.m_Type = CSqlValueType(ET_STRING, 8);
    DatabaseTableMetadata::ChangeSummary summary;
    ASSERT_TRUE(table->SetNewMetadata(columns, summary, errors)) << errors.GetErrorLog();
    COutputLogToString statementLog;
    CSqlExecuteContext context(nullptr, "UTC", &statementLog);
    for (char const* text : {"a", "b"}) {
        // NewRecord() takes a count and parallel arrays of column indexes and values. One column
        // is given here, index 0, so the addresses of two single variables are enough.
        uint32_t const column = 0;
        CSqlValue const value(text, ET_STRING);
        // Locked anew for each row and released at the end of the loop body, so the transfer below
        // runs without this lock.
        UserDefinedDataTableLock lock(*table);
        ASSERT_TRUE(table->NewRecord(context, 1, &column, &value)) << statementLog.GetOutputLog();
    }

    // One request and its reply; false when the main has no request. It returns a bool, so it
    // checks with EXPECT, as ASSERT works only in functions returning void.
    auto round = [&] {
        BinaryOutputBuffer request(BinaryStringLength7Bit);
        if (!db.GetDataTableSource()->MainGetNextStandbyRequest(kLink, request))
            return false;
        CBinaryInputFromBinaryOutputBuffer in(request);
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        EXPECT_TRUE(standby.LoadUserDataTableUpdates(kLink, in, reply)) << standbyLog.GetOutputLog();
        // The standby answers with the id of the tag that owns the table, in the same form of
        // entries as a batch reply.
        EXPECT_EQ(ReadReply(BytesOf(reply)), (Entries{{Id("Orders"), true}}));
        CBinaryInputFromBinaryOutputBuffer replyIn(reply);
        EXPECT_EQ(db.GetDataTableSource()->MainProcessStandbyReply(&log, kLink, replyIn),
                  SqlDataSourceCoreDatabaseTable::StandbyTablesApplied);
        return true;
    };
    // Starts the transfer; the rounds after it ask for the requests of this transfer one by one.
    db.GetDataTableSource()->MainBeginTransfer();
    EXPECT_TRUE(round());
    EXPECT_FALSE(round()) << "the transfer's one request went";
    EXPECT_EQ(RowsOf(Copy("Orders")->GetUserDefinedDataTable()), RowsOf(table));
    // Shows that the equality above compared two rows and not two empty tables.
    EXPECT_EQ(RowsOf(table).size(), 2u);
}

// The main's data-table tag of the name, with a Name column and the rows
// given, exposed under the name.
UserDefinedDataTable* TableWithRows(CDatabaseTagDriver* tag, std::vector<char const*> const& rows)
{
    tag->SetupAndConfigureUserDefinedTable();
    UserDefinedDataTable* table = tag->GetUserDefinedDataTable();
    EXPECT_NE(table, nullptr);
    // The function returns a pointer, so ASSERT cannot be used. This leaves early after the failed
    // expectation instead of going on with a null table.
    if (table == nullptr)
        return nullptr;
    DatabaseTableMetadata columns;
    DatabaseTableMetadata::Column& name = columns.AddNewColumn();
    name.m_Name.SetRegularIdentifier("Name");
    name.m_Type = CSqlValueType(ET_STRING, 8);
    COutputLogToString log;
    // Sends metadata errors to the same log as the statements, so a failed expectation can print
    // them.
    CErrorLog errors(&log);
    DatabaseTableMetadata::ChangeSummary summary;
    EXPECT_TRUE(table->SetNewMetadata(columns, summary, errors)) << log.GetOutputLog();
    CSqlExecuteContext context(nullptr, "UTC", &log);
    for (char const* text : rows) {
        uint32_t const column = 0;
        CSqlValue const value(text, ET_STRING);
        UserDefinedDataTableLock lock(*table);
        EXPECT_TRUE(table->NewRecord(context, 1, &column, &value)) << log.GetOutputLog();
    }
    return table;
}

// A table tag deleted on the main and made again under its name is another
// tag: the standby replaces its copy (and serves the new rows, not the
// deleted tag's), and the file of a table tag the main no longer has goes
// from the standby.
TEST_F(StandbyPair, ATableTagMadeAgainUnderItsNameReplacesTheStandbysCopyAndARemovedOnesFileGoes)
{
    // The SQL name is the tag's name, so the Orders tag made later has both the name and the SQL
    // name of the one deleted.
    auto tableTag = [&](char const* name) {
        CDatabaseTagDriver* tag = Tag(db, g_DatabaseTable, name);
        Set(*tag, "SQLTableName", CValue(name, ET_WSTRING));
        return tag;
    };
    CDatabaseTagDriver* orders = tableTag("Orders");
    CDatabaseTagDriver* old = tableTag("Old");
    SyncAll();
    TableWithRows(orders, {"a", "b"});
    TableWithRows(old, {"x"});
    auto tables = [&] {
        db.GetDataTableSource()->MainBeginTransfer();
        // Ten requests are far more than two small tables need. Running out of them means that the
        // transfer repeats itself.
        for (int request = 0; request < 10; ++request) {
            BinaryOutputBuffer body(BinaryStringLength7Bit);
            if (!db.GetDataTableSource()->MainGetNextStandbyRequest(kLink, body))
                return;
            CBinaryInputFromBinaryOutputBuffer in(body);
            BinaryOutputBuffer reply(BinaryStringLength7Bit);
            EXPECT_TRUE(standby.LoadUserDataTableUpdates(kLink, in, reply)) << standbyLog.GetOutputLog();
            CBinaryInputFromBinaryOutputBuffer replyIn(reply);
            EXPECT_EQ(db.GetDataTableSource()->MainProcessStandbyReply(&log, kLink, replyIn),
                      SqlDataSourceCoreDatabaseTable::StandbyTablesApplied);
        }
        ADD_FAILURE() << "the tables' transfer does not end";
    };
    tables();
    ASSERT_NE(Copy("Old"), nullptr);
    // Noted while the standby still has the tag, because afterwards there is no copy left to ask
    // for the path.
    std::string const oldFile = Copy("Old")->GetUserDefinedDataTable()->GetFilePath().GetPath();
    ASSERT_TRUE(std::filesystem::exists(oldFile));
    ASSERT_EQ(RowsOf(Copy("Orders")->GetUserDefinedDataTable()), RowsOf(orders->GetUserDefinedDataTable()));

    // Kept before the deletion: once Orders is made again, Id() gives the id of the new tag.
    uint32_t const deletedId = Id("Orders");
    // Both deleted on the main, as an edit deletes them, and Orders made
    // again with a row of its own.
    COutputLogToString deleteLog;
    for (CDatabaseTagDriver* tag : {orders, old}) {
        // The table and its file go first, while the tag that owns them still exists.
        tag->DeleteUserDefinedDataTable(deleteLog);
        db.DeleteTag(tag);
    }
    CDatabaseTagDriver* again = tableTag("Orders");
    Build();
    UserDefinedDataTable* table = TableWithRows(again, {"z"});
    // Session() sends the hierarchy only while this state is set. Setting it by hand sends the new
    // tree without marking the whole configuration as unsent.
    db.GetDatabaseHierarchyState().SetModified();
    // The session comes before the tables, as the standby needs the new Orders tag before it can
    // take rows addressed to that tag's id.
    Session();
    tables();
    ASSERT_NE(Copy("Orders"), nullptr);
    // Equal ids show that the standby replaced its copy. A copy kept for its name alone would
    // still have the old id.
    EXPECT_EQ(Copy("Orders")->GetHostObjectId(), again->GetHostObjectId());
    EXPECT_EQ(RowsOf(Copy("Orders")->GetUserDefinedDataTable()), RowsOf(table));
    // No table of the deleted tag is left in the standby's SQL source.
    UserDefinedDataTable* stale = standby.GetDataTableSource()->FindUserDefinedDataTable(deletedId);
    EXPECT_EQ(stale, nullptr);
    // The lookup returns a counted reference, so it is given back even when the expectation above
    // has failed.
    if (stale != nullptr)
        stale->Release();
    EXPECT_EQ(Copy("Old"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(oldFile));
}

// The data tables' transfer through both sides until the main has no
// request left.
void SendTables(StandbyPair& pair)
{
    // Begins a new transfer at each call, so the helper can be used again after the tables have
    // changed. It returns at the first request the main does not have.
    pair.db.GetDataTableSource()->MainBeginTransfer();
    for (int request = 0; request < 10; ++request) {
        BinaryOutputBuffer body(BinaryStringLength7Bit);
        if (!pair.db.GetDataTableSource()->MainGetNextStandbyRequest(kLink, body))
            return;
        CBinaryInputFromBinaryOutputBuffer in(body);
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        EXPECT_TRUE(pair.standby.LoadUserDataTableUpdates(kLink, in, reply)) << pair.standbyLog.GetOutputLog();
        CBinaryInputFromBinaryOutputBuffer replyIn(reply);
        EXPECT_EQ(pair.db.GetDataTableSource()->MainProcessStandbyReply(&pair.log, kLink, replyIn),
                  SqlDataSourceCoreDatabaseTable::StandbyTablesApplied);
    }
    ADD_FAILURE() << "the tables' transfer does not end";
}

// The main renames and moves tags (two table tags that swap names, a
// folder renamed with a tag with history in it, a table tag moved out of
// it) and deletes a table tag; the standby takes the hierarchy alone, as
// when the main dies before the rest of the transfer. Each tag keeps its
// table's rows, its SQL name and its history under its new name, its file
// moved there; the deleted tag's table and file go, its history stays
// under its name. (Before, each renamed or moved tag was made anew with
// nothing but its type, its table empty.)
TEST_F(StandbyPair, ATagTheMainRenamedOrMovedKeepsItsRowsFileAndHistoryFromTheHierarchyOn)
{
    // Takes the last part of the name as SQL name, so the table tag in Area is called C in SQL.
    // The check after the merge relies on that.
    auto tableTag = [&](CDatabaseTagFolder& folder, char const* name) {
        CDatabaseTagDriver* tag = Tag(folder, g_DatabaseTable, name);
        Set(*tag, "SQLTableName", CValue(name, ET_WSTRING));
        return tag;
    };
    CDatabaseTagFolder* area = Folder(db, "Area");
    CDatabaseTagDriver* a = tableTag(db, "A");
    CDatabaseTagDriver* b = tableTag(db, "B");
    CDatabaseTagDriver* c = tableTag(*area, "C");
    CDatabaseTagDriver* gone = tableTag(db, "Gone");
    Tag(*area, Type("InternalAnalog"), "H");
    // Opened before the first merge, so that the standby has a history index in which names can
    // follow their tags.
    ASSERT_TRUE(standby.GetHistoricDataStore().InitialiseHistoricDataStore(
        CZVFilePath(standby.GetParameters().m_HistoricDataFolder)));
    SyncAll();
    TableWithRows(a, {"a"});
    TableWithRows(b, {"b1", "b2"});
    TableWithRows(c, {"c"});
    TableWithRows(gone, {"g"});
    SendTables(*this);
    std::map<std::string, std::map<uint32_t, std::vector<uint8_t>>> rows;
    // Taken from the standby and kept under the old names. After the hierarchy is sent, no rows
    // travel any more, so these are what must still be there.
    for (char const* name : {"A", "B", "Area.C"})
        rows[name] = RowsOf(Copy(name)->GetUserDefinedDataTable());
    // A has one row and B has two, so tables mixed up by the swap would be noticed.
    ASSERT_EQ(rows["B"].size(), 2u);
    std::string const goneFile = Copy("Gone")->GetUserDefinedDataTable()->GetFilePath().GetPath();
    ASSERT_TRUE(std::filesystem::exists(goneFile));
    // The standby's history index as the main's gave it.
    CHistoricDataIndex& index = standby.GetHistoricDataStore().GetIndex();
    std::map<std::string, uint32_t> history;
    for (char const* name : {"A", "Area.H", "Gone"}) {
        // The id is written straight into the map entry, which the subscript creates as zero
        // first.
        CHistoricDataTable* table = index.AddHistoricTag(name, ET_LREAL, history[name]);
        ASSERT_NE(table, nullptr);
        table->Release();
    }

    std::list<CDatabaseTag*> changed;
    CTagFileList files;
    LinkedTagChanges changes;
    // The swap goes through a third name: A becomes T, B becomes A, T becomes B. The pointers stay
    // with their tags, so a ends as B and b as A.
    db.RenameTag(a, "T", changed, files, changes, errors);
    db.RenameTag(b, "A", changed, files, changes, errors);
    db.RenameTag(a, "B", changed, files, changes, errors);
    // Renaming the folder also changes the full names below it: Area.H becomes Area2.H without
    // being renamed itself.
    db.RenameTag(area, "Area2", changed, files, changes, errors);
    // C leaves the folder after the rename, so within the main it goes from Area2.C to C. The
    // standby sees just the step from Area.C to C.
    c->MoveToFolder(&db, changed, files, &errors);
    COutputLogToString deleteLog;
    gone->DeleteUserDefinedDataTable(deleteLog);
    db.DeleteTag(gone);
    // Checked before anything is sent, so that a rename that failed on the main is not taken for a
    // fault of the merge.
    ASSERT_EQ(errors.GetErrorLog(), "");
    SendHierarchy();

    struct Kept {
        char const* name;    // on the standby now
        char const* before;  // the tag's name before
    };
    for (Kept const& kept : {Kept {"B", "A"}, Kept {"A", "B"}, Kept {"C", "Area.C"}}) {
        SCOPED_TRACE(kept.name);
        CDatabaseTag* tag = Copy(kept.name);
        ASSERT_NE(tag, nullptr);
        ASSERT_NE(tag->GetUserDefinedDataTable(), nullptr);
        EXPECT_EQ(RowsOf(tag->GetUserDefinedDataTable()), rows[kept.before]);
        std::string sqlName;
        tag->GetPropertyValue(378, "SQLTableName", sqlName);
        // Cuts the old name behind its last dot: "Area.C" gives "C". For "A" no dot is found, and
        // npos + 1 wraps to 0, so the whole name is kept.
        EXPECT_EQ(sqlName, std::string(kept.before).substr(std::string(kept.before).rfind('.') + 1));
        std::string const file = tag->GetUserDefinedDataTable()->GetFilePath().GetPath();
        // The file must follow the new name. For the swapped pair, each file has to end at the
        // path the other one had.
        EXPECT_EQ(file, standby.GetTagFilesFolder()->NameTagFilePath(kept.name, "zvdata").GetPath());
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_EQ(Copy("Gone"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(goneFile));
    // Current name against the id given out before: the history of A is now found under B, and
    // that of Area.H under Area2.H.
    std::map<std::string, uint32_t> const followed {{"B", history["A"]}, {"Area2.H", history["Area.H"]},
                                                    {"Gone", history["Gone"]}};
    for (auto const& [name, id] : followed) {
        uint32_t found = 0;
        EXPECT_TRUE(index.FindHistoricId(name, found)) << name;
        EXPECT_EQ(found, id) << name;
    }
    uint32_t none = 0;
    // The tag now called A was B and had no history, so nothing may be found under A any more.
    EXPECT_FALSE(index.FindHistoricId("A", none));
    EXPECT_FALSE(index.FindHistoricId("Area.H", none));
}

// Every data table the standby receives is kept on the file of its own
// tag, also a table the main gains while the pair runs: the merge makes the
// standby's tags apart from its tree and places them after.
TEST_F(StandbyPair, EachReceivedDataTableIsKeptOnItsOwnTagsFile)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    Tag(*plant, g_DatabaseTable, "Orders");
    Tag(db, g_DatabaseTable, "Top");
    SyncAll();
    // Adds a folder and a table tag in it after the standby already has a tree, so the second
    // merge has to create both.
    Tag(*Folder(*plant, "Area"), g_DatabaseTable, "Added");
    SyncAll();
    for (char const* name : {"Plant.Orders", "Top", "Plant.Area.Added"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(Copy(name), nullptr);
        UserDefinedDataTable const* copy = Copy(name)->GetUserDefinedDataTable();
        ASSERT_NE(copy, nullptr);
        // The path is derived from the full name. Plant.Area.Added lies two folders deep, so its
        // path is right only if it was worked out with both folders known.
        EXPECT_EQ(copy->GetFilePath().GetPath(),
                  standby.GetTagFilesFolder()->NameTagFilePath(name, UserDefinedDataTable::FileExtension).GetPath());
    }
}

TEST_F(StandbyPair, ABatchEndsWithTheRecordThatPassesItsSize)
{
    // Sources that do not compress, so that each record keeps about 40 KB.
    uint32_t noise = 12345;
    // Captures the noise by reference, so the sequence runs on and the six sources differ from one
    // another.
    auto source = [&noise] {
        std::string text(40000, ' ');
        for (char& c : text) {
            // The product overflows 32 bits on purpose; unsigned arithmetic wraps, so the same
            // text comes out in each run.
            noise = noise * 1103515245u + 12345u;
            // The remainder is 0 to 89, which gives characters from '!' to 'z', all printable. The
            // upper half of the number is used.
            c = static_cast<char>('!' + (noise >> 16) % 90);
        }
        return text;
    };
    std::vector<uint32_t> ids;
    for (int i = 0; i < 6; ++i) {
        CDatabaseTagDriver* program = Tag(db, Type("Program"), "P" + std::to_string(i));
        SetText(program, source());
        // Kept in creation order, which is also the order in which the batch is expected to list
        // the tags.
        ids.push_back(static_cast<uint32_t>(program->GetHostObjectId()));
    }
    Build();
    db.MarkConfigurationForTransfer();
    SendHierarchy();

    int cursor = CDatabase::kStandbyFirstCursor;
    std::optional<Bytes> first = Save(true, cursor);
    ASSERT_TRUE(first.has_value());
    Entries const entries = ReadReply(Apply(true, *first));
    // The root's record, then four of about 40 KB: the fourth passes the
    // limit, the third does not.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].first, 0u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(entries[i + 1].first, ids[i]);
    // The size is looked at after a record is written, so a full batch reaches the limit and
    // passes it by less than one record. With about 40 KB each, 45000 bytes are enough room.
    EXPECT_GE(first->size(), CDatabase::kStandbyBatchBytes);
    EXPECT_LT(first->size(), CDatabase::kStandbyBatchBytes + 45000);
    // The cursor names the last tag written, the fourth program, and not the next one.
    EXPECT_EQ(cursor, static_cast<int>(ids[3]));

    // The reply to the first batch was not given to the main, so its tags still count as modified.
    // That this batch starts with the fifth program is due to the cursor alone.
    std::optional<Bytes> second = Save(true, cursor);
    ASSERT_TRUE(second.has_value());
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, second->data(), static_cast<unsigned>(second->size()));
    uint32_t version = 0;
    uint32_t id = 0;
    in >> version >> id;
    // The version stands at the head of the second batch too, so a batch can be loaded without the
    // one before it.
    EXPECT_EQ(version, 378u);
    EXPECT_EQ(id, ids[4]);
}

TEST_F(StandbyPair, AnEmptyChangeSetWritesOnlyItsFraming)
{
    Tag(db, Type("InternalAnalog"), "A");
    SyncAll();
    // Moves the generator without changing a tag. The data body has to carry the new number, yet
    // this alone must not count as something to send.
    db.GetTagManager().GetAlarmSequenceGenerator().GetNextSequenceNumber();

    BinaryOutputBuffer config(BinaryStringLength7Bit);
    int cursor = CDatabase::kStandbyFirstCursor;
    EXPECT_FALSE(db.SaveConfigurationChanges(kLink, cursor, config));
    BinaryOutputBuffer data(BinaryStringLength7Bit);
    // The cursor was used by the configuration pass and has to start over for the data pass.
    cursor = CDatabase::kStandbyFirstCursor;
    EXPECT_FALSE(db.SaveDataChanges(kLink, cursor, data));

    StreamBuilder version;
    // A configuration body without records is the version followed by the end marker.
    version.U32(378).U32(kEnd);
    EXPECT_EQ(BytesOf(config), version.Get());
    StreamBuilder generator;
    // A data body without records is the end marker followed by the alarm sequence number, here 1
    // after the one number taken above.
    generator.U32(kEnd).U32(1);
    EXPECT_EQ(BytesOf(data), generator.Get());
}

TEST_F(StandbyPair, ATagChangedAfterItsRecordWasWrittenGoesAgain)
{
    CDatabaseTagDriver* level = Tag(db, Type("InternalAnalog"), "Level");
    SyncAll();

    Set(*level, "Units", CValue(std::string("m")));
    int cursor = CDatabase::kStandbyFirstCursor;
    std::optional<Bytes> body = Save(true, cursor);
    ASSERT_TRUE(body.has_value());
    // Falls between the writing of the record and its reply. If the reply simply cleared the flag,
    // "km" would stay on the main.
    Set(*level, "Units", CValue(std::string("km")));
    Complete(true, Apply(true, *body));
    EXPECT_EQ(level->GetDynamicFieldsModifiedState().GetState(), ModifiedState::Modified);
    // The standby applied the record as it was written, with the older value.
    EXPECT_EQ(Units(Copy("Level")), "m");

    EXPECT_EQ(Session().first, std::vector<uint32_t>{Id("Level")});
    EXPECT_EQ(Units(Copy("Level")), "km");
    EXPECT_EQ(level->GetDynamicFieldsModifiedState().GetState(), ModifiedState::Unchanged);
}

TEST_F(StandbyPair, ARefusedRecordStaysModifiedAndMarksTheConfiguration)
{
    CDatabaseTagDriver* level = Tag(db, Type("InternalAnalog"), "Level");
    CDatabaseTagDriver* run = Tag(db, Type("InternalAnalog"), "Run");
    SyncAll();
    // Shows that the mark checked further down comes from the refusal and was not left over from
    // the session.
    ASSERT_FALSE(db.GetDatabaseConfigState().IsModified());

    Set(*level, "Units", CValue(std::string("m")));
    Set(*run, "Units", CValue(std::string("rpm")));
    int cursor = CDatabase::kStandbyFirstCursor;
    // The body is thrown away; the standby does not see it. The reply below is made up, which lets
    // the test refuse one record and accept the other.
    ASSERT_TRUE(Save(true, cursor).has_value());
    StreamBuilder reply;
    // An entry is the id followed by one flag, so Level is refused and Run accepted.
    reply.U32(Id("Level")).out << false;
    reply.U32(Id("Run")).out << true;
    reply.U32(kEnd);
    Complete(true, reply.Get());

    EXPECT_TRUE(level->GetDynamicFieldsModifiedState().IsModified());
    EXPECT_FALSE(run->GetDynamicFieldsModifiedState().IsModified());
    // One refused record is enough to mark the configuration of the whole database, even though
    // Run was accepted.
    EXPECT_TRUE(db.GetDatabaseConfigState().IsModified());
    // Run is not sent again, although its change did not reach the standby here: the main goes by
    // the reply alone.
    EXPECT_EQ(Session().first, std::vector<uint32_t>{Id("Level")});
}

TEST_F(StandbyPair, UnknownIdsAndDataOfAnotherLengthAreReportedNotApplied)
{
    Tag(db, Type("InternalAnalog"), "Known");
    SyncAll();
    // Added on the main after the hierarchy went: the standby has no such id.
    CDatabaseTagDriver* late = Tag(db, Type("InternalAnalog"), "Late");
    Build();
    // Flags both the configuration and the data of a single tag, so the two batches below hold
    // these two tags.
    late->MainMarkForStandbyTransfer();
    db.FindTagByFullName("Known")->MainMarkForStandbyTransfer();

    for (bool config : {true, false}) {
        SCOPED_TRACE(config ? "configuration" : "data");
        int cursor = CDatabase::kStandbyFirstCursor;
        std::optional<Bytes> body = Save(config, cursor);
        ASSERT_TRUE(body.has_value());
        // An id the standby does not know does not fail the load. The record is read past and
        // reported as not applied, and the batch goes on to its end.
        Bytes const reply = Apply(config, *body);
        EXPECT_EQ(ReadReply(reply), (Entries{{Id("Known"), true}, {Id("Late"), false}}));
        Complete(config, reply);
    }
    // The refusals leave Late flagged for both kinds, so it can go again once the hierarchy with
    // it has been merged.
    EXPECT_TRUE(late->GetDynamicFieldsModifiedState().IsModified());
    EXPECT_TRUE(late->IsDataFlaggedForTransfer());

    // A data record of another length is read past; the next one applies.
    unsigned const size = db.FindTagByFullName("Known")->GetTagConfigurationAndData().GetDataSize();
    std::vector<uint8_t> const pattern(size, 0x5A);
    StreamBuilder body;
    // A data record is the id, the length and that many bytes. This one is two bytes longer than
    // the block of Known.
    body.U32(Id("Known")).U32(size + 2);
    body.out.Write(pattern.data(), size);
    body.out.Write("zz", 2);
    // The next id is found only if the reader skipped exactly size + 2 bytes. Stopping at the
    // block's own size would take "zz" for the start of an id.
    body.U32(Id("Known")).U32(size);
    body.out.Write(pattern.data(), size);
    body.U32(kEnd).U32(0);
    // The same id may come twice in one body, and each record gets its own entry in the reply.
    EXPECT_EQ(ReadReply(Apply(false, body.Get())), (Entries{{Id("Known"), false}, {Id("Known"), true}}));
    EXPECT_EQ(Copy("Known")->GetTagConfigurationAndData().GetData().GetData(), pattern);
}

TEST_F(StandbyPair, AnOlderMainMakesTheStandbyUpgradeEachLoadedTag)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    Tag(*plant, g_Upgraded, "A");
    Tag(*plant, g_Upgraded, "B");
    Tag(db, g_Upgraded, "Top");
    Build();
    db.MarkConfigurationForTransfer();
    SendHierarchy();

    struct Case {
        uint32_t version;
        size_t upgrades;
    } const cases[] = {
        {378, 0},
        // The records of the root and of the folder upgrade the tags below
        // them too: the three through the root, two through the folder and
        // each through its own.
        {300, 3 + 2 + 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        // Repeated for each case, as the reply to the previous one has cleared the flags.
        db.MarkConfigurationForTransfer();
        int cursor = CDatabase::kStandbyFirstCursor;
        std::optional<Bytes> body = Save(true, cursor);
        ASSERT_TRUE(body.has_value());
        // Overwrites the version in the first four bytes of the body and leaves the records as
        // they are, so the standby takes them for those of a main with that version.
        std::memcpy(body->data(), &c.version, 4);
        g_Upgrades.clear();
        Complete(true, Apply(true, *body));
        EXPECT_EQ(g_Upgrades.size(), c.upgrades);
        // The old version is the one written into the body, the new one that of the standby. With
        // version 378 the list is empty and this loop does nothing.
        for (auto const& [from, to] : g_Upgrades)
            EXPECT_EQ(std::make_pair(from, to), std::make_pair(300u, 378u));
    }
}

TEST_F(StandbyPair, TheMergeRebuildsLinksAndTheAlarmIndex)
{
    // Ownership goes to the standby with InsertTag(). The pointer is kept just to enter the tag
    // into the alarm index.
    CDatabaseTag* stale = standby.CreateNewDatabaseTagDriver("AlarmTagDigital", "Stale").release();
    standby.InsertTag(stale);
    // Puts the tag into the index by hand. The merge has to take it out again when it destroys the
    // tag, or the index would keep a dangling pointer.
    standby.GetAlarmManager().AddNewTag(stale);
    // The main has an alarm tag of this name, so the merge must replace the tag and not merely
    // keep it for its name.
    standby.InsertTag(standby.CreateNewDatabaseTagDriver("InternalDigital", "Retyped").release());
    Tag(db, Type("AlarmTagDigital"), "Retyped");
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    templates->SetTemplateStatus(true);
    Tag(*templates, Type("AlarmTagDigital"), "InTemplate");
    Folder(db, "Linked")->LinkToTemplateFolder(templates, newTags, changes);
    Build();
    db.MarkConfigurationForTransfer();
    SendHierarchy();

    EXPECT_EQ(Copy("Stale"), nullptr);
    EXPECT_EQ(Copy("Retyped")->GetMetadataTagType(), &Type("AlarmTagDigital"));
    EXPECT_NE(standby.GetAlarmManager().FindTag(Copy("Retyped")), nullptr);
    EXPECT_NE(standby.GetAlarmManager().FindTag(Copy("Linked.InTemplate")), nullptr);
    // Tags inside a template folder do not belong in the alarm index; their copies in a linked
    // folder do.
    EXPECT_EQ(standby.GetAlarmManager().FindTag(Copy("Templates.InTemplate")), nullptr);
    EXPECT_EQ(static_cast<CDatabaseTagFolder*>(Copy("Linked"))->GetLinkedTemplateFolder(), Copy("Templates"));
    EXPECT_EQ(Copy("Linked.InTemplate")->GetParentFolderName(), "Linked");
    EXPECT_EQ(Faults(standby), "");
}

// A standby whose tags run: the tags the merge destroys (dropped, or given
// another type) lose their run-time tags with them, so that none of those
// writes into a freed data block on its task; a tag kept keeps its own.
TEST_F(StandbyPair, AMergeIntoARunningStandbyTakesTheRunTimeTagsOfTheTagsItDestroys)
{
    auto add = [&](CDatabaseTagFolder& parent, char const* type, char const* name) {
        // A null type asks for a folder. The cast gives both branches of the conditional one
        // pointer type, as a driver tag and a folder are different classes.
        CDatabaseTag* const placed = type != nullptr
                                         ? static_cast<CDatabaseTag*>(parent.CreateNewDatabaseTagDriver(type, name).release())
                                         : parent.CreateNewDatabaseTagFolder(name).release();
        EXPECT_TRUE(parent.InsertTag(placed)) << name;
        return placed;
    };
    add(standby, "Program", "Logic");
    add(standby, "InternalAnalog", "Flow");
    add(standby, "InternalAnalog", "Kept");
    add(*static_cast<CDatabaseTagFolder*>(add(standby, nullptr, "Area")), "Program", "Logic");
    // Starting the instance creates the run-time tags that the merge then has to deal with.
    ASSERT_TRUE(standby.StartDatabaseInstance(4096)) << standbyLog.GetOutputLog();
    CTagManager& manager = standby.GetTagManager();
    CBaseTag* kept = nullptr;
    {
        // The lock covers the lookups and ends with the block, so it is not held while the merge
        // runs.
        CConfigurationReadLock lock(manager.GetConfigurationLock());
        for (char const* name : {"Logic", "Flow", "Kept", "Area.Logic"})
            ASSERT_NE(manager.FindDriverTag(name), nullptr) << name;
        // The address is kept to show later that the merge left this very run-time tag in place
        // and did not make another of the same name.
        kept = manager.FindDriverTag("Kept");
    }

    // Flow changes its type, Kept stays as it is, and both Logic programs are absent from the
    // main. That covers replaced, kept and dropped tags in one merge.
    Tag(db, Type("InternalDigital"), "Flow");
    Tag(db, Type("InternalAnalog"), "Kept");
    Folder(db, "Area");
    Build();
    SendHierarchy();

    {
        CConfigurationReadLock lock(manager.GetConfigurationLock());
        // Flow is not in this list because a tag of that name still exists. If a run-time tag for
        // it is present, the loop below checks its block.
        for (char const* name : {"Logic", "Area.Logic"})
            EXPECT_EQ(manager.FindDriverTag(name), nullptr) << name;
        EXPECT_EQ(manager.FindDriverTag("Kept"), kept);
        // Every run-time tag left runs on the block of the tag of its name.
        for (CBaseTag* tag : manager.GetDriverTags()) {
            CDatabaseTag* const owner = standby.FindTagByFullName(tag->GetFullName());
            ASSERT_NE(owner, nullptr) << tag->GetFullName();
            DriverTagEntry const* const entry = manager.FindDriverTagEntry(tag->GetIdentification().m_TagId);
            ASSERT_NE(entry, nullptr) << tag->GetFullName();
            // Compares addresses, not contents: a run-time tag still bound to a destroyed tag's
            // block would have a different one.
            EXPECT_EQ(entry->m_pConfiguration, &owner->GetTagConfigurationAndData()) << tag->GetFullName();
        }
    }
    // Goes through the run-time tags and their blocks once more after the merge, which would touch
    // freed memory if a destroyed tag's run-time tag had stayed.
    manager.SynchroniseDataOfAllTags();
    standby.ShutdownDatabaseInstance();
}

TEST_F(StandbyPair, AChangedHistoryIndexRegeneratesTheSqlMetadataOnce)
{
    ZVTestTempDir history;
    ASSERT_TRUE(standby.GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(history.Path())));
    Tag(db, Type("InternalAnalog"), "A");
    SyncAll();
    // Counts by the line the standby logs. The search goes on one character behind each find, so
    // the same place is not counted twice.
    auto regenerations = [&] {
        std::string const text = standbyLog.GetOutputLog();
        size_t count = 0;
        for (size_t at = text.find("Regenerate historic data SQL metadata..."); at != std::string::npos;
             at = text.find("Regenerate historic data SQL metadata...", at + 1))
            ++count;
        return count;
    };
    // The sync above may already have logged some, so the checks compare with this count and not
    // with zero.
    size_t const before = regenerations();
    uint32_t id = 0;
    CHistoricDataTable* table = standby.GetHistoricDataStore().GetIndex().AddHistoricTag("A", ET_REAL, id);
    ASSERT_NE(table, nullptr);
    table->Release();

    StreamBuilder empty;
    empty.U32(378).U32(kEnd);
    // The body has no record, so the regeneration is caused by the changed index alone. The second
    // load finds the index unchanged and must not repeat it.
    Apply(true, empty.Get());
    EXPECT_EQ(regenerations(), before + 1);
    Apply(true, empty.Get());
    EXPECT_EQ(regenerations(), before + 1);
}

// Malformed bodies: each is logged with the exception's text, ends its batch
// and keeps what came before it.
TEST_F(StandbyPair, MalformedBodiesEndTheBatchKeepingWhatWasApplied)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    Tag(*plant, Type("InternalAnalog"), "A");
    Tag(*plant, Type("InternalAnalog"), "B");
    SyncAll();
    uint32_t const a = Id("Plant.A");
    uint32_t const b = Id("Plant.B");
    // A record that sets A's units, and the start of one for B.
    auto unitsRecord = [&](uint32_t id, char const* units) {
        StreamBuilder record;
        record.U32(id).out << false << true;
        // The property id is looked up on Plant.A even for records of B; both tags have the same
        // type, so it fits either.
        record.U32(db.FindTagByFullName("Plant.A")->FindProperty(378, "Units")->GetPropertyType()->GetDescResourceId());
        record.Value(CValue(std::string(units)), kLink).U32(kEnd).out << false;
        return record.Get();
    };
    auto join = [](std::vector<Bytes> const& parts) {
        Bytes all;
        for (Bytes const& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    StreamBuilder version;
    version.U32(378);
    StreamBuilder manyNames;
    // Here the first flag is set, and a list of names follows. It announces a million names and
    // holds one, so the reader runs out of bytes in the middle of the list.
    manyNames.U32(b).out << true;
    manyNames.U32(1000000).Str("x");
    Bytes const good = unitsRecord(a, "bar");
    // The case below cuts three bytes off its end. B's id has been read by then, so the reply can
    // name B as not applied.
    Bytes const truncated = unitsRecord(b, "psi");

    StreamBuilder badName;
    // A hierarchy entry is type, name and id behind a leading count. The first entry is valid, so
    // the merge meets the fault after it has already read a good tag.
    badName.U32(2).Str("InternalAnalog").Str("Fine").U32(40);
    badName.Str("InternalAnalog").Str("bad.name").U32(41);
    StreamBuilder controlName;
    controlName.U32(1).Str("InternalAnalog").Str("bad\x01").U32(42);
    StreamBuilder shortHierarchy;
    // Announces three tags and holds one.
    shortHierarchy.U32(3).Str("InternalAnalog").Str("Only").U32(43);
    StreamBuilder shortData;
    // Claims 1000 bytes of data with none behind it. The id is already known, so the reply names A
    // as not applied.
    shortData.U32(a).U32(1000);

    enum Kind { Hierarchy, Config, Data };
    // The reply is compared for configuration and data bodies only; for a hierarchy it stays empty
    // and unused.
    struct Case {
        char const* name;
        Kind kind;
        Bytes body;
        char const* message;
        Entries reply;
    } const cases[] = {
        {"config truncated", Config, join({version.Get(), good, Bytes(truncated.begin(), truncated.end() - 3)}),
         "Exception merging config changes: ", {{a, true}, {b, false}}},
        {"config name count beyond the bytes left", Config, join({version.Get(), good, manyNames.Get()}),
         "Exception merging config changes: ", {{a, true}, {b, false}}},
        {"config without its version", Config, Bytes{1, 2}, "Exception merging config changes: ", {}},
        {"data length beyond the bytes left", Data, shortData.Get(), "LoadDataChanges() exception: ", {{a, false}}},
        {"data without the generator state", Data, StreamBuilder().U32(kEnd).Get(), "LoadDataChanges() exception: ",
         {}},
        {"hierarchy name with a dot", Hierarchy, badName.Get(), "MergeDatabaseHierarchy() exception: ", {}},
        {"hierarchy name with a control character", Hierarchy, controlName.Get(),
         "MergeDatabaseHierarchy() exception: ", {}},
        {"hierarchy truncated", Hierarchy, shortHierarchy.Get(), "MergeDatabaseHierarchy() exception: ", {}},
    };
    // The cases share one standby and their order matters: a broken merge may leave tags missing,
    // and the configuration and data cases address A and B, so the hierarchies come last.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the message found below belongs to this case and not to an earlier one.
        standbyLog.Clear();
        if (c.kind == Hierarchy) {
            EXPECT_FALSE(Merge(c.body));
            // The index and the tree agree on every tag left.
            EXPECT_EQ(Faults(standby), "");
            // A tag may be gone after the failed merge, which is accepted. One that is left has to
            // be found by its id as well as by its name.
            for (char const* name : {"Plant", "Plant.A", "Plant.B"})
                if (CDatabaseTag* tag = Copy(name))
                    EXPECT_EQ(standby.FindTagById(tag->GetHostObjectId()), tag) << name;
        } else {
            // Even after an exception the reply is complete, with its end marker, so the main can
            // read which records were applied.
            EXPECT_EQ(ReadReply(Apply(c.kind == Config, c.body, false)), c.reply);
        }
        EXPECT_NE(standbyLog.GetOutputLog().find(c.message), std::string::npos) << standbyLog.GetOutputLog();
        // In the body without a version nothing sets the units; "bar" is what the earlier cases
        // left, and it must not be lost.
        if (c.kind == Config)
            EXPECT_EQ(Units(Copy("Plant.A")), "bar");
    }
}

TEST_F(StandbyPair, AMalformedReplyIsLoggedAndARefusalBeforeItStillCounts)
{
    CDatabaseTagDriver* level = Tag(db, Type("InternalAnalog"), "Level");
    SyncAll();
    Set(*level, "Units", CValue(std::string("m")));
    int cursor = CDatabase::kStandbyFirstCursor;
    ASSERT_TRUE(Save(true, cursor).has_value());

    StreamBuilder reply;
    reply.U32(Id("Level")).out << false;
    // A second entry that breaks off behind its id, with neither flag nor end marker.
    reply.U32(Id("Level"));
    Complete(true, reply.Get());
    EXPECT_NE(log.GetOutputLog().find("SaveConfigurationChangesCompleted() exception: "), std::string::npos);
    // The first entry was read whole, so its refusal takes effect although the rest of the reply
    // raises an exception.
    EXPECT_TRUE(db.GetDatabaseConfigState().IsModified());
    EXPECT_TRUE(level->GetDynamicFieldsModifiedState().IsModified());

    Complete(false, StreamBuilder().U32(Id("Level")).Get());
    EXPECT_NE(log.GetOutputLog().find("SaveDataChangesCompleted() exception: "), std::string::npos);
}

// The value of a run-time analog tag, and a way to change it (tasks do not
// run in these tests).
double RunTimeValue(CDatabase& database, char const* name)
{
    // The cast gives null both for a missing tag and for one that is not analog. Either way the
    // result is -1.0, a value the tests do not set.
    auto* tag = dynamic_cast<CBaseTagDataPointAnalog*>(database.GetTagManager().FindDriverTag(name));
    return tag != nullptr ? tag->GetValue() : -1.0;
}
void SetValueInBlock(std::vector<uint8_t>& block, double value)
{
    // Copies the bytes of the double, so its place in the block need not be aligned. The block
    // must reach at least eight bytes past the offset.
    std::memcpy(block.data() + CBaseTagDataPoint::ValueOffset, &value, sizeof value);
}
void SetRunTimeValue(CDatabase& database, char const* name, double value)
{
    CConfigurationWriteLock lock(database.GetTagManager().GetConfigurationLock());
    auto* tag = dynamic_cast<CBaseTagDataPoint*>(database.GetTagManager().FindDriverTag(name));
    ASSERT_NE(tag, nullptr);
    // Takes the whole local copy, changes the value in it and puts it back, so the other fields of
    // the tag stay as they were.
    std::vector<uint8_t> copy = tag->GetLocalCopy();
    SetValueInBlock(copy, value);
    tag->SetLocalCopy(copy);
}

TEST_F(StandbyPair, AStandbyStartedAfterATransferKeepsTheMainsDataNotItsOwnFile)
{
    CDatabaseTagDriver* level = Tag(db, Type("InternalAnalog"), "Level");
    SyncAll();
    // The standby ran once and saved its own state: value 1, no alarm numbers.
    ASSERT_TRUE(standby.StartDatabaseInstance(4096)) << standbyLog.GetOutputLog();
    // Leaves the standby with a saved state that differs from the main's, so that the later start
    // has two candidates to choose from.
    SetRunTimeValue(standby, "Level", 1.0);
    standby.ShutdownDatabaseInstance();
    // After its own run the standby counts its data as its own; the flag has to be set by the
    // transfer that follows.
    ASSERT_FALSE(standby.HoldsDataFromMain());

    // The main's newer value and alarm numbers reach the stopped standby.
    std::vector<uint8_t> block = level->GetTagConfigurationAndData().GetData().GetData();
    // 42.5 has an exact form as a double, so the checks below can compare for equality.
    SetValueInBlock(block, 42.5);
    level->GetTagConfigurationAndData().GetData().UpdateData(block.data(), static_cast<unsigned>(block.size()));
    for (int i = 0; i < 3; ++i)
        db.GetTagManager().GetAlarmSequenceGenerator().GetNextSequenceNumber();
    auto const [config, data] = Session();
    // Updating the block flagged Level for transfer, so no new marking was needed.
    ASSERT_EQ(data, std::vector<uint32_t>{Id("Level")});
    EXPECT_TRUE(standby.HoldsDataFromMain());

    // Taking over: the run-time tag and its block hold the main's value.
    standbyLog.Clear();
    ASSERT_TRUE(standby.StartDatabaseInstance(4096));
    EXPECT_NE(standbyLog.GetOutputLog().find("Data received from the main server kept"), std::string::npos)
        << standbyLog.GetOutputLog();
    EXPECT_EQ(RunTimeValue(standby, "Level"), 42.5) << standbyLog.GetOutputLog();
    // Its block too (stamped with the start's time, as a loaded state is).
    std::vector<uint8_t> const started = Copy("Level")->GetTagConfigurationAndData().GetData().GetData();
    // Reads just the value out of the block, because the rest of it may differ from what was sent.
    double inBlock = 0;
    std::memcpy(&inBlock, started.data() + CBaseTagDataPoint::ValueOffset, sizeof inBlock);
    EXPECT_EQ(inBlock, 42.5);
    // The main's three numbers were kept as well. Starting from a lower number would give out
    // alarm numbers a second time.
    EXPECT_EQ(standby.GetTagManager().GetAlarmSequenceGenerator().GetCurrentSequenceNumber(), 3u);
    // The start uses the mark up. If it stayed set, the next start would again pass over the
    // standby's own file.
    EXPECT_FALSE(standby.HoldsDataFromMain());

    // From then on the standby's own file holds its state again.
    SetRunTimeValue(standby, "Level", 7.0);
    // The shutdown saves the value 7, and the following start must read it back instead of
    // returning to 42.5.
    standby.ShutdownDatabaseInstance();
    ASSERT_TRUE(standby.StartDatabaseInstance(4096));
    EXPECT_EQ(RunTimeValue(standby, "Level"), 7.0);
    standby.ShutdownDatabaseInstance();
}

// Passwords travel encrypted under the main's key. A standby whose key is
// another (the key file was not copied) says so as soon as it is sent them,
// naming the file to copy, once; the main says it from the standby's reply,
// once in each session (here two: the standby may be another one after a
// new session). With the main's key neither says anything.
struct StandbyPasswordKey : StandbyPair, ::testing::WithParamInterface<bool> {};

TEST_P(StandbyPasswordKey, AStandbyWithoutTheMainsKeySaysSoAtOnce)
{
    // With the copied key no message is expected on either side; with another key each side has to
    // report the password.
    bool const sameKey = GetParam();
    ZVTestTempDir mainKey;
    ZVTestTempDir standbyKey;
    {
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        db.GetTagManager().InitialisePasswordMasterKey(CZVFilePath(mainKey.Path()));
    }
    // The order matters: the main's key file must exist before it is copied, and the copy must be
    // in place before the standby initialises its key.
    if (sameKey)
        std::filesystem::copy_file(mainKey.File(PasswordMasterKey::KeyFileName),
                                   standbyKey.File(PasswordMasterKey::KeyFileName));
    {
        CConfigurationWriteLock lock(standby.GetTagManager().GetConfigurationLock());
        standby.GetTagManager().InitialisePasswordMasterKey(CZVFilePath(standbyKey.Path()));
    }
    CDatabaseTagDriver* broker = Tag(db, g_Keyed, "Broker");
    PasswordValue password;
    // Encrypted with the main's key, so a standby with a different key receives the value but
    // cannot decrypt it.
    ASSERT_TRUE(password.SetPassword(*db.GetTagManager().GetPasswordMasterKey(), true,
                                     CZVSecureWString("broker-secret")));
    CTextOutputString text;
    password.ToBase64String(text);
    // The property holds the encrypted password as Base64 text, and in that form it travels.
    Set(*broker, "Password", CValue(text.GetString().c_str(), ET_WSTRING));
    SyncAll();
    db.MarkConfigurationForTransfer();
    Session();
    // What one side logged, the text looked for, and how often it must occur: once on the standby
    // and twice on the main, for two sessions.
    struct Side {
        std::string logged;
        std::string said;
        int times;
    } const sides[] = {{standbyLog.GetOutputLog(), "cannot be decrypted with this server's password key", 1},
                       {log.GetOutputLog(), "The standby server cannot decrypt 1 password(s)", 2}};
    for (Side const& side : sides) {
        std::string const& logged = side.logged;
        int times = 0;
        // Counts the places where the text occurs, going on one character behind each find.
        for (auto at = logged.find(side.said); at != std::string::npos; at = logged.find(side.said, at + 1))
            ++times;
        EXPECT_EQ(times, sameKey ? 0 : side.times) << logged;
        if (!sameKey) {
            // Names tag and property, so that the reader of the log knows which password is
            // affected.
            EXPECT_NE(logged.find("'Broker.Password'"), std::string::npos) << logged;
            EXPECT_NE(logged.find("Security/SecureFieldKey.zvdat"), std::string::npos) << logged;
        }
    }
}

// The generator turns the parameter into the test's name: false gives AKeyOfItsOwn and true gives
// TheMainsKeyCopied. Such names must consist of letters, digits and underscores, and differ from
// each other.
INSTANTIATE_TEST_SUITE_P(Keys, StandbyPasswordKey, ::testing::Values(false, true),
                         [](::testing::TestParamInfo<bool> const& info) {
                             return std::string(info.param ? "TheMainsKeyCopied" : "AKeyOfItsOwn");
                         });

} // namespace ZV_TEST_FILE_ID
