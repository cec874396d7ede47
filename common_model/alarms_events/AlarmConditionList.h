#pragma once

// The alarms a client asks to acknowledge and, in the same list, the result
// of each, which can be turned into a short report for the user.
#include "CommonModelExport.h"
#include "ZVTimestamp.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CAlarmConditionList {
public:
    // Result codes the report tells apart; any other value is an error with
    // a message.
    enum Result : unsigned char {
        ResultAcknowledged = 0,
        ResultNoRight = 3,
        ResultAlreadyAcknowledged = 8,
        ResultStateChanged = 9,
        ResultStateChangedAgain = 10,
    };

    // Limits of a request: fewer than 65536 entries, names of at most 254
    // and 64 code points.
    static constexpr unsigned int MaxConditions = 0xFFFF;
    static constexpr unsigned int MaxTagNameCodePoints = 254;
    static constexpr unsigned int MaxConditionNameCodePoints = 64;

    struct AlarmCondition {
        std::string m_TagName;
        std::string m_ConditionName;
        CZVTimestamp m_ActiveTime; // the activation being acknowledged
        unsigned int m_Cookie = 0;
        unsigned char m_Result = ResultAcknowledged;
        std::string m_ResultMessage;
    };

    // Appends an entry with result 0 and no message.
    void AddCondition(std::string const& tagName, std::string const& conditionName, CZVTimestamp const& activeTime,
                      unsigned int cookie);

    // u32 count, then per entry tag name, condition name, active time, cookie.
    void SaveAlarmConditionsRequest(CBinaryOutput& out) const;
    // Empties the list and reads a request. A count of 65536 or more, or one
    // the bytes left cannot hold, throws std::length_error("too many alarms")
    // before any entry is read.
    void LoadAlarmConditionsRequest(CBinaryInput& in);
    // Per entry in list order the u8 result and the message, without a count:
    // the reader fills the entries of the request it still holds.
    void SaveAlarmConditionsReply(CBinaryOutput& out) const;
    void LoadAlarmConditionsReply(CBinaryInput& in);

    // The results as lines for the user (see the source for the texts).
    void GenerateReport(CTextOutput& out) const;

    std::vector<AlarmCondition>& GetConditions() { return m_Conditions; }
    std::vector<AlarmCondition> const& GetConditions() const { return m_Conditions; }

private:
    std::vector<AlarmCondition> m_Conditions;
};
