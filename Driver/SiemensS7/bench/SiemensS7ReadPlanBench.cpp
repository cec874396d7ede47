// The read plan of 10,000 data tags addressing single bytes directly
// through an S7 PLC, scattered over 20 data blocks of 8,000 bytes, at the
// PDU lengths 240 and 960: the S7 read requests the plan takes (each group
// cut into parts of the PDU length less 18 bytes) and the bytes they read,
// against one request per tag as the baseline in the same run. The counter
// "ratio" is the plan's requests divided by the tags (goal: at most 0.11 at
// either length, and no group needing a second request: "requests" equal to
// "groups"); "plan_ms" is the time to group from scratch.
#include "FakePLCDevice.h"
#include "RecordingCollection.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TagTypes.h"
#include "SiemensS7TransReadBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Tags = 10000;

void BM_ReadPlanOfScatteredDBBytes(benchmark::State& state)
{
    uint16_t const pduLength = static_cast<uint16_t>(state.range(0));
    CRecordingCollection collection;
    TagCreationContext context{collection, MetadataSiemensS7PLCTCP(), "Bench.PLC"};
    auto plc = std::make_unique<SiemensS7TagPLCTCP>(context);
    plc->SetMaximumPDULength(pduLength);
    std::vector<std::unique_ptr<CFakeIOPoint>> points;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> blocks(1, 20);
    std::uniform_int_distribution<int> offsets(0, 7999);
    for (int i = 0; i < Tags; ++i) {
        points.push_back(CFakeIOPoint::Create(collection, "Bench.P" + std::to_string(i), 8));
        points.back()->AttachTo(*plc, "DB" + std::to_string(blocks(random)) + "." + std::to_string(offsets(random)));
    }
    SiemensS7IODataSource& source = plc->GetS7DataSource();
    unsigned int const partSize = pduLength - SiemensS7TransReadBytes::PartOverhead;
    size_t groups = 0;
    uint64_t requests = 0;
    uint64_t bytes = 0;
    double planMs = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        source.Regroup();
        std::vector<std::pair<std::string, unsigned int>> const plan = source.GetReadPlan();
        planMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        groups = plan.size();
        requests = 0;
        bytes = 0;
        for (auto const& read : plan) {
            requests += (read.second + partSize - 1) / partSize;
            bytes += read.second;
        }
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["bytes_read"] = static_cast<double>(bytes);
    state.counters["baseline_requests"] = Tags;
    state.counters["ratio"] = static_cast<double>(requests) / Tags;
    state.counters["plan_ms"] = planMs;
    points.clear();
}
BENCHMARK(BM_ReadPlanOfScatteredDBBytes)->Arg(240)->Arg(960)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
