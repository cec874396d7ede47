#pragma once

// One decoded BACnet tag header and the readers of its content. Offsets are
// offsets into the frame the tag was decoded from.
#include "CommProtocolsExport.h"

#include <string>

class BACnetBitString;
class CTextOutput;
class IORxFrame;

class COMMPROTOCOLS_API BACnetTag {
public:
    // Bit 3 of the tag octet: context-specific class.
    static constexpr unsigned char ContextClass = 0x08;

    // The tag's first octet.
    unsigned m_TagOffset = 0;
    // The first content byte.
    unsigned m_ContentOffset = 0;
    // Content bytes; for an opening tag everything up to and including its
    // closing tag.
    unsigned m_ContentLength = 0;
    // Bit 3 context class, bits 0-2 length/value/type.
    unsigned char m_TagOctet = 0;
    // From the octet's high nibble, or the next octet when the nibble is 15.
    unsigned m_TagNumber = 0;

    unsigned GetLengthValueType() const { return m_TagOctet & 0x07u; }
    bool IsContextClass() const { return (m_TagOctet & ContextClass) != 0; }
    bool IsOpeningTag() const { return GetLengthValueType() == 6; }
    bool IsClosingTag() const { return GetLengthValueType() == 7; }
    // Context class and tag number n.
    bool IsContextTag(unsigned n) const { return IsContextClass() && m_TagNumber == n; }

    // Content readers; each reads within the content and throws
    // std::out_of_range when the content lies outside the frame.
    // Big-endian over the content (a longer content keeps its low 32 bits).
    unsigned GetUnsignedIntegerValue(IORxFrame const& frame) const;
    // Big-endian, the sign taken from the first content byte.
    int GetSignedIntegerValue(IORxFrame const& frame) const;
    // IEEE 754 big-endian, 4 and 8 bytes.
    float GetRealValue(IORxFrame const& frame) const;
    double GetDoubleValue(IORxFrame const& frame) const;
    // False unless the first content byte (the character set) is 0; text
    // receives the rest, the UTF-8 bytes.
    bool GetStringValue(IORxFrame const& frame, std::string& text) const;
    bool GetBitStringValue(IORxFrame const& frame, BACnetBitString& bits) const;

    // The log line of the tag: "%04X" offset, its octets (no content for an
    // opening tag), " : ", then the type name and value of an application
    // tag or "[n]" for a context tag.
    void FormatTag(IORxFrame const& frame, CTextOutput& text) const;
    // The offset and count bytes from the tag's first octet, at most 8 a
    // line, continuation lines indented by four blanks, the last line padded
    // to 8 columns.
    void PrintAddressAndData(IORxFrame const& frame, unsigned count, CTextOutput& text) const;
};
