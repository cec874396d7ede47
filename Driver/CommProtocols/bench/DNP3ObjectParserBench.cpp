// The DNP3 object parser on two typical responses: 100 analog input events
// with time (32/3, 16-bit count and indexes) and 1,000 packed binary inputs
// (1/1, 16-bit start-stop). The reported time is the parser's, with an output
// that only counts reports; the counter "x_memcpy" is its time per response
// divided by that of a memcpy of the same bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutput.h"
#include "IORxFrameByteArray.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingOutput : public DNP3ObjectParserOutput {
public:
    void OnStaticValue(int, int, int, CValue&, unsigned short) override { ++reports; }
    void OnEventValue(int, int, int, CValue&, unsigned short, CZVTimestamp const&) override { ++reports; }
    void OnUnsupportedFeature(unsigned int, char const*) override { std::abort(); }
    unsigned long long reports = 0;
};

std::vector<unsigned char> AnalogEvents(unsigned count)
{
    std::vector<unsigned char> bytes = {32, 3, 0x28, static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8)};
    for (unsigned i = 0; i < count; ++i) {
        unsigned char const object[] = {
            static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), // index
            0x01,                                                              // flags
            static_cast<unsigned char>(i), 0x10, 0x00, 0x00,                   // value
            0x2E, 0x8F, 0xA9, 0x7C, 0x9B, 0x01,                                // time
        };
        bytes.insert(bytes.end(), std::begin(object), std::end(object));
    }
    return bytes;
}

std::vector<unsigned char> PackedBinaries(unsigned count)
{
    unsigned const stop = count - 1;
    std::vector<unsigned char> bytes = {1, 1, 0x01, 0, 0, static_cast<unsigned char>(stop),
                                        static_cast<unsigned char>(stop >> 8)};
    for (unsigned i = 0; i < (count + 7) / 8; ++i)
        bytes.push_back(static_cast<unsigned char>(0xA5 ^ i));
    return bytes;
}

// Nanoseconds per memcpy of the bytes, averaged over enough calls to be stable.
double MemcpyNanoseconds(std::vector<unsigned char> const& bytes)
{
    std::vector<unsigned char> target(bytes.size());
    int calls = 0;
    auto const start = Clock::now();
    Clock::duration elapsed {};
    do {
        benchmark::DoNotOptimize(target.data());
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

void ParseResponse(benchmark::State& state, std::vector<unsigned char> const& bytes, unsigned expectedReports)
{
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    CountingOutput out;
    DNP3ObjectParser parser(true, &out);
    int runs = 0;
    auto const start = Clock::now();
    for (auto _ : state) {
        if (!parser.TryParseDNP3ObjectData(frame))
            std::abort();
        ++runs;
    }
    double const ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(runs, 1);
    if (out.reports != static_cast<unsigned long long>(runs) * expectedReports)
        std::abort();
    state.SetBytesProcessed(static_cast<long long>(runs) * static_cast<long long>(bytes.size()));
    state.counters["objects"] =
        benchmark::Counter(static_cast<double>(out.reports), benchmark::Counter::kIsRate);
    state.counters["x_memcpy"] = ours / MemcpyNanoseconds(bytes);
}

void BM_AnalogEvents100(benchmark::State& state) { ParseResponse(state, AnalogEvents(100), 100); }
BENCHMARK(BM_AnalogEvents100);

void BM_PackedBinaries1000(benchmark::State& state) { ParseResponse(state, PackedBinaries(1000), 1000); }
BENCHMARK(BM_PackedBinaries1000);

} // namespace
