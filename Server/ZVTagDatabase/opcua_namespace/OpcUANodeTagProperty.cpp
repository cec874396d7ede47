#include "OpcUANodeTagProperty.h"

#include "Database.h"
#include "DatabaseTag.h"
#include "ErrorLog.h"
#include "HistoricDataIndex.h"
#include "HistoricDataStore.h"
#include "HistoricDataTable.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeHistoric.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUADataValue.h"
#include "OpcUALocalizedText.h"
#include "OpcUANamespaceTagDatabase.h"
#include "OpcUANodeClass.h"
#include "OpcUANodeTagEURange.h"
#include "OpcUANumericRange.h"
#include "OpcUAQualifiedName.h"
#include "OpcUATagWriteBatch.h"
#include "OpcUATagWriteRouter.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAString.h"
#include "OpcUAVariant.h"
#include "PointerValue.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVTimestamp.h"

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using Names = OpcUANamespaceTagDatabase;
namespace Id = OpcUAStandardNodeId;
using Field = MetadataTagMemoryLayout::Field;

bool IsText(ElementaryType type)
{
    return type == ET_STRING || type == ET_WSTRING;
}

constexpr uint32_t kBaseDataType = 24;

// The data type id of a field's value; 0 for a type that has none (TIME,
// TIME_OF_DAY, pointers to anything but a string, arrays).
uint32_t DataTypeOf(Field const& field)
{
    switch (field.m_ElemType) {
    case ET_BOOL: return Id::Boolean;
    case ET_SINT: return Id::SByte;
    case ET_USINT:
    case ET_BYTE: return Id::Byte;
    case ET_INT: return Id::Int16;
    case ET_UINT:
    case ET_WORD: return Id::UInt16;
    case ET_DINT: return Id::Int32;
    case ET_UDINT:
    case ET_DWORD: return Id::UInt32;
    case ET_LINT: return Id::Int64;
    case ET_ULINT:
    case ET_LWORD: return Id::UInt64;
    case ET_REAL: return Id::Float;
    case ET_LREAL: return Id::Double;
    case ET_DATE:
    case ET_DATE_AND_TIME: return Id::DateTime;
    case ET_STRING:
    case ET_WSTRING: return Id::String;
    case ET_POINTER: return IsText(field.m_ElementType) ? Id::String : 0;
    default: return 0;
    }
}

// A written value the field can take: a scalar of the field's kind. Numbers
// and Booleans convert into one another (a client may write an Int32 to a
// Double), text only into text and times only into times.
bool FitsField(OpcUAVariant const& value, Field const& field)
{
    if (value.IsArray())
        return false;
    auto const kind = [](uint32_t type) {
        if (type == Id::String)
            return 1;
        if (type == Id::DateTime)
            return 2;
        return type >= Id::Boolean && type <= Id::Double ? 0 : 3;
    };
    uint32_t const target = DataTypeOf(field);
    // A field without a data type of its own takes whatever converts.
    return target == 0 || kind(target) == kind(value.GetType());
}

} // namespace

OpcUANodeTagProperty::OpcUANodeTagProperty(CDatabase& database, CClientAccessContext const& context,
                                           CTagPropertyLocation const& location, OpcUATagWriteRouter* router,
                                           CDatabaseTag const* tag, uint64_t tagGeneration)
    : m_Database(database), m_Context(context), m_Location(location), m_pWriteRouter(router), m_pTag(tag),
      m_TagGeneration(tagGeneration)
{
}

CDatabaseTag const* OpcUANodeTagProperty::FindTag() const
{
    // Every change of the id index moves the generation on, so while it
    // stays the index still maps the id to the tag the node was made with.
    CDatabaseTag const* tag = nullptr;
    if (m_pTag != nullptr && m_Database.GetTagGeneration() == m_TagGeneration)
        tag = m_pTag;
    else if (m_Location.m_TagId <= INT_MAX)
        tag = m_Database.FindTagById(static_cast<int>(m_Location.m_TagId));
    if (tag == nullptr)
        return nullptr;
    // The field points into the layout the tag had when the node was made.
    // A tag that has since been given another layout under the same id (its
    // type replaced) no longer holds the field: reading the field from its
    // block would give bytes of some other value.
    CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
    std::vector<Field> const* fields = nullptr;
    if (m_Location.IsConfiguration() && block.GetConfigurationLayout() != nullptr)
        fields = &block.GetConfigurationLayout()->GetFields();
    else if (!m_Location.IsConfiguration() && block.GetDataLayout() != nullptr)
        fields = &block.GetDataLayout()->GetFields();
    std::less<Field const*> const before;
    bool const held = fields != nullptr && !before(m_Location.m_pField, fields->data())
                   && before(m_Location.m_pField, fields->data() + fields->size());
    return held ? tag : nullptr;
}

std::string OpcUANodeTagProperty::GetNodeName(CDatabaseTag const& tag) const
{
    std::string const& field = m_Location.m_pField->m_Name;
    if (m_Location.m_Kind == CTagPropertyLocation::KindConfigurationFolder)
        return Names::JoinNodeName(Names::GetConfigurationNodeName(tag), field);
    return Names::JoinNodeName(tag.GetFullName(), field);
}

bool OpcUANodeTagProperty::ReadValue(CDatabaseTag const& tag, CValue& value) const
{
    CTagConfigurationAndData const& block = tag.GetTagConfigurationAndData();
    Field const& field = *m_Location.m_pField;
    if (!m_Location.IsConfiguration())
        return block.GetDataField(field, value);
    return block.GetConfigurationValue(field, value);
}

namespace {

// Time-series tags record each completed sample: that field is the value
// their history holds.
constexpr char const* kSampleValueField = "LatestCompleteSampleValue";

bool HasCanonicalDataField(CDatabaseTag const& tag)
{
    bool isDataField = false;
    return tag.GetTagConfigurationAndData().GetCanonicalField(isDataField) != nullptr && isDataField;
}

// A data point (a tag type whose history the database does not register
// itself) writes its values into the history index under its full name
// while "HistoricEnable" is set; its table appears with the first value.
bool DataPointStoresHistory(CDatabaseTag const& tag)
{
    if (MetadataTagTypeHistoric::FindHistoric(*tag.GetMetadataTagType()) != nullptr || tag.IsTemplateTag())
        return false;
    CValue enable;
    return tag.GetTagConfigurationAndData().GetPropertyValue("HistoricEnable", enable) && enable.IsDefined() &&
           !enable.IsZero();
}

} // namespace

bool OpcUANodeTagProperty::IsHistoryField(CDatabaseTag const& tag) const
{
    CZVObjPropertyType const* property = m_Location.m_pField->m_pProperty;
    if (property != nullptr && property->IsCanonical())
        return true;
    // A tag without a value field of its own shows its history on the
    // field it records.
    return m_Location.m_Kind == CTagPropertyLocation::KindData && tag.HasHistoricDataTable() &&
           !HasCanonicalDataField(tag) && m_Location.m_pField->m_Name == kSampleValueField;
}

bool OpcUANodeTagProperty::IsHistoricallyStored(CDatabaseTag const& tag) const
{
    return IsHistoryField(tag) && (tag.HasHistoricDataTable() || DataPointStoresHistory(tag));
}

uint8_t OpcUANodeTagProperty::GetAccessLevel(CDatabaseTag const& tag, bool forClient) const
{
    uint8_t level = AccessCurrentRead;
    if (!m_Location.m_bReadOnly &&
        (!forClient || m_Context.m_Rights.HasPrivilege(tag.GetTagConfigurationAndData().GetUserRightsZone(),
                                                       CSecuritySettingsAccessRights::Write)))
        level |= AccessCurrentWrite;
    if (IsHistoricallyStored(tag))
        level |= AccessHistoryRead;
    return level;
}

bool OpcUANodeTagProperty::OpcUAReadAttribute(int attributeId, OpcUAVariant& value)
{
    CDatabaseTag const* tag = FindTag();
    return tag != nullptr && ReadAttribute(*tag, attributeId, value);
}

bool OpcUANodeTagProperty::OpcUAReadAttributeAndSourceTimestamp(int attributeId, OpcUAVariant& value,
                                                                 CZVTimestamp* source, bool& sourceFound,
                                                                 uint32_t& status)
{
    sourceFound = false;
    status = OpcUAStatusCode::Good;
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr)
        return false;
    if (attributeId == AttributeValue && !m_Location.IsConfiguration()) {
        // A sample: the value, its quality and its time in one read of the
        // data block.
        CValue read;
        uint16_t quality = 0;
        int64_t milliseconds = 0;
        if (!tag->GetTagConfigurationAndData().GetDataFieldQualityAndTimestamp(*m_Location.m_pField, read, quality,
                                                                                milliseconds))
            return false;
        if (IsTagValue())
            status = OpcUAStatusCode::OpcUAStatusCodeFromQuality(quality);
        // A bad value is not to be used, and a value of a type without an
        // OPC UA form (a time span) has none to give: null.
        if (OpcUAStatusCode::OpcUAStatusIsBad(status) || !value.SetVMValue(read))
            value.Clear();
        if (source != nullptr) {
            source->SetVMTimeMS(milliseconds);
            sourceFound = true;
        }
        return true;
    }
    if (!ReadAttribute(*tag, attributeId, value))
        return false;
    if (source != nullptr) {
        GetSourceTimestamp(*tag, *source);
        sourceFound = true;
    }
    return true;
}

bool OpcUANodeTagProperty::IsTagValue() const
{
    CZVObjPropertyType const* property = m_Location.m_pField->m_pProperty;
    return m_Location.m_Kind == CTagPropertyLocation::KindData && property != nullptr && property->IsCanonical();
}

bool OpcUANodeTagProperty::OpcUAGetEngineeringRange(double& low, double& high)
{
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr || !IsTagValue())
        return false;
    CValue minimum;
    CValue maximum;
    CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
    if (!block.GetPropertyValue("MinScale", minimum) || !block.GetPropertyValue("MaxScale", maximum))
        return false;
    OpcUAVariant lowValue;
    OpcUAVariant highValue;
    return lowValue.SetVMValue(minimum) && highValue.SetVMValue(maximum) && lowValue.GetNumber(low)
        && highValue.GetNumber(high) && std::isfinite(low) && std::isfinite(high) && high > low;
}

bool OpcUANodeTagProperty::ReadAttribute(CDatabaseTag const& tag, int attributeId, OpcUAVariant& value) const
{
    std::string const& name = m_Location.m_pField->m_Name;
    switch (attributeId) {
    case AttributeNodeId:
        value.SetNodeId(OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace, GetNodeName(tag)));
        return true;
    case AttributeNodeClass:
        value.SetInt32(NodeClassVariable);
        return true;
    case AttributeBrowseName:
        value.SetQualifiedName(OpcUAQualifiedName(OpcUABrowseResult::kTagDatabaseNamespace, name));
        return true;
    case AttributeDisplayName:
        value.SetLocalizedText(OpcUALocalizedText(OpcUAString(), name));
        return true;
    case AttributeWriteMask:
    case AttributeUserWriteMask:
        value.SetUInt32(0);
        return true;
    case AttributeValue: {
        CValue read;
        if (!ReadValue(tag, read))
            return false;
        if (!value.SetVMValue(read))
            value.Clear();
        return true;
    }
    case AttributeDataType: {
        // A field whose type has no OPC UA form of its own (a time span)
        // says BaseDataType, as its null value allows.
        uint32_t const type = DataTypeOf(*m_Location.m_pField);
        value.SetNodeId(OpcUANodeId(0, type != 0 ? type : kBaseDataType));
        return true;
    }
    case AttributeValueRank:
        value.SetInt32(-1);
        return true;
    case AttributeAccessLevel:
        value.SetByte(GetAccessLevel(tag, false));
        return true;
    case AttributeUserAccessLevel:
        value.SetByte(GetAccessLevel(tag, true));
        return true;
    case AttributeHistorizing:
        value.SetBoolean(IsHistoricallyStored(tag));
        return true;
    default:
        return false;
    }
}

bool OpcUANodeTagProperty::OpcUAGetSourceTimestamp(CZVTimestamp& timestamp)
{
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr)
        return false;
    GetSourceTimestamp(*tag, timestamp);
    return true;
}

void OpcUANodeTagProperty::GetSourceTimestamp(CDatabaseTag const& tag, CZVTimestamp& timestamp) const
{
    if (m_Location.IsConfiguration()) {
        timestamp.SetUTC();
        return;
    }
    uint16_t quality = 0;
    int64_t milliseconds = 0;
    tag.GetTagConfigurationAndData().GetQualityAndTimestamp(quality, &milliseconds);
    timestamp.SetVMTimeMS(milliseconds);
}

CHistoricDataTable* OpcUANodeTagProperty::OpcUAGetHstoricDataTable()
{
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr || !IsHistoryField(*tag))
        return nullptr;
    if (tag->HasHistoricDataTable())
        return tag->GetHistoricDataTable();
    if (!DataPointStoresHistory(*tag))
        return nullptr;
    return m_Database.GetHistoricDataStore().GetIndex().GetHistoricTable(tag->GetFullName());
}

uint32_t OpcUANodeTagProperty::OpcUAWriteAttribute(int attributeId, OpcUAString const& indexRange,
                                                   OpcUADataValue const& value, CTagRequestCallback* callback,
                                                   TagRequestCallbackArg const& argument)
{
    // Only the Value attribute is written: a client that edits a display
    // name or an access level must never change a process value.
    if (attributeId != AttributeValue || m_Location.m_bReadOnly || m_Location.m_Kind != CTagPropertyLocation::KindData)
        return OpcUAStatusCode::Bad_NotWritable;
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr)
        return OpcUAStatusCode::Bad_NotWritable;
    bool isDataField = false;
    if (tag->GetTagConfigurationAndData().GetCanonicalField(isDataField) != m_Location.m_pField || !isDataField)
        return OpcUAStatusCode::Bad_NotWritable;
    // The command that writes the tag's value, as CDatabase::GetTagWriteCommand
    // finds it, from the tag in hand (folders and the root have none).
    CMetadataTagCommand const* const write =
        dynamic_cast<CDatabaseTagDriver const*>(tag) != nullptr
            ? tag->GetMetadataTagType()->GetWriteTagCommand(CDatabaseTag::kDatabaseVersion)
            : nullptr;
    if (write == nullptr || write->GetName().empty())
        return OpcUAStatusCode::Bad_NotWritable;
    std::string const& command = write->GetName();

    OpcUANumericRange range;
    if (range.ParseNumericRange(indexRange) != OpcUAStatusCode::Good)
        return OpcUAStatusCode::Bad_IndexRangeInvalid;
    if (!range.IsEmpty())
        return OpcUAStatusCode::Bad_IndexRangeNoData;

    constexpr uint8_t kAnythingButTheValue = OpcUADataValue::MaskStatus | OpcUADataValue::MaskSourceTimestamp |
                                             OpcUADataValue::MaskServerTimestamp |
                                             OpcUADataValue::MaskSourcePicoseconds |
                                             OpcUADataValue::MaskServerPicoseconds;
    if ((value.GetEncodingMask() & kAnythingButTheValue) != 0)
        return OpcUAStatusCode::Bad_WriteNotSupported;

    CValue written;
    if (!FitsField(value.GetValue(), *m_Location.m_pField) || !value.GetValue().GetVMValue(written))
        return OpcUAStatusCode::Bad_TypeMismatch;

    // The client's right is checked here, before anything is queued, so a
    // refused write never reaches the tag's task.
    if (!m_Context.m_Rights.HasPrivilege(tag->GetTagConfigurationAndData().GetUserRightsZone(),
                                         CSecuritySettingsAccessRights::Write))
        return OpcUAStatusCode::Bad_UserAccessDenied;

    PostWriteCommand(*tag, command, written, callback, argument);
    return OpcUAStatusCode::Good_CompletesAsynchronously;
}

void OpcUANodeTagProperty::PostWriteCommand(CDatabaseTag const& tag, std::string const& command, CValue const& value,
                                            CTagRequestCallback* callback, TagRequestCallbackArg const& argument)
{
    if (m_pWriteRouter != nullptr &&
        m_pWriteRouter->RouteTagWrite(m_Context, tag.GetFullName(), command, value, callback, argument))
        return;
    // A Write of many values gathers them and queues them a batch at a time.
    if (auto* const batch = dynamic_cast<OpcUATagWriteBatch*>(callback)) {
        batch->AddTagWrite(m_Database, static_cast<uint32_t>(tag.GetHostObjectId()), tag.GetFullName(), command, value,
                           argument);
        return;
    }
    m_Database.ExecuteTagCommand(m_Context, tag.GetFullName(), command, 1, &value, callback, argument);
}

void OpcUANodeTagProperty::OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                                           OpcUABrowseResult& result)
{
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr)
        return;
    if (referenceTypeId == Id::HasTypeDefinition && description.MatchesReferenceDirection(true) &&
        description.IncludesNodeClass(NodeClassVariableType)) {
        result.AddInformationModelReference(Id::BaseDataVariableType, Id::HasTypeDefinition, true,
                                            "BaseDataVariableType", NodeClassVariableType, 0);
        return;
    }
    if (referenceTypeId != Id::HasProperty)
        return;
    double low = 0.0;
    double high = 0.0;
    if (description.MatchesReferenceDirection(true) && description.IncludesNodeClass(NodeClassVariable)
        && OpcUAGetEngineeringRange(low, high))
        OpcUANodeTagEURange::AddReference(GetNodeName(*tag), result);
    if (!description.MatchesReferenceDirection(false) || !description.IncludesNodeClass(NodeClassObject))
        return;
    if (m_Location.m_Kind == CTagPropertyLocation::KindConfigurationFolder)
        result.AddTagDatabaseReference(Names::GetConfigurationNodeName(*tag), Id::HasProperty, false,
                                       Names::kConfigurationName, NodeClassObject,
                                       Names::kConfigurationDisplayName);
    else if (tag->GetParentFolder() == nullptr)
        result.AddTagDatabaseReference(Names::kRootNodeName, Id::HasProperty, false, Names::kRootDisplayName,
                                       NodeClassObject);
    else
        result.AddTagDatabaseReference(tag->GetFullName(), Id::HasProperty, false, tag->GetName(), NodeClassObject);
}

bool OpcUANodeTagProperty::OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                                                OpcUAQualifiedName const& target, OpcUANodeId& found)
{
    double low = 0.0;
    double high = 0.0;
    if (referenceTypeId != Id::HasProperty || !forward || target.GetNamespaceIndex() != 0
        || target.GetName().GetString() != OpcUANodeTagEURange::kBrowseName || !OpcUAGetEngineeringRange(low, high))
        return false;
    found = OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace,
                        GetNodeName(*FindTag()) + "." + OpcUANodeTagEURange::kNodeName);
    return true;
}
