/*
 * Owns the type pointed to and passes loading, copying and name resolution on to it. Printing and
 * dumping are left to the base class, which gets the memory of the pointer itself.
 */
#include "DebugTypePointer.h"

#include "BinaryInput.h"

CDebugTypePointer::CDebugTypePointer(CDebugTypePointer const& other)
    : CDebugType(other), m_Flag(other.m_Flag), m_pTarget(other.m_pTarget != nullptr ? other.m_pTarget->Clone() : nullptr)
{
}

CDebugTypePointer::~CDebugTypePointer() { delete m_pTarget; }

CDebugType* CDebugTypePointer::Clone() const { return new CDebugTypePointer(*this); }

bool CDebugTypePointer::Load(CBinaryInput& in, unsigned short version)
{
    in >> m_Flag;
    m_pTarget = LoadNewType(in, version);
    return m_pTarget != nullptr;
}

void CDebugTypePointer::ResolveTypeNames(CDebugTypeList const& types) { m_pTarget->ResolveTypeNames(types); }

void CDebugTypePointer::GetMemberNames(std::list<MemberInfo>& members) const
{
    // The target type must be loaded, as it is not tested for null.
    members.push_back({"^", m_pTarget->GetIcon()});
}
