/*
 * Moves queued events from the driver manager to the event log store on a thread of its own.
 * Timeouts, thread events and the stop each call ProcessEvents, which takes the whole queue, may
 * print it to the server's log file and writes it to the store. FlushEventLogNow lets another
 * thread wait for such a pass, which OnThreadEvent reports through m_FlushDone.
 */
#include "EventThread.h"

#include <cassert>
#include <cstdarg>

#include "DriverManager.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "OutputLog.h"
#include "Server.h"
#include "TextOutputToOutputLog.h"
#include "ZVTimestamp.h"

namespace {

constexpr char g_LogPrefix[] = "EventThread";

void PrintEventThreadLog(COutputLog* log, char const* format, ...) __attribute__((format(printf, 2, 3)));

void PrintEventThreadLog(COutputLog* log, char const* format, ...)
{
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    log->PrefixedPrintInfoVA(g_LogPrefix, sizeof g_LogPrefix - 1, format, args);
    va_end(args);
}

} // namespace

CEventThread::CEventThread(COutputLog& log, CServer* server, CDriverManager* driverManager, CEventLogStore* store)
    : CZVThread(&log), m_pServer(server), m_pDriverManager(driverManager), m_pEventLogStore(store)
{
    SetThreadName("EventThread");
}

CEventThread::~CEventThread() = default;

long long CEventThread::GetThreadEarliestTimeout(CZVTimestamp const& now)
{
    // A millisecond is 10000 timestamp units of 100 ns, so 500 ms would add 5000000.
    return now.GetValue() + static_cast<long long>(PassIntervalMs) * 10000;
}

bool CEventThread::OnThreadTimeout()
{
    ProcessEvents();
    // ProcessEvents has already raised m_PassCount, and passes run for thread events count too.
    if (m_PassCount % HouseKeepEveryPasses == 0) {
        PrintEventThreadLog(m_pLog, "Housekeep event log files...");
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
    // Events still queued must reach the store before its records are flushed.
    ProcessEvents();
    m_pEventLogStore->FlushEventRecords();
}

void CEventThread::FlushEventLogNow()
{
    assert(IsThreadRunning());
    // Wait only if the event was accepted, or nothing would set m_FlushDone.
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
