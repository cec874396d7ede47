#pragma once

// An owned, zero-terminated UTF-8 copy of a string, for handing a secret (a
// password) to a library that wants a C string. The bytes are overwritten
// with zeros whenever the buffer is released, not only by SecureClear.
#include "ZVLibExport.h"

#include <cstdint>
#include <string>

class ZVLIB_API ZVCString {
public:
    ZVCString();
    // A new buffer of length + 1 bytes (none for an empty string).
    ZVCString(ZVCString const& other);
    ZVCString& operator=(ZVCString const& other);
    // The buffer changes hands; the source becomes empty.
    ZVCString(ZVCString&& other) noexcept;
    ZVCString& operator=(ZVCString&& other) noexcept;
    ~ZVCString();

    // Replaces the content with a terminated copy of the (UTF-8) string; an
    // empty string leaves no buffer.
    void FromZVString(std::string const& text);
    // Takes ownership of a new[] array of length bytes plus a terminator.
    // With length 0 nothing is taken and the caller keeps its buffer.
    void SetCString(char* buffer, uint32_t length);
    // Overwrites the bytes with zeros, frees the buffer and empties the object.
    void SecureClear();

    // The terminated text; "" (never null) when empty.
    char const* GetCStr() const;
    // Bytes without the terminator.
    uint32_t GetLength() const { return m_Length; }

private:
    void Release();

    char* m_pBuffer;
    uint32_t m_Length;
};
