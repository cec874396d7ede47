/*
 * Moves queued events from the driver manager into the event-log store on a thread of its own.
 * Timeouts, thread events and the stop all go through ProcessEvents, which empties the queue,
 * reports what was dropped, optionally prints the events to the server's log file and then writes
 * them to the store. The pass counter it advances also times the housekeeping and the spacing of
 * drop reports.
 */
#include "EventThread.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>

#include "DriverManager.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "OutputLog.h"
#include "Server.h"
#include "TextOutputToOutputLog.h"
#include "ZVTimestamp.h"

namespace {

// The event that reports dropped events: a server message (as the service's
// start and stop).
constexpr uint16_t DroppedEventsSeverity = 500;
constexpr uint8_t DroppedEventsCategory = 16;

}  // namespace

// The driver manager and the store are used here already and must not be null; the server may be
// null and is tested before each use.
CEventThread::CEventThread(COutputLog& log, CServer* server, CDriverManager* driverManager, CEventLogStore* store)
    : CZVThread(&log), m_pServer(server), m_pDriverManager(driverManager), m_pEventLogStore(store)
{
    SetThreadName("EventThread");
    // Set again at each pass, after the store's limit has been set.
    m_pDriverManager->GetEventLogQueue().SetLimit(QueueLimit(m_pEventLogStore->GetRecordLimit()));
}

CEventThread::~CEventThread() = default;

long long CEventThread::GetThreadEarliestTimeout(CZVTimestamp const& now)
{
    // Milliseconds become units of 100 ns: 250 ms adds 2,500,000 to now.
    return now.GetValue() + static_cast<long long>(PassIntervalMs) * 10000;
}

bool CEventThread::OnThreadTimeout()
{
    ProcessEvents();
    // ProcessEvents has already counted this pass, so the first trim comes at pass 120, not at the
    // start. Passes run for thread events count too.
    if (m_PassCount % HouseKeepEveryPasses == 0) {
        if (m_pLog != nullptr)
            m_pLog->Print("EventThread: Housekeep event log files...");
        m_pEventLogStore->HouseKeepFileSizes();
    }
    return true;
}

void CEventThread::OnThreadEvent(unsigned int event)
{
    ProcessEvents();
    // Signalled only after the pass, so that the waiting caller finds its events handed to the
    // store.
    if (event == FlushEvent)
        m_FlushDone.SetEvent();
}

void CEventThread::OnThreadStop()
{
    // Nothing reports the drops of the last, partial minute after the stop:
    // they are reported now. The server's producers have stopped by now;
    // the bound keeps one that has not from holding the stop.
    m_bStopping = true;
    CEventQueue& queued = m_pDriverManager->GetEventLogQueue();
    for (int pass = 0; pass < StopPasses; ++pass) {
        ProcessEvents();
        if (queued.IsEmpty())
            break;
    }
    m_pEventLogStore->FlushEventRecords();
}

void CEventThread::FlushEventLogNow()
{
    assert(IsThreadRunning());
    // When the event cannot be delivered nothing would signal the end, so there is no wait.
    if (DoThreadEvent(FlushEvent))
        m_FlushDone.WaitForEvent();
}

uint32_t CEventThread::QueueLimit(uint32_t recordLimit)
{
    return std::clamp<uint32_t>(recordLimit, 1000, CEventQueue::BacklogLimit);
}

void CEventThread::ReportDroppedEvents(unsigned dropped, unsigned limit)
{
    m_DroppedSinceReport += dropped;
    if (m_DroppedSinceReport == 0)
        return;
    // Drops held back here stay in the sum for a later report. 240 passes of 250 ms make the
    // minute.
    if (!m_bStopping && m_bDropReported && m_PassCount - m_LastDropReportPass < DropReportEveryPasses)
        return;
    char text[160];
    int const length = std::snprintf(text, sizeof text,
                                     "%llu events dropped: they came faster than the event log stored them "
                                     "(at most %u wait)",
                                     m_DroppedSinceReport, limit);
    if (m_pLog != nullptr)
        m_pLog->PrintError("EventThread: %s", text);
    std::string const source = m_pServer != nullptr ? m_pServer->GetEventSourceName() : std::string("EventLog");
    // The queue was emptied before this call, so the report itself is written by a later pass.
    // snprintf returns the untruncated length, hence the cap at 159 characters.
    m_pDriverManager->LogSimpleEvent(DroppedEventsSeverity, DroppedEventsCategory, source.c_str(), text,
                                     static_cast<unsigned>(std::min<int>(length, sizeof text - 1)));
    m_DroppedSinceReport = 0;
    m_LastDropReportPass = m_PassCount;
    m_bDropReported = true;
}

void CEventThread::ProcessEvents()
{
    CEventQueue& queued = m_pDriverManager->GetEventLogQueue();
    // Read before SetLimit below changes it, so that the report names the limit in force until
    // this pass.
    unsigned const limit = queued.GetLimit();
    CEventQueue events;
    queued.GetAllEvents(events);
    unsigned const dropped = queued.TakeDroppedCount();
    queued.SetLimit(QueueLimit(m_pEventLogStore->GetRecordLimit()));
    ReportDroppedEvents(dropped, limit);
    if (!events.IsEmpty()) {
        if (m_pServer != nullptr && m_pServer->ShowEventsInServerLogFile() && m_pServer->GetLogFile() != nullptr) {
            CTextOutputToOutputLog out(m_pServer->GetLogFile());
            events.PrintEventQueue(true, out);
        }
        m_pEventLogStore->WriteEvents(events);
    }
    ++m_PassCount;
}
