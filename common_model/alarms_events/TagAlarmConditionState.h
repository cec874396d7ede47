#pragma once

// The full state of one alarm condition of a tag, as the server answers a
// client that asks for it.
#include "CommonModelExport.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagAlarmConditionState {
public:
    CTagAlarmConditionState() = default;

    // The record of the link version: state, quality, the acknowledge,
    // active, sub-condition active and inactive times (in this order), the
    // active sub-condition's index and severity, the condition name, the
    // severities, actor, comment and attribute values. Loading replaces both
    // arrays; a count the bytes left cannot hold throws std::length_error
    // ("too many severities", "too many attributes") before allocating.
    void SaveAlarmConditionState(unsigned short version, CBinaryOutput& out) const;
    void LoadAlarmConditionState(unsigned short version, CBinaryInput& in);
    // "ConditionName: ", "State: ", "Quality: ", "ActiveSubConditionIndex: ",
    // "ActiveSubConditionSeverity: " and "Attributes: [...]" lines.
    void PrintAlarmConditionState(CTextOutput& out) const;

    // A new array of `size` entries (severities 0, attribute values empty)
    // when the size differs; the array is kept otherwise.
    void ReSizeSeverityArray(unsigned int size);
    void ReSizeAttributeValueArray(unsigned int size);

    unsigned short m_State = 0;   // alarm state code
    unsigned short m_Quality = 0;
    CZVTimestamp m_AcknowledgeTime;
    CZVTimestamp m_SubConditionActiveTime;
    CZVTimestamp m_ActiveTime;
    CZVTimestamp m_InactiveTime;
    unsigned char m_ActiveSubConditionIndex = 0;
    unsigned short m_ActiveSubConditionSeverity = 0;
    std::string m_ConditionName;
    std::vector<unsigned short> m_Severities; // one per sub-condition
    std::string m_Actor;                      // set only with an acknowledge time
    std::string m_Comment;                    // likewise
    std::vector<CValue> m_AttributeValues;
};
