#pragma once

// A text output onto a binary output (not owned; it must outlive this one):
// listings, reports and legacy tag-file text. UTF-8 without byte-order mark
// and CR LF line ends unless changed.
#include "ZVLibExport.h"

#include "TextOutputWithEncoding.h"

class CBinaryOutput;

class ZVLIB_API CTextOutputToBinaryOutput : public CTextOutputWithEncoding {
public:
    explicit CTextOutputToBinaryOutput(CBinaryOutput* out);

    // Passes the encoded bytes to the binary output's Write; its result.
    bool WriteBytes(uint8_t const* bytes, unsigned n) override;

private:
    CBinaryOutput* m_pOutput;
};
