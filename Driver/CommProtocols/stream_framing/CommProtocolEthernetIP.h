#pragma once

// EtherNet/IP encapsulation over TCP: a 24-byte header whose bytes 2-3
// (little-endian) count the bytes after it. Each whole encapsulation
// message, header included, goes to the handler; frames go out unchanged.
// See CommProtocolLengthPrefixed for the receive side.
#include "CommProtocolLengthPrefixed.h"

class COMMPROTOCOLS_API CommProtocolEthernetIP : public CommProtocolLengthPrefixed {
public:
    static constexpr unsigned int HeaderLength = 24;

    CommProtocolEthernetIP(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose);

protected:
    HeaderCheck CheckHeader(unsigned char const* bytes, unsigned int held, unsigned long long& length) const override;
};
