// The MQTT client's hot paths against baselines measured in the same run,
// each reported in the counter "ratio" (goal: at most 2):
//   - PUBLISHes over 1,000 and 10,000 topics, each parsed, stored in the
//     topic table and read back through a JSONata selector, against the same
//     payloads selected from a bare TextPayload;
//   - SUBSCRIBE requests for 10,000 topics at a maximum size of 4096, built
//     and acknowledged, against encoding the same topic strings.
#include "DataAddressMQTTTopic.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MQTTPacketIdAllocator.h"
#include "MQTTProtocol.h"
#include "MQTTPublishPacket.h"
#include "MQTTTopicTable.h"
#include "MQTTTransSubscribe.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "TextPayload.h"
#include "TransactionHost.h"
#include "Value.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a distinct topic for each i, since the sensor number is i itself: 40 gives
// "plant/area-06/line-17/sensor-00040". For the counts used here each topic is 34 bytes long, so
// packet sizes do not vary with the topic.
std::string Topic(int i)
{
    char text[64];
    std::snprintf(text, sizeof text, "plant/area-%02d/line-%02d/sensor-%05d", i % 17, i % 23, i);
    return text;
}

// Builds a complete PUBLISH as it would arrive from the server. Topic "a" with payload "1" becomes
// 30 04 00 01 61 31.
std::vector<uint8_t> PublishPacket(std::string const& topic, std::string const& payload)
{
    std::vector<uint8_t> body(2 + topic.size());
    // The encoder returns the bytes it wrote, length field included; the payload must follow
    // directly after them.
    body.resize(MQTTProtocol::EncodeUtf8String(topic, body.data()));
    body.insert(body.end(), payload.begin(), payload.end());
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    // First byte 0x30 is a PUBLISH with QoS 0 and no retain, so no packet identifier stands
    // between topic and payload.
    MQTTProtocol::EncodeMQTTRequest(0x30, body.data(), static_cast<unsigned int>(body.size()), frame);
    std::vector<uint8_t> packet(frame.GetLength());
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        packet[i] = frame.GetByte(i);
    return packet;
}

// Prepares the table, packets and payloads once, outside the timed lambdas, then times a full pass
// over all topics each way. Both passes use the same selector and payload texts, so the ratio
// shows what parsing, storing and looking up by topic add.
void BM_PublishesThroughTopicTable(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    MQTTTopicTable table(4096);
    CZVTimestamp const now = CZVTimestamp::UTCNow();
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::string> payloads;
    for (int i = 0; i < count; ++i) {
        // The tag pointers are made-up distinct non-null values (16, 32, 48 and so on) with no
        // object behind them, so they must not be dereferenced.
        table.AddNewTopic(reinterpret_cast<CBaseTagDataPoint*>(static_cast<uintptr_t>(i + 1) * 16), Topic(i), now);
        payloads.push_back("{\"v\": " + std::to_string(i) + ", \"unit\": \"bar\", \"ok\": true}");
        packets.push_back(PublishPacket(Topic(i), payloads.back()));
    }
    MQTTTopicTable::Change const change = table.ScanTopicMapForChanges(true);
    std::vector<std::pair<std::string, uint8_t>> codes;
    for (std::string const& topic : change.m_Topics)
        codes.emplace_back(topic, 0);
    // Reports the scanned change as subscribed, under the token the scan gave it and with code 0
    // (granted, QoS 0) for each topic.
    table.OnSubscribeComplete(change.m_Token, true, codes, now);
    DataAddressMQTTTopic address;
    // Only the selector of this address is used; the topic "x" is not one of the table's. The
    // selector is held by reference, so the address must outlive both lambdas.
    TextInputZVString in("x#JSONata(v)", "Address");
    address.ParseAddress(in);
    TextPayloadSelector const& selector = address.GetReadSelector();

    auto throughTable = [&] {
        // Declared outside the loop so that the strings and the vector can reuse their memory from
        // packet to packet.
        std::string topic;
        std::string payload;
        std::vector<CBaseTagDataPoint*> tags;
        for (auto const& packet : packets) {
            IORxFrameByteArray const frame(packet.data(), static_cast<unsigned int>(packet.size()));
            MQTTPublishPacket::Parse(frame, topic, payload);
            table.ProcessPublish(topic, payload.data(), payload.size(), now, tags);
            CValue value;
            IOQualityTimestampStatus status;
            benchmark::DoNotOptimize(table.ReadTopic(topic, selector, value, status));
        }
    };
    TextPayload bare("bare");
    auto bareSelection = [&] {
        for (std::string const& payload : payloads) {
            bare.ClearPayload();
            bare.GetPayload().assign(payload);
            CValue value;
            benchmark::DoNotOptimize(bare.SelectValue(selector, value));
        }
    };
    double tableNs = 0;
    double bareNs = 0;
    for (auto _ : state) {
        // One call covers the whole set of topics, so the times are per pass and not per message.
        // Each iteration overwrites the last, and the counters report the final one.
        tableNs = ZVBenchTiming::NanosecondsPerCall(throughTable);
        bareNs = ZVBenchTiming::NanosecondsPerCall(bareSelection);
    }
    state.counters["ratio"] = tableNs / bareNs;
    state.counters["table_us"] = tableNs / 1000;
    state.counters["bare_us"] = bareNs / 1000;
}
// The iteration count is fixed because the loop body does its own timing; the benchmark's own time
// covers both passes together, so the counters are the figures to compare.
BENCHMARK(BM_PublishesThroughTopicTable)->Arg(1000)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);

// Times the whole subscription dialogue, with this function playing the server. Each 34-byte topic
// costs 37 bytes, so a request takes 110 of them (2 + 110 * 37 = 4072, and one more would reach
// 4109); 10,000 topics need 91 requests, the last with 100.
void BM_SubscribeRequestsFor10000Topics(benchmark::State& state)
{
    constexpr int Count = 10000;
    constexpr unsigned int MaximumSize = 4096;
    std::vector<std::string> topics;
    for (int i = 0; i < Count; ++i)
        topics.push_back(Topic(i));
    // The base host drops log lines, as a driver log below level 8 does.
    TransactionHost host;
    // The topics are added once, as the topic table's scan does; each run
    // begins the transaction afresh.
    auto ids = std::make_shared<MQTTPacketIdAllocator>();
    MQTTTransSubscribe transaction(host, TagIdentification{1, 1}, ids, MaximumSize);
    for (std::string const& topic : topics)
        transaction.AddTopic(topic);
    // The acknowledgements are the peer's part: built in one reused buffer.
    std::vector<uint8_t> reply;
    reply.reserve(16 + MaximumSize);
    auto subscribe = [&] {
        // Rewinds to the first topic and clears the identifier list, which lets one transaction be
        // run repeatedly without adding its topics again.
        transaction.BeginTransaction(1);
        size_t acknowledged = 0;
        for (unsigned int step = 0;; ++step) {
            IOTxFrameBuffer frame;
            frame.ResetTxFrame();
            MessageHintsSend hints;
            transaction.BuildRequestFrame(step, frame, hints);
            // The SUBACK has one code for each topic the request took.
            size_t const topicsInRequest = transaction.GetRequestTopicCount();
            // The identifier of the request just built is the last in the list; the
            // acknowledgement must repeat it or the check fails.
            uint16_t const id = transaction.GetPacketIds().back();
            reply.assign(1, 0x90);
            unsigned int remaining = static_cast<unsigned int>(2 + topicsInRequest);
            // Writes the remaining length seven bits at a time, lowest first, with the top bit set
            // while more follow: 112 is the single byte 70, while 200 would be C8 01.
            do {
                reply.push_back(static_cast<uint8_t>((remaining & 0x7F) | (remaining > 0x7F ? 0x80 : 0)));
                remaining >>= 7;
            } while (remaining > 0);
            reply.push_back(static_cast<uint8_t>(id >> 8));
            reply.push_back(static_cast<uint8_t>(id & 0xFF));
            // The added zero bytes are the return codes, each granting QoS 0.
            reply.resize(reply.size() + topicsInRequest, 0);
            IORxFrameByteArray const received(reply.data(), static_cast<unsigned int>(reply.size()));
            unsigned int consumed = received.GetLength();
            acknowledged += topicsInRequest;
            // True comes after the last acknowledgement but also after a failed check, so the
            // loop's end alone does not prove success; the test below it does.
            if (transaction.ProcessReplyFrame(step, MessageHintsReceive(0), received, consumed))
                break;
        }
        if (!transaction.IsSuccess() || acknowledged != topics.size())
            state.SkipWithError("the subscription did not complete");
    };
    // Two length bytes plus room for the longest text Topic can return, 63 characters.
    std::vector<unsigned char> buffer(2 + 64);
    // The baseline encodes each topic once into the same buffer, without requests, identifiers or
    // replies.
    auto encode = [&] {
        for (std::string const& topic : topics)
            benchmark::DoNotOptimize(MQTTProtocol::EncodeUtf8String(topic, buffer.data()));
    };
    double subscribeNs = 0;
    double encodeNs = 0;
    for (auto _ : state) {
        subscribeNs = ZVBenchTiming::NanosecondsPerCall(subscribe);
        encodeNs = ZVBenchTiming::NanosecondsPerCall(encode);
    }
    state.counters["ratio"] = subscribeNs / encodeNs;
    state.counters["subscribe_us"] = subscribeNs / 1000;
    state.counters["encode_us"] = encodeNs / 1000;
}
BENCHMARK(BM_SubscribeRequestsFor10000Topics)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
