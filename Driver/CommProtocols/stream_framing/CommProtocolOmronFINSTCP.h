#pragma once

// FINS/TCP: each message begins with the characters "FINS" and the count of
// the bytes that follow (32-bit big-endian); the whole message, header
// included, goes to the handler. The driver writes the FINS/TCP header of
// every frame it sends, which goes out unchanged. The header is judged once
// 12 bytes are held. See CommProtocolLengthPrefixed for the receive side.
#include "CommProtocolLengthPrefixed.h"

class COMMPROTOCOLS_API CommProtocolOmronFINSTCP : public CommProtocolLengthPrefixed {
public:
    static constexpr unsigned int HeaderLength = 8;

    CommProtocolOmronFINSTCP(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId, std::string const& name,
                             bool verbose);

protected:
    HeaderCheck CheckHeader(unsigned char const* bytes, unsigned int held, unsigned long long& length) const override;
};
