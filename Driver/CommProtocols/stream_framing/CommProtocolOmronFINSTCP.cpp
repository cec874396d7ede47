/*
 * Checks the four leading characters and turns the big-endian count into a whole message length
 * for the shared receive loop, which does the buffering, forwarding and skipping.
 */
#include "CommProtocolOmronFINSTCP.h"

namespace {
// The header, and with it the first command word, is judged together.
constexpr unsigned int JudgedLength = 12;
} // namespace

CommProtocolOmronFINSTCP::CommProtocolOmronFINSTCP(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                                   std::string const& name, bool verbose)
    : CommProtocolLengthPrefixed(io, handler, protocolId, name, verbose, JudgedLength)
{
}

CommProtocolLengthPrefixed::HeaderCheck CommProtocolOmronFINSTCP::CheckHeader(unsigned char const* bytes,
                                                                              unsigned int,
                                                                              unsigned long long& length) const
{
    if (bytes[0] != 'F' || bytes[1] != 'I' || bytes[2] != 'N' || bytes[3] != 'S')
        return HeaderCheck::Untrusted;
    // The bytes are widened before shifting, so a high byte of 0x80 or more stays positive and
    // adding the header cannot wrap. A count of 0x00000010 gives 8 + 16 = 24; a huge count is left
    // to the base, which skips the message.
    unsigned long long const body = static_cast<unsigned long long>(bytes[4]) << 24 |
                                    static_cast<unsigned long long>(bytes[5]) << 16 |
                                    static_cast<unsigned long long>(bytes[6]) << 8 | bytes[7];
    length = HeaderLength + body;
    return HeaderCheck::Sound;
}
