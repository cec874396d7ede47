/*
 * Turns route path text into bytes and back. Parsing appends values one by one through ReadValue
 * and sets the word count only at the end, so IsEmpty and GetWordCount are right only once
 * SetWordCount has run.
 */
#include "CIPRoutePath.h"

#include "AddressNumberText.h"
#include "TextOutput.h"

using addressnumbertext::SkipBlanks;

void CIPRoutePath::Clear()
{
    m_ByteCount = 0;
    m_WordCount = 0;
    m_Data[0] = 0;
}

void CIPRoutePath::SetWordCount()
{
    // Five bytes get a zero at index 5 and count as 3 words.
    if (m_ByteCount % 2 != 0)
        m_Data[m_ByteCount] = 0;
    m_WordCount = static_cast<unsigned char>((m_ByteCount + 1) / 2);
}

void CIPRoutePath::SetBackplaneModule(unsigned char slot)
{
    m_Data[0] = 1;
    m_Data[1] = slot;
    m_ByteCount = 2;
    SetWordCount();
}

bool CIPRoutePath::ReadValue(char const*& p)
{
    char const* q = SkipBlanks(p);
    unsigned int value = 0;
    // Works on a copy of the pointer, so p does not move on failure.
    if (!addressnumbertext::ReadDecimalUpTo(q, 255, value) || m_ByteCount == MaxBytes)
        return false;
    m_Data[m_ByteCount++] = static_cast<unsigned char>(value);
    p = q;
    return true;
}

bool CIPRoutePath::ParseCIPRoutePath(char const* text)
{
    Clear();
    char const* p = SkipBlanks(text);
    if (*p == '\0')
        return true;
    if (!ReadValue(p)) {
        Clear();
        return false;
    }
    p = SkipBlanks(p);
    // At 64 bytes the loop stops, and a further comma fails the end test below. A trailing comma
    // adds a zero: "1," gives {1, 0}.
    while (*p == ',' && m_ByteCount < MaxBytes) {
        ++p;
        if (!ReadValue(p)) {
            Clear();
            return false;
        }
        p = SkipBlanks(p);
    }
    if (*p != '\0') {
        Clear();
        return false;
    }
    SetWordCount();
    return true;
}

void CIPRoutePath::PrintCIPRoutePath(CTextOutput& out) const
{
    for (int i = 0; i < m_ByteCount; ++i)
        out.Print(i == 0 ? "%d" : ",%d", m_Data[i]);
}
