// libFuzzer target for the MQTT client's reply paths: arbitrary packets into
// every transaction's reply handling and, as unsolicited PUBLISHes, into a
// topic table whose topics are then read through a selector.
//
// Input: byte 0 picks the receiver (low 3 bits: 0 CONNECT, 1 PING,
// 2 PUBLISH, 3 SUBSCRIBE of three topics at a maximum size of 64,
// 4 UNSUBSCRIBE, 5 DISCONNECT, 6 and 7 the topic table). Then packets, each a
// length byte and that many bytes. Findings: a crash, a leak, a read outside
// a buffer, an exception, and a transaction that finishes without a result.
#include "../tests/MQTTTransactionRunner.h"

#include "DataAddressMQTTTopic.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "MQTTPacketIdAllocator.h"
#include "MQTTPublishPacket.h"
#include "MQTTTopicTable.h"
#include "MQTTTransConnect.h"
#include "MQTTTransDisconnect.h"
#include "MQTTTransPing.h"
#include "MQTTTransPublish.h"
#include "MQTTTransSubscribe.h"
#include "MQTTTransUnsubscribe.h"
#include "TextInputZVString.h"
#include "Value.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

void FeedTopicTable(std::vector<mqtt_test::Bytes> const& packets)
{
    MQTTTopicTable table(4096);
    CZVTimestamp const now = CZVTimestamp::UTCNow();
    char const* const addresses[] = {"a", "a/b#JSONata(v)", "c#Line(2)", "d#CSV(B1)"};
    std::vector<std::unique_ptr<DataAddressMQTTTopic>> parsed;
    for (uintptr_t i = 0; i < sizeof addresses / sizeof addresses[0]; ++i) {
        auto address = std::make_unique<DataAddressMQTTTopic>();
        TextInputZVString in(addresses[i], "Address");
        if (!address->ParseAddress(in))
            std::abort();
        table.AddNewTopic(reinterpret_cast<CBaseTagDataPoint*>((i + 1) * 16), address->GetReadTopic(), now);
        parsed.push_back(std::move(address));
    }
    MQTTTopicTable::Change const change = table.ScanTopicMapForChanges(true);
    std::vector<std::pair<std::string, uint8_t>> codes;
    for (std::string const& topic : change.m_Topics)
        codes.emplace_back(topic, 0);
    table.OnSubscribeComplete(change.m_Token, true, codes, now);
    for (mqtt_test::Bytes const& packet : packets) {
        IORxFrameByteArray const frame(packet.data(), static_cast<unsigned int>(packet.size()));
        std::string topic;
        std::string payload;
        if (!MQTTPublishPacket::Parse(frame, topic, payload))
            continue;
        std::vector<CBaseTagDataPoint*> tags;
        table.ProcessPublish(topic, payload.data(), payload.size(), now, tags);
        for (auto const& address : parsed) {
            CValue value;
            IOQualityTimestampStatus status;
            table.ReadTopic(address->GetReadTopic(), address->GetReadSelector(), value, status);
        }
    }
}

ZV_FUZZ_INITIALIZE(MQTTPacketsFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(MQTTPacketsFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<mqtt_test::Bytes> packets;
    for (size_t at = 1; at < size;) {
        size_t const length = data[at++];
        size_t const take = length < size - at ? length : size - at;
        packets.emplace_back(data + at, data + at + take);
        at += take;
    }
    unsigned int const receiver = data[0] & 7;
    if (receiver >= 6) {
        FeedTopicTable(packets);
        return 0;
    }
    CFakeTransactionHost host;
    auto ids = std::make_shared<MQTTPacketIdAllocator>();
    TagIdentification const tag{1, 1};
    std::unique_ptr<CChannelTrans> transaction;
    switch (receiver) {
    case 0:
        transaction = std::make_unique<MQTTTransConnect>(host, tag, 45, "ZVFUZZ", "will", "Offline", "user", "");
        break;
    case 1:
        transaction = std::make_unique<MQTTTransPing>(host, tag);
        break;
    case 2:
        transaction = std::make_unique<MQTTTransPublish>(host, tag, 6, "a/b", "42", 4096);
        break;
    case 3: {
        auto subscribe = std::make_unique<MQTTTransSubscribe>(host, tag, ids, 64);
        for (char const* topic : {"plant/line/sensor-01", "plant/line/sensor-02", "plant/line/sensor-03"})
            subscribe->AddTopic(topic);
        transaction = std::move(subscribe);
        break;
    }
    case 4: {
        auto unsubscribe = std::make_unique<MQTTTransUnsubscribe>(host, tag, ids, 4096);
        unsubscribe->AddTopic("a");
        transaction = std::move(unsubscribe);
        break;
    }
    default:
        transaction = std::make_unique<MQTTTransDisconnect>(host, tag);
        break;
    }
    mqtt_test::TransactionRun const run = mqtt_test::RunTransaction(*transaction, packets);
    // A finished transaction has a result: success, or a failure with text.
    if (run.m_bFinished && !transaction->IsSuccess() && transaction->GetErrorText().empty())
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
