// The tools protocol tests rely on: the loopback port's contract with the
// test clock, the recording handler's wait, and the fuzz driver on the seeds
// of the protocol base's fuzz target.
#include "FramedTestProtocol.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "ProtocolFuzzDriver.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Re-arms for period ms at every time-out, as polling protocols do.
class PeriodicProtocol : public CFramedTestProtocol {
public:
    PeriodicProtocol(CFullDuplexIO* io, CCommMessageHandler* handler, int period)
        : CFramedTestProtocol(io, handler), m_Period(period)
    {
    }
    void ProcessCommProtocolTimeout() override
    {
        CFramedTestProtocol::ProcessCommProtocolTimeout();
        SetCommProtocolTimer(m_Period);
    }

private:
    int m_Period;
};

} // namespace

TEST(LoopbackPort, SendsCompletionsAndTimer)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    PeriodicProtocol protocol(&port, &handler, 100);
    port.SetCommProtocol(&protocol);

    // Completions only for pending sends, oldest first.
    EXPECT_FALSE(port.CompleteSend());
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutUint8(1);
    protocol.SendDataMessage(frame, MessageHintsSend());
    frame.PutUint8(2);
    protocol.SendDataMessage(frame, MessageHintsSend());
    EXPECT_EQ(port.GetPendingSendCount(), 2u);
    EXPECT_TRUE(port.CompleteSend());
    EXPECT_TRUE(port.GetSends()[0].completed);
    EXPECT_FALSE(port.GetSends()[1].completed);
    EXPECT_EQ(port.LastSentBytes(), (std::vector<unsigned char> {1, 2}));
    EXPECT_EQ(port.CompleteAllSends(), 1u);
    EXPECT_FALSE(port.CompleteSend());

    // A timer re-armed at each expiry fires at each period on the way, the
    // clock standing at the expiry while the protocol runs.
    EXPECT_FALSE(port.FireTimer());
    CZVTimestamp const start = clock.Now();
    protocol.SetCommProtocolTimer(100);
    EXPECT_EQ(port.AdvanceTime(350), 3u);
    EXPECT_EQ(protocol.GetTimeoutCount(), 3u);
    EXPECT_EQ((clock.Now() - start).GetMilliseconds(), 350);
    EXPECT_EQ(port.GetTimerDelayMilliseconds(), 50);
    EXPECT_TRUE(port.FireTimer());
    EXPECT_EQ((clock.Now() - start).GetMilliseconds(), 400);
}

TEST(RecordingMessageHandler, WaitGivesUpAfterItsTime)
{
    CRecordingMessageHandler handler;
    EXPECT_FALSE(handler.WaitUntil([](auto const& calls) { return !calls.empty(); }, 10));
    handler.TxMessageFailed(2);
    EXPECT_TRUE(handler.WaitUntil([](auto const& calls) { return !calls.empty(); }, 10));
    EXPECT_EQ(handler.Describe(), (std::vector<std::string> {"TxMessageFailed(2)"}));
}

TEST(ProtocolFuzzDriver, SeedsOfTheProtocolBaseTarget)
{
    std::filesystem::path const seeds =
        std::filesystem::path(ZV_SOURCE_ROOT) / "Driver/CommProtocols/fuzz/corpus/ProtocolBaseFuzz";
    size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<unsigned char> const input {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        size_t made = 0;
        RunProtocolFuzzInput(input.data(), input.size(), [&](unsigned char, CFullDuplexIO* io, CCommMessageHandler* h) {
            ++made;
            return std::unique_ptr<CommProtocol>(new CFramedTestProtocol(io, h));
        });
        EXPECT_EQ(made, input.empty() ? 0u : 1u);
        ++count;
    }
    EXPECT_GT(count, 0u);
}

}  // namespace ZV_TEST_FILE_ID
