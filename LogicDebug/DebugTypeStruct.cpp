/*
 * Loads a structure with its optional base and presents its members in two orders: viewer rows and
 * printed values go by offset, a dump goes by name with the base first. The base may be a named
 * reference, so its members are found only after ResolveTypeNames. A structure can reach itself
 * through such references, so gathering and dumping count their nesting and the member search
 * limits its levels.
 */
#include "DebugTypeStruct.h"

#include "BinaryInput.h"
#include "MemoryRef.h"
#include "TextOutput.h"
#include "detail/DebugNesting.h"
#include "InputBytesLeft.h"

namespace {

// Past this many characters on the current line a printed structure ends
// its members with "...".
constexpr int PrintedLineLimit = 319;

} // namespace

CDebugTypeStruct::CDebugTypeStruct(CDebugTypeStruct const& other)
    : CDebugType(other), m_pBase(other.m_pBase != nullptr ? other.m_pBase->Clone() : nullptr), m_Members(other.m_Members)
{
    // Copying the map copied only the type pointers. Each is replaced by a clone, or both
    // structures would delete the same types.
    for (auto& entry : m_Members)
        entry.second.m_pType = entry.second.m_pType->Clone();
}

CDebugTypeStruct::~CDebugTypeStruct()
{
    delete m_pBase;
    for (auto& entry : m_Members)
        delete entry.second.m_pType;
}

CDebugType* CDebugTypeStruct::Clone() const { return new CDebugTypeStruct(*this); }

bool CDebugTypeStruct::Load(CBinaryInput& in, unsigned short version)
{
    bool hasBase = false;
    in >> hasBase;
    if (hasBase) {
        m_pBase = LoadNewType(in, version);
        if (m_pBase == nullptr)
            return false;
    }
    unsigned count = 0;
    in >> count;
    // A name takes at least one byte, the offset four, a type record five.
    RequireInputBytes(in, uint64_t{count} * 10);
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        StructMember member;
        in >> name;
        if (version >= 4)
            in >> member.m_Comment;
        // Only version 4 has this number between the comment and the offset; it must be read to
        // keep the stream in step.
        if (version == 4) {
            int ignored = 0;
            in >> ignored;
        }
        in >> member.m_Offset;
        member.m_pType = LoadNewType(in, version);
        // Members read so far already belong to the map, and the destructor frees them.
        if (member.m_pType == nullptr)
            return false;
        auto const inserted = m_Members.emplace(std::move(name), member);
        // Names that differ only in case count as equal; the first stays, and the later type has
        // no owner.
        if (!inserted.second)
            delete member.m_pType;
    }
    return true;
}

void CDebugTypeStruct::ResolveTypeNames(CDebugTypeList const& types)
{
    if (m_pBase != nullptr)
        m_pBase->ResolveTypeNames(types);
    for (auto& entry : m_Members)
        entry.second.m_pType->ResolveTypeNames(types);
}

void CDebugTypeStruct::GetMemberNames(std::list<MemberInfo>& members) const
{
    MembersByOffset byOffset;
    GetStructMembersIndexedByOffset(byOffset);
    for (auto const& entry : byOffset)
        members.push_back({"." + entry.second.first, entry.second.second->m_pType->GetIcon()});
}

void CDebugTypeStruct::PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                                  CTextOutput& out) const
{
    MembersByOffset byOffset;
    GetStructMembersIndexedByOffset(byOffset);
    out.Print("( ");
    bool first = true;
    for (auto const& entry : byOffset) {
        if (!first)
            out.Print(", ");
        first = false;
        // The test comes before a member, so one that starts at 319 characters is still printed in
        // full. Nested structures add to the same line and share the limit.
        if (out.GetCurrentPosition().GetCharacterCount() > PrintedLineLimit) {
            out.Print("...");
            break;
        }
        out.Print("%s:=", entry.second.first.c_str());
        entry.second.second->m_pType->PrintValue(zone, declaration, CMemoryRef(&memory, entry.first), out);
    }
    out.Print(" )");
}

void CDebugTypeStruct::DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const
{
    DebugNesting const nesting;
    if (nesting.TooDeep())
        return;
    // The base gets the same memory, because its offsets count from the same start.
    if (m_pBase != nullptr)
        m_pBase->DumpValues(name, memory, out);
    for (auto const& entry : m_Members)
        entry.second.m_pType->DumpValues(name + "." + entry.first, CMemoryRef(&memory, entry.second.m_Offset), out);
}

CDebugTypeStruct::StructMember const* CDebugTypeStruct::FindMember(std::string const& name) const
{
    // The search goes from the structure to its bases, so its own member hides a base's member of
    // that name.
    unsigned levels = 0;
    for (CDebugTypeStruct const* type = this; type != nullptr && levels <= DebugNesting::Limit;
         type = type->GetBaseStructType(), ++levels) {
        auto found = type->m_Members.find(name);
        if (found != type->m_Members.end())
            return &found->second;
    }
    return nullptr;
}

CDebugTypeStruct const* CDebugTypeStruct::GetBaseStructType() const
{
    // A base that is unresolved or not a structure gives null, just like no base.
    return m_pBase != nullptr ? dynamic_cast<CDebugTypeStruct const*>(m_pBase->GetTargetType()) : nullptr;
}

void CDebugTypeStruct::GetStructMembersIndexedByOffset(MembersByOffset& members) const
{
    DebugNesting const nesting;
    if (nesting.TooDeep())
        return;
    // The base goes first because emplace keeps an existing entry: base member a at 0 and own
    // members b at 0 and c at 4 give a and c. The entries point into the structures, which must
    // outlive the map.
    if (CDebugTypeStruct const* base = GetBaseStructType())
        base->GetStructMembersIndexedByOffset(members);
    for (auto const& entry : m_Members)
        members.emplace(entry.second.m_Offset, std::make_pair(entry.first, &entry.second));
}
