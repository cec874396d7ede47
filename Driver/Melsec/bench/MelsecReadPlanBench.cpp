// Read plans of a MELSEC device for 10,000 I/O tags at scattered D
// registers, against the kit's fake device planning the same register
// offsets in the same run: FX1S on a serial line (13 words per request),
// another FX on a serial line (64), an A series over Ethernet (256) and a
// QnA/Q over Ethernet (256). Counters: "ratio", the MELSEC planning time
// divided by the fake device's (goal: at most 1.5); "requests", the
// requests the plan takes at the model's limit, and "fake_requests" those
// of the fake device's plan at its 125; "over_limit", requests above the
// model's limit (must be 0).
#include "FakePLCDevice.h"
#include "IODataSourceGroupedRegisters.h"
#include "IORxFrameByteArray.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecTagPLCDevice.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class BenchMelsecDevice : public CMelsecTagPLCDevice {
public:
    using CMelsecTagPLCDevice::CMelsecTagPLCDevice;
    using CMelsecTagPLCDevice::SetDeviceIdentity;
    using CMelsecTagPLCDevice::SetProtocolParameters;
    IODataSourceGroupedRegisters& GetGroupedSource() { return *GetDeviceIODataSource(); }
};

struct Model {
    unsigned int plcType;
    bool serial;
    char const* pc; // the model code a poll would have read
};

struct Plans {
    CRecordingCollection collection;
    std::unique_ptr<BenchMelsecDevice> melsec;
    std::unique_ptr<CFakePLCDevice> fake = CFakePLCDevice::Create(collection, "Bench.Fake");
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    Plans(Model const& model, int count)
    {
        TagCreationContext context{collection, MetadataMelsecDevice(), "Bench.PLC"};
        melsec = std::make_unique<BenchMelsecDevice>(context);
        MetadataTagMemoryLayout layout(101, MetadataMelsecDevice());
        melsec->ChangeConfiguration(
            TagConfigChangeClientEdit,
            BuildTagConfiguration(layout, 0,
                                  {{"PLCType", CValue(static_cast<long long>(model.plcType), ET_USINT)},
                                   {"CommCheckInterval", CValue(0LL, ET_TIME)},
                                   {"ScanInterval", CValue(0LL, ET_TIME)}}));
        melsec->SetProtocolParameters({model.serial, static_cast<uint8_t>(model.serial ? 1 : 0), model.serial});
        CMelsecDeviceIdentity identity;
        identity.ResetIdentity();
        std::string const pc = model.pc;
        IORxFrameByteArray const reply(reinterpret_cast<unsigned char const*>(pc.data()),
                                       static_cast<unsigned int>(pc.size()));
        identity.ProcessPCCommandReply(reply);
        identity.IdentifyCPUModelByACompatibleModelCode(true);
        melsec->SetDeviceIdentity(identity);

        std::mt19937 random(7);
        std::uniform_int_distribution<int> registers(0, 7999);
        for (int i = 0; i < count; ++i) {
            int const offset = registers(random);
            points.push_back(CFakeIOPoint::Create(collection, "Bench.M" + std::to_string(i), 16));
            points.back()->AttachTo(*melsec, "D" + std::to_string(offset));
            points.push_back(CFakeIOPoint::Create(collection, "Bench.F" + std::to_string(i), 16));
            points.back()->AttachTo(*fake, "4" + std::to_string(100001 + offset).substr(1));
        }
    }
};

void PlanScatteredDRegisters(benchmark::State& state, Model model)
{
    Plans plans(model, 10000);
    IODataSourceGroupedRegisters& melsec = plans.melsec->GetGroupedSource();
    IODataSourceGroupedRegisters& fake = plans.fake->GetGroupedSource();
    double melsecNs = 0;
    double fakeNs = 0;
    for (auto _ : state) {
        melsecNs = ZVBenchTiming::NanosecondsPerCall(
            [&] {
                melsec.Regroup();
                benchmark::DoNotOptimize(&melsec);
            },
            std::chrono::milliseconds(200));
        fakeNs = ZVBenchTiming::NanosecondsPerCall(
            [&] {
                fake.Regroup();
                benchmark::DoNotOptimize(&fake);
            },
            std::chrono::milliseconds(200));
    }
    uint32_t const limit = plans.melsec->GetMaxWordsInSingleRead(false);
    unsigned int requests = 0;
    unsigned int overLimit = 0;
    for (auto const& [address, words] : melsec.GetReadPlan()) {
        requests += (words + limit - 1) / limit;
        if (words > limit)
            ++overLimit;
    }
    state.counters["ratio"] = melsecNs / fakeNs;
    state.counters["requests"] = requests;
    state.counters["fake_requests"] = static_cast<double>(fake.GetReadPlan().size());
    state.counters["limit"] = limit;
    state.counters["over_limit"] = overLimit;
    state.counters["melsec_ms"] = melsecNs / 1e6;
    state.counters["fake_ms"] = fakeNs / 1e6;
}

BENCHMARK_CAPTURE(PlanScatteredDRegisters, FX1SSerial, Model{0, true, "F2"})->Iterations(1);
BENCHMARK_CAPTURE(PlanScatteredDRegisters, FX2NSerial, Model{0, true, "9D"})->Iterations(1);
BENCHMARK_CAPTURE(PlanScatteredDRegisters, AEthernet, Model{1, false, "98"})->Iterations(1);
BENCHMARK_CAPTURE(PlanScatteredDRegisters, QEthernet, Model{2, false, "11"})->Iterations(1);

} // namespace
