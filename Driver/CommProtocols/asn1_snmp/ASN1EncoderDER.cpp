/*
 * Collects ASN.1 values in a tree and turns the finished tree into DER bytes. New values go
 * through Append, which hands them to the innermost open constructed encoding or to the top-level
 * list. A DER length stands in front of its contents, so headers are written only when output is
 * requested and the sizes below them are known. A caller fills the tree, asks GetSize, provides
 * that many bytes and then calls GetData, or streams the same bytes with CopyToDataSink.
 */
#include "ASN1EncoderDER.h"

#include "ASN1EncodingConstructed.h"
#include "ASN1EncodingPrimitive.h"
#include "ASN1EncodingPrimitiveEx.h"
#include "ASN1EncodingRaw.h"
#include "DEREncodedOID.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ASN1EncoderDER::ASN1EncoderDER() = default;
// Defined here because destroying the unique_ptr elements needs the complete ASN1Encoding type,
// which the header only forward-declares.
ASN1EncoderDER::~ASN1EncoderDER() = default;

void ASN1EncoderDER::Append(ASN1Encoding* encoding)
{
    // m_Open holds plain pointers to encodings the tree already owns, so closing one frees
    // nothing.
    if (m_Open.empty())
        m_TopLevel.emplace_back(encoding);
    else
        m_Open.back()->AddEncoding(encoding);
    m_pLastEncoding = encoding;
}

void ASN1EncoderDER::AddPrimitive(unsigned char cls, unsigned int tag, unsigned char const* bytes, unsigned int count)
{
    // Exactly 64 bytes still go inline and 65 go to the heap-backed class; the output has the same
    // form either way.
    if (count <= ASN1EncodingPrimitive::MaxLength)
        Append(new ASN1EncodingPrimitive(cls, tag, bytes, count));
    else
        Append(new ASN1EncodingPrimitiveEx(cls, tag, bytes, count));
}

void ASN1EncoderDER::AddNull()
{
    Append(new ASN1EncodingPrimitive(ASN1Encoding::ClassUniversal, ASN1Encoding::TagNull));
}

void ASN1EncoderDER::AddBoolean(bool value)
{
    unsigned char const byte = value ? 0xFF : 0x00;
    Append(new ASN1EncodingPrimitive(ASN1Encoding::ClassUniversal, ASN1Encoding::TagBoolean, &byte, 1));
}

void ASN1EncoderDER::AddInteger(int value)
{
    Append(new ASN1EncodingPrimitive(ASN1Encoding::ClassUniversal, ASN1Encoding::TagInteger, value));
}

void ASN1EncoderDER::AddUnsignedInteger(unsigned int value)
{
    // The argument type picks the constructor: 0xFFFFFFFF as unsigned int becomes 00 FF FF FF FF,
    // while the same bits as int mean -1 and become the single byte FF.
    Append(new ASN1EncodingPrimitive(ASN1Encoding::ClassUniversal, ASN1Encoding::TagInteger, value));
}

void ASN1EncoderDER::Add(unsigned char cls, unsigned int tag)
{
    Append(new ASN1EncodingPrimitive(cls, tag));
}

void ASN1EncoderDER::AddNewEncoding(ASN1Encoding* encoding)
{
    Append(encoding);
}

// For example, 123.45 prints as 1.234500E+02, giving the digits 1234500 with 6 of them fractional.
// Dropping two zeros leaves 12345 with 4 fractional digits, so the exponent is 2 - 4 = -2 and the
// contents are 0x03 followed by 12345.E-2.
void ASN1EncoderDER::AddDouble(double value)
{
    unsigned char contents[64];
    unsigned int length = 0;
    if (value == 0.0) {
        // No contents.
    } else if (std::isnan(value)) {
        contents[length++] = 0x42;
    } else if (std::isinf(value)) {
        contents[length++] = value > 0 ? 0x40 : 0x41;
    } else {
        // NR3: the mantissa's digits as an integer, then ".E" and the
        // exponent corrected for the fractional digits kept.
        char text[40];
        snprintf(text, sizeof text, "%E", value);
        char digits[40];
        unsigned int n = 0;
        char const* p = text;
        if (*p == '-')
            digits[n++] = *p++;
        unsigned int const firstDigit = n;
        unsigned int fractionDigits = 0;
        bool inFraction = false;
        for (; *p != 'E' && *p != '\0'; ++p) {
            if (*p == '.') {
                inFraction = true;
                continue;
            }
            digits[n++] = *p;
            if (inFraction)
                ++fractionDigits;
        }
        // Only fractional zeros go, and each one lowers fractionDigits so the exponent stays
        // right: 100.0 ends as the digit 1 with exponent 2, written 1.E2.
        while (fractionDigits > 0 && n > firstDigit + 1 && digits[n - 1] == '0') {
            --n;
            --fractionDigits;
        }
        int const exponent = (*p == 'E' ? atoi(p + 1) : 0) - static_cast<int>(fractionDigits);
        contents[length++] = 0x03;
        std::memcpy(contents + length, digits, n);
        length += n;
        char tail[16];
        // A zero exponent carries a plus sign, so 1.0 becomes 1.E+0.
        int const tailLength = exponent == 0 ? snprintf(tail, sizeof tail, ".E+0") : snprintf(tail, sizeof tail, ".E%d", exponent);
        std::memcpy(contents + length, tail, static_cast<size_t>(tailLength));
        length += static_cast<unsigned int>(tailLength);
    }
    Append(new ASN1EncodingPrimitive(ASN1Encoding::ClassUniversal, ASN1Encoding::TagReal, contents, length));
}

void ASN1EncoderDER::AddOctetString(unsigned char const* bytes, unsigned int count)
{
    AddPrimitive(ASN1Encoding::ClassUniversal, ASN1Encoding::TagOctetString, bytes, count);
}

void ASN1EncoderDER::AddOctetString(std::string const& text)
{
    AddOctetString(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

void ASN1EncoderDER::AddOctetString(ASN1EncoderDER const& inner)
{
    // Takes a snapshot: values added to inner later do not show up here.
    std::vector<unsigned char> bytes(inner.GetSize());
    inner.GetData(bytes.data());
    AddOctetString(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

void ASN1EncoderDER::AddObjectIdentifier(DEREncodedOID const& oid)
{
    AddPrimitive(ASN1Encoding::ClassUniversal, ASN1Encoding::TagObjectId, oid.GetData(), oid.GetLength());
}

void ASN1EncoderDER::AddPrimitiveValue(unsigned char cls, unsigned int tag, unsigned char const* bytes,
                                       unsigned int count)
{
    Append(new ASN1EncodingPrimitiveEx(cls, tag, bytes, count));
}

void ASN1EncoderDER::AddRawData(unsigned char const* bytes, unsigned int count)
{
    Append(new ASN1EncodingRaw(bytes, count));
}

void ASN1EncoderDER::BeginSequence()
{
    auto* sequence = new ASN1EncodingConstructed(ASN1Encoding::ClassUniversal, ASN1Encoding::TagSequence);
    // Append must come before the push; the other way round the sequence would be added as its own
    // child.
    Append(sequence);
    m_Open.push_back(sequence);
}

void ASN1EncoderDER::BeginChoice(unsigned int tag)
{
    auto* choice = new ASN1EncodingConstructed(ASN1Encoding::ClassContextSpecific, tag);
    Append(choice);
    m_Open.push_back(choice);
}

void ASN1EncoderDER::End()
{
    // A surplus End is ignored, and m_pLastEncoding stays as it was.
    if (!m_Open.empty())
        m_Open.pop_back();
}

unsigned int ASN1EncoderDER::GetSize() const
{
    unsigned int total = 0;
    for (auto const& encoding : m_TopLevel)
        total += encoding->GetSize();
    return total;
}

unsigned int ASN1EncoderDER::GetData(unsigned char* destination) const
{
    unsigned int n = 0;
    for (auto const& encoding : m_TopLevel)
        n += encoding->GetData(destination + n);
    return n;
}

void ASN1EncoderDER::CopyToDataSink(ZVDataSink& sink) const
{
    for (auto const& encoding : m_TopLevel)
        encoding->CopyToDataSink(sink);
}

bool ASN1EncoderDER::GetOffsetOfEncoding(ASN1Encoding const* target, unsigned int& offset) const
{
    unsigned int position = 0;
    for (auto const& encoding : m_TopLevel) {
        // Searches with a copy, so a failed search in one subtree cannot disturb the running
        // position; offset is written only on success.
        unsigned int found = position;
        if (encoding->GetOffsetOfEncoding(target, found)) {
            offset = found;
            return true;
        }
        position += encoding->GetSize();
    }
    return false;
}
