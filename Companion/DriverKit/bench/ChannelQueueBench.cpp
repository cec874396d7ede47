// The cost the channel transaction queue adds to a transaction: a fake read
// queued, its request built and handed to the link, its reply processed and
// the transaction completed and handed to its host, against building the
// request and processing the reply by calling the transaction's two slots
// directly. No I/O and no thread hand-off: the queue's task work runs on
// the benchmark's thread. The counter "ratio" is the queued time divided by
// the direct one; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "ChannelTransactionQueue.h"
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "ZVBenchTiming.h"

namespace {

// A link that takes every request and keeps nothing.
class NullLink : public ChannelTransactionQueueHost {
public:
    bool IsIOHandlerConnected() override { return true; }
    bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const&) override
    {
        benchmark::DoNotOptimize(frame.GetLength());
        return true;
    }
};

void QueuedFakeRead(benchmark::State& state)
{
    CConfigurationLock lock;
    CDriverTask task(lock, "Bench");
    NullLink link;
    TransactionHost host;
    ChannelTransactionQueue queue(link, task);
    std::vector<unsigned char> const reply = CFakeReadTrans::Reply({1, 2, 3, 4});
    IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
    MessageHintsReceive const hints(0);

    auto queued = [&] {
        queue.AddTransaction(new CFakeReadTrans(host, {}, 4), 0);
        queue.ScheduleNextTransaction();
        queue.ProcessSolicitedReply(hints, frame);
    };
    auto direct = [&] {
        CFakeReadTrans transaction(host, {}, 4);
        IOTxFrameBuffer request;
        MessageHintsSend sendHints;
        transaction.BuildRequestFrame(0, request, sendHints);
        unsigned int consumed = frame.GetLength();
        benchmark::DoNotOptimize(transaction.ProcessReplyFrame(0, hints, frame, consumed));
        benchmark::DoNotOptimize(request.GetLength());
    };

    using Clock = std::chrono::steady_clock;
    int calls = 0;
    auto const start = Clock::now();
    for (auto _ : state) {
        queued();
        ++calls;
    }
    double const ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(calls, 1);
    state.counters["ratio"] = ours / ZVBenchTiming::NanosecondsPerCall(direct, std::chrono::milliseconds(200));
}
BENCHMARK(QueuedFakeRead);

} // namespace
