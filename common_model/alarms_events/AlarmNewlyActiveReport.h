#pragma once

// The enabled, unacknowledged alarms that became active since a sequence
// number a client gives, and the text of a notification built from them.
// Moved, not copied: a moved-from report is empty with sequence number 0.
#include "CommonModelExport.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTagName;
class CTextOutput;

class COMMON_MODEL_API AlarmNewlyActiveReport {
public:
    struct ActiveAlarm {
        std::string m_Source;        // the tag's full name
        std::string m_ConditionName;
        std::string m_Message;
        std::string m_AlarmGraphic;  // absolute tag name
    };

    AlarmNewlyActiveReport() = default;
    AlarmNewlyActiveReport(AlarmNewlyActiveReport&& other) noexcept;
    AlarmNewlyActiveReport& operator=(AlarmNewlyActiveReport&& other) noexcept;
    AlarmNewlyActiveReport(AlarmNewlyActiveReport const&) = delete;
    AlarmNewlyActiveReport& operator=(AlarmNewlyActiveReport const&) = delete;

    // Appends an entry; the graphic's name is moved out of `graphic`.
    void AddActiveAlarm(std::string const& source, std::string const& conditionName, char const* message,
                        unsigned int messageLength, CTagName& graphic);
    void AddActiveAlarm(ActiveAlarm&& alarm);
    // Moves the other report's entries to the end of this one, empties it and
    // keeps the larger of the two sequence numbers.
    void MergeActiveAlarms(AlarmNewlyActiveReport& other);
    // By source, then condition name (byte-wise).
    void SortNewAlarms();
    static bool CompareActiveAlarm(ActiveAlarm const& a, ActiveAlarm const& b);

    bool HasNewAlarms() const { return !m_Alarms.empty(); }
    unsigned int GetLastSequenceNumber() const { return m_LastSequenceNumber; }
    void SetLastSequenceNumber(unsigned int number) { m_LastSequenceNumber = number; }
    std::vector<ActiveAlarm> const& GetAlarms() const { return m_Alarms; }

    // u32 count, per entry source, condition, message and graphic, then the
    // u32 last sequence number; the version does not change it. Loading
    // appends; a count the bytes left cannot hold throws
    // std::length_error("too many alarms") before anything is read.
    void SaveNewlyActiveAlarms(unsigned short version, CBinaryOutput& out) const;
    void LoadNewlyActiveAlarms(unsigned short version, CBinaryInput& in);

    // The notification's title and body for the alarms of `name`, each cut
    // to its buffer with "..." when too long.
    void GetNotificationMessage(std::string const& name, char* title, unsigned int titleSize, char* body,
                                unsigned int bodySize) const;
    // "Count: %d", one indented line per entry, "LastSequenceNumber: %d".
    void PrintNewAlarms(CTextOutput& out) const;

private:
    std::vector<ActiveAlarm> m_Alarms;
    unsigned int m_LastSequenceNumber = 0;
};
