// A 200-byte read: the request built and a golden reply processed (the hex
// decoded into the transaction's bytes) against decoding the same hex with
// GetTwoHexDigits in a plain loop, in the same run. The counter "ratio" is
// the read's time divided by the loop's; goal: at most 3.
#include "DataAddressRegsIdec.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "IdecMicroTransactions.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// ACK "01" "0", 200 bytes as hex, the block check, CR.
std::vector<unsigned char> GoldenReply()
{
    std::string body = "\x06" "010";
    char hex[3];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", (i * 37) & 0xFF);
        body += hex;
    }
    unsigned char check = 0;
    for (unsigned char c : body)
        check ^= c;
    std::snprintf(hex, sizeof hex, "%02X", check);
    body += hex;
    body += '\r';
    return {body.begin(), body.end()};
}

void BM_Read200BytesAgainstHexLoop(benchmark::State& state)
{
    std::vector<unsigned char> const reply = GoldenReply();
    IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
    CFakeTransactionHost host;
    DataAddressRegsIdec address;
    TextInputZVString in("D0000", "bench");
    address.ParseAddress(in);
    auto read = [&] {
        CIdecMicroTransReadBytes transaction(host, TagIdentification{}, 1, address, 200, nullptr);
        transaction.BeginTransaction(1);
        IOTxFrameBuffer request;
        MessageHintsSend hints;
        transaction.BuildRequestFrame(0, request, hints);
        MessageHintsReceive receiveHints(0);
        unsigned int consumed = frame.GetLength();
        transaction.ProcessReplyFrame(0, receiveHints, frame, consumed);
        benchmark::DoNotOptimize(transaction.GetBytes().data());
    };
    std::vector<uint8_t> decoded(200);
    auto loop = [&] {
        for (unsigned int i = 0; i < 200; ++i)
            decoded[i] = frame.GetTwoHexDigits(4 + 2 * i);
        benchmark::DoNotOptimize(decoded.data());
    };
    double readNs = 0;
    double loopNs = 0;
    for (auto _ : state) {
        readNs = ZVBenchTiming::NanosecondsPerCall(read);
        loopNs = ZVBenchTiming::NanosecondsPerCall(loop);
    }
    state.counters["ratio"] = readNs / loopNs;
    state.counters["read_ns"] = readNs;
    state.counters["loop_ns"] = loopNs;
}
BENCHMARK(BM_Read200BytesAgainstHexLoop)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
