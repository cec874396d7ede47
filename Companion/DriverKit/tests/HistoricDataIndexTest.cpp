/*
 * Tests the history index, which maps tag names to ids and each id to a folder of record files,
 * against a real temporary folder. Most tests add tags, write records through the tables, flush
 * them and read them back, and several reopen the index on the same folder to see what a restart
 * finds. Names match without regard to case, an id stays with its records through renames, and a
 * table handed out by the index is released by the caller. Others work on encoded records or index
 * bytes directly, without a folder.
 */
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "HistoricTableErrorSummary.h"
#include "OutputLog.h"
#include "Value.h"
#include "ZVFileSystem.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// 2024-03-15 12:00:00 UTC.
constexpr long long Noon = 133549776000000000LL;
// In steps of 100 ns, the unit of the record timestamps: Noon + Second is 12:00:01.
constexpr long long Second = 10000000;

// An index that can be closed and opened again on the same folder. The folder, error summary and
// log outlive each index, so the log keeps the lines from before and after a restart.
struct IndexFixture {
    ZVTestTempDir dir;
    HistoricTableErrorSummary errors;
    COutputLogToString log;
    std::unique_ptr<CHistoricDataIndex> index;

    IndexFixture() { Open(); }
    void Open()
    {
        // The old index must be gone before the new one is made. Assigning alone would construct
        // the new one first, and two indexes would have the folder open at the same time.
        index.reset();
        index = std::make_unique<CHistoricDataIndex>(ZVFileSystem::GetInstance(), &errors, &log);
        EXPECT_TRUE(index->InitialiseHistoricData(CZVFilePath(dir.Path())));
    }
    // The names directly in the index's folder, without their paths and without looking into the
    // table folders.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (auto const& e : std::filesystem::directory_iterator(dir.Path()))
            names.insert(e.path().filename().string());
        return names;
    }
};

// Writes one LREAL record per time into the table and flushes it.
void Write(CHistoricDataIndex& index, CHistoricDataTable* table, std::vector<std::pair<long long, double>> const& v)
{
    for (auto const& [time, value] : v) {
        std::vector<unsigned char> record;
        ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(value), 192, time, record));
        table->WriteNewRecord(time, record.data());
    }
    // Written records wait in the table's cache until this call, so a test that looks at the files
    // or reads the table back needs it.
    index.FlushData();
}

// Every record in the table's files as time and value, in the order the table delivers them.
// BeginRead already stands on the first record when it returns true, so the body runs before
// NextRecord; an empty table gives an empty list.
std::vector<std::pair<long long, double>> ReadAll(CHistoricDataTable* table)
{
    std::vector<std::pair<long long, double>> out;
    CHistoricTable::ReadContext context;
    // The read lock covers the whole pass, from BeginRead to EndRead, because the context refers
    // to the table's current record between the calls.
    table->GetLock().LockRead();
    for (bool more = table->BeginRead(LLONG_MIN, LLONG_MAX, context); more; more = table->NextRecord(context)) {
        CValue value;
        EXPECT_TRUE(CHistoricDataIndex::GetValueFromHistoricDataRecord(ET_LREAL, context.m_pRecord,
                                                                       table->GetRecordSize(), value));
        out.emplace_back(context.GetRecordTimestamp(), value.GetLREAL());
    }
    table->EndRead(context);
    table->GetLock().UnLockRead();
    return out;
}

TEST(HistoricDataIndex, IdsFromOneAndAFolderPerId)
{
    IndexFixture f;
    uint32_t flow = 0, level = 0, again = 0, other = 0;
    CHistoricDataTable* a = f.index->AddHistoricTag("Plant.Flow", ET_LREAL, flow);
    CHistoricDataTable* b = f.index->AddHistoricTag("Plant.Level/Tank", ET_UDINT, level);
    // The same name in another case: it must give id 1 and the same table, not a third folder.
    CHistoricDataTable* c = f.index->AddHistoricTag("PLANT.flow", ET_LREAL, again);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(flow, 1u);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(again, 1u);
    EXPECT_EQ(c, a);
    // A type that history cannot store gets neither a table nor an id, and the folder listing
    // below shows that it leaves nothing on disk.
    EXPECT_EQ(f.index->AddHistoricTag("Plant.Pointer", ET_POINTER, other), nullptr);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(f.Entries(), (std::set<std::string> {"Historic000001", "Historic000002", "HistoricDataIndex.zvhix"}));
    EXPECT_EQ(a->GetFolderPath().GetPath(), f.dir.File("Historic000001"));
    EXPECT_EQ(a->GetElementaryType(), ET_LREAL);
    // Eleven bytes precede the value in a record: eight for the time, two for the quality word and
    // one more. A UDINT adds four, which makes 15.
    EXPECT_EQ(b->GetRecordSize(), 11u + 4u);

    char name[16];
    // The number is padded to six digits, which gives 14 characters and a terminator in the
    // 16-byte buffer. A longer number is not cut: 1234567 makes 15 characters, which still fits.
    EXPECT_EQ(CHistoricDataIndex::GetHistoricTableName(7, name), 14u);
    EXPECT_STREQ(name, "Historic000007");
    EXPECT_EQ(CHistoricDataIndex::GetHistoricTableName(1234567), "Historic1234567");
    // One release for each successful add, so the table that a and c both point to is released
    // twice.
    for (auto* t : {a, b, c})
        t->Release();
}

// A link put in place of a table's folder (after the start looked at the
// folder) is never followed: the tag gets no table, nothing is written where
// the link leads, and the log names the link.
TEST(HistoricDataIndex, ALinkInPlaceOfATablesFolderIsNotFollowed)
{
    IndexFixture f;
    ZVTestTempDir elsewhere;
    // Made after the fixture opened the index and before the tag exists. Id 1 is the next to be
    // given, so this is the path its folder would take.
    std::filesystem::create_directory_symlink(elsewhere.Path(), f.dir.File("Historic000001"));
    uint32_t id = 0;
    EXPECT_EQ(f.index->AddHistoricTag("Plant.Flow", ET_LREAL, id), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
    // The refusal must leave the link itself alone, neither removing it nor putting a folder in
    // its place.
    EXPECT_TRUE(std::filesystem::is_symlink(f.dir.File("Historic000001")));
    EXPECT_NE(f.log.GetOutputLog().find(f.dir.File("Historic000001") + ": a symbolic link in place of a history "
                                     "table's folder is not followed"),
              std::string::npos)
        << f.log.GetOutputLog();
}

// A link put in place of a table's folder while the table is open (the
// start found a folder) is never followed either: the records are neither
// written nor read where it leads, housekeeping removes nothing there, the
// refusal is logged once naming the path, and the records wait in the cache
// until the folder is back.
TEST(HistoricDataIndex, ALinkPutInPlaceOfAnOpenTablesFolderIsNotFollowed)
{
    IndexFixture f;
    uint32_t id = 0;
    CHistoricDataTable* table = f.index->AddHistoricTag("Plant.Flow", ET_LREAL, id);
    ASSERT_NE(table, nullptr);
    Write(*f.index, table, {{Noon, 1.0}});
    std::string const folder = f.dir.File("Historic000001");
    ZVTestTempDir elsewhere;
    // The link's target gets a copy of the table's file under the same name, so an append, a read
    // or a rename through the link would succeed and show up.
    std::filesystem::copy(folder, elsewhere.Path(), std::filesystem::copy_options::recursive);
    // File names with their contents, so that a rename, a removal and a changed byte each make the
    // comparison fail.
    auto outside = [&] {
        std::map<std::string, std::string> files;
        for (auto const& entry : std::filesystem::directory_iterator(elsewhere.Path()))
            files[entry.path().filename().string()] = ZVTestReadFile(entry.path().string());
        return files;
    };
    auto const before = outside();
    ASSERT_EQ(before.size(), 1u);
    // Moved aside, not deleted, because the end of the test puts the folder back with its first
    // record.
    std::filesystem::rename(folder, folder + ".kept");
    std::filesystem::create_directory_symlink(elsewhere.Path(), folder);
    // Keeping a record limit closes the newest file at its size by renaming
    // it: not through the link either.
    table->KeepRecordLimit(&f.log, 0, 1);
    EXPECT_EQ(outside(), before);

    // A record for the file there, one for a new file, flushed twice.
    Write(*f.index, table, {{Noon + Second, 2.0}, {Noon + CHistoricTable::FilePeriod * 2, 3.0}});
    // Write has flushed once already. The second attempt is refused in the same way and must
    // neither drop the two records nor log the refusal again.
    f.index->FlushData();
    EXPECT_EQ(table->GetCachedRecordCount(), 2u);
    // Nothing is delivered, neither the copied record behind the link nor the two that are still
    // in the cache.
    EXPECT_TRUE(ReadAll(table).empty());
    // A target of zero records would remove the file behind the link if housekeeping followed it.
    table->TrimFilesToGetTargetNumberOfRecords(&f.log, 0);
    EXPECT_EQ(outside(), before);
    std::string const log = f.log.GetOutputLog();
    std::string const refusal = "Open file '" + folder + "/" + before.begin()->first + "' (Append) refused";
    size_t const at = log.find(refusal);
    EXPECT_NE(at, std::string::npos) << log;
    // The search starts after the first refusal, so a second one for either file would be found.
    EXPECT_EQ(log.find("refused", at + refusal.size()), std::string::npos) << "logged once\n" << log;
    EXPECT_TRUE(f.errors.HasFileSystemErrors());

    // Removes the link and not what it points to, which makes the path free for the real folder.
    std::filesystem::remove(folder);
    std::filesystem::rename(folder + ".kept", folder);
    // With the folder back, the same two records go out without being written again by the caller:
    // one to the existing file, one to a new file two periods later.
    f.index->FlushData();
    EXPECT_EQ(table->GetCachedRecordCount(), 0u);
    EXPECT_EQ(ReadAll(table), (std::vector<std::pair<long long, double>> {
                                  {Noon, 1.0}, {Noon + Second, 2.0}, {Noon + CHistoricTable::FilePeriod * 2, 3.0}}));
    table->Release();
}

// A deleted tag's name taken by a new tag, and a name whose tag now keeps
// history of another type: the earlier history keeps its id and records
// under its kept-aside name (logged, and in the index file a restart
// reads), and the name starts a history of its own.
TEST(HistoricDataIndex, AnEarlierTagsHistoryIsKeptAsideWhenAnotherTakesItsName)
{
    IndexFixture f;
    uint32_t gone = 0;
    uint32_t retyped = 0;
    CHistoricDataTable* table = f.index->AddHistoricTag("Plant.Gone", ET_LREAL, gone);
    Write(*f.index, table, {{Noon, 1.5}});
    table->Release();
    f.index->AddHistoricTag("Plant.Retyped", ET_LREAL, retyped)->Release();
    uint32_t const before = f.index->GetChangeNumber();
    // Given in lower case, yet the log and the kept-aside name below use the spelling stored with
    // the tag.
    EXPECT_TRUE(f.index->KeepAsideHistoricTag("plant.gone", "another tag takes the name"));
    EXPECT_GT(f.index->GetChangeNumber(), before);
    EXPECT_FALSE(f.index->KeepAsideHistoricTag("Plant.None", "another tag takes the name"));
    uint32_t now = 0;
    // Adding the name with another type sets the earlier history aside by itself, without a call
    // to KeepAsideHistoricTag.
    f.index->AddHistoricTag("Plant.Retyped", ET_BOOL, now)->Release();
    EXPECT_NE(now, retyped);
    EXPECT_NE(f.log.GetOutputLog().find("The history of the earlier 'Plant.Gone' (Historic000001) is kept aside as "
                                        "'Plant.Gone <kept aside: Historic000001>': another tag takes the name"),
              std::string::npos)
        << f.log.GetOutputLog();
    EXPECT_NE(f.log.GetOutputLog().find("'Plant.Retyped' now keeps history of another type"), std::string::npos)
        << f.log.GetOutputLog();
    // The same checks run twice: first on the index in memory, then on one that has only the index
    // file to go by.
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "running");
        if (restarted)
            f.Open();
        uint32_t id = 0;
        EXPECT_FALSE(f.index->FindHistoricId("Plant.Gone", id));
        EXPECT_TRUE(f.index->FindHistoricId(CHistoricDataIndex::KeptAsideName("Plant.Gone", gone), id));
        EXPECT_EQ(id, gone);
        EXPECT_TRUE(f.index->FindHistoricId("Plant.Retyped", id));
        EXPECT_EQ(id, now);
        EXPECT_TRUE(f.index->FindHistoricId(CHistoricDataIndex::KeptAsideName("Plant.Retyped", retyped), id));
        EXPECT_EQ(id, retyped);
        // The name spelled out in full fixes the form that KeptAsideName must produce for id 1.
        CHistoricDataTable* aside = f.index->GetHistoricTable("Plant.Gone <kept aside: Historic000001>");
        ASSERT_NE(aside, nullptr);
        EXPECT_EQ(ReadAll(aside), (std::vector<std::pair<long long, double>>{{Noon, 1.5}}));
        aside->Release();
    }
}

// Runs a list of steps on one index. Each step builds on the names left by those before it, so
// their order matters, and each states its result and whether it counts as a change.
TEST(HistoricDataIndex, RenameKeepsHistoryAndTheChangeNumberCountsChanges)
{
    IndexFixture f;
    uint32_t id = 0, other = 0;
    // The hook hears of every change, and of nothing else.
    unsigned heard = 0;
    f.index->SetChangeHook([&] { ++heard; });
    uint32_t const initial = f.index->GetChangeNumber();
    CHistoricDataTable* table = f.index->AddHistoricTag("Plant.Flow", ET_LREAL, id);
    f.index->AddHistoricTag("Plant.Level", ET_LREAL, other)->Release();
    Write(*f.index, table, {{Noon, 1.5}, {Noon + Second, 2.5}});
    uint32_t const added = f.index->GetChangeNumber();
    // One change for each of the two added tags. The records written in between do not count, as
    // the number follows the index and not the data.
    EXPECT_EQ(added, initial + 2);

    // The result and the change are separate, because a call can succeed without changing
    // anything: setting the same parameters twice returns true both times, but the second must
    // leave the number and the hook alone.
    struct Step {
        char const* what;
        std::function<bool()> run;
        bool result;
        bool changes;
    } const steps[] = {
        {"find", [&] { uint32_t x; return f.index->FindHistoricId("plant.flow", x) && x == id; }, true, false},
        {"add again", [&] { uint32_t x; auto* t = f.index->AddHistoricTag("Plant.Flow", ET_LREAL, x);
                            t->Release(); return x == id; }, true, false},
        // Plant.Level's tag is gone (its history stays): the renamed tag
        // takes the name with its own history, the earlier is kept aside.
        {"rename onto an earlier tag's name", [&] { return f.index->RenameHistoricTag("Plant.Flow", "plant.level"); },
         true, true},
        {"the name is the renamed tag's", [&] { uint32_t x; return f.index->FindHistoricId("Plant.Level", x) && x == id; },
         true, false},
        {"the earlier history is aside",
         [&] { uint32_t x; return f.index->FindHistoricId("Plant.Level <kept aside: Historic000002>", x) && x == other; },
         true, false},
        {"rename an unknown tag", [&] { return f.index->RenameHistoricTag("Plant.None", "Plant.X"); }, false, false},
        {"rename", [&] { return f.index->RenameHistoricTag("plant.level", "Area.Flow"); }, true, true},
        {"old name gone", [&] { uint32_t x; return f.index->FindHistoricId("Plant.Level", x); }, false, false},
        {"new name", [&] { uint32_t x; return f.index->FindHistoricId("Area.Flow", x) && x == id; }, true, false},
        {"parameters", [&] { CTagScale s; s.SetAnalogScale("m3/h", 0, 50, 2);
                             return f.index->SetHistoricTagParameters(id, 500, s, "ROUNDSD( Value, 2 )"); }, true, true},
        {"same parameters", [&] { CTagScale s; s.SetAnalogScale("m3/h", 0, 50, 2);
                                  return f.index->SetHistoricTagParameters(id, 500, s, "ROUNDSD( Value, 2 )"); }, true, false},
        {"parameters of an unknown id", [&] { return f.index->SetHistoricTagParameters(99, 1, CTagScale(), ""); }, false, false},
        {"remove", [&] { return f.index->RemoveHistoricTag("Plant.Level <kept aside: Historic000002>"); }, true, true},
    };
    for (auto const& s : steps) {
        SCOPED_TRACE(s.what);
        // Both counters are read before each step, so that a change is charged to the step that
        // made it.
        uint32_t const before = f.index->GetChangeNumber();
        unsigned const heardBefore = heard;
        EXPECT_EQ(s.run(), s.result);
        EXPECT_EQ(f.index->GetChangeNumber() != before, s.changes);
        EXPECT_EQ(heard != heardBefore, s.changes);
    }
    // The hook refers to the local counter, which is destroyed before the fixture and its index,
    // so it is taken out while the counter still exists.
    f.index->SetChangeHook(nullptr);
    // The records are the table's, whatever the tag is called now.
    CHistoricDataTable* renamed = f.index->GetHistoricTable("Area.Flow");
    // Still the pointer from the first add: two renames have changed the name that finds the
    // table, not the table.
    ASSERT_EQ(renamed, table);
    EXPECT_EQ(ReadAll(renamed).size(), 2u);
    // Held until the last use of the attributes, which belong to the index.
    f.index->GetHistoricCS().Enter();
    HistoricTagAttributes const* attributes = f.index->FindHistoricTagAttributes(id);
    ASSERT_NE(attributes, nullptr);
    // The attributes carry the tag's current name, so the rename had to update them as well as the
    // lookup by name.
    EXPECT_EQ(attributes->m_Source, "Area.Flow");
    EXPECT_EQ(attributes->m_SampleCount, 500u);
    EXPECT_EQ(attributes->m_ValueExpression, "ROUNDSD( Value, 2 )");
    EXPECT_EQ(attributes->m_Scale.GetUnits(), "m3/h");
    f.index->GetHistoricCS().Leave();
    renamed->Release();
    table->Release();
}

TEST(HistoricDataIndex, ATypeChangeStartsANewHistory)
{
    IndexFixture f;
    uint32_t first = 0, second = 0;
    f.index->AddHistoricTag("Plant.Flow", ET_LREAL, first)->Release();
    // The name is the same but a DINT record differs in size from an LREAL one, so the two cannot
    // share a table and the tag gets id 2.
    f.index->AddHistoricTag("Plant.Flow", ET_DINT, second)->Release();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_TRUE(f.Entries().count("Historic000001"));   // the old history stays on disk
}

// Encodes a value of each type into a record, checks the bytes in front of the value and decodes
// it again. Strings stop at 160 units: 159 letters and a character that needs two UTF-16 units
// would make 161, and a cut at 160 would split the pair, so the 159 letters remain.
TEST(HistoricDataIndex, RecordsOfEveryStoredType)
{
    std::u16string const wide = u"K\u00fchler \u2103 \U0001F600";
    // The value goes in and the expected one must come out. They differ where the record's type
    // converts or shortens: LREAL 41.0 stored as DINT gives 41, and 7 stored as BOOL gives true.
    struct Case {
        char const* name;
        ElementaryType type;
        CValue value;
        CValue expected;
    } const cases[] = {
        {"BOOL", ET_BOOL, CValue(true), CValue(true)},
        {"SINT", ET_SINT, CValue(static_cast<long long>(-5), ET_SINT), CValue(static_cast<long long>(-5), ET_SINT)},
        {"USINT", ET_USINT, CValue(static_cast<unsigned char>(200)), CValue(static_cast<unsigned char>(200))},
        {"BYTE", ET_BYTE, CValue(0xA5u, ET_BYTE), CValue(0xA5u, ET_BYTE)},
        {"INT", ET_INT, CValue(static_cast<short>(-1234)), CValue(static_cast<short>(-1234))},
        {"UINT", ET_UINT, CValue(static_cast<unsigned short>(65000)), CValue(static_cast<unsigned short>(65000))},
        {"WORD", ET_WORD, CValue(0xBEEFu, ET_WORD), CValue(0xBEEFu, ET_WORD)},
        {"DINT", ET_DINT, CValue(-123456789), CValue(-123456789)},
        {"UDINT", ET_UDINT, CValue(4000000000u), CValue(4000000000u)},
        {"DWORD", ET_DWORD, CValue(0xDEADBEEFu, ET_DWORD), CValue(0xDEADBEEFu, ET_DWORD)},
        {"LINT", ET_LINT, CValue(-9000000000000LL, ET_LINT), CValue(-9000000000000LL, ET_LINT)},
        {"ULINT", ET_ULINT, CValue(18000000000000000000ULL, ET_ULINT), CValue(18000000000000000000ULL, ET_ULINT)},
        {"LWORD", ET_LWORD, CValue(0x0123456789ABCDEFULL, ET_LWORD), CValue(0x0123456789ABCDEFULL, ET_LWORD)},
        {"REAL", ET_REAL, CValue(1.5f), CValue(1.5f)},
        {"LREAL", ET_LREAL, CValue(-2.25e300), CValue(-2.25e300)},
        {"TIME", ET_TIME, CValue(86400000LL, ET_TIME), CValue(86400000LL, ET_TIME)},
        {"TIME_OF_DAY", ET_TIME_OF_DAY, CValue(3600000u, ET_TIME_OF_DAY), CValue(3600000u, ET_TIME_OF_DAY)},
        {"DATE", ET_DATE, CValue(19000u, ET_DATE), CValue(19000u, ET_DATE)},
        {"DATE_AND_TIME", ET_DATE_AND_TIME, CValue(1700000000000LL, ET_DATE_AND_TIME),
         CValue(1700000000000LL, ET_DATE_AND_TIME)},
        {"STRING", ET_STRING, CValue("pump 1", ET_STRING), CValue("pump 1", ET_STRING)},
        {"STRING cut to 160 bytes", ET_STRING, CValue(std::string(200, 'x').c_str(), ET_STRING),
         CValue(std::string(160, 'x').c_str(), ET_STRING)},
        {"WSTRING", ET_WSTRING, CValue("K\xC3\xBChler \xE2\x84\x83 \xF0\x9F\x98\x80", ET_WSTRING),
         CValue("K\xC3\xBChler \xE2\x84\x83 \xF0\x9F\x98\x80", ET_WSTRING)},
        {"WSTRING never cuts a pair", ET_WSTRING, CValue((std::string(159, 'a') + "\xF0\x9F\x98\x80").c_str(), ET_WSTRING),
         CValue(std::string(159, 'a').c_str(), ET_WSTRING)},
        {"LREAL into DINT converts", ET_DINT, CValue(41.0), CValue(41)},
        {"a number into BOOL", ET_BOOL, CValue(7), CValue(true)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> record;
        // The three extra steps of 100 ns would be lost if the time were rounded. The last
        // argument must turn up in byte 10.
        ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(c.type, c.value, 0x00C0, Noon + 3, record, 7));
        ASSERT_EQ(record.size(), CHistoricDataIndex::GetHistoricRecordSize(c.type));
        long long time = 0;
        // The time is stored low byte first, so it is put together from byte 7 down to byte 0.
        for (int i = 7; i >= 0; --i)
            time = (time << 8) | record[static_cast<size_t>(i)];
        EXPECT_EQ(time, Noon + 3);
        EXPECT_EQ(record[8] | record[9] << 8, 0x00C0);
        EXPECT_EQ(record[10], 7);
        CValue back;
        ASSERT_TRUE(CHistoricDataIndex::GetValueFromHistoricDataRecord(c.type, record.data(),
                                                                       static_cast<unsigned>(record.size()), back));
        EXPECT_TRUE(back.IsEqual(c.expected));
        // A record one byte short of its type's size must be refused rather than read past its
        // end.
        EXPECT_FALSE(CHistoricDataIndex::GetValueFromHistoricDataRecord(
            c.type, record.data(), static_cast<unsigned>(record.size()) - 1, back));
    }
    std::vector<unsigned char> record;
    // Text that is no number cannot become a DINT. The call reports it and leaves the vector
    // empty, so no half-made record can be written by mistake.
    EXPECT_FALSE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_DINT, CValue("pump", ET_WSTRING), 192, 0, record));
    EXPECT_TRUE(record.empty());
    EXPECT_FALSE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_COMPOSITE, CValue(1), 192, 0, record));
    // Size 0 stands for a type that has no record form.
    EXPECT_EQ(CHistoricDataIndex::GetHistoricRecordSize(ET_POINTER), 0u);
}

// Makes every kind of change before the restart: two tags, parameters, records in both tables and
// a rename. The new index must find the ids, the attributes and each table's own records.
TEST(HistoricDataIndex, ARestartFindsEveryTagIdAndRecord)
{
    IndexFixture f;
    uint32_t flow = 0, level = 0;
    CHistoricDataTable* a = f.index->AddHistoricTag("Plant.Flow", ET_LREAL, flow);
    CHistoricDataTable* b = f.index->AddHistoricTag("Plant.Level", ET_LREAL, level);
    CTagScale scale;
    scale.SetAnalogScale("m", 0, 10, 3);
    f.index->SetHistoricTagParameters(level, 250, scale, "Value");
    Write(*f.index, a, {{Noon, 1.0}, {Noon + Second, 2.0}});
    Write(*f.index, b, {{Noon, 7.0}});
    f.index->RenameHistoricTag("Plant.Flow", "Area.Flow");
    // Both references go back before Open destroys the index that handed the tables out; the new
    // index gives out tables of its own.
    a->Release();
    b->Release();

    f.Open();
    uint32_t id = 0;
    ASSERT_TRUE(f.index->FindHistoricId("Area.Flow", id));
    EXPECT_EQ(id, flow);
    ASSERT_TRUE(f.index->FindHistoricId("Plant.Level", id));
    EXPECT_EQ(id, level);
    CHistoricDataTable* flowTable = f.index->GetHistoricTable("Area.Flow");
    CHistoricDataTable* levelTable = f.index->GetHistoricTable("Plant.Level");
    ASSERT_NE(flowTable, nullptr);
    ASSERT_NE(levelTable, nullptr);
    EXPECT_EQ(ReadAll(flowTable), (std::vector<std::pair<long long, double>> {{Noon, 1.0}, {Noon + Second, 2.0}}));
    EXPECT_EQ(ReadAll(levelTable), (std::vector<std::pair<long long, double>> {{Noon, 7.0}}));
    f.index->GetHistoricCS().Enter();
    HistoricTagAttributes const* attributes = f.index->FindHistoricTagAttributes(level);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->m_SampleCount, 250u);
    EXPECT_TRUE(attributes->m_Scale == scale);
    f.index->GetHistoricCS().Leave();
    // Ids are never reused.
    uint32_t fresh = 0;
    f.index->AddHistoricTag("Plant.New", ET_LREAL, fresh)->Release();
    EXPECT_EQ(fresh, 3u);
    flowTable->Release();
    levelTable->Release();
}

// The name an earlier history is kept aside under fits the index file
// however long the name was (cut at whole characters), and the index with
// it loads again, the renamed tag's records under the name.
TEST(HistoricDataIndex, AHistoryKeptAsideUnderALongNameLoadsAgain)
{
    IndexFixture f;
    // Counts characters in UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx.
    // The two bytes C3 A9 therefore count as one.
    auto const codePoints = [](std::string const& text) {
        return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    std::string longName = "Plant.";
    for (int i = 0; i < 240; ++i)
        longName += "\xC3\xA9";   // two bytes, one character
    longName += "Flow";             // 250 characters
    // 250 letters and "Flow" make 254 characters, the most that the kept-aside names are allowed
    // below, so there is no room for a suffix unless the name is cut.
    std::string longest = std::string(254 - 4, 'x') + "Flow";
    uint32_t earlierLong = 0, earlierLongest = 0, a = 0, b = 0;
    // These two tags come first and take ids 1 and 2. The renames further down claim their names
    // and push their histories aside.
    for (auto [name, id] : {std::pair(&longName, &earlierLong), std::pair(&longest, &earlierLongest)})
        f.index->AddHistoricTag(*name, ET_LREAL, *id)->Release();
    CHistoricDataTable* table = f.index->AddHistoricTag("Plant.A", ET_LREAL, a);
    Write(*f.index, table, {{Noon, 7.0}});
    table->Release();
    f.index->AddHistoricTag("Plant.B", ET_LREAL, b)->Release();
    ASSERT_TRUE(f.index->RenameHistoricTag("Plant.A", longName));
    ASSERT_TRUE(f.index->RenameHistoricTag("Plant.B", longest));
    EXPECT_NE(f.log.GetOutputLog().find("The history of the earlier '" + longest + "' (Historic000002) is kept aside as '"),
              std::string::npos)
        << f.log.GetOutputLog();

    f.Open();
    // An index file that could not be read would be set aside under a name with this text, so its
    // absence shows that the long names loaded.
    EXPECT_EQ(f.log.GetOutputLog().find(".corrupt-"), std::string::npos) << f.log.GetOutputLog();
    uint32_t id = 0;
    EXPECT_TRUE(f.index->FindHistoricId(longName, id) && id == a);
    EXPECT_TRUE(f.index->FindHistoricId(longest, id) && id == b);
    for (auto [name, earlier] : {std::pair(longName, earlierLong), std::pair(longest, earlierLongest)}) {
        std::string const aside = CHistoricDataIndex::KeptAsideName(name, earlier);
        // Measured in characters, not bytes: the accented name takes two bytes for most of its
        // characters and may exceed 254 bytes while still fitting.
        EXPECT_LE(codePoints(aside), 254) << aside;
        EXPECT_EQ(aside.compare(0, 6, name, 0, 6), 0);
        // The suffix is 29 characters: 14 up to the space after the colon, 14 for the table name
        // and 1 for the bracket. It must stand whole at the very end, so any shortening falls on
        // the tag's name, which keeps at most 225 characters.
        EXPECT_EQ(aside.find(" <kept aside: " + CHistoricDataIndex::GetHistoricTableName(earlier) + ">"),
                  aside.size() - 29);
        EXPECT_TRUE(f.index->FindHistoricId(aside, id) && id == earlier) << aside;
    }
    CHistoricDataTable* renamed = f.index->GetHistoricTable(longName);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(ReadAll(renamed).size(), 1u);
    renamed->Release();
}

TEST(HistoricDataIndex, ADamagedIndexIsKeptAsideAndIdsGoOn)
{
    IndexFixture f;
    uint32_t id = 0;
    f.index->AddHistoricTag("Plant.Flow", ET_LREAL, id)->Release();
    f.index->AddHistoricTag("Plant.Level", ET_LREAL, id)->Release();
    // The index is closed before its file is cut to 20 bytes, so that the damaged file is what the
    // next Open reads.
    f.index.reset();
    std::filesystem::resize_file(f.dir.File("HistoricDataIndex.zvhix"), 20);
    f.Open();
    // Finding the text at position 0 makes this a test of the beginning of the name, which leaves
    // out the live index file and the table folders.
    auto const kept = [&] {
        std::vector<std::string> names;
        for (std::string const& name : f.Entries())
            if (name.rfind("HistoricDataIndex.zvhix.corrupt-", 0) == 0)
                names.push_back(name);
        return names;
    };
    EXPECT_EQ(kept().size(), 1u);
    EXPECT_NE(f.log.GetOutputLog().find("is damaged"), std::string::npos) << f.log.GetOutputLog();
    // The names are lost with the damaged index, so the tag counts as unknown and adding it starts
    // a new history.
    EXPECT_FALSE(f.index->FindHistoricId("Plant.Flow", id));
    f.index->AddHistoricTag("Plant.Flow", ET_LREAL, id)->Release();
    // Ids 1 and 2 still belong to the folders of the earlier tables, and reusing one would mix a
    // new tag's records with old ones.
    EXPECT_EQ(id, 3u);
    // A second damaged index is kept beside the first.
    f.index.reset();
    std::filesystem::resize_file(f.dir.File("HistoricDataIndex.zvhix"), 20);
    f.Open();
    EXPECT_EQ(kept().size(), 2u);
}

// LowerBound finds the last record at or before a time, UpperBound the first at or after it. Both
// must look beyond the file of the given time when that period holds nothing suitable.
TEST(HistoricDataIndex, LowerAndUpperBounds)
{
    IndexFixture f;
    uint32_t id = 0;
    CHistoricDataTable* table = f.index->AddHistoricTag("Plant.Flow", ET_LREAL, id);
    // Two file periods apart, out of order within a file, with a repeated time.
    long long const later = Noon + CHistoricTable::FilePeriod * 3;
    // Two records share Noon + 20 seconds. A search from above gives the later written one, 2.5,
    // and a search from below the first, 2.0. The last record lies three file periods on, with
    // empty periods between.
    Write(*f.index, table, {{Noon + 30 * Second, 3.0}, {Noon + 10 * Second, 1.0}, {Noon + 20 * Second, 2.0},
                            {Noon + 20 * Second, 2.5}, {later, 9.0}});
    struct Case {
        char const* name;
        bool lower;
        long long time;
        bool found;
        double value;
    } const cases[] = {
        {"lower between records", true, Noon + 25 * Second, true, 2.5},
        {"lower at a repeated time takes the later written", true, Noon + 20 * Second, true, 2.5},
        {"lower before everything", true, Noon, false, 0},
        {"lower in an empty later period", true, Noon + CHistoricTable::FilePeriod * 2, true, 3.0},
        {"lower after everything", true, later + Second, true, 9.0},
        {"upper between records", false, Noon + 15 * Second, true, 2.0},
        {"upper at a record", false, Noon + 30 * Second, true, 3.0},
        {"upper across empty periods", false, Noon + 31 * Second, true, 9.0},
        {"upper after everything", false, later + 1, false, 0},
        {"upper before everything", false, 0, true, 1.0},
    };
    // The bounds are searched under the read lock, which the caller has to hold around the calls.
    table->GetLock().LockRead();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound is copied into this buffer, which must have room for a whole record of the
        // table.
        std::vector<unsigned char> record(table->GetRecordSize());
        bool const found = c.lower ? table->LowerBound(c.time, record.data()) : table->UpperBound(c.time, record.data());
        EXPECT_EQ(found, c.found);
        // Values are compared when a record was both found and expected; otherwise the buffer
        // holds nothing to compare and the check above has already judged the case.
        if (found && c.found) {
            CValue value;
            ASSERT_TRUE(CHistoricDataIndex::GetValueFromHistoricDataRecord(ET_LREAL, record.data(),
                                                                           table->GetRecordSize(), value));
            EXPECT_EQ(value.GetLREAL(), c.value);
        }
    }
    table->GetLock().UnLockRead();
    table->Release();
}

TEST(HistoricDataIndex, IndexFileReaderRefusesMalformedFiles)
{
    // A valid index with a gap in its ids: 1 and 4 with next id 5. Ids need not be consecutive,
    // but each must be below the next id.
    std::vector<CHistoricDataIndex::IndexEntry> entries(2);
    entries[0].m_Id = 1;
    entries[0].m_Name = "Plant.Flow";
    entries[0].m_Type = ET_LREAL;
    entries[1].m_Id = 4;
    entries[1].m_Name = "Plant.Text";
    entries[1].m_Type = ET_WSTRING;
    entries[1].m_SampleCount = 10;
    entries[1].m_ValueExpression = "Value";
    entries[1].m_Scale.SetOpenEnded(ET_WSTRING);
    auto save = [](uint32_t next, std::vector<CHistoricDataIndex::IndexEntry> const& list) {
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        CHistoricDataIndex::SaveIndex(out, next, list);
        std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
        return std::string(reinterpret_cast<char*>(bytes.get()), out.GetTotalDataSize());
    };
    // LoadIndex reports a malformed file by throwing, so a normal return means that the bytes were
    // accepted.
    auto load = [](std::string const& bytes, uint32_t& next, std::vector<CHistoricDataIndex::IndexEntry>& list) {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, reinterpret_cast<unsigned char const*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()));
        CHistoricDataIndex::LoadIndex(in, next, list);
    };
    std::string const good = save(5, entries);
    uint32_t next = 0;
    std::vector<CHistoricDataIndex::IndexEntry> loaded;
    // The unchanged bytes must load first; otherwise the refusals below could come from a fault
    // common to all of them.
    load(good, next, loaded);
    EXPECT_EQ(next, 5u);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].m_Name, "Plant.Text");
    EXPECT_EQ(loaded[1].m_Type, ET_WSTRING);
    EXPECT_EQ(loaded[1].m_SampleCount, 10u);
    EXPECT_TRUE(loaded[1].m_Scale == entries[1].m_Scale);
    EXPECT_EQ(loaded[1].m_ValueExpression, "Value");

    // Saves a copy of the valid entries with one thing changed, so that each case is refused for
    // that one reason. SaveIndex writes what it is given and leaves the checking to the reader.
    auto with = [&](std::function<void(std::vector<CHistoricDataIndex::IndexEntry>&)> change, uint32_t n = 5) {
        auto copy = entries;
        change(copy);
        return save(n, copy);
    };
    // The count follows the magic, the format and the next id, four bytes each, and so starts at
    // byte 12, low byte first. Setting three bytes turns 2 into 0x00FFFFFF, or 16777215 entries.
    std::string hugeCount = good;
    hugeCount[12] = '\xFF';
    hugeCount[13] = '\xFF';
    hugeCount[14] = '\xFF';
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        {"truncated", good.substr(0, good.size() - 3)},
        {"empty", ""},
        {"wrong magic", "ZVHX" + good.substr(4)},
        {"a count the bytes cannot hold", hugeCount},
        {"id 0", with([](auto& l) { l[0].m_Id = 0; })},
        {"id not below the next id", with([](auto& l) { l[1].m_Id = 5; })},
        {"repeated id", with([](auto& l) { l[1].m_Id = 1; })},
        {"repeated name in another case", with([](auto& l) { l[1].m_Name = "PLANT.FLOW"; })},
        {"a type history cannot store", with([](auto& l) { l[0].m_Type = ET_POINTER; })},
        {"an empty name", with([](auto& l) { l[0].m_Name.clear(); })},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(load(c.bytes, next, loaded));
    }
}

TEST(HistoricDataIndex, SelfCheckHoldsThroughAddsRenamesRemovalsAndAReload)
{
    IndexFixture f;
    uint32_t id = 0;
    f.index->AddHistoricTag("Plant.Flow", ET_LREAL, id)->Release();
    f.index->AddHistoricTag("Plant.Level", ET_LREAL, id)->Release();
    f.index->AddHistoricTag("Plant.Temp", ET_LREAL, id)->Release();
    // A rename that changes only the case finds the tag itself under the new name, and must not
    // take that for another tag in the way.
    EXPECT_TRUE(f.index->RenameHistoricTag("Plant.Flow", "PLANT.FLOW"));
    EXPECT_TRUE(f.index->RenameHistoricTag("Plant.Level", "Plant.Level2"));
    EXPECT_TRUE(f.index->RemoveHistoricTag("Plant.Temp"));
    // The first pass checks the index as the changes left it, the second the one rebuilt from the
    // file.
    for (bool reload : {false, true}) {
        if (reload)
            f.Open();
        // A log of its own for each pass, so the failure message shows what this check reported
        // and not the fixture's earlier lines.
        COutputLogToString check;
        EXPECT_TRUE(f.index->ValidateIndex(check)) << reload << check.GetOutputLog();
    }
}

} // namespace ZV_TEST_FILE_ID
