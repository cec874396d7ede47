// Feeds arbitrary bytes as a CSV document through the reader and checks what
// it built: every cell lies within the maximum row and column, GetValue finds
// each cell, and reading the same bytes again into the document replaces
// its cells by the same ones. The
// first byte chooses whether the text is read as encoded bytes (a byte-order
// mark may select UTF-16) or as UTF-8, and whether the input starts with
// translated line ends (the reader must switch to raw ones and back).
#include "CSVDocument.h"
#include "TextInputFromRawData.h"
#include "TextInputZVString.h"
#include "Value.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ZV_TEST_FILE_ID {

std::unique_ptr<CTextInput> MakeInput(uint8_t mode, uint8_t const* data, size_t size)
{
    if ((mode & 0x01) != 0)
        return std::make_unique<TextInputFromRawData>(data, static_cast<unsigned>(size), "Fuzz");
    return std::make_unique<TextInputZVString>(reinterpret_cast<char const*>(data), static_cast<unsigned>(size),
                                               "Fuzz");
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

ZV_FUZZ_TARGET(CsvDocumentFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0 || size > 0x100000)
        return 0;
    uint8_t const mode = data[0];
    ++data;
    --size;
    bool const raw = (mode & 0x02) != 0;

    std::unique_ptr<CTextInput> input = MakeInput(mode, data, size);
    input->SetRawLineEnds(raw);
    CSVDocument document;
    Check(!document.ReadCSVFileContent(*input));
    Check(input->GetRawLineEnds() == raw);
    Check(document.GetMaxRows() >= 1 && document.GetMaxColumns() >= 1);

    for (auto const& [key, text] : document.GetCells()) {
        Check(key.m_Row >= 1 && key.m_Row <= document.GetMaxRows());
        Check(key.m_Column >= 1 && key.m_Column <= document.GetMaxColumns());
        CValue value;
        Check(document.GetValue(key.m_Row, key.m_Column, value));
        Check(value.GetType() == ET_WSTRING);
    }
    CValue outside(7);
    Check(!document.GetValue(document.GetMaxRows() + 1, 1, outside));
    Check(outside.GetType() == ET_DINT);

    // Reading the same text again into the same document replaces its cells
    // by an identical set.
    CSVDocument::CellMap const first = document.GetCells();
    std::unique_ptr<CTextInput> again = MakeInput(mode, data, size);
    document.ReadCSVFileContent(*again);
    CSVDocument::CellMap const& second = document.GetCells();
    Check(second.size() == first.size());
    for (auto a = first.begin(), b = second.begin(); a != first.end(); ++a, ++b)
        Check(a->first.m_Row == b->first.m_Row && a->first.m_Column == b->first.m_Column && a->second == b->second);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
