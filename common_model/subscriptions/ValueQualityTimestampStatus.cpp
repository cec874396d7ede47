/*
 * Adds a timestamp to the value record, streamed last and only with a valid status; otherwise
 * loading leaves the earlier timestamp in place.
 */
#include "ValueQualityTimestampStatus.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

void CValueQualityTimestampStatus::SaveVQTS(unsigned short version, CBinaryOutput& out) const
{
    SaveVQS(version, out);
    if (m_Status == StatusValid)
        out << m_Timestamp;
}

void CValueQualityTimestampStatus::LoadVQTS(unsigned short version, CBinaryInput& in)
{
    LoadVQS(version, in);
    // Tests the status LoadVQS has just read, so the base record must come first.
    if (m_Status == StatusValid)
        in >> m_Timestamp;
}

void CValueQualityTimestampStatus::PrintVQTS(CTextOutput& out) const
{
    if (m_Status != StatusValid) {
        out.Print("Status %d", m_Status);
        return;
    }
    out.Print("Value ");
    m_Value.GetDeclaration(out);
    out.Print(", Quality %hu", m_Quality);
}
