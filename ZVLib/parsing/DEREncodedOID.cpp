/*
 * Stores an object identifier as encoded bytes and converts it to and from dotted text. Parse
 * feeds AddFirstArc and then AddArc, which append to m_Content; the getters and Print decode the
 * bytes again with ReadSubidentifier. The first subidentifier stands for two arcs, so AddFirstArc
 * has to come before any AddArc. Only the first m_Length bytes of m_Content are meaningful, and
 * every copy, read and comparison stops there.
 */
#include "DEREncodedOID.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "TextOutput.h"

namespace {

// Reads the subidentifier at pos: 7 bits per byte up to and including the
// first byte with bit 7 clear, or up to the end of the content. False when
// pos is at the end. tooLarge tells a value beyond 64 bits, of which value
// keeps the low 64.
bool ReadSubidentifier(unsigned char const* content, uint32_t length, uint32_t& pos, uint64_t& value, bool& tooLarge)
{
    if (pos >= length)
        return false;
    value = 0;
    tooLarge = false;
    while (pos < length) {
        unsigned char byte = content[pos++];
        // Tested before the shift, because the shift by 7 would push the top seven bits out of the
        // value. The bytes 86 48 (hex) give 6 * 128 + 72 = 840.
        if ((value >> 57) != 0)
            tooLarge = true;
        value = (value << 7) | (byte & 0x7Fu);
        if ((byte & 0x80u) == 0)
            break;
    }
    return true;
}

// The same, keeping the low 32 bits.
bool ReadSubidentifier(unsigned char const* content, uint32_t length, uint32_t& pos, uint32_t& value)
{
    uint64_t wide;
    bool tooLarge;
    if (!ReadSubidentifier(content, length, pos, wide, tooLarge))
        return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

// The first two arcs from the first subidentifier (X.690).
template <typename Value> void SplitFirstSubidentifier(Value value, Value& first, Value& second)
{
    // For example, 43 splits into 1 and 3. Everything from 80 up belongs to first arc 2, whose
    // second arc may exceed 39: 120 gives 2 and 40.
    if (value < 40) {
        first = 0;
        second = value;
    } else if (value < 80) {
        first = 1;
        second = value - 40;
    } else {
        first = 2;
        second = value - 80;
    }
}

// A decimal number of at least one digit that fits in 32 bits.
bool ReadArcNumber(char const*& p, uint32_t& value)
{
    if (*p < '0' || *p > '9')
        return false;
    uint64_t number = 0;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + static_cast<uint64_t>(*p - '0');
        // Checking after each digit keeps the number within 32 bits before the next
        // multiplication, so the 64-bit value cannot wrap. On failure value is not set, and p
        // stays at the digit that went too far.
        if (number > UINT32_MAX)
            return false;
        ++p;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

} // namespace

DEREncodedOID::DEREncodedOID() : m_Length(0) {}

DEREncodedOID::DEREncodedOID(char const* text) : m_Length(0)
{
    Parse(text);
}

DEREncodedOID::DEREncodedOID(DEREncodedOID const& other) : m_Length(other.m_Length)
{
    // Bytes past m_Length may never have been written, so they are left out of the copy.
    std::memcpy(m_Content, other.m_Content, m_Length);
}

DEREncodedOID& DEREncodedOID::operator=(DEREncodedOID const& other)
{
    if (this != &other) {
        m_Length = other.m_Length;
        std::memcpy(m_Content, other.m_Content, m_Length);
    }
    return *this;
}

bool DEREncodedOID::SetData(unsigned char const* content, uint32_t length)
{
    if (length > MaxContentLength || (content == nullptr && length > 0))
        return false;
    if (length > 0)
        std::memcpy(m_Content, content, length);
    m_Length = length;
    return true;
}

bool DEREncodedOID::Parse(char const* text)
{
    // The old content goes first, so a failed parse never leaves the previous identifier behind.
    Clear();
    if (text == nullptr)
        return false;
    char const* p = text;
    uint32_t first;
    uint32_t second;
    if (!ReadArcNumber(p, first) || *p != '.')
        return false;
    ++p;
    if (!ReadArcNumber(p, second))
        return false;
    // Only these pairs read back as the same two arcs.
    if (first > 2 || (first < 2 && second >= 40))
        return false;
    if (!AddFirstArc(first, second))
        return false;
    // Each dot must be followed by a number: "1.3." returns false, yet the content for 1.3
    // remains.
    while (*p == '.') {
        ++p;
        uint32_t value;
        if (!ReadArcNumber(p, value) || !AddArc(value))
            return false;
    }
    return *p == 0;
}

bool DEREncodedOID::AddFirstArc(uint32_t first, uint32_t second)
{
    // Computed in 64 bits so that a large second arc is rejected instead of wrapping. Under first
    // arc 2 the largest second arc that fits is 4294967215.
    uint64_t value = static_cast<uint64_t>(first) * 40 + second;
    if (value > UINT32_MAX)
        return false;
    return AddArc(static_cast<uint32_t>(value));
}

bool DEREncodedOID::AddArc(uint32_t value)
{
    uint32_t bytes = 1;
    // Five groups of 7 bits cover 32 bits, and the bound keeps the shift at 28 or less; a shift by
    // 35 would be undefined for this type. For 840 the loop stops at two bytes.
    while (bytes < 5 && (value >> (7 * bytes)) != 0)
        ++bytes;
    // The whole size is checked before the first byte is written, so a failure never leaves half a
    // subidentifier.
    if (m_Length + bytes > MaxContentLength)
        return false;
    // Writes the highest group first and sets bit 7 on all but the last: 840 becomes 86 48 in hex.
    for (uint32_t i = bytes; i-- > 0;) {
        unsigned char group = static_cast<unsigned char>((value >> (7 * i)) & 0x7Fu);
        m_Content[m_Length++] = i > 0 ? static_cast<unsigned char>(group | 0x80u) : group;
    }
    return true;
}

uint32_t DEREncodedOID::GetArcCount() const
{
    if (m_Length == 0)
        return 0;
    uint32_t pos = 0;
    uint32_t value;
    uint32_t count = 0;
    while (ReadSubidentifier(m_Content, m_Length, pos, value))
        ++count;
    return count + 1;
}

uint32_t DEREncodedOID::GetArcValue(uint32_t index) const
{
    uint32_t pos = 0;
    uint32_t value;
    if (!ReadSubidentifier(m_Content, m_Length, pos, value))
        return 0;
    if (index < 2) {
        uint32_t first;
        uint32_t second;
        SplitFirstSubidentifier(value, first, second);
        return index == 0 ? first : second;
    }
    // The first subidentifier is already consumed, so index 2 needs one more read and index 3 two.
    // Values beyond 32 bits come back as their low 32 bits.
    for (uint32_t i = 2; i <= index; ++i) {
        if (!ReadSubidentifier(m_Content, m_Length, pos, value))
            return 0;
    }
    return value;
}

void DEREncodedOID::Print(CTextOutput& out) const
{
    Print(m_Content, m_Length, out);
}

void DEREncodedOID::Print(unsigned char const* content, uint32_t length, CTextOutput& out)
{
    if (content == nullptr || length == 0)
        return;
    // Every arc exactly; an identifier with an arc beyond 64 bits prints as
    // invalid rather than as another identifier.
    std::string text;
    char arc[48];
    uint32_t pos = 0;
    uint64_t value;
    bool tooLarge;
    while (ReadSubidentifier(content, length, pos, value, tooLarge)) {
        if (tooLarge) {
            // Nothing has been printed yet, since the arcs are collected in text, so the invalid
            // marker stands alone.
            out.Print("%s", InvalidText);
            return;
        }
        // An empty text marks the first subidentifier, the only one to be split in two and written
        // without a leading dot.
        if (text.empty()) {
            uint64_t first;
            uint64_t second;
            SplitFirstSubidentifier(value, first, second);
            std::snprintf(arc, sizeof arc, "%llu.%llu", static_cast<unsigned long long>(first),
                          static_cast<unsigned long long>(second));
        } else {
            std::snprintf(arc, sizeof arc, ".%llu", static_cast<unsigned long long>(value));
        }
        text += arc;
    }
    out.Print("%s", text.c_str());
}

bool DEREncodedOID::operator<(DEREncodedOID const& other) const
{
    // This is not the numeric order of the arcs: 1.3.6 (two bytes) sorts before 1.2.840 (three
    // bytes). Once the lengths are equal, memcmp stays inside both contents.
    if (m_Length != other.m_Length)
        return m_Length < other.m_Length;
    return std::memcmp(m_Content, other.m_Content, m_Length) < 0;
}

bool DEREncodedOID::operator==(DEREncodedOID const& other) const
{
    return m_Length == other.m_Length && std::memcmp(m_Content, other.m_Content, m_Length) == 0;
}
