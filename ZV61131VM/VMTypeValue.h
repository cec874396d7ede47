#pragma once

// The payload of a TYPE value: an element type code and the declared length
// of a STRING or WSTRING (0 otherwise). Its logic-memory form is 3 bytes:
// u8 type code, u16 length, little-endian.
#include <cstdint>

#include "ZV61131VMExport.h"

class CTextOutput;

struct ZV61131VM_API CVMTypeValue {
    uint8_t m_ElementType;   // an ElementaryType code
    uint16_t m_Length;       // declared length of a STRING or WSTRING, or 0

    // Logic-memory bytes of a variable of this type: STRING 2 + length,
    // WSTRING 2 x (length + 1), otherwise the type's fixed size.
    unsigned GetBufferSize() const;

    // The long type name, then "[length]" when the length is not 0.
    void PrintTypeValue(CTextOutput& out) const;

    bool operator==(CVMTypeValue const&) const = default;
};
