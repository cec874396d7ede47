/*
 * Converts between the text form of a cell address and a zero-based row and column. Parsing reads
 * one code point ahead: the one that ends the letters becomes the first digit candidate. Both
 * numbers are built 1-based, checked against the same limit and stored less one, so B12 becomes
 * column 1, row 11. Printing goes the other way and adds the one back.
 */
#include "CellReference.h"

#include "TextInput.h"

#include "TextOutput.h"
#include "UnicodeCharacter.h"

namespace {

// The highest column and row number of the text form (1-based).
constexpr uint32_t MaxNumber = 65536;

} // namespace

CellReference::CellReference() : m_Row(0), m_Column(0)
{
}

CellReference::CellReference(uint16_t row, uint16_t column) : m_Row(row), m_Column(column)
{
}

CellReference::~CellReference() = default;

bool CellReference::ParseCellReference(CTextInput& input)
{
    int cp = 0;
    if (!input.ReadCodePoint(cp) || LetterValue(cp) == 0)
        return false;

    // Letters in bijective base 26. Once past the limit the value stays above
    // it, so a long run of letters cannot overflow.
    uint32_t column = 0;
    bool more = false;
    do {
        if (column <= MaxNumber)
            column = column * 26 + static_cast<uint32_t>(LetterValue(cp));
        more = input.ReadCodePoint(cp);
    } while (more && LetterValue(cp) != 0);
    // Input that ends right after the letters fails here, before the column is stored. Otherwise
    // cp holds the first code point that is not a letter.
    if (!more || column > MaxNumber)
        return false;
    m_Column = static_cast<uint16_t>(column - 1);

    UnicodeCharacter digit(cp);
    if (!digit.IsDigit())
        return false;
    uint32_t row = 0;
    do {
        if (row <= MaxNumber)
            row = row * 10 + static_cast<uint32_t>(digit.GetNumericValue());
        if (!input.ReadCodePoint(cp))
            break;
        digit.SetCodePoint(cp);
    } while (digit.IsDigit());
    if (row < 1 || row > MaxNumber)
        return false;
    m_Row = static_cast<uint16_t>(row - 1);
    return true;
}

void CellReference::PrintCellReference(CTextOutput& out) const
{
    char label[8];
    FormatColumnLabel(m_Column, label);
    out.Print("%s%u", label, static_cast<unsigned>(m_Row) + 1);
}

int CellReference::FormatColumnLabel(int column, char* buffer)
{
    if (column < 0) {
        buffer[0] = 0;
        return 0;
    }
    // Bijective base 26, least significant letter first, then reversed.
    char reversed[8];
    int count = 0;
    // The 64-bit counter keeps column + 1 from overflowing at the largest int. For column 27, n =
    // 28 gives B, then n = 1 gives A; reversed, the label is AB.
    for (long long n = static_cast<long long>(column) + 1; n > 0; n = (n - 1) / 26)
        reversed[count++] = static_cast<char>('A' + (n - 1) % 26);
    for (int i = 0; i < count; ++i)
        buffer[i] = reversed[count - 1 - i];
    buffer[count] = 0;
    return count;
}

int CellReference::LetterValue(int codePoint) const
{
    if (codePoint >= 'A' && codePoint <= 'Z')
        return codePoint - 'A' + 1;
    if (codePoint >= 'a' && codePoint <= 'z')
        return codePoint - 'a' + 1;
    return 0;
}
