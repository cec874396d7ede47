/*
 * Builds, compares, prints, parses and stores 128-bit identifiers, mostly by treating the object
 * as 16 raw bytes. Both generators fill the bytes first and then overwrite the version and variant
 * bits. Parsing fills a local value field by field through two helpers, which give back a code
 * point that does not fit.
 */
#include "ZVGuid.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextInput.h"

#include "TextOutput.h"
#include "ZVChar.h"
#include "ZVRandomGenerator.h"

#include <cstring>

// The memcpy and memcmp calls below rely on this: 4 + 2 + 2 + 8 bytes with no padding.
static_assert(sizeof(ZVGuid) == 16, "a GUID is held as exactly 16 bytes");

namespace {

void SetVariant(ZVGuid& guid, uint16_t version)
{
    // Replaces the top four bits: 0xABCD with version 0x4000 becomes 0x4BCD.
    guid.m_Data3 = static_cast<uint16_t>((guid.m_Data3 & 0x0FFF) | version);
    // Forces the top two bits to 10: 0xFF becomes 0xBF, so the fourth group of the text starts
    // with 8, 9, a or b.
    guid.m_Data4[0] = static_cast<uint8_t>((guid.m_Data4[0] & 0x3F) | 0x80);
}

bool IsGuidHexDigit(int cp)
{
    return CZVChar::IsChar(cp, CZVChar::DecimalDigit | CZVChar::HexLetter);
}

} // namespace

ZVGuid::ZVGuid() : m_Data1(0), m_Data2(0), m_Data3(0), m_Data4{}
{
}

bool ZVGuid::operator==(ZVGuid const& other) const
{
    return CompareGuid(other) == 0;
}

int ZVGuid::CompareGuid(ZVGuid const& other) const
{
    // This is byte order, not numeric order: on a little-endian machine an m_Data1 of 0x100 sorts
    // before 1, as its first byte is 0.
    return std::memcmp(this, &other, sizeof(ZVGuid));
}

bool ZVGuid::IsNull() const
{
    return *this == ZVGuid();
}

bool ZVGuid::SetRandom()
{
    unsigned char bytes[16];
    if (!ZVRandomGenerator::GenerateRandom(sizeof bytes, bytes)) {
        *this = ZVGuid();
        return false;
    }
    std::memcpy(this, bytes, sizeof bytes);
    SetVariant(*this, 0x4000);
    return true;
}

void ZVGuid::SetFromHashSHA1(unsigned char const* hash)
{
    std::memcpy(this, hash, sizeof(ZVGuid));
    SetVariant(*this, 0x5000);
}

void ZVGuid::PrintGuid(CTextOutput& out) const
{
    out.Print("%08x-%04x-%04x-%02x%02x-", static_cast<unsigned>(m_Data1), static_cast<unsigned>(m_Data2),
              static_cast<unsigned>(m_Data3), static_cast<unsigned>(m_Data4[0]), static_cast<unsigned>(m_Data4[1]));
    for (int i = 2; i < 8; ++i)
        out.Print("%02x", static_cast<unsigned>(m_Data4[i]));
}

int ZVGuid::ParseGuid(CTextInput* input)
{
    unsigned long value = 0;
    ZVGuid parsed;
    if (!ParseHexValue(input, 8, value))
        return 1;
    parsed.m_Data1 = static_cast<uint32_t>(value);
    if (!ParseHyphen(input))
        return 2;
    if (!ParseHexValue(input, 4, value))
        return 3;
    parsed.m_Data2 = static_cast<uint16_t>(value);
    if (!ParseHyphen(input))
        return 4;
    if (!ParseHexValue(input, 4, value))
        return 5;
    parsed.m_Data3 = static_cast<uint16_t>(value);
    if (!ParseHyphen(input))
        return 6;
    for (int i = 0; i < 8; ++i) {
        // The fourth group is two bytes long, so its hyphen comes before the byte with index 2.
        if (i == 2 && !ParseHyphen(input))
            return 7;
        if (!ParseHexValue(input, 2, value))
            return 8;
        parsed.m_Data4[i] = static_cast<uint8_t>(value);
    }
    *this = parsed;
    return 0;
}

bool ZVGuid::ParseHexValue(CTextInput* input, int digits, unsigned long& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int cp = 0;
        CZVTextLocation where;
        if (!input->ReadCodePointWithLocation(cp, where))
            return false;
        if (!IsGuidHexDigit(cp)) {
            // Only the code point that failed goes back; digits read before it stay consumed.
            input->ReplaceCodePoint(cp, where);
            return false;
        }
        // For two digits '1f' the value is 1, then 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<unsigned long>(CZVChar::NumericValue(cp));
    }
    return true;
}

bool ZVGuid::ParseHyphen(CTextInput* input)
{
    int cp = 0;
    CZVTextLocation where;
    if (!input->ReadCodePointWithLocation(cp, where))
        return false;
    if (cp != '-') {
        input->ReplaceCodePoint(cp, where);
        return false;
    }
    return true;
}

void ZVGuid::SaveGuid(CBinaryOutput& out) const
{
    unsigned char bytes[16];
    std::memcpy(bytes, this, sizeof bytes);
    out.Write(bytes, sizeof bytes);
}

void ZVGuid::LoadGuid(CBinaryInput& in)
{
    unsigned char bytes[16];
    // Read can throw; filling a local array first leaves the identifier as it was in that case.
    in.Read(bytes, sizeof bytes);
    std::memcpy(this, bytes, sizeof bytes);
}
