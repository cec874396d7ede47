#pragma once

// The "EventThread": four times a second moves the events queued in the
// driver manager (from any thread) into the event-log store, and every 120th
// pass lets the store trim its files. Stopping writes what is left.
//
// The queue holds at most QueueLimit events: when producers outrun the
// store, the oldest tracking events are dropped (CEventQueue::SetLimit), and
// the thread says how many in the server log and as an event, at once and
// then at most once a minute; the stop reports those not reported yet, so
// that the reports add up to every event dropped.
#include <cstdint>

#include "ZVServerExport.h"
#include "ZVThread.h"
#include "ZVWaitEvent.h"

class CDriverManager;
class CEventLogStore;
class COutputLog;
class CServer;

class SERVER_API CEventThread : public CZVThread {
public:
    static constexpr int PassIntervalMs = 250;
    static constexpr uint32_t HouseKeepEveryPasses = 120;
    // Thread event that asks for a flush and signals its end.
    static constexpr unsigned FlushEvent = 3;
    // Passes between two reports of dropped events (a minute).
    static constexpr uint32_t DropReportEveryPasses = 240;
    // Passes of the stop at the most: the first may queue a report of
    // dropped events, which the next writes.
    static constexpr int StopPasses = 3;
    // The queue's limit for a record limit: the record limit (events beyond
    // it would be deleted from the files as they are written) between 1,000
    // and CEventQueue::BacklogLimit.
    static uint32_t QueueLimit(uint32_t recordLimit);

    CEventThread(COutputLog& log, CServer* server, CDriverManager* driverManager, CEventLogStore* store);
    ~CEventThread() override;

    long long GetThreadEarliestTimeout(CZVTimestamp const& now) override;
    bool OnThreadTimeout() override;
    void OnThreadEvent(unsigned int event) override;
    void OnThreadStop() override;

    // Only while the thread runs: has it move the queued events now and waits
    // until it has.
    void FlushEventLogNow();
    uint32_t GetPassCount() const { return m_PassCount; }

private:
    void ProcessEvents();
    void ReportDroppedEvents(unsigned dropped, unsigned limit);

    CServer* m_pServer;
    CDriverManager* m_pDriverManager;
    CEventLogStore* m_pEventLogStore;
    uint32_t m_PassCount = 0;
    unsigned long long m_DroppedSinceReport = 0;
    uint32_t m_LastDropReportPass = 0;
    bool m_bDropReported = false;
    // The thread stops: dropped events are reported at once.
    bool m_bStopping = false;
    CZVWaitEvent m_FlushDone;
};
