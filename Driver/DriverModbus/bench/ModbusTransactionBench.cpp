// A read of 125 holding registers as the channel runs it: its request built
// and a golden reply processed (the transactions made beforehand), against
// a plain copy of the same reply bytes in the same run, reported in the
// counter "ratio" (the read's time divided by the copy's; goal: at most 10).
#include "DataAddressRegsModbus.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "ModbusTransReadMultipleRegisters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t Reads = 2000;

std::vector<unsigned char> GoldenReply()
{
    std::vector<unsigned char> reply{0x01, 0x03, 250};
    for (unsigned int i = 0; i < 125; ++i) {
        reply.push_back(static_cast<unsigned char>(i >> 8));
        reply.push_back(static_cast<unsigned char>(i));
    }
    return reply;
}

// Nanoseconds per call of body(i) over Reads calls, the best of five runs
// (each run after prepare()).
template <typename Prepare, typename Body>
double BestNanosecondsPerCall(Prepare&& prepare, Body&& body)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        prepare();
        auto const start = Clock::now();
        for (size_t i = 0; i < Reads; ++i)
            body(i);
        double const ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / Reads;
        best = std::min(best, ns);
    }
    return best;
}

void BM_Read125RegistersAgainstCopy(benchmark::State& state)
{
    std::vector<unsigned char> const reply = GoldenReply();
    CFakeTransactionHost host;
    DataAddressRegsModbus address;
    ParseModbusAddress("40001", address);
    IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
    IOTxFrameBuffer request;
    std::vector<std::unique_ptr<ModbusTransReadMultipleRegisters>> transactions;
    auto make = [&] {
        transactions.clear();
        for (size_t i = 0; i < Reads; ++i)
            transactions.push_back(
                std::make_unique<ModbusTransReadMultipleRegisters>(host, TagIdentification{1, 1}, 0, 1, address, 125));
    };
    auto read = [&](size_t i) {
        ModbusTransReadMultipleRegisters& transaction = *transactions[i];
        request.ResetTxFrame();
        MessageHintsSend hints;
        transaction.BuildRequestFrame(0, request, hints);
        unsigned int consumed = frame.GetLength();
        bool const finished = transaction.ProcessReplyFrame(0, MessageHintsReceive(0), frame, consumed);
        benchmark::DoNotOptimize(finished);
        benchmark::DoNotOptimize(transaction.GetWords().data());
    };
    std::vector<std::vector<unsigned char>> copies(Reads, std::vector<unsigned char>(reply.size()));
    auto copy = [&](size_t i) {
        std::memcpy(copies[i].data(), reply.data(), reply.size());
        benchmark::DoNotOptimize(copies[i].data());
        benchmark::ClobberMemory();
    };
    double readNs = 0;
    double copyNs = 0;
    for (auto _ : state) {
        readNs = BestNanosecondsPerCall(make, read);
        copyNs = BestNanosecondsPerCall([] {}, copy);
    }
    if (!transactions.back()->IsSuccess())
        state.SkipWithError("the golden reply did not complete the read");
    state.counters["ratio"] = readNs / copyNs;
    state.counters["read_ns"] = readNs;
    state.counters["copy_ns"] = copyNs;
}
BENCHMARK(BM_Read125RegistersAgainstCopy)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
