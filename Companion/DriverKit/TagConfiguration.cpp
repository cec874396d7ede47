/*
 * Turns a tag type's property lists into byte offsets and uses them to build and read tag blocks.
 * AddField is the shared step: it places a property at the running offset and advances it, so
 * configuration and run-time data layouts pack their fields alike. BuildTagConfiguration walks a
 * finished layout and writes a given value or the default into each field, while texts behind
 * pointer fields go into a table the block carries along. Reading goes the other way, from a
 * field's offset to a PointerValue to an index into that table. Layouts keep raw pointers to types
 * and properties, which must outlive them.
 */
#include "TagConfiguration.h"

#include "ColourValue.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "Value.h"
#include "ZVObjPropertyType.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A row's size holds from its first version up to the version before the next row's.
struct BaseSizeRow {
    unsigned int m_FirstVersion;
    unsigned int m_Size;
};

// Rows by ascending first version.
constexpr BaseSizeRow g_BaseSizes[] = {
    {0, 8},   // user-rights zone, seven bytes kept zero
};

// The types from the one below the tag base down to type.
std::vector<MetadataTagType const*> TypeChain(MetadataTagType const& type)
{
    // The walk goes from the type upwards, so the chain is collected derived first and reversed at
    // the end: for C derived from B, B from the tag base, the result is B, C. The null test ends
    // the walk for a type that does not descend from the tag base.
    std::vector<MetadataTagType const*> chain;
    for (CZVObjectType const* t = &type; t != nullptr && t != &MetadataTagBase(); t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            chain.push_back(tagType);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Length of the longest prefix of text, at most limit bytes, that ends on a
// code-point boundary.
size_t CutUtf8(std::string const& text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    // text[n] is the first byte to be dropped. While it is a continuation byte, the cut would
    // split a character and moves back. With the bytes 61 C3 A9 and limit 2, text[2] is A9, so n
    // becomes 1 and only 61 is kept.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::u16string ToUtf16(std::string const& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char const c = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes the lead byte announces, or -1 for a byte that cannot
        // start a character (80 to BF).
        int const extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        // A stray continuation byte, or a sequence that would run past the end, becomes U+FFFD.
        // Moving on by one byte lets decoding resume at the next lead byte.
        if (extra < 0 || (extra > 0 && i + extra >= text.size())) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
        uint32_t code = extra == 0 ? c : (c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (code >= 0x10000) {
            // The subtraction leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600 and
            // is stored as D83D DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

bool IsText(ElementaryType type)
{
    return type == ET_STRING || type == ET_WSTRING;
}

// Stores the low byte first whatever the machine's byte order; GetPointerAt relies on this.
void WriteU16(uint8_t* at, unsigned int value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Writes value into the field; false, field untouched, when it does not fit
// the field's type.
bool WriteField(MetadataTagMemoryLayout::Field const& field, CValue const& value, uint8_t* at,
                std::vector<std::string>& texts)
{
    ElementaryType const type = value.GetType();
    if (field.m_ElemType == ET_POINTER) {
        if (!IsText(type))
            return false;
        std::string text;
        value.GetStringValue(text);
        // An empty text is stored as a null pointer and adds no entry to the table.
        PointerValue pointer{};
        pointer.SetNull();
        if (!text.empty()) {
            // Equal texts share one entry. For a new text found is the end, so the distance is the
            // current count, which is the index push_back is about to fill: with two texts in the
            // table, the third gets 2. The index must be taken first, since push_back can
            // invalidate found.
            auto const found = std::find(texts.begin(), texts.end(), text);
            pointer.m_Area = PointerValue::MemBlockPtr;
            pointer.m_Offset = static_cast<uint32_t>(found - texts.begin());
            if (found == texts.end())
                texts.push_back(text);
        }
        WriteU16(at, pointer.m_Area);
        WriteU16(at + 2, pointer.m_Frame);
        for (int k = 0; k < 4; ++k)
            at[4 + k] = static_cast<uint8_t>(pointer.m_Offset >> (8 * k));
        return true;
    }
    if (field.m_ElemType == ET_STRING || field.m_ElemType == ET_WSTRING) {
        if (!IsText(type) || field.m_Size < 2)
            return false;
        std::string text;
        value.GetStringValue(text);
        // Clears the whole field, so the bytes behind a short text are zero and equal values give
        // equal bytes.
        std::memset(at, 0, field.m_Size);
        if (field.m_ElemType == ET_STRING) {
            // Two bytes go to the length prefix, which counts bytes here but UTF-16 units in the
            // other branch. A 12-byte field holds 10 bytes of STRING or 5 units of WSTRING.
            size_t const n = CutUtf8(text, field.m_Size - 2);
            WriteU16(at, static_cast<unsigned int>(n));
            std::memcpy(at + 2, text.data(), n);
        } else {
            std::u16string const units = ToUtf16(text);
            size_t n = std::min<size_t>(units.size(), (field.m_Size - 2) / 2);
            if (n < units.size() && n > 0 && (units[n - 1] & 0xFC00) == 0xD800)
                --n;   // never keep half a surrogate pair
            WriteU16(at, static_cast<unsigned int>(n));
            for (size_t k = 0; k < n; ++k)
                WriteU16(at + 2 + 2 * k, units[k]);
        }
        return true;
    }
    // Nothing is converted: a number of another type or width is refused, and
    // BuildTagConfiguration then takes the default.
    if (type != field.m_ElemType || value.GetRawDataSize() != field.m_Size)
        return false;
    return value.GetRawData(at, field.m_Size);
}

} // namespace

// The property types of type's chain that version has, packed from offset
// on. A configuration holds only the saved ones; every field of a run-time
// data type is in its block, whatever its save flag says.
static void AddFields(unsigned int version, MetadataTagType const& type, bool configuration,
                      std::vector<MetadataTagMemoryLayout::Field>& fields, unsigned int& offset);

unsigned int GetSizeOfTagBaseConfigStr(unsigned int version)
{
    unsigned int size = 0;
    // The last row that is not newer than version wins, which is why the rows must ascend.
    for (BaseSizeRow const& row : g_BaseSizes)
        if (version >= row.m_FirstVersion)
            size = row.m_Size;
    return size;
}

// m_TotalSize doubles as the running offset, so the first field lands right behind the base
// configuration. It is initialised from m_BaseSize, which must therefore stay declared before it.
MetadataTagMemoryLayout::MetadataTagMemoryLayout(unsigned int version, MetadataTagType const& type)
    : m_Version(version), m_BaseSize(GetSizeOfTagBaseConfigStr(version)), m_TotalSize(m_BaseSize)
{
    AddFields(version, type, true, m_Fields, m_TotalSize);
}

// One property's field at offset, unless the layout leaves it out.
static void AddField(unsigned int version, MetadataTagType const& type, CZVObjPropertyType const& property,
                     bool configuration, std::vector<MetadataTagMemoryLayout::Field>& fields, unsigned int& offset)
{
    // A property left out takes no room, so later fields move up. Offsets thus differ between
    // versions, and a block must be read with the layout of its own version.
    if ((configuration && property.NoSave()) || !property.IsSupportedOnVersion(version))
        return;
    MetadataTagMemoryLayout::Field field{};
    field.m_PropertyId = property.GetDescResourceId();
    field.m_Name = property.GetName();
    property.GetFieldTypeInformation(field.m_ElemType, field.m_ElementType, field.m_Size);
    field.m_Offset = offset;
    field.m_pModule = &type.GetModule();
    field.m_pProperty = &property;
    offset += field.m_Size;
    fields.push_back(field);
}

// The offset runs on from type to type, so a saved property added to a base moves the fields of
// the types derived from it.
static void AddFields(unsigned int version, MetadataTagType const& type, bool configuration,
                      std::vector<MetadataTagMemoryLayout::Field>& fields, unsigned int& offset)
{
    for (MetadataTagType const* t : TypeChain(type))
        for (CZVObjPropertyType const* property : t->GetProperties())
            AddField(version, *t, *property, configuration, fields, offset);
}

// The alarm and timer records the type registered after exactly `position`
// of its own properties: alarms first, then timers, each in registration
// order.
void MetadataTagDataLayout::AddRecordsAt(unsigned int version, MetadataTagType const& type, size_t position)
{
    // A condition takes one record for each of its count. With count 2 and a total of 20, the
    // records start at 20 and 444 and the total becomes 868.
    for (CMetadataTagAlarm const* condition : type.GetAlarms())
        if (condition->GetPropertiesBefore() == position)
            for (unsigned int i = 0; i < condition->GetCount(); ++i, m_TotalSize += AlarmRecordStride)
                m_Alarms.push_back({m_TotalSize, condition, i});
    for (CMetadataTagTimer const* timer : type.GetTimers())
        if (timer->GetPropertiesBefore() == position && timer->GetVersion() <= version) {
            // The offset is the total so far, so it is recorded before the total grows.
            m_Timers.push_back({m_TotalSize, timer});
            m_TotalSize += TimerRecordSize;
        }
}

// Fields, alarm records and timer records in registration order: each type
// of the chain (bases first) lays out its own properties, and an alarm or
// timer record goes where it was registered among them.
MetadataTagDataLayout::MetadataTagDataLayout(unsigned int version, MetadataTagType const& dataType)
{
    for (MetadataTagType const* t : TypeChain(dataType)) {
        std::vector<CZVObjPropertyType*> const& properties = t->GetProperties();
        // Runs one position past the last property, so that records registered after all of them
        // are placed too. A type without properties still gets its pass for position 0.
        for (size_t position = 0; position <= properties.size(); ++position) {
            AddRecordsAt(version, *t, position);
            if (position == properties.size())
                break;
            AddField(version, *t, *properties[position], false, m_Fields, m_TotalSize);
        }
    }
    if (CMetadataTagRuntimeDataType const* const array = dataType.GetVariableArray()) {
        m_ElementSize = CValueType::GetSize(array->GetElementType());
        // A size of zero is also the mark of a fixed-size type, so such an array would pass for
        // none at all.
        if (m_ElementSize == 0)
            throw std::invalid_argument("run-time data type '" + dataType.GetTypeName() +
                                        "': the array's element type has no size");
        MetadataTagMemoryLayout::Field field{};
        field.m_Name = array->GetMemberName();
        field.m_ElemType = ET_COMPOSITE;
        field.m_ElementType = array->GetElementType();
        // The total covers only the fixed part. With a total of 50 and 4-byte elements, a 70-byte
        // block holds 5 elements.
        field.m_Size = 0;
        field.m_Offset = m_TotalSize;
        field.m_pModule = &dataType.GetModule();
        // The array has no property behind it, so users of a data layout must expect null here.
        field.m_pProperty = nullptr;
        m_Fields.push_back(field);
    }
}

MetadataTagMemoryLayout::Field const* MetadataTagMemoryLayout::FindField(std::string const& name) const
{
    // Fields stand in chain order, so if a derived type repeats a base's field name, the base's
    // field is found.
    for (Field const& field : m_Fields)
        if (field.m_Name == name)
            return &field;
    return nullptr;
}

// The layout kept in map for (version, type), built on first use.
template <class Layout, class Map>
static Layout const& FindOrBuild(std::mutex& lock, Map& map, unsigned int version, MetadataTagType const& type)
{
    // Held during the build as well, so two threads asking for the same key cannot both build it.
    std::lock_guard<std::mutex> guard(lock);
    typename Map::key_type const key{version, &type};
    auto found = map.find(key);
    // The layout is complete before emplace runs, so a throwing constructor leaves the map as it
    // was. The unique_ptr keeps the layout's address fixed, so references handed out earlier
    // survive later insertions.
    if (found == map.end())
        found = map.emplace(key, std::make_unique<Layout>(version, type)).first;
    return *found->second;
}

MetadataTagMemoryLayout const& MetadataTagMemoryLayoutCache::GetMemoryLayoutForMetadataTagType(
    unsigned int version, MetadataTagType const& type)
{
    return FindOrBuild<MetadataTagMemoryLayout>(m_Lock, m_Layouts, version, type);
}

MetadataTagDataLayout const& MetadataTagMemoryLayoutCache::GetDataLayoutForMetadataTagType(
    unsigned int version, MetadataTagType const& dataType)
{
    // Both maps share one lock, so a request for either kind waits while a layout of the other is
    // built.
    return FindOrBuild<MetadataTagDataLayout>(m_Lock, m_DataLayouts, version, dataType);
}

TagConfiguration::TagConfiguration(unsigned int version, std::vector<uint8_t> bytes, std::vector<std::string> texts)
    : m_Version(version), m_Bytes(std::move(bytes)), m_Texts(std::move(texts))
{
}

bool TagConfiguration::LookupString(PointerValue const& pointer, std::string& text) const
{
    text.clear();
    // The offset is an index into the text table, not a byte position in the block.
    if (pointer.m_Area != PointerValue::MemBlockPtr || pointer.m_Offset >= m_Texts.size())
        return false;
    text = m_Texts[pointer.m_Offset];
    return true;
}

bool TagConfiguration::LookupWString(PointerValue const& pointer, std::string& text) const
{
    // Wide and narrow texts lie in the same table as std::string, so both resolve alike.
    return LookupString(pointer, text);
}

bool TagConfiguration::LookupStringAndParseColourValue(PointerValue const& pointer, CColourValue& colour) const
{
    std::string text;
    if (!LookupString(pointer, text))
        return false;
    // Parsed into a local, so that a text that fails to parse leaves colour alone.
    CColourValue parsed;
    if (!parsed.ParseText(text))
        return false;
    colour = parsed;
    return true;
}

PointerValue TagConfiguration::GetPointerAt(unsigned int offset) const
{
    PointerValue pointer{};
    pointer.SetNull();
    // Subtracting after the range test avoids a sum that could wrap in 32 bits. In a 24-byte
    // block, 16 is the last offset accepted.
    if (offset > m_Bytes.size() || m_Bytes.size() - offset < 8)
        return pointer;
    uint8_t const* at = m_Bytes.data() + offset;
    pointer.m_Area = static_cast<uint16_t>(at[0] | (at[1] << 8));
    pointer.m_Frame = static_cast<uint16_t>(at[2] | (at[3] << 8));
    pointer.m_Offset = static_cast<uint32_t>(at[4]) | (static_cast<uint32_t>(at[5]) << 8) |
                       (static_cast<uint32_t>(at[6]) << 16) | (static_cast<uint32_t>(at[7]) << 24);
    return pointer;
}

TagConfiguration BuildTagConfiguration(MetadataTagMemoryLayout const& layout, uint8_t userRightsZone,
                                       std::map<std::string, CValue> const& values)
{
    // Starts from zeros, so the base bytes behind the user-rights zone have a fixed value.
    std::vector<uint8_t> bytes(layout.GetTotalSize(), 0);
    std::vector<std::string> texts;
    if (!bytes.empty())
        bytes[0] = userRightsZone;
    // Follows the layout, not the map: texts enter the table in field order, and values whose
    // names the layout lacks are ignored.
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields()) {
        uint8_t* at = bytes.data() + field.m_Offset;
        auto const given = values.find(field.m_Name);
        if (given != values.end() && WriteField(field, given->second, at, texts))
            continue;
        // Reached both for a missing value and for one WriteField refused. Configuration fields
        // have their property set, so the default is at hand.
        WriteField(field, field.m_pProperty->GetDefaultValue(), at, texts);
    }
    return TagConfiguration(layout.GetVersion(), std::move(bytes), std::move(texts));
}

bool ReadTagConfigurationField(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration,
                               char const* name, void* out, unsigned int size)
{
    // The name becomes a std::string and must not be null. A pointer field is copied out as its
    // stored reference, not as the text.
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    if (field == nullptr || field->m_Size != size || field->m_Offset > configuration.GetSize() ||
        configuration.GetSize() - field->m_Offset < size)
        return false;
    std::memcpy(out, configuration.GetTagConfiguration() + field->m_Offset, size);
    return true;
}
