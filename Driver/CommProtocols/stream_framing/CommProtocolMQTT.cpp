/*
 * Decodes the variable-length size field so that the shared receive loop can cut out packets, and
 * marks published ones before they are forwarded.
 */
#include "CommProtocolMQTT.h"

namespace {
// The type byte and one length byte.
constexpr unsigned int ShortestPacket = 2;
// The remaining length takes at most 4 bytes: bytes 1-4.
constexpr unsigned int FirstLengthByteTooMany = 5;
} // namespace

CommProtocolMQTT::CommProtocolMQTT(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                   bool verbose)
    : CommProtocolLengthPrefixed(io, handler, 0, name, verbose, ShortestPacket)
{
}

CommProtocolLengthPrefixed::HeaderCheck CommProtocolMQTT::CheckHeader(unsigned char const* bytes, unsigned int held,
                                                                      unsigned long long& length) const
{
    unsigned long long remaining = 0;
    unsigned int shift = 0;
    unsigned int position = 1;
    // The second condition stops at the last byte held, so nothing beyond the buffered bytes is
    // read.
    while ((bytes[position] & 0x80) != 0 && position + 1 < held) {
        // Keeps the shift defined when a long run of continuation bytes is held.
        if (shift < 32)
            remaining |= static_cast<unsigned long long>(bytes[position] & 0x7F) << shift;
        shift += 7;
        ++position;
    }
    // Tested before Incomplete, since a fifth length byte is refused whether or not it has its top
    // bit set.
    if (position >= FirstLengthByteTooMany)
        return HeaderCheck::Untrusted;
    if ((bytes[position] & 0x80) != 0)
        return HeaderCheck::Incomplete;
    remaining |= static_cast<unsigned long long>(bytes[position]) << shift;
    // For 0xC1 0x02 in bytes 1-2, remaining is 65 + 256 = 321 and position is 2, so the packet has
    // 324 bytes.
    length = position + remaining + 1;
    return HeaderCheck::Sound;
}

void CommProtocolMQTT::SetReceiveHints(unsigned char const* message, unsigned int, MessageHintsReceive& hints) const
{
    // The low four bits are flags and must not take part in the comparison.
    if ((message[0] >> 4) == PacketTypePublish)
        hints.SetUnsolicited();
}
