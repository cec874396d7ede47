#pragma once

// Google Benchmark helpers for the protocols' frame benchmarks: building a
// frame and parsing received frames, each reported per frame (the
// benchmark's time), in bytes per second, and as "x_memcpy", the time per
// byte divided by that of a memcpy of the same bytes measured in the same
// run. Header only: include it from bench/ sources alone.
//
//     void BM_BuildReadRequest(benchmark::State& state)
//     {
//         ProtocolBench::Build(state, [](IOTxFrameBuffer& frame) { ...build one request... });
//     }
//     void BM_ParseReplies(benchmark::State& state)
//     {
//         ProtocolBench::Parse(state, wireBytesOf100Replies, 100,
//             [](CFullDuplexIO* io, CCommMessageHandler* handler) { return std::make_unique<CommProtocolX>(io, handler); });
//     }
#include "CommProtocol.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "TestClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ProtocolBench {

// Counts messages and touches each frame's last byte; every other call is
// ignored, so a parse benchmark measures the protocol alone.
class CountingMessageHandler : public CCommMessageHandler {
public:
    void ProcessRxMessage(MessageHintsReceive const&, IORxFrame const& frame) override
    {
        ++m_Messages;
        if (frame.GetLength() > 0)
            m_Sum += frame.GetUint8(frame.GetLength() - 1);
    }
    void LogCommProtocolVA(std::string const&, char const*, va_list) override {}

    long long m_Messages = 0;
    unsigned long long m_Sum = 0;
};

// Nanoseconds per byte of a memcpy of size bytes.
inline double MemcpyNanosecondsPerByte(size_t size)
{
    if (size == 0)
        return 0;
    std::vector<unsigned char> source(size, 0x5A);
    std::vector<unsigned char> target(size);
    using Clock = std::chrono::steady_clock;
    int const rounds = static_cast<int>(std::max<size_t>(100, (1u << 26) / size));
    auto const start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds / size;
}

// Runs body once per iteration, each iteration handling frames frames of
// bytes bytes in all, and sets the counters.
template <typename Body> void Measure(benchmark::State& state, size_t bytes, long long frames, Body body)
{
    using Clock = std::chrono::steady_clock;
    auto const start = Clock::now();
    long long runs = 0;
    for (auto _ : state) {
        body();
        ++runs;
    }
    double const elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    runs = runs > 0 ? runs : 1;
    state.SetBytesProcessed(runs * static_cast<long long>(bytes));
    state.SetItemsProcessed(runs * frames);
    state.counters["ns_per_frame"] = elapsed / static_cast<double>(runs * frames);
    if (bytes > 0)
        state.counters["x_memcpy"] = elapsed / static_cast<double>(runs) / bytes / MemcpyNanosecondsPerByte(bytes);
}

// build(frame) writes one frame into a reset frame per iteration.
template <typename BuildFrame> void Build(benchmark::State& state, BuildFrame build)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    build(frame);
    size_t const bytes = frame.GetLength();
    Measure(state, bytes, 1, [&] {
        frame.ResetTxFrame();
        build(frame);
        benchmark::DoNotOptimize(frame.GetFirstBuffer());
    });
}

// Delivers wire (frames whole frames) to the protocol in one chunk per
// iteration; makeProtocol(io, handler) creates it once.
template <typename MakeProtocol>
void Parse(benchmark::State& state, std::vector<unsigned char> const& wire, long long frames, MakeProtocol makeProtocol)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CountingMessageHandler handler;
    std::unique_ptr<CommProtocol> protocol = makeProtocol(&port, &handler);
    port.SetCommProtocol(protocol.get());
    Measure(state, wire.size(), frames, [&] { port.Deliver(wire); });
    if (handler.m_Messages != frames * static_cast<long long>(state.iterations()))
        state.SkipWithError("the protocol did not deliver every frame");
}

} // namespace ProtocolBench
