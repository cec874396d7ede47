/*
 * Carries a batch of acknowledge requests to the other side and brings the results back into the
 * same list. The requester fills it with AddCondition and sends the request; the receiver loads
 * it, sets the results through GetConditions and saves the reply. The requester then loads that
 * reply and calls GenerateReport. Results are matched to entries by position alone, so neither
 * side may add, remove or reorder entries in between.
 */
#include "AlarmConditionList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

#include <cstdint>
#include <stdexcept>

void CAlarmConditionList::AddCondition(std::string const& tagName, std::string const& conditionName,
                                       CZVTimestamp const& activeTime, unsigned int cookie)
{
    // The result starts as ResultAcknowledged, so GenerateReport counts an entry as a success
    // until a reply has been loaded.
    AlarmCondition condition;
    condition.m_TagName = tagName;
    condition.m_ConditionName = conditionName;
    condition.m_ActiveTime = activeTime;
    condition.m_Cookie = cookie;
    m_Conditions.push_back(std::move(condition));
}

void CAlarmConditionList::SaveAlarmConditionsRequest(CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_Conditions.size());
    for (AlarmCondition const& c : m_Conditions)
        out << c.m_TagName << c.m_ConditionName << c.m_ActiveTime << c.m_Cookie;
}

void CAlarmConditionList::LoadAlarmConditionsRequest(CBinaryInput& in)
{
    m_Conditions.clear();
    unsigned int count = 0;
    in >> count;
    // Taken after the count is read, so it covers the entries only. At 14 bytes each, ten entries
    // need at least 140.
    uint64_t const left = InputBytesLeft(in);
    // An entry takes at least two empty names, the time and the cookie.
    if (count > MaxConditions || static_cast<uint64_t>(count) * (1 + 1 + 8 + 4) > left)
        throw std::length_error("too many alarms");
    // The list was emptied above, so each entry starts with result 0 and no message, and nothing
    // of an earlier request remains.
    m_Conditions.resize(count);
    for (AlarmCondition& c : m_Conditions) {
        in.ReadWString(MaxTagNameCodePoints, c.m_TagName);
        in.ReadWString(MaxConditionNameCodePoints, c.m_ConditionName);
        in >> c.m_ActiveTime >> c.m_Cookie;
    }
}

void CAlarmConditionList::SaveAlarmConditionsReply(CBinaryOutput& out) const
{
    for (AlarmCondition const& c : m_Conditions)
        out << c.m_Result << c.m_ResultMessage;
}

void CAlarmConditionList::LoadAlarmConditionsReply(CBinaryInput& in)
{
    // The list's own size decides how many results are read; an empty list reads nothing.
    for (AlarmCondition& c : m_Conditions)
        in >> c.m_Result >> c.m_ResultMessage;
}

void CAlarmConditionList::GenerateReport(CTextOutput& out) const
{
    int acknowledged = 0;
    int noRight = 0;
    int already = 0;
    int changed = 0;
    int failed = 0;
    std::string messages;
    for (AlarmCondition const& c : m_Conditions) {
        switch (c.m_Result) {
        case ResultAcknowledged:
            ++acknowledged;
            break;
        case ResultNoRight:
            ++noRight;
            break;
        case ResultAlreadyAcknowledged:
            ++already;
            break;
        // Both codes share one line of the report.
        case ResultStateChanged:
        case ResultStateChangedAgain:
            ++changed;
            break;
        // The messages are joined with nothing between them, so line breaks have to come from the
        // messages themselves.
        default:
            ++failed;
            messages += c.m_ResultMessage;
            break;
        }
    }

    // This group prints a line even for zero; the others stay silent. Results 0, 0 and 8 give "2
    // alarms were successfully acknowledged." and "1 alarm was already acknowledged."
    if (acknowledged == 0)
        out.PrintLine("No alarms were acknowledged.");
    else if (acknowledged == 1)
        out.PrintLine("1 alarm was successfully acknowledged.");
    else
        out.PrintLine("%d alarms were successfully acknowledged.", acknowledged);

    if (noRight == 1)
        out.PrintLine("1 alarm could not be acknowledged because you do not have the correct privileges.");
    else if (noRight > 1)
        out.PrintLine("%d alarms could not be acknowledged because you do not have the correct privileges.", noRight);

    if (already == 1)
        out.PrintLine("1 alarm was already acknowledged.");
    else if (already > 1)
        out.PrintLine("%d alarms were already acknowledged.", already);

    if (changed == 1)
        out.PrintLine("1 alarm changed state after you selected the acknowledge command.");
    else if (changed > 1)
        out.PrintLine("%d alarms changed state after you selected the acknowledge command.", changed);

    if (failed > 0) {
        out.PrintLine("%d alarms were not acknowledged becuase of these errors:", failed);
        // Passed as an argument and not as the format, so a percent sign in a message is printed
        // as it is.
        out.Print("%s", messages.c_str());
    }
}
