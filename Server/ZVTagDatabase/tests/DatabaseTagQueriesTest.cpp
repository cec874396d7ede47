/*
 * Checks the questions a client can put to a tag database: lists, counts and references of tags,
 * their item properties, the status and data logs of running tags, and the columns of user-defined
 * data tables. The types declared first form a small family, a tank and a big tank derived from
 * it, so that matching by base type and inherited members can be told apart. The Queries fixture
 * serves the tests on the stopped tree. RunTime and DataTables build on it, add a working folder,
 * and leave it to each test to start the database, so that refusals in the stopped state can be
 * checked first. Failures are checked by their exact error text.
 */
#include "TreeTestSupport.h"

#include "ClientAccessContext.h"
#include "DatabaseTableMetadata.h"
#include "DatabaseTableTag.h"
#include "ErrorLog.h"
#include "EventRecordTestSupport.h"
#include "FakePlugin.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "SqlColumnList.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "TableMetadata.h"
#include "TagCrossReferenceList.h"
#include "TagDataLog.h"
#include "TagList.h"
#include "TagLogFiles.h"
#include "TagPropertyList.h"
#include "TagStatusReport.h"
#include "TextOutputString.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVModule.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVTagReferenceFilter.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// These ids do double duty: each is the text id of a description and also the id of the item
// property it describes. Units has text 12, and property 12 is Plant.Big.Units.
constexpr CZVModule::ResourceString g_Strings[] = {
    {11, "Tank level"},
    {12, "Units of the level"},
    {13, "Twice the level"},
    {14, "Half the level"},
    {15, "Tank size"},
};
constexpr CZVModule::ResourceLanguage g_Languages[] = {{1033, 5, g_Strings, 0, nullptr, 0, nullptr}};
constexpr CZVModule::ResourceData g_Resources = {1, g_Languages};
CZVModule const g_QueryModule(&g_Resources);

// The type is a template argument, so each type gets a plain function of its own that needs no
// further context. The configuration size follows the layout for the version asked for; no
// run-time data is reserved.
template <MetadataTagType& Type>
void RegisteredSizes(unsigned int version, unsigned int& configuration, unsigned int& data)
{
    configuration = MetadataTagMemoryLayout(version, Type).GetTotalSize();
    data = 0;
}

// Ignores its input and gives a fixed number, so a test that reads 42 knows that the function was
// called.
void FortyTwo(TagFunctionConfiguration const&, unsigned char const*, CValue& value)
{
    value = CValue(42.0);
}

// A tank (described data field "Level", configuration field "Units", tag
// function "Twice") and a big tank derived from it (its own function
// "Half" and field "Size"); a tag that refers to others; a tag whose
// run-time tag keeps a data log.
MetadataTagType g_TankData(g_QueryModule, "DbQryTankData", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
// Text id 11 is what makes this field an item property.
CZVObjPropertyType g_TankLevel(g_TankData, "Level", 100, nullptr, 11, 0x10C, CValue(0.0));
// Text id 0, so the field exists but must not appear among the item properties.
CZVObjPropertyType g_TankRaw(g_TankData, "Raw", 100, nullptr, 0, 0x0, CValue(0u));
MetadataTagType g_Tank(g_QueryModule, "DbQryTank", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// No test sets this field, so the initial value "m" is what reading property 12 gives back.
CZVObjPropertyType g_TankUnits(g_Tank, "Units", 100, nullptr, 12, 0x1, CValue("m", ET_WSTRING));
CMetadataTagFunction g_TankTwice(g_Tank, "Twice", ET_LREAL, 1, 13, FortyTwo);
// Ties the data fields to the tank. The big tank declares no data type of its own, yet
// Plant.Big.Level resolves, because it is derived from the tank.
CMetadataTagRuntimeDataType g_TankRunTime(g_Tank, g_TankData);
// Being derived from g_Tank, it counts as a tank in each query by type, while a plain tank never
// counts as a big one.
MetadataTagType g_BigTank(g_QueryModule, "DbQryBigTank", 100, g_Tank, nullptr, 0, nullptr, 0);
CZVObjPropertyType g_BigTankSize(g_BigTank, "Size", 100, nullptr, 15, 0x1, CValue(7u));
CMetadataTagFunction g_BigTankHalf(g_BigTank, "Half", ET_LREAL, 1, 14, FortyTwo);

MetadataTagType g_Referrer(g_QueryModule, "DbQryReferrer", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// Two reference fields, so that one tag can point to the same target twice.
CZVObjPropertyTypeRef g_ReferrerFirst(g_Referrer, "First", 100, nullptr, 0, 0, "");
CZVObjPropertyTypeRef g_ReferrerSecond(g_Referrer, "Second", 100, nullptr, 0, 0, "");

MetadataTagType g_Logger(g_QueryModule, "DbQryLogger", 100, MetadataTagBase(), FakePluginGetDriverType(), 0, nullptr,
                         0);
// A run-time tag that has a data log. The summary and the number 3 are fixed, so the test can
// follow them through the database; the other two calls succeed without adding anything.
class LoggingTag : public CFakeTag {
public:
    using CFakeTag::CFakeTag;
    MetadataTagType const& GetMetadataTagType() const override { return g_Logger; }
    bool TagDataLogGetSummary(std::string& summary, uint32_t& lastSequenceNumber) override
    {
        summary = "three entries";
        lastSequenceNumber = 3;
        return true;
    }
    bool TagDataLogGetUpdates(uint32_t, CTagDataLog&) override { return true; }
    bool TagDataLogRetrieveAll(TagLogFiles&) override { return true; }
};
// Connects the type with LoggingTag, so that Plant.Logger has a run-time tag behind it once the
// database is started.
MetadataTagTypeCreatable g_LoggerCreatable(g_Logger, static_cast<TagIcon>(1), RegisteredSizes<g_Logger>,
                                           [](TagCreationContext& context) -> CBaseTag* {
                                               return new LoggingTag(context);
                                           });

// The literal shows the kind of value as well: the string m comes out with its quotation marks.
std::string Literal(CValue const& value)
{
    CTextOutputString text;
    value.GetAsLiteral(text);
    return text.GetString();
}

// One line for each tag with name, type name and icon number, in list order, so a comparison
// checks the order too.
std::vector<std::string> Entries(CTagList const& list)
{
    std::vector<std::string> entries;
    for (CTagList::TagInformation const& tag : list.GetTags())
        entries.push_back(tag.m_Name + " " + tag.m_TypeName + " " + std::to_string(tag.m_Icon));
    return entries;
}

struct Queries : TreeFixture {
    CClientAccessContext client{"op", Rights::Full};
    CErrorLogToString errors;

    // Goes one step further than Tag and builds the configuration and data, for tests that read
    // the values of fields and functions. Lists, counts and references do without it. The tag is
    // used unchecked, so the name must be legal and free in the parent.
    CDatabaseTagDriver* Built(CDatabaseTagFolder& parent, MetadataTagType const& type, std::string const& name)
    {
        CDatabaseTagDriver* tag = Tag(parent, type, name);
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        return tag;
    }
};

// --- lists, counts and references ---------------------------------------------

TEST_F(Queries, ListTagGivesFoldersFirst)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    Tag(*area, g_Tank, "C");
    Folder(*area, "B");
    Tag(*area, g_BigTank, "A");
    CTagList list;
    EXPECT_TRUE(db.ListTag("area", list, errors));
    // The icon numbers are taken from the tags themselves, so the test does not depend on their
    // values. Both tank types are expected to show the same icon.
    std::string const folder = "TagFolder " + std::to_string(db.FindTagByFullName("Area.B")->GetTagIcon());
    std::string const tank = std::to_string(db.FindTagByFullName("Area.C")->GetTagIcon());
    // B leads although A sorts before it, because folders come first; within the tags the order is
    // by name and not by creation, which was C before A.
    EXPECT_EQ(Entries(list),
              (std::vector<std::string>{"B " + folder, "A DbQryBigTank " + tank, "C DbQryTank " + tank}));

    struct Case {
        char const* folder;
        char const* error;
    } const failures[] = {
        {"Nothing", "Tag 'Nothing', not found.\n"},
        {"Area.C", "Tag 'Area.C', is not a folder tag.\n"},
    };
    for (Case const& c : failures) {
        CErrorLogToString failed;
        CTagList none;
        EXPECT_FALSE(db.ListTag(c.folder, none, failed)) << c.folder;
        EXPECT_EQ(failed.GetErrorLog(), c.error);
        // A failed call adds nothing to the list.
        EXPECT_TRUE(none.GetTags().empty());
    }
}

TEST_F(Queries, ListTagsOfTypeBrowsesIntoFoldersThatHoldSuchTags)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    Tag(*Folder(*area, "WithTank"), g_Tank, "T");
    Tag(*Folder(*area, "WithBig"), g_BigTank, "T");
    Folder(*area, "Empty");
    Tag(*area, g_Tank, "Small");
    Tag(*area, g_BigTank, "Big");
    Tag(*area, g_Referrer, "Other");
    // A folder is listed when a matching tag lies inside. WithBig matches DbQryTank as well,
    // through the derived type, but WithTank does not match DbQryBigTank. No tank has the historic
    // feature, so that case loses the folders along with the tags. For TagFolder the three folders
    // are themselves the matches, and Empty is among them.
    struct Case {
        char const* type;
        uint32_t features;
        std::vector<std::string> names;
    } const cases[] = {
        {"DbQryTank", 0, {"WithBig", "WithTank", "Big", "Small"}},
        {"DbQryBigTank", 0, {"WithBig", "Big"}},
        {"DbQryTank", CDatabaseTag::FeatureHistoric, {}},
        {"TagFolder", 0, {"Empty", "WithBig", "WithTank"}},
    };
    for (Case const& c : cases) {
        CTagList list;
        EXPECT_TRUE(db.ListTagsOfType("Area", CZVTagReferenceFilter(c.type, c.features), list, errors)) << c.type;
        std::vector<std::string> names;
        for (CTagList::TagInformation const& tag : list.GetTags())
            names.push_back(tag.m_Name);
        EXPECT_EQ(names, c.names) << c.type << " " << c.features;
    }
    CTagList list;
    // An unknown type is an error; a known type without any matches gives a success with an empty
    // list.
    EXPECT_FALSE(db.ListTagsOfType("Area", CZVTagReferenceFilter("NoSuchType", 0), list, errors));
    EXPECT_EQ(errors.GetErrorLog(), "Tag Type 'NoSuchType', not found.\n");
}

TEST_F(Queries, CountsTagsOfATypeAndItsDerivedTypes)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    Tag(*area, g_Tank, "A");
    Tag(*area, g_BigTank, "B");
    Tag(*Folder(*area, "Inner"), g_BigTank, "C");
    // A is a tank, B and C are big tanks: 1 + 2 = 3 for DbQryTank and 2 for DbQryBigTank. C lies
    // one folder deeper, so the count covers the whole tree. TagFolder finds Area, Inner and the
    // root.
    struct Case {
        char const* type;
        bool ok;
        unsigned count;
    } const cases[] = {
        {"TagDB", true, 1},
        {"DbQryTank", true, 3},
        {"DbQryBigTank", true, 2},
        // The root's type derives from the folder type.
        {"TagFolder", true, 3},
        {"Nothing", false, 0},
    };
    for (Case const& c : cases) {
        // Starting at 99 shows that the count is written on failure too: the unknown type must
        // leave 0.
        unsigned count = 99;
        CErrorLogToString found;
        EXPECT_EQ(db.GetTagCount(c.type, count, found), c.ok) << c.type;
        EXPECT_EQ(count, c.count) << c.type;
    }
}

TEST_F(Queries, ReferencesToATag)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    Tag(*area, g_Tank, "Target");
    CDatabaseTagDriver* both = Tag(*area, g_Referrer, "Both");
    CDatabaseTagDriver* relative = Tag(db, g_Referrer, "Relative");
    CErrorLogToNull ignored;
    // Both fields of this tag name the same target, the second in lower case. Each must be
    // reported on its own, so the tag appears twice.
    both->FindProperty(CDatabaseTag::kDatabaseVersion, "First")->SetPropertyValue(CValue("Area.Target", ET_WSTRING),
                                                                                 ignored);
    both->FindProperty(CDatabaseTag::kDatabaseVersion, "Second")->SetPropertyValue(CValue("area.target", ET_WSTRING),
                                                                                  ignored);
    relative->FindProperty(CDatabaseTag::kDatabaseVersion, "Second")
        ->SetPropertyValue(CValue("Area.Target", ET_WSTRING), ignored);

    CTagCrossReferenceList references;
    EXPECT_TRUE(db.FindTagReferences("Area.Target", references, errors)) << errors.GetErrorLog();
    std::vector<std::string> found;
    for (unsigned i = 0; i < references.GetCount(); ++i)
        found.push_back(references.GetReference(i));
    // Sorted first, so that the test does not depend on the order in which the tree is searched.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Area.Both?Field=First", "Area.Both?Field=Second",
                                               "Relative?Field=Second"}));

    // The empty name stands for the root. Nothing refers to it, which is a success with no entries
    // and not an error.
    CTagCrossReferenceList root;
    EXPECT_TRUE(db.FindTagReferences("", root, errors));
    EXPECT_EQ(root.GetCount(), 0u);
    EXPECT_FALSE(db.FindTagReferences("Area.Nothing", root, errors));
    EXPECT_EQ(errors.GetErrorLog(), "Tag 'Area.Nothing', not found.\n");
}

// --- OPC item properties ---------------------------------------------------------

TEST_F(Queries, ItemPropertiesComeInTheirOrder)
{
    Built(*Folder(db, "Plant"), g_BigTank, "Big");
    CTagPropertyList list(CTagPropertyList::AttributeDescription);
    // The path may name a field of the tag; the list then covers the whole tag and not just Level.
    ASSERT_TRUE(db.QueryTagProperties(client, "Plant.Big.Level", list, errors)) << errors.GetErrorLog();
    std::vector<std::string> entries;
    // Keeps the low standard ids and the five declared by the tank types, and drops what else the
    // tag brings along. The standard ones have no item id, hence the two blanks in a row. Then the
    // data field comes first, next the functions with the derived type's Half before the base
    // type's Twice, and last the configuration fields with the base type's Units before Size.
    for (CTagPropertyList::TagProperty const& p : list.GetProperties())
        if (p.m_Id < 7 || (p.m_Id >= 11 && p.m_Id <= 15))
            entries.push_back(std::to_string(p.m_Id) + " " + p.m_ItemId + " " + p.m_Description);
    // The kit's own base fields may lie between; the order is what counts.
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "1  Item Canonical DataType",
                           "5  Item Access Rights",
                           "6  Server Scan Rate",
                           "11 Plant.Big.Level Tank level",
                           "14 Plant.Big.Half Half the level",
                           "13 Plant.Big.Twice Twice the level",
                           "12 Plant.Big.Units Units of the level",
                           "15 Plant.Big.Size Tank size",
                       }));
    // A field without a description id is no item property.
    for (CTagPropertyList::TagProperty const& p : list.GetProperties())
        EXPECT_NE(p.m_ItemId, "Plant.Big.Raw");
    EXPECT_EQ(list.GetProperties().at(0).m_FieldType.GetRawFieldType(), ET_INT);
}

TEST_F(Queries, ItemPropertiesById)
{
    Built(*Folder(db, "Plant"), g_BigTank, "Big");
    // A configuration field, a function and an id that no property has. The unknown id does not
    // make the call fail; its value just stays undefined.
    unsigned const ids[] = {12, 13, 999};
    CValue values[3];
    ASSERT_TRUE(db.GetTagProperties("Plant.Big", 3, ids, values, errors)) << errors.GetErrorLog();
    EXPECT_EQ(Literal(values[0]), "\"m\"");
    EXPECT_EQ(values[1].GetLREAL(), 42.0);
    EXPECT_FALSE(values[2].IsDefined());

    // The third name is filled beforehand to show that the slot of an unknown id is left as it
    // was.
    std::string names[3] = {"", "", "kept"};
    ASSERT_TRUE(db.LookupTagProperties("Plant.Big", 3, ids, names, errors));
    EXPECT_EQ(names[0], "Plant.Big.Units");
    EXPECT_EQ(names[1], "Plant.Big.Twice");
    EXPECT_EQ(names[2], "kept");

    // The list gets one entry for each id asked for, in the same order. The unknown 999 keeps its
    // place, marked as not valid, so that results can be matched with ids by position.
    unsigned const exIds[] = {1, 999, 12};
    CTagPropertyList list(CTagPropertyList::AttributeValue);
    ASSERT_TRUE(db.GetTagPropertiesEx(client, "plant.big", true, 3, exIds, list, errors));
    ASSERT_EQ(list.GetCount(), 3u);
    std::vector<CTagPropertyList::TagProperty> const& entries = list.GetProperties();
    EXPECT_TRUE(entries[0].m_Valid);
    EXPECT_EQ(entries[0].m_Description, "Item Canonical DataType");
    EXPECT_FALSE(entries[1].m_Valid);
    EXPECT_EQ(entries[1].m_Id, 999u);
    EXPECT_TRUE(entries[2].m_Valid);
    EXPECT_EQ(entries[2].m_Description, "Units of the level");
    EXPECT_EQ(Literal(entries[2].m_Value), "\"m\"");

    CTagPropertyList withoutValues;
    // Points at the last id, 12, alone. The same property had the value "m" above; with false the
    // entry is still made but its value stays undefined.
    ASSERT_TRUE(db.GetTagPropertiesEx(client, "Plant.Big", false, 1, exIds + 2, withoutValues, errors));
    EXPECT_FALSE(withoutValues.GetProperties().at(0).m_Value.IsDefined());
}

TEST_F(Queries, UnresolvedPathsAreNotFound)
{
    Built(*Folder(db, "Plant"), g_Tank, "Tank");
    unsigned const id = 12;
    CValue value;
    std::string name;
    // Shared by two of the cases below and checked once at the end: neither may leave an entry in
    // it.
    CTagPropertyList list;
    // The four calls differ in their parameters, so lambdas give them one shape. Id 12 exists on
    // the tank, so the path alone is to blame. "Plant." stops after its dot, and
    // "Plant.Tank.Units" names a field where GetTagPropertiesEx takes only a tag. The error
    // repeats the path just as it was given.
    struct Case {
        char const* what;
        std::function<bool(CErrorLog&)> call;
        char const* error;
    } const cases[] = {
        {"query", [&](CErrorLog& e) { return db.QueryTagProperties(client, "Plant.Tank.Nothing", list, e); },
         "Tag 'Plant.Tank.Nothing', not found.\n"},
        {"values", [&](CErrorLog& e) { return db.GetTagProperties("Plant.Nothing", 1, &id, &value, e); },
         "Tag 'Plant.Nothing', not found.\n"},
        {"names", [&](CErrorLog& e) { return db.LookupTagProperties("Plant.", 1, &id, &name, e); },
         "Tag 'Plant.', not found.\n"},
        {"metadata",
         [&](CErrorLog& e) { return db.GetTagPropertiesEx(client, "Plant.Tank.Units", true, 1, &id, list, e); },
         "Tag 'Plant.Tank.Units', not found.\n"},
    };
    for (Case const& c : cases) {
        CErrorLogToString failed;
        EXPECT_FALSE(c.call(failed)) << c.what;
        EXPECT_EQ(failed.GetErrorLog(), c.error) << c.what;
    }
    EXPECT_EQ(list.GetCount(), 0u);
}

// --- run-time tags: status and data logs -------------------------------------------

struct RunTime : Queries {
    // Destroyed only after the body of the destructor below has run, so the database is shut down
    // while its folder still exists.
    ZVTestTempDir folder;

    RunTime()
    {
        FakePluginGetDriverType();
        db.SetTestWorkingFolder(folder.Path(), log);
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        Tag(*plant, g_Logger, "Logger");
        Tag(*plant, FakePluginTagType(), "Timer");
        CDatabaseTagFolder* templates = Folder(db, "Templates");
        templates->SetTemplateStatus(true);
        Tag(*templates, g_Logger, "Logger");
        // Comes after the tags are in place. It does not start the database, so the test can look
        // at the stopped state first.
        db.InitialiseBlankDatabase();
    }
    // Also runs when an ASSERT has left the test early, so a started database does not stay
    // behind.
    ~RunTime() override { db.ShutdownDatabaseInstance(); }
};

TEST_F(RunTime, StatusAndDataLogsOfRunTimeTags)
{
    std::string summary;
    unsigned count = 0;
    CTagStatusReport report;
    CErrorLogToString stopped;
    // This call and the next write to the same log, which is why the message is expected twice.
    EXPECT_FALSE(db.GetTagStatus(nullptr, "Plant.Logger", report, stopped));
    EXPECT_FALSE(db.TagDataLogGetSummary("Plant.Logger", summary, count, stopped));
    EXPECT_EQ(stopped.GetErrorLog(),
              "The database is not in the Run state.\nThe database is not in the Run state.\n");

    // The same questions can be answered from here on, because they go to run-time tags and not to
    // the configured tree.
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    ASSERT_TRUE(db.GetTagStatus(nullptr, "plant.logger", report, errors)) << errors.GetErrorLog();
    ASSERT_FALSE(report.GetLines().empty());
    // The first line of the report gives the full name as it is stored, although the tag was asked
    // for in lower case.
    EXPECT_EQ(report.GetLines().front().m_Value, "Plant.Logger");

    ASSERT_TRUE(db.TagDataLogGetSummary("Plant.Logger", summary, count, errors)) << errors.GetErrorLog();
    EXPECT_EQ(summary, "three entries");
    // The last sequence number from LoggingTag is what the database hands on as the count.
    EXPECT_EQ(count, 3u);
    CTagDataLog updates(8);
    EXPECT_TRUE(db.TagDataLogGetUpdates("Plant.Logger", 1, updates, errors));
    TagLogFiles files;
    EXPECT_TRUE(db.TagDataLogRetrieveAll("Plant.Logger", files, errors));

    // Timer is running but keeps no log. Templates.Logger is in the tree, but a tag in a template
    // gets no run-time tag, so it is reported just like a name that does not exist.
    struct Case {
        char const* tag;
        char const* error;
    } const failures[] = {
        {"Plant.Timer", "Tag 'Plant.Timer', does not have a data log.\n"},
        {"Templates.Logger", "Tag 'Templates.Logger', not found.\n"},
        {"Plant.Nothing", "Tag 'Plant.Nothing', not found.\n"},
    };
    for (Case const& c : failures) {
        // All three data log calls must refuse a tag with the same words, so each takes its turn
        // with a fresh log.
        for (int call = 0; call < 3; ++call) {
            CErrorLogToString failed;
            bool const ok = call == 0   ? db.TagDataLogGetSummary(c.tag, summary, count, failed)
                            : call == 1 ? db.TagDataLogGetUpdates(c.tag, 0, updates, failed)
                                        : db.TagDataLogRetrieveAll(c.tag, files, failed);
            EXPECT_FALSE(ok) << c.tag << " " << call;
            EXPECT_EQ(failed.GetErrorLog(), c.error) << c.tag << " " << call;
        }
    }
    CErrorLogToString missing;
    EXPECT_FALSE(db.GetTagStatus(nullptr, "Templates.Logger", report, missing));
    EXPECT_EQ(missing.GetErrorLog(), "Tag 'Templates.Logger', not found.\n");
}

// --- user-defined data tables -----------------------------------------------------

struct DataTables : Queries {
    ZVTestTempDir folder;
    CDatabaseTagDriver* table = nullptr;

    DataTables()
    {
        FakePluginGetDriverType();
        db.SetTestWorkingFolder(folder.Path(), log);
        table = Tag(db, g_DatabaseTable, "Line");
        // The table gets its SQL name before it is set up. SqlColumns finds it under this name.
        table->FindProperty(CDatabaseTag::kDatabaseVersion, "SQLTableName")
            ->SetPropertyValue(CValue("Line", ET_WSTRING), errors);
        table->SetupAndConfigureUserDefinedTable();
        // An ordinary tag, needed for the refusals of tags that are no data table.
        Built(db, g_Tank, "Tank");
        db.InitialiseBlankDatabase();
    }
    ~DataTables() override { db.ShutdownDatabaseInstance(); }

    // Counts the columns as SQL sees them, through the data source and not through the tag's
    // metadata. So the test notices when a change reaches only one of the two.
    unsigned SqlColumns()
    {
        TableMetadata metadata;
        CSqlColumnList columns;
        EXPECT_EQ(db.GetDataTableSource()->FindTable("DatabaseTable", false, "Line", false, metadata, &columns,
                                                     nullptr),
                  3);
        return columns.GetColumnCount();
    }
};

TEST_F(DataTables, MetadataIsReadAndChanged)
{
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    // Takes out whatever was recorded before and drops it, so the next call returns only what the
    // change itself records.
    TakeTrackingEvents(drivers, false);
    DatabaseTableMetadata metadata;
    ASSERT_TRUE(db.GetTagDatabaseTableMetadata("Line", metadata, errors)) << errors.GetErrorLog();
    // The table has columns from the start, so both counts are kept and later results are compared
    // relative to them.
    size_t const columns = metadata.GetColumns().size();
    unsigned const sqlColumns = SqlColumns();

    metadata.AddNewColumn();
    metadata.AddNewColumn();
    ASSERT_TRUE(db.SetTagDatabaseTableMetadata(client, "Line", metadata, errors)) << errors.GetErrorLog();
    // With true each text starts with the name of its tag, here "Line: "; the calls with false
    // give the bare text.
    EXPECT_EQ(TakeTrackingEvents(drivers, true),
              std::vector<std::string>{
                  "Line: Data Table modifed: 2 new columns, 0 modified columns, 0 deleted columns"});
    EXPECT_EQ(SqlColumns(), sqlColumns + 2);

    DatabaseTableMetadata changed;
    ASSERT_TRUE(db.GetTagDatabaseTableMetadata("line", changed, errors));
    EXPECT_EQ(changed.GetColumns().size(), columns + 2);
    // Removes one column while the two added before remain counted, so SQL goes from two above the
    // start to one above it.
    changed.DeleteColumn(&changed.GetColumns().back());
    ASSERT_TRUE(db.SetTagDatabaseTableMetadata(client, "Line", changed, errors));
    EXPECT_EQ(TakeTrackingEvents(drivers, false),
              std::vector<std::string>{"Data Table modifed: 0 new columns, 0 modified columns, 1 deleted columns"});
    EXPECT_EQ(SqlColumns(), sqlColumns + 1);

    // The same columns again change nothing.
    ASSERT_TRUE(db.SetTagDatabaseTableMetadata(client, "Line", changed, errors));
    // No event at all, rather than one that reports zero changes.
    EXPECT_TRUE(TakeTrackingEvents(drivers, false).empty());
}

TEST_F(DataTables, MetadataRefusals)
{
    DatabaseTableMetadata metadata;
    // With a new column in it, an accepted call would change the table and record an event, so a
    // refusal can be told from a call that had nothing to do.
    metadata.AddNewColumn();
    CClientAccessContext viewer("viewer", Rights::Full & ~Rights::Configure);
    // Each case breaks a single condition, so its message shows which check refused it. The
    // stopped case must stay first: the database is started by the first case that needs it and
    // keeps running after that.
    struct Case {
        char const* what;
        bool running;
        CClientAccessContext const* who;
        char const* tag;
        char const* error;
    } const cases[] = {
        {"stopped", false, &client, "Line", "The database is not in the Run state.\n"},
        {"missing", true, &client, "Nothing", "Tag 'Nothing', not found.\n"},
        {"no right", true, &viewer, "Line",
         "Tag 'Line', you do not have the access rights to make configuration changes.\n"},
        {"no table", true, &client, "Tank", "Tag 'Tank', is not a Database Table.\n"},
    };
    for (Case const& c : cases) {
        if (c.running && db.GetState() != CDatabase::StateRunning)
            ASSERT_TRUE(db.StartDatabaseInstance(4096));
        CErrorLogToString failed;
        EXPECT_FALSE(db.SetTagDatabaseTableMetadata(*c.who, c.tag, metadata, failed)) << c.what;
        EXPECT_EQ(failed.GetErrorLog(), c.error) << c.what;
    }
    // Covers the four refused calls together: none may leave a trace.
    EXPECT_TRUE(TakeTrackingEvents(drivers, false).empty());

    // Reading takes no client, so there is no refusal for lack of rights here. Both failures go
    // into one log and appear in the order of the calls.
    DatabaseTableMetadata read;
    CErrorLogToString failed;
    EXPECT_FALSE(db.GetTagDatabaseTableMetadata("Tank", read, failed));
    EXPECT_FALSE(db.GetTagDatabaseTableMetadata("Nothing", read, failed));
    EXPECT_EQ(failed.GetErrorLog(), "Tag 'Tank', is not a Database Table.\nTag 'Nothing', not found.\n");
}

} // namespace ZV_TEST_FILE_ID
