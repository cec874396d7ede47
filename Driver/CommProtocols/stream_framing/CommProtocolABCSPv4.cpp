/*
 * Supplies the header test by which the shared receive loop cuts CSP messages; a wrong first byte
 * makes that loop drop everything until the link fails.
 */
#include "CommProtocolABCSPv4.h"

CommProtocolABCSPv4::CommProtocolABCSPv4(CFullDuplexIO* io, CCommMessageHandler* handler, unsigned char leadingByte,
                                         std::string const& name, bool verbose)
    : CommProtocolLengthPrefixed(io, handler, 0, name, verbose, HeaderLength), m_LeadingByte(leadingByte)
{
}

CommProtocolLengthPrefixed::HeaderCheck CommProtocolABCSPv4::CheckHeader(unsigned char const* bytes, unsigned int,
                                                                         unsigned long long& length) const
{
    if (bytes[0] != m_LeadingByte)
        return HeaderCheck::Untrusted;
    // The count leaves the header out: 0x01 0x04 in bytes 2-3 gives 28 + 260 = 288.
    length = HeaderLength + (static_cast<unsigned int>(bytes[2]) << 8 | bytes[3]);
    return HeaderCheck::Sound;
}
