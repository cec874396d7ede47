#pragma once

// Helpers shared by the text inputs over binary data whose text ends at a
// code point 0, as a text block of the binary encoding does (not installed,
// not exported).
#include "BinaryInput.h"
#include "TextInputWithEncoding.h"

// The next decoded code point of input, or false at the end of the text. The
// terminating 0 sets ended, so that reading on does not run into the binary
// data behind the text; the owner clears ended when it seeks.
inline bool ReadTextBlockCodePoint(CTextInputWithEncoding& input, bool& ended, int& cp)
{
    if (ended)
        return false;
    int decoded = 0;
    if (!input.CTextInputWithEncoding::ReadNextCodePoint(decoded))
        return false;
    if (decoded == 0) {
        ended = true;
        return false;
    }
    cp = decoded;
    return true;
}

// The next byte of source; false at its end or without a source.
inline bool ReadTextBlockByte(CBinaryInput* source, unsigned char& byte)
{
    if (source == nullptr || source->IsEOF())
        return false;
    return source->TryRead(&byte, 1);
}
