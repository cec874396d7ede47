#pragma once

// Allen-Bradley CSP version 4 over TCP: a 28-byte header whose bytes 2-3
// (big-endian) count the bytes after it, and whose first byte must be the
// byte given at construction (the Allen-Bradley driver gives 2). Frames go
// out unchanged. See CommProtocolLengthPrefixed for the receive side.
#include "CommProtocolLengthPrefixed.h"

class COMMPROTOCOLS_API CommProtocolABCSPv4 : public CommProtocolLengthPrefixed {
public:
    static constexpr unsigned int HeaderLength = 28;

    CommProtocolABCSPv4(CFullDuplexIO* io, CCommMessageHandler* handler, unsigned char leadingByte,
                        std::string const& name, bool verbose);

protected:
    HeaderCheck CheckHeader(unsigned char const* bytes, unsigned int held, unsigned long long& length) const override;

private:
    unsigned char m_LeadingByte;
};
