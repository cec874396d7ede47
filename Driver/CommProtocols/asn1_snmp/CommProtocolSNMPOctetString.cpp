/*
 * Keeps a byte string in a heap buffer that grows when needed and is otherwise reused. Values from
 * raw bytes, text, another object or a parsed encoding all pass through EnsureCapacity before
 * m_Length is set, so the length never exceeds the buffer. Growing discards the old contents,
 * which are wiped before the memory is released.
 */
#include "ASN1ParseContext.h"
#include "CommProtocolSNMP.h"
#include "IORxFrame.h"
#include "ZVRandomGenerator.h"
#include "ZVUtf8.h"

#include <cstring>

CommProtocolSNMP::OctetString& CommProtocolSNMP::OctetString::operator=(OctetString const& other)
{
    if (this != &other)
        SetValue(other.m_pBytes, other.m_Length);
    return *this;
}

CommProtocolSNMP::OctetString::~OctetString()
{
    // Communities and user names pass through here: wipe before freeing.
    if (m_pBytes != nullptr)
        ZVRandomGenerator::ClearMemory(m_pBytes, m_Capacity);
    delete[] m_pBytes;
}

void CommProtocolSNMP::OctetString::EnsureCapacity(unsigned int n)
{
    if (n <= m_Capacity)
        return;
    // The wipe covers the capacity, not m_Length, because a shorter value leaves the tail of an
    // earlier, longer one in the buffer.
    if (m_pBytes != nullptr)
        ZVRandomGenerator::ClearMemory(m_pBytes, m_Capacity);
    delete[] m_pBytes;
    m_pBytes = new unsigned char[n];
    m_Capacity = n;
    m_Length = 0;
}

void CommProtocolSNMP::OctetString::SetValue(unsigned char const* bytes, unsigned int count)
{
    EnsureCapacity(count);
    // The source may be part of this object's own buffer: such a range fits the capacity, so
    // nothing was freed above, and memmove allows the overlap.
    if (count != 0)
        std::memmove(m_pBytes, bytes, count);
    m_Length = count;
}

bool CommProtocolSNMP::OctetString::ReadOctetString(ASN1ParseContext& context, IORxFrame const& frame)
{
    ASN1ParsedEncoding encoding;
    if (!context.ReadASN1Encoding(encoding))
        return false;
    SetFromASN1Encoding(encoding, frame);
    return true;
}

void CommProtocolSNMP::OctetString::SetFromASN1Encoding(ASN1ParsedEncoding const& encoding, IORxFrame const& frame)
{
    // The parser has checked that the contents lie inside the frame.
    unsigned int const count = encoding.GetDataLength();
    EnsureCapacity(count);
    frame.GetBytes(encoding.GetDataOffset(), count, m_pBytes);
    m_Length = count;
}

void CommProtocolSNMP::OctetString::SetFromString(std::string const& text)
{
    SetValue(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

void CommProtocolSNMP::OctetString::GetAsString(std::string& text) const
{
    text.clear();
    uint8_t const* p = m_pBytes;
    uint8_t const* const end = m_pBytes + m_Length;
    while (p < end)
        zv_append_codepoint_to_zvstring(zv_decode_utf8(p, end), text);
}

bool CommProtocolSNMP::OctetString::operator==(OctetString const& other) const
{
    // Testing for length 0 first keeps the null pointer of an unset string away from memcmp.
    return m_Length == other.m_Length && (m_Length == 0 || std::memcmp(m_pBytes, other.m_pBytes, m_Length) == 0);
}
