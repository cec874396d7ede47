/*
 * Parses comma-separated text one code point at a time into a map of UTF-8 strings keyed by row
 * and column. ReadCSVFileContent resets the position and drives the loop, while ReadCSVFileValue
 * reads one value, stores it at the current position and hands back the character that ended it.
 * That character alone decides whether the position moves to the next column or to a new row. The
 * position lives in members, so it must be set before a single value is read.
 */
#include "CSVDocument.h"

#include "TextInput.h"
#include "Value.h"
#include "ZVUtf8.h"

namespace {

constexpr int CodePointLF = '\n';
constexpr int CodePointComma = ',';
constexpr int CodePointQuote = '"';

// Restores an input's line-end setting when the reading is done.
class RawLineEndsScope {
public:
    // The initialiser saves the old setting before the body overwrites it.
    explicit RawLineEndsScope(CTextInput& input) : m_Input(input), m_bPrevious(input.GetRawLineEnds())
    {
        m_Input.SetRawLineEnds(true);
    }
    ~RawLineEndsScope() { m_Input.SetRawLineEnds(m_bPrevious); }
    RawLineEndsScope(RawLineEndsScope const&) = delete;
    RawLineEndsScope& operator=(RawLineEndsScope const&) = delete;

private:
    CTextInput& m_Input;
    bool m_bPrevious;
};

} // namespace

CSVDocument::CSVDocument() : m_CurrentRow(0), m_CurrentColumn(0), m_MaxColumn(0), m_MaxRow(0) {}

CSVDocument::~CSVDocument() = default;

bool CSVDocument::ReadCSVFileContent(CTextInput& input)
{
    RawLineEndsScope raw(input);
    m_Cells.clear();
    m_CurrentRow = 1;
    m_CurrentColumn = 1;
    m_MaxRow = 1;
    m_MaxColumn = 1;
    int terminator = 0;
    bool result;
    // False also comes with the last value when the input ends right after it; that value is
    // already stored. For "a,b" plus a line feed, the third call finds no character and stores
    // nothing, so the largest row stays 1.
    while ((result = ReadCSVFileValue(input, terminator))) {
        if (terminator == CodePointLF) {
            m_CurrentColumn = 1;
            ++m_CurrentRow;
        } else {
            ++m_CurrentColumn;
        }
    }
    return result;
}

bool CSVDocument::ReadCSVFileValue(CTextInput& input, int& terminator)
{
    int cp = 0;
    if (!input.ReadCodePoint(cp))
        return false;

    std::string value;
    bool terminated = false;
    if (cp != CodePointQuote) {
        for (;;) {
            // Tested before anything is appended, so an empty field is stored as an empty string:
            // in "a,,b" the second call sees the comma at once and fills column 2.
            if (cp == CodePointComma || cp == CodePointLF) {
                terminated = true;
                break;
            }
            zv_append_codepoint_to_zvstring(cp, value);
            if (!input.ReadCodePoint(cp))
                break;
        }
    } else {
        // Commas and line feeds are plain text in here; only a quote needs a look at the character
        // after it. The text "a""b", with its outer quotes yields a"b, and the comma becomes the
        // terminator.
        while (input.ReadCodePoint(cp)) {
            if (cp != CodePointQuote) {
                zv_append_codepoint_to_zvstring(cp, value);
                continue;
            }
            // A closing quote, or the first of a doubled one.
            if (!input.ReadCodePoint(cp))
                break;
            if (cp != CodePointQuote) {
                terminated = true;
                break;
            }
            value.push_back('"');
        }
    }

    // Stored before the terminator is checked, so a value cut off by the end of the input is kept
    // too.
    m_Cells.emplace(CSVFileKey{m_CurrentRow, m_CurrentColumn}, std::move(value));
    if (m_CurrentRow > m_MaxRow)
        m_MaxRow = m_CurrentRow;
    if (m_CurrentColumn > m_MaxColumn)
        m_MaxColumn = m_CurrentColumn;

    if (!terminated)
        return false;
    terminator = cp;
    return true;
}

bool CSVDocument::GetValue(unsigned int row, unsigned int column, CValue& out) const
{
    auto const found = m_Cells.find(CSVFileKey{row, column});
    if (found == m_Cells.end())
        return false;
    out.SetString(found->second, ET_WSTRING);
    return true;
}
