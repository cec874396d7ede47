// One 41-word read round of a data file (the largest part of a read), built
// and processed on a golden DF1 reply, against the kit's fake word read
// doing the same request, reply check and word copy in the same run,
// reported in the counter "ratio" (the read's time divided by the fake's;
// goal: at most 1.5).
#include "AllenBradleyTransFileRead.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned int Words = 41;

template <typename Transaction>
void RunRound(Transaction& transaction, std::vector<unsigned char> const& reply)
{
    transaction.BeginTransaction(1);
    IOTxFrameBuffer request;
    MessageHintsSend requestHints;
    transaction.BuildRequestFrame(0, request, requestHints);
    IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
    MessageHintsReceive hints(0);
    unsigned int consumed = frame.GetLength();
    transaction.ProcessReplyFrame(0, hints, frame, consumed);
    benchmark::DoNotOptimize(transaction.GetWords().data());
}

void BM_Read41WordsRound(benchmark::State& state)
{
    DataAddressRegsAllenBradley address;
    TextInputZVString in("N7:0", "Address");
    address.ParseAddress(in);
    AllenBradleyProtocolParameters parameters;
    parameters.m_Tries = 2;
    parameters.m_DestinationNode = 1;
    parameters.m_ProtectedTypedLogical = 1;
    std::vector<uint16_t> values(Words);
    for (unsigned int i = 0; i < Words; ++i)
        values[i] = static_cast<uint16_t>(i * 977 + 13);
    // DLE-free DF1 reply to TNS 1: destination, source, CMD, STS, TNS, words.
    std::vector<unsigned char> reply{0x00, 0x01, 0x4F, 0x00, 0x01, 0x00};
    for (uint16_t value : values) {
        reply.push_back(static_cast<unsigned char>(value));
        reply.push_back(static_cast<unsigned char>(value >> 8));
    }
    std::vector<unsigned char> const fakeReply = CFakeReadTrans::Reply(values);
    CFakeTransactionHost host;
    auto read = [&] {
        CAllenBradleyTNS tns;
        AllenBradleyTransFileRead transaction(host, {}, parameters, tns, address, Words);
        RunRound(transaction, reply);
    };
    auto fake = [&] {
        CFakeReadTrans transaction(host, {}, Words);
        RunRound(transaction, fakeReply);
    };
    double readNs = 0;
    double fakeNs = 0;
    for (auto _ : state) {
        readNs = ZVBenchTiming::NanosecondsPerCall(read);
        fakeNs = ZVBenchTiming::NanosecondsPerCall(fake);
    }
    state.counters["ratio"] = readNs / fakeNs;
    state.counters["read_ns"] = readNs;
    state.counters["fake_ns"] = fakeNs;
}
BENCHMARK(BM_Read41WordsRound)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
