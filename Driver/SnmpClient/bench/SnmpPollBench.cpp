// A poll of 1,000 objects in blocks of 1, 10 and 50: the GetRequest
// transaction building each request, decoding each reply into its value map
// and the agent-side look-up of every object, against the bare DER encoding
// of the same requests and a walk over the same replies with the link
// stack's parser, in the same run. The counter "ratio" is the poll's time
// divided by the bare time (goal: at most 2).
#include "../tests/SnmpTransRunner.h"

#include "SnmpTransGetRequest.h"
#include "TransactionHost.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr unsigned int ObjectCount = 1000;

struct Poll {
    std::vector<DEREncodedOID> m_OIDs;
    std::vector<snmp_test::Bytes> m_Replies; // one per block, in OID order
};

Poll MakePoll(unsigned int blockSize)
{
    Poll poll;
    poll.m_OIDs = snmp_test::TestOIDs(ObjectCount);
    std::sort(poll.m_OIDs.begin(), poll.m_OIDs.end(), DEREncodedOID::Compare());
    for (size_t start = 0; start < poll.m_OIDs.size(); start += blockSize) {
        std::vector<std::pair<DEREncodedOID, snmp_test::Bytes>> bindings;
        for (size_t i = start; i < std::min<size_t>(poll.m_OIDs.size(), start + blockSize); ++i)
            bindings.emplace_back(poll.m_OIDs[i], snmp_test::Bytes{0x02, 0x02, 0x01, static_cast<unsigned char>(i)});
        poll.m_Replies.push_back(snmp_test::VarBindList(bindings));
    }
    return poll;
}

void BM_PollOf1000Objects(benchmark::State& state)
{
    unsigned int const blockSize = static_cast<unsigned int>(state.range(0));
    Poll const poll = MakePoll(blockSize);
    auto run = [&] {
        // The kit's host logs nothing, as a driver below the transaction
        // log level does.
        TransactionHost host;
        SnmpTransGetRequest transaction(host, TagIdentification{}, blockSize, nullptr);
        for (DEREncodedOID const& oid : poll.m_OIDs)
            transaction.AddOID(oid);
        size_t next = 0;
        snmp_test::RunTransaction(transaction, [&](snmp_test::Bytes const&) {
            return snmp_test::Reply{snmp_test::PduResponse, 0, poll.m_Replies[next++]};
        });
        CSnmpValueMap agentMap;
        agentMap.Swap(transaction.GetValueMap());
        unsigned int good = 0;
        for (DEREncodedOID const& oid : poll.m_OIDs)
            good += agentMap.Find(oid)->m_Quality == CSnmpValueMap::GoodQuality;
        benchmark::DoNotOptimize(good);
    };
    auto bare = [&] {
        unsigned int values = 0;
        for (size_t block = 0; block < poll.m_Replies.size(); ++block) {
            ASN1EncoderDER encoder;
            encoder.BeginSequence();
            size_t const start = block * blockSize;
            for (size_t i = start; i < std::min<size_t>(poll.m_OIDs.size(), start + blockSize); ++i) {
                encoder.BeginSequence();
                encoder.AddObjectIdentifier(poll.m_OIDs[i]);
                encoder.AddNull();
                encoder.End();
            }
            encoder.End();
            snmp_test::Bytes const request = snmp_test::EncoderBytes(encoder);
            benchmark::DoNotOptimize(request.data());
            snmp_test::Bytes const& reply = poll.m_Replies[block];
            IORxFrameByteArray frame(reply.data(), static_cast<unsigned int>(reply.size()));
            ASN1ParseContext context(frame);
            ASN1ParsedEncoding list;
            context.ReadConstructedEncoding(list);
            context.PushConstructedEncoding(list);
            ASN1ParsedEncoding binding;
            while (!context.IsEof() && context.ReadConstructedEncoding(binding)) {
                context.PushConstructedEncoding(binding);
                DEREncodedOID oid;
                ASN1ParsedEncoding value;
                if (context.ReadObjectIdentifier(oid) && context.ReadASN1Encoding(value))
                    values += static_cast<unsigned int>(value.GetLong(frame) != 0);
                context.PopConstructedEncoding();
            }
        }
        benchmark::DoNotOptimize(values);
    };
    double pollNs = 0;
    double bareNs = 0;
    for (auto _ : state) {
        pollNs = ZVBenchTiming::NanosecondsPerCall(run);
        bareNs = ZVBenchTiming::NanosecondsPerCall(bare);
    }
    state.counters["ratio"] = pollNs / bareNs;
    state.counters["objects_per_second"] = ObjectCount * 1e9 / pollNs;
}

} // namespace

BENCHMARK(BM_PollOf1000Objects)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);
