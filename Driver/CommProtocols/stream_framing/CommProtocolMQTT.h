#pragma once

// The link layer of an MQTT connection: cuts the received stream into MQTT
// control packets by their fixed header (type and flags, then the remaining
// length in 1-4 bytes of 7 bits, least significant first) and hands each
// whole packet to the handler, marking PUBLISH packets, which the broker
// sends unasked, as unsolicited. Frames built with MQTTProtocol go out
// unchanged. A remaining length of five or more bytes cannot be trusted (see
// CommProtocolLengthPrefixed); a packet longer than the 4096-byte receive
// buffer is skipped whole.
#include "CommProtocolLengthPrefixed.h"

class COMMPROTOCOLS_API CommProtocolMQTT : public CommProtocolLengthPrefixed {
public:
    static constexpr unsigned char PacketTypePublish = 3;

    CommProtocolMQTT(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose);

protected:
    HeaderCheck CheckHeader(unsigned char const* bytes, unsigned int held, unsigned long long& length) const override;
    void SetReceiveHints(unsigned char const* message, unsigned int length, MessageHintsReceive& hints) const override;
};
