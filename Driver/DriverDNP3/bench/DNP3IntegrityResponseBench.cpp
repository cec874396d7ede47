// One integrity response of 10,000 analog inputs (group 30 variation 1,
// 16-bit indexes) handed to an outstation tag as unsolicited data: parse,
// point table lock and map, and the value pushed to the I/O tag of each
// point; against DNP3ObjectParser parsing the same response into an output
// that does nothing, in the same run. Reported in the counter "ratio" (the
// tag's CPU time divided by the parse's; goal: at most 4).
#include "DNP3BenchRounds.h"
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutput.h"
#include "DNP3TagOutstation.h"
#include "FakePLCDevice.h"
#include "IORxFrameByteArray.h"
#include "RecordingCollection.h"
#include "Value.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t IntegrityPoints = 10000;

std::vector<unsigned char> IntegrityResponse()
{
    std::vector<unsigned char> bytes{30, 1, 0x01, 0, 0, static_cast<unsigned char>((IntegrityPoints - 1) & 0xFF),
                                     static_cast<unsigned char>((IntegrityPoints - 1) >> 8)};
    for (uint16_t i = 0; i < IntegrityPoints; ++i) {
        bytes.push_back(0x01);
        int32_t const value = i * 5 - 11;
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * b)));
    }
    return bytes;
}

class IgnoringOutput : public DNP3ObjectParserOutput {
public:
    void OnUnsupportedFeature(unsigned int, char const*) override { ++m_Problems; }
    int m_Problems = 0;
};

// An I/O tag that takes the pushed value as its own.
class PushedValuePoint : public CFakeIOPoint {
public:
    using CFakeIOPoint::CFakeIOPoint;
    void PushVQT(bool writerTime, CValue const& value, uint16_t quality, CZVTimestamp const& time) override
    {
        SetVQT(writerTime, static_cast<uint64_t>(value.GetDINT()), quality, time);
        ++m_Pushes;
    }
    int m_Pushes = 0;
};

void BM_IntegrityResponseIntoTagsAgainstBareParse(benchmark::State& state)
{
    std::vector<unsigned char> const response = IntegrityResponse();
    IORxFrameByteArray const frame(response.data(), static_cast<unsigned int>(response.size()));
    CRecordingCollection collection;
    std::unique_ptr<CFakeIOPoint> prototype = CFakeIOPoint::Create(collection, "Prototype", 64);
    TagCreationContext context{collection, MetadataDNP3TagDevice(), "O10"};
    DNP3TagOutstation outstation(context);
    // On line: the data only updates the tags (no communication check).
    outstation.DeviceNowOnline();
    std::vector<std::unique_ptr<PushedValuePoint>> tags;
    tags.reserve(IntegrityPoints);
    for (uint32_t i = 0; i < IntegrityPoints; ++i) {
        TagCreationContext pointContext{collection, prototype->GetMetadataTagType(), "P" + std::to_string(i)};
        tags.push_back(std::make_unique<PushedValuePoint>(pointContext, 64));
        tags.back()->AttachTo(outstation, "AI " + std::to_string(i));
    }
    auto intoTags = [&] { outstation.ProcessUnsolicitedData(0, frame); };
    auto bare = [&] {
        IgnoringOutput output;
        DNP3ObjectParser parser(true, &output);
        benchmark::DoNotOptimize(parser.TryParseDNP3ObjectData(frame));
    };
    dnp3_bench::FastestRounds const rounds = dnp3_bench::TimeRounds(state, intoTags, bare);
    double const tagNs = rounds.m_BodyNs;
    double const parserNs = rounds.m_BaselineNs;
    if (tags.back()->m_Pushes == 0 || tags.front()->m_Pushes != tags.back()->m_Pushes)
        state.SkipWithError("the response did not reach every tag");
    state.counters["tag_ns_per_point"] = tagNs / IntegrityPoints;
    state.counters["parser_ns_per_point"] = parserNs / IntegrityPoints;
    state.counters["ratio"] = tagNs / parserNs;
    for (auto& tag : tags)
        tag->RemoveTagDataPointFromIODataSource();
}

BENCHMARK(BM_IntegrityResponseIntoTagsAgainstBareParse)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
