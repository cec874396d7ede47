/*
 * Holds short contents in an inline array and writes them behind the common header. The
 * constructors either copy given bytes or convert an integer to its shortest big-endian form, then
 * set m_Length. Only the first m_Length bytes of m_Contents are ever set, so the output methods
 * read no further than that.
 */
#include "ASN1EncodingPrimitive.h"

#include "ZVDataSink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Contents that do not fit would overrun the inline array: stop the process
// in every build type rather than write past it.
[[noreturn]] void FatalAssertion(char const* expression)
{
    fprintf(stderr, "Fatal assertion failed: %s (Driver/CommProtocols/ASN1EncodingPrimitive)\n", expression);
    abort();
}

} // namespace

ASN1EncodingPrimitive::ASN1EncodingPrimitive(unsigned char cls, unsigned int tag) : ASN1Encoding(cls, tag) {}

ASN1EncodingPrimitive::ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, unsigned char const* bytes,
                                             unsigned int count)
    : ASN1Encoding(cls, tag)
{
    // Checked before the copy, so the array is never overrun; exactly MaxLength bytes are
    // accepted.
    if (count > MaxLength)
        FatalAssertion("Length <= MaxLength");
    if (count != 0)
        std::memcpy(m_Contents, bytes, count);
    m_Length = count;
}

ASN1EncodingPrimitive::ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, int value) : ASN1Encoding(cls, tag)
{
    // Drop leading bytes while they only repeat the sign of the next one.
    unsigned int const bits = static_cast<unsigned int>(value);
    unsigned int n = 4;
    // At least one byte stays. 128 stops at 00 80, since 80 alone would read as negative; -129
    // stops at FF 7F; -1 shrinks to FF.
    while (n > 1) {
        unsigned char const top = static_cast<unsigned char>(bits >> (8 * (n - 1)));
        unsigned char const next = static_cast<unsigned char>(bits >> (8 * (n - 2)));
        if ((top == 0x00 && (next & 0x80) == 0) || (top == 0xFF && (next & 0x80) != 0))
            --n;
        else
            break;
    }
    for (unsigned int i = 0; i < n; ++i)
        m_Contents[i] = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
    m_Length = n;
}

ASN1EncodingPrimitive::ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, unsigned int value)
    : ASN1Encoding(cls, tag)
{
    SetUnsigned(value);
}

ASN1EncodingPrimitive::ASN1EncodingPrimitive(unsigned char cls, unsigned int tag, unsigned long long value)
    : ASN1Encoding(cls, tag)
{
    SetUnsigned(value);
}

void ASN1EncodingPrimitive::SetUnsigned(unsigned long long value)
{
    // The fewest bytes n with value <= 2^(8n-1) - 1, else 9 (a 0x00 first).
    unsigned int n = 1;
    // Tests whether anything is left at or above the sign bit of n bytes. 200 does not fit in one
    // byte (200 >> 7 is 1), so it takes two and becomes 00 C8.
    while (n < 8 && (value >> (8 * n - 1)) != 0)
        ++n;
    if (n == 8 && (value >> 63) != 0)
        n = 9;
    for (unsigned int i = 0; i < n; ++i) {
        unsigned int const shift = 8 * (n - 1 - i);
        // With nine bytes the first shift is 64, which is undefined for a 64-bit value, so the
        // leading zero is written directly.
        m_Contents[i] = shift >= 64 ? 0 : static_cast<unsigned char>(value >> shift);
    }
    m_Length = n;
}

unsigned int ASN1EncodingPrimitive::GetSize() const
{
    return GetIdentifierSize() + GetLengthSize(m_Length) + m_Length;
}

unsigned int ASN1EncodingPrimitive::GetData(unsigned char* destination) const
{
    unsigned int const n = WriteHeader(m_Length, destination);
    if (m_Length != 0)
        std::memcpy(destination + n, m_Contents, m_Length);
    return n + m_Length;
}

void ASN1EncodingPrimitive::CopyToDataSink(ZVDataSink& sink) const
{
    WriteHeader(m_Length, sink);
    sink.AddBytes(m_Contents, m_Length);
}
