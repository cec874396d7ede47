/*
 * Converts an alarm condition's state between its members and a binary record, and prints a
 * readable excerpt of it. Saving and loading walk the same field sequence, so a change to one
 * needs the same change in the other. The version matters only to the attribute values, which get
 * it passed on.
 */
#include "TagAlarmConditionState.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "StringFromAlarmState.h"
#include "StringFromQuality.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

#include <cstdint>
#include <stdexcept>

void CTagAlarmConditionState::SaveAlarmConditionState(unsigned short version, CBinaryOutput& out) const
{
    // The active time goes before the sub-condition active time, the reverse of their declaration
    // order in the class.
    out << m_State << m_Quality << m_AcknowledgeTime << m_ActiveTime << m_SubConditionActiveTime << m_InactiveTime
        << m_ActiveSubConditionIndex << m_ActiveSubConditionSeverity << m_ConditionName;
    out << static_cast<unsigned int>(m_Severities.size());
    for (unsigned short severity : m_Severities)
        out << severity;
    out << m_Actor << m_Comment;
    out << static_cast<unsigned int>(m_AttributeValues.size());
    for (CValue const& value : m_AttributeValues)
        value.SaveValue(version, out);
}

void CTagAlarmConditionState::LoadAlarmConditionState(unsigned short version, CBinaryInput& in)
{
    in >> m_State >> m_Quality >> m_AcknowledgeTime >> m_ActiveTime >> m_SubConditionActiveTime >> m_InactiveTime >>
        m_ActiveSubConditionIndex >> m_ActiveSubConditionSeverity >> m_ConditionName;
    unsigned int count = 0;
    in >> count;
    // A severity takes two bytes, so 10 bytes left admit at most 5. The product is 64-bit because
    // 0x80000000 * 2 would wrap to 0 in 32 bits and pass.
    if (static_cast<uint64_t>(count) * 2 > InputBytesLeft(in))
        throw std::length_error("too many severities");
    ReSizeSeverityArray(count);
    for (unsigned short& severity : m_Severities)
        in >> severity;
    in >> m_Actor >> m_Comment;
    in >> count;
    // Counts one byte per value, which bounds the allocation by the size of the input.
    if (count > InputBytesLeft(in))
        throw std::length_error("too many attributes");
    // Clearing first makes resize build every value anew, so nothing from an earlier load remains
    // when LoadValue runs.
    m_AttributeValues.clear();
    m_AttributeValues.resize(count);
    for (CValue& value : m_AttributeValues)
        value.LoadValue(version, in);
}

void CTagAlarmConditionState::PrintAlarmConditionState(CTextOutput& out) const
{
    out.PrintLine("ConditionName: %s", m_ConditionName.c_str());
    out.PrintLine("State: %hu (%s)", m_State, CStringFromAlarmState(m_State).GetAsFlags());
    out.PrintLine("Quality: %s", CStringFromQuality(static_cast<short>(m_Quality), false).Text());
    out.PrintLine("ActiveSubConditionIndex: %d", static_cast<int>(m_ActiveSubConditionIndex));
    out.PrintLine("ActiveSubConditionSeverity: %hu", m_ActiveSubConditionSeverity);
    out.Print("Attributes: [");
    for (size_t i = 0; i < m_AttributeValues.size(); ++i) {
        if (i > 0)
            out.Print(", ");
        m_AttributeValues[i].GetDeclaration(out);
    }
    out.PrintLine("]");
}

void CTagAlarmConditionState::ReSizeSeverityArray(unsigned int size)
{
    if (size == m_Severities.size())
        return;
    // Swapping in a fresh vector drops the old severities instead of keeping a prefix. With an
    // equal size the old numbers stay, and loading overwrites them.
    std::vector<unsigned short>(size, 0).swap(m_Severities);
}

void CTagAlarmConditionState::ReSizeAttributeValueArray(unsigned int size)
{
    if (size == m_AttributeValues.size())
        return;
    std::vector<CValue>(size).swap(m_AttributeValues);
}
