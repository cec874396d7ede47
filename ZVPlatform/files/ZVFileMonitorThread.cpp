/*
 * Keeps a log pointer at start and forwards formatted messages to it; nothing is watched.
 */
#include "ZVFileMonitorThread.h"

#include <cstdarg>

#include "OutputLog.h"

bool ZVFileMonitorThread::StartMonitorThread(CZVFilePath const&, COutputLog* log)
{
    m_pLog = log;
    return true;
}

void ZVFileMonitorThread::StopMonitorThread() {}

void ZVFileMonitorThread::PrintLog(char const* fmt, ...)
{
    if (m_pLog == nullptr)
        return;
    static char const prefix[] = "Monitor";
    va_list args;
    va_start(args, fmt);
    // sizeof counts the closing zero, so 8 - 1 passes the 7 letters.
    m_pLog->PrefixedPrintInfoVA(prefix, sizeof prefix - 1, fmt, args);
    va_end(args);
}
