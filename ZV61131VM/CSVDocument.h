#pragma once

// A comma-separated document read into a map of cells. Cells are addressed
// by row and column, both counted from 1. The reader is lenient: a value is
// quoted when its first character is a double quote (two double quotes in
// it give one), otherwise it runs to the next comma or line feed; a carriage
// return is an ordinary character, so CR LF line ends leave a CR at the end
// of the last unquoted value of a line.
//
// A document belongs to one thread at a time.
#include "ZV61131VMExport.h"

#include <cstdint>
#include <map>
#include <string>

class CTextInput;
class CValue;

class ZV61131VM_API CSVDocument {
public:
    struct CSVFileKey {
        uint32_t m_Row;
        uint32_t m_Column;
    };
    // Row first, then column.
    struct CompareCSVFileKey {
        bool operator()(CSVFileKey const& a, CSVFileKey const& b) const
        {
            return a.m_Row != b.m_Row ? a.m_Row < b.m_Row : a.m_Column < b.m_Column;
        }
    };
    using CellMap = std::map<CSVFileKey, std::string, CompareCSVFileKey>;

    // No cells; every counter 0.
    CSVDocument();
    ~CSVDocument();

    // Replaces the cells by the document read from the input to its end. The
    // input reads with raw line ends meanwhile (its previous setting is put
    // back afterwards), so a CR inside the text reaches the cells. Returns the
    // result of the last ReadCSVFileValue, which is false: reading always
    // continues to the end of the input.
    bool ReadCSVFileContent(CTextInput& input);
    // Reads one value and stores it at the current row and column (a cell
    // already there is kept). True when a character followed the value; it is
    // given in terminator (a comma, a line feed, or whatever followed a
    // closing quote). False at the end of the input (terminator unchanged);
    // nothing is stored when the input was already at its end.
    bool ReadCSVFileValue(CTextInput& input, int& terminator);

    // For an existing cell out becomes a WSTRING of its text and the result
    // is true; false otherwise (out unchanged).
    bool GetValue(unsigned int row, unsigned int column, CValue& out) const;
    // The largest row and column that received a value (1 after reading an
    // empty input).
    unsigned int GetMaxRows() const { return m_MaxRow; }
    unsigned int GetMaxColumns() const { return m_MaxColumn; }
    CellMap const& GetCells() const { return m_Cells; }

private:
    uint32_t m_CurrentRow;
    uint32_t m_CurrentColumn;
    uint32_t m_MaxColumn;
    uint32_t m_MaxRow;
    CellMap m_Cells;
};
