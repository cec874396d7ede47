/*
 * Writes, reads and prints one alarm's fields. Saving and loading must list the fields in the same
 * order, since no version or field tag in the stream would reveal a difference.
 */
#include "AlarmSummary.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

// Assigning a fresh object also resets the event count, which loading leaves as it was.
void CAlarmSummary::Clear()
{
    *this = CAlarmSummary();
}

void CAlarmSummary::SaveAlarmSummary(CBinaryOutput& out) const
{
    out << m_Graphic << m_State << m_Severity << m_Message << m_SubCondition << m_ActiveTime << m_InactiveTime
        << m_Cookie << m_AcknowledgeTime << m_Actor << m_Comment << m_CanAcknowledge << m_CanDisable;
}

void CAlarmSummary::LoadAlarmSummary(CBinaryInput& in)
{
    in >> m_Graphic >> m_State >> m_Severity >> m_Message >> m_SubCondition >> m_ActiveTime >> m_InactiveTime >>
        m_Cookie >> m_AcknowledgeTime >> m_Actor >> m_Comment >> m_CanAcknowledge >> m_CanDisable;
}

void CAlarmSummary::PrintAlarmSummary(CTextOutput& out) const
{
    out.PrintLine("Graphic '%s', State %d, Severity %hu, Message '%s', SubCondition '%s'", m_Graphic.c_str(),
                  static_cast<int>(m_State), m_Severity, m_Message.c_str(), m_SubCondition.c_str());
}

bool CAlarmSummary::CanAcknowledge() const
{
    // State 3 (enabled, active) passes both bit tests, leaving the decision to the right; the
    // initial state 5 has bit 4 set and fails.
    return (m_State & 1) != 0 && (m_State & 4) == 0 && m_CanAcknowledge;
}
