// Property paths resolved against the tag tree, and values read at the
// compact locations subscriptions keep. No lock is taken here: callers hold
// the configuration read lock.
#include "Database.h"

#include "ClientTagPropertyLocation.h"
#include "CompositeValue.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "MemoryBlock.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "TagFieldType.h"
#include "TagPropertyLocation.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVTimestamp.h"
#include "detail/TagDatabaseDetail.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using Field = MetadataTagMemoryLayout::Field;

// Alone after a tag, this keyword stands for the tag's full name. Before a dot it restricts the
// next name to configuration fields, with no fallback to functions or data.
constexpr char kConfigurationKeyword[] = "<Configuration>";
using TagDatabaseDetail::kFullNamePropertyId;
using TagDatabaseDetail::kGoodQuality;

// The index of "[<digits>]" at the end of the path. False for anything else,
// and for a number that needs more than 32 bits: it must never wrap to a
// small index.
bool ParseArrayIndex(std::string_view text, uint32_t& index)
{
    // The text starts just after the opening bracket, so "12]" arrives for "[12]". The minimum of
    // two characters turns down "]", an index without digits.
    if (text.size() < 2 || text.back() != ']')
        return false;
    text.remove_suffix(1);
    uint64_t value = 0;
    for (char c : text) {
        // Signs and blanks are refused, and so is a second index: "[1][2]" arrives as "1][2]" and
        // fails at the inner bracket.
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
        // Testing after each digit keeps the 64-bit value from overflowing, however long the text
        // is. "4294967295]" is accepted, "4294967296]" is refused, and leading zeros do no harm:
        // "007]" gives 7.
        if (value > UINT32_MAX)
            return false;
    }
    index = static_cast<uint32_t>(value);
    return true;
}

// The optional index receives the field's position in the list and is left alone when nothing
// matches. The result points into the caller's vector, so it lasts no longer than that vector's
// elements.
Field const* FindFieldByName(std::vector<Field> const& fields, std::string_view name, uint32_t* index = nullptr)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].m_Name == name) {
            if (index != nullptr)
                *index = static_cast<uint32_t>(i);
            return &fields[i];
        }
    return nullptr;
}

// Goes by property id, the key by which client locations name configuration fields; data fields
// are named by position instead.
Field const* FindFieldById(std::vector<Field> const& fields, unsigned int id)
{
    for (Field const& field : fields)
        if (field.m_PropertyId == id)
            return &field;
    return nullptr;
}

constexpr char kFullNameFieldName[] = "FullName";

// The configuration's full name for tag types whose layout has no field of
// its own for it (the block does not hold the name): read from the tag
// itself. It has no property type, which is how it is told from the fields
// of a layout, and no place in the block, so no directly located address.
Field const& ComputedFullNameField()
{
    // One static object serves all tags, so a location may keep a pointer to it as it does to a
    // layout's field. Nothing about a particular tag may be stored in it.
    static Field const s_FullName{kFullNamePropertyId, kFullNameFieldName, ET_WSTRING, ET_UNDEFINED, 0, 0,
                                  nullptr, nullptr};
    return s_FullName;
}

// The configuration layout's field of that id, or for the full name the
// computed one when the layout has none.
Field const* FindConfigurationFieldById(MetadataTagMemoryLayout const* layout, unsigned int id)
{
    // A field of the layout takes precedence over the computed one. A missing layout is allowed,
    // and then the full name is the one id that can still be found.
    Field const* field = layout != nullptr ? FindFieldById(layout->GetFields(), id) : nullptr;
    if (field == nullptr && id == kFullNamePropertyId)
        field = &ComputedFullNameField();
    return field;
}

Field const* FindConfigurationFieldByName(MetadataTagMemoryLayout const* layout, std::string_view name)
{
    // Follows the same order as the lookup by id, so a name and an id lead to the same kind of
    // full name field.
    Field const* field = layout != nullptr ? FindFieldByName(layout->GetFields(), name) : nullptr;
    if (field == nullptr && name == kFullNameFieldName)
        field = &ComputedFullNameField();
    return field;
}

// The number handed back is the member's position in the given list, which is how locations refer
// to members. It is left unchanged when the name is unknown.
TagDataRecords::Member const* FindMemberByName(std::span<TagDataRecords::Member const> members,
                                               std::string_view name, uint32_t& number)
{
    for (size_t i = 0; i < members.size(); ++i)
        if (name == members[i].m_Name) {
            number = static_cast<uint32_t>(i);
            return &members[i];
        }
    return nullptr;
}

// The index of the first record whose name is name, or the count.
template <typename Record, typename NameOf>
size_t FindRecord(std::vector<Record> const& records, std::string_view name, NameOf nameOf)
{
    size_t i = 0;
    while (i < records.size() && nameOf(records[i]) != name)
        ++i;
    return i;
}

// Fills in the location only when an alarm has that name and otherwise leaves it untouched, so a
// caller can go on to try the timers.
bool SetAlarm(MetadataTagDataLayout const& layout, std::string_view name, CTagPropertyLocation& location)
{
    auto const& alarms = layout.GetAlarmsInOrder();
    size_t const i = FindRecord(alarms, name, [](auto const& alarm) -> std::string const& {
        return alarm.m_pCondition->GetName();
    });
    if (i == alarms.size())
        return false;
    location.m_Kind = CTagPropertyLocation::KindAlarm;
    // This pointer goes into the layout's own list and holds only as long as that list is
    // unchanged. The index beside it counts in the GetAlarmsInOrder order, the same order the
    // reading side uses.
    location.m_pAlarm = &alarms[i];
    location.m_RecordIndex = static_cast<uint32_t>(i);
    return true;
}

// Works as SetAlarm does, but the index counts in the timer list: alarm 0 and timer 0 are
// different records, told apart by m_Kind.
bool SetTimer(MetadataTagDataLayout const& layout, std::string_view name, CTagPropertyLocation& location)
{
    auto const& timers = layout.GetTimers();
    size_t const i = FindRecord(timers, name, [](auto const& timer) -> std::string const& {
        return timer.m_pTimer->GetName();
    });
    if (i == timers.size())
        return false;
    location.m_Kind = CTagPropertyLocation::KindTimer;
    location.m_pTimer = &timers[i];
    location.m_RecordIndex = static_cast<uint32_t>(i);
    return true;
}

// Needs m_Kind to be set by SetAlarm or SetTimer first, because any kind other than an alarm is
// given the timer members.
std::span<TagDataRecords::Member const> MembersOf(CTagPropertyLocation const& location)
{
    return location.m_Kind == CTagPropertyLocation::KindAlarm ? TagDataRecords::AlarmRecordMembers()
                                                              : TagDataRecords::TimerRecordMembers();
}

// "<alarm or timer>.<member>" of the data layout.
bool ResolveMember(MetadataTagDataLayout const& layout, std::string_view record, std::string_view member,
                   CTagPropertyLocation& location)
{
    // Alarms are tried first, so an alarm hides a timer of the same name. When the record is found
    // but the member is not, the location stays partly filled, and FindPropertyLocation clears it.
    if (!SetAlarm(layout, record, location) && !SetTimer(layout, record, location))
        return false;
    location.m_pMember = FindMemberByName(MembersOf(location), member, location.m_MemberNumber);
    return location.m_pMember != nullptr;
}

// A single name after the tag: the "<Configuration>" keyword, a
// configuration field, a tag function, then what the data layout has.
bool ResolveSingleName(CTagConfigurationAndData const& block, MetadataTagType const& type, std::string_view name,
                       CTagPropertyLocation& location)
{
    MetadataTagMemoryLayout const* configuration = block.GetConfigurationLayout();
    if (name == kConfigurationKeyword) {
        // This cannot come back null: for the full name's id the lookup falls back on the computed
        // field.
        location.m_pField = FindConfigurationFieldById(configuration, kFullNamePropertyId);
        location.m_Kind = CTagPropertyLocation::KindConfigurationFolder;
        location.m_bCanonical = true;
        return true;
    }
    // Each attempt stores its result directly in the location, so a miss leaves a null pointer
    // there. The order settles name clashes: a configuration field called "Value" would hide a
    // function or data field "Value".
    if ((location.m_pField = FindConfigurationFieldByName(configuration, name)) != nullptr) {
        location.m_Kind = CTagPropertyLocation::KindConfiguration;
        return true;
    }
    if ((location.m_pFunction = type.FindTagFunction(std::string(name))) != nullptr) {
        location.m_Kind = CTagPropertyLocation::KindTagFunction;
        return true;
    }
    MetadataTagDataLayout const* data = block.GetDataLayout();
    // Without a data layout there are no data fields, alarms or timers left to try.
    if (data == nullptr)
        return false;
    // The position is recorded along with the field, because a data field is later read by its
    // position in the layout.
    if ((location.m_pField = FindFieldByName(data->GetFields(), name, &location.m_FieldIndex)) != nullptr) {
        location.m_Kind = CTagPropertyLocation::KindData;
        return true;
    }
    if (!SetAlarm(*data, name, location) && !SetTimer(*data, name, location))
        return false;
    // An alarm or timer named without a member stands for its canonical member. These constants
    // are positions in the member lists, so reordering a list means adjusting its constant.
    location.m_MemberNumber = location.m_Kind == CTagPropertyLocation::KindAlarm
                                  ? CTagPropertyLocation::kCanonicalAlarmMember
                                  : CTagPropertyLocation::kCanonicalTimerMember;
    location.m_pMember = &MembersOf(location)[location.m_MemberNumber];
    location.m_bCanonical = true;
    return true;
}

bool ResolveRemainder(CTagConfigurationAndData const& block, MetadataTagType const& type, std::string_view rest,
                      CTagPropertyLocation& location)
{
    // Nothing left after the tag means that the path names the tag itself, which stands for its
    // canonical field.
    if (rest.empty()) {
        bool isDataField = false;
        location.m_pField = block.GetCanonicalField(isDataField);
        // A tag without a canonical field (a folder) names its full name.
        if (location.m_pField == nullptr)
            location.m_pField = &ComputedFullNameField();
        location.m_Kind = isDataField ? CTagPropertyLocation::KindData : CTagPropertyLocation::KindConfiguration;
        // Subtracting the start of the field list gives the position, as the field is an element
        // of that list: the third field gives 2. The result has no meaning for a configuration
        // field, hence the condition.
        if (isDataField)
            location.m_FieldIndex =
                static_cast<uint32_t>(location.m_pField - block.GetDataLayout()->GetFields().data());
        location.m_bCanonical = true;
        return true;
    }
    // The split is at the first dot, and whatever follows is matched as one name. A remainder
    // "A.B.C" looks for a member called "B.C" of record "A".
    size_t const dot = rest.find('.');
    if (dot == std::string_view::npos)
        return ResolveSingleName(block, type, rest, location);
    std::string_view const first = rest.substr(0, dot);
    std::string_view const second = rest.substr(dot + 1);
    if (first == kConfigurationKeyword) {
        location.m_Kind = CTagPropertyLocation::KindConfigurationFolder;
        location.m_pField = FindConfigurationFieldByName(block.GetConfigurationLayout(), second);
        return location.m_pField != nullptr;
    }
    MetadataTagDataLayout const* data = block.GetDataLayout();
    // Apart from the keyword, a name in two parts can only be a member of an alarm or timer, which
    // takes a data layout.
    return data != nullptr && ResolveMember(*data, first, second, location);
}

} // namespace

// Splits a path into tag, inner name and array index. If Area is a folder and Pump a plain tag in
// it, "Area.Pump.High.Active[3]" gives index 3, tag Pump and the remainder "High.Active". Every
// failure clears the location, so a caller does not see one half filled.
bool CDatabase::FindPropertyLocation(std::string const& path, CTagPropertyLocation& location) const
{
    location.Clear();
    std::string_view name = path;
    size_t const bracket = name.find('[');
    // The index is cut off before any name is looked up. It must close the path, since
    // ParseArrayIndex wants the bracket as the last character: "Speed[3]" passes, "Speed[3].X"
    // does not.
    if (bracket != std::string_view::npos) {
        location.m_bHasArrayElement = true;
        if (!ParseArrayIndex(name.substr(bracket + 1), location.m_ArrayIndex)) {
            location.Clear();
            return false;
        }
        name = name.substr(0, bracket);
    }
    // Without this test "Pump." would use up its dot in the walk below, leave an empty remainder
    // and resolve as if it were "Pump".
    if (!name.empty() && name.back() == '.') {
        location.Clear();
        return false;
    }

    // Down the folders while the next part names a tag; the remainder is
    // what the path names inside the last tag found.
    CDatabaseTag const* tag = this;
    // The walk starts at the database, itself the root folder, so an empty path resolves to the
    // database's own canonical field or full name.
    CDatabaseTagFolder const* folder = this;
    // Stops when no dot is left, when a part names no child, or when the tag found is not a
    // folder. In the last case folder becomes null, and the rest of the path can only be an inner
    // name.
    for (size_t dot; folder != nullptr && (dot = name.find('.')) != std::string_view::npos;) {
        CDatabaseTag const* child = folder->FindTag(std::string(name.substr(0, dot)));
        if (child == nullptr)
            break;
        tag = child;
        folder = child->IsFolder() ? static_cast<CDatabaseTagFolder const*>(child) : nullptr;
        name.remove_prefix(dot + 1);
    }
    // The last part may be a tag as well. Children come before the folder's own properties, so a
    // child tag called "FullName" hides the full name of its folder.
    if (folder != nullptr && !name.empty())
        if (CDatabaseTag const* child = folder->FindTag(std::string(name))) {
            tag = child;
            name = {};
        }

    MetadataTagType const* type = tag->GetMetadataTagType();
    location.m_TagId = static_cast<uint32_t>(tag->GetHostObjectId());
    location.m_bInTemplate = tag->IsTemplateTag();
    CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
    if (type == nullptr || !ResolveRemainder(block, *type, name, location)) {
        // ResolveRemainder may have set some members before it failed, and the tag id is already
        // filled in, so everything is wiped.
        location.Clear();
        return false;
    }
    // Only a data point's value is written through its location, and only
    // where the type offers a command that writes it.
    if (location.m_Kind == CTagPropertyLocation::KindData && location.m_pField->m_pProperty != nullptr &&
        location.m_pField->m_pProperty->IsCanonical() && type->GetWriteTagCommand(kDatabaseVersion) != nullptr)
        location.m_bReadOnly = false;
    return true;
}

// Resolves to the full form with its pointers first, then converts to the compact form that refers
// to things by id and position. A failure resets the result to a default location.
bool CDatabase::FindClientPropertyLocation(std::string const& path, ClientTagPropertyLocation& location) const
{
    CTagPropertyLocation resolved;
    if (!FindPropertyLocation(path, resolved)) {
        location = ClientTagPropertyLocation();
        return false;
    }
    resolved.GetClientPropertyLocation(location);
    return true;
}

namespace {

bool IsTextType(ElementaryType type)
{
    return type == ET_STRING || type == ET_WSTRING;
}

// A configuration field's value: a text held through a reference in the
// block's text table as that text, the computed full name as the tag's.
bool ReadConfigurationValue(CTagConfigurationAndData const& block, CDatabaseTag const& tag, Field const& field,
                            CValue& value)
{
    // The missing property type marks the computed field, which has no bytes in the block. A
    // layout's own full name field has the same id, so the id alone would not tell them apart.
    if (field.m_pProperty == nullptr && field.m_PropertyId == kFullNamePropertyId) {
        value.SetString(tag.GetFullName(), ET_WSTRING);
        return true;
    }
    return block.GetConfigurationValue(field, value);
}

// The type a configuration field reads as (a text reference as its text).
CTagFieldType ConfigurationFieldType(Field const& field)
{
    // Has to agree with what ReadConfigurationValue delivers: a reference to a text is reported as
    // the text type, not as a pointer. Other fields keep both their type and their element type.
    if (field.m_ElemType == ET_POINTER && IsTextType(field.m_ElementType))
        return CTagFieldType(field.m_ElementType);
    return CTagFieldType(field.m_ElemType, field.m_ElementType);
}

// A member of the alarm or timer record at recordOffset of the data block.
bool ReadRecordMember(CTagConfigurationAndData const& block, unsigned recordOffset,
                      TagDataRecords::Member const& member, std::span<TagDataRecords::Member const> members,
                      CValue& value)
{
    // The member is read from a local copy of the bytes. An empty block or a failed copy returns
    // false, which the caller reports as ReadBlockFailed.
    std::vector<uint8_t> const bytes = block.GetData().GetData();
    CMemoryBlock memory;
    if (bytes.empty() || !memory.CopyData(static_cast<unsigned>(bytes.size()), bytes.data()))
        return false;
    return TagDataRecords::ReadRecordMember(memory, recordOffset, members, member.m_Id, value);
}

// The meaning of m_Offset depends on the kind: a property id for configuration, a position in the
// field list for data, a position in the member list for alarms and timers. Everything is looked
// up anew in the tag's present layout and checked against it, since a kept location holds no
// pointers.
unsigned ReadAtLocation(CTagConfigurationAndData const& block, MetadataTagType const* type, CDatabaseTag const& tag,
                        ClientTagPropertyLocation const& location, CValue& value)
{
    switch (location.m_Kind) {
    case ClientTagPropertyLocation::KindConfig: {
        Field const* field = FindConfigurationFieldById(block.GetConfigurationLayout(), location.m_Offset);
        if (field == nullptr)
            return CDatabase::ReadBadConfigurationField;
        return ReadConfigurationValue(block, tag, *field, value) ? CDatabase::ReadOk : CDatabase::ReadBlockFailed;
    }
    case ClientTagPropertyLocation::KindTagFunction: {
        // Functions are found again by what m_Function holds; a tag without a type has none.
        CMetadataTagFunction const* function = type != nullptr ? type->FindTagFunction(location.m_Function) : nullptr;
        if (function == nullptr)
            return CDatabase::ReadBadTagFunction;
        tag.GetTagFunctionValue(function, value);
        return CDatabase::ReadOk;
    }
    case ClientTagPropertyLocation::KindData:
    case ClientTagPropertyLocation::KindAlarm:
    case ClientTagPropertyLocation::KindTimer:
        break;
    default:
        return CDatabase::ReadBadKind;
    }
    MetadataTagDataLayout const* data = block.GetDataLayout();
    // Configuration fields and functions are dealt with above and need no data layout; the kinds
    // from here on do.
    if (data == nullptr)
        return CDatabase::ReadNoDataLayout;
    if (location.m_Kind == ClientTagPropertyLocation::KindData) {
        // The bound is tested before the element is taken, so a position beyond the present layout
        // gives a status instead of a read outside the list.
        if (location.m_Offset >= data->GetFields().size())
            return CDatabase::ReadBadDataField;
        return block.GetDataField(data->GetFields()[location.m_Offset], value) ? CDatabase::ReadOk
                                                                                : CDatabase::ReadBlockFailed;
    }
    bool const alarm = location.m_Kind == ClientTagPropertyLocation::KindAlarm;
    std::span<TagDataRecords::Member const> const members =
        alarm ? TagDataRecords::AlarmRecordMembers() : TagDataRecords::TimerRecordMembers();
    uint32_t const index = alarm ? location.m_Alarm : location.m_Timer;
    // Each index is held against its own list. With two alarms and five timers, index 3 is refused
    // for an alarm and accepted for a timer.
    if (index >= (alarm ? data->GetAlarmsInOrder().size() : data->GetTimers().size()))
        return alarm ? CDatabase::ReadBadAlarm : CDatabase::ReadBadTimer;
    if (location.m_Offset >= members.size())
        return alarm ? CDatabase::ReadBadAlarmMember : CDatabase::ReadBadTimerMember;
    // The record's place in the block comes from the layout, and the member is then found by its
    // id relative to that place.
    unsigned const recordOffset = alarm ? data->GetAlarmsInOrder()[index].m_Offset : data->GetTimers()[index].m_Offset;
    return ReadRecordMember(block, recordOffset, members[location.m_Offset], members, value)
               ? CDatabase::ReadOk
               : CDatabase::ReadBlockFailed;
}

} // namespace

// A failure leaves value and time as the caller passed them, with quality zero; value is assigned
// only after the read and any array access have succeeded.
unsigned CDatabase::GetPropertyFromClientLocation(ClientTagPropertyLocation const& location, CValue& value,
                                                  uint16_t& quality, CZVTimestamp* time) const
{
    quality = 0;
    // Tag ids are signed ints while the location holds an unsigned number. Anything above INT_MAX
    // is refused before the cast, which could otherwise turn it into a negative id.
    CDatabaseTag const* tag = location.m_Tag <= INT_MAX ? FindTagById(static_cast<int>(location.m_Tag)) : nullptr;
    if (tag == nullptr)
        return ReadNoTag;
    CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
    CValue read;
    unsigned const status = ReadAtLocation(block, tag->GetMetadataTagType(), *tag, location, read);
    if (status != ReadOk)
        return status;
    // An index asks for one element, so the value read must be an array. Elements count from zero:
    // with four of them, 3 is the last valid index and 4 gives ReadIndexOutOfRange.
    if (location.m_Indexed) {
        if (read.GetType() != ET_COMPOSITE)
            return ReadNotAnArray;
        CCompositeValue const* array = read.GetCompositeValue();
        CValue element;
        if (array == nullptr || location.m_Index >= array->GetElementCount() ||
            !array->GetElement(location.m_Index, element))
            return ReadIndexOutOfRange;
        read = element;
    }
    value = read;
    // Configuration values do not take the data block's quality and timestamp: they count as good,
    // with the time set here.
    if (location.m_Kind == ClientTagPropertyLocation::KindConfig) {
        quality = kGoodQuality;
        if (time != nullptr)
            time->SetUTC();
        return ReadOk;
    }
    // Data, alarms, timers and tag functions all share the one quality and timestamp of the tag's
    // data block.
    int64_t milliseconds = 0;
    block.GetQualityAndTimestamp(quality, &milliseconds);
    if (time != nullptr)
        time->SetVMTimeMS(milliseconds);
    return ReadOk;
}

namespace {

// The range clients scale a value with: {MinScale, MaxScale} when the
// configuration has both.
bool ReadScaleRange(CTagConfigurationAndData const& block, CValue& range)
{
    // Both bounds must be present and of type ET_LREAL. Otherwise the range is left as it was, so
    // a client is not given half a scale.
    CValue low;
    CValue high;
    if (!block.GetPropertyValue("MinScale", low) || !block.GetPropertyValue("MaxScale", high) ||
        low.GetType() != ET_LREAL || high.GetType() != ET_LREAL)
        return false;
    // The order is part of the result: the lower bound comes first. Scales of 0 and 100 become a
    // two-element array {0.0, 100.0}.
    double const bounds[] = {low.GetLREAL(), high.GetLREAL()};
    range.SetCompositeValue(new CCompositeValue(ET_LREAL, 2, reinterpret_cast<unsigned char const*>(bounds)));
    return true;
}

} // namespace

// Follows the same lookups as ReadAtLocation but reads no value. The tag name, write command and
// range are filled only for a canonical data field and otherwise keep what the caller passed, so
// they should start out empty.
unsigned CDatabase::GetMetadataFromClientLocation(ClientTagPropertyLocation const& location, CTagFieldType& type,
                                                  std::string& canonicalTagName, std::string& writeCommand,
                                                  CValue& range) const
{
    CDatabaseTag const* tag = location.m_Tag <= INT_MAX ? FindTagById(static_cast<int>(location.m_Tag)) : nullptr;
    if (tag == nullptr)
        return ReadNoTag;
    CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
    switch (location.m_Kind) {
    case ClientTagPropertyLocation::KindConfig: {
        Field const* field = FindConfigurationFieldById(block.GetConfigurationLayout(), location.m_Offset);
        if (field == nullptr)
            return ReadBadConfigurationField;
        // Goes through the helper so that the reported type matches the value a read returns, with
        // text references shown as text.
        type = ConfigurationFieldType(*field);
        return ReadOk;
    }
    case ClientTagPropertyLocation::KindTagFunction: {
        MetadataTagType const* tagType = tag->GetMetadataTagType();
        CMetadataTagFunction const* function =
            tagType != nullptr ? tagType->FindTagFunction(location.m_Function) : nullptr;
        if (function == nullptr)
            return ReadBadTagFunction;
        type = CTagFieldType(function->GetValueType());
        return ReadOk;
    }
    case ClientTagPropertyLocation::KindData:
    case ClientTagPropertyLocation::KindAlarm:
    case ClientTagPropertyLocation::KindTimer:
        break;
    default:
        return ReadBadKind;
    }
    MetadataTagDataLayout const* data = block.GetDataLayout();
    if (data == nullptr)
        return ReadNoDataLayout;
    if (location.m_Kind == ClientTagPropertyLocation::KindAlarm ||
        location.m_Kind == ClientTagPropertyLocation::KindTimer) {
        bool const alarm = location.m_Kind == ClientTagPropertyLocation::KindAlarm;
        std::span<TagDataRecords::Member const> const members =
            alarm ? TagDataRecords::AlarmRecordMembers() : TagDataRecords::TimerRecordMembers();
        size_t const records = alarm ? data->GetAlarmsInOrder().size() : data->GetTimers().size();
        // A record index and a member position out of bounds share one status here, whereas
        // reading a value reports them separately.
        if ((alarm ? location.m_Alarm : location.m_Timer) >= records || location.m_Offset >= members.size())
            return alarm ? ReadBadAlarm : ReadBadTimer;
        type = CTagFieldType(members[location.m_Offset].m_Type);
        return ReadOk;
    }
    if (location.m_Offset >= data->GetFields().size())
        return ReadBadDataField;
    Field const& field = data->GetFields()[location.m_Offset];
    type = CTagFieldType(field.m_ElemType, field.m_ElementType);
    // Writing goes through the tag's canonical field, so the other data fields get a type but
    // neither a tag name nor a command.
    if (field.m_pProperty != nullptr && field.m_pProperty->IsCanonical()) {
        canonicalTagName = tag->GetFullName();
        writeCommand = block.GetData().GetWriteTagCommand();
        // Scaling applies to ET_LREAL fields alone. The result of the call is not needed: without
        // usable bounds the range stays unset and the metadata is still valid.
        if (field.m_ElemType == ET_LREAL)
            ReadScaleRange(block, range);
    }
    return ReadOk;
}
