/*
 * Classifies ASCII characters through a constant table of 128 entries that is built from Entry.
 * The predicates pass a mask to IsChar, which tests it against the flags found by GetLetterData;
 * the value functions read the digit value of the same entry, and the case changes rest on the
 * flags too.
 */
#include "ZVChar.h"

namespace {

constexpr CZVChar::LetterData Entry(int c)
{
    // Tested before the control range: 9, 10 and 13 are below 32 and would otherwise get Control.
    if (c == 9 || c == 10 || c == 13 || c == 32)
        return {CZVChar::Space, 0};
    if (c < 32)
        return {CZVChar::Control, 0};
    if (c >= '0' && c <= '9')
        return {CZVChar::DecimalDigit, static_cast<uint8_t>(c - '0')};
    // 'C' gives 67 - 65 + 10 = 12.
    if (c >= 'A' && c <= 'F')
        return {static_cast<uint8_t>(CZVChar::UpperCaseLetter | CZVChar::HexLetter), static_cast<uint8_t>(c - 'A' + 10)};
    if (c >= 'a' && c <= 'f')
        return {static_cast<uint8_t>(CZVChar::LowerCaseLetter | CZVChar::HexLetter), static_cast<uint8_t>(c - 'a' + 10)};
    if (c >= 'G' && c <= 'Z')
        return {CZVChar::UpperCaseLetter, 0};
    if (c >= 'g' && c <= 'z')
        return {CZVChar::LowerCaseLetter, 0};
    // 33..47, 58..64, 91..96 and 123..127 (DEL counts as punctuation).
    return {CZVChar::Punctuation, 0};
}

} // namespace

#define ZV_ROW(b) Entry(b), Entry(b + 1), Entry(b + 2), Entry(b + 3), \
                  Entry(b + 4), Entry(b + 5), Entry(b + 6), Entry(b + 7)

CZVChar::LetterData const CZVChar::g_ASCIILetterData[128] = {
    ZV_ROW(0),  ZV_ROW(8),  ZV_ROW(16), ZV_ROW(24), ZV_ROW(32),  ZV_ROW(40),  ZV_ROW(48),  ZV_ROW(56),
    ZV_ROW(64), ZV_ROW(72), ZV_ROW(80), ZV_ROW(88), ZV_ROW(96),  ZV_ROW(104), ZV_ROW(112), ZV_ROW(120),
};

#undef ZV_ROW

CZVChar::LetterData const CZVChar::g_OtherLetterData = {0, 0};

CZVChar::LetterData const* CZVChar::GetLetterData(int c)
{
    // Both bounds are needed, as a negative c would index before the table.
    if (c >= 0 && c < 128)
        return &g_ASCIILetterData[c];
    return &g_OtherLetterData;
}

bool CZVChar::IsChar(int c, int mask)
{
    return (GetLetterData(c)->m_flags & mask) != 0;
}

bool CZVChar::IsSpace(int c)
{
    return IsChar(c, Space);
}

bool CZVChar::IsDigit(int c)
{
    return IsChar(c, DecimalDigit);
}

bool CZVChar::IsLetterOrDigit(int c)
{
    return IsChar(c, UpperCaseLetter | LowerCaseLetter | DecimalDigit);
}

int CZVChar::NumericValue(int c)
{
    return GetLetterData(c)->m_value;
}

int CZVChar::HexDigitValue(int c)
{
    LetterData const* data = GetLetterData(c);
    // The flags decide, not the value: 0 is stored for '0' but also for non-digits such as 'G'.
    return (data->m_flags & (DecimalDigit | HexLetter)) != 0 ? data->m_value : -1;
}

int CZVChar::ToUpper(int c)
{
    // 'a' (97) - 32 gives 'A' (65).
    return IsChar(c, LowerCaseLetter) ? c - 32 : c;
}

int CZVChar::ToLower(int c)
{
    return IsChar(c, UpperCaseLetter) ? c + 32 : c;
}
