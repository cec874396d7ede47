// Reads built and their golden replies processed, against the kit's fake
// word read of the same number of words in the same run: a 64-word 1C read
// (request, reply, acknowledgement) and a 256-word 1E read. The counter
// "ratio" is the MELSEC read's time divided by the fake read's; goal: at
// most 2.
#include "DataAddressRegsMelsec.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MelsecTransactions.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// STX "05FF", count words as 4 hex, ETX, sum.
std::vector<unsigned char> Reply1C(unsigned int count)
{
    // Station 05 and PC number FF, the same as in the parameters RunAgainstFake gives the
    // transaction.
    std::string body = "05FF";
    char hex[5];
    for (unsigned int i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%04X", (i * 37) & 0xFFFF);
        body += hex;
    }
    body += '\x03';
    unsigned char sum = 0;
    // The sum runs from the station digits through ETX, modulo 256; STX is put in front only
    // afterwards and so stays out of it. With a single word 0000 the characters add up to 436,
    // which leaves 180, appended as "B4".
    for (unsigned char c : body)
        sum = static_cast<unsigned char>(sum + c);
    std::snprintf(hex, sizeof hex, "%02X", sum);
    body = "\x02" + body + hex;
    return {body.begin(), body.end()};
}

// 81 00, count words LE.
std::vector<unsigned char> Reply1E(unsigned int count)
{
    std::vector<unsigned char> reply{0x81, 0x00};
    for (unsigned int i = 0; i < count; ++i) {
        // Low byte first: word 7 is 259, or 0x0103, and is stored as 03 01.
        reply.push_back(static_cast<unsigned char>(i * 37));
        reply.push_back(static_cast<unsigned char>((i * 37) >> 8));
    }
    return reply;
}

// Runs one step in memory: the request is built and dropped, and the prepared reply is handed
// straight to the transaction.
void Exchange(CChannelTrans& transaction, unsigned int step, IORxFrame const& reply)
{
    IOTxFrameBuffer request;
    MessageHintsSend hints;
    transaction.BuildRequestFrame(step, request, hints);
    MessageHintsReceive receiveHints(0);
    unsigned int consumed = reply.GetLength();
    transaction.ProcessReplyFrame(step, receiveHints, reply, consumed);
}

void RunAgainstFake(benchmark::State& state, MelsecProtocolParameters const& protocol, unsigned int count,
                    std::vector<unsigned char> const& replyBytes)
{
    IORxFrameByteArray const reply(replyBytes.data(), static_cast<unsigned int>(replyBytes.size()));
    IORxFrameByteArray const empty(nullptr, 0);
    std::vector<uint16_t> words(count);
    // The same values as in the MELSEC replies, so both reads carry equal data.
    for (unsigned int i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(i * 37);
    std::vector<unsigned char> const fakeBytes = CFakeReadTrans::Reply(words);
    IORxFrameByteArray const fakeReply(fakeBytes.data(), static_cast<unsigned int>(fakeBytes.size()));
    CFakeTransactionHost host;
    MelsecPLCParameters plc;
    plc.plcType = 1;
    plc.addressScheme = 1;
    plc.station = 5;
    // With the maximum equal to count the read takes one request, (64 + 64 - 1) / 64 = 1, so one
    // reply is enough.
    plc.maxWordsPerRead = count;
    DataAddressRegsMelsec address(1);
    TextInputZVString in("D100", "bench");
    address.ParseAddress(in);
    auto melsec = [&] {
        CMelsecTransReadWord transaction(host, TagIdentification{}, protocol, plc, address, count, nullptr);
        // Works out the request count and resets the index, so it comes before the first exchange.
        transaction.BeginTransaction(1);
        Exchange(transaction, 0, reply);
        // One frame has been processed by now, an odd count, so step 1 builds the 1C
        // acknowledgement. It gets no data back, hence the empty reply.
        if (protocol.serial)
            Exchange(transaction, 1, empty);
        benchmark::DoNotOptimize(transaction.GetWords().data());
    };
    auto fake = [&] {
        CFakeReadTrans transaction(host, TagIdentification{}, count);
        transaction.BeginTransaction(1);
        Exchange(transaction, 0, fakeReply);
        benchmark::DoNotOptimize(transaction.GetWords().data());
    };
    double melsecNs = 0;
    double fakeNs = 0;
    for (auto _ : state) {
        // Each pass overwrites both times, so the counters show the last pass.
        melsecNs = ZVBenchTiming::NanosecondsPerCall(melsec);
        fakeNs = ZVBenchTiming::NanosecondsPerCall(fake);
    }
    state.counters["ratio"] = melsecNs / fakeNs;
    state.counters["melsec_ns"] = melsecNs;
    state.counters["fake_ns"] = fakeNs;
}

void BM_Read64Words1CAgainstFakeRead(benchmark::State& state)
{
    RunAgainstFake(state, MelsecProtocolParameters{true, 1, true}, 64, Reply1C(64));
}
// The framework's own time covers both reads together; the counters hold the figures to compare.
BENCHMARK(BM_Read64Words1CAgainstFakeRead)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Read256Words1EAgainstFakeRead(benchmark::State& state)
{
    RunAgainstFake(state, MelsecProtocolParameters{}, 256, Reply1E(256));
}
BENCHMARK(BM_Read256Words1EAgainstFakeRead)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
