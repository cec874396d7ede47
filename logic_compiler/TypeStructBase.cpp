/*
 * Keeps the members of a structure in a map for lookup by name and in a separate list of names for
 * declaration order. The layout is worked out on the first GetSize call and cached; adding or
 * clearing members drops the cache, so offsets are valid only after a GetSize that follows the
 * last change.
 */
#include "TypeStructBase.h"

#include "TypeAndInitialValue.h"

CTypeStructBase::~CTypeStructBase() { delete m_pExtends; }

CTypeAndInitialValue* CTypeStructBase::GetMemberType(std::string const& name) const
{
    StructMember const* member = FindMember(name);
    // Null means either an unknown name or a member that has no type.
    return member != nullptr ? member->m_pType : nullptr;
}

unsigned CTypeStructBase::CalculateMemberOffsets()
{
    unsigned offset = m_pBaseStruct != nullptr ? m_pBaseStruct->GetSize() : 0;
    // Members follow the base structure without padding: after a base of 8 bytes, sizes 4, 2 and 4
    // get offsets 8, 12 and 14, and the total is 18.
    for (std::string const& name : m_MemberOrder) {
        StructMember& member = m_Members[name];
        member.m_Offset = offset;
        offset += member.m_pType != nullptr ? member.m_pType->GetSize() : 0;
    }
    return offset;
}

void CTypeStructBase::AddMember(std::string const& name, CErrorLocationTextRange const& where, CTypeAndInitialValue* type,
                                std::string const& comment, bool readOnly)
{
    StructMember member;
    member.m_Location = where;
    member.m_pType = type;
    member.m_Comment = comment;
    member.m_bReadOnly = readOnly;
    // For a duplicate name the first member stays, and the name is not listed twice, which would
    // count its size twice.
    if (m_Members.emplace(name, member).second)
        m_MemberOrder.push_back(name);
    m_bOffsetsComputed = false;
}

void CTypeStructBase::SetMemberOffset(std::string const& name, unsigned offset)
{
    auto found = m_Members.find(name);
    if (found != m_Members.end())
        found->second.m_Offset = offset;
}

CTypeStructBase::StructMember const* CTypeStructBase::FindMember(std::string const& name) const
{
    auto found = m_Members.find(name);
    // The pointer refers to the map's own entry, so it must not be used after ClearMembers.
    return found == m_Members.end() ? nullptr : &found->second;
}

void CTypeStructBase::ClearMembers()
{
    m_Members.clear();
    m_MemberOrder.clear();
    m_bOffsetsComputed = false;
    m_Size = 0;
}

unsigned CTypeStructBase::GetSize() const
{
    if (!m_bOffsetsComputed) {
        auto* self = const_cast<CTypeStructBase*>(this);
        self->m_Size = self->CalculateMemberOffsets();
        self->m_bOffsetsComputed = true;
    }
    return m_Size;
}

void CTypeStructBase::GetInitialData(unsigned char* data, unsigned int size) const
{
    // Called for its side effect: it fills in the member offsets read below.
    GetSize();
    for (auto const& entry : m_Members) {
        StructMember const& member = entry.second;
        if (member.m_pType == nullptr)
            continue;
        unsigned const memberSize = member.m_pType->GetSize();
        // Testing the offset first keeps the unsigned subtraction from wrapping. With size 16 and
        // offset 14, a 4-byte member exceeds the 2 bytes left and is skipped.
        if (member.m_Offset > size || memberSize > size - member.m_Offset)
            continue;
        member.m_pType->GetInitialData(data + member.m_Offset, memberSize);
    }
}
