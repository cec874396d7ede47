/*
 * Tests the OPC UA view of a tag database: how string node ids resolve to nodes, and how those
 * nodes answer attribute reads, browses, relative path steps, history access and writes. Objects
 * at namespace scope declare test tag types with their fields and commands, and the fixture builds
 * a small tree from them, with a history store in a temporary folder. Tests look nodes up by id
 * and set values by writing raw bytes into a tag's data block. An accepted write ends in the test
 * tag class, which records the command in a global list that the test then compares.
 */
#include "TreeTestSupport.h"

#include "BaseTag.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "HistoricDataIndex.h"
#include "HistoricDataReadProcessor.h"
#include "HistoricDataTable.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeHistoric.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUADataValue.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUANamespaceTagDatabase.h"
#include "OpcUANodeInterface.h"
#include "OpcUANodeTagProperty.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAString.h"
#include "OpcUAVariant.h"
#include "RecordingRequestCallback.h"
#include "TagDatabaseModule.h"
#include "TagFileList.h"
#include "TagPropertyLocation.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVObjPropertyType.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;
using Node = OpcUANodeInterface;
namespace Id = OpcUAStandardNodeId;

// Objects at namespace scope in one source file are constructed from top to bottom, and later ones
// here take references to earlier ones. A type therefore has to stay above its fields, commands
// and run-time data type.
CDriverType const g_UaDriver(g_TagDatabaseModule, "DbUaDriver", "OPC UA test driver", 0);

// A pump: a canonical LREAL value with a history and a limit in its data
// block, an alarm and a timer; configuration fields (a text held through a
// pointer among them), a tag function and the command that writes the value.
MetadataTagType g_UaPumpData(g_TagDatabaseModule, "DbUaPumpData", 100, MetadataTagBaseData(), nullptr, 0, nullptr,
                             0);
CZVObjPropertyType g_UaPumpValue(g_UaPumpData, "Value", 100, nullptr, 7301, 0x100, CValue(0.0));
// The counterpart to Value in the same data block: the tests expect it to be readable, but to have
// neither history nor write access.
CZVObjPropertyType g_UaPumpLimit(g_UaPumpData, "Limit", 100, nullptr, 7302, 0, CValue(0));
CMetadataTagAlarm g_UaPumpLevel(g_UaPumpData, 1, "Level", 1, {});
CMetadataTagTimer g_UaPumpScan(g_UaPumpData, 100, "Scan", 0);

MetadataTagType g_UaPump(g_TagDatabaseModule, "DbUaPump", 100, MetadataTagBase(), &g_UaDriver, 0, nullptr, 0);
CZVObjPropertyType g_UaPumpFullName(g_UaPump, "FullName", 100, nullptr, 5099, 0x1, CValue("", ET_WSTRING));
// This is the text held through a pointer. VariableAttributes expects its node to read as the text
// m3/h itself.
CZVObjPropertyType g_UaPumpUnits(g_UaPump, "Units", 100, nullptr, 7303, 0x11, CValue("m3/h", ET_WSTRING));
CZVObjPropertyType g_UaPumpMin(g_UaPump, "MinScale", 100, nullptr, 7304, 0x1, CValue(-5.0));
CZVObjPropertyType g_UaPumpHistory(g_UaPump, "HistoricEnable", 100, nullptr, 7305, 0x1, CValue(true));
CZVObjPropertyType g_UaPumpSamples(g_UaPump, "SampleCount", 100, nullptr, 7306, 0x1, CValue(uint32_t(0)));
// The result is of no interest: the function exists so that NodeIdsResolveToTheirNodes can check
// that a tag function gets no node.
void Seven(TagFunctionConfiguration const&, unsigned char const*, CValue& value)
{
    value = CValue(7.0);
}
CMetadataTagFunction g_UaPumpTwice(g_UaPump, "Twice", ET_LREAL, 1, 7307, Seven);
// Writing to Plant.Pump.Value depends on this command. The gauge has the same data but no such
// command, and its Value refuses writes with Bad_NotWritable.
CMetadataTagCommand g_UaPumpWrite(g_UaPump, "Write", 2, nullptr, nullptr, 703,
                                  CMetadataTagCommand::FlagWriteFunction);
CMetadataTagRuntimeDataType g_UaPumpRuntime(g_UaPump, g_UaPumpData);
// The history settings are found by field name, so HistoricEnable and SampleCount have to match
// the names declared above; renaming a field means changing it here too.
MetadataTagTypeHistoric g_UaPumpHistoric(g_UaPump, ET_LREAL, 0, "HistoricEnable", "SampleCount");

// The commands the pumps' run-time tags were given, in order.
struct ExecutedCommand {
    std::string m_Tag;
    std::string m_Command;
    CValue m_Argument;
};
// Guards g_Executed. Commands may be executed on a database thread while the test thread clears or
// reads the list, so both sides take this mutex first.
std::mutex g_ExecutedMutex;
std::vector<ExecutedCommand> g_Executed;

// A run-time tag without a device behind it: it notes which command it was given and returns true.
// The write test expects completion code 0 after that.
class UaPumpTag : public CBaseTag {
public:
    using CBaseTag::CBaseTag;
    MetadataTagType const& GetMetadataTagType() const override { return g_UaPump; }
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override
    {
        CValue const* argument = request->GetInputArg(0);
        std::lock_guard<std::mutex> lock(g_ExecutedMutex);
        // The argument is copied, so the record stays valid after the request is gone. A request
        // without an argument is recorded with a default CValue.
        g_Executed.push_back({GetFullName(), request->GetCommandName(), argument != nullptr ? *argument : CValue()});
        return true;
    }
};
MetadataTagTypeCreatable g_UaPumpCreatable(
    g_UaPump, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        // Both sizes are taken from the layouts for the given version, not written as fixed
        // numbers, so they follow the fields declared above.
        configuration = MetadataTagMemoryLayout(version, g_UaPump).GetTotalSize();
        data = MetadataTagDataLayout(version, g_UaPumpData).GetTotalSize();
    },
    [](TagCreationContext& context) -> CBaseTag* { return new UaPumpTag(context); });

// The same data without a write command and without history.
MetadataTagType g_UaGauge(g_TagDatabaseModule, "DbUaGauge", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_UaGaugeFullName(g_UaGauge, "FullName", 100, nullptr, 5099, 0x1, CValue("", ET_WSTRING));
// Sharing the pump's data type gives the gauge a Value field as well. Differences in access level
// between the two, 7 against 1, therefore come from the tag type and not from the data.
CMetadataTagRuntimeDataType g_UaGaugeRuntime(g_UaGauge, g_UaPumpData);

// A configuration field of every type, and a data block that ends in an
// array of words.
MetadataTagType g_UaMixData(g_TagDatabaseModule, "DbUaMixBase", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
MetadataTagType g_UaMix(g_TagDatabaseModule, "DbUaMix", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_UaMixFullName(g_UaMix, "FullName", 100, nullptr, 5099, 0x1, CValue("", ET_WSTRING));
struct MixField {
    char const* name;
    ElementaryType type;
    unsigned int flags;
    uint32_t dataType;   // 0: none
};
// Several elementary types share one OPC UA type, as USINT and BYTE do with Byte. FPDint has the
// same type as FDint and differs in its flags, 0x11 against 0x1, which is enough to leave it
// without Int32. The rows with 0 are FTime, FTod and FPDint; VariableAttributes expects data type
// 24 for them.
MixField const g_MixFields[] = {
    {"FBool", ET_BOOL, 0x1, Id::Boolean},        {"FSint", ET_SINT, 0x1, Id::SByte},
    {"FUsint", ET_USINT, 0x1, Id::Byte},         {"FByte", ET_BYTE, 0x1, Id::Byte},
    {"FInt", ET_INT, 0x1, Id::Int16},            {"FUint", ET_UINT, 0x1, Id::UInt16},
    {"FWord", ET_WORD, 0x1, Id::UInt16},         {"FDint", ET_DINT, 0x1, Id::Int32},
    {"FUdint", ET_UDINT, 0x1, Id::UInt32},       {"FDword", ET_DWORD, 0x1, Id::UInt32},
    {"FLint", ET_LINT, 0x1, Id::Int64},          {"FUlint", ET_ULINT, 0x1, Id::UInt64},
    {"FLword", ET_LWORD, 0x1, Id::UInt64},       {"FReal", ET_REAL, 0x1, Id::Float},
    {"FLreal", ET_LREAL, 0x1, Id::Double},       {"FDate", ET_DATE, 0x1, Id::DateTime},
    {"FDt", ET_DATE_AND_TIME, 0x1, Id::DateTime}, {"FTime", ET_TIME, 0x1, 0},
    {"FTod", ET_TIME_OF_DAY, 0x1, 0},            {"FPString", ET_STRING, 0x11, Id::String},
    {"FPWString", ET_WSTRING, 0x11, Id::String}, {"FPDint", ET_DINT, 0x11, 0},
};
// Creates one field per table row with consecutive ids from 7400, then two more by hand. The
// returned vector owns the fields. A new table row shifts the ids of the two that follow the
// table.
std::vector<std::unique_ptr<CZVObjPropertyType>> MakeMixFields()
{
    std::vector<std::unique_ptr<CZVObjPropertyType>> fields;
    unsigned int id = 7400;
    for (MixField const& field : g_MixFields)
        fields.push_back(
            std::make_unique<CZVObjPropertyType>(g_UaMix, field.name, 100, nullptr, id++, field.flags, field.type));
    // These two texts take an extra constructor argument, 8, for which MixField has no column.
    // After the 22 rows of the table, which use 7400 to 7421, they get the ids 7422 and 7423.
    fields.push_back(std::make_unique<CZVObjPropertyType>(g_UaMix, "FString", 100, nullptr, id++, 0x1, ET_STRING, 8));
    fields.push_back(
        std::make_unique<CZVObjPropertyType>(g_UaMix, "FWString", 100, nullptr, id++, 0x1, ET_WSTRING, 8));
    return fields;
}
// Keeps the fields alive for the whole run, as long as the type they belong to. It has to stay
// below g_UaMix, which the fields take by reference.
std::vector<std::unique_ptr<CZVObjPropertyType>> const g_UaMixFields = MakeMixFields();
// Gives the same count for any object. With two words, pWords[1] lies inside the array, so the
// test that finds no node for it checks that elements have no nodes, not that the index is out of
// range.
unsigned int TwoWords(CZVObject const&)
{
    return 2;
}
CMetadataTagRuntimeDataType g_UaMixRuntime(g_UaMix, g_UaMixData, "DbUaMix%uData", "pWords", ET_WORD, TwoWords);

// Plant (a folder) with Pump, Gauge and Mix; Empty, a folder without
// children.
struct UaSpace : TreeFixture {
    ZVTestTempDir folder;
    // These four point into the tree and own nothing. DeleteTag hands ownership of a tag back to
    // its caller, after which the pointer here is only as good as that result.
    CDatabaseTagFolder* plant = nullptr;
    CDatabaseTagDriver* pump = nullptr;
    CDatabaseTagDriver* gauge = nullptr;
    CDatabaseTagDriver* mix = nullptr;
    // The database comes with the base fixture, which is constructed before these members, so it
    // already exists when the namespace is bound to it.
    OpcUANamespaceTagDatabase space{db};
    CClientAccessContext writer{"anna", Rights::Full};

    UaSpace()
    {
        {
            // The list is global and outlives a single test, so commands recorded by an earlier
            // test have to be dropped here.
            std::lock_guard<std::mutex> lock(g_ExecutedMutex);
            g_Executed.clear();
        }
        db.SetTestWorkingFolder(folder.Path(), log);
        // EXPECT and not ASSERT, because the ASSERT macros of GoogleTest return from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(db.GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(folder.File("HistoricData"))));
        plant = Folder(db, "Plant");
        Folder(db, "Empty");
        pump = Tag(*plant, g_UaPump, "Pump");
        gauge = Tag(*plant, g_UaGauge, "Gauge");
        mix = Tag(*plant, g_UaMix, "Mix");
        db.InitialiseBlankDatabase();
        BuildAll(db);
        // Comes last, when the pump's configuration and data block have been built. Without this
        // step the pump would have no history table for the access level and history tests.
        pump->SetAndConfigureHistoricStorage();
    }
    ~UaSpace() override
    {
        // The destructor body runs before the members are destroyed, so the history storage is
        // released while the temporary folder still exists. Most tests never start the database
        // and one has already shut it down, so the shutdown has to work on a database that is not
        // running.
        db.ShutdownDatabaseInstance();
        db.ReleaseHistoricStorageOfTree();
    }

    // Builds a tag before its children and descends through folders. The constructor passes the
    // database itself, so the root gets its configuration in the same way as the tags below it.
    void BuildAll(CDatabaseTag& tag)
    {
        tag.BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        if (tag.IsFolder())
            static_cast<CDatabaseTagFolder&>(tag).ForEachChild([this](CDatabaseTag& child) { BuildAll(child); });
    }

    // Looks an id up in namespace 1, for the writer with full rights unless another client is
    // given. The result is null when the id names nothing, and the caller owns the node otherwise.
    std::unique_ptr<Node> Find(std::string const& id, CClientAccessContext const* client = nullptr)
    {
        return std::unique_ptr<Node>(
            space.OpcUAFindNode(client != nullptr ? *client : writer, OpcUANodeId(1, id)));
    }
    // A refused read is a non-fatal failure that prints the attribute's number; the caller then
    // goes on with an empty variant, so a second failure may follow from the same cause.
    static OpcUAVariant Read(Node& node, int attribute)
    {
        OpcUAVariant value;
        EXPECT_TRUE(node.OpcUAReadAttribute(attribute, value)) << attribute;
        return value;
    }
    // The node ids (as text; numeric ones as "i=<n>") a browse finds.
    static std::vector<std::string> Browse(Node& node, uint32_t referenceType, uint32_t direction,
                                           uint32_t nodeClassMask = 0)
    {
        OpcUABrowseDescription description;
        description.m_BrowseDirection = direction;
        description.m_NodeClassMask = nodeClassMask;
        OpcUABrowseResult result;
        // The class mask is given twice, in the description and in the result's filter, and both
        // have to agree for the expected lists to hold.
        result.SetFilter(nodeClassMask, OpcUABrowseDescription::ResultAll, 0, 0);
        node.OpcUABrowseNode(description, referenceType, result);
        std::vector<std::string> ids;
        // The order of the references is kept, so the expected lists check it too. Children come
        // by name and not by creation: Pump, Gauge and Mix are created in that order and browsed
        // as Gauge, Mix, Pump.
        for (OpcUAReferenceDescription const& reference : result.GetReferences())
            ids.push_back(reference.m_NodeId.GetIdentifierType() == OpcUANodeId::IdentifierNumeric
                              ? "i=" + std::to_string(reference.m_NodeId.GetNumericId())
                              : reference.m_NodeId.GetStringOrBytes());
        return ids;
    }
    static std::vector<std::string> Names(std::initializer_list<char const*> names)
    {
        return std::vector<std::string>(names.begin(), names.end());
    }
    // Writes value, time and quality straight into the data block, without any command. The value
    // is copied as the eight bytes of a double, so a field called Value has to be an LREAL; a tag
    // without such a field gets the time and quality alone.
    void SetValue(CDatabaseTag& tag, double value, int64_t milliseconds)
    {
        CTagConfigurationAndData& block = tag.GetTagConfigurationAndData();
        for (auto const& field : block.GetDataLayout()->GetFields())
            if (field.m_Name == "Value")
                block.GetData().UpdateData(field.m_Offset, reinterpret_cast<uint8_t const*>(&value), sizeof value);
        // The time is stored as a 64-bit count of milliseconds at a fixed place in the block,
        // which is why no field has to be searched for.
        block.GetData().UpdateData(MetadataTagDataLayout::TimeOffset, reinterpret_cast<uint8_t const*>(&milliseconds),
                                   sizeof milliseconds);
        // Quality 192 is the one that ValueStatusFollowsTheTagQuality expects to read with status
        // 0, so values set here count as good.
        SetQuality(tag, 192);
    }
    // Leaves value and time as they are, so a test can step through several qualities over one
    // value.
    void SetQuality(CDatabaseTag& tag, uint16_t quality)
    {
        tag.GetTagConfigurationAndData().GetData().UpdateData(MetadataTagDataLayout::QualityOffset,
                                                              reinterpret_cast<uint8_t const*>(&quality),
                                                              sizeof quality);
    }
};

// What each node id resolves to: a folder's, a tag's or a pseudo-folder's
// object (told apart by their display names and classes), a field's
// variable, or nothing.
TEST_F(UaSpace, NodeIdsResolveToTheirNodes)
{
    // The id asked for and the node's own id differ in one row: plant.pump is found regardless of
    // case, and the node reports the stored spelling Plant.Pump. A configuration field is found
    // both directly below its tag and below <Configuration>, and each node keeps the path by which
    // it was found.
    struct Case {
        char const* id;
        bool found;
        int32_t nodeClass;
        char const* displayName;
        char const* nodeId;   // the node's own id
    } const cases[] = {
        {".", true, 1, "TagDatabase", "."},
        {"Plant", true, 1, "Plant", "Plant"},
        {"Plant.Pump", true, 1, "Pump", "Plant.Pump"},
        {"plant.pump", true, 1, "Pump", "Plant.Pump"},
        {"Plant.Pump.<Configuration>", true, 1, "$Configuration", "Plant.Pump.<Configuration>"},
        {"<Configuration>", true, 1, "$Configuration", "<Configuration>"},
        {"Plant.<Configuration>", true, 1, "$Configuration", "Plant.<Configuration>"},
        {"Plant.Pump.Value", true, 2, "Value", "Plant.Pump.Value"},
        {"Plant.Pump.Limit", true, 2, "Limit", "Plant.Pump.Limit"},
        {"Plant.Pump.Units", true, 2, "Units", "Plant.Pump.Units"},
        {"Plant.Pump.<Configuration>.Units", true, 2, "Units", "Plant.Pump.<Configuration>.Units"},
        {"", false, 0, "", ""},
        {"Plant.Nothing", false, 0, "", ""},
        {"Plant.Pump.Nothing", false, 0, "", ""},
        {"Plant.Pump.", false, 0, "", ""},
        {"Plant.Pump.Twice", false, 0, "", ""},
        {"Plant.Pump.Level", false, 0, "", ""},
        {"Plant.Pump.Level.Severity", false, 0, "", ""},
        {"Plant.Pump.Scan", false, 0, "", ""},
        {"Plant.Pump.Scan.EventCount", false, 0, "", ""},
        {"Plant.Mix.pWords[1]", false, 0, "", ""},
        {"Plant.Pump[0]", false, 0, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<Node> node = Find(c.id);
        ASSERT_EQ(node != nullptr, c.found);
        if (!c.found)
            continue;
        // Node class 1 is an object and 2 is a variable, so this separates folders, tags and
        // pseudo-folders from fields.
        EXPECT_EQ(Read(*node, Node::AttributeNodeClass).GetSigned(), c.nodeClass);
        EXPECT_EQ(Read(*node, Node::AttributeDisplayName).GetLocalizedText().GetText().GetString(), c.displayName);
        EXPECT_EQ(Read(*node, Node::AttributeNodeId).GetNodeId(), OpcUANodeId(1, std::string(c.nodeId)));
    }
    // Only string ids name tags.
    EXPECT_EQ(space.OpcUAFindNode(writer, OpcUANodeId(1, 85u)), nullptr);
}

TEST_F(UaSpace, DeletedTagGivesNoNodeAndItsNodesFail)
{
    std::unique_ptr<Node> tag = Find("Plant.Gauge");
    std::unique_ptr<Node> field = Find("Plant.Gauge.Value");
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(field, nullptr);
    CErrorLogToString errors;
    // The deleted tag is kept in a local, so the object stays alive while the two nodes fetched
    // earlier are used. What they have to notice is that the tag has left the tree, not that its
    // memory is gone.
    std::unique_ptr<CDatabaseTag> deleted = gauge->DeleteTag(errors);
    EXPECT_EQ(Find("Plant.Gauge"), nullptr);
    OpcUAVariant value;
    EXPECT_FALSE(tag->OpcUAReadAttribute(Node::AttributeDisplayName, value));
    EXPECT_FALSE(field->OpcUAReadAttribute(Node::AttributeValue, value));
    EXPECT_TRUE(Browse(*tag, Id::HasProperty, OpcUABrowseDescription::BrowseBoth).empty());
    // The refusal is the return value itself, so no callback is needed to receive it.
    EXPECT_EQ(field->OpcUAWriteAttribute(Node::AttributeValue, OpcUAString(), OpcUADataValue(), nullptr, {}),
              OpcUAStatusCode::Bad_NotWritable);
}

// The attributes of the objects: names by kind, the fixed ones, and no
// others.
TEST_F(UaSpace, ObjectAttributes)
{
    // Browse name and display name differ for the root, "." against TagDatabase, and for the
    // pseudo-folder, <Configuration> against $Configuration. Clients that build paths need the
    // browse name.
    struct Case {
        char const* id;
        char const* browseName;
        char const* displayName;
    } const cases[] = {
        {".", ".", "TagDatabase"},
        {"Plant", "Plant", "Plant"},
        {"Plant.Pump", "Pump", "Pump"},
        {"Plant.Pump.<Configuration>", "<Configuration>", "$Configuration"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<Node> node = Find(c.id);
        ASSERT_NE(node, nullptr);
        OpcUAVariant const browseName = Read(*node, Node::AttributeBrowseName);
        EXPECT_EQ(browseName.GetQualifiedName(), OpcUAQualifiedName(1, c.browseName));
        EXPECT_EQ(Read(*node, Node::AttributeDisplayName).GetLocalizedText().GetText().GetString(), c.displayName);
        OpcUAVariant const nodeClass = Read(*node, Node::AttributeNodeClass);
        EXPECT_EQ(nodeClass.GetType(), OpcUAVariant::TypeInt32);
        // The variant's type is checked along with its value, because a zero of another integer
        // type would also compare equal to 0u.
        for (int attribute : {Node::AttributeWriteMask, Node::AttributeUserWriteMask}) {
            OpcUAVariant const mask = Read(*node, attribute);
            EXPECT_EQ(mask.GetType(), OpcUAVariant::TypeUInt32);
            EXPECT_EQ(mask.GetUnsigned(), 0u);
        }
        OpcUAVariant const notifier = Read(*node, Node::AttributeEventNotifier);
        EXPECT_EQ(notifier.GetType(), OpcUAVariant::TypeByte);
        EXPECT_EQ(notifier.GetUnsigned(), 0u);
        OpcUAVariant none;
        for (int attribute : {Node::AttributeDescription, Node::AttributeValue, Node::AttributeDataType,
                              Node::AttributeAccessLevel, Node::AttributeHistorizing})
            EXPECT_FALSE(node->OpcUAReadAttribute(attribute, none)) << attribute;
        // An object has no value that could carry a time, so the call has to fail and not hand out
        // the current time.
        CZVTimestamp time;
        EXPECT_FALSE(node->OpcUAGetSourceTimestamp(time));
    }
}

// The attributes of the variables: names, value, scalar rank, and the
// data type by the field's type.
TEST_F(UaSpace, VariableAttributes)
{
    SetValue(*pump, 12.5, 1700000000000);
    std::unique_ptr<Node> value = Find("Plant.Pump.Value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(Read(*value, Node::AttributeBrowseName).GetQualifiedName(), OpcUAQualifiedName(1, "Value"));
    EXPECT_EQ(Read(*value, Node::AttributeDisplayName).GetLocalizedText().GetText().GetString(), "Value");
    EXPECT_EQ(Read(*value, Node::AttributeNodeClass).GetSigned(), 2);
    OpcUAVariant const read = Read(*value, Node::AttributeValue);
    EXPECT_EQ(read.GetType(), OpcUAVariant::TypeDouble);
    EXPECT_EQ(read.GetDouble(), 12.5);
    // In OPC UA a value rank of -1 means a scalar.
    OpcUAVariant const rank = Read(*value, Node::AttributeValueRank);
    EXPECT_EQ(rank.GetType(), OpcUAVariant::TypeInt32);
    EXPECT_EQ(rank.GetSigned(), -1);
    OpcUAVariant none;
    for (int attribute : {Node::AttributeDescription, Node::AttributeEventNotifier,
                          Node::AttributeArrayDimensions, Node::AttributeMinimumSamplingInterval})
        EXPECT_FALSE(value->OpcUAReadAttribute(attribute, none)) << attribute;

    // Texts held through a pointer read as the text.
    std::unique_ptr<Node> units = Find("Plant.Pump.<Configuration>.Units");
    ASSERT_NE(units, nullptr);
    OpcUAVariant const text = Read(*units, Node::AttributeValue);
    EXPECT_EQ(text.GetType(), OpcUAVariant::TypeString);
    EXPECT_EQ(text.GetString(), "m3/h");

    for (MixField const& field : g_MixFields) {
        SCOPED_TRACE(field.name);
        // Configuration fields are looked up directly below the tag here, without <Configuration>
        // in the path.
        std::unique_ptr<Node> node = Find(std::string("Plant.Mix.") + field.name);
        ASSERT_NE(node, nullptr);
        // BaseDataType for a field whose type has no OPC UA form.
        EXPECT_EQ(Read(*node, Node::AttributeDataType).GetNodeId(),
                  OpcUANodeId(0, field.dataType != 0 ? field.dataType : 24u));
    }
    for (char const* name : {"FString", "FWString"}) {
        std::unique_ptr<Node> node = Find(std::string("Plant.Mix.") + name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(Read(*node, Node::AttributeDataType).GetNodeId(), OpcUANodeId(0, Id::String)) << name;
    }
    // Every variable answers Value, DataType and ValueRank: one without an
    // OPC UA form of its value a null value of BaseDataType.
    std::unique_ptr<Node> array = Find("Plant.Mix.pWords");
    // The array as a whole has a node, while an id with an index such as pWords[1] has none.
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(Read(*array, Node::AttributeDataType).GetNodeId(), OpcUANodeId(0, 24));
    EXPECT_EQ(Read(*array, Node::AttributeValue).GetType(), OpcUAVariant::TypeNull);
    EXPECT_EQ(Read(*array, Node::AttributeValueRank).GetSigned(), -1);
}

TEST_F(UaSpace, SourceTimestamps)
{
    std::unique_ptr<Node> value = Find("Plant.Pump.Value");
    std::unique_ptr<Node> units = Find("Plant.Pump.Units");
    std::unique_ptr<Node> mixArray = Find("Plant.Mix.FDint");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(units, nullptr);
    ASSERT_NE(mixArray, nullptr);
    // The time ends in 123 milliseconds, so a conversion that cuts it down to whole seconds would
    // show.
    SetValue(*pump, 1.0, 1700000000123);
    CZVTimestamp time;
    ASSERT_TRUE(value->OpcUAGetSourceTimestamp(time));
    EXPECT_EQ(time.GetVMTimeMS(), 1700000000123);

    // A configuration field is as of now.
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    // No fixed time can be expected here, so the clock is read before and after the call and the
    // field's time has to lie between the two.
    ASSERT_TRUE(units->OpcUAGetSourceTimestamp(time));
    EXPECT_GE(time.GetValue(), before.GetValue());
    EXPECT_LE(time.GetValue(), CZVTimestamp::UTCNow().GetValue());
}

// A data field of a tag whose data block is empty carries the time the
// configuration was set.
TEST_F(UaSpace, EmptyDataBlockGivesTheConfigurationTime)
{
    CTagConfigurationAndData& block = gauge->GetTagConfigurationAndData();
    block.SetTimestamp(1600000000000);
    // The layout stays and the size becomes 0. The field can therefore still be found by name, but
    // there is no stored time left to read, and the configuration's 1600000000000 set just before
    // is expected instead.
    block.AllocateData(block.GetDataLayout(), 0);
    std::unique_ptr<Node> value = Find("Plant.Gauge.Value");
    ASSERT_NE(value, nullptr);
    CZVTimestamp time;
    ASSERT_TRUE(value->OpcUAGetSourceTimestamp(time));
    EXPECT_EQ(time.GetVMTimeMS(), 1600000000000);
}

// The tag's value reads with the status code of the tag's quality: an
// uncertain one with its value, a bad one without; attributes other than
// the value stay Good.
TEST_F(UaSpace, ValueStatusFollowsTheTagQuality)
{
    SetValue(*pump, 7.5, 1700000000456);
    std::unique_ptr<Node> value = Find("Plant.Pump.Value");
    ASSERT_NE(value, nullptr);
    // The top two bits of an OPC UA status give its severity: 0x40900000 is uncertain and
    // 0x80310000 is bad. The last row repeats the bad quality 0x18 for the browse name, which
    // still has to read with status 0.
    struct Row {
        uint16_t m_Quality;
        int m_Attribute;
        uint32_t m_Status;
        bool m_HasValue;
    } const rows[] = {
        {192, Node::AttributeValue, 0, true},
        {0x44, Node::AttributeValue, 0x40900000, true},
        {0x18, Node::AttributeValue, 0x80310000, false},
        {0x18, Node::AttributeBrowseName, 0, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Quality);
        SetQuality(*pump, row.m_Quality);
        OpcUAVariant read;
        bool found = false;
        // Starts at 1, which no row expects, so a call that leaves the status untouched fails the
        // test even where 0 is expected.
        uint32_t status = 1;
        // The call succeeds even for a bad quality: the trouble is reported in the status, and the
        // value stays null.
        ASSERT_TRUE(value->OpcUAReadAttributeAndSourceTimestamp(row.m_Attribute, read, nullptr, found, status));
        EXPECT_EQ(status, row.m_Status);
        EXPECT_EQ(!read.IsNull(), row.m_HasValue);
    }
}

// Reading an attribute together with the source time gives what the two
// separate calls give; without a place for the time none is read, and a
// deleted tag's node fails both.
TEST_F(UaSpace, ReadWithSourceTimestampMatchesSeparateReads)
{
    SetValue(*pump, 7.5, 1700000000456);
    std::unique_ptr<Node> value = Find("Plant.Pump.Value");
    std::unique_ptr<Node> units = Find("Plant.Pump.<Configuration>.Units");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(units, nullptr);
    for (Node* node : {value.get(), units.get()})
        for (int attribute : {int(Node::AttributeValue), int(Node::AttributeBrowseName)}) {
            SCOPED_TRACE(attribute);
            OpcUAVariant together;
            CZVTimestamp time;
            bool found = false;
            uint32_t status = 1;
            CZVTimestamp const before = CZVTimestamp::UTCNow();
            ASSERT_TRUE(node->OpcUAReadAttributeAndSourceTimestamp(attribute, together, &time, found, status));
            EXPECT_EQ(status, 0u);
            EXPECT_TRUE(found);
            EXPECT_EQ(together, Read(*node, attribute));
            CZVTimestamp separate;
            ASSERT_TRUE(node->OpcUAGetSourceTimestamp(separate));
            // The value's time is stored in the data block and is the same in both calls. The time
            // of a configuration field is the moment of the call, so two calls may differ, and a
            // lower bound is all that can be checked.
            if (node == value.get())
                EXPECT_EQ(time.GetValue(), separate.GetValue());
            else
                EXPECT_GE(time.GetValue(), before.GetValue());
            OpcUAVariant alone;
            // Set to true beforehand, so that the false expected below has to come from the call.
            found = true;
            ASSERT_TRUE(node->OpcUAReadAttributeAndSourceTimestamp(attribute, alone, nullptr, found, status));
            EXPECT_FALSE(found);
            EXPECT_EQ(alone, together);
        }

    std::unique_ptr<Node> gone = Find("Plant.Gauge.Value");
    ASSERT_NE(gone, nullptr);
    CErrorLogToString errors;
    std::unique_ptr<CDatabaseTag> deleted = gauge->DeleteTag(errors);
    OpcUAVariant read;
    CZVTimestamp time;
    // Again starts as true: a failing call has to clear it, or a caller would take the untouched
    // time for a real one.
    bool found = true;
    uint32_t status = 0;
    EXPECT_FALSE(gone->OpcUAReadAttributeAndSourceTimestamp(Node::AttributeValue, read, &time, found, status));
    EXPECT_FALSE(found);
}

// Where a field's id leads is remembered only while the tree stays as it
// was: once a tag is renamed, the old id finds nothing and the new one the
// tag's field.
TEST_F(UaSpace, ARenamedTagsFieldFollowsTheRename)
{
    ASSERT_NE(Find("Plant.Pump.Value"), nullptr);
    // The second lookup can be answered from what the first one remembered, so the rename below
    // meets an entry that is already in place.
    ASSERT_NE(Find("Plant.Pump.Value"), nullptr);
    {
        // As the database renames a tag: under the write lock.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        // RenameTag fills these lists for its caller. The test looks at none of them and judges
        // the rename by the lookups that follow.
        std::list<CDatabaseTag*> changed;
        CTagFileList files;
        LinkedTagChanges changes;
        CErrorLogToString errors;
        plant->RenameTag(pump, "Motor", changed, files, changes, errors);
    }
    EXPECT_EQ(Find("Plant.Pump.Value"), nullptr);
    std::unique_ptr<Node> renamed = Find("Plant.Motor.Value");
    ASSERT_NE(renamed, nullptr);
    // The node's own id has to be built from the new path too, not just be found by it.
    EXPECT_EQ(Read(*renamed, Node::AttributeNodeId).GetNodeId(), OpcUANodeId(1, std::string("Plant.Motor.Value")));
}

TEST_F(UaSpace, BrowseReferences)
{
    using D = OpcUABrowseDescription;
    // The numeric targets are standard OPC UA nodes: i=85 is the Objects folder, i=61 FolderType
    // and i=63 BaseDataVariableType. The mask applies to the class of the target, so browsing from
    // Plant.Pump.Value to its tag with a mask for variables gives nothing. With BrowseBoth the
    // forward references come before the inverse ones. Plant.Pump.Units leads back to Plant.Pump,
    // although the tag lists only its data fields in the forward direction.
    struct Case {
        char const* id;
        uint32_t referenceType;
        uint32_t direction;
        uint32_t mask;
        std::vector<std::string> expected;
    } const cases[] = {
        {".", Id::Organizes, D::BrowseInverse, 0, Names({"i=85"})},
        {".", Id::Organizes, D::BrowseForward, 0, Names({"Empty", "Plant", "<Configuration>"})},
        {".", Id::HasTypeDefinition, D::BrowseForward, 0, Names({"i=61"})},
        {"Plant", Id::Organizes, D::BrowseForward, NodeClassObject,
         Names({"Plant.Gauge", "Plant.Mix", "Plant.Pump", "Plant.<Configuration>"})},
        {"Plant", Id::Organizes, D::BrowseInverse, 0, Names({"."})},
        {"Plant", Id::Organizes, D::BrowseBoth, 0,
         Names({"Plant.Gauge", "Plant.Mix", "Plant.Pump", "Plant.<Configuration>", "."})},
        {"Plant", Id::Organizes, D::BrowseForward, NodeClassVariable, Names({})},
        {"Empty", Id::Organizes, D::BrowseForward, 0, Names({"Empty.<Configuration>"})},
        {"Plant.Pump", Id::Organizes, D::BrowseForward, 0, Names({"Plant.Pump.<Configuration>"})},
        {"Plant.Pump", Id::Organizes, D::BrowseInverse, 0, Names({"Plant"})},
        {"Plant.Pump", Id::HasProperty, D::BrowseForward, 0, Names({"Plant.Pump.Value", "Plant.Pump.Limit"})},
        {"Plant.Pump", Id::HasProperty, D::BrowseForward, NodeClassObject, Names({})},
        {"Plant.Pump", Id::HasProperty, D::BrowseInverse, 0, Names({})},
        {"Plant.Pump", Id::HasTypeDefinition, D::BrowseForward, 0, Names({"i=61"})},
        {"Plant.Pump", Id::HasTypeDefinition, D::BrowseForward, NodeClassVariableType, Names({})},
        {"Plant.Pump", Id::HasTypeDefinition, D::BrowseInverse, 0, Names({})},
        {"Plant.Pump", Id::HasComponent, D::BrowseBoth, 0, Names({})},
        {"Plant.Pump.<Configuration>", Id::HasProperty, D::BrowseForward, 0,
         Names({"Plant.Pump.<Configuration>.FullName", "Plant.Pump.<Configuration>.Units",
                "Plant.Pump.<Configuration>.MinScale", "Plant.Pump.<Configuration>.HistoricEnable",
                "Plant.Pump.<Configuration>.SampleCount"})},
        {"Plant.Pump.<Configuration>", Id::Organizes, D::BrowseBoth, 0, Names({"Plant.Pump"})},
        {"<Configuration>", Id::Organizes, D::BrowseInverse, 0, Names({"."})},
        {"Plant.<Configuration>", Id::Organizes, D::BrowseForward, 0, Names({})},
        {"Plant.Pump.Value", Id::HasProperty, D::BrowseInverse, 0, Names({"Plant.Pump"})},
        {"Plant.Pump.Units", Id::HasProperty, D::BrowseInverse, 0, Names({"Plant.Pump"})},
        {"Plant.Pump.<Configuration>.Units", Id::HasProperty, D::BrowseInverse, 0,
         Names({"Plant.Pump.<Configuration>"})},
        {"Plant.Pump.Value", Id::HasProperty, D::BrowseInverse, NodeClassVariable, Names({})},
        {"Plant.Pump.Value", Id::HasProperty, D::BrowseForward, 0, Names({})},
        {"Plant.Pump.Value", Id::HasTypeDefinition, D::BrowseForward, 0, Names({"i=63"})},
        {"Plant.Pump.Value", Id::Organizes, D::BrowseBoth, 0, Names({})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.referenceType) + " " +
                     std::to_string(c.direction) + " " + std::to_string(c.mask));
        std::unique_ptr<Node> node = Find(c.id);
        ASSERT_NE(node, nullptr);
        // Compares the whole list, so a surplus reference or a changed order fails as well as a
        // missing one.
        EXPECT_EQ(Browse(*node, c.referenceType, c.direction, c.mask), c.expected);
    }
}

// The references carry the names and classes of their targets.
TEST_F(UaSpace, BrowsedReferencesNameTheirTargets)
{
    std::unique_ptr<Node> pumpNode = Find("Plant.Pump");
    ASSERT_NE(pumpNode, nullptr);
    OpcUABrowseDescription description;
    description.m_BrowseDirection = OpcUABrowseDescription::BrowseBoth;
    OpcUABrowseResult result;
    // Both browses add to the same result, so their references follow one another in one list.
    pumpNode->OpcUABrowseNode(description, Id::Organizes, result);
    pumpNode->OpcUABrowseNode(description, Id::HasProperty, result);
    auto const& references = result.GetReferences();
    // Organizes gives <Configuration> forward and Plant inverse, then HasProperty gives Value and
    // Limit, which makes four. ASSERT is needed because the lines below index into the list.
    ASSERT_EQ(references.size(), 4u);
    EXPECT_EQ(references[0].m_BrowseName, OpcUAQualifiedName(1, "<Configuration>"));
    EXPECT_EQ(references[0].m_DisplayName.GetText().GetString(), "$Configuration");
    EXPECT_TRUE(references[0].m_IsForward);
    EXPECT_EQ(references[1].m_BrowseName, OpcUAQualifiedName(1, "Plant"));
    EXPECT_FALSE(references[1].m_IsForward);
    EXPECT_EQ(references[1].m_NodeClass, NodeClassObject);
    EXPECT_EQ(references[2].m_BrowseName, OpcUAQualifiedName(1, "Value"));
    EXPECT_EQ(references[2].m_NodeClass, NodeClassVariable);
    EXPECT_EQ(references[2].m_ReferenceTypeId, OpcUANodeId(0, Id::HasProperty));
    EXPECT_EQ(references[2].m_TypeDefinition, OpcUANodeId(0, Id::BaseDataVariableType));

    std::unique_ptr<Node> plantNode = Find("Plant");
    ASSERT_NE(plantNode, nullptr);
    OpcUABrowseResult parent;
    description.m_BrowseDirection = OpcUABrowseDescription::BrowseInverse;
    plantNode->OpcUABrowseNode(description, Id::Organizes, parent);
    ASSERT_EQ(parent.GetReferences().size(), 1u);
    // The parent here is the root, which is shown as TagDatabase although its id is ".".
    EXPECT_EQ(parent.GetReferences()[0].m_DisplayName.GetText().GetString(), "TagDatabase");
}

TEST_F(UaSpace, RelativePathElements)
{
    // A step has to match in reference type, direction, namespace and name; the rows with Plant as
    // the start change one of these at a time. The steps agree with what a browse lists: Units is
    // not reached from Plant.Pump by HasProperty, although the id Plant.Pump.Units resolves, but
    // it is reached from Plant.Pump.<Configuration>.
    struct Case {
        char const* from;
        uint32_t referenceType;
        bool forward;
        uint16_t ns;
        char const* target;
        char const* found;   // null: none
    } const cases[] = {
        {".", Id::Organizes, true, 1, "Plant", "Plant"},
        {".", Id::Organizes, true, 1, "<Configuration>", "<Configuration>"},
        {"Plant", Id::Organizes, true, 1, "Pump", "Plant.Pump"},
        {"Plant", Id::Organizes, true, 1, "<Configuration>", "Plant.<Configuration>"},
        {"Plant", Id::Organizes, true, 1, "Nothing", nullptr},
        {"Plant", Id::Organizes, true, 0, "Pump", nullptr},
        {"Plant", Id::Organizes, false, 1, "Pump", nullptr},
        {"Plant", Id::HasProperty, true, 1, "Pump", nullptr},
        {"Plant.Pump", Id::Organizes, true, 1, "<Configuration>", "Plant.Pump.<Configuration>"},
        {"Plant.Pump", Id::HasProperty, true, 1, "Value", "Plant.Pump.Value"},
        {"Plant.Pump", Id::HasProperty, true, 1, "Units", nullptr},
        {"Plant.Pump", Id::Organizes, true, 1, "Value", nullptr},
        {"Plant.Pump.<Configuration>", Id::HasProperty, true, 1, "Units", "Plant.Pump.<Configuration>.Units"},
        {"Plant.Pump.<Configuration>", Id::HasProperty, true, 1, "Value", nullptr},
        {"Plant.Pump.<Configuration>", Id::Organizes, true, 1, "<Configuration>", nullptr},
        {"Plant.<Configuration>", Id::Organizes, true, 1, "Pump", nullptr},
        {"Plant.Pump.Value", Id::HasProperty, true, 1, "Value", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.target);
        std::unique_ptr<Node> node = Find(c.from);
        ASSERT_NE(node, nullptr);
        OpcUANodeId found;
        ASSERT_EQ(node->OpcUAFindNodeFromRelativePathElement(c.referenceType, c.forward,
                                                            OpcUAQualifiedName(c.ns, c.target), found),
                  c.found != nullptr);
        // The id is compared only where a target is expected; after a failed step its content does
        // not matter.
        if (c.found != nullptr)
            EXPECT_EQ(found, OpcUANodeId(1, std::string(c.found)));
    }
}

// AccessLevel: read, write for a writable value, history for a value with a
// history table; UserAccessLevel drops the write without the Write right in
// the tag's zone.
TEST_F(UaSpace, AccessLevelsAndHistory)
{
    // Checked first, because the levels 7 and 5 below include the history bit, and without a
    // history table those rows would fail for a reason that is hard to see.
    ASSERT_TRUE(pump->HasHistoricDataTable());
    CClientAccessContext reader("rita", Rights::Full & ~Rights::Write);
    // Has no rights in general and Write in zone 1 alone. The expected user level 5 shows that a
    // right in some other zone does not open the pump.
    CClientAccessContext otherZone("otto", 0);
    otherZone.m_Rights.SetZoneRights(1, Rights::Write);
    // The levels are sums of bits: 1 for read, 2 for write and 4 for reading history. The pump's
    // value has 1 + 2 + 4 = 7, and a client without the Write right sees 1 + 4 = 5. The access
    // column is the same for every client; only the user column depends on who asks.
    struct Case {
        char const* id;
        CClientAccessContext const* client;
        uint8_t access;
        uint8_t userAccess;
        bool historizing;
    } const cases[] = {
        {"Plant.Pump.Value", &writer, 7, 7, true},
        {"Plant.Pump.Value", &reader, 7, 5, true},
        {"Plant.Pump.Value", &otherZone, 7, 5, true},
        {"Plant.Pump.Limit", &writer, 1, 1, false},
        {"Plant.Pump.Units", &writer, 1, 1, false},
        {"Plant.Gauge.Value", &writer, 1, 1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.client->GetCurrentUserName());
        std::unique_ptr<Node> node = Find(c.id, c.client);
        ASSERT_NE(node, nullptr);
        OpcUAVariant const access = Read(*node, Node::AttributeAccessLevel);
        EXPECT_EQ(access.GetType(), OpcUAVariant::TypeByte);
        EXPECT_EQ(access.GetUnsigned(), c.access);
        EXPECT_EQ(Read(*node, Node::AttributeUserAccessLevel).GetUnsigned(), c.userAccess);
        OpcUAVariant const historizing = Read(*node, Node::AttributeHistorizing);
        EXPECT_EQ(historizing.GetType(), OpcUAVariant::TypeBoolean);
        EXPECT_EQ(historizing.GetSigned() != 0, c.historizing);
    }

    // A read-only value with history.
    CTagPropertyLocation location;
    ASSERT_TRUE(db.FindPropertyLocation("Plant.Pump.Value", location));
    // Changes this local location alone, so the pump's own field stays writable.
    location.m_bReadOnly = true;
    // The node is built directly from the location, because a lookup by id would give the writable
    // field again.
    OpcUANodeTagProperty readOnly(db, writer, location);
    EXPECT_EQ(Read(readOnly, Node::AttributeAccessLevel).GetUnsigned(), 5u);
}

// Only the value field hands out the history table, and the history reader
// reads the tag's records through it.
TEST_F(UaSpace, HistoryTableOfTheValueField)
{
    for (char const* id : {"Plant.Pump.Limit", "Plant.Pump.Units", "Plant.Gauge.Value"}) {
        std::unique_ptr<Node> node = Find(id);
        ASSERT_NE(node, nullptr) << id;
        EXPECT_EQ(node->OpcUAGetHstoricDataTable(), nullptr) << id;
    }
    std::unique_ptr<Node> value = Find("Plant.Pump.Value");
    ASSERT_NE(value, nullptr);
    CHistoricDataTable* table = value->OpcUAGetHstoricDataTable();
    ASSERT_NE(table, nullptr);
    // The same time serves as key of the record, as middle of the query window and as expected
    // source timestamp, so it is taken once.
    int64_t const at = CZVTimestamp::UTCNow().GetValue();
    std::vector<unsigned char> record;
    // Packs value, quality and time into the byte form that the table stores. The type given here
    // has to match the LREAL for which the pump's history is declared.
    ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(4.25), 192, at, record));
    table->WriteNewRecord(at, record.data());
    db.GetHistoricDataStore().GetIndex().FlushData();

    HistoricDataReadProcessor processor;
    processor.SetHistoricDataTable(table);
    // Gives back the reference obtained from the node. The processor goes on reading the table
    // below, so it has to hold one of its own by now.
    table->Release();
    OpcUATypeReadRawModifiedDetails details;
    // The window reaches equally far to both sides of the record, so the record does not sit on a
    // boundary, where the rules for including it would matter.
    details.m_StartTime = at - 10000000;
    details.m_EndTime = at + 10000000;
    processor.ProcessOpcUARequest(details);
    OpcUATypeHistoryData data;
    processor.GetOpcUAHistoryData(HistoricDataReadProcessor::ReturnSource, data);
    // Each test has its own temporary folder and so its own history store, which is why exactly
    // one record can be expected.
    ASSERT_EQ(data.m_DataValues.size(), 1u);
    EXPECT_EQ(data.m_DataValues[0].GetValue().GetDouble(), 4.25);
    EXPECT_EQ(data.m_DataValues[0].GetSourceTimestamp(), at);
}

// A write's checks, in order: the first that fails gives the status, and
// nothing reaches the callback.
TEST_F(UaSpace, RefusedWritesAnswerInOrder)
{
    CClientAccessContext const reader("rita", Rights::Full & ~Rights::Write);
    CTagPropertyLocation limit;
    ASSERT_TRUE(db.FindPropertyLocation("Plant.Pump.Limit", limit));
    limit.m_bReadOnly = false;   // writable, but not the tag's value
    OpcUAVariant number;
    number.SetDouble(3.0);
    // Selects the one thing in which the data value departs from a plain value. None sends the
    // number alone, and NoValue sends no value at all.
    enum Extra { None, Status, SourceTime, ServerTime, SourcePico, ServerPico, NoValue };
    // Many rows carry a second fault that belongs to a later check, which is how the order is
    // tested. The read-only field also gets the range "x" and a status, yet answers
    // Bad_NotWritable. The bad range 1:1 comes with a status and wins over it, and the row with a
    // status uses the client without the Write right and still answers Bad_WriteNotSupported. The
    // missing right is checked last.
    struct Case {
        char const* what;
        char const* id;   // null: the limit made writable
        // A range 1:1 is malformed, since the end has to be greater than the start, and 4294967296
        // is 2^32, one more than a 32-bit index can hold. The range "0" is well formed but is
        // refused too, with a different status.
        char const* range;
        Extra extra;
        CClientAccessContext const* client;
        uint32_t status;
    } const cases[] = {
        {"read-only field", "Plant.Pump.Limit", "x", Status, &writer, OpcUAStatusCode::Bad_NotWritable},
        {"configuration field", "Plant.Pump.<Configuration>.MinScale", "", None, &writer,
         OpcUAStatusCode::Bad_NotWritable},
        {"no write command", "Plant.Gauge.Value", "", None, &writer, OpcUAStatusCode::Bad_NotWritable},
        {"not the value", nullptr, "", None, &writer, OpcUAStatusCode::Bad_NotWritable},
        {"bad range", "Plant.Pump.Value", "1:1", Status, &writer, OpcUAStatusCode::Bad_IndexRangeInvalid},
        {"range beyond 32 bits", "Plant.Pump.Value", "4294967296", None, &writer,
         OpcUAStatusCode::Bad_IndexRangeInvalid},
        {"any range", "Plant.Pump.Value", "0", Status, &writer, OpcUAStatusCode::Bad_IndexRangeNoData},
        {"status", "Plant.Pump.Value", "", Status, &reader, OpcUAStatusCode::Bad_WriteNotSupported},
        {"source time", "Plant.Pump.Value", "", SourceTime, &writer, OpcUAStatusCode::Bad_WriteNotSupported},
        {"server time", "Plant.Pump.Value", "", ServerTime, &writer, OpcUAStatusCode::Bad_WriteNotSupported},
        {"source picoseconds", "Plant.Pump.Value", "", SourcePico, &writer,
         OpcUAStatusCode::Bad_WriteNotSupported},
        {"server picoseconds", "Plant.Pump.Value", "", ServerPico, &writer,
         OpcUAStatusCode::Bad_WriteNotSupported},
        {"no value", "Plant.Pump.Value", "", NoValue, &reader, OpcUAStatusCode::Bad_TypeMismatch},
        {"no Write right", "Plant.Pump.Value", "", None, &reader, OpcUAStatusCode::Bad_UserAccessDenied},
    };
    driver_kit_testing::RecordingCallback callback;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // No field of the test types is writable without being the tag's value, so that row builds
        // its node from the altered location.
        std::unique_ptr<Node> node = c.id != nullptr ? Find(c.id, c.client)
                                                     : std::make_unique<OpcUANodeTagProperty>(db, *c.client, limit);
        ASSERT_NE(node, nullptr);
        OpcUADataValue value;
        if (c.extra != NoValue)
            value.SetValue(number);
        // The presence of a part counts, not what it says: even status 0, which means Good, makes
        // the write unsupported.
        switch (c.extra) {
        case Status: value.SetStatus(0); break;
        case SourceTime: value.SetSourceTimestamp(1); break;
        case ServerTime: value.SetServerTimestamp(1); break;
        case SourcePico: value.SetSourcePicoseconds(1); break;
        case ServerPico: value.SetServerPicoseconds(1); break;
        default: break;
        }
        EXPECT_EQ(node->OpcUAWriteAttribute(Node::AttributeValue, OpcUAString(c.range), value, &callback, {}),
                  c.status);
    }
    // A refused write has already answered through its return value. A completion on top of that
    // would give the client two answers to one request.
    EXPECT_TRUE(callback.Completions().empty());
}

// An accepted write queues the tag's write command with the value, for the
// client, and the callback receives its end once.
TEST_F(UaSpace, AcceptedWriteRunsTheWriteCommand)
{
    std::unique_ptr<Node> value = Find("Plant.Pump.Value");
    ASSERT_NE(value, nullptr);
    OpcUAVariant number;
    number.SetDouble(42.5);
    OpcUADataValue data;
    data.SetValue(number);

    // A database that does not run ends the command at once, once.
    driver_kit_testing::RecordingCallback stopped;
    // The status is the same whether or not the database runs, so a caller has to wait for the
    // callback to learn the outcome. The 8 passed here comes back as m_Id and ties the completion
    // to its request; the second write uses 9.
    ASSERT_EQ(value->OpcUAWriteAttribute(Node::AttributeValue, OpcUAString(), data, &stopped, {nullptr, 8, 0}),
              OpcUAStatusCode::Good_CompletesAsynchronously);
    // Counted without waiting, so the completion has to have arrived before the write call
    // returned.
    ASSERT_EQ(stopped.Completions().size(), 1u);
    EXPECT_EQ(stopped.Completions()[0].m_Code, 1);
    EXPECT_EQ(stopped.Completions()[0].m_Id, 8u);

    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    driver_kit_testing::RecordingCallback callback;
    // The server writes while it holds the namespace lock.
    space.OpcUALockNamespace();
    uint32_t const status =
        value->OpcUAWriteAttribute(Node::AttributeValue, OpcUAString(), data, &callback, {nullptr, 9, 0});
    // Released before the wait below, so the test does not hold the configuration while the
    // command is being carried out.
    space.OpcUAUnlockNamespace();
    ASSERT_EQ(status, OpcUAStatusCode::Good_CompletesAsynchronously);
    // Blocks until the first completion has arrived and takes a copy of it, which stays valid
    // while the callback can still receive more.
    driver_kit_testing::Completion const done = callback.WaitForCount(1).at(0);
    EXPECT_EQ(done.m_Id, 9u);
    EXPECT_EQ(done.m_Code, 0);
    EXPECT_TRUE(done.m_HadRequest);
    // The completion comes from a thread of the database, so a real callback has to be prepared to
    // run beside the thread that wrote.
    EXPECT_NE(done.m_Thread, std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> lock(g_ExecutedMutex);
        // Two writes were accepted but one command is recorded: the first one ended before the
        // database was started and never reached the tag.
        ASSERT_EQ(g_Executed.size(), 1u);
        EXPECT_EQ(g_Executed[0].m_Tag, "Plant.Pump");
        EXPECT_EQ(g_Executed[0].m_Command, "Write");
        // The OPC UA Double has to arrive as the LREAL of the tag's value field, with the number
        // unchanged.
        EXPECT_EQ(g_Executed[0].m_Argument.GetType(), ET_LREAL);
        EXPECT_EQ(g_Executed[0].m_Argument.GetLREAL(), 42.5);
    }
    // Counting again after the shutdown catches a second completion that arrives late or is sent
    // while the database stops. The fixture's destructor will shut the database down once more.
    db.ShutdownDatabaseInstance();
    EXPECT_EQ(callback.Completions().size(), 1u);
}

// The namespace lock is the configuration read lock: a change of the
// configuration in another thread waits until the server has finished with
// its node.
TEST_F(UaSpace, NamespaceLockHoldsOffConfigurationChanges)
{
    EXPECT_STREQ(space.GetNamespaceVersion(), "3.78");
    EXPECT_FALSE(space.GetNamespaceUri().empty());
    CConfigurationLock& lock = db.GetTagManager().GetConfigurationLock();
    space.OpcUALockNamespace();
    std::unique_ptr<Node> node = Find("Plant.Pump");
    ASSERT_NE(node, nullptr);
    std::atomic<bool> changed{false};
    // The flag is set while the write lock is still held, so seeing it true means that the change
    // got through the lock.
    std::thread change([&] {
        CConfigurationWriteLock write(lock);
        db.SetConfigurationModifiedButNotSaved(true);
        changed = true;
    });
    // Waits until the other thread is queued for the lock. Without this, the check below could
    // pass merely because the thread had not started yet.
    lock.WaitForState([](CConfigurationLock::State const& state) { return state.m_WaitingWriters == 1; });
    EXPECT_FALSE(changed.load());
    EXPECT_EQ(Read(*node, Node::AttributeDisplayName).GetLocalizedText().GetText().GetString(), "Pump");
    // The node is given up while the lock is still held, since a node refers to a configuration
    // that may change as soon as the writer gets in.
    node.reset();
    space.OpcUAUnlockNamespace();
    // The join has to come after the unlock: the writer waits for this thread's read lock, and
    // joining first would leave the two waiting for each other.
    change.join();
    EXPECT_TRUE(changed.load());
    // Shows that the unlock fully undid the lock, with no read hold left behind on this thread by
    // the lookup or the read in between.
    EXPECT_FALSE(lock.IsHeldByThisThread());
}

} // namespace ZV_TEST_FILE_ID
