// One 269-word FINS/UDP read part: the request built and a golden reply
// processed into the transaction's words, against the kit's fake word read
// of the same count on its own golden reply, in the same run. The counter
// "ratio" is the Omron read's time divided by the fake read's; goal: at most
// 1.5.
#include "DataAddressRegsOmron.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OmronTransactions.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned int Words = 269;

// A driver log below the transaction level, as a channel runs by default:
// neither read writes log lines.
class QuietHost : public CFakeTransactionHost {
public:
    bool IsDriverLogLevelVerbose(int) const override { return false; }
};

template <typename Transaction>
void BuildAndProcess(Transaction& transaction, std::vector<unsigned char> const& reply)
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

void BM_FINSRead269WordsAgainstFakeRead(benchmark::State& state)
{
    std::vector<uint16_t> values(Words);
    for (unsigned int i = 0; i < Words; ++i)
        values[i] = static_cast<uint16_t>(i * 977);
    // The FINS/UDP reply from the command code on: 01 01, end code 0, words.
    std::vector<unsigned char> finsReply{0x01, 0x01, 0x00, 0x00};
    for (uint16_t value : values) {
        finsReply.push_back(static_cast<unsigned char>(value >> 8));
        finsReply.push_back(static_cast<unsigned char>(value));
    }
    std::vector<unsigned char> const fakeReply = CFakeReadTrans::Reply(values);

    COmronPLCAddress plc;
    plc.m_ProtocolKind = OmronFINSUdp;
    plc.m_bNetworkHeader = true;
    DataAddressRegsOmron address;
    TextInputZVString in("DM100", "bench");
    address.ParseAddress(in);
    QuietHost host;
    auto omron = [&] {
        COmronTransRead transaction(host, TagIdentification{}, plc, address, Words, nullptr);
        BuildAndProcess(transaction, finsReply);
    };
    auto fake = [&] {
        CFakeReadTrans transaction(host, TagIdentification{}, Words);
        BuildAndProcess(transaction, fakeReply);
    };
    double omronNs = 0;
    double fakeNs = 0;
    for (auto _ : state) {
        omronNs = ZVBenchTiming::NanosecondsPerCall(omron);
        fakeNs = ZVBenchTiming::NanosecondsPerCall(fake);
    }
    state.counters["ratio"] = omronNs / fakeNs;
    state.counters["omron_ns"] = omronNs;
    state.counters["fake_ns"] = fakeNs;
}
BENCHMARK(BM_FINSRead269WordsAgainstFakeRead)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
