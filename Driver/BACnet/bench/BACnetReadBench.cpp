// A ReadPropertyMultiple of 50 present-values built and its golden reply
// processed into the read's property values, against the bare encoding of
// the same request and the bare decoding of the same reply (every value into
// a BACnetValue) in the same run. The counter "ratio" is the transaction's
// time divided by the bare encode and decode; goal: at most 2.
#include "BACnetDecoder.h"
#include "BACnetEncoder.h"
#include "BACnetTag.h"
#include "BACnetTagChannel.h"
#include "BACnetTransactions.h"
#include "BACnetValue.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// The instance number goes into a single byte of each reply item, so this count can't exceed 256
// without changing the item layout.
constexpr unsigned int ObjectCount = 50;

// A channel whose driver log is at its usual level: no value or frame lines.
class QuietHost : public CFakeTransactionHost {
public:
    // The reply's items are logged at level 8 and above, so stopping at 6 keeps that formatting
    // out of the measured time.
    bool IsDriverLogLevelVerbose(int level) const override { return level <= 6; }
};

// The complex-ack of invoke id 1: each analog-input's present-value, a REAL.
std::vector<unsigned char> GoldenReply()
{
    std::vector<unsigned char> reply{0x30, 0x01, 0x0E};
    for (unsigned int i = 0; i < ObjectCount; ++i) {
        // Steps of a quarter are exact in binary and give each object its own value: entry 3
        // carries 20.75.
        float const value = 20.0f + static_cast<float>(i) / 4;
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Sixteen bytes per object: the identifier under context tag 0 (type 0, so it equals i),
        // then opening tag 1, property 85 (55h), and the REAL, high byte first, between tags 4E
        // and 4F. With the three header bytes the reply is 803 bytes long.
        unsigned char const item[] = {0x0C, 0x00, 0x00, 0x00, static_cast<unsigned char>(i), 0x1E, 0x29, 0x55, 0x4E,
                                      0x44, static_cast<unsigned char>(bits >> 24),
                                      static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
                                      static_cast<unsigned char>(bits), 0x4F, 0x1F};
        reply.insert(reply.end(), std::begin(item), std::end(item));
    }
    return reply;
}

void BM_ReadPropertyMultiple50AgainstBareEncodeDecode(benchmark::State& state)
{
    std::vector<unsigned char> const replyBytes = GoldenReply();
    IORxFrameByteArray const reply(replyBytes.data(), static_cast<unsigned int>(replyBytes.size()));
    QuietHost host;
    BACnetDeviceInformation info;
    // Without this flag the list would be read with one ReadProperty per entry, which this single
    // reply can't answer.
    info.SetSupportsReadPropertyMultiple(true);
    info.SetMaxAPDULengthAccepted(1476);
    size_t values = 0;

    auto transaction = [&] {
        // A new counter per call hands out 1 first, matching the reply's second byte. A counter
        // shared between calls would move on to 2, and the reply would be ignored.
        BACnetInvokeIDCounter ids;
        BACnetTransCSRReadProperties read(host, TagIdentification{}, nullptr, info, ids, 1234);
        for (unsigned int i = 0; i < ObjectCount; ++i)
            read.AddProperty(i, 85);
        IOTxFrameBuffer request;
        MessageHintsSend hints;
        // Building comes first because it takes the invoke id that the reply is matched against.
        read.BuildRequestFrame(0, request, hints);
        MessageHintsReceive receiveHints(0);
        unsigned int consumed = 0;
        read.ProcessReplyFrame(0, receiveHints, reply, consumed);
        values = read.GetPropertyValues().GetCount();
        benchmark::DoNotOptimize(values);
    };
    auto bare = [&] {
        IOTxFrameBuffer request;
        BACnetEncoder encoder(request);
        // The same header the transaction writes: confirmed request, maximum APDU code 4, invoke
        // id 1, service 14.
        request.PutUint8(0x00);
        request.PutUint8(0x04);
        request.PutUint8(0x01);
        request.PutUint8(0x0E);
        for (unsigned int i = 0; i < ObjectCount; ++i) {
            encoder.PutContextSpecificObjectIdentifier(0, i);
            encoder.PutBeginSequence(1);
            encoder.PutContextSpecificUnsignedInteger(0, 85);
            encoder.PutEndSequence(1);
        }
        // Starts at 3 to skip the reply's PDU type, invoke id and service.
        BACnetDecoder decoder(reply, 3, reply.GetLength());
        BACnetTag tag;
        BACnetValue value;
        size_t count = 0;
        while (decoder.ReadNextItem(tag)) {
            // Passes over the object identifier; the opening tag after it holds that object's
            // results.
            if (!tag.IsOpeningTag())
                continue;
            decoder.PushConstructedTag(tag);
            BACnetTag inner;
            while (decoder.ReadNextItem(inner)) {
                if (inner.IsContextTag(4) && inner.IsOpeningTag()) {
                    decoder.PushConstructedTag(inner);
                    BACnetTag item;
                    // One value object is overwritten each time, so the baseline pays for decoding
                    // but not for storing by object and property.
                    if (decoder.ReadNextItem(item) && value.SetFromBACnetTag(item, reply))
                        ++count;
                    decoder.PopConstructedTag();
                }
            }
            decoder.PopConstructedTag();
        }
        benchmark::DoNotOptimize(count);
    };
    double transactionNs = 0;
    double bareNs = 0;
    // Each iteration overwrites both times, so the counters report the last pair.
    for (auto _ : state) {
        transactionNs = ZVBenchTiming::NanosecondsPerCall(transaction);
        bareNs = ZVBenchTiming::NanosecondsPerCall(bare);
    }
    // Values are keyed by object and property, so 50 means every object was decoded from the one
    // reply.
    if (values != ObjectCount)
        state.SkipWithError("the reply did not give every value");
    state.counters["ratio"] = transactionNs / bareNs;
    state.counters["transaction_ns"] = transactionNs;
    state.counters["bare_ns"] = bareNs;
}
BENCHMARK(BM_ReadPropertyMultiple50AgainstBareEncodeDecode)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
