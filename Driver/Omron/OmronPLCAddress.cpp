/*
 * Writes the address part of a request and decides beforehand whether a memory area can be reached
 * at all.
 */
#include "OmronPLCAddress.h"

#include "DataAddressRegsOmron.h"
#include "IOTxFrame.h"
#include "OmronMemoryArea.h"

void COmronPLCAddress::AddHostLinkAddress(IOTxFrame& frame) const
{
    frame.Put2DecimalDigits(m_HostLinkUnit);
}

void COmronPLCAddress::AddFINSAddress(IOTxFrame& frame) const
{
    if (m_bNetworkHeader) {
        frame.PutUint8(0x80);
        frame.PutUint8(0x00);
        frame.PutUint8(0x07);
        frame.PutUint8(m_Destination.m_Network);
        frame.PutUint8(m_Destination.m_Node);
        frame.PutUint8(m_Destination.m_Unit);
        frame.PutUint8(m_Source.m_Network);
        frame.PutUint8(m_Source.m_Node);
        frame.PutUint8(m_Source.m_Unit);
    } else {
        // Destination unit 0, source unit 5 and service id 1 give the bytes 00 00 05 01.
        frame.PutUint8(0x00);
        frame.PutUint8(m_Destination.m_Unit);
        frame.PutUint8(m_Source.m_Unit);
    }
    frame.PutUint8(m_ServiceId);
}

bool COmronPLCAddress::CanAccessArea(uint8_t protocolKind, DataAddressRegs const& address, Access access)
{
    return CanAccessArea(protocolKind, OmronMemoryArea(address), access);
}

bool COmronPLCAddress::CanAccessArea(uint8_t protocolKind, OmronMemoryArea const& area, Access access)
{
    // Must come first: flag areas report the read area 0x09, so a word write would pass the FINS
    // test below.
    if (access != AccessRead && area.IsFlagArea())
        return false;
    // '?' is the letter of an area Host Link cannot address.
    if (protocolKind == OmronHostLink)
        return area.m_Letter != '?';
    return access == AccessWriteBit ? area.m_FINSBitArea != 0 : area.FINSReadArea() != 0;
}
