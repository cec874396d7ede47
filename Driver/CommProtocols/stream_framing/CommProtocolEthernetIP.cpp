/*
 * Tells the shared receive loop how long each message is; it refuses no header, so this link never
 * enters the lost-step state.
 */
#include "CommProtocolEthernetIP.h"

CommProtocolEthernetIP::CommProtocolEthernetIP(CFullDuplexIO* io, CCommMessageHandler* handler,
                                               std::string const& name, bool verbose)
    : CommProtocolLengthPrefixed(io, handler, 0, name, verbose, HeaderLength)
{
}

CommProtocolLengthPrefixed::HeaderCheck CommProtocolEthernetIP::CheckHeader(unsigned char const* bytes, unsigned int,
                                                                            unsigned long long& length) const
{
    // Byte 3 is the high one: 0x04 0x01 in bytes 2-3 gives 24 + 260 = 284.
    length = HeaderLength + (static_cast<unsigned int>(bytes[3]) << 8 | bytes[2]);
    return HeaderCheck::Sound;
}
