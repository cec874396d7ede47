#pragma once

// The "EventThread": four times a second moves the events queued in the
// driver manager (from any thread) into the event-log store, and every 120th
// pass lets the store trim its files. Stopping writes what is left.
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

    CServer* m_pServer;
    CDriverManager* m_pDriverManager;
    CEventLogStore* m_pEventLogStore;
    uint32_t m_PassCount = 0;
    CZVWaitEvent m_FlushDone;
};
