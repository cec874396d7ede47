#include "TagDirectlyLocatedVariables.h"

#include "ClientTagPropertyHost.h"
#include "MemoryRef.h"
#include "PointerValue.h"

unsigned TagDirectlyLocatedVariables::FindLocatedVariableAddress(std::string const& absoluteTagName,
                                                                  PointerValue& address, DirectlyLocatedType& type)
{
    if (m_pHost == nullptr)
        return 0;
    PointerValue found;
    found.SetNull();
    DirectlyLocatedType described;
    if (!m_pHost->FindClientTagPropertyLocation(absoluteTagName, nullptr, &found, &described))
        return 0;
    // A tag function or a property without a place in a block has no
    // address the machine could read.
    if (found.m_Area != PointerValue::Tag)
        return 0;
    m_Blocks.insert(found.m_Offset);
    address = found;
    type = described;
    return 1;
}

bool TagDirectlyLocatedVariables::DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned,
                                                                            CMemoryRef& out) const
{
    if (m_pHost == nullptr || address == nullptr || address->m_Area != PointerValue::Tag ||
        m_Blocks.count(address->m_Offset) == 0)
        return false;
    return m_pHost->DeReferenceDirectlyLocatedAddress(address, out);
}
