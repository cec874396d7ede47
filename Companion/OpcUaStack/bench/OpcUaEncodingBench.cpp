// A ReadResponse of 1,000 data values (a Double, a status and both
// timestamps each) encoded and decoded through the structure tables, each
// against a hand-written loop that writes or reads the same bytes with the
// same stream classes and builds the same data values, in the same run. The
// counter "ratio" is the loop's time divided by ours (goal: 0.5 or more).
#include <benchmark/benchmark.h>

#include "BinaryInputFromReadOnlyData.h"
#include "OpcUAServiceMessages.h"
#include "ZVBenchTiming.h"

namespace {

constexpr int Values = 1000;

// Every data value gets all four fields, the zero status included, because HandEncode and
// HandDecode assume that fixed layout and test no mask bits.
OpcUAReadResponse Response()
{
    OpcUAReadResponse response;
    response.m_ResponseHeader.m_Timestamp = 134000000000000000;
    response.m_ResponseHeader.m_RequestHandle = 7;
    for (int i = 0; i < Values; ++i) {
        OpcUAVariant v;
        v.SetDouble(i * 0.5);
        OpcUADataValue value;
        value.SetValue(v);
        value.SetStatus(0);
        value.SetSourceTimestamp(134000000000000000 + i);
        value.SetServerTimestamp(134000000000000100 + i);
        response.m_Results.push_back(value);
    }
    return response;
}

std::string Encoded(OpcUAReadResponse const& response)
{
    OpcUABinaryStringOutput out;
    response.SaveUAItem(out);
    return out.GetBytes();
}

// The response written field by field.
void HandEncode(OpcUAReadResponse const& response, CBinaryOutput& out)
{
    OpcUAResponseHeader const& header = response.m_ResponseHeader;
    out.WriteInt64(header.m_Timestamp);
    // The zero byte is an empty diagnostic info and the zero count an empty string table. The
    // three zero bytes after them are an absent additional header: a two-byte null node id and an
    // encoding byte.
    out << header.m_RequestHandle << header.m_ServiceResult << static_cast<uint8_t>(0) << int32_t(0);
    out << static_cast<uint8_t>(0) << static_cast<uint8_t>(0) << static_cast<uint8_t>(0);
    out << static_cast<int32_t>(response.m_Results.size());
    for (OpcUADataValue const& value : response.m_Results) {
        // One data value takes 30 bytes: two mask bytes, 8 for the Double, 4 for the status and 8
        // for each timestamp. With 24 header bytes and two counts, the message has 30032 bytes.
        out << value.GetEncodingMask() << static_cast<uint8_t>(OpcUAVariant::TypeDouble) << value.GetValue().GetDouble()
            << value.GetStatus();
        out.WriteInt64(value.GetSourceTimestamp());
        out.WriteInt64(value.GetServerTimestamp());
    }
    // The diagnostic array at the end is empty.
    out << int32_t(0);
}

// The same bytes read back into data values.
void HandDecode(std::string const& bytes, OpcUAReadResponse& response)
{
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, reinterpret_cast<unsigned char const*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()));
    response.m_ResponseHeader.m_Timestamp = in.ReadInt64();
    uint8_t byte = 0;
    // Takes the string table count first, then the number of results; only the second is used.
    int32_t count = 0;
    in >> response.m_ResponseHeader.m_RequestHandle >> response.m_ResponseHeader.m_ServiceResult >> byte >> count;
    in >> byte >> byte >> byte >> count;
    response.m_Results.clear();
    // Both mask bytes are read over and not examined, so this loop can only decode what Response
    // builds.
    for (int32_t i = 0; i < count; ++i) {
        double d = 0;
        uint32_t status = 0;
        in >> byte >> byte >> d >> status;
        OpcUAVariant v;
        v.SetDouble(d);
        OpcUADataValue value;
        value.SetValue(v);
        value.SetStatus(status);
        // The source timestamp comes first on the wire, so these two statements can't change
        // places.
        value.SetSourceTimestamp(in.ReadInt64());
        value.SetServerTimestamp(in.ReadInt64());
        response.m_Results.push_back(std::move(value));
    }
    in >> count;
}

void BM_EncodeReadResponse(benchmark::State& state)
{
    OpcUAReadResponse const response = Response();
    OpcUABinaryStringOutput check;
    HandEncode(response, check);
    // The ratio means something only if both encoders produce identical bytes, so this is checked
    // before anything is timed.
    if (check.GetBytes() != Encoded(response))
        state.SkipWithError("the hand-written loop writes other bytes");
    for (auto _ : state)
        benchmark::DoNotOptimize(Encoded(response));
    // Both sides of the ratio are timed by the same helper, apart from the benchmark loop above,
    // whose time the framework reports itself.
    double const ours = ZVBenchTiming::NanosecondsPerCall([&] { benchmark::DoNotOptimize(Encoded(response)); });
    double const loop = ZVBenchTiming::NanosecondsPerCall([&] {
        OpcUABinaryStringOutput out;
        HandEncode(response, out);
        benchmark::DoNotOptimize(out.GetBytes());
    });
    state.counters["ratio"] = loop / ours;
}

void BM_DecodeReadResponse(benchmark::State& state)
{
    std::string const bytes = Encoded(Response());
    auto const decode = [&] {
        // Reading uses up the input, so each call starts a new one over the same bytes, which are
        // encoded once outside the timing.
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()));
        OpcUAReadResponse response;
        response.LoadUAItem(in);
        benchmark::DoNotOptimize(response);
    };
    for (auto _ : state)
        decode();
    double const ours = ZVBenchTiming::NanosecondsPerCall(decode);
    double const loop = ZVBenchTiming::NanosecondsPerCall([&] {
        // A fresh response per call, as in decode, so that both timings include building and
        // destroying the results.
        OpcUAReadResponse response;
        HandDecode(bytes, response);
        benchmark::DoNotOptimize(response);
    });
    // A loop of 40 microseconds against 50 for ours gives 0.8.
    state.counters["ratio"] = loop / ours;
}

} // namespace

BENCHMARK(BM_EncodeReadResponse);
BENCHMARK(BM_DecodeReadResponse);
