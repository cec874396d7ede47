/*
 * Gathers alarm entries in a vector beside a last sequence number, and turns them into a byte
 * stream, a notification text or a printed listing. Entries come in singly, from another report or
 * from a stream, and each way appends without sorting. Sorting is a separate step, and it matters
 * before a notification is built because the text names just the front entry. No lock guards the
 * members, so one thread at a time may change a report.
 */
#include "AlarmNewlyActiveReport.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TagName.h"
#include "TextOutput.h"
#include "ZVString.h"
#include "InputBytesLeft.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace {

// Formats into a caller's buffer, cut with "..."; nothing for a missing one.
__attribute__((format(printf, 3, 4))) void Format(char* buffer, unsigned int size, char const* format, ...)
{
    if (buffer == nullptr || size == 0)
        return;
    va_list args;
    va_start(args, format);
    zv_vsprintf_with_elipsis(buffer, size, format, args);
    va_end(args);
}

} // namespace

AlarmNewlyActiveReport::AlarmNewlyActiveReport(AlarmNewlyActiveReport&& other) noexcept
    : m_Alarms(std::move(other.m_Alarms)), m_LastSequenceNumber(other.m_LastSequenceNumber)
{
    // The number is a plain integer that a move merely copies, so the source is reset by hand to
    // end up as an empty report.
    other.m_Alarms.clear();
    other.m_LastSequenceNumber = 0;
}

AlarmNewlyActiveReport& AlarmNewlyActiveReport::operator=(AlarmNewlyActiveReport&& other) noexcept
{
    if (this != &other) {
        m_Alarms = std::move(other.m_Alarms);
        m_LastSequenceNumber = other.m_LastSequenceNumber;
        // After a vector move assignment the source's content is unspecified in general; clear()
        // makes it empty for certain.
        other.m_Alarms.clear();
        other.m_LastSequenceNumber = 0;
    }
    return *this;
}

void AlarmNewlyActiveReport::AddActiveAlarm(std::string const& source, std::string const& conditionName,
                                            char const* message, unsigned int messageLength, CTagName& graphic)
{
    ActiveAlarm alarm;
    alarm.m_Source = source;
    alarm.m_ConditionName = conditionName;
    // A null message leaves the text empty whatever messageLength says. Otherwise the length
    // decides, so the message needs no terminator.
    if (message != nullptr)
        alarm.m_Message.assign(message, messageLength);
    alarm.m_AlarmGraphic = graphic.MoveTagName();
    m_Alarms.push_back(std::move(alarm));
}

void AlarmNewlyActiveReport::AddActiveAlarm(ActiveAlarm&& alarm)
{
    m_Alarms.push_back(std::move(alarm));
}

void AlarmNewlyActiveReport::MergeActiveAlarms(AlarmNewlyActiveReport& other)
{
    // Merging a report into itself would insert a vector's own range into it and then clear
    // everything, so it does nothing instead.
    if (&other == this)
        return;
    m_Alarms.insert(m_Alarms.end(), std::make_move_iterator(other.m_Alarms.begin()),
                    std::make_move_iterator(other.m_Alarms.end()));
    // With numbers 7 and 9 the result is 9. The other report loses its entries but keeps its own
    // number.
    m_LastSequenceNumber = std::max(m_LastSequenceNumber, other.m_LastSequenceNumber);
    other.m_Alarms.clear();
}

bool AlarmNewlyActiveReport::CompareActiveAlarm(ActiveAlarm const& a, ActiveAlarm const& b)
{
    // The condition decides just between equal sources. Bytes are compared, not numbers, so
    // "Tank10" comes before "Tank2". Equal pairs yield false both ways, as the sort requires.
    int const bySource = a.m_Source.compare(b.m_Source);
    if (bySource != 0)
        return bySource < 0;
    return a.m_ConditionName.compare(b.m_ConditionName) < 0;
}

void AlarmNewlyActiveReport::SortNewAlarms()
{
    // A stable sort keeps entries with the same source and condition in the order they were added.
    std::stable_sort(m_Alarms.begin(), m_Alarms.end(), CompareActiveAlarm);
}

void AlarmNewlyActiveReport::SaveNewlyActiveAlarms(unsigned short, CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_Alarms.size());
    for (ActiveAlarm const& a : m_Alarms)
        out << a.m_Source << a.m_ConditionName << a.m_Message << a.m_AlarmGraphic;
    out << m_LastSequenceNumber;
}

void AlarmNewlyActiveReport::LoadNewlyActiveAlarms(unsigned short, CBinaryInput& in)
{
    unsigned int count = 0;
    in >> count;
    uint64_t const left = InputBytesLeft(in);
    // An entry is taken to need at least four bytes, one per string: a count of 10 with 39 bytes
    // left throws. The product is 64-bit because a count of 0x40000000 would wrap to 0 in 32 bits
    // and pass.
    if (static_cast<uint64_t>(count) * 4 > left)
        throw std::length_error("too many alarms");
    m_Alarms.reserve(m_Alarms.size() + count);
    for (unsigned int i = 0; i < count; ++i) {
        ActiveAlarm a;
        in >> a.m_Source >> a.m_ConditionName >> a.m_Message >> a.m_AlarmGraphic;
        m_Alarms.push_back(std::move(a));
    }
    in >> m_LastSequenceNumber;
}

void AlarmNewlyActiveReport::GetNotificationMessage(std::string const& name, char* title, unsigned int titleSize,
                                                    char* body, unsigned int bodySize) const
{
    if (m_Alarms.empty()) {
        Format(title, titleSize, "No alarms on %s", name.c_str());
        Format(body, bodySize, "No alarms");
        return;
    }
    ActiveAlarm const& first = m_Alarms.front();
    if (m_Alarms.size() == 1) {
        Format(title, titleSize, "New alarm on %s", name.c_str());
        Format(body, bodySize, "%s.%s: %s", first.m_Source.c_str(), first.m_ConditionName.c_str(),
                                first.m_Message.c_str());
        return;
    }
    // Three alarms give "3 new alarms on ..." as the title, and the front entry followed by "+ 2
    // more" as the body.
    int const count = static_cast<int>(m_Alarms.size());
    Format(title, titleSize, "%d new alarms on %s", count, name.c_str());
    Format(body, bodySize, "%s.%s: %s\n+ %d more", first.m_Source.c_str(),
                            first.m_ConditionName.c_str(), first.m_Message.c_str(), count - 1);
}

void AlarmNewlyActiveReport::PrintNewAlarms(CTextOutput& out) const
{
    out.PrintLine("Count: %d", static_cast<int>(m_Alarms.size()));
    out.AdjustIndent(1);
    for (ActiveAlarm const& a : m_Alarms) {
        out.PrintLine("Source '%s', Condition '%s', Message '%s', AlarmGraphic '%s'", a.m_Source.c_str(),
                      a.m_ConditionName.c_str(), a.m_Message.c_str(), a.m_AlarmGraphic.c_str());
    }
    out.AdjustIndent(-1);
    out.PrintLine("LastSequenceNumber: %d", static_cast<int>(m_LastSequenceNumber));
}
