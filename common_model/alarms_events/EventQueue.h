#pragma once

// Events on their way from where they happen (driver and tag threads) to where
// they are stored or shown (the event log, client subscriptions, the server
// log). Each added event gets the next sequence number of its queue, starting
// at 1; the numbers continue across Clear and SaveAndClear, and a queue never
// loses or renumbers an event it holds.
//
// Locking: the queue's recursive critical section guards its records and its
// last sequence number. It is held only for list splices and counter updates:
// records are built, copied, written and parsed outside it. Moves between
// queues lock one queue only (GetAllEvents the source, CopySimpleAndTracking-
// Events the destination); the other one must belong to the caller alone, as
// must a queue used with WriteToHistoricTable or GetEvents.
#include "CommonModelExport.h"
#include "EventRecord.h"
#include "ZVCriticalSection.h"

#include <list>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CHistoricTable;
class CTextOutput;
class CZVTimestamp;

class COMMON_MODEL_API CEventQueue {
public:
    struct EventRecordWithSequenceNumber {
        EventRecord m_Record;
        unsigned int m_SequenceNumber;
    };
    using ListOfEvents = std::list<EventRecordWithSequenceNumber>;

    // Version written at the start of the queue format.
    static constexpr unsigned short FormatVersion = 1;

    CEventQueue();
    // A new lock and an empty list; only the last sequence number is copied.
    CEventQueue(CEventQueue const& other);
    CEventQueue& operator=(CEventQueue const&) = delete;
    ~CEventQueue();

    // A simple event (type 0): time, severity, category, source and message.
    void AddSimpleEvent(CZVTimestamp const& time, unsigned short severity, unsigned char category,
                        std::string const& source, char const* message, unsigned int messageLength);
    // A tracking event (type 1) of a user's action, timed now (UTC).
    void AddTrackingEvent(unsigned short severity, unsigned char category, std::string const& userName,
                          std::string const& clientComputer, std::string const& source, char const* message,
                          unsigned int messageLength);
    // A condition event (type 2); message is zero-terminated (null: empty).
    void AddConditionEvent(CZVTimestamp const& time, unsigned short severity, unsigned char category,
                           std::string const& userName, std::string const& clientComputer,
                           std::string const& source, std::string const& conditionName, char const* message);
    // A condition event without user name and client computer.
    void AddConditionEvent(CZVTimestamp const& time, unsigned short severity, unsigned char category,
                           std::string const& source, std::string const& conditionName, char const* message);
    // Appends a copy of a record with its own sequence number; the queue's
    // last sequence number is not changed.
    void AddEvent(EventRecordWithSequenceNumber const& event);

    // The most events the queue holds (0, the default: no limit). An event
    // added beyond it makes room by dropping the oldest tracking event among
    // the oldest DropSearchWindow events, or the oldest event when there is
    // none among them: a flood of client writes costs its own oldest events
    // first, not the alarms and server messages queued with them. Dropped
    // events are counted (TakeDroppedCount); their sequence numbers are gone
    // from the queue. A limit set below the count drops at the next add.
    void SetLimit(unsigned int events);
    unsigned int GetLimit() const;
    // The number of events dropped at the limit since the last call.
    unsigned int TakeDroppedCount();
    static constexpr unsigned int DropSearchWindow = 256;
    // The limit of the server's queues of events that wait for a thread or
    // a client (about 11 MB of events each).
    static constexpr unsigned int BacklogLimit = 20000;

    // Moves all records to the end of destination (not locked: it must be the
    // caller's own) and gives it this queue's last sequence number.
    void GetAllEvents(CEventQueue& destination);
    // Appends copies of the records whose type is not Condition to
    // destination, under destination's lock (its limit applies), and gives it
    // this queue's last sequence number. This queue must be the caller's own.
    void CopySimpleAndTrackingEvents(CEventQueue& destination) const;
    // Hands each record (without its sequence number) to the table, keyed by
    // its event time. No lock: the queue must be the caller's own.
    void WriteToHistoricTable(CHistoricTable* table) const;

    // Empties the queue; the last sequence number stays.
    void Clear();
    // Writes the queue format and empties the queue; the last sequence number
    // stays. The records are taken out under the lock and written after it.
    void SaveAndClear(CBinaryOutput& out);
    // Appends the records of the queue format and takes its last sequence
    // number. The whole message is parsed before anything is appended, so a
    // damaged message changes nothing. Throws CBinaryInput::EOFException on
    // truncated data and std::length_error("too many events") for a count
    // the bytes left cannot hold, before anything is allocated for it.
    void Load(CBinaryInput& in);

    bool IsEmpty() const;
    unsigned int GetCount() const;
    unsigned int GetLastSequenceNumber() const;
    // The records, oldest first, for a caller that owns the queue alone.
    ListOfEvents const& GetEvents() const { return m_Events; }

    // "Event queue (EventCount %u, SequenceNumber %u)..." and one line per
    // record; withTime adds each event's UTC time.
    void PrintEventQueue(bool withTime, CTextOutput& out) const;

    // The name of an event type: "Simple", "Tracking", "Condition" or "Unknown".
    static char const* GetEventTypeName(unsigned int type);

private:
    // Numbers the one record of `single` and moves it to the end of the queue.
    void Append(ListOfEvents& single);
    // Under the lock: moves the events beyond the limit into dropped (freed
    // by the caller after the lock) and counts them.
    void MoveBeyondLimit(ListOfEvents& dropped);

    mutable CZVCriticalSection m_Lock;
    ListOfEvents m_Events;
    unsigned int m_LastSequenceNumber = 0;
    unsigned int m_Limit = 0;
    unsigned int m_Dropped = 0;
};
