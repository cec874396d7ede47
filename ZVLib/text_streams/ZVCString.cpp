/*
 * Holds a zero-terminated heap copy of a text and wipes it on release. Content enters by copying
 * through CopyOf or by taking over an existing array, and assignments, setters and the destructor
 * drop the old buffer through Release. Empty text is kept as a null pointer with length 0, which
 * GetCStr turns into an empty literal.
 */
#include "ZVCString.h"

#include "ZVRandomGenerator.h"

#include <cstring>
#include <utility>

namespace {

char* CopyOf(char const* text, uint32_t length)
{
    if (length == 0)
        return nullptr;
    // One byte more than the text for the terminator, so 3 bytes of text take 4.
    char* const buffer = new char[length + 1];
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return buffer;
}

} // namespace

ZVCString::ZVCString() : m_pBuffer(nullptr), m_Length(0)
{
}

ZVCString::ZVCString(ZVCString const& other) : m_pBuffer(CopyOf(other.m_pBuffer, other.m_Length)), m_Length(other.m_Length)
{
}

ZVCString& ZVCString::operator=(ZVCString const& other)
{
    if (this != &other) {
        // Copied before Release, so if new throws the old content is still intact.
        char* const copy = CopyOf(other.m_pBuffer, other.m_Length);
        Release();
        m_pBuffer = copy;
        m_Length = other.m_Length;
    }
    return *this;
}

ZVCString::ZVCString(ZVCString&& other) noexcept
    : m_pBuffer(std::exchange(other.m_pBuffer, nullptr)), m_Length(std::exchange(other.m_Length, 0))
{
}

ZVCString& ZVCString::operator=(ZVCString&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pBuffer = std::exchange(other.m_pBuffer, nullptr);
        m_Length = std::exchange(other.m_Length, 0);
    }
    return *this;
}

ZVCString::~ZVCString()
{
    Release();
}

void ZVCString::FromZVString(std::string const& text)
{
    // std::string already holds the system's UTF-8 text.
    uint32_t const length = static_cast<uint32_t>(text.size());
    char* const copy = CopyOf(text.data(), length);
    Release();
    m_pBuffer = copy;
    m_Length = length;
}

void ZVCString::SetCString(char* buffer, uint32_t length)
{
    // Runs before the length check, so a call with length 0 still empties the object.
    Release();
    if (length == 0)
        return;
    m_pBuffer = buffer;
    m_Length = length;
}

void ZVCString::SecureClear()
{
    Release();
}

char const* ZVCString::GetCStr() const
{
    return m_Length != 0 && m_pBuffer != nullptr ? m_pBuffer : "";
}

void ZVCString::Release()
{
    // The content may be a password: wipe it before the memory goes back to
    // the heap, whichever way it is released.
    if (m_pBuffer != nullptr) {
        ZVRandomGenerator::ClearMemory(m_pBuffer, m_Length);
        delete[] m_pBuffer;
    }
    m_pBuffer = nullptr;
    m_Length = 0;
}
