/*
 * Queues fixed-size event records in a linked list that several threads can add to. An add builds
 * its record in a one-element list first, then takes the lock just to number it, splice it in and
 * unlink what exceeds the limit. Consumers take the whole list out by splice or swap and work on
 * it without the lock. The stream format is written and read by a pair of helpers that must stay
 * in step, and loading parses into a local list before it touches the queue.
 */
#include "EventQueue.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "HistoricTable.h"
#include "TextOutput.h"
#include "VMStringHelpers.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"
#include "InputBytesLeft.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// The fewest bytes one record takes in the queue format: the fixed fields and
// five empty strings.
constexpr unsigned MinEventRecordBytes = 4 + 8 + 2 + 2 + 2 + 1 + 1 + 5;

// A one-element list holding a zeroed record, built outside the lock so that
// appending it is a splice.
CEventQueue::ListOfEvents NewRecord(int64_t time, unsigned short severity, uint8_t type, unsigned char category)
{
    CEventQueue::ListOfEvents single(1);
    EventRecord& r = single.front().m_Record;
    // Zeroes the whole record, so text fields an event type does not fill have length 0 and unused
    // area bytes are defined when the raw record goes to the historic table.
    std::memset(&r, 0, sizeof r);
    // A placeholder: Append sets the real number under the lock.
    single.front().m_SequenceNumber = 0;
    r.m_EventTime = time;
    r.m_WordA = 0;
    r.m_WordB = 1;
    r.m_Severity = severity;
    r.m_EventType = type;
    r.m_EventCategoryId = category;
    return single;
}

void Store(std::string const& text, uint16_t& length, uint8_t* area, unsigned size)
{
    length = StoreVMString(text, area, size);
}

void Store(char const* text, unsigned textLength, uint16_t& length, uint8_t* area, unsigned size)
{
    // For a null text the length is 0 and the area keeps the zeros from NewRecord.
    length = text != nullptr ? StoreVMString(text, textLength, area, size) : 0;
}

// A stored length can only exceed its area in a record a caller built by hand.
unsigned short Clamp(uint16_t length, unsigned size)
{
    // A length of 300 for a 256-byte area becomes 256. The result is at most the 16-bit length
    // passed in, so the cast loses nothing.
    return static_cast<unsigned short>(std::min<unsigned>(length, size));
}

// The order here is the format that ReadRecord follows. A field added or removed must change both,
// and MinEventRecordBytes as well, which now comes to 25.
void WriteRecord(CBinaryOutput& out, CEventQueue::EventRecordWithSequenceNumber const& e)
{
    EventRecord const& r = e.m_Record;
    out << e.m_SequenceNumber;
    out.WriteInt64(r.m_EventTime);
    out << r.m_WordA << r.m_WordB << r.m_Severity << r.m_EventType << r.m_EventCategoryId;
    out.WriteVMString(Clamp(r.m_SourceLength, EventRecord::SourceSize), r.m_Source);
    out.WriteVMString(Clamp(r.m_MessageLength, EventRecord::MessageSize), r.m_Message);
    out.WriteVMString(Clamp(r.m_ConditionNameLength, EventRecord::ConditionNameSize), r.m_ConditionName);
    out.WriteVMString(Clamp(r.m_UserNameLength, EventRecord::UserNameSize), r.m_UserName);
    out.WriteVMString(Clamp(r.m_ClientComputerLength, EventRecord::ClientComputerSize), r.m_ClientComputer);
}

void ReadRecord(CBinaryInput& in, CEventQueue::EventRecordWithSequenceNumber& e)
{
    EventRecord& r = e.m_Record;
    in >> e.m_SequenceNumber;
    r.m_EventTime = in.ReadInt64();
    in >> r.m_WordA >> r.m_WordB >> r.m_Severity >> r.m_EventType >> r.m_EventCategoryId;
    // The area size passed with each text is the room available for it in the record.
    in.ReadVMString(r.m_SourceLength, r.m_Source, EventRecord::SourceSize);
    in.ReadVMString(r.m_MessageLength, r.m_Message, EventRecord::MessageSize);
    in.ReadVMString(r.m_ConditionNameLength, r.m_ConditionName, EventRecord::ConditionNameSize);
    in.ReadVMString(r.m_UserNameLength, r.m_UserName, EventRecord::UserNameSize);
    in.ReadVMString(r.m_ClientComputerLength, r.m_ClientComputer, EventRecord::ClientComputerSize);
    // The reserved bytes are not part of the stream, so they are set to a fixed value here.
    std::memset(r.m_Reserved, 0, sizeof r.m_Reserved);
}

// A number in decimal, as %u or %d prints it.
template <typename Number>
void AppendNumber(std::string& line, Number number)
{
    // 24 characters hold any 64-bit number with its sign (20 at most), so the conversion cannot
    // run out of room. to_chars writes no terminator, hence the append by range.
    char digits[24];
    auto const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    line.append(digits, end);
}

// The text of a stored area up to its first NUL, as %s prints it; text is
// room for the conversion, kept from one call to the next.
void AppendAreaText(std::string& line, std::string& text, uint8_t const* area, uint16_t length, unsigned size)
{
    GetWStringFromVMString(area, Clamp(length, size), text);
    line.append(text.c_str());
}

} // namespace

CEventQueue::CEventQueue() = default;

CEventQueue::CEventQueue(CEventQueue const& other)
{
    // Another thread may be adding to the source, so its number is read under its lock. The copy
    // starts with no limit and a dropped count of 0.
    CZVScopedLock hold(other.m_Lock);
    m_LastSequenceNumber = other.m_LastSequenceNumber;
}

CEventQueue::~CEventQueue() = default;

void CEventQueue::Append(ListOfEvents& single)
{
    // Declared before the lock so that it is destroyed after it: the dropped records are freed
    // once other threads can enter again.
    ListOfEvents dropped;
    CZVScopedLock hold(m_Lock);
    // Numbering and linking happen under the same lock, so added events stand in the list in
    // number order. The increment comes first, which makes the first number 1.
    single.front().m_SequenceNumber = ++m_LastSequenceNumber;
    m_Events.splice(m_Events.end(), single);
    MoveBeyondLimit(dropped);
}

void CEventQueue::MoveBeyondLimit(ListOfEvents& dropped)
{
    if (m_Limit == 0)
        return;
    // A loop, since the queue can be several events over: after a lowered limit, or after a load
    // or a GetAllEvents into it, which do not trim.
    while (m_Events.size() > m_Limit) {
        // The oldest event is the choice unless the search finds a tracking event. With limit 3
        // and the types simple, tracking, condition, tracking, the second event goes. The event
        // just added is in the list too, so a tracking event added to three simple ones is itself
        // dropped.
        auto victim = m_Events.begin();
        auto it = m_Events.begin();
        // The window bounds the work done under the lock for each dropped event, however long the
        // queue is.
        for (unsigned i = 0; i < DropSearchWindow && it != m_Events.end(); ++i, ++it) {
            if (it->m_Record.m_EventType == EventRecord::TypeTracking) {
                victim = it;
                break;
            }
        }
        // Splicing relinks the node without copying or freeing its record.
        dropped.splice(dropped.end(), m_Events, victim);
        ++m_Dropped;
    }
}

void CEventQueue::SetLimit(unsigned int events)
{
    CZVScopedLock hold(m_Lock);
    m_Limit = events;
}

unsigned int CEventQueue::GetLimit() const
{
    CZVScopedLock hold(m_Lock);
    return m_Limit;
}

unsigned int CEventQueue::TakeDroppedCount()
{
    CZVScopedLock hold(m_Lock);
    // Reading and resetting under one lock puts each dropped event into the result of exactly one
    // call.
    unsigned int const dropped = m_Dropped;
    m_Dropped = 0;
    return dropped;
}

void CEventQueue::AddSimpleEvent(CZVTimestamp const& time, unsigned short severity, unsigned char category,
                                 std::string const& source, char const* message, unsigned int messageLength)
{
    ListOfEvents single = NewRecord(time.GetValue(), severity, EventRecord::TypeSimple, category);
    EventRecord& r = single.front().m_Record;
    Store(source, r.m_SourceLength, r.m_Source, EventRecord::SourceSize);
    Store(message, messageLength, r.m_MessageLength, r.m_Message, EventRecord::MessageSize);
    Append(single);
}

void CEventQueue::AddTrackingEvent(unsigned short severity, unsigned char category, std::string const& userName,
                                   std::string const& clientComputer, std::string const& source,
                                   char const* message, unsigned int messageLength)
{
    // The time is taken before the lock, so with several threads adding, sequence order and time
    // order can differ slightly.
    CZVTimestamp now;
    now.SetUTC();
    ListOfEvents single = NewRecord(now.GetValue(), severity, EventRecord::TypeTracking, category);
    EventRecord& r = single.front().m_Record;
    Store(source, r.m_SourceLength, r.m_Source, EventRecord::SourceSize);
    Store(message, messageLength, r.m_MessageLength, r.m_Message, EventRecord::MessageSize);
    Store(userName, r.m_UserNameLength, r.m_UserName, EventRecord::UserNameSize);
    Store(clientComputer, r.m_ClientComputerLength, r.m_ClientComputer, EventRecord::ClientComputerSize);
    Append(single);
}

void CEventQueue::AddConditionEvent(CZVTimestamp const& time, unsigned short severity, unsigned char category,
                                    std::string const& userName, std::string const& clientComputer,
                                    std::string const& source, std::string const& conditionName,
                                    char const* message)
{
    ListOfEvents single = NewRecord(time.GetValue(), severity, EventRecord::TypeCondition, category);
    EventRecord& r = single.front().m_Record;
    Store(source, r.m_SourceLength, r.m_Source, EventRecord::SourceSize);
    // strlen must not see a null pointer, so the length is 0 in that case and Store ignores the
    // text.
    Store(message, message != nullptr ? static_cast<unsigned>(std::strlen(message)) : 0, r.m_MessageLength,
          r.m_Message, EventRecord::MessageSize);
    Store(userName, r.m_UserNameLength, r.m_UserName, EventRecord::UserNameSize);
    Store(clientComputer, r.m_ClientComputerLength, r.m_ClientComputer, EventRecord::ClientComputerSize);
    Store(conditionName, r.m_ConditionNameLength, r.m_ConditionName, EventRecord::ConditionNameSize);
    Append(single);
}

void CEventQueue::AddConditionEvent(CZVTimestamp const& time, unsigned short severity, unsigned char category,
                                    std::string const& source, std::string const& conditionName,
                                    char const* message)
{
    AddConditionEvent(time, severity, category, std::string(), std::string(), source, conditionName, message);
}

void CEventQueue::AddEvent(EventRecordWithSequenceNumber const& event)
{
    // The copy of the record, with its allocation, is made before the lock is taken.
    ListOfEvents single(1, event);
    ListOfEvents dropped;
    CZVScopedLock hold(m_Lock);
    m_Events.splice(m_Events.end(), single);
    MoveBeyondLimit(dropped);
}

void CEventQueue::GetAllEvents(CEventQueue& destination)
{
    // Splicing a whole list into itself is not allowed, so the queue as its own destination is
    // left alone.
    if (&destination == this)
        return;
    CZVScopedLock hold(m_Lock);
    // Takes constant time and no allocation, whatever the number of events. What destination
    // already held stays in front, and its limit is not applied here.
    destination.m_Events.splice(destination.m_Events.end(), m_Events);
    destination.m_LastSequenceNumber = m_LastSequenceNumber;
}

void CEventQueue::CopySimpleAndTrackingEvents(CEventQueue& destination) const
{
    if (&destination == this)
        return;
    ListOfEvents copies;
    for (EventRecordWithSequenceNumber const& e : m_Events) {
        // Tests for "not condition", so a record with an unknown type is copied as well.
        if (e.m_Record.m_EventType != EventRecord::TypeCondition)
            copies.push_back(e);
    }
    ListOfEvents dropped;
    CZVScopedLock hold(destination.m_Lock);
    destination.m_Events.splice(destination.m_Events.end(), copies);
    // Taken over even when the last events were filtered out: from simple 5, tracking 6 and
    // condition 7, the copies are 5 and 6 but the number becomes 7.
    destination.m_LastSequenceNumber = m_LastSequenceNumber;
    destination.MoveBeyondLimit(dropped);
}

void CEventQueue::WriteToHistoricTable(CHistoricTable* table) const
{
    if (table == nullptr)
        return;
    // The table gets a pointer to the record inside the list, and the records are passed in queue
    // order.
    for (EventRecordWithSequenceNumber const& e : m_Events)
        table->WriteNewRecord(e.m_Record.m_EventTime, &e.m_Record);
}

void CEventQueue::Clear()
{
    ListOfEvents dropped;
    {
        CZVScopedLock hold(m_Lock);
        // The swap is all that happens under the lock; the records are freed when dropped goes out
        // of scope after it.
        dropped.swap(m_Events);
    }
}

void CEventQueue::SaveAndClear(CBinaryOutput& out)
{
    ListOfEvents taken;
    unsigned int last = 0;
    {
        CZVScopedLock hold(m_Lock);
        taken.swap(m_Events);
        // Read under the same lock as the swap, so the number matches the events taken. Events
        // added while these are being written go to the emptied list and wait for the next call.
        last = m_LastSequenceNumber;
    }
    out << FormatVersion;
    out << static_cast<unsigned int>(taken.size());
    for (EventRecordWithSequenceNumber const& e : taken)
        WriteRecord(out, e);
    out << last;
}

void CEventQueue::Load(CBinaryInput& in)
{
    unsigned short version = 0;
    unsigned int count = 0;
    in >> version >> count;
    uint64_t const left = InputBytesLeft(in);
    // At 25 bytes a record, a count of 4 with 99 bytes left throws. The 64-bit product cannot wrap
    // for any 32-bit count.
    if (static_cast<uint64_t>(count) * MinEventRecordBytes > left)
        throw std::length_error("too many events");

    // Records collect in a local list, so an exception while reading discards them and leaves the
    // queue as it was.
    ListOfEvents loaded;
    for (unsigned int i = 0; i < count; ++i) {
        loaded.emplace_back();
        std::memset(&loaded.back().m_Record, 0, sizeof(EventRecord));
        ReadRecord(in, loaded.back());
    }
    unsigned int last = 0;
    in >> last;

    CZVScopedLock hold(m_Lock);
    m_Events.splice(m_Events.end(), loaded);
    // Replaces this queue's number instead of adding to it: after loading a last number of 40, the
    // next event added here becomes 41.
    m_LastSequenceNumber = last;
}

bool CEventQueue::IsEmpty() const
{
    CZVScopedLock hold(m_Lock);
    return m_Events.empty();
}

unsigned int CEventQueue::GetCount() const
{
    CZVScopedLock hold(m_Lock);
    // The answer holds for the moment of the lock; with other threads adding or taking, it may be
    // out of date on return.
    return static_cast<unsigned int>(m_Events.size());
}

unsigned int CEventQueue::GetLastSequenceNumber() const
{
    CZVScopedLock hold(m_Lock);
    return m_LastSequenceNumber;
}

// Returns string literals, which the caller must not free. Any value outside the three types gives
// "Unknown".
char const* CEventQueue::GetEventTypeName(unsigned int type)
{
    switch (type) {
    case EventRecord::TypeSimple:
        return "Simple";
    case EventRecord::TypeTracking:
        return "Tracking";
    case EventRecord::TypeCondition:
        return "Condition";
    default:
        return "Unknown";
    }
}

void CEventQueue::PrintEventQueue(bool withTime, CTextOutput& out) const
{
    // Printed under the queue's own lock rather than from a copy of its
    // 512-byte records: the event thread prints every batch of events it
    // takes. The queues printed are their printers' own (the event
    // thread's batch, an alarm request's updates), so no other thread
    // waits meanwhile.
    CZVScopedLock hold(m_Lock);
    out.PrintLine("Event queue (EventCount %u, SequenceNumber %u)...", static_cast<unsigned>(m_Events.size()),
                  m_LastSequenceNumber);
    // Each line is put together here and printed whole: the text it gives is
    // the one the format "  SeqNo %u, %s Severity %hu, Type %d (%s),
    // Category %d, Source '%s', Message '%s', User '%s'" gives (each text
    // up to a NUL it may hold), without the format's parsing per field.
    std::string line;
    std::string text;
    for (EventRecordWithSequenceNumber const& e : m_Events) {
        EventRecord const& r = e.m_Record;
        // Stays empty without withTime, and the line then has two spaces between the comma and
        // "Severity".
        char time[32] = "";
        if (withTime)
            CZVTimestamp(r.m_EventTime).ToText(time, ' ');
        line.assign("  SeqNo ");
        AppendNumber(line, e.m_SequenceNumber);
        line.append(", ").append(time).append(" Severity ");
        AppendNumber(line, r.m_Severity);
        line.append(", Type ");
        AppendNumber(line, static_cast<int>(r.m_EventType));
        line.append(" (").append(GetEventTypeName(r.m_EventType)).append("), Category ");
        AppendNumber(line, static_cast<int>(r.m_EventCategoryId));
        line.append(", Source '");
        AppendAreaText(line, text, r.m_Source, r.m_SourceLength, EventRecord::SourceSize);
        line.append("', Message '");
        AppendAreaText(line, text, r.m_Message, r.m_MessageLength, EventRecord::MessageSize);
        line.append("', User '");
        AppendAreaText(line, text, r.m_UserName, r.m_UserNameLength, EventRecord::UserNameSize);
        line.append("'");
        // The finished line goes through "%s" because event text may contain percent signs, which
        // would be read as conversions if it were the format itself.
        out.PrintLine("%s", line.c_str());
    }
}
