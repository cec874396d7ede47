/*
 * Reads the content of a decoded tag out of its receive frame and prints the tag as a log line.
 * The tag holds just offsets and lengths, so each reader needs the same frame the tag was decoded
 * from. FormatTag prints the raw octets first, then lets BACnetValue decode an application tag,
 * which calls back into the readers here.
 */
#include "BACnetTag.h"

#include "BACnetBitString.h"
#include "BACnetValue.h"
#include "IORxFrame.h"
#include "TextOutput.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// The end of the tag's content, checked against the frame.
void CheckContent(IORxFrame const& frame, BACnetTag const& tag)
{
    if (static_cast<unsigned long long>(tag.m_ContentOffset) + tag.m_ContentLength > frame.GetLength())
        throw std::out_of_range("BACnet tag content outside of frame");
}

// Each byte shifts the earlier ones up: 01 2C gives 1 * 256 + 44 = 300. A count of 0 gives 0.
uint64_t ReadBigEndian(IORxFrame const& frame, unsigned offset, unsigned count)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | frame.GetUint8(offset + i);
    return value;
}

} // namespace

unsigned BACnetTag::GetUnsignedIntegerValue(IORxFrame const& frame) const
{
    CheckContent(frame, *this);
    unsigned const count = m_ContentLength < 4 ? m_ContentLength : 4;
    // Starts at the last count bytes: a 5-byte content is read from its second byte.
    return static_cast<unsigned>(ReadBigEndian(frame, m_ContentOffset + m_ContentLength - count, count));
}

int BACnetTag::GetSignedIntegerValue(IORxFrame const& frame) const
{
    CheckContent(frame, *this);
    if (m_ContentLength == 0)
        return 0;
    // Starting from all ones or all zeros extends the sign of a short content: the single byte FE
    // becomes FFFFFFFE, which is -2.
    uint32_t value = (frame.GetUint8(m_ContentOffset) & 0x80u) != 0 ? 0xFFFFFFFFu : 0u;
    unsigned const count = m_ContentLength < 4 ? m_ContentLength : 4;
    for (unsigned i = m_ContentLength - count; i < m_ContentLength; ++i)
        value = (value << 8) | frame.GetUint8(m_ContentOffset + i);
    return static_cast<int>(value);
}

float BACnetTag::GetRealValue(IORxFrame const& frame) const
{
    // Reads 4 bytes whatever m_ContentLength says, so the caller checks the length first, as
    // BACnetValue does.
    uint32_t const bits = frame.GetUint32BE(m_ContentOffset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double BACnetTag::GetDoubleValue(IORxFrame const& frame) const
{
    uint64_t const bits = frame.GetUint64BE(m_ContentOffset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool BACnetTag::GetStringValue(IORxFrame const& frame, std::string& text) const
{
    CheckContent(frame, *this);
    // The length test must come first, since an empty content has no character set byte to read.
    if (m_ContentLength == 0 || frame.GetUint8(m_ContentOffset) != 0)
        return false;
    text.clear();
    frame.GetAsciiString(m_ContentOffset + 1, m_ContentLength - 1, text);
    return true;
}

bool BACnetTag::GetBitStringValue(IORxFrame const& frame, BACnetBitString& bits) const
{
    return bits.SetFromBACnetTag(frame, *this);
}

void BACnetTag::PrintAddressAndData(IORxFrame const& frame, unsigned count, CTextOutput& text) const
{
    text.Print("%04X", m_TagOffset);
    unsigned column = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (column == 8) {
            text.PrintLine();
            text.Print("    ");
            column = 0;
        }
        text.Print(" %02X", frame.GetUint8(m_TagOffset + i));
        ++column;
    }
    // Three blanks stand for one missing " XX", so the text after the dump lines up.
    for (; column < 8; ++column)
        text.Print("   ");
}

void BACnetTag::FormatTag(IORxFrame const& frame, CTextOutput& text) const
{
    // The distance between the offsets is the header size.
    unsigned count = m_ContentOffset - m_TagOffset;
    if (!IsOpeningTag())
        count += m_ContentLength;
    PrintAddressAndData(frame, count, text);
    text.Print(" : ");
    // A context tag number does not tell the data type, so no value is decoded.
    if (IsContextClass()) {
        text.Print("[%u]", m_TagNumber);
        return;
    }
    BACnetValue value;
    if (value.SetFromBACnetTag(*this, frame))
        value.PrintTypeAndValue(text);
    else
        text.Print("%s", BACnetValue::GetTypeName(static_cast<int>(m_TagNumber)));
}
