#pragma once

// The checks every reply to an MQTT request goes through before anything in
// it is used: the fixed header must parse and cover the whole frame, the
// packet type must be the expected one, then the remaining length must be
// the expected one. A failed check fails the transaction (a wrong type with
// MQTTDeviceErrorPacketType, anything else as a reply of the wrong length).
//
// A request is sent once on its connection, never again: MQTT forbids a
// second CONNECT, and a repeated SUBSCRIBE or PUBLISH is a new request whose
// late acknowledgement would be taken for another one's. A request waits for
// its acknowledgement up to the transaction's reply time-out (the session's
// keep-alive, which the connection sets) and fails without a retry; the
// connection then closes and opens a new session. While it waits, only an
// acknowledgement of its own type and packet identifier is its reply.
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

    // Whether a received packet answers a request whose acknowledgement has
    // the type (and, with packetId, that identifier). A packet of the type
    // too short to hold an identifier counts as the answer, which its
    // checks then refuse.
    static bool IsAcknowledgementOf(IORxFrame const& frame, unsigned int expectedType);
    static bool IsAcknowledgementOf(IORxFrame const& frame, unsigned int expectedType, uint16_t packetId);

    // A transaction's ProcessReplyFailure: a reply time-out fails the
    // transaction with code 11 (no response), never a retry; other reasons
    // as the kit's base.
    static bool FailWithoutRetry(CChannelTrans& transaction, unsigned int step, int reason, char const* packetName);
};
