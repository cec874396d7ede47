/*
 * Passes each code point to the inherited buffer for encoding.
 */
#include "TextOutputUTF8.h"

CTextOutputUTF8::CTextOutputUTF8() : BinaryOutputBuffer(BinaryStringLengthNotAllowed)
{
}

bool CTextOutputUTF8::WriteCodePoint(int cp)
{
    return WriteUTFCharacter(cp);
}
