// A 2000-bit read (two requests, bits repacked into words) built and
// processed on golden replies, against a plain bit-copy loop over the same
// reply bytes in the same run, reported in the counter "ratio" (the read's
// time divided by the copy's; goal: at most 3).
#include "DataAddressRegsGEFanuc.h"
#include "FakeChannel.h"
#include "GEFanucTransReadSystemMemoryBits.h"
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

constexpr unsigned int Bits = 2000;

void BM_Read2000Bits(benchmark::State& state)
{
    // %M13: the bits start at bit 4 of each reply's first data byte, after
    // the link's two status bytes.
    DataAddressRegsGEFanuc address;
    TextInputZVString in("%M13", "Address");
    address.ParseAddress(in);
    std::vector<std::vector<unsigned char>> replies;
    for (unsigned int bits : {1024u, 976u}) {
        std::vector<unsigned char> reply(2 + (4 + bits + 7) / 8);
        for (size_t i = 2; i < reply.size(); ++i)
            reply[i] = static_cast<unsigned char>(i * 37 + 11);
        replies.push_back(reply);
    }
    CFakeTransactionHost host;
    auto read = [&] {
        GEFanucTransReadSystemMemoryBits transaction(host, {}, "CPU1", nullptr, address, Bits);
        transaction.BeginTransaction(1);
        for (unsigned int step = 0; step < 2; ++step) {
            IOTxFrameBuffer request;
            MessageHintsSend requestHints;
            transaction.BuildRequestFrame(step, request, requestHints);
            IORxFrameByteArray const frame(replies[step].data(), static_cast<unsigned int>(replies[step].size()));
            MessageHintsReceive hints(0);
            hints.SetIntValue(2, 2);
            unsigned int consumed = frame.GetLength();
            transaction.ProcessReplyFrame(step, hints, frame, consumed);
        }
        benchmark::DoNotOptimize(transaction.GetWords().data());
    };
    std::vector<uint16_t> words((Bits + 15) / 16);
    auto copy = [&] {
        std::fill(words.begin(), words.end(), 0);
        for (unsigned int part = 0; part < 2; ++part) {
            unsigned char const* data = replies[part].data() + 2;
            unsigned int const bits = part == 0 ? 1024 : 976;
            for (unsigned int i = 0; i < bits; ++i) {
                unsigned int const from = 4 + i;
                unsigned int const to = 1024 * part + i;
                if ((data[from / 8] >> (from % 8)) & 1)
                    words[to / 16] = static_cast<uint16_t>(words[to / 16] | (1u << (to % 16)));
            }
        }
        benchmark::DoNotOptimize(words.data());
    };
    double readNs = 0;
    double copyNs = 0;
    for (auto _ : state) {
        readNs = ZVBenchTiming::NanosecondsPerCall(read);
        copyNs = ZVBenchTiming::NanosecondsPerCall(copy);
    }
    state.counters["ratio"] = readNs / copyNs;
    state.counters["read_ns"] = readNs;
    state.counters["copy_ns"] = copyNs;
}
BENCHMARK(BM_Read2000Bits)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
