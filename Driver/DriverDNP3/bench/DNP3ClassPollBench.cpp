// A class-1 response of 10,000 analog input events (group 32 variation 3,
// 16-bit indexes) taken by DNP3TransClassNDataPoll and parsed from its copy
// into an output that records every event, against DNP3ObjectParser parsing
// the same response into an output that does nothing, in the same run;
// reported in the counter "ratio" (goal: at most 2).
#include "DNP3BenchRounds.h"
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutput.h"
#include "DNP3Trans.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "TransactionHost.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint16_t Events = 10000;

// Builds a 5-byte header, its count low byte first (10,000 gives 0x10, 0x27), then 13 bytes per
// event: index 2, flags 1, value 4, time 6. That makes 130,005 bytes in all.
std::vector<unsigned char> ClassOneResponse()
{
    std::vector<unsigned char> bytes{32, 3, 0x28, static_cast<unsigned char>(Events & 0xFF),
                                     static_cast<unsigned char>(Events >> 8)};
    uint64_t time = 1767323045678ULL;
    for (uint16_t i = 0; i < Events; ++i, ++time) {
        bytes.push_back(static_cast<unsigned char>(i));
        bytes.push_back(static_cast<unsigned char>(i >> 8));
        bytes.push_back(0x01);
        // The first events are negative: i = 0 gives -7, sent as F9 FF FF FF. The cast to unsigned
        // keeps the shift below free of sign extension.
        int32_t const value = i * 3 - 7;
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * b)));
        // DNP3 times are 48 bits wide, so the two high bytes of the counter are left out.
        for (int b = 0; b < 6; ++b)
            bytes.push_back(static_cast<unsigned char>(time >> (8 * b)));
    }
    return bytes;
}

class NullOutput : public DNP3ObjectParserOutput {
public:
    void OnUnsupportedFeature(unsigned int, char const*) override { ++m_Problems; }
    int m_Problems = 0;
};

// Copies each event's fields out, so the transaction side also pays for reading the value and
// storing it.
class RecordingOutput : public DNP3ObjectParserOutput {
public:
    struct Event {
        int index;
        int32_t value;
        unsigned short quality;
        long long time;
    };
    void OnEventValue(int, int, int index, CValue& value, unsigned short quality, CZVTimestamp const& time) override
    {
        m_Events.push_back({index, value.GetDINT(), quality, time.GetValue()});
    }
    void OnUnsupportedFeature(unsigned int, char const*) override { ++m_Problems; }
    std::vector<Event> m_Events;
    int m_Problems = 0;
};

void BM_ClassPollAgainstBareParse(benchmark::State& state)
{
    std::vector<unsigned char> const response = ClassOneResponse();
    IORxFrameByteArray const frame(response.data(), static_cast<unsigned int>(response.size()));
    TransactionHost host;
    MessageHintsReceive hints(0);
    // Hint 0 is the sender and matches the address 10 given to the poll; hint 2 is the response
    // function code, hint 3 the IIN bits with class 1 events pending.
    hints.SetIntValue(0, 10);
    hints.SetIntValue(2, 0x81);
    hints.SetIntValue(3, 0x0002);
    size_t recorded = 0;
    // The recording keeps its storage from poll to poll, as a point table does.
    RecordingOutput output;
    output.m_Events.reserve(Events);
    auto throughTransaction = [&] {
        // A new poll on each call puts its construction and its copy of the response inside the
        // measured time.
        DNP3TransClassNDataPoll poll(host, TagIdentification{1, 1}, 10, 2);
        unsigned int consumed = 0;
        poll.ProcessReplyFrame(0, hints, frame, consumed);
        std::vector<unsigned char> const& copy = poll.GetResponse();
        IORxFrameByteArray const kept(copy.data(), static_cast<unsigned int>(copy.size()));
        // Clearing keeps the capacity, so 10,000 events fit the reserved storage without a
        // reallocation.
        output.m_Events.clear();
        output.m_Problems = 0;
        DNP3ObjectParser parser(true, &output);
        parser.TryParseDNP3ObjectData(kept);
        recorded = output.m_Events.size() + static_cast<size_t>(output.m_Problems);
        benchmark::DoNotOptimize(output.m_Events.data());
    };
    auto bare = [&] {
        NullOutput output;
        DNP3ObjectParser parser(true, &output);
        benchmark::DoNotOptimize(parser.TryParseDNP3ObjectData(frame));
    };
    // The two minimums are taken separately: rounds of 30/15 and 28/16 would give 28 and 15.
    dnp3_bench::FastestRounds const rounds = dnp3_bench::TimeRounds(state, throughTransaction, bare);
    double const transactionNs = rounds.m_BodyNs;
    double const parserNs = rounds.m_BaselineNs;
    // Checked after the timing, on the count the last call left behind, so the check costs the
    // ratio nothing.
    if (recorded != Events)
        state.SkipWithError("the response did not parse into 10,000 events");
    state.counters["transaction_ns_per_event"] = transactionNs / Events;
    state.counters["parser_ns_per_event"] = parserNs / Events;
    state.counters["ratio"] = transactionNs / parserNs;
}

// Five iterations are five rounds, the set from which each minimum is picked.
BENCHMARK(BM_ClassPollAgainstBareParse)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
