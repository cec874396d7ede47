/*
 * Builds a Logix controller's symbol and structure tables, then answers lookups on them. Symbols
 * are added first; each structure type queues its template id, and each template's header must be
 * stored before its name and members, whose own structure types queue further ids until none is
 * left. ResolveDataTypes then links symbols and members to their definitions and builds the member
 * name indexes, and lookups by member name depend on both. Address resolution walks those links
 * from a symbol through its members, summing byte offsets, while browsing and dumping follow the
 * same links to list entries and type names.
 */
#include "AllenBradleyLogixTagMetadata.h"

#include "DataAddressABLogixTag.h"
#include "IOTxFrameBuffer.h"
#include "TextInputZVString.h"

#include <cstdint>
#include <cstdio>

namespace {

// One row per elementary type. The icon is kept as a plain number and cast to TagIcon by
// GetTypeIcon.
struct ABLogixBuiltinType {
    uint8_t m_Code;
    char const* m_Name;
    uint8_t m_Size;
    ElementaryType m_ValueType;
    uint8_t m_Icon;
};

// BYTE, WORD, DWORD and LWORD take the value types of the unsigned integers of the same size, so
// they decode as numbers and not as bit sets.
constexpr ABLogixBuiltinType ABLogixBuiltinTypes[] = {
    {0xC1, "BOOL", 1, ET_BOOL, 7},     {0xC2, "SINT", 1, ET_SINT, 4},
    {0xC3, "INT", 2, ET_INT, 4},       {0xC4, "DINT", 4, ET_DINT, 5},
    {0xC5, "LINT", 8, ET_LINT, 10},    {0xC6, "USINT", 1, ET_USINT, 4},
    {0xC7, "UINT", 2, ET_UINT, 4},     {0xC8, "UDINT", 4, ET_UDINT, 5},
    {0xC9, "ULINT", 8, ET_ULINT, 10},  {0xCA, "REAL", 4, ET_REAL, 8},
    {0xCB, "LREAL", 8, ET_LREAL, 8},   {0xD1, "BYTE", 1, ET_USINT, 4},
    {0xD2, "WORD", 2, ET_UINT, 4},     {0xD3, "DWORD", 4, ET_UDINT, 5},
    {0xD4, "LWORD", 8, ET_ULINT, 10},  {0xDA, "SHORT_STRING", 81, ET_STRING, 9},
};

ABLogixBuiltinType const* FindABLogixBuiltin(uint16_t type)
{
    // Structures must be ruled out before the low byte is compared: their low bits hold a template
    // id, and an id ending in C4 would otherwise pass for a DINT.
    if (AllenBradleyLogixType::IsStruct(type))
        return nullptr;
    // Only the low byte selects the row, so array bits do not matter: 0x20C4 finds DINT just as
    // 0x00C4 does.
    uint8_t const code = static_cast<uint8_t>(type & 0xFF);
    for (ABLogixBuiltinType const& entry : ABLogixBuiltinTypes)
        if (entry.m_Code == code)
            return &entry;
    return nullptr;
}

// The two member types that mark a structure as a string: a DINT length, then a SINT with an array
// bit set (0x2000 + 0xC2). IsStringType compares them exactly, array bit included.
constexpr uint16_t ABLogixStringLengthType = 0xC4;
constexpr uint16_t ABLogixStringDataType = 0x20C2;
// A symbol or member type without its array bits.
constexpr uint16_t ABLogixElementMask = 0x9FFF;

// Joins the indexes with commas, so {1, 2} gives "[1,2]". A count of 0 would give "[]", which is
// why callers check for indexes or dimensions first.
std::string FormatIndexText(unsigned int count, uint32_t const* indexes)
{
    std::string text = "[";
    for (unsigned int i = 0; i < count; ++i) {
        if (i != 0)
            text += ',';
        text += std::to_string(indexes[i]);
    }
    return text + "]";
}

} // namespace

namespace AllenBradleyLogixType {

// Null for a structure as well as for an unlisted code; FormatTypeName relies on this to fall
// through to its unknown-type text.
char const* GetBuiltinTypeName(uint16_t type)
{
    ABLogixBuiltinType const* entry = FindABLogixBuiltin(type);
    return entry != nullptr ? entry->m_Name : nullptr;
}

// Falls back to 1, not 0, for structures and unlisted codes. A caller that needs a structure's
// real size must take it from the definition, as GetTypeSize does.
unsigned int GetBuiltinTypeSize(uint16_t type)
{
    ABLogixBuiltinType const* entry = FindABLogixBuiltin(type);
    return entry != nullptr ? entry->m_Size : 1;
}

ElementaryType GetBuiltinValueType(uint16_t type)
{
    ABLogixBuiltinType const* entry = FindABLogixBuiltin(type);
    return entry != nullptr ? entry->m_ValueType : ET_UNDEFINED;
}

// Array bits alone are enough to make a folder. Callers that want the icon of a single element
// clear those bits with ABLogixElementMask first: 0x20C4 gives a folder, 0x00C4 the DINT icon.
TagIcon GetTypeIcon(uint16_t type)
{
    if (IsStruct(type) || DimensionCount(type) != 0)
        return IconFolder;
    ABLogixBuiltinType const* entry = FindABLogixBuiltin(type);
    return entry != nullptr ? static_cast<TagIcon>(entry->m_Icon) : IconOther;
}

} // namespace AllenBradleyLogixType

using namespace AllenBradleyLogixType;

void AllenBradleyLogixTypeInfo::AppendTypeCodeToTxFrame(IOTxFrameBuffer& frame) const
{
    // For a structure two words go out, the prefix and then m_Type, which GetTypeInfo has filled
    // with the structure handle rather than a symbol type. An elementary type is its code alone.
    if (IsStruct())
        frame.PutUint16LE(StructurePrefix);
    frame.PutUint16LE(m_Type);
}

// A structure without a definition has size 0, unlike an unlisted elementary type, which counts as
// 1.
unsigned int GetTypeSize(uint16_t type, SymbolDefinition const* definition)
{
    if (IsStruct(type))
        return definition != nullptr ? definition->m_Size : 0;
    return GetBuiltinTypeSize(type);
}

// --- members and definitions -------------------------------------------------------

bool StructMember::IsString() const
{
    // An array of strings is not a string itself; only its elements are. The answer is false until
    // ResolveDataTypes has linked the definition.
    return m_pDefinition != nullptr && m_pDefinition->IsStringType() && !IsArray();
}

AllenBradleyLogixTypeInfo StructMember::GetTypeInfo() const
{
    if (IsStruct(m_Type)) {
        if (m_pDefinition != nullptr)
            return m_pDefinition->GetTypeInfo();
        // With the definition missing, the handle and size stay 0 but the template id is kept, so
        // the type can still be recognised as a structure.
        return {1, 0, static_cast<uint16_t>(m_Type & TemplateMask), 0};
    }
    // Clearing the array bits makes the result describe one element. ApplyABLogixOperators
    // multiplies this size by an index, so it must not be the size of the whole array.
    uint16_t const type = m_Type & ABLogixElementMask;
    return {0, type, 0, GetBuiltinTypeSize(type)};
}

// Recognises strings by layout, not by name: exactly two members, the length first and the
// characters second. Any further member, or the reverse order, makes it an ordinary structure.
bool SymbolDefinition::IsStringType() const
{
    return m_Members.size() == 2 && m_Members[0].m_Type == ABLogixStringLengthType &&
           m_Members[1].m_Type == ABLogixStringDataType;
}

// Searches m_Index, not the member list, so names are found only after RebuildMemberIndex has run;
// the pointer refers into m_Members and is lost when that list is assigned again.
StructMember const* SymbolDefinition::FindMember(std::string const& name) const
{
    auto const found = m_Index.find(name);
    return found != m_Index.end() ? &m_Members[found->second] : nullptr;
}

void SymbolDefinition::RebuildMemberIndex()
{
    m_Index.clear();
    // The index stores positions, not pointers. When a name occurs twice, emplace keeps the first
    // member and the later one cannot be reached by name.
    for (unsigned int i = 0; i < m_Members.size(); ++i)
        m_Index.emplace(m_Members[i].m_Name, i);
}

AllenBradleyLogixTypeInfo SymbolDefinition::GetTypeInfo() const
{
    return {1, m_StructureHandle, m_TemplateId, m_Size};
}

// Two passes put the folders ahead of the leaves, each group in member order. The position passed
// with an entry is its full address, which BrowseItems can parse when that entry is opened.
void SymbolDefinition::BrowseMembers(std::string const& position, CTagPropertyEnumeration& entries) const
{
    for (StructMember const& member : m_Members)
        if (member.IsBrowseFolder())
            entries.AddEnumValue(true, IconFolder, member.m_Name, position + "." + member.m_Name);
    for (StructMember const& member : m_Members) {
        // A string is a structure underneath, so GetTypeIcon would show it as a folder; it is
        // listed as a leaf with a neutral icon instead.
        if (member.IsString())
            entries.AddEnumValue(false, IconOther, member.m_Name, position + "." + member.m_Name);
        else if (!member.IsBrowseFolder())
            entries.AddEnumValue(false, GetTypeIcon(member.m_Type), member.m_Name, position + "." + member.m_Name);
    }
}

// --- symbols -----------------------------------------------------------------------

uint64_t LogixSymbol::GetTotalArrayElements() const
{
    // Three 32-bit counts from the controller may exceed 64 bits: the total
    // stays at the largest value rather than wrapping to a small one.
    uint64_t total = 1;
    // Without dimensions the loop does not run and the total is 1. A zero dimension makes the
    // total 0, and it is tested before the division that uses it.
    for (unsigned int i = 0; i < GetArrayIndexCount() && i < 3; ++i) {
        if (m_Dimensions[i] != 0 && total > UINT64_MAX / m_Dimensions[i])
            return UINT64_MAX;
        total *= m_Dimensions[i];
    }
    return total;
}

AllenBradleyLogixTypeInfo LogixSymbol::GetLogixTypeInfo() const
{
    if (IsStruct()) {
        if (m_pDefinition != nullptr)
            return m_pDefinition->GetTypeInfo();
        return {1, 0, static_cast<uint16_t>(m_Type & TemplateMask), 0};
    }
    // As for members, the array bits are dropped and the size is that of one element, whatever the
    // dimensions.
    uint16_t const type = m_Type & ABLogixElementMask;
    return {0, type, 0, GetBuiltinTypeSize(type)};
}

// --- building ----------------------------------------------------------------------

void AllenBradleyLogixTagMetadata::AddSymbol(uint32_t instanceId, std::string const& name, uint16_t type,
                                             uint16_t elementSize, uint32_t const dimensions[3])
{
    // Adding a name again overwrites the earlier entry instead of creating a second one.
    LogixSymbol& symbol = m_Symbols[name];
    symbol.m_InstanceId = instanceId;
    symbol.m_Type = type;
    symbol.m_ElementSize = elementSize;
    for (unsigned int i = 0; i < 3; ++i)
        symbol.m_Dimensions[i] = dimensions[i];
    // The link is cleared even for a known template, so ResolveDataTypes has to run after the last
    // symbol is added.
    symbol.m_pDefinition = nullptr;
    AddPendingTemplate(type);
}

void AllenBradleyLogixTagMetadata::AddPendingTemplate(uint16_t type)
{
    if (!IsStruct(type))
        return;
    uint16_t const id = type & TemplateMask;
    // Template 0 cannot be read (0 ends the pending list); it stays missing.
    if (id != 0 && m_Definitions.count(id) == 0)
        m_Pending.insert(id);
}

// Hands out one queued id and removes it at once; 0 means that nothing is queued. Members stored
// for that template may queue more ids, so 0 is final only once the last template handed out has
// been stored.
uint16_t AllenBradleyLogixTagMetadata::GetNextPendingSymbolTemplate()
{
    if (m_Pending.empty())
        return 0;
    uint16_t const id = *m_Pending.begin();
    m_Pending.erase(m_Pending.begin());
    return id;
}

// Stores the header and makes room for memberCount blank members, which SetSymbolTemplateMember
// fills by index. A repeated header is accepted until the first member is stored; after that it
// returns false, so that filled members are not wiped.
bool AllenBradleyLogixTagMetadata::SetSymbolTemplate(uint16_t instanceId, uint16_t handle, uint16_t memberCount,
                                                     uint32_t size)
{
    SymbolDefinition& definition = m_Definitions[instanceId];
    if (definition.m_bHasMembers)
        return false;
    definition.m_TemplateId = instanceId;
    definition.m_StructureHandle = handle;
    definition.m_MemberCount = memberCount;
    definition.m_Size = size;
    definition.m_Members.assign(memberCount, StructMember{});
    // The id may have been queued again after it was handed out, by a symbol or member added
    // before this definition existed. Without the erase the template would be handed out twice.
    m_Pending.erase(instanceId);
    return true;
}

bool AllenBradleyLogixTagMetadata::SetSymbolTemplateName(uint16_t instanceId, std::string const& name)
{
    auto const found = m_Definitions.find(instanceId);
    if (found == m_Definitions.end())
        return false;
    found->second.m_Name = name;
    return true;
}

bool AllenBradleyLogixTagMetadata::SetSymbolTemplateMember(uint16_t instanceId, unsigned int index,
                                                           std::string const& name, uint16_t info, uint16_t type,
                                                           uint32_t offset)
{
    auto const found = m_Definitions.find(instanceId);
    // Refuses a member whose header has not come yet, or whose index is not below the header's
    // member count.
    if (found == m_Definitions.end() || index >= found->second.m_Members.size())
        return false;
    StructMember& member = found->second.m_Members[index];
    member.m_Name = name;
    member.m_Info = info;
    member.m_Type = type;
    member.m_Offset = offset;
    // For an array info is the element count: ten INTs give 2 * 10 = 20 bytes. For a structure the
    // built-in size is just the fallback of 1, and ResolveDataTypes replaces the result.
    member.m_Size = GetBuiltinTypeSize(type) * (member.IsArray() ? info : 1u);
    // From the first stored member on, SetSymbolTemplate refuses to replace this definition.
    found->second.m_bHasMembers = true;
    AddPendingTemplate(type);
    return true;
}

SymbolDefinition const* AllenBradleyLogixTagMetadata::FindDefinition(uint16_t templateId) const
{
    auto const found = m_Definitions.find(templateId);
    return found != m_Definitions.end() ? &found->second : nullptr;
}

// Links every structure symbol and member to its definition and returns how many links failed. It
// counts uses, not templates: two symbols and one member of the same absent template give 3.
int AllenBradleyLogixTagMetadata::ResolveDataTypes()
{
    int missing = 0;
    for (auto& [name, symbol] : m_Symbols) {
        if (!symbol.IsStruct())
            continue;
        symbol.m_pDefinition = FindDefinition(symbol.m_Type & TemplateMask);
        if (symbol.m_pDefinition == nullptr)
            ++missing;
    }
    for (auto& [id, definition] : m_Definitions) {
        // Members are complete by now, so this is where their names become searchable for address
        // resolution.
        definition.RebuildMemberIndex();
        for (StructMember& member : definition.m_Members) {
            if (!IsStruct(member.m_Type))
                continue;
            member.m_pDefinition = FindDefinition(member.m_Type & TemplateMask);
            if (member.m_pDefinition == nullptr) {
                ++missing;
                continue;
            }
            // Uses the size from the template's header, not a sum over its members, so the order
            // in which definitions are visited does not matter. An array of 10 structures of 88
            // bytes gets 880.
            member.m_Size = member.m_pDefinition->m_Size * (member.IsArray() ? member.m_Info : 1u);
        }
    }
    return missing;
}

// The definition may be null, in which case a structure is looked up by its template id. Whatever
// still has no name is printed as its hexadecimal type, so the result can always be shown.
std::string AllenBradleyLogixTagMetadata::FormatTypeName(uint16_t type, SymbolDefinition const* definition) const
{
    if (IsStruct(type)) {
        if (definition == nullptr)
            definition = FindDefinition(type & TemplateMask);
        if (definition != nullptr)
            return definition->m_Name;
    } else if (char const* name = GetBuiltinTypeName(type)) {
        return name;
    }
    char text[40];
    std::snprintf(text, sizeof text, "** Unknown type %04X **", type);
    return text;
}

// Passes one line at a time to the callback: each symbol as VAR, then each definition as STRUCT
// followed by its members, indented by a tab. Dimensions 10 and 5 print as "Array [0..9,0..4] Of
// ".
void AllenBradleyLogixTagMetadata::DumpInformation(std::function<void(std::string const&)> const& line) const
{
    char text[64];
    for (auto const& [name, symbol] : m_Symbols) {
        std::string type;
        unsigned int const count = symbol.GetArrayIndexCount();
        if (count != 0) {
            type = "Array [";
            for (unsigned int i = 0; i < count && i < 3; ++i) {
                // A dimension is a 32-bit count from the controller: its
                // upper bound is printed in 64 bits (-1 for an empty one).
                std::snprintf(text, sizeof text, "%s0..%lld", i != 0 ? "," : "",
                              static_cast<long long>(symbol.m_Dimensions[i]) - 1);
                type += text;
            }
            type += "] Of ";
        }
        type += FormatTypeName(symbol.m_Type, symbol.m_pDefinition);
        std::snprintf(text, sizeof text, ", InstanceID %04X", symbol.m_InstanceId);
        line("VAR " + name + " : " + type + text);
    }
    for (auto const& [id, definition] : m_Definitions) {
        // At its longest this text has 56 characters (two 4-digit ids and a 10-digit size), which
        // fits the buffer. The name is of unknown length and is therefore joined outside it.
        std::snprintf(text, sizeof text, ", InstanceID %04X, StructureHandle %04X, Size %u", definition.m_TemplateId,
                      definition.m_StructureHandle, definition.m_Size);
        line("STRUCT " + definition.m_Name + text);
        for (StructMember const& member : definition.m_Members) {
            std::string entry = "\t" + member.m_Name + " : ";
            if (member.IsArray()) {
                std::snprintf(text, sizeof text, "Array [0..%d] Of ", static_cast<int>(member.m_Info) - 1);
                entry += text;
            }
            // For a BOOL member info is the bit number, so bit 3 prints as "BOOL:3".
            if (!IsStruct(member.m_Type) && (member.m_Type & 0xFF) == Bool) {
                std::snprintf(text, sizeof text, "BOOL:%d", member.m_Info);
                entry += text;
            } else {
                entry += FormatTypeName(member.m_Type & ABLogixElementMask, member.m_pDefinition);
            }
            line(entry);
        }
    }
}

// --- resolution --------------------------------------------------------------------

namespace {

// Applies member steps from the current type and definition.
template <typename Iterator>
int ApplyABLogixOperators(Iterator begin, Iterator end, AllenBradleyLogixTypeInfo& type,
                          SymbolDefinition const*& definition, uint32_t& offset, int& bit)
{
    for (Iterator op = begin; op != end; ++op) {
        // Reached when a step follows an elementary member, or a structure whose definition was
        // not found. On this and the next error the references keep what the earlier steps left in
        // them, so they mean something only with LogixAddressOk.
        if (definition == nullptr)
            return LogixMemberOnNonStruct;
        StructMember const* member = definition->FindMember(op->GetStructMember());
        if (member == nullptr)
            return LogixMemberNotFound;
        type = member->GetTypeInfo();
        offset += member->m_Offset;
        // A BOOL member is one bit of the data at its offset, and info tells which one. Other
        // members leave bit as the caller set it.
        if (!IsStruct(member->m_Type) && (member->m_Type & 0xFF) == Bool)
            bit = member->m_Info;
        definition = member->m_pDefinition;
        // type now describes one element of this member, so a member at offset 8 with 4-byte
        // elements and index 3 ends at 8 + 3 * 4 = 20.
        if (op->HasArray())
            offset += type.m_Size * op->GetArrayIndex().GetIndex();
    }
    return LogixAddressOk;
}

} // namespace

// Splits an address into the symbol to read and the place of the value within it. For
// "Tank[1].Level" the symbol part is set from the tag name, and byteOffset is the offset of Level
// alone: indexes on the tag name add nothing to it.
int AllenBradleyLogixTagMetadata::FindDataAddress(DataAddressABLogixTag const& address,
                                                  DataAddressABLogixTag& symbolAddress, uint32_t& instanceId,
                                                  AllenBradleyLogixTypeInfo& symbolType,
                                                  AllenBradleyLogixTypeInfo& tagType, uint32_t& byteOffset,
                                                  int& bit) const
{
    auto const found = m_Symbols.find(address.GetTagRef());
    if (found == m_Symbols.end())
        return LogixSymbolNotFound;
    LogixSymbol const& symbol = found->second;
    // The number of indexes must match exactly, so an array named without its indexes is refused.
    // Up to here no output has been written.
    if (address.GetTagRefArrayIndexCount() != symbol.GetArrayIndexCount())
        return LogixDimensionMismatch;
    symbolAddress = DataAddressABLogixTag();
    symbolAddress.SetTagRef(&address);
    instanceId = symbol.m_InstanceId;
    symbolType = symbol.GetLogixTypeInfo();
    tagType = symbolType;
    byteOffset = 0;
    // -1 stands for no bit; it stays so unless a step passes a BOOL member.
    bit = -1;
    SymbolDefinition const* definition = symbol.m_pDefinition;
    auto const& ops = address.GetPostfixOperators();
    return ApplyABLogixOperators(ops.begin(), ops.end(), tagType, definition, byteOffset, bit);
}

// Like FindDataAddress, but offsets count from symbolAddress, which may itself name a member. With
// symbol A.B at offset 16 and tag A.B.C at offset 4 within B, byteOffset is 4, not 20.
int AllenBradleyLogixTagMetadata::FindRelativeDataAddress(DataAddressABLogixTag const& symbolAddress,
                                                          DataAddressABLogixTag const& address,
                                                          AllenBradleyLogixTypeInfo& tagType, uint32_t& byteOffset,
                                                          int& bit) const
{
    // The check must come first: skipping base.size() steps further down is valid only when the
    // address begins with the symbol's own steps.
    if (!symbolAddress.IsBaseAddressForRelativeAddress(&address))
        return LogixAddressNotRelative;
    auto const found = m_Symbols.find(symbolAddress.GetTagRef());
    if (found == m_Symbols.end())
        return LogixSymbolNotFound;
    LogixSymbol const& symbol = found->second;
    if (address.GetTagRefArrayIndexCount() != symbol.GetArrayIndexCount())
        return LogixDimensionMismatch;
    // The symbol's own steps only find the type the tag's steps start from.
    AllenBradleyLogixTypeInfo type = symbol.GetLogixTypeInfo();
    SymbolDefinition const* definition = symbol.m_pDefinition;
    uint32_t ignoredOffset = 0;
    int ignoredBit = -1;
    auto const& base = symbolAddress.GetPostfixOperators();
    int const code = ApplyABLogixOperators(base.begin(), base.end(), type, definition, ignoredOffset, ignoredBit);
    if (code != LogixAddressOk)
        return code;
    // When the tag is the symbol itself no steps remain, and these values are the result: the
    // symbol's type at offset 0, without a bit.
    tagType = type;
    byteOffset = 0;
    bit = -1;
    auto const& ops = address.GetPostfixOperators();
    auto first = ops.begin();
    std::advance(first, base.size());
    return ApplyABLogixOperators(first, ops.end(), tagType, definition, byteOffset, bit);
}

// Writes the address out again with the names as stored in the tables, then parses that text.
// Returns false for an unknown symbol, leaving canonical untouched, or when the text does not
// parse.
bool AllenBradleyLogixTagMetadata::GetCanonicalAddress(DataAddressABLogixTag const& address,
                                                       DataAddressABLogixTag& canonical) const
{
    auto const found = m_Symbols.find(address.GetTagRef());
    if (found == m_Symbols.end())
        return false;
    std::string text = found->first;
    unsigned int const count = address.GetTagRefArrayIndexCount();
    if (count != 0) {
        uint32_t indexes[3];
        for (unsigned int i = 0; i < count; ++i)
            indexes[i] = address.GetArrayIndex(static_cast<unsigned char>(i)).GetIndex();
        text += FormatIndexText(count, indexes);
    }
    SymbolDefinition const* definition = found->second.m_pDefinition;
    for (auto const& op : address.GetPostfixOperators()) {
        StructMember const* member = definition != nullptr ? definition->FindMember(op.GetStructMember()) : nullptr;
        // An unknown member keeps the spelling it was given and does not fail here; resolving the
        // address afterwards reports it.
        text += "." + (member != nullptr ? member->m_Name : op.GetStructMember());
        if (op.HasArray())
            text += "[" + std::to_string(op.GetArrayIndex().GetIndex()) + "]";
        definition = member != nullptr ? member->m_pDefinition : nullptr;
    }
    canonical = DataAddressABLogixTag();
    TextInputZVString in(text, "DataAddress");
    return canonical.ParseAddress(in);
}

// --- browsing ----------------------------------------------------------------------

void AllenBradleyLogixTagMetadata::BrowseItems(std::string const& position, CTagPropertyEnumeration& entries) const
{
    if (position.empty()) {
        for (auto const& [name, symbol] : m_Symbols)
            if (symbol.IsBrowseFolder())
                entries.AddEnumValue(true, GetTypeIcon(symbol.m_Type), name, name);
        for (auto const& [name, symbol] : m_Symbols)
            if (!symbol.IsBrowseFolder())
                entries.AddEnumValue(false, GetTypeIcon(symbol.m_Type), name, name);
        return;
    }
    DataAddressABLogixTag address;
    TextInputZVString in(position, "DataAddress");
    if (!address.ParseAddress(in))
        return;
    auto const found = m_Symbols.find(address.GetTagRef());
    if (found == m_Symbols.end())
        return;
    LogixSymbol const& symbol = found->second;
    unsigned int const dimensions = symbol.GetArrayIndexCount();
    uint16_t const elementType = symbol.m_Type & ABLogixElementMask;
    // All indexes are present, or the symbol is no array, so the position names a single element
    // and its member steps can be followed.
    if (address.GetTagRefArrayIndexCount() == dimensions) {
        SymbolDefinition const* definition = symbol.m_pDefinition;
        StructMember const* last = nullptr;
        bool lastIndexed = false;
        for (auto const& op : address.GetPostfixOperators()) {
            if (definition == nullptr)
                return;
            last = definition->FindMember(op.GetStructMember());
            if (last == nullptr)
                return;
            lastIndexed = op.HasArray();
            definition = last->m_pDefinition;
        }
        // The path ends at an array member without an index, so its elements are offered first;
        // their members appear once an element is opened.
        if (last != nullptr && last->IsArray() && !lastIndexed) {
            TagIcon const icon = GetTypeIcon(last->m_Type & ABLogixElementMask);
            for (unsigned int i = 0; i < last->m_Info; ++i) {
                std::string const index = "[" + std::to_string(i) + "]";
                entries.AddEnumValue(icon == IconFolder, icon, index, position + index);
            }
            return;
        }
        // An elementary value has no definition and therefore nothing below it.
        if (definition != nullptr)
            definition->BrowseMembers(position, entries);
        return;
    }
    // Elements are offered with all their indexes at once, so a position with only some of them
    // has no entries.
    if (address.GetTagRefArrayIndexCount() != 0 || dimensions == 0)
        return;
    // Unused dimensions count as 1, which keeps the index arithmetic below valid.
    uint32_t d[3] = {symbol.m_Dimensions[0], dimensions > 1 ? symbol.m_Dimensions[1] : 1,
                     dimensions > 2 ? symbol.m_Dimensions[2] : 1};
    uint64_t const total = symbol.GetTotalArrayElements();
    TagIcon const icon = GetTypeIcon(elementType);
    // Turns a running number into indexes with the last one changing fastest. With dimensions 2, 3
    // and 4, number 23 gives 23 / 12 = 1, (23 / 4) % 3 = 2 and 23 % 4 = 3, so "[1,2,3]". A zero
    // dimension makes the total 0, so the loop never divides by it.
    for (uint64_t i = 0; i < total; ++i) {
        uint32_t indexes[3];
        if (dimensions == 1) {
            indexes[0] = static_cast<uint32_t>(i);
        } else if (dimensions == 2) {
            indexes[0] = static_cast<uint32_t>(i / d[1]);
            indexes[1] = static_cast<uint32_t>(i % d[1]);
        } else {
            // The product of two 32-bit dimensions may need 64 bits, hence the widening before the
            // multiplication.
            indexes[0] = static_cast<uint32_t>(i / (uint64_t{d[1]} * d[2]));
            indexes[1] = static_cast<uint32_t>((i / d[2]) % d[1]);
            indexes[2] = static_cast<uint32_t>(i % d[2]);
        }
        std::string const text = FormatIndexText(dimensions, indexes);
        entries.AddEnumValue(symbol.IsStruct(), icon, text, found->first + text);
    }
}

// Adds one entry for each level on the way to position. "Tank[1].Level" gives "Tank", "[1]" and
// "Level", with the paths "Tank", "Tank[1]" and "Tank[1].Level". Only a parse error stops it:
// unknown names still get entries, so a mistyped address can be shown.
void AllenBradleyLogixTagMetadata::GetBrowsePath(std::string const& position, CTagPropertyEnumeration& entries) const
{
    DataAddressABLogixTag address;
    TextInputZVString in(position, "DataAddress");
    if (!address.ParseAddress(in))
        return;
    auto const& ops = address.GetPostfixOperators();
    unsigned int const count = address.GetTagRefArrayIndexCount();
    auto const found = m_Symbols.find(address.GetTagRef());
    LogixSymbol const* symbol = found != m_Symbols.end() ? &found->second : nullptr;
    std::string path = found != m_Symbols.end() ? found->first : address.GetTagRef();
    // The name is a folder whenever something follows it, even when the symbol is unknown and has
    // no type to tell.
    bool const nameHasMore = count != 0 || !ops.empty();
    TagIcon nameIcon = symbol != nullptr ? GetTypeIcon(symbol->m_Type) : IconOther;
    if (nameHasMore)
        nameIcon = IconFolder;
    entries.AddEnumValue(nameHasMore, nameIcon, path, path);
    if (count != 0) {
        uint32_t indexes[3];
        for (unsigned int i = 0; i < count; ++i)
            indexes[i] = address.GetArrayIndex(static_cast<unsigned char>(i)).GetIndex();
        std::string const text = FormatIndexText(count, indexes);
        path += text;
        bool const more = !ops.empty();
        TagIcon icon = IconFolder;
        // Only a last index shows the element's own icon; the array bits are cleared because they
        // would turn it into a folder.
        if (!more && symbol != nullptr)
            icon = GetTypeIcon(symbol->m_Type & ABLogixElementMask);
        entries.AddEnumValue(more || icon == IconFolder, icon, text, path);
    }
    SymbolDefinition const* definition = symbol != nullptr ? symbol->m_pDefinition : nullptr;
    unsigned int step = 0;
    for (auto const& op : ops) {
        // step is raised before the comparison, so it counts from 1 and equals the size at the
        // last operator.
        bool const lastStep = ++step == ops.size();
        StructMember const* member = definition != nullptr ? definition->FindMember(op.GetStructMember()) : nullptr;
        path += "." + op.GetStructMember();
        // A step is a leaf only if it is the last one and has no index; an index adds a further
        // level below it.
        bool const flag = !(lastStep && !op.HasArray());
        TagIcon icon = IconFolder;
        if (!flag)
            icon = member != nullptr ? GetTypeIcon(member->m_Type) : IconOther;
        entries.AddEnumValue(flag, icon, op.GetStructMember(), path);
        if (op.HasArray()) {
            std::string const index = "[" + std::to_string(op.GetArrayIndex().GetIndex()) + "]";
            path += index;
            TagIcon elementIcon = IconFolder;
            if (lastStep)
                elementIcon = member != nullptr ? GetTypeIcon(member->m_Type & ABLogixElementMask) : IconOther;
            entries.AddEnumValue(!lastStep || elementIcon == IconFolder, elementIcon, index, path);
        }
        // After an unknown member there is no definition to search, so the remaining steps are
        // listed by their given names alone.
        definition = member != nullptr ? member->m_pDefinition : nullptr;
    }
}
