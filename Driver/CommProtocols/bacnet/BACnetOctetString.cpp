/*
 * Holds a heap copy of a byte run, filled from memory or from the content of a decoded tag, and
 * prints a shortened hex form. Each object owns its buffer alone: copies duplicate it, moves hand
 * it over. An empty string has length 0 and a null pointer.
 */
#include "BACnetOctetString.h"

#include "BACnetTag.h"
#include "IORxFrame.h"
#include "TextOutput.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

BACnetOctetString::BACnetOctetString() : m_Length(0), m_pData(nullptr) {}

BACnetOctetString::BACnetOctetString(unsigned char const* data, unsigned length) : m_Length(length), m_pData(nullptr)
{
    // With length 0 data is not read, so it may be null, as when an empty string is copied.
    if (length > 0) {
        m_pData = new unsigned char[length];
        std::memcpy(m_pData, data, length);
    }
}

BACnetOctetString::BACnetOctetString(BACnetOctetString const& other) : BACnetOctetString(other.m_pData, other.m_Length)
{
}

// The source is left empty, so its destructor does not free the buffer taken here.
BACnetOctetString::BACnetOctetString(BACnetOctetString&& other) noexcept
    : m_Length(std::exchange(other.m_Length, 0u)), m_pData(std::exchange(other.m_pData, nullptr))
{
}

BACnetOctetString& BACnetOctetString::operator=(BACnetOctetString const& other)
{
    if (this != &other) {
        // The copy is made before the old buffer goes, so a failed allocation leaves this string
        // as it was.
        BACnetOctetString copy(other);
        *this = std::move(copy);
    }
    return *this;
}

BACnetOctetString& BACnetOctetString::operator=(BACnetOctetString&& other) noexcept
{
    if (this != &other) {
        delete[] m_pData;
        m_Length = std::exchange(other.m_Length, 0u);
        m_pData = std::exchange(other.m_pData, nullptr);
    }
    return *this;
}

BACnetOctetString::~BACnetOctetString() { delete[] m_pData; }

bool BACnetOctetString::SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag)
{
    // The old bytes go first, so after an exception the string is empty.
    delete[] m_pData;
    m_pData = nullptr;
    m_Length = 0;
    // The sum is formed in 64 bits because a 32-bit one could wrap and pass the check.
    unsigned long long const contentEnd =
        static_cast<unsigned long long>(tag.m_ContentOffset) + tag.m_ContentLength;
    if (contentEnd > frame.GetLength())
        throw std::out_of_range("Octet string outside of frame");
    if (tag.m_ContentLength > 0) {
        unsigned char* data = new unsigned char[tag.m_ContentLength];
        try {
            frame.GetBytes(tag.m_ContentOffset, tag.m_ContentLength, data);
        } catch (...) {
            delete[] data;
            throw;
        }
        m_pData = data;
        m_Length = tag.m_ContentLength;
    }
    return true;
}

void BACnetOctetString::PrintOctetString(CTextOutput& text) const
{
    std::string printed = "X'";
    unsigned const shown = m_Length < 16 ? m_Length : 16;
    for (unsigned i = 0; i < shown; ++i) {
        // Two hex digits and the terminating zero.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", m_pData[i]);
        printed += hex;
    }
    if (m_Length > shown)
        printed += "...";
    printed += '\'';
    text.Print("%s", printed.c_str());
}
