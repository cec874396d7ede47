/*
 * Keeps the members of a record type by name and works out their layout on demand. AddMember fills
 * the map and the declaration order and marks the layout stale; GetSize then calls the virtual
 * CalculateMemberOffsets and caches the result. Code that reads m_Offset therefore has to call
 * GetSize first. Entries keep their address across rebuilds, because ClearMembers and EnterMember
 * move map nodes and do not copy them.
 */
#include "TypeStructBase.h"

#include "BinaryOutput.h"
#include "LogicParseContextEx.h"
#include "LogicToken.h"
#include "TypeAndInitialValue.h"
#include "TypeStructBaseInitialValue.h"

// The EXTENDS type is owned, while m_pBaseStruct is a borrowed pointer and is not deleted.
CTypeStructBase::~CTypeStructBase() { delete m_pExtends; }

CTypeAndInitialValue* CTypeStructBase::GetMemberType(std::string const& name) const
{
    StructMember const* member = FindMember(name);
    return member != nullptr ? member->m_pType : nullptr;
}

// Leaves no alignment gaps: members of 1 and 4 bytes get offsets 0 and 1, and the size is 5. A
// member without a type takes no space.
unsigned CTypeStructBase::CalculateMemberOffsets()
{
    unsigned offset = m_pBaseStruct != nullptr ? m_pBaseStruct->GetSize() : 0;
    for (std::string const& name : m_MemberOrder) {
        StructMember& member = m_Members[name];
        member.m_Offset = offset;
        offset += member.m_pType != nullptr ? member.m_pType->GetSize() : 0;
    }
    return offset;
}

// The name must not be in m_Members yet. The spare entry is found whatever its letter case, so its
// key is set again to take the new spelling. Its contents are reset, but its address stays, and
// older pointers to it remain valid.
CTypeStructBase::MemberMap::iterator CTypeStructBase::EnterMember(std::string const& name)
{
    MemberMap::node_type node = m_Spare.extract(name);
    if (node.empty())
        return m_Members.emplace(name, StructMember()).first;
    node.key() = name;
    node.mapped() = StructMember();
    return m_Members.insert(std::move(node)).position;
}

// A name already present is left untouched, unlike in the token overload, which overwrites it.
void CTypeStructBase::AddMember(std::string const& name, CErrorLocationTextRange const& where, CTypeAndInitialValue* type,
                                std::string const& comment, bool readOnly)
{
    if (m_Members.find(name) != m_Members.end())
        return;
    StructMember& member = EnterMember(name)->second;
    member.m_Location = where;
    member.m_pType = type;
    member.m_Comment = comment;
    member.m_bReadOnly = readOnly;
    m_MemberOrder.push_back(name);
    m_bOffsetsComputed = false;
}

// An unknown name is ignored. The layout is not marked as computed, so a later recalculation can
// replace this offset.
void CTypeStructBase::SetMemberOffset(std::string const& name, unsigned offset)
{
    auto found = m_Members.find(name);
    if (found != m_Members.end())
        found->second.m_Offset = offset;
}

bool CTypeStructBase::AddMember(CLogicToken const& name, CTypeAndInitialValue* type, bool readOnly)
{
    auto found = m_Members.find(name.Text());
    // An overwritten member keeps its place in m_MemberOrder; listing it twice would give it space
    // twice.
    bool const added = found == m_Members.end();
    if (added) {
        found = EnterMember(name.Text());
        m_MemberOrder.push_back(name.Text());
    }
    StructMember& member = found->second;
    member.m_Location = name.Location();
    member.m_pType = type;
    member.m_Comment.clear();
    member.m_Offset = 0;
    member.m_bReadOnly = readOnly;
    m_bOffsetsComputed = false;
    return added;
}

CTypeStructBase::StructMember const* CTypeStructBase::FindMember(std::string const& name) const
{
    auto found = m_Members.find(name);
    if (found != m_Members.end())
        return &found->second;
    return m_pBaseStruct != nullptr ? m_pBaseStruct->FindMember(name) : nullptr;
}

// The entry found may belong to the base structure, and a change made through it then shows in
// everything that extends that base.
CTypeStructBase::StructMember* CTypeStructBase::FindMember(std::string const& name)
{
    return const_cast<StructMember*>(static_cast<CTypeStructBase const*>(this)->FindMember(name));
}

void CTypeStructBase::ClearMembers()
{
    // Say a and b were entered, and the rebuild after that took only a. Now b is still in m_Spare
    // and is retired, not freed; the swap then moves a to m_Spare.
    while (!m_Spare.empty())
        m_Retired.push_back(m_Spare.extract(m_Spare.begin()));
    m_Spare.swap(m_Members);
    m_MemberOrder.clear();
    m_bOffsetsComputed = false;
    m_Size = 0;
}

std::atomic<unsigned> CTypeStructBase::s_LayoutGeneration{0};

// Relaxed order is enough, since the counter publishes no other data.
void CTypeStructBase::StartNewLayoutGeneration() { s_LayoutGeneration.fetch_add(1, std::memory_order_relaxed); }

unsigned CTypeStructBase::GetSize() const
{
    // Structures that can't hold user blocks stay at generation 0 and are laid out once per
    // rebuild. The generation is read before the calculation, so a new one started meanwhile
    // leaves this layout stale and it is worked out again.
    unsigned const generation = m_bMayHoldUserBlocks ? s_LayoutGeneration.load(std::memory_order_relaxed) : 0;
    if (!m_bOffsetsComputed || m_LayoutGeneration != generation) {
        auto* self = const_cast<CTypeStructBase*>(this);
        self->m_Size = self->CalculateMemberOffsets();
        self->m_bOffsetsComputed = true;
        self->m_LayoutGeneration = generation;
    }
    return m_Size;
}

void CTypeStructBase::GetInitialData(unsigned char* data, unsigned int size) const
{
    GetSize();
    if (m_pBaseStruct != nullptr)
        m_pBaseStruct->GetInitialData(data, size);
    for (auto const& entry : m_Members) {
        StructMember const& member = entry.second;
        if (member.m_pType == nullptr)
            continue;
        unsigned const memberSize = member.m_pType->GetSize();
        // Subtracting avoids the wrap that offset plus size could have. With a size of 10, a
        // 4-byte member at offset 8 is skipped whole, because 4 > 10 - 8.
        if (member.m_Offset > size || memberSize > size - member.m_Offset)
            continue;
        member.m_pType->GetInitialData(data + member.m_Offset, memberSize);
    }
}

void CTypeStructBase::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    out << static_cast<unsigned char>(ET_COMPOSITE) << GetSize() << static_cast<unsigned char>('S');
    out << (m_pExtends != nullptr);
    if (m_pExtends != nullptr)
        m_pExtends->SaveDebugInformation(out, version);
    out << static_cast<unsigned>(m_Members.size());
    for (auto const& entry : m_Members) {
        StructMember const& member = entry.second;
        out << entry.first;
        if (version > 3)
            out << member.m_Comment;
        if (version == 4)
            out << 0;
        out << member.m_Offset;
        // A member without a type still writes a type record, so each member counted above has
        // one.
        if (member.m_pType != nullptr)
            member.m_pType->GetType()->SaveDebugInformation(out, version);
        else
            CTypeBase::SaveDebugInformation(out, version);
    }
}

CTypeInitialValueBase* CTypeStructBase::ParseInitialValue(CLogicParseContextEx& context) const
{
    auto* initial = new CTypeStructBaseInitialValue(this);
    if (!initial->Parse(context)) {
        delete initial;
        // The ';' itself is left for the caller to read.
        context.SkipToBeforeLogicToken(';');
        return nullptr;
    }
    return initial;
}
