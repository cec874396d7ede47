/*
 * Forwards display, printing and dumping to the type that the stored name has in the list. Loading
 * only stores the name; the target is set by ResolveTypeNames, which needs the complete list.
 * Until then the reference acts as a plain value that cannot be expanded.
 */
#include "DebugTypeNamedReference.h"

#include "BinaryInput.h"
#include "DebugTypeList.h"
#include "TextOutput.h"
#include "detail/DebugNesting.h"

bool CDebugTypeNamedReference::Load(CBinaryInput& in, unsigned short)
{
    in >> m_TypeName;
    return true;
}

void CDebugTypeNamedReference::ResolveTypeNames(CDebugTypeList const& types)
{
    m_pTarget = types.FindType(m_TypeName);
    // Follow the names, not the targets, so that the answer does not depend
    // on the order in which the list resolves.
    CDebugType const* type = m_pTarget;
    // If A names B and B names A, the walk goes round until the limit and the target is cleared.
    // Otherwise the target stays the first link, even when a later name is not in the list.
    for (unsigned steps = 0; type != nullptr; ++steps) {
        auto const* reference = dynamic_cast<CDebugTypeNamedReference const*>(type);
        if (reference == nullptr)
            return;
        if (steps == DebugNesting::Limit) {
            m_pTarget = nullptr;
            return;
        }
        type = types.FindType(reference->m_TypeName);
    }
}

bool CDebugTypeNamedReference::IsExpandable() const { return m_pTarget != nullptr && m_pTarget->IsExpandable(); }

void CDebugTypeNamedReference::GetMemberNames(std::list<MemberInfo>& members) const
{
    if (m_pTarget != nullptr)
        m_pTarget->GetMemberNames(members);
}

unsigned CDebugTypeNamedReference::GetIcon() const { return m_pTarget != nullptr ? m_pTarget->GetIcon() : IconValue; }

void CDebugTypeNamedReference::PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                                          CTextOutput& out) const
{
    // A structure with a member that refers back to it resolves normally, so only this depth count
    // ends the recursion.
    DebugNesting const nesting;
    if (m_pTarget == nullptr || nesting.TooDeep())
        out.Print("Unknown type '%s'", m_TypeName.c_str());
    else
        m_pTarget->PrintValue(zone, declaration, memory, out);
}

void CDebugTypeNamedReference::DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const
{
    DebugNesting const nesting;
    if (m_pTarget == nullptr || nesting.TooDeep())
        out.PrintLine("%s : Unknown type '%s'", name.c_str(), m_TypeName.c_str());
    else
        m_pTarget->DumpValues(name, memory, out);
}
