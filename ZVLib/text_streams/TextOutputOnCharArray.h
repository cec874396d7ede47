#pragma once

// Text outputs into a fixed char array of the caller (not owned): UTF-8, and
// the array always holds a zero-terminated string of whole characters. A
// character that does not fit together with the terminator is refused and
// leaves the array unchanged.
#include "ZVLibExport.h"

#include "TextOutput.h"

#include <cstdint>

class ZVLIB_API CTextOutputOnCharArray : public CTextOutput {
public:
    // size: bytes of buffer, terminator included. The buffer is left
    // untouched until the first character is written.
    CTextOutputOnCharArray(char* buffer, unsigned size);

    // Appends cp and a terminator; false (nothing written) when they do not fit.
    bool WriteCodePoint(int cp) override;

private:
    char* m_pBuffer;
    uint32_t m_Size;
    uint32_t m_Used;
};

// The same, for callers that hand in the array of a wide text field; the text
// is still UTF-8. The buffer is emptied (first byte 0) at construction.
class ZVLIB_API CTextOutputOnWcharArray : public CTextOutput {
public:
    CTextOutputOnWcharArray(char* buffer, unsigned size);

    bool WriteCodePoint(int cp) override;

private:
    char* m_pBuffer;
    uint32_t m_Size;
    uint32_t m_Used;
};
