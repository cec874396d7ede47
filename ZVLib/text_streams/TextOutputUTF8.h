#pragma once

// A text output that collects its text as UTF-8 in its own buffer, read back
// through the buffer's operations (GetTotalDataSize, ToByteArray, ...).
#include "BinaryOutputBuffer.h"
#include "ZVLibExport.h"

#include "TextOutput.h"

class ZVLIB_API CTextOutputUTF8 : public CTextOutput, public BinaryOutputBuffer {
public:
    CTextOutputUTF8();

    // cp in the UTF-8-character form of the binary encoding.
    bool WriteCodePoint(int cp) override;
};
