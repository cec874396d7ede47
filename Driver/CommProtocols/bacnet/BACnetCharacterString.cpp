/*
 * Keeps one heap buffer of UTF-8 text per object and fills it from plain bytes, UTF-16 text or the
 * content of a received tag. Even empty text gets a one-byte buffer, so m_pText is not null once a
 * constructor has finished and the readers need no null test. Plain bytes go through Assign, while
 * the UTF-16 constructor and the tag reader build their buffer in place.
 */
#include "BACnetCharacterString.h"

#include "BACnetTag.h"
#include "IORxFrame.h"
#include "TextOutput.h"
#include "Utf8String.h"
#include "ZVUtf8.h"

#include <cstring>
#include <stdexcept>

// m_pText has to be null before Assign runs, because Assign deletes whatever buffer it finds
// there.
BACnetCharacterString::BACnetCharacterString() : m_TextLength(0), m_pText(nullptr) { Assign(nullptr, 0); }

BACnetCharacterString::BACnetCharacterString(BACnetCharacterString const& other) : m_TextLength(0), m_pText(nullptr)
{
    Assign(other.m_pText, other.m_TextLength);
}

BACnetCharacterString::BACnetCharacterString(std::string const& text) : m_TextLength(0), m_pText(nullptr)
{
    Assign(text.data(), static_cast<unsigned>(text.size()));
}

BACnetCharacterString::BACnetCharacterString(Utf8String const* s) : m_TextLength(0), m_pText(nullptr)
{
    if (s == nullptr)
        Assign(nullptr, 0);
    else
        Assign(reinterpret_cast<char const*>(s->m_Data), s->m_Length);
}

BACnetCharacterString::BACnetCharacterString(Utf16String const* s) : m_TextLength(0), m_pText(nullptr)
{
    if (s == nullptr || s->m_Length == 0) {
        Assign(nullptr, 0);
        return;
    }
    // The measured length sizes the buffer and is also the capacity handed to the conversion; the
    // extra byte is for the terminator.
    unsigned const length = zv_utf8len_of_utf16(s->m_Data, s->m_Length, 0xFFFFFFFFu);
    m_pText = new char[length + 1];
    m_TextLength = zv_utf8_from_utf16(s->m_Data, s->m_Length, reinterpret_cast<uint8_t*>(m_pText), length);
    m_pText[m_TextLength] = 0;
}

BACnetCharacterString& BACnetCharacterString::operator=(BACnetCharacterString const& other)
{
    if (this != &other)
        Assign(other.m_pText, other.m_TextLength);
    return *this;
}

BACnetCharacterString::~BACnetCharacterString() { delete[] m_pText; }

void BACnetCharacterString::Assign(char const* bytes, unsigned length)
{
    // The new buffer is filled before the old one is freed, so a failed allocation leaves the old
    // text in place. The length test keeps memcpy away from the null pointer that callers pass for
    // empty text.
    char* text = new char[length + 1];
    if (length > 0)
        std::memcpy(text, bytes, length);
    text[length] = 0;
    delete[] m_pText;
    m_pText = text;
    m_TextLength = length;
}

bool BACnetCharacterString::SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag)
{
    // Clearing first means that every false return and every throw below leaves empty text rather
    // than the previous value.
    Assign(nullptr, 0);
    if (tag.m_ContentLength == 0)
        return false;
    // The sum is formed in 64 bits because offset plus length could wrap in 32 bits and pass the
    // test.
    unsigned long long const contentEnd =
        static_cast<unsigned long long>(tag.m_ContentOffset) + tag.m_ContentLength;
    if (contentEnd > frame.GetLength())
        throw std::out_of_range("Character string outside of frame");
    if (frame.GetUint8(tag.m_ContentOffset) != 0)
        return false;
    // The first content byte is the character set, so a content length of 6 carries 5 bytes of
    // text.
    unsigned const length = tag.m_ContentLength - 1;
    char* text = new char[length + 1];
    try {
        frame.GetBytes(tag.m_ContentOffset + 1, length, reinterpret_cast<unsigned char*>(text));
    } catch (...) {
        // No member owns the buffer yet, so it must be freed here before the exception goes on.
        delete[] text;
        throw;
    }
    text[length] = 0;
    delete[] m_pText;
    m_pText = text;
    m_TextLength = length;
    return true;
}

void BACnetCharacterString::GetAsZVString(std::string& zvstring) const
{
    zvstring.clear();
    uint8_t const* p = reinterpret_cast<uint8_t const*>(m_pText);
    uint8_t const* const end = p + m_TextLength;
    // The loop runs by length, so zero bytes inside the text do not end it.
    while (p < end)
        zv_append_codepoint_to_zvstring(zv_decode_utf8(p, end), zvstring);
}

void BACnetCharacterString::PrintString(CTextOutput& text) const
{
    text.Print("'");
    text.PrintUtf8String(reinterpret_cast<uint8_t const*>(m_pText), m_TextLength);
    text.Print("'");
}
