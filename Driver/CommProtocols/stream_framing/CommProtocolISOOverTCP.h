#pragma once

// ISO transport over TCP (RFC 1006): the 4-byte TPKT header, version 3 in
// byte 0 and the whole message's length, header included, big-endian in
// bytes 2-3 (at least 4). Each whole TPKT goes to the handler; frames go
// out unchanged (the S7 code writes the TPKT header of its requests). See
// CommProtocolLengthPrefixed for the receive side.
#include "CommProtocolLengthPrefixed.h"

class COMMPROTOCOLS_API CommProtocolISOOverTCP : public CommProtocolLengthPrefixed {
public:
    static constexpr unsigned int HeaderLength = 4;
    static constexpr unsigned char TpktVersion = 3;

    CommProtocolISOOverTCP(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose);

protected:
    HeaderCheck CheckHeader(unsigned char const* bytes, unsigned int held, unsigned long long& length) const override;
};
