/*
 * Checks the configuration side of the tag tree: naming, typed fields, modified marks, feature
 * flags and scales, built configuration blocks and tag files. Test types are registered once at
 * namespace scope, and each test then hangs folders and tags of those types under the fixture's db
 * and reads the results back. Setting a field or file marks the tag and then the database, while
 * BuildTagConfigurationAndData turns the current fields into the block that children and run-time
 * tags refer to. The tests share the type objects and the call log g_Calls, so a test that reads
 * the log must clear it first.
 */
#include "BaseTag.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverInstanceCollection.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RecordingTag.h"
#include "RootTag.h"
#include "TagConfigSummary.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagPropertyEnumeration.h"
#include "TagScale.h"
#include "TreeTestSupport.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Objects at namespace scope in one source file are constructed in the order they are written. The
// types below take this driver, and later types take earlier ones by reference, so keep each
// definition ahead of its first use.
CDriverType g_Driver(g_TagDatabaseModule, "DbTestDriver", "Test driver", 0);

// The run-time data of the analog test type: its value is the canonical field.
MetadataTagType g_AnalogData(g_TagDatabaseModule, "DbTestAnalogData", 100, MetadataTagBaseData(), nullptr, 0,
                             nullptr, 0);
// Two expectations hang on this line: the config summary reports "Value" as the pump's canonical
// field name, and id 1 of the built pump block reads ET_LREAL, the type of the default 0.0.
CZVObjPropertyType g_AnalogDataValue(g_AnalogData, "Value", 100, nullptr, 6300, 0x100, CValue(0.0));

// An analog type below a base type of its own; 171 names it "Show Events".
MetadataTagType g_PumpBase(g_TagDatabaseModule, "DbTestPumpBase", 100, MetadataTagDataPointAnalog(), &g_Driver,
                           171, nullptr, 0);
// The default 10 matters to the modified-state test, where writing 10 must count as no change and
// writing 11 as a change.
CZVObjPropertyType g_PumpBaseSpeed(g_PumpBase, "Speed", 100, nullptr, 6301, 0x1, CValue(10));
// Deriving from g_PumpBase is what gives a pump both "Flow" and "Speed"; the derived type's own
// field is listed first.
MetadataTagType g_Pump(g_TagDatabaseModule, "DbTestPump", 100, g_PumpBase, &g_Driver, 171, nullptr, 0);
// A pump whose flow was never set reads 1.5, so the type-change test can tell a fresh field (1.5)
// from a kept one (9.0).
CZVObjPropertyType g_PumpFlow(g_Pump, "Flow", 100, nullptr, 6310, 0x1, CValue(1.5));
// Flag 0x8 keeps this property out of GetDynamicFields, so the expected field lists must not name
// it.
CZVObjPropertyType g_PumpHidden(g_Pump, "Internal", 100, nullptr, 6311, 0x8, CValue(7));
// Ties the pump to its run-time data type; the canonical field in the summary and the 18 bytes of
// data in the build test belong to this pairing.
CMetadataTagRuntimeDataType g_PumpData(g_Pump, g_AnalogData);
// This registration is why GetTagFiles is not null for a pump. The valve registers no file, so a
// tag turned into a valve answers null.
CMetadataTagFile g_PumpPage(g_Pump, "zvgrp", 2, 100, 0, 0);

// Shared by the test and every CRecordingTag that CreatePump makes. It outlives a single test, so
// old entries remain until someone clears it.
std::shared_ptr<CRecordingTag::Calls> g_Calls = std::make_shared<CRecordingTag::Calls>();
// Reports no extra configuration or data bytes. Both outputs are references and must be assigned.
void PumpSizes(unsigned int, unsigned int& configuration, unsigned int& data)
{
    configuration = data = 0;
}
CBaseTag* CreatePump(TagCreationContext& context)
{
    return new CRecordingTag(context, g_Calls);
}
// Joins the pump type to the size and create functions above; the last test calls CreateTag on it
// to get a run-time tag.
MetadataTagTypeCreatable g_PumpCreatable(g_Pump, static_cast<TagIcon>(8), PumpSizes, CreatePump);

// Another type that shares the property "Speed" with the pump.
MetadataTagType g_Valve(g_TagDatabaseModule, "DbTestValve", 100, MetadataTagDigital(), &g_Driver, 0, nullptr, 0);
// Name and id 6301 match the pump's "Speed", but the default is 0. A value of 42 after a change of
// type can therefore only have been carried over.
CZVObjPropertyType g_ValveSpeed(g_Valve, "Speed", 100, nullptr, 6301, 0x1, CValue(0));
CZVObjPropertyType g_ValvePosition(g_Valve, "Position", 100, nullptr, 6320, 0x1, CValue(0));
// Clients write the valve through this command (flag 0x1).
CMetadataTagCommand g_ValveWrite(g_Valve, "Write", 2, nullptr, nullptr, 0, 0x1,
                                 CMetadataTagCommand::Argument("Value", ET_BOOL));

// The plain types from here on mostly feed the scale and flag table; the word type also serves
// wherever a test needs a simple tag without a driver.
MetadataTagType g_Word(g_TagDatabaseModule, "DbTestWord", 100, MetadataTagWord(), nullptr, 0, nullptr, 0);
MetadataTagType g_Dword(g_TagDatabaseModule, "DbTestDword", 100, MetadataTagDword(), nullptr, 0, nullptr, 0);
MetadataTagType g_Lword(g_TagDatabaseModule, "DbTestLword", 100, MetadataTagLword(), nullptr, 0, nullptr, 0);
MetadataTagType g_Text(g_TagDatabaseModule, "DbTestString", 100, MetadataTagString(), nullptr, 0, nullptr, 0);
MetadataTagType g_Channel(g_TagDatabaseModule, "DbTestChannel", 100, MetadataTagChannel(), nullptr, 0, nullptr, 0);
// The type flags add up to 0x4CB0, yet the feature flags expected for such a tag are 0x5F0: type
// bits are translated into feature bits, not copied.
MetadataTagType g_Flagged(g_TagDatabaseModule, "DbTestFlagged", 100, MetadataTagBase(), nullptr, 0, nullptr,
                          0x10 | 0x20 | 0x80 | 0x400 | 0x800 | 0x4000);

using Tags = TreeFixture;

// Keeps the order of the dynamic field list, so comparing the result with a vector checks order as
// well as content.
std::vector<std::string> FieldNames(CDatabaseTag const& tag)
{
    std::vector<std::string> names;
    for (auto const& field : tag.GetDynamicFields())
        names.push_back(field->GetName());
    return names;
}

TEST_F(Tags, FullNamesAndTheParentFolderProperty)
{
    CDatabaseTagFolder* a = Folder(db, "A");
    CDatabaseTagFolder* b = Folder(*a, "B");
    CDatabaseTagDriver* c = Tag(*b, g_Word, "C");
    CDatabaseTagDriver* top = Tag(db, g_Word, "Top");
    // The pointers are dereferenced below, so a failed creation has to end the test here.
    ASSERT_TRUE(a && b && c && top);

    EXPECT_EQ(db.GetFullName(), "");
    EXPECT_EQ(top->GetFullName(), "Top");
    EXPECT_EQ(top->GetParentFolderName(), "");
    EXPECT_EQ(c->GetFullName(), "A.B.C");
    EXPECT_EQ(c->GetParentFolderName(), "A.B");

    // One leading dot stands for the folder that holds C, which is A.B, and each further dot goes
    // up one level: "..X.Y" starts at A and gives "A.X.Y", "...X.Y" starts at the root. Each row
    // is checked in both directions, so the relative form has to be the one with the fewest dots,
    // ".X" and not "..B.X".
    struct Row {
        char const* relative;
        char const* absolute;
    } const rows[] = {{".X", "A.B.X"}, {"..X.Y", "A.X.Y"}, {"...X.Y", "X.Y"}, {".C.D", "A.B.C.D"}, {".C", "A.B.C"}};
    for (Row const& row : rows) {
        std::string absolute, relative;
        c->RelativeNameToAbsolute(row.relative, absolute);
        EXPECT_EQ(absolute, row.absolute) << row.relative;
        c->AbsoluteNameToRelative(row.absolute, relative);
        EXPECT_EQ(relative, row.relative) << row.absolute;
    }
    // Seen from the root every name is absolute.
    std::string relative;
    db.AbsoluteNameToRelative("A.B.C", relative);
    EXPECT_EQ(relative, "A.B.C");

    CTagPropertyEnumeration path;
    // The path runs from the outermost folder down to C itself. Its values are relative to Top,
    // which lies in the root, so a single leading dot means the root here.
    c->GetPathEnum(top, path);
    std::vector<std::string> entries;
    for (auto const& value : path.GetEnumValues())
        entries.push_back((value.m_bBranch ? "folder " : "tag ") + value.m_DisplayText + " " + value.m_ValueText);
    EXPECT_EQ(entries, (std::vector<std::string>{"folder A .A", "folder B .A.B", "tag C .A.B.C"}));

    // Being a child is not limited to the direct parent: C lies two levels below A and three below
    // the root.
    EXPECT_TRUE(c->IsChildOf(a));
    EXPECT_TRUE(c->IsChildOf(&db));
    EXPECT_FALSE(a->IsChildOf(b));
    // Lookup by full name ignores case, and the empty name is the root itself. Going on below a
    // tag that has no children, or ending in a dot, finds nothing.
    EXPECT_EQ(db.FindTagByFullName("a.b.c"), c);
    EXPECT_EQ(db.FindTagByFullName(""), &db);
    EXPECT_EQ(db.FindTagByFullName("A.B.C.D"), nullptr);
    EXPECT_EQ(db.FindTagByFullName("A."), nullptr);
}

TEST_F(Tags, DynamicFieldsListTheDerivedTypeFirstAndLeaveOutFlag8)
{
    CDatabaseTagDriver* pump = Tag(db, g_Pump, "Pump");
    ASSERT_NE(pump, nullptr);
    // Own fields come first, then those of the base type, then those of the kit's analog type.
    // Another test takes "Speed" and "Units" by their positions 1 and 2, so a new pump property
    // shifts those indexes too.
    EXPECT_EQ(FieldNames(*pump), (std::vector<std::string>{"Flow", "Speed", "Units", "MinScale", "MaxScale",
                                                            "DisplayDigits", "DisplayFormat", "HistoricEnable",
                                                            "TemporaryTrendInterval"}));
    CValue value;
    pump->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Flow", value);
    EXPECT_EQ(value.GetLREAL(), 1.5);

    std::string text;
    // "Driver", "TypeName" and "TypeLabel" are not in the field list above, but GetPropertyValue
    // answers them all the same.
    pump->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Driver", text);
    EXPECT_EQ(text, "DbTestDriver");
    pump->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "TypeName", text);
    EXPECT_EQ(text, "DbTestPump");
    pump->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "TypeLabel", text);
    EXPECT_EQ(text, "Show Events");
}

TEST_F(Tags, AChangeOfTypeKeepsTheValuesWhoseNamesSurvive)
{
    CDatabaseTagDriver* tag = Tag(db, g_Pump, "Pump");
    ASSERT_NE(tag, nullptr);
    // The lower-case name shows that fields are found without regard to case.
    EXPECT_EQ(tag->SetConfigurationProperty("speed", CValue(42)), CZVObject::SetChanged);
    EXPECT_EQ(tag->SetConfigurationProperty("Flow", CValue(9.0)), CZVObject::SetChanged);

    tag->SetObjectType(&g_Valve);
    EXPECT_EQ(tag->GetMetadataTagType(), &g_Valve);
    EXPECT_EQ(FieldNames(*tag),
              (std::vector<std::string>{"Speed", "Position", "TextState0", "TextState1", "HistoricEnable",
                                        "TemporaryTrendInterval"}));
    CValue speed;
    tag->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Speed", speed);
    EXPECT_EQ(speed.GetDINT(), 42);
    EXPECT_EQ(tag->FindProperty(CDatabaseTag::kDatabaseVersion, "Flow"), nullptr);
    // The dropped fields leave the id index too; the new "Speed" answers its id.
    EXPECT_EQ(tag->FindPropertyById(CDatabaseTag::kDatabaseVersion, g_PumpFlow.GetDescResourceId()), nullptr);
    // Compares addresses, not values: the id index has to lead to the very object now first in the
    // field list, not to the pump's former "Speed".
    EXPECT_EQ(tag->FindPropertyById(CDatabaseTag::kDatabaseVersion, g_ValveSpeed.GetDescResourceId()),
              tag->GetDynamicFields()[0].get());
    EXPECT_EQ(tag->GetTagFiles(), nullptr);

    // Back again: the flow was dropped with the pump's fields.
    tag->SetObjectType(&g_Pump);
    CValue flow;
    tag->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Flow", flow);
    // The default 1.5 and not the 9.0 set earlier: values are matched only against the new type's
    // fields at each change, and the valve had no "Flow" to hold it.
    EXPECT_EQ(flow.GetLREAL(), 1.5);
    EXPECT_NE(tag->GetTagFiles(), nullptr);
}

TEST_F(Tags, SettingAFieldMarksItAndItsParentChainOnlyWhenTheValueChanges)
{
    CDatabaseTagDriver* pump = Tag(db, g_Pump, "Pump");
    ASSERT_NE(pump, nullptr);
    DatabaseTagPropertyValue& speed = *pump->GetDynamicFields()[1];
    ASSERT_EQ(speed.GetName(), "Speed");
    // The error log is given the address of this output, so the output is declared first and
    // destroyed last.
    COutputLogNull discard;
    CErrorLog errors(&discard);

    // Equal to the default, so neither the field, the tag nor the database may be marked.
    EXPECT_EQ(speed.SetPropertyValue(CValue(10), errors), CZVObject::SetUnchanged);
    EXPECT_FALSE(speed.GetModifiedState().IsModified());
    EXPECT_FALSE(pump->GetDynamicFieldsModifiedState().IsModified());
    EXPECT_FALSE(db.GetDatabaseConfigState().IsModified());

    // A real change is passed up from the field to the tag's field state and on to the database's
    // configuration state. The hierarchy state stays clear because no tag was added, moved or
    // removed by it.
    EXPECT_EQ(speed.SetPropertyValue(CValue(11), errors), CZVObject::SetChanged);
    EXPECT_TRUE(speed.GetModifiedState().IsModified());
    EXPECT_TRUE(pump->GetDynamicFieldsModifiedState().IsModified());
    EXPECT_TRUE(db.GetDatabaseConfigState().IsModified());
    EXPECT_FALSE(db.GetDatabaseHierarchyState().IsModified());

    // "Speed" is numeric, and GetTextValue leaves its output alone for such a field; the preset
    // text makes that visible. "Units" holds text and overwrites it.
    std::string text = "kept";
    speed.GetTextValue(text);
    EXPECT_EQ(text, "kept");
    DatabaseTagPropertyValue& units = *pump->GetDynamicFields()[2];
    ASSERT_EQ(units.GetName(), "Units");
    EXPECT_EQ(units.SetPropertyValue(CValue("rpm", ET_WSTRING), errors), CZVObject::SetChanged);
    units.GetTextValue(text);
    EXPECT_EQ(text, "rpm");
}

TEST_F(Tags, FeatureFlagsAndScaleByType)
{
    CDatabaseTagFolder* plain = Folder(db, "Plain");
    CDatabaseTagFolder* templateFolder = Folder(db, "Template");
    ASSERT_TRUE(plain && templateFolder);
    templateFolder->SetTemplateStatus(true);

    CTagScale untouched;
    // ET_BYTE appears in none of the expected scales, so a scale that still has it was not written
    // by GetTagScale.
    untouched.SetOpenEnded(ET_BYTE);
    struct Row {
        MetadataTagType const* type;
        unsigned int flags;
        char const* scale;   // what GetTagScale leaves
    } const rows[] = {
        {&g_Pump, 0x4, "analog"},      {&g_Valve, 0x4, "digital"},    {&g_Word, 0x4, "UINT"},
        {&g_Dword, 0x4, "UDINT"},      {&g_Lword, 0x4, "ULINT"},      {&g_Text, 0x4, "reset"},
        {&g_Channel, 0x88, "untouched"}, {&g_Flagged, 0x5F0, "untouched"},
    };
    for (Row const& row : rows) {
        CDatabaseTagDriver* tag = Tag(*plain, *row.type, row.type->GetTypeName());
        ASSERT_NE(tag, nullptr) << row.type->GetTypeName();
        EXPECT_EQ(tag->GetFeatureFlags(), row.flags) << row.type->GetTypeName();
        CTagScale scale = untouched;
        tag->GetTagScale(scale);
        CTagScale expected;
        std::string const kind = row.scale;
        // The analog and digital expectations are the defaults of the kit's own fields: no units,
        // 0 to 100, three digits, and the state texts "Off" and "On".
        if (kind == "analog")
            expected.SetAnalogScale("", 0.0, 100.0, 3);
        else if (kind == "digital")
            expected.SetDigitalScale("Off", "On");
        else if (kind == "UINT")
            expected.SetOpenEnded(ET_UINT);
        else if (kind == "UDINT")
            expected.SetOpenEnded(ET_UDINT);
        else if (kind == "ULINT")
            expected.SetOpenEnded(ET_ULINT);
        else if (kind == "untouched")
            expected = untouched;
        // For the text type only the scale's type is compared, with that of a newly constructed
        // CTagScale; it must no longer be the preset open-ended one.
        if (kind == "reset")
            EXPECT_EQ(scale.GetType(), expected.GetType()) << row.type->GetTypeName();
        else
            EXPECT_TRUE(scale == expected) << row.type->GetTypeName();
    }

    // History on sets 0x1 and off clears it; a type that may not sit in a
    // template says so.
    CDatabaseTag* valve = plain->FindTag("DbTestValve");
    // The valve starts at 0x4, so switching history on gives 0x4 | 0x1 = 0x5.
    EXPECT_EQ(valve->SetConfigurationProperty("HistoricEnable", CValue(true)), CZVObject::SetChanged);
    EXPECT_EQ(valve->GetFeatureFlags(), 0x5u);
    EXPECT_EQ(valve->SetConfigurationProperty("HistoricEnable", CValue(false)), CZVObject::SetChanged);
    EXPECT_EQ(valve->GetFeatureFlags(), 0x4u);
    CDatabaseTag* flagged = plain->FindTag("DbTestFlagged");
    // A tag that is not allowed answers itself, a folder answers the first such tag it holds, and
    // null means there is none.
    EXPECT_EQ(flagged->GetFirstTagNotAllowedInTemplateFolder(), flagged);
    EXPECT_EQ(plain->GetFirstTagNotAllowedInTemplateFolder(), flagged);
    EXPECT_EQ(valve->GetFirstTagNotAllowedInTemplateFolder(), nullptr);

    // Template status adds 0x200 to a folder's 0x2, giving 0x202, while the root has 0x80 on top
    // of 0x2, giving 0x82.
    EXPECT_EQ(plain->GetFeatureFlags(), 0x2u);
    EXPECT_EQ(templateFolder->GetFeatureFlags(), 0x202u);
    EXPECT_EQ(db.GetFeatureFlags(), 0x82u);
    EXPECT_TRUE(templateFolder->IsTemplateTag());
    EXPECT_FALSE(plain->IsTemplateTag());
}

TEST_F(Tags, ConfigSummaryCarriesTheCanonicalFieldTrendIntervalAndScale)
{
    CDatabaseTagDriver* pump = Tag(db, g_Pump, "Pump");
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump->SetConfigurationProperty("Units", CValue("rpm", ET_WSTRING)), CZVObject::SetChanged);
    EXPECT_EQ(pump->SetConfigurationProperty("DisplayDigits", CValue(2u, ET_USINT)), CZVObject::SetChanged);
    EXPECT_EQ(pump->SetConfigurationProperty("TemporaryTrendInterval", CValue(60000LL, ET_TIME)),
              CZVObject::SetChanged);
    CTagConfigSummary summary;
    pump->GetTagConfigSummary(summary);
    EXPECT_EQ(summary.GetFeatureFlags(), 0x4u);
    EXPECT_EQ(summary.GetCanonicalFieldName(), "Value");
    // The interval was set as an ET_TIME of 60000 milliseconds, which is one minute.
    EXPECT_TRUE(summary.GetTemporaryTrendTimeInterval() == CZVTimeInterval::Minute);
    CTagScale expected;
    // Units and digits are the values set above; the limits 0 and 100 were left at their defaults.
    expected.SetAnalogScale("rpm", 0.0, 100.0, 2);
    EXPECT_TRUE(summary.GetScale() == expected);

    CTagConfigSummary channel;
    Tag(db, g_Channel, "Line")->GetTagConfigSummary(channel);
    EXPECT_EQ(channel.GetFeatureFlags(), 0x88u);
    EXPECT_EQ(channel.GetCanonicalFieldName(), "");
}

TEST_F(Tags, BuildingLinksTheBlockToItsParentsAndSizesTheData)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    ASSERT_NE(plant, nullptr);
    CDatabaseTagDriver* pump = Tag(*plant, g_Pump, "Pump");
    CDatabaseTagDriver* top = Tag(db, g_Word, "Top");
    ASSERT_TRUE(pump && top);
    // The build stamps its own time, so the test can only bracket it between two clock readings.
    int64_t const before = CZVTimestamp::UTCNow().GetVMTimeMS();
    // The folder precedes the pump, so the block the pump links to is already built.
    for (CDatabaseTag* tag : std::initializer_list<CDatabaseTag*>{plant, pump, top})
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    int64_t const after = CZVTimestamp::UTCNow().GetVMTimeMS();
    // A folder has no run-time data: its value's time is the configuration's.
    uint16_t quality = 0;
    int64_t time = 0;
    // The call returns false for a folder and still fills in both outputs, which are checked next.
    EXPECT_FALSE(plant->GetTagConfigurationAndData().GetQualityAndTimestamp(quality, &time));
    EXPECT_EQ(quality, 192);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);

    CTagConfigurationAndData const& block = pump->GetTagConfigurationAndData();
    EXPECT_EQ(block.GetFullName(), "Plant.Pump");
    EXPECT_EQ(block.GetParentFullName(), "Plant");
    EXPECT_EQ(block.GetParentTagConfiguration(), &plant->GetTagConfigurationAndData());
    // A tag directly below the root has no parent block; the root's own block is not linked.
    EXPECT_EQ(top->GetTagConfigurationAndData().GetParentTagConfiguration(), nullptr);
    EXPECT_EQ(block.GetDataSize(), 18u);
    CValue value;
    ASSERT_TRUE(block.GetPropertyValue("Flow", value));
    EXPECT_EQ(value.GetLREAL(), 1.5);
    // Id 5 reads 1 for the pump, which has no write command, and 3 for the valve further down,
    // which has one.
    ASSERT_TRUE(block.GetPropertyValue(5u, value));
    EXPECT_EQ(value.GetDINT(), 1);
    ASSERT_TRUE(block.GetPropertyValue(1u, value));
    EXPECT_EQ(value.GetINT(), ET_LREAL);
    // A word tag's data is the kit's word data point.
    EXPECT_EQ(top->GetTagConfigurationAndData().GetDataSize(), 39u);
    // A type with a write tag command makes its tags writable (id 5 reads 3).
    CDatabaseTagDriver* valve = Tag(*plant, g_Valve, "Valve");
    ASSERT_NE(valve, nullptr);
    valve->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    ASSERT_TRUE(valve->GetTagConfigurationAndData().GetPropertyValue(5u, value));
    EXPECT_EQ(value.GetDINT(), 3);
    EXPECT_EQ(valve->GetTagConfigurationAndData().GetData().GetWriteTagCommand(), "Write");

    // The next build keeps the former configuration as the previous one.
    EXPECT_EQ(pump->SetConfigurationProperty("Flow", CValue(3.0)), CZVObject::SetChanged);
    pump->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    // The block is a reference taken before the second build, so it shows the rebuilt contents
    // without being fetched again.
    ASSERT_TRUE(block.GetPropertyValue("Flow", value));
    EXPECT_EQ(value.GetLREAL(), 3.0);
    TagConfiguration const& previous = pump->GetPreviousConfiguration();
    // Changing "Flow" from 1.5 to 3.0 alters bytes but not the layout: the sizes must agree, which
    // also keeps the memcmp within both buffers, and the contents must differ.
    ASSERT_EQ(previous.GetSize(), block.GetSize());
    EXPECT_NE(0, std::memcmp(previous.GetTagConfiguration(), block.GetTagConfiguration(), block.GetSize()));
    std::vector<std::string> log;
    EXPECT_TRUE(db.GetTagConfigurationAndData().ValidateTagConfigurationAndData("", nullptr, log));
    EXPECT_TRUE(plant->GetTagConfigurationAndData().ValidateTagConfigurationAndData("", nullptr, log));
    EXPECT_TRUE(log.empty());
}

// The block's parent is the folder its parent name names, whether that is
// the folder the tag is in or not.
TEST_F(Tags, TheParentBlockIsTheFolderTheParentNameNames)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagFolder* area = Folder(*plant, "Area");
    CDatabaseTagFolder* other = Folder(db, "Other");
    CDatabaseTagDriver* pump = Tag(*area, g_Pump, "Pump");
    ASSERT_TRUE(area && other && pump);
    for (CDatabaseTag* folder : std::initializer_list<CDatabaseTag*>{plant, area, other})
        folder->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    // The name has to match a folder's whole full name, ignoring case. "Area" lacks its parent,
    // "XPlant.Area" merely ends in the right text and "Plant.Area." has a dot too many, so all
    // three give null.
    struct Case {
        char const* parentName;
        CDatabaseTag const* parent;
    } const cases[] = {
        {"Plant.Area", area}, {"plant.AREA", area}, {"Plant.Area.", nullptr}, {"Other", other},
        {"Area", nullptr},    {"XPlant.Area", nullptr}, {"Plant", plant}, {"Gone", nullptr},
    };
    for (Case const& c : cases) {
        // Only the name is changed and the pump stays inside Area, so the link can be seen to
        // follow the name. The rebuild is what applies it.
        pump->UpdateParentFolder(c.parentName);
        pump->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        EXPECT_EQ(pump->GetTagConfigurationAndData().GetParentTagConfiguration(),
                  c.parent != nullptr ? &c.parent->GetTagConfigurationAndData() : nullptr)
            << c.parentName;
    }
}

// Tags made detached are named in place only once inserted: their files
// must then carry their full names, also for tags inside a detached folder.
TEST_F(Tags, AnInsertedTagsFilesCarryItsFullName)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* pump = Tag(*plant, g_Pump, "Pump");
    // Made with a null parent, so its name and field list are set by hand and "Inner" goes in
    // while no path to Plant exists yet.
    auto sub = std::make_unique<CDatabaseTagFolder>(&db, nullptr);
    sub->SetName("Sub");
    sub->PopulateDynamicFieldList(&g_Folder);
    CDatabaseTagDriver* inner = Tag(*sub, g_Pump, "Inner");
    ASSERT_TRUE(plant && pump && inner);
    // Ownership passes to the tree and sub is empty afterwards. The pointer inner is still used
    // below, so insertion must keep the same child object.
    ASSERT_NE(Insert(*plant, std::move(sub)), nullptr);
    for (CDatabaseTag const* tag : {pump, inner}) {
        ASSERT_NE(tag->GetTagFiles(), nullptr);
        EXPECT_EQ(tag->GetTagFiles()->GetFullName(), tag->GetFullName());
    }
    EXPECT_EQ(inner->GetFullName(), "Plant.Sub.Inner");
}

TEST_F(Tags, AChangedFileReachesTheRunTimeTagOfTheSameFullName)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* pump = Tag(*plant, g_Pump, "Pump");
    ASSERT_TRUE(plant && pump);
    // AddNewDriverTag is handed this block below, so it has to be built before that call.
    pump->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    g_Calls->clear();
    // Written in capitals on purpose: the file change must find the run-time tag although the case
    // differs from "Plant.Pump".
    TagCreationContext context(db.GetTagManager(), g_Pump, "PLANT.PUMP");
    db.GetTagManager().AddNewDriverTag(nullptr, g_PumpCreatable.CreateTag(context), TagConfigChangeClientCreate,
                                       pump->GetTagConfigurationAndData());

    ASSERT_NE(pump->GetTagFiles(), nullptr);
    TagFile* page = pump->GetTagFiles()->FindCreateTagFile("zvgrp", CDatabaseTag::kDatabaseVersion);
    ASSERT_NE(page, nullptr);
    // Fetching or creating the file entry is not a change; only new content marks the state.
    EXPECT_FALSE(pump->GetTagFilesModifiedState().IsModified());
    TagFileContent content;
    content.SetNewContent("page", 4);
    page->UpdateContentCopy(content);
    EXPECT_TRUE(pump->GetTagFilesModifiedState().IsModified());
    EXPECT_TRUE(db.GetDatabaseConfigState().IsModified());
    // The log runs from the clear above: the run-time tag is told its configuration first and then
    // the name of the changed file.
    EXPECT_EQ(*g_Calls, (CRecordingTag::Calls{"ChangeConfiguration 4", "ChangeTagFile zvgrp"}));

    // Without a run-time tag only the state is marked.
    db.GetTagManager().DeleteAllDriverTags();
    // Cleared after the deletion, so that only calls caused by the next update could appear.
    g_Calls->clear();
    page->UpdateContentCopy(content);
    EXPECT_EQ(*g_Calls, CRecordingTag::Calls{});
}

} // namespace ZV_TEST_FILE_ID
