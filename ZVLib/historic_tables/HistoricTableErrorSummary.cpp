/*
 * Adds a count of lost records to the inherited file-system error counts and reports both together
 * as text.
 */
#include "HistoricTableErrorSummary.h"

#include "TextOutput.h"
#include "ZVScopedLock.h"
#include "ZVString.h"

HistoricTableErrorSummary::HistoricTableErrorSummary() : m_nRecordsLost(0) {}

void HistoricTableErrorSummary::AddRecordLostCount(unsigned int count)
{
    CZVScopedLock lock(m_Lock);
    m_nRecordsLost += count;
}

unsigned int HistoricTableErrorSummary::GetRecordLostCount() const
{
    CZVScopedLock lock(m_Lock);
    return m_nRecordsLost;
}

bool HistoricTableErrorSummary::HasError() const
{
    CZVScopedLock lock(m_Lock);
    return m_nRecordsLost != 0 || !m_ErrorCounts.empty();
}

void HistoricTableErrorSummary::GetHistoricTableErrorSummary(CTextOutput& out) const
{
    // Held across both parts, so the separator chosen below matches the error counts just written.
    CZVScopedLock lock(m_Lock);
    GetFileSystemErrorSummaryNoCS(out);
    if (m_nRecordsLost != 0) {
        // The longest text is 28 characters: 16 before the number, 11 for it and the closing
        // parenthesis.
        char text[48];
        unsigned n = zv_sprintf(text, sizeof text, m_ErrorCounts.empty() ? "Lost Records (%d)" : ", Lost Records (%d)",
                                static_cast<int>(m_nRecordsLost));
        out.WriteString(text, n);
    }
}
