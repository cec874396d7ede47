// The server's live-data reply: SaveSubscriptionReply over 10,000 subscribed
// properties of which 1 % or 100 % changed since the previous poll, against
// writing the same id and value-quality-status records with a CBinaryOutput
// alone (no change detection, no last-sent bookkeeping). Reported besides the
// time: "ns_per_property" (per subscribed property) and "allocs_per_poll"
// (calls of operator new per reply, counted by this executable), and for the
// reply "x_plain_write", its time over that of the plain writing measured in
// the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "ClientTagPropertyHost.h"
#include "ClientTagPropertyLocation.h"
#include "DataSubscriptionServer.h"
#include "ValueQualityStatus.h"

namespace {

std::atomic<unsigned long long> g_Allocations{0};

constexpr unsigned Properties = 10000;
constexpr unsigned short Version = 62;

// Tag i is named "Tag<i>" and reads values[i] as LREAL.
class TableHost : public ClientTagPropertyHost {
public:
    std::vector<double> m_Values = std::vector<double>(Properties, 0.0);

    bool FindClientTagPropertyLocation(std::string const& name, ClientTagPropertyLocation* location,
                                       PointerValue*, DirectlyLocatedType*) const override
    {
        location->m_Kind = ClientTagPropertyLocation::KindData;
        location->m_Tag = static_cast<uint32_t>(std::stoul(name.substr(3)));
        return true;
    }
    bool DeReferenceDirectlyLocatedAddress(PointerValue const*, CMemoryRef&) const override { return false; }
    void GetVQSFromClientTagPropertyLocation(ClientTagPropertyLocation const* location, DirectlyLocatedType const&,
                                             CValueQualityStatus& out) const override
    {
        out.m_Status = 0;
        out.m_Quality = 192;
        out.m_Value.SetDouble(m_Values[location->m_Tag]);
    }
    bool WriteValueToClientTagPropertyLocation(CClientAccessContext const&, ClientTagPropertyLocation const*,
                                               CValue const&, CErrorLog&) const override
    {
        return false;
    }
};

using Clock = std::chrono::steady_clock;

// Nanoseconds per property from the time spent in the measured part.
double NanosecondsPer(benchmark::State const& state, Clock::duration spent, unsigned units)
{
    return std::chrono::duration<double, std::nano>(spent).count() /
           (static_cast<double>(state.iterations()) * units);
}

// Writes ids and records as a reply carries them, with the stream alone.
void WritePlain(std::vector<CValueQualityStatus> const& records, unsigned step)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    unsigned id = 1;
    for (CValueQualityStatus const& record : records) {
        out << id;
        record.SaveVQS(Version, out);
        id += step;
    }
    out << 0u << 0u << false;
    benchmark::DoNotOptimize(out.GetTotalDataSize());
}

// As many changed records as a reply carries when every step-th property changed.
std::vector<CValueQualityStatus> ChangedRecords(unsigned step)
{
    std::vector<CValueQualityStatus> records(Properties / step);
    for (unsigned i = 0; i < records.size(); ++i) {
        records[i].m_Status = 0;
        records[i].m_Quality = 192;
        records[i].m_Value.SetDouble(i);
    }
    return records;
}

// Nanoseconds per plain write of the records, averaged over at least 50 ms.
double PlainWriteNanoseconds(std::vector<CValueQualityStatus> const& records, unsigned step)
{
    int calls = 0;
    Clock::time_point const start = Clock::now();
    Clock::duration elapsed{};
    do {
        WritePlain(records, step);
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

// Changes every `step`-th value and has the server read all properties.
void ChangeAndRead(CDataSubscriptionServer& server, TableHost& host, unsigned step, double& next)
{
    for (unsigned i = 0; i < Properties; i += step)
        host.m_Values[i] = ++next;
    for (auto& entry : server.GetProperties())
        entry.second.ReadServerValue(false, &host);
}

void BM_SaveSubscriptionReply(benchmark::State& state)
{
    unsigned const step = static_cast<unsigned>(state.range(0));
    TableHost host;
    CDataSubscriptionServer server;
    for (unsigned i = 0; i < Properties; ++i)
        server.AddProperty(i + 1, ("Tag" + std::to_string(i)).c_str());
    double const plainNs = PlainWriteNanoseconds(ChangedRecords(step), step);
    double next = 0;
    ChangeAndRead(server, host, 1, next);
    {
        BinaryOutputBuffer first(BinaryStringLength7Bit);
        server.SaveSubscriptionReply(Version, first);
    }
    unsigned long long allocations = 0;
    Clock::duration spent{};
    for (auto _ : state) {
        state.PauseTiming();
        ChangeAndRead(server, host, step, next);
        unsigned long long const before = g_Allocations.load();
        state.ResumeTiming();
        Clock::time_point const start = Clock::now();
        {
            BinaryOutputBuffer out(BinaryStringLength7Bit);
            server.SaveSubscriptionReply(Version, out);
            benchmark::DoNotOptimize(out.GetTotalDataSize());
        }
        spent += Clock::now() - start;
        allocations += g_Allocations.load() - before;
    }
    state.counters["ns_per_property"] = NanosecondsPer(state, spent, Properties);
    state.counters["allocs_per_poll"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    // The reply's time over that of writing its records with the stream alone.
    state.counters["x_plain_write"] =
        std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(state.iterations()) / plainNs;
}

// The same changed records written with the output stream alone.
void BM_WriteRecordsOnly(benchmark::State& state)
{
    unsigned const step = static_cast<unsigned>(state.range(0));
    std::vector<CValueQualityStatus> const records = ChangedRecords(step);
    unsigned long long allocations = 0;
    Clock::duration spent{};
    for (auto _ : state) {
        unsigned long long const before = g_Allocations.load();
        Clock::time_point const start = Clock::now();
        WritePlain(records, step);
        spent += Clock::now() - start;
        allocations += g_Allocations.load() - before;
    }
    state.counters["ns_per_property"] = NanosecondsPer(state, spent, Properties);
    state.counters["allocs_per_poll"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

} // namespace

// Arguments: every n-th property changed (100: 1 %, 1: 100 %).
BENCHMARK(BM_SaveSubscriptionReply)->Arg(100)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteRecordsOnly)->Arg(100)->Arg(1)->Unit(benchmark::kMicrosecond);

// Counts every allocation of this executable (the libraries included).
void* operator new(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair an inlined free with the
// new expressions it sees.
static __attribute__((noinline)) void ReleaseBlock(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    ReleaseBlock(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    ReleaseBlock(p);
}
