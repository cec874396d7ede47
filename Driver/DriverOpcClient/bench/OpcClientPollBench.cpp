// The OPC UA client's poll against a baseline measured in the same run,
// reported in the counter "ratio" (goal: at most 1.5): a poll of 1,000 and
// 10,000 nodes (the Read built from the value map and encoded into a frame,
// the response decoded by the transaction and taken into the value map)
// against encoding the same ReadRequest and decoding the same ReadResponse
// with the stack's types alone. Each side's time is its fastest of several
// windows of thread CPU time.
#include "DataAddressOpcUANodeId.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OpcUATransactions.h"
#include "OpcUAValueMap.h"
#include "TextInputZVString.h"
#include "TransactionHost.h"
#include "ZVBenchTiming.h"
#include "ZVProcessHeap.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string OpcClientBenchBytes(BinaryOutputBuffer const& buffer)
{
    unsigned char* bytes = buffer.ToByteArray();
    std::string text(reinterpret_cast<char const*>(bytes), buffer.GetTotalDataSize());
    delete[] bytes;
    return text;
}

void BM_PollThroughValueMap(benchmark::State& state)
{
    // The heap as scada-host sets it at start (large blocks from the heap,
    // freed heap kept): by default the C library maps and unmaps large blocks
    // while it adapts and gives freed heap back to the kernel, and a fresh
    // process then faults in the baseline's growing result array on every
    // call.
    ZVKeepFreedHeapForReuse();
    int const count = static_cast<int>(state.range(0));
    OpcUAValueMap map;
    std::vector<std::unique_ptr<DataAddressOpcUANodeId>> addresses;
    for (int i = 0; i < count; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "ns=2;s=Plant.Area%02d.Line%02d.Sensor%05d", i % 17, i % 23, i);
        auto address = std::make_unique<DataAddressOpcUANodeId>();
        TextInputZVString in(text, "IOItemName");
        address->ParseAddress(in);
        map.AddIODataPointTag(reinterpret_cast<CBaseTagDataPoint*>(static_cast<uintptr_t>(i + 1) * 16),
                              address.get());
        addresses.push_back(std::move(address));
    }
    // The server's answer: one Int32 with a source timestamp per node.
    std::unique_ptr<OpcUAMessageRead> const prototype = map.GetNewUAReadMessageRequest();
    OpcUAReadResponse response;
    for (int i = 0; i < count; ++i) {
        OpcUADataValue value;
        OpcUAVariant variant;
        variant.SetInt32(i);
        value.SetValue(variant);
        value.SetSourceTimestamp(133000000000000000LL + i);
        response.m_Results.push_back(value);
    }
    BinaryOutputBuffer encodedResponse(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, OpcUAReadResponse::UABinaryEncoding).SaveUAItem(encodedResponse);
    response.SaveUAItem(encodedResponse);
    std::string const responseBytes = OpcClientBenchBytes(encodedResponse);
    map.ProcessCompletedRead(prototype->Req(), &response, true, 0);

    // The base host drops log lines, as a driver log below level 8 does.
    TransactionHost host;
    auto poll = [&] {
        map.MarkAllValuesStale();
        OpcUATransMessage transaction(host, {1, 1}, map.GetNewUAReadMessageRequest(), OpcUANodeId(1, 7));
        transaction.BeginTransaction(1);
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        MessageHintsSend sendHints;
        transaction.BuildRequestFrame(0, frame, sendHints);
        MessageHintsReceive hints(0);
        hints.SetIntValue(0, OpcUATransHints::ReceivedMessage);
        IORxFrameByteArray const reply(reinterpret_cast<unsigned char const*>(responseBytes.data()),
                                       static_cast<unsigned int>(responseBytes.size()));
        unsigned int consumed = 0;
        transaction.ProcessReplyFrame(0, hints, reply, consumed);
        auto& message = static_cast<OpcUAMessageRead&>(transaction.GetUAMessage());
        map.ProcessCompletedRead(message.Req(), message.Resp(), transaction.IsSuccess(), 0);
        // As the connection does: the next poll sends the same message.
        map.RecycleReadMessage(
            std::unique_ptr<OpcUAMessageRead>(static_cast<OpcUAMessageRead*>(transaction.TakeUAMessage().release())));
        benchmark::DoNotOptimize(map.GetSize());
    };
    auto bare = [&] {
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        OpcUANodeId(0, OpcUAReadRequest::UABinaryEncoding).SaveUAItem(out);
        prototype->Req().SaveUAItem(out);
        benchmark::DoNotOptimize(out.GetTotalDataSize());
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(responseBytes.data()),
                                       static_cast<unsigned>(responseBytes.size()));
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        OpcUAReadResponse decoded;
        decoded.LoadUAItem(in);
        benchmark::DoNotOptimize(decoded.m_Results.size());
    };
    // The machine is shared: each side is timed in this thread's CPU time,
    // in short windows taken in turn, and its fastest window counts. A
    // window may still include a spell of cache or page-fault trouble caused
    // by others; the fastest one is the code's own cost.
    double pollNs = 0;
    double bareNs = 0;
    for (auto _ : state) {
        for (int round = 0; round < 8; ++round) {
            double const p = ZVBenchTiming::CpuNanosecondsPerCall(poll, std::chrono::milliseconds(10));
            double const b = ZVBenchTiming::CpuNanosecondsPerCall(bare, std::chrono::milliseconds(10));
            pollNs = pollNs == 0 ? p : std::min(pollNs, p);
            bareNs = bareNs == 0 ? b : std::min(bareNs, b);
        }
    }
    state.counters["ratio"] = pollNs / bareNs;
    state.counters["poll_us"] = pollNs / 1000;
    state.counters["bare_us"] = bareNs / 1000;
}
BENCHMARK(BM_PollThroughValueMap)->Arg(1000)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
