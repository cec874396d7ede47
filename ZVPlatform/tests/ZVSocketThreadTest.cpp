/*
 * Runs CZVSocketThread through a subclass whose callbacks append a short text to a list, so a test
 * can compare the history of calls with an expected one. The watched socket is one end of a socket
 * pair and the test writes to the other, so no network is needed. Callbacks run on the socket
 * thread while the test goes on, so tests wait for a number of records or for the shutdown, and
 * compare the whole list once the thread has stopped.
 */
#include "ZVSocketThread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "ZVSocketTestSupport.h"
#include "ZVString.h"
#include "ZVMonotonicClock.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace sockettest;

namespace {

// Watches one end of a socket pair; the test writes to the other end.
class CTestSocketThread : public CZVSocketThread, public CTestRecorder {
public:
    explicit CTestSocketThread(COutputLog* log) : CZVSocketThread(log)
    {
        // The name and its length are stored apart and must change together. The expected log
        // lines in the tests begin with this name.
        zv_strcpy(m_szName, sizeof m_szName, "Test");
        m_nNameLength = 4;
    }
    ~CTestSocketThread() override
    {
        if (m_Peer != -1)
            close(m_Peer);
    }

    bool CreateSockets() override
    {
        if (m_bFailCreate)
            return false;
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        // A restart calls this method again while the peer of the earlier run is still open;
        // without this close its descriptor would be lost.
        if (m_Peer != -1)
            close(m_Peer);
        m_Sockets[0] = pair[0];
        m_nSocketCount = 1;
        m_Peer = pair[1];
        return true;
    }
    void OnSocketThreadStart() override { Record("start"); }
    long long GetNextSocketThreadTimeout(long long) override { return m_NextTimeout.load(); }
    void OnSocketThreadTimeout() override
    {
        // Cleared before the record is made: a deadline left in the past would stay due, and the
        // tests expect a single timeout record.
        m_NextTimeout = CZVTimestamp::Never;
        Record("timeout");
    }
    void OnSocketThreadEvent(int event) override { Record("event " + std::to_string(event)); }
    void OnSocketEvent(int socket) override
    {
        char buffer[64];
        ssize_t n = read(socket, buffer, sizeof buffer);
        // At end of stream or on a failed read n is 0 or negative, and the record is "socket "
        // with no text. A negative n cast to size_t would become a huge length.
        Record("socket " + std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
    }
    void OnSocketThreadExit() override { Record("exit"); }
    void OnSocketThreadStopped() override { Record("stopped"); }

    size_t RecordCount() { return Records().size(); }

    bool m_bFailCreate = false;
    // An absolute time on the scale of CZVMonotonicClock, not a delay. It is atomic because the
    // test sets it and the timeout callback resets it.
    std::atomic<long long> m_NextTimeout {CZVTimestamp::Never};
    int m_Peer = -1;
};

using Records = std::vector<std::string>;

} // namespace

TEST(CZVSocketThread, StartStopAndRestart)
{
    CLockedTestLog log;
    CTestSocketThread thread(&log);
    ASSERT_TRUE(thread.StartSocketThread());
    EXPECT_TRUE(thread.IsSocketServerRunning());
    // A second start while the thread runs is refused and leaves it running, so the list below
    // holds one "start".
    EXPECT_FALSE(thread.StartSocketThread());
    ASSERT_TRUE(WaitUntil([&] { return thread.RecordCount() >= 1; }));
    thread.StopSocketThread();
    EXPECT_FALSE(thread.IsSocketServerRunning());
    EXPECT_EQ(thread.Records(), (Records {"start", "exit", "stopped"}));
    // Counted before the restart below, which would write the same lines again.
    for (char const* line : {"Test: Listen thread started", "Test: Stopping thread...",
                             "Test: Sending shutdown command", "Test: Listen thread has received an exit request",
                             "Test: Listen thread exiting", "Test: Delete stopped TCP Server..."})
        EXPECT_EQ(log.Count(line), 1) << line << "\n" << log.Dump();

    // A stopped object starts again with fresh sockets and pipe; deleting it
    // without waiting first still stops and joins the thread.
    ASSERT_TRUE(thread.StartSocketThread());
    thread.DeleteStoppedSocketServer();
    EXPECT_FALSE(thread.IsSocketServerRunning());
    EXPECT_EQ(thread.Records(), (Records {"start", "exit", "stopped", "start", "exit", "stopped"}));
}

TEST(CZVSocketThread, NeverWaitsForTheSocket)
{
    CTestSocketThread thread(nullptr);
    ASSERT_TRUE(thread.StartSocketThread());
    // Lets the thread settle into its wait with nothing to read, so that the write has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(thread.m_Peer, "abc", 3), 3);
    ASSERT_TRUE(WaitUntil([&] { return thread.RecordCount() >= 2; }));
    thread.StopSocketThread();
    EXPECT_EQ(thread.Records(), (Records {"start", "socket abc", "exit", "stopped"}));
}

TEST(CZVSocketThread, TimeoutsInThePastAndFuture)
{
    struct Case {
        long long delay100ns;
        // A deadline one second in the past must still fire, with no least delay; one 60 ms ahead
        // must not fire early.
        long long minimumMs;
    } const cases[] = {{-CZVTimeInterval::Second, 0}, {60 * CZVTimeInterval::Millisecond, 60}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.minimumMs);
        CTestSocketThread thread(nullptr);
        thread.m_NextTimeout = CZVMonotonicClock::Now().GetValue() + c.delay100ns;
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(thread.StartSocketThread());
        ASSERT_TRUE(WaitUntil([&] { return thread.RecordCount() >= 2; }));
        auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.minimumMs));
        thread.StopSocketThread();
        EXPECT_EQ(thread.Records(), (Records {"start", "timeout", "exit", "stopped"}));
    }
}

TEST(CZVSocketThread, EventsArriveInOrderAndByteStops)
{
    CTestSocketThread thread(nullptr);
    ASSERT_TRUE(thread.StartSocketThread());
    thread.TriggerServerEvent(3);
    thread.TriggerServerEvent(7);
    // An event keeps its low byte: 261 - 256 = 5, recorded as "event 5". The value 255 after it is
    // the request to exit, so it gives no event record.
    thread.TriggerServerEvent(256 + 5);
    thread.TriggerServerEvent(255);
    ASSERT_TRUE(thread.WaitForSocketServerShutdown(5000));
    thread.DeleteStoppedSocketServer();
    EXPECT_EQ(thread.Records(), (Records {"start", "event 3", "event 7", "event 5", "exit", "stopped"}));
}

TEST(CZVSocketThread, WaitForShutdown)
{
    CTestSocketThread never(nullptr);
    // A thread that was never started counts as shut down already.
    EXPECT_TRUE(never.WaitForSocketServerShutdown(60000));

    CTestSocketThread thread(nullptr);
    ASSERT_TRUE(thread.StartSocketThread());
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread.WaitForSocketServerShutdown(50));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    thread.BeginSocketServerShutdown();
    EXPECT_TRUE(thread.WaitForSocketServerShutdown(5000));
    // A successful wait does not use up the stopped state, so waiting again succeeds too.
    EXPECT_TRUE(thread.WaitForSocketServerShutdown(5000));
    thread.DeleteStoppedSocketServer();
    EXPECT_FALSE(thread.IsSocketServerRunning());
}

TEST(CZVSocketThread, FailedCreateSocketsLeavesItStopped)
{
    CTestSocketThread thread(nullptr);
    thread.m_bFailCreate = true;
    EXPECT_FALSE(thread.StartSocketThread());
    EXPECT_FALSE(thread.IsSocketServerRunning());
    // Stopping after a failed start must return and call nothing: not even "stopped" is recorded.
    thread.StopSocketThread();
    EXPECT_TRUE(thread.Records().empty());
}

TEST(CZVSocketThread, SocketErrorLine)
{
    CLockedTestLog log;
    CTestSocketThread thread(&log);
    thread.PrintSocketError(EADDRINUSE, "bind");
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].m_Type, COutputLog::LogTypeError);
    // Built from the constant and strerror, because the number and its text differ between
    // platforms.
    EXPECT_EQ(lines[0].m_Text, std::string("Test: bind() failed. Error ") + std::to_string(EADDRINUSE) + ": " +
                                   strerror(EADDRINUSE));
}

}  // namespace ZV_TEST_FILE_ID
