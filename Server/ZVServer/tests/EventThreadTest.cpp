#include "EventThread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "DriverManager.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "NativeTestSupport.h"
#include "Server.h"
#include "ServerModule.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The messages of every event the store was given.
class StoredEvents : public CEventLogNewEventsHook {
public:
    void OnNewEventsStored(CEventQueue const& events) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto const& event : events.GetEvents())
            m_Messages.emplace_back(reinterpret_cast<char const*>(event.m_Record.m_Message),
                                    event.m_Record.m_MessageLength);
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Messages;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

struct EventThreadFixture {
    ZVTestTempDir dir;
    LockedLog log;
    CDriverManager drivers;
    CServer server {&drivers};
    CEventLogStore store {ZVFileSystem::GetInstance()};
    StoredEvents stored;
    CEventThread thread {log, &server, &drivers, &store};

    EventThreadFixture()
    {
        server.SetServerLog(&log);
        store.InitialiseEventLogDataStore(CZVFilePath(dir.File("events")), 5000, &log);
        store.SetNewEventsHook(&stored);
    }
    ~EventThreadFixture() { thread.StopThreadAndWait(); }
};

// Events queued from any thread reach the store; a flush waits for them.
TEST(EventThread, FlushMovesQueuedEventsIntoTheStore)
{
    EventThreadFixture f;
    ASSERT_TRUE(f.thread.StartThread(&f.log));
    f.server.LogSimpleEvent(500, 16, g_ServerModule, ZVSVR_MSG_SERVICE_STARTED);
    CClientAccessContext client("127.0.0.1");
    f.server.LogTrackingEvent(500, 19, client, g_ServerModule, ZVSVR_MSG_LOGIN_FAILED, "guest");
    f.thread.FlushEventLogNow();
    EXPECT_EQ(f.stored.Messages(),
              (std::vector<std::string> {"Service started", "An attempt to login failed: User 'guest'"}));
}

// Events beyond the queue's limit are dropped, oldest tracking events
// first; the thread says how many in the server log and as an event of the
// log, at once and then at most once a minute (240 passes). The first flood
// meets the largest queue (the store's limit is set after the thread is
// made), the second the queue for the store's 5,000 records.
TEST(EventThread, EventsBeyondTheQueueLimitAreDroppedAndReported)
{
    EventThreadFixture f;
    ASSERT_EQ(f.drivers.GetEventLogQueue().GetLimit(), CEventQueue::BacklogLimit);
    CClientAccessContext client("127.0.0.1");
    auto flood = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            f.drivers.LogTrackingEvent(100, 19, client, "Plant.T1", "write", 5);
    };
    auto report = [](unsigned dropped, unsigned limit) {
        return std::to_string(dropped) + " events dropped: they came faster than the event log stored them (at most " +
               std::to_string(limit) + " wait)";
    };
    f.drivers.LogSimpleEvent(500, 16, "Server", "first", 5);
    flood(CEventQueue::BacklogLimit + 4);
    f.thread.OnThreadTimeout();
    EXPECT_EQ(f.drivers.GetEventLogQueue().GetLimit(), 5000u);
    // With the report the first pass queued: 5,003 events.
    flood(5000 + 2);
    f.thread.OnThreadTimeout();
    for (int pass = 2; pass < 240; ++pass)
        f.thread.OnThreadTimeout();
    EXPECT_EQ(f.log.Count("events dropped"), 1);
    f.thread.OnThreadTimeout();
    f.thread.OnThreadTimeout();

    std::vector<std::string> const messages = f.stored.Messages();
    ASSERT_EQ(messages.size(), CEventQueue::BacklogLimit + 5000 + 1);
    EXPECT_EQ(messages.front(), "first");
    EXPECT_EQ(messages[CEventQueue::BacklogLimit], report(5, CEventQueue::BacklogLimit));
    EXPECT_EQ(messages.back(), report(3, 5000));
    EXPECT_EQ(f.log.Count("EventThread: " + report(5, CEventQueue::BacklogLimit)), 1);
    EXPECT_EQ(f.log.Count("EventThread: " + report(3, 5000)), 1);
}

// The drops of the last, partial minute are reported at the stop: what the
// reports add up to is what the queue dropped. The first report comes at
// once; the drops of the floods after it, within the minute, only at the
// stop (the last flood's without a pass of its own before it).
TEST(EventThread, TheStopReportsTheDropsNotReportedYet)
{
    EventThreadFixture f;
    CClientAccessContext client("127.0.0.1");
    auto flood = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            f.drivers.LogTrackingEvent(100, 19, client, "Plant.T1", "write", 5);
    };
    // The queue takes the store's 5,000 from the first pass on.
    f.thread.OnThreadTimeout();
    ASSERT_EQ(f.drivers.GetEventLogQueue().GetLimit(), 5000u);
    unsigned dropped = 0;
    flood(5000 + 5);
    dropped += 5;
    f.thread.OnThreadTimeout();
    // Beside the report the pass before queued.
    flood(5000 + 2);
    dropped += 3;
    f.thread.OnThreadTimeout();
    flood(5000 + 7);
    dropped += 7;
    f.thread.OnThreadStop();

    unsigned reported = 0;
    unsigned reports = 0;
    std::string const tail = " events dropped: they came faster than the event log stored them (at most 5000 wait)";
    for (std::string const& message : f.stored.Messages()) {
        size_t const at = message.find(tail);
        if (at == std::string::npos)
            continue;
        reported += static_cast<unsigned>(std::stoul(message.substr(0, at)));
        ++reports;
        EXPECT_EQ(f.log.Count("EventThread: " + message), 1) << message;
    }
    EXPECT_EQ(reported, dropped);
    EXPECT_EQ(reports, 2u) << "the first at once, the rest at the stop";
}

TEST(EventThread, StopWritesWhatIsLeft)
{
    EventThreadFixture f;
    ASSERT_TRUE(f.thread.StartThread(&f.log));
    f.drivers.LogSimpleEvent(100, 3, "Channel", "last words", 10);
    f.thread.StopThreadAndWait();
    EXPECT_EQ(f.stored.Messages(), (std::vector<std::string> {"last words"}));
}

// Driven pass by pass: the store's files are trimmed on every 120th pass.
TEST(EventThread, HousekeepsEvery120thPass)
{
    EventThreadFixture f;
    int const housekeeps[] = {0, 1, 1, 2};
    int const passes[] = {119, 120, 239, 240};
    int done = 0;
    for (int i = 0; i < 4; ++i) {
        while (done < passes[i]) {
            f.thread.OnThreadTimeout();
            ++done;
        }
        EXPECT_EQ(f.log.Count("Housekeep event log files..."), housekeeps[i]) << passes[i];
    }
}

} // namespace ZV_TEST_FILE_ID
