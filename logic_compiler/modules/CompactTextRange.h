#pragma once

// A token's text range as the syntax tree keeps it: 32 bytes instead of the
// 56 of CErrorLocationTextRange (no table pointer, one source name instead
// of two, the end as a line offset and a column). The full range is made
// again where a message, a query or a debug record needs it; it prints and
// compares the same (the source name, lines and columns are kept; the end's
// count of characters on its line, which nothing in the compiler reads, is
// not).
#include <cstdint>

#include "ErrorLocation.h"
#include "ZVTextLocation.h"

class CCompactTextRange {
public:
    CCompactTextRange() = default;
    CCompactTextRange(CErrorLocationTextRange const& range)   // NOLINT: implicit, as the nodes take full ranges
        : m_Start(range.GetStart()),
          m_EndLineOffset(range.GetEnd().GetLine() - range.GetStart().GetLine()),
          m_EndColumn(range.GetEnd().GetColumn())
    {
    }

    CErrorLocationTextRange Full() const { return CErrorLocationTextRange(m_Start, GetEnd()); }
    operator CErrorLocationTextRange() const { return Full(); }   // NOLINT: implicit, where a full range is taken

    bool IsNull() const { return m_Start.GetSourceNamePtr() == nullptr; }
    CZVTextLocation const& GetStart() const { return m_Start; }
    // A new start keeps the end where it was.
    void SetStart(CZVTextLocation const& start)
    {
        int32_t const endLine = m_Start.GetLine() + m_EndLineOffset;
        m_Start = start;
        m_EndLineOffset = endLine - start.GetLine();
    }
    void SetEnd(CZVTextLocation const& end)
    {
        m_EndLineOffset = end.GetLine() - m_Start.GetLine();
        m_EndColumn = end.GetColumn();
    }
    // The end, carrying the start's source name.
    CZVTextLocation GetEnd() const
    {
        CZVTextLocation end(m_Start);
        if (m_EndLineOffset <= 0) {
            end.IncrementByOffset(m_EndColumn - m_Start.GetColumn());
            return end;
        }
        // A token over several lines (rare): the lines first, then the column.
        for (int32_t line = 0; line < m_EndLineOffset; ++line)
            end.IncrementByCodePoint('\n');
        end.IncrementByOffset(m_EndColumn - 1);
        return end;
    }

private:
    CZVTextLocation m_Start;
    int32_t m_EndLineOffset = 0;
    int32_t m_EndColumn = 1;
};
