/*
 * Writes the identifier and length bytes that stand in front of an encoding's contents. The size
 * functions and the write functions follow the same rules and must stay in step, because callers
 * allocate by the former and fill by the latter. The sink variants build the bytes in a small
 * local buffer with the array variants and pass them on.
 */
#include "ASN1Encoding.h"

#include "ZVDataSink.h"

namespace {

// Base-128 groups of a tag number above 30.
unsigned int TagGroupCount(unsigned int tag)
{
    unsigned int groups = 1;
    while (tag >= 0x80) {
        tag >>= 7;
        ++groups;
    }
    return groups;
}

unsigned char FirstIdentifierByte(unsigned char cls, bool constructed, unsigned int tag)
{
    // A low part of 31 announces that the tag number follows in further bytes. A universal
    // constructed tag 16 gives 0x20 | 16 = 0x30.
    unsigned char const low = tag <= 30 ? static_cast<unsigned char>(tag) : 31;
    return static_cast<unsigned char>(((cls & 3) << 6) | (constructed ? 0x20 : 0) | low);
}

} // namespace

bool ASN1Encoding::GetOffsetOfEncoding(ASN1Encoding const* target, unsigned int&) const
{
    // The caller has already put this encoding's own position in offset, so a match needs no
    // change to it.
    return target == this;
}

unsigned int ASN1Encoding::GetIdentifierSize() const
{
    return m_TagNumber <= 30 ? 1 : 1 + TagGroupCount(m_TagNumber);
}

unsigned int ASN1Encoding::EncodeIdentifier(unsigned char* destination) const
{
    destination[0] = FirstIdentifierByte(m_Class, IsConstructed(), m_TagNumber);
    if (m_TagNumber <= 30)
        return 1;
    unsigned int const groups = TagGroupCount(m_TagNumber);
    // Most significant group first, with the top bit set on all but the last: tag 200 of class 2,
    // primitive, becomes 9F 81 48.
    for (unsigned int i = 0; i < groups; ++i) {
        unsigned int const shift = 7 * (groups - 1 - i);
        unsigned char b = static_cast<unsigned char>((m_TagNumber >> shift) & 0x7F);
        if (i + 1 < groups)
            b |= 0x80;
        destination[1 + i] = b;
    }
    return 1 + groups;
}

void ASN1Encoding::EncodeIdentifier(ZVDataSink& sink) const
{
    // Enough for the largest tag: one leading byte plus five 7-bit groups for 32 bits.
    unsigned char bytes[6];
    sink.AddBytes(bytes, EncodeIdentifier(bytes));
}

unsigned int ASN1Encoding::GetLengthSize(unsigned int length)
{
    if (length < 0x80)
        return 1;
    if (length < 0x100)
        return 2;
    if (length < 0x10000)
        return 3;
    if (length < 0x1000000)
        return 4;
    return 5;
}

unsigned int ASN1Encoding::EncodeLength(unsigned int length, unsigned char* destination)
{
    unsigned int const size = GetLengthSize(length);
    if (size == 1) {
        destination[0] = static_cast<unsigned char>(length);
        return 1;
    }
    // The first byte counts the length bytes after it: 300 becomes 82 01 2C.
    destination[0] = static_cast<unsigned char>(0x80 | (size - 1));
    for (unsigned int i = 1; i < size; ++i)
        destination[i] = static_cast<unsigned char>(length >> (8 * (size - 1 - i)));
    return size;
}

void ASN1Encoding::EncodeLength(unsigned int length, ZVDataSink& sink)
{
    unsigned char bytes[5];
    sink.AddBytes(bytes, EncodeLength(length, bytes));
}

unsigned int ASN1Encoding::GetHeaderSize() const
{
    return GetIdentifierSize() + GetLengthSize(GetContentLength());
}

unsigned int ASN1Encoding::WriteHeader(unsigned int contentLength, unsigned char* destination) const
{
    unsigned int const n = EncodeIdentifier(destination);
    return n + EncodeLength(contentLength, destination + n);
}

void ASN1Encoding::WriteHeader(unsigned int contentLength, ZVDataSink& sink) const
{
    EncodeIdentifier(sink);
    EncodeLength(contentLength, sink);
}
