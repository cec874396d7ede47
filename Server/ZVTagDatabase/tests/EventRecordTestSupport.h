#pragma once

// Writes one event record into an event log store's table the way the store
// keeps it (the caller flushes), for tests that read events back; takes the
// tracking events a driver manager has queued.
#include "DriverManager.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "HistoricTable.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline void WriteTestEvent(CEventLogStore& store, int64_t ms, uint8_t type, uint8_t category, char const* source,
                           char const* message)
{
    EventRecord record{};
    record.m_EventTime = ms * 10000;
    record.m_WordB = 1;
    record.m_Severity = 500;
    record.m_EventType = type;
    record.m_EventCategoryId = category;
    record.m_SourceLength = static_cast<uint16_t>(std::strlen(source));
    std::memcpy(record.m_Source, source, record.m_SourceLength);
    record.m_MessageLength = static_cast<uint16_t>(std::strlen(message));
    std::memcpy(record.m_Message, message, record.m_MessageLength);
    store.GetTable()->WriteNewRecord(record.m_EventTime, &record);
}

// The events of that type queued since the last call (events of other
// types are dropped), each as "<source>: <text>" or, without withSource, its
// text alone; withSeverity puts "<severity> <category> " in front.
inline std::vector<std::string> TakeEventsOfType(CDriverManager& drivers, uint8_t type, bool withSource,
                                                 bool withSeverity = false)
{
    CEventQueue taken;
    drivers.GetEventLogQueue().GetAllEvents(taken);
    std::vector<std::string> texts;
    for (auto const& event : taken.GetEvents()) {
        EventRecord const& record = event.m_Record;
        if (record.m_EventType != type)
            continue;
        std::string text(reinterpret_cast<char const*>(record.m_Message), record.m_MessageLength);
        if (withSource)
            text = std::string(reinterpret_cast<char const*>(record.m_Source), record.m_SourceLength) + ": " + text;
        if (withSeverity)
            text = std::to_string(record.m_Severity) + " " + std::to_string(record.m_EventCategoryId) + " " + text;
        texts.push_back(std::move(text));
    }
    return texts;
}

// The tracking events queued since the last call, each as "<source>: <text>"
// or, without withSource, its text alone.
inline std::vector<std::string> TakeTrackingEvents(CDriverManager& drivers, bool withSource)
{
    return TakeEventsOfType(drivers, EventRecord::TypeTracking, withSource);
}
