/*
 * Writes BACnet tagged values to a transmit frame, each as a header followed by its content, most
 * significant byte first. The typed methods work out the content length, pass it to PutHeader and
 * then append exactly that many bytes; a mismatch would make a reader lose its place in all that
 * follows. Integers use the fewest bytes that hold the value. The context-specific and sequence
 * methods return the bytes written, so that callers can add up lengths.
 */
#include "BACnetEncoder.h"

#include "BACnetBitString.h"
#include "BACnetCharacterString.h"
#include "BACnetDate.h"
#include "BACnetOctetString.h"
#include "BACnetTag.h"
#include "BACnetTime.h"
#include "IOTxFrame.h"

#include <cstdint>
#include <cstring>

namespace {

// These numbers go into the upper four bits of the header byte. They are all below 15, so an
// application tag needs no extra number byte.
enum ApplicationTag : unsigned {
    TagNull = 0,
    TagBoolean = 1,
    TagUnsigned = 2,
    TagSigned = 3,
    TagReal = 4,
    TagDouble = 5,
    TagOctetString = 6,
    TagCharacterString = 7,
    TagBitString = 8,
    TagEnumerated = 9,
    TagDate = 10,
    TagTime = 11,
    TagObjectId = 12,
};

// Values of the low three header bits that are not a plain length, which is why direct lengths
// stop at 4.
constexpr unsigned char kOpeningTag = 6;
constexpr unsigned char kClosingTag = 7;
constexpr unsigned char kExtendedLength = 5;

} // namespace

// The bits argument holds the class bit and the low three bits. Tag 2 with bits 1 gives 21;
// context tag 20 with length 1 does not fit in four bits and gives F9 14.
unsigned BACnetEncoder::PutTagNumberClassLengthValueType(unsigned tag, unsigned char bits)
{
    if (tag < 15) {
        m_Frame.PutUint8(static_cast<unsigned char>(tag << 4 | bits));
        return 1;
    }
    m_Frame.PutUint8(static_cast<unsigned char>(0xF0u | bits));
    m_Frame.PutUint8(static_cast<unsigned char>(tag));
    return 2;
}

// Produces the length forms that BACnetDecoder::DecodeHeader reads. A length of 300 is written as
// 5 in the low bits, then FE 01 2C, so the header takes 4 bytes with a tag below 15.
unsigned BACnetEncoder::PutHeader(unsigned tag, unsigned char classBit, unsigned length)
{
    if (length <= 4)
        return PutTagNumberClassLengthValueType(tag, static_cast<unsigned char>(classBit | length));
    unsigned written = PutTagNumberClassLengthValueType(tag, static_cast<unsigned char>(classBit | kExtendedLength));
    // The one-byte form ends at 253 because 254 and 255 announce the longer forms.
    if (length <= 253) {
        m_Frame.PutUint8(static_cast<unsigned char>(length));
        return written + 1;
    }
    if (length <= 0xFFFFu) {
        m_Frame.PutUint8(254);
        m_Frame.PutUint16BE(static_cast<unsigned short>(length));
        return written + 3;
    }
    m_Frame.PutUint8(255);
    m_Frame.PutUint32BE(length);
    return written + 5;
}

unsigned BACnetEncoder::PutApplicationHeader(unsigned tag, unsigned length) { return PutHeader(tag, 0, length); }

// Zero still takes one byte, so an integer never has empty content.
unsigned BACnetEncoder::GetLengthOfUnsignedInteger(unsigned value)
{
    if (value < 0x100u)
        return 1;
    if (value < 0x10000u)
        return 2;
    if (value < 0x1000000u)
        return 3;
    return 4;
}

// The top bit of the first byte is the sign, so the ranges are half those of the unsigned case:
// 128 needs the two bytes 00 80, as 80 alone would mean -128.
unsigned BACnetEncoder::GetLengthOfSignedInteger(int value)
{
    if (value >= -128 && value <= 127)
        return 1;
    if (value >= -32768 && value <= 32767)
        return 2;
    if (value >= -8388608 && value <= 8388607)
        return 3;
    return 4;
}

void BACnetEncoder::PutUnsignedIntegerValue(unsigned byteCount, unsigned value)
{
    // With byteCount 2 and value 300 the shifts are 8 and 0, giving 01 2C. Bytes above byteCount
    // are dropped, so the count must come from the matching length method.
    for (unsigned i = byteCount; i > 0; --i)
        m_Frame.PutUint8(static_cast<unsigned char>(value >> (8 * (i - 1))));
}

void BACnetEncoder::PutSignedIntegerValue(unsigned byteCount, int value)
{
    // The conversion keeps the two's complement pattern, and the dropped upper bytes are mere
    // copies of the sign: -2 in one byte is FE.
    PutUnsignedIntegerValue(byteCount, static_cast<unsigned>(value));
}

void BACnetEncoder::PutApplicationNullValue() { PutApplicationHeader(TagNull, 0); }

void BACnetEncoder::PutApplicationBooleanValue(bool value)
{
    // The value sits in the length bits and no content follows: 11 is true and 10 is false.
    PutTagNumberClassLengthValueType(TagBoolean, value ? 1 : 0);
}

void BACnetEncoder::PutApplicationUnsignedInteger(unsigned value)
{
    unsigned const length = GetLengthOfUnsignedInteger(value);
    PutApplicationHeader(TagUnsigned, length);
    PutUnsignedIntegerValue(length, value);
}

void BACnetEncoder::PutApplicationSignedInteger(int value)
{
    unsigned const length = GetLengthOfSignedInteger(value);
    PutApplicationHeader(TagSigned, length);
    PutSignedIntegerValue(length, value);
}

void BACnetEncoder::PutApplicationFloatValue(float value)
{
    uint32_t bits;
    // Copying the bytes gives the bit pattern without converting the number; 1.0 goes out as 44 3F
    // 80 00 00.
    std::memcpy(&bits, &value, sizeof bits);
    PutApplicationHeader(TagReal, 4);
    m_Frame.PutUint32BE(bits);
}

void BACnetEncoder::PutApplicationDoubleValue(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Eight bytes exceed the direct length form, so the header is 55 08.
    PutApplicationHeader(TagDouble, 8);
    m_Frame.PutUint64BE(bits);
}

void BACnetEncoder::PutApplicationOctetString(BACnetOctetString const& value)
{
    PutApplicationHeader(TagOctetString, value.GetLength());
    if (value.GetLength() > 0)
        m_Frame.PutBytes(value.GetData(), value.GetLength());
}

void BACnetEncoder::PutApplicationCharacterString(BACnetCharacterString const& value)
{
    // The extra byte is the character set, 0 for UTF-8, and the terminator is not sent: "abc"
    // becomes 74 00 61 62 63.
    PutApplicationHeader(TagCharacterString, value.GetTextLength() + 1);
    m_Frame.PutUint8(0);
    if (value.GetTextLength() > 0)
        m_Frame.PutBytes(reinterpret_cast<unsigned char const*>(value.GetText()), value.GetTextLength());
}

void BACnetEncoder::PutApplicationBitString(BACnetBitString const& value)
{
    // The extra byte is the unused-bit count. Ten bits occupy two bytes with six unused, so the
    // item starts 83 06.
    PutApplicationHeader(TagBitString, value.GetByteCount() + 1);
    m_Frame.PutUint8(static_cast<unsigned char>(value.GetUnusedBitCount()));
    if (value.GetByteCount() > 0)
        m_Frame.PutBytes(value.GetData(), value.GetByteCount());
}

void BACnetEncoder::PutApplicationEnumeratedValue(unsigned value)
{
    unsigned const length = GetLengthOfUnsignedInteger(value);
    PutApplicationHeader(TagEnumerated, length);
    PutUnsignedIntegerValue(length, value);
}

void BACnetEncoder::PutApplicationDateValue(BACnetDate const& value)
{
    // The fields are sent as stored, so an unspecified one goes out as 255.
    PutApplicationHeader(TagDate, 4);
    m_Frame.PutBytes(value.GetDateFields(), 4);
}

void BACnetEncoder::PutApplicationTimeValue(BACnetTime const& value)
{
    PutApplicationHeader(TagTime, 4);
    m_Frame.PutBytes(value.GetTimeFields(), 4);
}

void BACnetEncoder::PutApplicationObjectIdentifier(unsigned id)
{
    PutApplicationHeader(TagObjectId, 4);
    m_Frame.PutUint32BE(id);
}

// The result covers header and content: tag 1 with value 300 takes 1 + 2 = 3 bytes.
unsigned BACnetEncoder::PutContextSpecificUnsignedInteger(unsigned tag, unsigned value)
{
    unsigned const length = GetLengthOfUnsignedInteger(value);
    unsigned const written = PutHeader(tag, BACnetTag::ContextClass, length);
    PutUnsignedIntegerValue(length, value);
    return written + length;
}

unsigned BACnetEncoder::PutContextSpecificObjectIdentifier(unsigned tag, unsigned id)
{
    unsigned const written = PutHeader(tag, BACnetTag::ContextClass, 4);
    m_Frame.PutUint32BE(id);
    return written + 4;
}

unsigned BACnetEncoder::PutContextSpecificObjectIdentifier(unsigned tag, unsigned type, unsigned instance)
{
    // The type sits above the 22 instance bits, and the mask keeps a large instance from spilling
    // into it. Type 8 with instance 1234 gives 0x020004D2.
    return PutContextSpecificObjectIdentifier(tag, type << 22 | (instance & 0x3FFFFFu));
}

// Tag 3 opens with 3E and closes with 3F. Nothing here tracks open sequences, so the caller must
// end each one with the same tag number, innermost first; the decoder finds the end of a sequence
// by counting these pairs.
unsigned BACnetEncoder::PutBeginSequence(unsigned tag)
{
    return PutTagNumberClassLengthValueType(tag, BACnetTag::ContextClass | kOpeningTag);
}

unsigned BACnetEncoder::PutEndSequence(unsigned tag)
{
    return PutTagNumberClassLengthValueType(tag, BACnetTag::ContextClass | kClosingTag);
}
