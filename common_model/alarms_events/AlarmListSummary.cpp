/*
 * Counts alarms by state in five counters and keeps the latest time of an unacknowledged one,
 * adding up over AddAlarm calls until ResetAlarmListSummary starts afresh.
 */
#include "AlarmListSummary.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

void CAlarmListSummary::ResetAlarmListSummary()
{
    *this = CAlarmListSummary();
}

void CAlarmListSummary::AddAlarm(unsigned short state, CZVTimestamp const& time)
{
    bool const active = (state & StateActive) != 0;
    // Tested first, so a disabled alarm counts only as disabled, whatever its other bits.
    if ((state & StateEnabled) == 0)
        ++m_Disabled;
    else if ((state & StateAcknowledged) != 0)
        ++(active ? m_EnabledActiveAcknowledged : m_EnabledInactiveAcknowledged);
    else
        ++(active ? m_EnabledActiveUnacknowledged : m_EnabledClearedUnacknowledged);
    // Keeps the maximum, so alarms may be added in any order.
    if ((state == 1 || state == 3) && time > m_LatestUnacknowledgedTime)
        m_LatestUnacknowledgedTime = time;
}

void CAlarmListSummary::SaveAlarmListSummary(CBinaryOutput& out) const
{
    // LoadAlarmListSummary reads in this same order.
    out << m_Disabled << m_EnabledActiveUnacknowledged << m_EnabledClearedUnacknowledged
        << m_EnabledActiveAcknowledged << m_EnabledInactiveAcknowledged << m_LatestUnacknowledgedTime;
}

void CAlarmListSummary::LoadAlarmListSummary(CBinaryInput& in)
{
    in >> m_Disabled >> m_EnabledActiveUnacknowledged >> m_EnabledClearedUnacknowledged
        >> m_EnabledActiveAcknowledged >> m_EnabledInactiveAcknowledged >> m_LatestUnacknowledgedTime;
}
