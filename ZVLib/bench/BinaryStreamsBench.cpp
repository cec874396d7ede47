// Encoding and decoding numbers and strings with the binary streams, each
// against a plain memcpy of the same bytes. The counter x_memcpy is the
// stream's time divided by the memcpy baseline's, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ZVBenchTiming.h"

namespace {

using ZVBenchTiming::NanosecondsPerCall;
using Clock = std::chrono::steady_clock;

constexpr int ValueCount = 1024;

// Runs the benchmark loop over body and reports its ratio to baseline.
template <typename Body, typename Baseline>
void RunAgainstBaseline(benchmark::State& state, size_t bytesPerCall, Body&& body, Baseline&& baseline)
{
    int calls = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        body();
        ++calls;
    }
    // std::max keeps the division defined when the loop body did not run.
    double ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(calls, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerCall));
    // The baseline runs here, after the measured loop, so it does not count in the reported time.
    // 300 ns against 100 ns gives 3: the stream takes three times as long.
    state.counters["x_memcpy"] = ours / NanosecondsPerCall(baseline);
}

// The same 1,024 pairs serve encoding and decoding. The largest int is 1023 * 7919 = 8,101,137,
// well within range.
struct Numbers {
    std::vector<int> ints;
    std::vector<double> doubles;
    Numbers() : ints(ValueCount), doubles(ValueCount)
    {
        for (int i = 0; i < ValueCount; ++i) {
            ints[i] = i * 7919;
            doubles[i] = i * 0.5;
        }
    }
};

void EncodeNumbers(benchmark::State& state)
{
    Numbers numbers;
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    // Each pair takes 4 + 8 = 12 bytes, so the plain copy needs 1,024 * 12 = 12,288.
    std::vector<unsigned char> plain(ValueCount * 12);
    RunAgainstBaseline(
        state, ValueCount * 12,
        [&] {
            // Starts each call from an empty buffer; otherwise the output would grow with every
            // iteration.
            out.Clear();
            for (int i = 0; i < ValueCount; ++i)
                out << numbers.ints[i] << numbers.doubles[i];
            benchmark::DoNotOptimize(out.GetTotalDataSize());
        },
        [&] {
            unsigned char* p = plain.data();
            for (int i = 0; i < ValueCount; ++i) {
                std::memcpy(p, &numbers.ints[i], 4);
                std::memcpy(p + 4, &numbers.doubles[i], 8);
                p += 12;
            }
            benchmark::DoNotOptimize(plain.data());
            // Makes the compiler treat the written memory as read, so that it cannot drop the
            // copies.
            benchmark::ClobberMemory();
        });
}

void DecodeNumbers(benchmark::State& state)
{
    Numbers numbers;
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    for (int i = 0; i < ValueCount; ++i)
        out << numbers.ints[i] << numbers.doubles[i];
    // Encoded once, outside the measured loop. The array is owned here and must outlive each
    // reader built over it.
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    unsigned size = out.GetTotalDataSize();
    RunAgainstBaseline(
        state, size,
        [&] {
            // A new reader per call starts at the first byte again; building it is part of the
            // measured time.
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), size);
            int v;
            double d;
            for (int i = 0; i < ValueCount; ++i) {
                in >> v >> d;
                // Makes the decoded value count as used, or the compiler could remove the work
                // that produced it.
                benchmark::DoNotOptimize(v);
                benchmark::DoNotOptimize(d);
            }
        },
        [&] {
            unsigned char const* p = bytes.get();
            int v;
            double d;
            for (int i = 0; i < ValueCount; ++i) {
                std::memcpy(&v, p, 4);
                std::memcpy(&d, p + 4, 8);
                p += 12;
                benchmark::DoNotOptimize(v);
                benchmark::DoNotOptimize(d);
            }
        });
}

// Argument 0: ASCII text; 1: text with two-byte and three-byte characters.
std::string SampleText(int64_t kind)
{
    return kind == 0 ? std::string("Plant.Area1.Pump07.Discharge.Pressure")
                     : std::string("Anlage.Pumpe-\xC3\xA9t\xC3\xA9.Druck-\xE2\x82\xAC-\xC3\x9C");
}

void EncodeStrings(benchmark::State& state)
{
    std::string text = SampleText(state.range(0));
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    // Room for one length byte per text: 37 + 1 = 38 bytes for kind 0 and 31 + 1 = 32 for kind 1,
    // each times 256.
    std::vector<unsigned char> plain((text.size() + 1) * 256);
    RunAgainstBaseline(
        state, text.size() * 256,
        [&] {
            out.Clear();
            for (int i = 0; i < 256; ++i)
                out << text;
            benchmark::DoNotOptimize(out.GetTotalDataSize());
        },
        [&] {
            unsigned char* p = plain.data();
            for (int i = 0; i < 256; ++i) {
                *p++ = static_cast<unsigned char>(text.size());
                std::memcpy(p, text.data(), text.size());
                p += text.size();
            }
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        });
}

void DecodeStrings(benchmark::State& state)
{
    std::string text = SampleText(state.range(0));
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    for (int i = 0; i < 256; ++i)
        out << text;
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    unsigned size = out.GetTotalDataSize();
    // The same text was written 256 times, so the division gives the size of one encoded text,
    // prefix included.
    size_t encoded = size / 256;
    RunAgainstBaseline(
        state, size,
        [&] {
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), size);
            // Declared once per call, as in the baseline, so both can reuse the string's storage
            // from one text to the next.
            std::string s;
            for (int i = 0; i < 256; ++i) {
                in >> s;
                benchmark::DoNotOptimize(s.data());
            }
        },
        [&] {
            std::string s;
            unsigned char const* p = bytes.get();
            for (int i = 0; i < 256; ++i) {
                // Skips one prefix byte and copies the rest. This fits only while the length takes
                // a single byte; in 7-bit form a text of 128 bytes or more needs a second one.
                s.assign(reinterpret_cast<char const*>(p) + 1, encoded - 1);
                p += encoded;
                benchmark::DoNotOptimize(s.data());
            }
        });
}

} // namespace

BENCHMARK(EncodeNumbers);
BENCHMARK(DecodeNumbers);
// Each Arg becomes state.range(0), which SampleText turns into the text to encode.
BENCHMARK(EncodeStrings)->Arg(0)->Arg(1);
BENCHMARK(DecodeStrings)->Arg(0)->Arg(1);
