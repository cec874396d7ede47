// libFuzzer target for the way a channel takes replies: arbitrary bytes
// arrive on the link of a channel whose queue runs fake transactions (reads
// that check the reply's length, scripted exchanges that take part of a
// reply and leave the rest for the next call). The link's framing protocol
// cuts the bytes into replies; control bytes of the input also complete
// sends, fail them and queue further transactions, so that every path of
// the queue meets arbitrary replies.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a length taken from a reply before it is checked is found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ChannelTransactionQueue.h"
#include "CommMessageHandler.h"
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "FramedTestProtocol.h"
#include "FullDuplexIO.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// The channel's link: sends go nowhere, what the protocol frames goes to
// the queue as the channel does with it.
class FuzzLink : public CFullDuplexIO, public CCommMessageHandler, public ChannelTransactionQueueHost {
public:
    ChannelTransactionQueue* m_pQueue = nullptr;

    void SetCommProtocolTimeout(CZVTimestamp const&) override {}
    void IOSendData(unsigned int, void const*, unsigned char, IOTxFrameBuffer const*) override {}
    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override
    {
        m_pQueue->ProcessSolicitedReply(hints, frame);
    }
    void LogCommProtocolVA(std::string const&, char const*, va_list) override {}
    bool IsIOHandlerConnected() override { return true; }
    bool SendTransactionRequest(IOTxFrameBuffer const&, MessageHintsSend const&) override { return true; }
};

void Queue(ChannelTransactionQueue& queue, CFakeTransactionHost& host, uint8_t selector)
{
    if (selector & 0x80) {
        queue.AddTransaction(new CFakeReadTrans(host, {}, selector & 0x3F), selector & 7);
        return;
    }
    FakeStep first;
    first.m_Request = {0x01};
    first.m_Consume = selector & 0x0F;
    first.m_bFinish = (selector & 0x10) != 0;
    first.m_bNoReply = (selector & 0x20) != 0;
    FakeTransScript script;
    script.m_Steps = {first, FakeStep{{0x02}}};
    script.m_bFailureFinishes = (selector & 0x40) != 0;
    queue.AddTransaction(new CFakeChannelTrans(host, "scripted", script), selector & 7);
}

ZV_FUZZ_INITIALIZE(ChannelReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(ChannelReplyFuzz)(uint8_t const* data, size_t size)
{
    // The task never starts: the queue's task work runs here, in order.
    CConfigurationLock lock;
    CDriverTask task(lock, "Fuzz");
    FuzzLink link;
    CFakeTransactionHost host;
    {
        ChannelTransactionQueue queue(link, task);
        link.m_pQueue = &queue;
        queue.SetTries(2);
        CFramedTestProtocol protocol(&link, &link);
        size_t at = 0;
        while (at < size) {
            uint8_t const control = data[at++];
            switch (control >> 6) {
            case 0: // bytes of the link: the next (control & 63) bytes
            {
                size_t const count = std::min<size_t>(control & 0x3F, size - at);
                protocol.IOReceiveData(0, nullptr, static_cast<unsigned int>(count), data + at);
                at += count;
                break;
            }
            case 1:
                if (at < size)
                    Queue(queue, host, data[at++]);
                break;
            case 2:
                queue.ProcessTxComplete();
                break;
            case 3:
                if (control & 1)
                    queue.ProcessTxFailed(control & 0x20 ? 2 : 1);
                else
                    queue.FailOustandingTransactions(13, "down");
                break;
            }
            queue.ScheduleNextTransaction();
        }
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
