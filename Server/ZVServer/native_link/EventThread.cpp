#include "EventThread.h"

#include <cassert>

#include "DriverManager.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "OutputLog.h"
#include "Server.h"
#include "TextOutputToOutputLog.h"
#include "ZVTimestamp.h"

CEventThread::CEventThread(COutputLog& log, CServer* server, CDriverManager* driverManager, CEventLogStore* store)
    : CZVThread(&log), m_pServer(server), m_pDriverManager(driverManager), m_pEventLogStore(store)
{
    SetThreadName("EventThread");
}

CEventThread::~CEventThread() = default;

long long CEventThread::GetThreadEarliestTimeout(CZVTimestamp const& now)
{
    return now.GetValue() + static_cast<long long>(PassIntervalMs) * 10000;
}

bool CEventThread::OnThreadTimeout()
{
    ProcessEvents();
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
    if (event == FlushEvent)
        m_FlushDone.SetEvent();
}

void CEventThread::OnThreadStop()
{
    ProcessEvents();
    m_pEventLogStore->FlushEventRecords();
}

void CEventThread::FlushEventLogNow()
{
    assert(IsThreadRunning());
    if (DoThreadEvent(FlushEvent))
        m_FlushDone.WaitForEvent();
}

void CEventThread::ProcessEvents()
{
    CEventQueue events;
    m_pDriverManager->GetEventLogQueue().GetAllEvents(events);
    if (!events.IsEmpty()) {
        if (m_pServer != nullptr && m_pServer->ShowEventsInServerLogFile() && m_pServer->GetLogFile() != nullptr) {
            CTextOutputToOutputLog out(m_pServer->GetLogFile());
            events.PrintEventQueue(true, out);
        }
        m_pEventLogStore->WriteEvents(events);
    }
    ++m_PassCount;
}
