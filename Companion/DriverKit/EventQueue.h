#pragma once

// The queue of events that drivers and tags log for the server's event log:
// appended from any thread, drained by the thread that writes the log.
#include "DriverKitExport.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class DRIVERKIT_API CEventQueue {
public:
    // What kind of event: a simple one, or a tracking event that records
    // which client's request caused it.
    enum Kind : uint8_t { Simple = 0, Tracking = 1 };

    struct Event {
        uint16_t m_Severity = 0;
        uint8_t m_Category = 0;
        std::string m_Source;
        std::string m_Text;
        Kind m_Kind = Simple;
        // Tracking events: the client's user name and network address.
        std::string m_UserName;
        std::string m_ClientAddress;
    };

    void Add(Event event);
    // Every queued event in the order added; the queue is left empty.
    std::vector<Event> Drain();

private:
    std::mutex m_Lock;
    std::deque<Event> m_Events;
};
