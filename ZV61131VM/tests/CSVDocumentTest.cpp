// Reading CSV documents into cells.
#include "CSVDocument.h"

#include "TextInputFromRawData.h"
#include "TextInputZVString.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Checks how CSVDocument splits text into cells, which are addressed by row and column from 1.
// Read feeds a string to the document, CellText fetches a cell back as narrow text, and the tables
// pair each input with its cells and extents. The later tests cover absent cells, reading twice
// into one document, the raw line end setting of the input, and ReadCSVFileValue called directly,
// which needs a document whose current position is already set.
struct Cell {
    unsigned row;
    unsigned column;
    char const* text;
};

void Read(CSVDocument& document, std::string const& content)
{
    TextInputZVString input(content, "csv");
    // False comes back for complete documents and for empty input alike, so it does not mean that
    // cells were lost.
    EXPECT_FALSE(document.ReadCSVFileContent(input));
}

std::string CellText(CSVDocument const& document, unsigned row, unsigned column)
{
    CValue out;
    if (!document.GetValue(row, column, out))
        return "<none>";
    EXPECT_EQ(out.GetType(), ET_WSTRING);
    std::string text;
    out.GetStringValue(text);
    return text;
}

} // namespace

TEST(CSVDocumentTest, ReadsCells)
{
    struct Case {
        char const* name;
        // A std::string rather than a char pointer, so that the NUL case keeps all 5 of its bytes.
        std::string content;
        std::vector<Cell> cells; // every cell of the document
        // The extents are not cell counts: empty input has no cells but reports 1 and 1, and
        // ragged rows report the widest row, 3, though the last row has 2 cells.
        unsigned maxRow;
        unsigned maxColumn;
    } const cases[] = {
        {"quoted comma and doubled quote", "a,\"b,c\"\n\"x\"\"y\",z",
         {{1, 1, "a"}, {1, 2, "b,c"}, {2, 1, "x\"y"}, {2, 2, "z"}}, 2, 2},
        {"CR LF after unquoted values", "a,b\r\nc,d\r\n",
         {{1, 1, "a"}, {1, 2, "b\r"}, {2, 1, "c"}, {2, 2, "d\r"}}, 2, 2},
        // The CR after a closing quote ends the value; the LF then ends an
        // empty value in the next column.
        {"CR LF after quoted value", "\"a\"\r\nb", {{1, 1, "a"}, {1, 2, ""}, {2, 1, "b"}}, 2, 2},
        {"line ends inside quotes", "\"one\ntwo\r\nthree\",x",
         {{1, 1, "one\ntwo\r\nthree"}, {1, 2, "x"}}, 1, 2},
        {"unterminated quote", "a,\"bc\nd", {{1, 1, "a"}, {1, 2, "bc\nd"}}, 1, 2},
        {"only doubled quotes", "\"\"\"\"", {{1, 1, "\""}}, 1, 1},
        {"empty quoted values", "\"\",\"\"\n", {{1, 1, ""}, {1, 2, ""}}, 1, 2},
        // Whatever follows a closing quote is taken as the separator.
        {"text after closing quote", "\"a\"b,c", {{1, 1, "a"}, {1, 2, ""}, {1, 3, "c"}}, 1, 3},
        {"quote inside unquoted value", "a\"b,c", {{1, 1, "a\"b"}, {1, 2, "c"}}, 1, 2},
        {"empty lines", "\n\nx", {{1, 1, ""}, {2, 1, ""}, {3, 1, "x"}}, 3, 1},
        {"comma at end of input", "a,", {{1, 1, "a"}}, 1, 1},
        {"comma before line end", "a,\nb", {{1, 1, "a"}, {1, 2, ""}, {2, 1, "b"}}, 2, 2},
        {"ragged rows", "a\nb,c,d\ne,f", {{1, 1, "a"}, {2, 1, "b"}, {2, 2, "c"}, {2, 3, "d"}, {3, 1, "e"}, {3, 2, "f"}}, 3, 3},
        {"UTF-8 text", "gr\xC3\xBC\xC3\x9F,\"\xE2\x82\xAC\"", {{1, 1, "gr\xC3\xBC\xC3\x9F"}, {1, 2, "\xE2\x82\xAC"}}, 1, 2},
        {"NUL inside value", std::string("a\0b,c", 5), {{1, 1, nullptr}, {1, 2, "c"}}, 1, 2},
        {"empty input", "", {}, 1, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CSVDocument document;
        Read(document, c.content);
        EXPECT_EQ(document.GetMaxRows(), c.maxRow);
        EXPECT_EQ(document.GetMaxColumns(), c.maxColumn);
        // The loop below looks only at listed cells, so the count is what catches extra ones. The
        // ragged rows give 6 cells, not the 9 of a full 3 by 3 grid.
        EXPECT_EQ(document.GetCells().size(), c.cells.size());
        for (Cell const& cell : c.cells) {
            // A null text stands for the value with the NUL inside, which a char pointer would cut
            // off after "a".
            std::string const expected = cell.text ? cell.text : std::string("a\0b", 3);
            EXPECT_EQ(CellText(document, cell.row, cell.column), expected) << cell.row << "," << cell.column;
        }
    }
}

TEST(CSVDocumentTest, MissingCellLeavesValueUnchanged)
{
    CSVDocument document;
    Read(document, "a,b\nc");
    // Row 0 and column 0 lie before the first cell, (2, 2) is a gap inside the 2 by 2 extents, and
    // (3, 1) is past the last row.
    for (auto const& [row, column] : std::vector<std::pair<unsigned, unsigned>>{{0, 0}, {0, 1}, {1, 0}, {2, 2}, {3, 1}, {~0u, ~0u}}) {
        CValue out(7);
        EXPECT_FALSE(document.GetValue(row, column, out)) << row << "," << column;
        // Type and value are both checked, since a lookup that reset the output before searching
        // would change them.
        EXPECT_EQ(out.GetType(), ET_DINT);
        EXPECT_EQ(out.GetDINT(), 7);
    }
}

TEST(CSVDocumentTest, RereadingReplacesCells)
{
    CSVDocument document;
    // This leaves extents of 3 by 3, so the second read must shrink them to 1 by 1 as well as drop
    // the old cells.
    Read(document, "a,b,c\nd\ne");
    Read(document, "x");
    EXPECT_EQ(document.GetCells().size(), 1u);
    EXPECT_EQ(CellText(document, 1, 1), "x");
    EXPECT_EQ(CellText(document, 1, 2), "<none>");
    EXPECT_EQ(document.GetMaxRows(), 1u);
    EXPECT_EQ(document.GetMaxColumns(), 1u);
}

TEST(CSVDocumentTest, ReadsRawLineEndsAndRestoresSetting)
{
    // Inputs translate CR to LF by default; the reader must see the CR.
    std::string const content = "a\rb,c\r";
    TextInputFromRawData input(reinterpret_cast<unsigned char const*>(content.data()),
                               static_cast<unsigned>(content.size()), "csv");
    // The check after the read proves a restore only if the setting was off before it.
    ASSERT_FALSE(input.GetRawLineEnds());
    CSVDocument document;
    document.ReadCSVFileContent(input);
    EXPECT_FALSE(input.GetRawLineEnds());
    EXPECT_EQ(CellText(document, 1, 1), "a\rb");
    EXPECT_EQ(CellText(document, 1, 2), "c\r");
    // A CR taken as a line end would have put "b" in row 2.
    EXPECT_EQ(document.GetMaxRows(), 1u);
}

TEST(CSVDocumentTest, ReadValueReportsTerminator)
{
    struct Case {
        char const* content;
        bool result;
        int terminator; // -1: left unchanged
        char const* value;
    } const cases[] = {
        {"ab,c", true, ',', "ab"},
        {"ab\nc", true, '\n', "ab"},
        {"ab", false, -1, "ab"},
        {"\"a\"\"b\";", true, ';', "a\"b"},
        {"\"ab\"", false, -1, "ab"},
        {"", false, -1, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.content);
        CSVDocument document;
        Read(document, ""); // current row and column 1
        TextInputZVString input(c.content, "csv");
        // No character has the value -1, so an untouched terminator stays visible.
        int terminator = -1;
        EXPECT_EQ(document.ReadCSVFileValue(input, terminator), c.result);
        EXPECT_EQ(terminator, c.terminator);
        EXPECT_EQ(CellText(document, 1, 1), c.value ? c.value : "<none>");
    }
}

}  // namespace ZV_TEST_FILE_ID
