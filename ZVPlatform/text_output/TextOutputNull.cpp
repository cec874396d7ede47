/*
 * Reports success for each code point and stores nothing.
 */
#include "TextOutputNull.h"

CTextOutputNull::CTextOutputNull() = default;

CTextOutputNull::~CTextOutputNull() = default;

bool CTextOutputNull::WriteCodePoint(int)
{
    return true;
}
