/*
 * Starts and stops a file monitor with a log attached and checks what reaches that log. Nothing in
 * the watched folder is changed by the test, and no change may be reported.
 */
#include <gtest/gtest.h>

#include "OutputLog.h"
#include "ZVFileMonitorThread.h"
#include "ZVFilePath.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

class Monitor : public ZVFileMonitorThread {
public:
    void OnFileChange() override { ++m_Changes; }
    int m_Changes = 0;
};

} // namespace

TEST(ZVFileMonitorThread, KeepsTheLogAndReportsNoChanges)
{
    Monitor monitor;
    COutputLogToRawList log;
    monitor.PrintLog("before %d", 1);   // no log yet: nothing
    EXPECT_TRUE(monitor.StartMonitorThread(CZVFilePath("/tmp"), &log));
    monitor.PrintLog("watching %s", "/tmp");
    monitor.StopMonitorThread();
    EXPECT_FALSE(monitor.IsThreadRunning());
    EXPECT_EQ(monitor.m_Changes, 0);

    // Only the message printed after the start counts, and it arrives with "Monitor: " in front.
    ASSERT_EQ(log.GetLogEntries().size(), 1u);
    COutputLogToRawList::LogEntry const& entry = log.GetLogEntries().front();
    EXPECT_EQ(entry.m_Type, COutputLog::LogTypeInformation);
    EXPECT_EQ(entry.m_Text, "Monitor: watching /tmp");
}

}  // namespace ZV_TEST_FILE_ID
