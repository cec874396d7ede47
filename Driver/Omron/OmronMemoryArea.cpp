#include "OmronMemoryArea.h"

#include "DataAddressRegsOmron.h"

namespace {

// The address may be of the base class: copy it into the Omron class to
// read its codes (an Omron address is read in place).
DataAddressRegsOmron AsOmron(DataAddressRegs const& address)
{
    DataAddressRegsOmron omron;
    static_cast<DataAddressRegs&>(omron) = address;
    return omron;
}

} // namespace

OmronMemoryArea::OmronMemoryArea(DataAddressRegs const& address)
{
    if (auto const* omron = dynamic_cast<DataAddressRegsOmron const*>(&address))
        Decode(*omron);
    else
        Decode(AsOmron(address));
}

void OmronMemoryArea::Decode(DataAddressRegsOmron const& omron)
{
    m_Type = omron.GetAddressType();
    m_Letter = omron.GetHostLinkReadWriteCommandLetter();
    m_FINSWordArea = omron.GetFINSReadWriteWordMemoryArea();
    m_FINSBitArea = omron.GetFINSReadWriteBitMemoryArea();
    m_Number = omron.GetOmronWordOffset();
    m_Bit = IsFlagArea() ? 0 : omron.GetOmronBitNumner();
    m_Bank = m_Type == EM ? omron.GetFieldValue(0) : 0;
}

unsigned int OmronMemoryArea::HostLinkNumber(unsigned int offset) const
{
    return m_Number + offset + (IsCounter() ? HostLinkCounterOffset : 0);
}

unsigned int OmronMemoryArea::FINSNumber(unsigned int offset) const
{
    return m_Number + offset + (IsCounter() ? FINSCounterOffset : 0);
}
