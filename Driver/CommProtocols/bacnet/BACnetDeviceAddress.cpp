/*
 * Stores a network number with up to eight MAC bytes and moves it between three forms: an entry in
 * the message hints' blob, the big-endian layout in frames, and printable text. The public hint
 * methods are thin wrappers that choose slot numbers for the shared templates WriteEntry and
 * ReadEntry. Both parsers read into local variables and assign the members last, so a refused
 * address leaves the object as it was. Only the first m_MACLength bytes of m_MAC have meaning.
 */
#include "BACnetDeviceAddress.h"

#include "IORxFrame.h"
#include "IOTxFrame.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "ZVString.h"

#include <cstring>
#include <stdexcept>

BACnetDeviceAddress::BACnetDeviceAddress() : m_Network(0), m_MACLength(0) { std::memset(m_MAC, 0, sizeof m_MAC); }

bool BACnetDeviceAddress::operator==(BACnetDeviceAddress const& other) const
{
    // Bytes beyond the MAC length may be left over from an earlier address, so they are not
    // compared.
    return m_Network == other.m_Network && m_MACLength == other.m_MACLength &&
           std::memcmp(m_MAC, other.m_MAC, m_MACLength) == 0;
}

void BACnetDeviceAddress::SetBroadcastNetwork()
{
    m_Network = BroadcastNetwork;
    m_MACLength = 0;
}

bool BACnetDeviceAddress::IsBroadcastNetwork() const { return m_Network == BroadcastNetwork && m_MACLength == 0; }

void BACnetDeviceAddress::SetMSTPAddress(uint16_t network, unsigned char mac)
{
    m_Network = network;
    m_MACLength = 1;
    m_MAC[0] = mac;
}

unsigned BACnetDeviceAddress::EncodeEntry(unsigned char* entry) const
{
    // Network 5 with the MAC byte 0A becomes 05 00 01 00 0A on a little-endian machine, and 5 is
    // returned.
    std::memcpy(entry, &m_Network, 2);
    std::memcpy(entry + 2, &m_MACLength, 2);
    std::memcpy(entry + 4, m_MAC, m_MACLength);
    return 4u + m_MACLength;
}

// The slots are parameters because the numbering differs: slot 3 is the destination in send hints
// but the source in receive hints.
template <typename Hints>
bool BACnetDeviceAddress::WriteEntry(bool isDestination, int destinationSlot, int sourceSlot, Hints& hints) const
{
    unsigned char entry[4 + MaxMACLength];
    unsigned const length = EncodeEntry(entry);
    // Taken before the write, since appending moves the end of the blob and the entry starts at
    // the old end.
    unsigned const offset = hints.GetBinaryDataLength();
    if (!hints.WriteToBinaryDataBlob(entry, length))
        return false;
    // Reached only after the entry is stored, so a slot does not point at missing data. Offset 12
    // is kept as 0x800C, which keeps offset 0 distinct from an empty slot.
    hints.SetIntValue(isDestination ? destinationSlot : sourceSlot, static_cast<int>(offset) | HintPresent);
    return true;
}

template <typename Hints> bool BACnetDeviceAddress::ReadEntry(int value, Hints const& hints)
{
    // An absent address counts as success, so a caller that must tell the cases apart has to test
    // the bit or preset the object.
    if ((value & HintPresent) == 0)
        return true;
    unsigned const offset = static_cast<unsigned>(value) & 0x7FFFu;
    uint16_t network;
    uint16_t length;
    unsigned char header[4];
    if (!hints.ReadFromBinaryDataBlob(offset, header, sizeof header))
        return false;
    std::memcpy(&network, header, 2);
    std::memcpy(&length, header + 2, 2);
    // Must come before the second read, which copies length bytes into an array of MaxMACLength.
    if (length > MaxMACLength)
        return false;
    unsigned char mac[MaxMACLength];
    if (length > 0 && !hints.ReadFromBinaryDataBlob(offset + 4, mac, length))
        return false;
    m_Network = network;
    m_MACLength = length;
    std::memcpy(m_MAC, mac, length);
    return true;
}

bool BACnetDeviceAddress::WriteToMessageHintsSend(bool isDestination, MessageHintsSend& hints) const
{
    return WriteEntry(isDestination, SendHintDestination, SendHintSource, hints);
}

bool BACnetDeviceAddress::WriteToMessageHintsReceive(bool isDestination, MessageHintsReceive& hints) const
{
    return WriteEntry(isDestination, ReceiveHintDestination, ReceiveHintSource, hints);
}

bool BACnetDeviceAddress::ReadFromMessageHintsSend(int value, MessageHintsSend const& hints)
{
    return ReadEntry(value, hints);
}

bool BACnetDeviceAddress::ReadFromMessageHintsReceive(int value, MessageHintsReceive const& hints)
{
    return ReadEntry(value, hints);
}

void BACnetDeviceAddress::AppendToTxFrame(IOTxFrame& frame) const
{
    // Frames carry the network number big-endian, unlike the blob entry, so EncodeEntry cannot be
    // reused here.
    frame.PutUint16BE(m_Network);
    frame.PutUint8(static_cast<unsigned char>(m_MACLength));
    frame.PutBytes(m_MAC, m_MACLength);
}

unsigned BACnetDeviceAddress::ParseFromRxFrame(unsigned offset, IORxFrame const& frame)
{
    uint16_t const network = frame.GetUint16BE(offset);
    unsigned const length = frame.GetUint8(offset + 2);
    // An address holds at most 8 MAC bytes; a longer one is no address.
    if (length > MaxMACLength)
        throw std::length_error("BACnet MAC address longer than 8 bytes");
    unsigned char mac[MaxMACLength];
    frame.GetBytes(offset + 3, length, mac);
    m_Network = network;
    m_MACLength = static_cast<uint16_t>(length);
    std::memcpy(m_MAC, mac, length);
    // Two network bytes and one length byte precede the MAC: an address at offset 10 with one MAC
    // byte ends at 14.
    return offset + 3 + length;
}

unsigned BACnetDeviceAddress::PrintDeviceAddress(char* buffer, unsigned size) const
{
    if (size == 0)
        return 0;
    buffer[0] = 0;
    unsigned written = 0;
    unsigned result = zv_sprintf(buffer, size, "NET %hu, ADR", m_Network);
    // Each pass appends at the current terminator and stops at the first truncation. Network 5
    // with the MAC byte 0A prints as "NET 5, ADR 0A".
    for (unsigned i = 0; i < m_MACLength && result != ZV_SPRINTF_TRUNCATED; ++i) {
        written = static_cast<unsigned>(std::strlen(buffer));
        result = zv_sprintf(buffer + written, size - written, " %02X", m_MAC[i]);
    }
    return static_cast<unsigned>(std::strlen(buffer));
}
