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
    struct Event {
        uint16_t m_Severity;
        uint8_t m_Category;
        std::string m_Source;
        std::string m_Text;
    };

    void Add(Event event);
    // Every queued event in the order added; the queue is left empty.
    std::vector<Event> Drain();

private:
    std::mutex m_Lock;
    std::deque<Event> m_Events;
};
