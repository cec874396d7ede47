#pragma once

// A string for passwords and other secrets. It holds UTF-8 bytes (despite its
// name) in a heap buffer that is overwritten with zeros before it is freed:
// on Clear, on reassignment, when it grows, and on destruction.
#include "ZVPlatformExport.h"

#include <cstdint>
#include <string>

class ZVPLATFORM_API CZVSecureWString {
public:
    CZVSecureWString() = default;
    CZVSecureWString(CZVSecureWString const& other);
    CZVSecureWString(std::string const& s);
    CZVSecureWString(char const* s);
    ~CZVSecureWString();

    CZVSecureWString& operator=(CZVSecureWString const& other);
    CZVSecureWString& operator=(std::string const& s);
    CZVSecureWString& operator=(char const* s);

    // Replaces the content with len bytes of text (no allocation for len 0).
    void Set(char const* text, unsigned len);
    // Replaces the content with n UTF-8 bytes; returns n.
    unsigned SetFromUtf8(uint8_t const* utf8, unsigned n);
    // Replaces the content with n UTF-16 units converted to UTF-8; returns the
    // UTF-8 length.
    unsigned SetFromUtf16(uint16_t const* utf16, unsigned n);
    // Hands out a new array (the caller wipes it and frees it with delete[])
    // holding the bytes without terminator; len = Length().
    void GetAsUtf8(uint8_t*& out, unsigned& len) const;
    // Appends one byte, growing the buffer by 64 bytes when it is full.
    void Append(char c);
    // Wipes and frees the buffer.
    void Clear();

    // Byte-wise comparison: at the first difference, own byte minus other byte
    // (as unsigned bytes); with an equal prefix -1 when this is shorter, 1
    // when longer, 0 when equal.
    int Compare(CZVSecureWString const& other) const;
    int Compare(char const* s) const;
    int Compare(char const* s, unsigned len) const;

    // The NUL-terminated text; "" when empty. Valid until the next change.
    char const* Get() const;
    // Length in bytes.
    unsigned Length() const { return m_length; }
    bool Empty() const { return m_length == 0; }

private:
    // Wipes the current buffer and takes over a filled one.
    void Adopt(char* buffer, unsigned len, unsigned allocated);

    char* m_pBuffer = nullptr;
    uint32_t m_length = 0;
    uint32_t m_allocated = 0;
};
