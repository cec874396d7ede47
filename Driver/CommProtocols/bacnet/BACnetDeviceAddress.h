#pragma once

// A BACnet network-layer address: network number and MAC bytes. It travels
// between the BACnet/IP link and the driver inside the message hints' blob,
// stored as network (2 bytes), MAC length (2 bytes) and the MAC bytes, the
// 16-bit values in the machine's byte order; the hint slot holds the entry's
// blob offset with bit 15 set (0: no address).
#include "CommProtocolsExport.h"

#include <cstdint>

class IORxFrame;
class IOTxFrame;
class MessageHintsReceive;
class MessageHintsSend;

class COMMPROTOCOLS_API BACnetDeviceAddress {
public:
    static constexpr unsigned MaxMACLength = 8;
    static constexpr uint16_t BroadcastNetwork = 0xFFFF;
    // Bit 15 of a hint slot: the slot holds an address's blob offset.
    static constexpr int HintPresent = 0x8000;

    // Send hint slots of the destination and source addresses.
    static constexpr int SendHintDestination = 3;
    static constexpr int SendHintSource = 4;
    // Receive hint slots of the destination and source addresses.
    static constexpr int ReceiveHintDestination = 2;
    static constexpr int ReceiveHintSource = 3;

    // Network 0, no MAC bytes.
    BACnetDeviceAddress();

    // Same network, MAC length and MAC bytes.
    bool operator==(BACnetDeviceAddress const& other) const;
    bool operator!=(BACnetDeviceAddress const& other) const { return !(*this == other); }

    // Network 0xFFFF and no MAC (global broadcast) / the test for it.
    void SetBroadcastNetwork();
    bool IsBroadcastNetwork() const;
    // network and the one MAC byte of an MS/TP station.
    void SetMSTPAddress(uint16_t network, unsigned char mac);

    uint16_t GetNetwork() const { return m_Network; }
    unsigned GetMACLength() const { return m_MACLength; }
    unsigned char const* GetMAC() const { return m_MAC; }

    // Appends the address to the blob and sets the destination or source
    // slot; false, the hints unchanged, when the blob has no room.
    bool WriteToMessageHintsSend(bool isDestination, MessageHintsSend& hints) const;
    bool WriteToMessageHintsReceive(bool isDestination, MessageHintsReceive& hints) const;
    // Reads the address at blob offset value & 0x7FFF when bit 15 of value
    // is set; otherwise leaves it. False, the address unchanged, when the
    // entry does not lie within the blob or its MAC length is above 8.
    bool ReadFromMessageHintsSend(int value, MessageHintsSend const& hints);
    bool ReadFromMessageHintsReceive(int value, MessageHintsReceive const& hints);

    // Network (16-bit big-endian), MAC length (8-bit), MAC bytes.
    void AppendToTxFrame(IOTxFrame& frame) const;
    // Reads that layout at offset and returns the offset after it. Throws
    // std::out_of_range when the frame ends inside the address and
    // std::length_error for a MAC length above 8; the address is then
    // unchanged.
    unsigned ParseFromRxFrame(unsigned offset, IORxFrame const& frame);

    // "NET %hu, ADR" then " %02X" per MAC byte into buffer (size >= 1, always
    // terminated); returns the length written.
    unsigned PrintDeviceAddress(char* buffer, unsigned size) const;

private:
    // The blob entry (4 header bytes and the MAC bytes); returns its length.
    unsigned EncodeEntry(unsigned char* entry) const;
    template <typename Hints> bool WriteEntry(bool isDestination, int destinationSlot, int sourceSlot,
                                              Hints& hints) const;
    template <typename Hints> bool ReadEntry(int value, Hints const& hints);

    uint16_t m_Network;
    uint16_t m_MACLength;
    unsigned char m_MAC[MaxMACLength];
};
