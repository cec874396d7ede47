#include "TagDirectlyLocatedVariables.h"

#include "ClientTagPropertyHost.h"
#include "MemoryRef.h"
#include "PointerValue.h"

unsigned TagDirectlyLocatedVariables::FindLocatedVariableAddress(std::string const& absoluteTagName,
                                                                  PointerValue& address, DirectlyLocatedType& type)
{
    if (m_pHost == nullptr)
        return 0;
    ClientTagPropertyLocation location;
    PointerValue found;
    found.SetNull();
    DirectlyLocatedType described;
    if (!m_pHost->FindClientTagPropertyLocation(absoluteTagName, &location, &found, &described))
        return 0;
    // A tag function or a property without a place in a block has no
    // address the machine could read.
    if (found.m_Area != PointerValue::Tag)
        return 0;
    Block& block = m_Blocks.try_emplace(found.m_Offset, m_pHost, found.m_Offset).first->second;
    // Only a property the database lets a client write takes writes: the
    // write command sets a tag's canonical value, whatever field is named.
    if (!described.m_Reference)
        block.AddWritableLocation(found.m_Frame, location);
    address = found;
    type = described;
    return 1;
}

bool TagDirectlyLocatedVariables::DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned,
                                                                            CMemoryRef& out) const
{
    if (address == nullptr || address->m_Area != PointerValue::Tag)
        return false;
    auto const found = m_Blocks.find(address->m_Offset);
    if (found == m_Blocks.end())
        return false;
    out = CMemoryRef(static_cast<CVMMemoryInterface const*>(&found->second), address->m_Frame);
    return true;
}

TagDirectlyLocatedVariables::Block::Block(ClientTagPropertyHost const* host, uint32_t key) : m_pHost(host)
{
    m_Base.SetNull();
    m_Base.m_Area = PointerValue::Tag;
    m_Base.m_Offset = key;
}

void TagDirectlyLocatedVariables::Block::AddWritableLocation(unsigned offset, ClientTagPropertyLocation const& location)
{
    m_Locations[offset] = location;
}

bool TagDirectlyLocatedVariables::Block::Current(CMemoryRef& out) const
{
    return m_pHost->DeReferenceDirectlyLocatedAddress(&m_Base, out);
}

bool TagDirectlyLocatedVariables::Block::IsDataWithinBlock(unsigned offset, unsigned size) const
{
    CMemoryRef block;
    return Current(block) && block.IsDataWithinBlock(offset, size);
}

bool TagDirectlyLocatedVariables::Block::GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size,
                                                          CValue& out) const
{
    CMemoryRef block;
    return Current(block) && block.GetValueAtOffset(offset, type, size, out);
}

bool TagDirectlyLocatedVariables::Block::GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType,
                                                                   unsigned count, CValue& out) const
{
    CMemoryRef block;
    return Current(block) && block.GetCompositeValueAtOffset(offset, elementType, count, out);
}

unsigned TagDirectlyLocatedVariables::Block::SetValueAtOffset(CClientAccessContext const& who, unsigned offset,
                                                              unsigned, CValue const& value, ErrorLocation const&,
                                                              CErrorLog& log) const
{
    // Only a writable property the compile resolved takes the value;
    // anywhere else the host refuses the write as not writable.
    auto const found = m_Locations.find(offset);
    ClientTagPropertyLocation const* location = found != m_Locations.end() ? &found->second : nullptr;
    return m_pHost->WriteValueToClientTagPropertyLocation(who, location, value, log) ? 0 : 2;
}

bool TagDirectlyLocatedVariables::Block::CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const
{
    return false;
}
