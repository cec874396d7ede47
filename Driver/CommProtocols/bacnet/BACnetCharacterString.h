#pragma once

// A BACnet character string in character set 0 (UTF-8): the text bytes,
// kept with a terminating zero byte that the length does not count.
#include "CommProtocolsExport.h"

#include <cstdint>
#include <string>

class BACnetTag;
class CTextOutput;
class IORxFrame;
struct Utf8String;
struct Utf16String;

class COMMPROTOCOLS_API BACnetCharacterString {
public:
    // Empty text.
    BACnetCharacterString();
    BACnetCharacterString(BACnetCharacterString const& other);
    // The bytes of text.
    explicit BACnetCharacterString(std::string const& text);
    // The bytes of s (null: empty).
    explicit BACnetCharacterString(Utf8String const* s);
    // s converted to UTF-8 (null: empty).
    explicit BACnetCharacterString(Utf16String const* s);
    BACnetCharacterString& operator=(BACnetCharacterString const& other);
    ~BACnetCharacterString();

    // Reads the content of tag: the character set, then the text. False, the
    // text left empty, for empty content or a character set other than 0.
    // Throws std::out_of_range when the content lies outside the frame.
    bool SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag);

    // Bytes of text, without the terminator.
    unsigned GetTextLength() const { return m_TextLength; }
    // The text, zero-terminated (it may hold zero bytes of its own).
    char const* GetText() const { return m_pText; }
    // The text decoded as UTF-8 into the system's string; malformed bytes
    // become U+FFFD.
    void GetAsZVString(std::string& zvstring) const;
    // The text between single quotes.
    void PrintString(CTextOutput& text) const;

private:
    void Assign(char const* bytes, unsigned length);

    uint32_t m_TextLength;
    char* m_pText;
};
