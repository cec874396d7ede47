#pragma once

// A spreadsheet cell address such as B12: column letters in bijective base 26
// (A..Z, AA, AB, ...) and a row number from 1. Held 0-based; columns and rows
// go up to 65,536 in the text form.
#include "ZVLibExport.h"

#include <cstdint>

class CTextInput;
class CTextOutput;

class ZVLIB_API CellReference {
public:
    // A1.
    CellReference();
    // Both 0-based.
    CellReference(uint16_t row, uint16_t column);
    ~CellReference();

    uint16_t GetRow() const { return m_Row; }
    uint16_t GetColumn() const { return m_Column; }

    // Reads letters, then decimal digits (any Unicode decimal digit). False
    // when there is no letter first, the column passes 65,536 (ZZZZ is above
    // it), no digit follows the letters, or the row is not 1..65,536. The
    // column is stored once the letters are accepted, even when the row then
    // fails. The code point that ends the digits is consumed.
    bool ParseCellReference(CTextInput& input);
    // "B12".
    void PrintCellReference(CTextOutput& out) const;

    // The 0-based column as letters, zero-terminated, into buffer (8 bytes
    // hold any int column). Returns the number of letters; nothing (an empty
    // text) for a negative column.
    static int FormatColumnLabel(int column, char* buffer);
    // A-Z and a-z give 1..26, anything else 0.
    int LetterValue(int codePoint) const;

private:
    uint16_t m_Row;
    uint16_t m_Column;
};
