/*
 * Adds a count of lost records to the inherited file-system error tally, guarded by the same lock
 * so that a report shows both as of one moment.
 */
#include "HistoricTableErrorSummary.h"

#include "TextOutput.h"
#include "ZVString.h"

HistoricTableErrorSummary::HistoricTableErrorSummary() : m_nRecordsLost(0) {}

void HistoricTableErrorSummary::AddRecordLostCount(unsigned int count)
{
    m_Lock.Enter();
    m_nRecordsLost += count;
    m_Lock.Leave();
}

unsigned int HistoricTableErrorSummary::GetRecordLostCount() const
{
    m_Lock.Enter();
    unsigned int lost = m_nRecordsLost;
    m_Lock.Leave();
    return lost;
}

bool HistoricTableErrorSummary::HasError() const
{
    m_Lock.Enter();
    bool error = m_nRecordsLost != 0 || !m_ErrorCounts.empty();
    m_Lock.Leave();
    return error;
}

void HistoricTableErrorSummary::GetHistoricTableErrorSummary(CTextOutput& out) const
{
    m_Lock.Enter();
    // The file-system part comes first and may write nothing.
    GetFileSystemErrorSummaryNoCS(out);
    if (m_nRecordsLost != 0) {
        char text[48];
        // The comma is needed only after file-system errors: 3 lost records give "Lost Records
        // (3)" alone, but "Disk Full, Lost Records (3)" after one error 28.
        unsigned n = zv_sprintf(text, sizeof text, m_ErrorCounts.empty() ? "Lost Records (%d)" : ", Lost Records (%d)",
                                static_cast<int>(m_nRecordsLost));
        out.WriteString(text, n);
    }
    m_Lock.Leave();
}
