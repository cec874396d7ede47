/*
 * Passes events between threads under one lock.
 */
#include "EventQueue.h"

void CEventQueue::Add(Event event)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Events.push_back(std::move(event));
}

std::vector<CEventQueue::Event> CEventQueue::Drain()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Moves the strings out, so the lock is held only briefly; clear then drops the emptied
    // events.
    std::vector<Event> events(std::make_move_iterator(m_Events.begin()), std::make_move_iterator(m_Events.end()));
    m_Events.clear();
    return events;
}
