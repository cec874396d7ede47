// The BACnet tag encoder and decoder on the body of a ReadPropertyMultiple
// acknowledgement for one object with 50 REAL properties (object identifier,
// then per property its identifier and the value between opening and closing
// tags). Reported: "bytes", the encoded or decoded bytes per second, and
// "x_memcpy", the time per message divided by that of a memcpy of the same
// bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BACnetDecoder.h"
#include "BACnetEncoder.h"
#include "BACnetTag.h"
#include "BACnetValue.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned PropertyCount = 50;

void EncodeMessage(IOTxFrameBuffer& frame)
{
    frame.ResetTxFrame();
    BACnetEncoder encoder(frame);
    encoder.PutContextSpecificObjectIdentifier(0, 0, 1);
    encoder.PutBeginSequence(1);
    for (unsigned i = 0; i < PropertyCount; ++i) {
        encoder.PutContextSpecificUnsignedInteger(2, 85 + i);
        encoder.PutBeginSequence(4);
        encoder.PutApplicationFloatValue(static_cast<float>(i) * 1.5f);
        encoder.PutEndSequence(4);
    }
    encoder.PutEndSequence(1);
}

// Decodes the message and sums the values; the number of values read.
unsigned DecodeMessage(IORxFrame const& frame, float& sum)
{
    BACnetDecoder decoder(frame, 0, frame.GetLength());
    unsigned id = 0;
    BACnetTag list;
    if (!decoder.ReadBACnetObjectIdentifierValue(id) || !decoder.ReadNextItem(list))
        return 0;
    decoder.PushConstructedTag(list);
    unsigned values = 0;
    BACnetValue value;
    while (!decoder.IsEof()) {
        unsigned property = 0;
        BACnetTag result;
        if (!decoder.ReadUnsignedIntegerValue(property) || !decoder.ReadNextItem(result))
            break;
        if (result.IsClosingTag())
            break;
        decoder.PushConstructedTag(result);
        BACnetTag item;
        decoder.ReadNextItem(item);
        if (value.SetFromBACnetTag(item, frame) && value.GetType() == BACnetValue::Real) {
            ++values;
            sum += item.GetRealValue(frame);
        }
        decoder.PopConstructedTag();
    }
    return values;
}

std::vector<unsigned char> MessageBytes()
{
    IOTxFrameBuffer frame;
    EncodeMessage(frame);
    std::vector<unsigned char> bytes(frame.GetLength());
    for (unsigned i = 0; i < frame.GetLength(); ++i)
        bytes[i] = frame.GetByte(i);
    return bytes;
}

// Nanoseconds per memcpy of size bytes, averaged over enough copies.
double MemcpyNanoseconds(std::vector<unsigned char> const& source)
{
    std::vector<unsigned char> target(source.size());
    int calls = 0;
    auto const start = Clock::now();
    Clock::duration elapsed{};
    do {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

template <typename Body> void Report(benchmark::State& state, std::vector<unsigned char> const& bytes, Body&& body)
{
    int runs = 0;
    auto const start = Clock::now();
    for (auto _ : state) {
        body();
        ++runs;
    }
    double const ours =
        std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(runs, 1);
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes.size()) * runs, benchmark::Counter::kIsRate);
    state.counters["x_memcpy"] = ours / MemcpyNanoseconds(bytes);
}

void BM_EncodeReadPropertyMultiple(benchmark::State& state)
{
    std::vector<unsigned char> const bytes = MessageBytes();
    IOTxFrameBuffer frame;
    Report(state, bytes, [&] {
        EncodeMessage(frame);
        benchmark::DoNotOptimize(frame.GetFirstBuffer());
    });
}
BENCHMARK(BM_EncodeReadPropertyMultiple);

void BM_DecodeReadPropertyMultiple(benchmark::State& state)
{
    std::vector<unsigned char> const bytes = MessageBytes();
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    float sum = 0;
    if (DecodeMessage(frame, sum) != PropertyCount)
        std::abort();
    Report(state, bytes, [&] {
        float total = 0;
        benchmark::DoNotOptimize(DecodeMessage(frame, total));
        benchmark::DoNotOptimize(total);
    });
}
BENCHMARK(BM_DecodeReadPropertyMultiple);

} // namespace
