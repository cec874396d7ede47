// Throughput of the frame writers and readers and the checksums, each over a
// 4 KiB message, reported in bytes per second beside a memcpy of the same
// bytes. "x_memcpy" is the benchmark's time per byte divided by memcpy's,
// measured in the same run.
#include "CRCGenDNP.h"
#include "CRCGenHDLC.h"
#include "Crc16.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Divisible by 4 and by 2: the four-byte loops end exactly on byte 4095 without reading past the
// message, and the hex benchmark can use half of it.
constexpr unsigned int MessageSize = 4096;

// Built once, on the first call; later calls return the same vector, so pointers into it stay
// valid for the whole run.
std::vector<unsigned char> const& Message()
{
    static std::vector<unsigned char> const message = [] {
        std::vector<unsigned char> m(MessageSize);
        // The bytes run 7, 38, 69, 100 and wrap at 256, so byte 9 is 286 - 256 = 30. As 31 is odd,
        // all 256 values occur before the pattern repeats.
        for (unsigned int i = 0; i < MessageSize; ++i)
            m[i] = static_cast<unsigned char>(i * 31 + 7);
        return m;
    }();
    return message;
}

// Nanoseconds per byte of a plain memcpy of the message.
double MemcpyNanosecondsPerByte()
{
    // Measured once and kept, so the benchmarks in this program are divided by the same memcpy
    // figure.
    static double const perByte = [] {
        std::vector<unsigned char> target(MessageSize);
        using Clock = std::chrono::steady_clock;
        int const rounds = 20000;
        auto const start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(target.data(), Message().data(), MessageSize);
            // Nothing reads the target, so without these two calls the compiler could drop the
            // copies and time an empty loop.
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        // Total over rounds over bytes: 8,192,000 ns for 20,000 copies is 409.6 ns per copy, or
        // 0.1 ns per byte.
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds / MessageSize;
    }();
    return perByte;
}

// Runs body once per iteration over the message and reports the rate and the
// ratio to memcpy.
template <typename Body> void Measure(benchmark::State& state, Body body)
{
    using Clock = std::chrono::steady_clock;
    auto const start = Clock::now();
    long long runs = 0;
    for (auto _ : state) {
        body();
        ++runs;
    }
    // The clock is read before the memcpy measurement below, whose first call makes 20,000 copies
    // that must not count here. With no runs the divisor becomes 1 instead of 0.
    double const perByte = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                           static_cast<double>(runs > 0 ? runs : 1) / MessageSize;
    state.SetBytesProcessed(runs * MessageSize);
    state.counters["x_memcpy"] = perByte / MemcpyNanosecondsPerByte();
}

// Goes through the same loop as the others, so its ratio should come out near 1; a value far off
// means the machine was too noisy to trust the other ratios.
void BM_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> target(MessageSize);
    Measure(state, [&] {
        std::memcpy(target.data(), Message().data(), MessageSize);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Memcpy);

// One virtual call per byte.
void BM_TxPutUint8(benchmark::State& state)
{
    IOTxFrameBuffer frame;
    IOTxFrame& writer = frame;
    Measure(state, [&] {
        // Starts the frame over for each run; otherwise every run would add another 4096 bytes to
        // it.
        frame.ResetTxFrame();
        for (unsigned char b : Message())
            writer.PutUint8(b);
        benchmark::DoNotOptimize(frame.GetFirstBuffer());
    });
}
BENCHMARK(BM_TxPutUint8);

void BM_TxPutUint32LE(benchmark::State& state)
{
    IOTxFrameBuffer frame;
    unsigned char const* m = Message().data();
    Measure(state, [&] {
        frame.ResetTxFrame();
        // Assembles each value with its lowest byte first: 7, 38, 69, 100 give 0x64452607. The top
        // byte is cast before its shift because 128 or more shifted by 24 would not fit a signed
        // int. This assembly is part of the measured time.
        for (unsigned int i = 0; i < MessageSize; i += 4)
            frame.PutUint32LE(static_cast<unsigned int>(m[i] | m[i + 1] << 8 | m[i + 2] << 16) |
                              static_cast<unsigned int>(m[i + 3]) << 24);
        benchmark::DoNotOptimize(frame.GetFirstBuffer());
    });
}
BENCHMARK(BM_TxPutUint32LE);

void BM_TxPut2HexDigits(benchmark::State& state)
{
    IOTxFrameBuffer frame;
    Measure(state, [&] {
        frame.ResetTxFrame();
        // Half the message is enough: 2048 bytes become 4096 digits, so the reported rate counts
        // the digits written, not the bytes read.
        for (unsigned int i = 0; i < MessageSize / 2; ++i)
            frame.Put2HexDigits(Message()[i]);
        benchmark::DoNotOptimize(frame.GetFirstBuffer());
    });
}
BENCHMARK(BM_TxPut2HexDigits);

void BM_RxGetUint32LE(benchmark::State& state)
{
    IORxFrameByteArray frame(Message().data(), MessageSize);
    Measure(state, [&] {
        // The sum exists only to use the values read; it may wrap, which is well defined for
        // unsigned.
        unsigned int sum = 0;
        for (unsigned int i = 0; i < MessageSize; i += 4)
            sum += frame.GetUint32LE(i);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_RxGetUint32LE);

void BM_RxGetUint8(benchmark::State& state)
{
    IORxFrameByteArray frame(Message().data(), MessageSize);
    Measure(state, [&] {
        unsigned int sum = 0;
        for (unsigned int i = 0; i < MessageSize; ++i)
            sum += frame.GetUint8(i);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_RxGetUint8);

void BM_RxGetBytes(benchmark::State& state)
{
    IORxFrameByteArray frame(Message().data(), MessageSize);
    std::vector<unsigned char> target(MessageSize);
    Measure(state, [&] {
        frame.GetBytes(0, MessageSize, target.data());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_RxGetBytes);

// Calls make inside the timed body, so each run starts from a fresh checksum instead of continuing
// the last one. The type it returns needs AddBytes and Get.
template <typename Crc> void CrcOverMessage(benchmark::State& state, Crc make)
{
    Measure(state, [&] {
        auto crc = make();
        crc.AddBytes(Message().data(), MessageSize);
        benchmark::DoNotOptimize(crc.Get());
    });
}

void BM_CRCGenDNP(benchmark::State& state)
{
    CrcOverMessage(state, [] { return CRCGenDNP(); });
}
BENCHMARK(BM_CRCGenDNP);

void BM_CRCGenHDLC(benchmark::State& state)
{
    CrcOverMessage(state, [] { return CRCGenHDLC(); });
}
BENCHMARK(BM_CRCGenHDLC);

void BM_Crc16DF1(benchmark::State& state)
{
    // This class takes a constructor argument, which is why the template is given a function that
    // makes the checksum and not just a type.
    CrcOverMessage(state, [] { return CCrc16(0); });
}
BENCHMARK(BM_Crc16DF1);

} // namespace
