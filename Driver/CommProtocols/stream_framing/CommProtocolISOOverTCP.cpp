/*
 * Reads the message length for the shared receive loop and refuses headers that loop could not
 * step over.
 */
#include "CommProtocolISOOverTCP.h"

CommProtocolISOOverTCP::CommProtocolISOOverTCP(CFullDuplexIO* io, CCommMessageHandler* handler,
                                               std::string const& name, bool verbose)
    : CommProtocolLengthPrefixed(io, handler, 0, name, verbose, HeaderLength)
{
}

CommProtocolLengthPrefixed::HeaderCheck CommProtocolISOOverTCP::CheckHeader(unsigned char const* bytes, unsigned int,
                                                                            unsigned long long& length) const
{
    length = static_cast<unsigned int>(bytes[2]) << 8 | bytes[3];
    // The lower bound keeps the loop moving: a length of 0 would consume nothing, and the same
    // header would be judged again without end.
    if (bytes[0] != TpktVersion || length < HeaderLength)
        return HeaderCheck::Untrusted;
    return HeaderCheck::Sound;
}
