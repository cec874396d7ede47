/*
 * Reads a tag's values out of two byte blocks, the inherited configuration and the run-time data
 * in m_pData, with layout fields giving each value's offset and type. SetTagType supplies the
 * configuration layout and SetupDataStorage the data layout; until then the lookups find no field.
 * Configuration reads go straight to the block, while data reads run inside a ReadBytes callback
 * so that the bytes hold still. The class also keeps the links between parent and child blocks in
 * step and can check them, and the block sizes, against what is expected.
 */
#include "TagConfigurationAndData.h"

#include "Database.h"
#include "ErrorLog.h"

#include "MetadataTagType.h"
#include "TagBytesMemory.h"
#include "TagDataRecords.h"
#include "CompositeValue.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"
#include "TagDatabaseModule.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "detail/TagDatabaseDetail.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

using TagDatabaseDetail::kGoodQuality;
using TagDatabaseDetail::kFullNamePropertyId;
// Data layouts are requested at this version, whereas the write tag command and the expected sizes
// go by the block's own GetVersion().
constexpr unsigned int kDatabaseVersion = 378;

using Field = MetadataTagMemoryLayout::Field;

// The result points into the layout's own vector, so it lives as long as the layout does. With
// duplicate ids the first field wins.
Field const* FindById(std::vector<Field> const& fields, unsigned int id)
{
    for (Field const& field : fields)
        if (field.m_PropertyId == id)
            return &field;
    return nullptr;
}

Field const* FindByName(std::vector<Field> const& fields, std::string const& name)
{
    for (Field const& field : fields)
        if (field.m_Name == name)
            return &field;
    return nullptr;
}

Field const* FindCanonical(std::vector<Field> const& fields)
{
    // A field may have no property object, hence the null test before IsCanonical.
    for (Field const& field : fields)
        if (field.m_pProperty != nullptr && field.m_pProperty->IsCanonical())
            return &field;
    return nullptr;
}

// A view of bytes the caller holds (and guards) while values are read from
// them: the kit's checked reads without a copy of the block.
class HeldTagBytes final : public TagBytesMemory {
public:
    HeldTagBytes(uint8_t const* bytes, size_t length) : m_pBytes(bytes), m_Length(length) {}

protected:
    // An empty unique_lock holds no mutex, so the base class's reads take no lock of their own.
    std::unique_lock<std::mutex> LockBytes() const override { return {}; }
    uint8_t const* GetBytes(size_t& length) const override
    {
        length = m_Length;
        return m_pBytes;
    }

private:
    uint8_t const* m_pBytes;
    size_t m_Length;
};

// Reads a field out of the block's bytes; false, value unchanged, when the
// field lies outside them.
bool ReadField(uint8_t const* bytes, size_t size, Field const& field, CValue& value)
{
    if (size == 0)
        return false;
    // Read into a local first, so that a failed read cannot leave the caller's value half changed.
    CValue read;
    if (!HeldTagBytes(bytes, size).GetValueAtOffset(field.m_Offset, field.m_ElemType, field.m_Size, read))
        return false;
    value = std::move(read);
    return true;
}

// The data block's quality and time (ms); false when the block is shorter
// than its header.
bool ReadQualityAndTimestamp(uint8_t const* bytes, size_t size, uint16_t& quality, int64_t* timestamp)
{
    if (size < MetadataTagDataLayout::HeaderSize)
        return false;
    // memcpy copies the header fields without requiring the bytes to be aligned for their types.
    std::memcpy(&quality, bytes + MetadataTagDataLayout::QualityOffset, sizeof quality);
    if (timestamp != nullptr)
        std::memcpy(timestamp, bytes + MetadataTagDataLayout::TimeOffset, sizeof *timestamp);
    return true;
}

// The tag command clients write values with at this version, or none.
std::string WriteTagCommandOf(MetadataTagType const& type, unsigned int version)
{
    CMetadataTagCommand const* const command = type.GetWriteTagCommand(version);
    return command != nullptr ? command->GetName() : std::string();
}

// Formats twice: the first pass only measures, the second writes. For "%d" with 42, n is 2, the
// string gets two characters and the size passed is 3, the last being the string's own terminator.
// A formatting error gives the empty text.
std::string Printf(char const* format, auto... args)
{
    int const n = std::snprintf(nullptr, 0, format, args...);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

} // namespace

// Starts with a block of zero bytes, so m_pData is never null and reads need no test for it.
CTagConfigurationAndData::CTagConfigurationAndData(CTagManager& manager)
    : TagConfiguration(0, {}, {}), m_pManager(&manager), m_pData(std::make_unique<CTagDataMemoryBlock>(0))
{
}

CTagConfigurationAndData::~CTagConfigurationAndData()
{
    if (m_pParent != nullptr)
        m_pParent->m_Children.erase(this);
    for (CTagConfigurationAndData* child : m_Children) {
        // Cleared directly, not through SetParentTagConfiguration(nullptr), which would erase the
        // child from m_Children while this loop walks it.
        child->m_pParent = nullptr;
        child->SetParentConfiguration(nullptr);
    }
}

void CTagConfigurationAndData::SetParentTagConfiguration(CTagConfigurationAndData* parent)
{
    if (parent == m_pParent)
        return;
    // Leaves the old set before joining the new one, so the block is never in two child sets; both
    // parent pointers follow below.
    if (m_pParent != nullptr)
        m_pParent->m_Children.erase(this);
    if (parent != nullptr)
        parent->m_Children.insert(this);
    m_pParent = parent;
    SetParentConfiguration(parent);
}

void CTagConfigurationAndData::SetTagType(MetadataTagType const* type, MetadataTagMemoryLayout const* layout)
{
    // Both are borrowed pointers and must outlive their use here. The data block and its layout do
    // not change; SetupDataStorage handles those.
    m_pTagType = type;
    m_pLayout = layout;
}

void CTagConfigurationAndData::ReplaceConfiguration(TagConfiguration const& built)
{
    // Saved by value because the assignment below overwrites the whole base part.
    std::string fullName = GetFullName();
    std::string parentName = GetParentFullName();
    int64_t const timestamp = GetTimestamp();
    // Assigns the base part only: tag type, both layouts, data block and children stay as they
    // are, so a configuration of another type also needs SetTagType and SetupDataStorage.
    static_cast<TagConfiguration&>(*this) = built;
    SetFullName(std::move(fullName));
    SetParentFullName(std::move(parentName));
    // The assignment also brought in the built block's parent pointer; this sets it back to agree
    // with m_pParent.
    SetParentConfiguration(m_pParent);
    SetTimestamp(timestamp);
}

void CTagConfigurationAndData::SetupDataStorage(MetadataTagMemoryLayoutCache& cache, CZVObject const& object,
                                                MetadataTagType const& type)
{
    // Comes before the test for a run-time data type, so a type without run-time data has its
    // command recorded too.
    m_pData->SetWriteTagCommand(WriteTagCommandOf(type, GetVersion()));
    MetadataTagType const* const dataType = type.GetRuntimeDataType(true);
    if (dataType == nullptr) {
        AllocateData(nullptr, 0);
        return;
    }
    MetadataTagDataLayout const& layout = cache.GetDataLayoutForMetadataTagType(kDatabaseVersion, *dataType);
    // Summed in 64 bits so that the limit test sees the true size. A fixed part of 16 bytes with 3
    // elements of 8 gives 40; 600,000,000 elements of 8 bytes give over 4.8 billion, which 32 bits
    // would wrap but the test below rejects.
    uint64_t size = layout.GetTotalSize();
    if (!layout.IsFixedSize())
        size += uint64_t{dataType->GetVariableArraySize(object)} * layout.GetVariableArrayElementSize();
    if (size > std::numeric_limits<unsigned int>::max())
        throw std::length_error("tag '" + GetFullName() + "': the run-time data block would exceed 4 GiB");
    // A rebuild that keeps the layout and the size keeps the bytes: the
    // value, quality, time and alarm state are the running tag's, and a tag
    // that is only renamed, moved or rebuilt beside others keeps them.
    if (m_pDataLayout == &layout && GetDataSize() == size)
        return;
    // Reached when the size or the layout object differs. Layouts are compared by address, so
    // keeping the bytes relies on the cache returning the same object for the same type. The cast
    // loses nothing after the limit test.
    AllocateData(&layout, static_cast<unsigned int>(size));
}

void CTagConfigurationAndData::AllocateData(MetadataTagDataLayout const* layout, unsigned int size)
{
    // The block is reset in place, never replaced: a running tag keeps a
    // pointer to it across a rebuild of its configuration.
    m_pData->Reset(size);
    m_pDataLayout = layout;
}

Field const* CTagConfigurationAndData::FindFieldByPropertyId(unsigned int id) const
{
    Field const* field = m_pLayout != nullptr ? FindById(m_pLayout->GetFields(), id) : nullptr;
    if (field == nullptr && m_pDataLayout != nullptr)
        field = FindById(m_pDataLayout->GetFields(), id);
    return field;
}

// isDataField tells which block the field's offset belongs to; reading it from the other block
// would give unrelated bytes. It is false too when the answer is null.
Field const* CTagConfigurationAndData::GetCanonicalField(bool& isDataField) const
{
    if (m_pDataLayout != nullptr) {
        if (Field const* field = FindCanonical(m_pDataLayout->GetFields())) {
            isDataField = true;
            return field;
        }
    }
    isDataField = false;
    if (m_pLayout == nullptr)
        return nullptr;
    Field const* field = FindCanonical(m_pLayout->GetFields());
    return field != nullptr ? field : FindById(m_pLayout->GetFields(), kFullNamePropertyId);
}

bool CTagConfigurationAndData::GetConfigurationField(Field const& field, CValue& value) const
{
    return ReadField(GetTagConfiguration(), GetSize(), field, value);
}

bool CTagConfigurationAndData::GetConfigurationValue(Field const& field, CValue& value) const
{
    bool const text = field.m_ElementType == ET_STRING || field.m_ElementType == ET_WSTRING;
    // Only a pointer to narrow or wide text is followed; other pointers are read as plain fields.
    if (field.m_ElemType != ET_POINTER || !text)
        return GetConfigurationField(field, value);
    // The sum is made in 64 bits so a large offset cannot wrap. A field of 8 bytes at offset 96
    // needs a block of at least 104, and this must be known before GetPointerAt reads there.
    if (uint64_t(field.m_Offset) + field.m_Size > GetSize())
        return false;
    PointerValue const pointer = GetPointerAt(field.m_Offset);
    std::string found;
    bool const ok = field.m_ElementType == ET_STRING ? LookupString(pointer, found) : LookupWString(pointer, found);
    // A failed lookup is an error only for a non-null reference; a null one goes on with `found`
    // empty.
    if (!ok && !pointer.IsNull())
        return false;
    // Masks after the lookup, because the mask depends on whether there is any text.
    if (IsPasswordField(field))
        MaskPasswordText(found);
    value.SetString(found, field.m_ElementType);
    return true;
}

bool CTagConfigurationAndData::IsPasswordField(Field const& field)
{
    // dynamic_cast of a null pointer gives null, so a field without a property counts as no
    // password field.
    return dynamic_cast<CZVObjPropertyTypePassword const*>(field.m_pProperty) != nullptr;
}

void CTagConfigurationAndData::MaskPasswordText(std::string& text)
{
    if (!text.empty())
        text = CDatabase::kMaskedPassword;
}

bool CTagConfigurationAndData::GetDataField(Field const& field, CValue& value) const
{
    return m_pData->ReadBytes(
        [&](uint8_t const* bytes, size_t size) { return ReadDataField(bytes, size, field, value); });
}

// Works on bytes already held, so that GetDataFieldQualityAndTimestamp can read value and header
// in one ReadBytes call.
bool CTagConfigurationAndData::ReadDataField(uint8_t const* bytes, size_t size, Field const& field,
                                             CValue& value) const
{
    if (field.m_ElemType != ET_COMPOSITE)
        return ReadField(bytes, size, field, value);
    // The variable array: the elements after the layout's fixed part. The
    // value gets its own copy of them: the block may be reallocated while
    // the value lives.
    unsigned int const elementSize = CValueType::GetSize(field.m_ElementType);
    size_t const fixedSize = m_pDataLayout != nullptr ? m_pDataLayout->GetTotalSize() : 0;
    // Guards the arithmetic below: a zero element size would divide by zero, and the unsigned
    // subtractions would wrap if the block were shorter than the fixed part or the offset.
    if (elementSize == 0 || size < fixedSize || field.m_Offset > size)
        return false;
    // The count comes from the block's size, not from a stored number: 40 bytes with a fixed part
    // of 16 and elements of 4 hold 6. Leftover bytes too few for an element are ignored.
    size_t const count = (size - fixedSize) / elementSize;
    // The elements must also fit after the field's own offset. In that block, offset 16 leaves
    // room for 6, but offset 20 leaves room for 5 and the read fails.
    if (count > (size - field.m_Offset) / elementSize)
        return false;
    auto* composite = new CCompositeValue(field.m_ElementType, static_cast<unsigned int>(count),
                                          count != 0 ? bytes + field.m_Offset : nullptr);
    value.SetCompositeValue(composite);
    return true;
}

// The first layout with a matching field decides: if a configuration field is found but cannot be
// read, the answer is false and the data layout is not tried.
bool CTagConfigurationAndData::ReadFirstField(
    std::function<Field const*(std::vector<Field> const&)> const& find, CValue& value) const
{
    if (m_pLayout != nullptr)
        if (Field const* field = find(m_pLayout->GetFields()))
            return GetConfigurationField(*field, value);
    if (m_pDataLayout != nullptr)
        if (Field const* field = find(m_pDataLayout->GetFields()))
            return GetDataField(*field, value);
    return false;
}

bool CTagConfigurationAndData::GetPropertyValue(std::string const& name, CValue& value) const
{
    return ReadFirstField([&](std::vector<Field> const& fields) { return FindByName(fields, name); }, value);
}

bool CTagConfigurationAndData::GetPropertyValue(unsigned int id, CValue& value) const
{
    bool isDataField = false;
    // Only the canonical field's types are needed, to describe the item's value, so isDataField
    // goes unused.
    Field const* canonical = GetCanonicalField(isDataField);
    // Asked before the layouts, so an id answered here hides a layout field with the same id.
    if (TagDataRecords::ReadStandardProperty(
            id, canonical != nullptr, canonical != nullptr ? canonical->m_ElemType : ET_UNDEFINED,
            canonical != nullptr ? canonical->m_ElementType : ET_UNDEFINED, !m_pData->GetWriteTagCommand().empty(),
            value))
        return true;
    return ReadFirstField([&](std::vector<Field> const& fields) { return FindById(fields, id); }, value);
}

void CTagConfigurationAndData::GetConfigurationPseudoFolderFullName(std::string& out) const
{
    out = GetFullName().empty() ? "<Configuration>" : GetFullName() + ".<Configuration>";
}

bool CTagConfigurationAndData::GetQualityAndTimestamp(uint16_t& quality, int64_t* timestamp) const
{
    bool const read = m_pData->ReadBytes([&](uint8_t const* bytes, size_t size) {
        return ReadQualityAndTimestamp(bytes, size, quality, timestamp);
    });
    // Covers any block shorter than the header, not just an empty one. The failed read wrote
    // neither output, so both are filled in here.
    if (!read) {
        quality = kGoodQuality;
        if (timestamp != nullptr)
            *timestamp = GetTimestamp();
    }
    return read;
}

bool CTagConfigurationAndData::GetDataFieldQualityAndTimestamp(Field const& field, CValue& value, uint16_t& quality,
                                                               int64_t& timestamp) const
{
    // Kept apart from the result: the header can be readable when the field is not, and then the
    // block's own quality and time are still given with a false answer.
    bool header = false;
    bool const read = m_pData->ReadBytes([&](uint8_t const* bytes, size_t size) {
        header = ReadQualityAndTimestamp(bytes, size, quality, &timestamp);
        return ReadDataField(bytes, size, field, value);
    });
    if (!header) {
        quality = kGoodQuality;
        timestamp = GetTimestamp();
    }
    return read;
}

// Reports at most one mismatch per call, and calls report only when m_pTagType is set, so the
// callbacks below use it without a test.
void CTagConfigurationAndData::ForEachSizeMismatch(
    std::function<void(char const* which, unsigned int actual, unsigned int expected)> const& report) const
{
    if (m_pTagType == nullptr || m_pTagType->GetCreatable() == nullptr)
        return;
    unsigned int configurationSize = 0;
    unsigned int dataSize = 0;
    m_pTagType->GetCreatable()->GetSizes(GetVersion(), configurationSize, dataSize);
    // The layout's total is compared with the type's own size plus the base part's: 40 from
    // GetSizes and a base of 24 expect 64.
    configurationSize += GetSizeOfTagBaseConfigStr(GetVersion());
    // The data sizes are compared only if the configuration raised no report, and an expected data
    // size of 0 skips them.
    if (m_pLayout != nullptr && m_pLayout->GetTotalSize() != configurationSize)
        report("Configuration", m_pLayout->GetTotalSize(), configurationSize);
    else if (dataSize != 0 && m_pDataLayout != nullptr && m_pDataLayout->GetTotalSize() != dataSize)
        report("Data", m_pDataLayout->GetTotalSize(), dataSize);
}

void CTagConfigurationAndData::ValidateSizesWithTagManagerBaseTag(std::vector<std::string>& errors) const
{
    ForEachSizeMismatch([&](char const* which, unsigned int actual, unsigned int expected) {
        std::string text;
        g_TagDatabaseModule.FormatResourceString(CZVLocale(), text, 873, m_pTagType->GetTypeName().c_str(), which,
                                                 static_cast<int>(actual), static_cast<int>(expected));
        errors.push_back(std::move(text));
    });
}

void CTagConfigurationAndData::ValidateSizesWithTagManagerBaseTag(CErrorLog& errors) const
{
    ForEachSizeMismatch([&](char const* which, unsigned int actual, unsigned int expected) {
        errors.LogError(g_TagDatabaseModule, 873, m_pTagType->GetTypeName().c_str(), which,
                        static_cast<int>(actual), static_cast<int>(expected));
    });
}

// Recurses down the tree, handing each child this block and its full name as the expected parent;
// the caller supplies those for the topmost block.
bool CTagConfigurationAndData::ValidateTagConfigurationAndData(std::string const& expectedParentName,
                                                               CTagConfigurationAndData const* expectedParent,
                                                               std::vector<std::string>& log) const
{
    bool valid = true;
    char const* const name = GetFullName().c_str();
    if (GetParentFullName() != expectedParentName) {
        log.push_back(Printf("TagConfigAndData '%s', expected parent name is '%s', but actual parent name is '%s'",
                             name, expectedParentName.c_str(), GetParentFullName().c_str()));
        valid = false;
    }
    if (m_pParent != expectedParent) {
        log.push_back(Printf("TagConfigAndData '%s', expected parent is %p, but actual parent is %p", name,
                             static_cast<void const*>(expectedParent), static_cast<void const*>(m_pParent)));
        valid = false;
    }
    // Compares the base class's own parent pointer with m_pParent; the two are set separately and
    // could drift apart.
    if (GetParentConfiguration() != m_pParent) {
        log.push_back(Printf("TagConfigAndData '%s', TagConfig parent is %p, but TagConfigAndData parent is %p", name,
                             static_cast<void const*>(GetParentConfiguration()), static_cast<void const*>(m_pParent)));
        valid = false;
    }
    for (CTagConfigurationAndData const* child : m_Children)
        valid = child->ValidateTagConfigurationAndData(GetFullName(), this, log) && valid;
    return valid;
}
