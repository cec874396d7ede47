#pragma once

// The checks every reply to an MQTT request goes through before anything in
// it is used: the fixed header must parse and cover the whole frame, the
// packet type must be the expected one, then the remaining length must be
// the expected one. A failed check fails the transaction (a wrong type with
// MQTTDeviceErrorPacketType, anything else as a reply of the wrong length).
#include <cstdint>

class CChannelTrans;
class IORxFrame;

class MQTTReplyCheck {
public:
    MQTTReplyCheck() = delete;

    // The fixed header of a whole packet: type (high nibble of byte 0),
    // remaining length and the header's size. False when the remaining
    // length is malformed or the frame's length is not header + remaining.
    static bool ParseFixedHeader(IORxFrame const& frame, unsigned int& type, unsigned int& remainingLength,
                                 unsigned int& headerSize);

    // True when the reply is a whole packet of the type whose remaining
    // length is expectedRemaining; otherwise the transaction failed.
    static bool Check(CChannelTrans& transaction, IORxFrame const& frame, char const* packetName,
                      unsigned int expectedType, unsigned int expectedRemaining);
    // The same, then the packet identifier (bytes 2-3 of a short reply)
    // must be `expected` (MQTTDeviceErrorPacketId otherwise).
    static bool CheckWithPacketId(CChannelTrans& transaction, IORxFrame const& frame, char const* packetName,
                                  unsigned int expectedType, unsigned int expectedRemaining, uint16_t expected);
};
