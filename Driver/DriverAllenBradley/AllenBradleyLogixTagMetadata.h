#pragma once

// What a Logix controller's symbol listing says: its symbols (tag name, type
// code, element size, dimensions) and the structure templates the symbols
// use, with their members. A tag address (DataAddressABLogixTag) resolves
// against it to the symbol that is read as a whole, the byte offset of the
// addressed value in that symbol's data, its type and, for a BOOL member,
// the bit. It also gives the browse lists an editor offers for a Logix
// tag address.
//
// Type codes are the controller's 16-bit codes: bit 15 structure (then bits
// 0-11 are the template instance id), bits 13-14 the number of array
// dimensions, bit 12 a system symbol, else the low byte is an elementary
// type. Symbol and member names compare without regard to case.
#include "ElementaryType.h"
#include "TagPropertyEnumeration.h"
#include "ZVString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DataAddressABLogixTag;
class IOTxFrameBuffer;

namespace AllenBradleyLogixType {

constexpr uint16_t StructFlag = 0x8000;
constexpr uint16_t DimensionMask = 0x6000;
constexpr uint16_t SystemFlag = 0x1000;
constexpr uint16_t TemplateMask = 0x0FFF;
constexpr uint16_t Bool = 0xC1;
constexpr uint16_t ShortString = 0xDA;
// The 16-bit prefix of a structure value in Read Tag replies and Write Tag
// requests, followed by the structure handle.
constexpr uint16_t StructurePrefix = 0x02A0;
// Tag icons of the browse lists.
constexpr TagIcon IconFolder = TagIconBranch;
constexpr TagIcon IconOther = static_cast<TagIcon>(9);

inline bool IsStruct(uint16_t type) { return (type & StructFlag) != 0; }
inline unsigned int DimensionCount(uint16_t type) { return (type & DimensionMask) >> 13; }
// Name of an elementary type (low byte), null when unknown.
char const* GetBuiltinTypeName(uint16_t type);
// Size in bytes of an elementary type (1 when unknown).
unsigned int GetBuiltinTypeSize(uint16_t type);
// The value type of an elementary type, ET_UNDEFINED when it has none.
ElementaryType GetBuiltinValueType(uint16_t type);
// The icon of a type: the folder for a structure or array, else by the
// elementary type.
TagIcon GetTypeIcon(uint16_t type);

} // namespace AllenBradleyLogixType

class SymbolDefinition;

// The type of a symbol, member or tag as the data source needs it.
struct AllenBradleyLogixTypeInfo {
    uint8_t m_Struct = 0;
    // Type code without its array bits, or the structure handle.
    uint16_t m_Type = 0;
    uint16_t m_TemplateId = 0;
    uint32_t m_Size = 0;

    bool IsStruct() const { return m_Struct != 0; }
    // 0x02A0 and the structure handle for a structure, else the type code.
    void AppendTypeCodeToTxFrame(IOTxFrameBuffer& frame) const;
    bool operator==(AllenBradleyLogixTypeInfo const&) const = default;
};

// The size of a type: the definition's structure size for a structure, else
// the elementary size.
unsigned int GetTypeSize(uint16_t type, SymbolDefinition const* definition);

struct StructMember {
    std::string m_Name;
    // The array length of an array member, the bit of a BOOL member.
    uint16_t m_Info = 0;
    uint16_t m_Type = 0;
    uint32_t m_Size = 0;
    uint32_t m_Offset = 0;
    SymbolDefinition const* m_pDefinition = nullptr;

    bool IsArray() const { return (m_Type & AllenBradleyLogixType::DimensionMask) != 0; }
    bool IsBrowseFolder() const { return AllenBradleyLogixType::IsStruct(m_Type) || IsArray(); }
    bool IsString() const;
    // The member's own type (one element for an array member).
    AllenBradleyLogixTypeInfo GetTypeInfo() const;
};

class SymbolDefinition {
public:
    std::string m_Name;
    uint16_t m_StructureHandle = 0;
    uint16_t m_TemplateId = 0;
    uint16_t m_MemberCount = 0;
    uint32_t m_Size = 0;
    std::vector<StructMember> m_Members;
    bool m_bHasMembers = false;

    // Two members: a DINT length and a one-dimensional SINT array.
    bool IsStringType() const;
    StructMember const* FindMember(std::string const& name) const;
    void RebuildMemberIndex();
    // Folder members, then the others; string members once more as leaves.
    void BrowseMembers(std::string const& position, CTagPropertyEnumeration& entries) const;
    AllenBradleyLogixTypeInfo GetTypeInfo() const;

private:
    std::map<std::string, unsigned int, CompareZVStringNoCase> m_Index;
};

struct LogixSymbol {
    uint32_t m_InstanceId = 0;
    uint16_t m_Type = 0;
    uint16_t m_ElementSize = 0;
    uint32_t m_Dimensions[3] = {0, 0, 0};
    SymbolDefinition const* m_pDefinition = nullptr;

    bool IsStruct() const { return AllenBradleyLogixType::IsStruct(m_Type); }
    unsigned int GetArrayIndexCount() const { return AllenBradleyLogixType::DimensionCount(m_Type); }
    bool IsBrowseFolder() const { return IsStruct() || GetArrayIndexCount() != 0; }
    bool IsString() const
    {
        return m_pDefinition != nullptr && m_pDefinition->IsStringType() && GetArrayIndexCount() == 0;
    }
    uint64_t GetTotalArrayElements() const;
    AllenBradleyLogixTypeInfo GetLogixTypeInfo() const;
};

// Codes of the address resolution (the data source's configuration errors).
enum AllenBradleyLogixAddressError : int {
    LogixAddressOk = 0,
    LogixSymbolNotFound = 22,
    LogixDimensionMismatch = 24,
    LogixMemberOnNonStruct = 26,
    LogixMemberNotFound = 27,
    LogixAddressNotRelative = 28,
};

class AllenBradleyLogixTagMetadata {
public:
    using SymbolMap = std::map<std::string, LogixSymbol, CompareZVStringNoCase>;

    void AddSymbol(uint32_t instanceId, std::string const& name, uint16_t type, uint16_t elementSize,
                   uint32_t const dimensions[3]);
    // Adds the template of a structure type to the pending set unless it is
    // known or pending already.
    void AddPendingTemplate(uint16_t type);
    // The smallest pending template id, taken out of the set; 0 when none.
    uint16_t GetNextPendingSymbolTemplate();
    // False when the template already has its members.
    bool SetSymbolTemplate(uint16_t instanceId, uint16_t handle, uint16_t memberCount, uint32_t size);
    bool SetSymbolTemplateName(uint16_t instanceId, std::string const& name);
    bool SetSymbolTemplateMember(uint16_t instanceId, unsigned int index, std::string const& name, uint16_t info,
                                 uint16_t type, uint32_t offset);
    // The number of structure types still without a definition.
    int ResolveDataTypes();
    void DumpInformation(std::function<void(std::string const&)> const& line) const;

    // 0 or an AllenBradleyLogixAddressError.
    int FindDataAddress(DataAddressABLogixTag const& address, DataAddressABLogixTag& symbolAddress,
                        uint32_t& instanceId, AllenBradleyLogixTypeInfo& symbolType, AllenBradleyLogixTypeInfo& tagType,
                        uint32_t& byteOffset, int& bit) const;
    int FindRelativeDataAddress(DataAddressABLogixTag const& symbolAddress, DataAddressABLogixTag const& address,
                                AllenBradleyLogixTypeInfo& tagType, uint32_t& byteOffset, int& bit) const;

    // The address with the symbol's and members' names as the controller
    // lists them (names compare without case, addresses with it); false
    // when the symbol is unknown.
    bool GetCanonicalAddress(DataAddressABLogixTag const& address, DataAddressABLogixTag& canonical) const;

    void BrowseItems(std::string const& position, CTagPropertyEnumeration& entries) const;
    void GetBrowsePath(std::string const& position, CTagPropertyEnumeration& entries) const;

    SymbolMap const& GetSymbols() const { return m_Symbols; }
    SymbolDefinition const* FindDefinition(uint16_t templateId) const;
    std::map<uint16_t, SymbolDefinition> const& GetDefinitions() const { return m_Definitions; }

private:
    std::string FormatTypeName(uint16_t type, SymbolDefinition const* definition) const;

    SymbolMap m_Symbols;
    std::set<uint16_t> m_Pending;
    std::map<uint16_t, SymbolDefinition> m_Definitions;
};
