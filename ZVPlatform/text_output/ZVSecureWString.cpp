/*
 * Manages a heap buffer for secret text whose bytes are overwritten before the memory is given
 * back. Set and the two UTF converters build a complete new buffer and hand it to Adopt, which
 * disposes of the old one through Clear; Append alone writes into the current buffer. Between
 * calls either the pointer is null and both counts are 0, or the buffer holds m_length bytes and a
 * terminator, and m_allocated is the size to wipe.
 */
#include "ZVSecureWString.h"

#include "ZVRandomGenerator.h"
#include "ZVUtf8.h"

#include <cstring>

namespace {

// How much Append grows a full buffer by.
constexpr uint32_t kGrowth = 64;

} // namespace

CZVSecureWString::CZVSecureWString(CZVSecureWString const& other)
{
    // The members already have their defaults (null, 0, 0) here, which the Clear inside Set relies
    // on.
    Set(other.m_pBuffer, other.m_length);
}

CZVSecureWString::CZVSecureWString(std::string const& s)
{
    Set(s.data(), static_cast<unsigned>(s.size()));
}

CZVSecureWString::CZVSecureWString(char const* s)
{
    Set(s, s ? static_cast<unsigned>(strlen(s)) : 0u);
}

CZVSecureWString::~CZVSecureWString()
{
    Clear();
}

CZVSecureWString& CZVSecureWString::operator=(CZVSecureWString const& other)
{
    if (this != &other)
        Set(other.m_pBuffer, other.m_length);
    return *this;
}

CZVSecureWString& CZVSecureWString::operator=(std::string const& s)
{
    Set(s.data(), static_cast<unsigned>(s.size()));
    return *this;
}

CZVSecureWString& CZVSecureWString::operator=(char const* s)
{
    Set(s, s ? static_cast<unsigned>(strlen(s)) : 0u);
    return *this;
}

void CZVSecureWString::Adopt(char* buffer, unsigned len, unsigned allocated)
{
    Clear();
    m_pBuffer = buffer;
    m_length = len;
    m_allocated = allocated;
}

// Each setter fills a new buffer before the old one is wiped, so that a source
// pointing into our own text stays valid while it is copied.
void CZVSecureWString::Set(char const* text, unsigned len)
{
    if (text == nullptr || len == 0) {
        Clear();
        return;
    }
    char* const buffer = new char[static_cast<size_t>(len) + 1];
    memcpy(buffer, text, len);
    buffer[len] = '\0';
    Adopt(buffer, len, len + 1);
}

unsigned CZVSecureWString::SetFromUtf8(uint8_t const* utf8, unsigned n)
{
    // Unlike Set, n = 0 still allocates one byte for the terminator.
    char* const buffer = new char[static_cast<size_t>(n) + 1];
    if (n != 0)
        memcpy(buffer, utf8, n);
    buffer[n] = '\0';
    Adopt(buffer, n, n + 1);
    return n;
}

unsigned CZVSecureWString::SetFromUtf16(uint16_t const* utf16, unsigned n)
{
    // The first pass measures and the second converts, so the array is allocated once.
    unsigned const len = zv_utf8len_of_utf16(utf16, n, 0xFFFFFFFFu);
    char* const buffer = new char[static_cast<size_t>(len) + 1];
    unsigned const written = zv_zvchar_from_utf16(utf16, n, buffer, len);
    buffer[written] = '\0';
    // The allocated size is recorded, not written + 1, so that a later wipe covers the whole
    // array.
    Adopt(buffer, written, len + 1);
    return written;
}

void CZVSecureWString::GetAsUtf8(uint8_t*& out, unsigned& len) const
{
    len = m_length;
    out = new uint8_t[m_length == 0 ? 1 : m_length];
    if (m_length != 0)
        memcpy(out, m_pBuffer, m_length);
}

void CZVSecureWString::Append(char c)
{
    // Room is needed for c and a new terminator. After Set("abc") the length is 3 and the size 4,
    // so 4 >= 4 grows the buffer to 68.
    if (m_length + 1 >= m_allocated) {
        uint32_t const newSize = m_allocated + kGrowth;
        char* const grown = new char[newSize];
        if (m_pBuffer != nullptr) {
            memcpy(grown, m_pBuffer, m_length);
            ZVRandomGenerator::ClearMemory(m_pBuffer, m_allocated);
            delete[] m_pBuffer;
        }
        m_pBuffer = grown;
        m_allocated = newSize;
    }
    m_pBuffer[m_length++] = c;
    m_pBuffer[m_length] = '\0';
}

void CZVSecureWString::Clear()
{
    if (m_pBuffer != nullptr) {
        ZVRandomGenerator::ClearMemory(m_pBuffer, m_allocated);
        delete[] m_pBuffer;
    }
    m_pBuffer = nullptr;
    m_length = 0;
    m_allocated = 0;
}

int CZVSecureWString::Compare(char const* s, unsigned len) const
{
    // With an empty side common is 0, so a null pointer on that side is never read.
    unsigned const common = m_length < len ? m_length : len;
    for (unsigned i = 0; i < common; ++i) {
        unsigned char const a = static_cast<unsigned char>(m_pBuffer[i]);
        unsigned char const b = static_cast<unsigned char>(s[i]);
        if (a != b)
            return static_cast<int>(a) - static_cast<int>(b);
    }
    if (m_length < len)
        return -1;
    if (m_length > len)
        return 1;
    return 0;
}

int CZVSecureWString::Compare(CZVSecureWString const& other) const
{
    return Compare(other.m_pBuffer, other.m_length);
}

int CZVSecureWString::Compare(char const* s) const
{
    return Compare(s, s ? static_cast<unsigned>(strlen(s)) : 0u);
}

char const* CZVSecureWString::Get() const
{
    return m_pBuffer ? m_pBuffer : "";
}
