// One 222-byte read part (the most a 240-byte PDU carries) built and
// processed on an ISO-on-TCP golden reply, against the kit's fake read
// transaction taking the same 222 bytes (111 words) in the same run,
// reported in the counter "ratio" (the S7 read's time divided by the fake
// read's; goal: at most 1.5).
#include "DataAddressRegsSiemensS7.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "SiemensS7TransReadBytes.h"
#include "TextInputZVString.h"
#include "TransactionAllocatorUint16.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned int PartBytes = 222;

// The reply to the request with that reference: TPKT, COTP DT, an
// acknowledgement with data of one item holding the bytes.
std::vector<unsigned char> ReadReply(uint16_t reference, std::vector<unsigned char> const& bytes)
{
    unsigned int const dataLength = 4 + static_cast<unsigned int>(bytes.size());
    unsigned int const total = 7 + 12 + 2 + dataLength;
    std::vector<unsigned char> frame = {0x03, 0x00, static_cast<unsigned char>(total >> 8),
                                        static_cast<unsigned char>(total), 0x02, 0xF0, 0x80,
                                        0x32, 0x03, 0x00, 0x00, static_cast<unsigned char>(reference >> 8),
                                        static_cast<unsigned char>(reference), 0x00, 0x02,
                                        static_cast<unsigned char>(dataLength >> 8),
                                        static_cast<unsigned char>(dataLength), 0x00, 0x00, 0x04, 0x01,
                                        0xFF, 0x04, static_cast<unsigned char>((bytes.size() * 8) >> 8),
                                        static_cast<unsigned char>(bytes.size() * 8)};
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    return frame;
}

void BM_ReadPart222Bytes(benchmark::State& state)
{
    DataAddressRegsSiemensS7 address;
    TextInputZVString in("DB10.100", "Address");
    address.ParseAddress(in);
    PDUProtocolParameters parameters;
    parameters.m_Protocol = PDUProtocolParameters::ProtocolISOTCP;
    parameters.m_MaximumPDULength = 240;
    std::vector<unsigned char> bytes(PartBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    // The allocator restarts each call, so the reference is always 1.
    std::vector<unsigned char> const reply = ReadReply(1, bytes);

    std::vector<uint16_t> words(PartBytes / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    std::vector<unsigned char> const fakeReply = CFakeReadTrans::Reply(words);

    CFakeTransactionHost host;
    auto run = [](CChannelTrans& transaction, std::vector<unsigned char> const& answer) {
        transaction.BeginTransaction(1);
        IOTxFrameBuffer request;
        request.ResetTxFrame();
        MessageHintsSend requestHints;
        transaction.BuildRequestFrame(0, request, requestHints);
        IORxFrameByteArray const frame(answer.data(), static_cast<unsigned int>(answer.size()));
        MessageHintsReceive hints(0);
        unsigned int consumed = frame.GetLength();
        transaction.ProcessReplyFrame(0, hints, frame, consumed);
    };
    auto read = [&] {
        TransactionAllocatorUint16 allocator;
        SiemensS7TransReadBytes transaction(host, {}, parameters, allocator, address, PartBytes);
        run(transaction, reply);
        benchmark::DoNotOptimize(transaction.GetBytes().data());
    };
    auto fake = [&] {
        CFakeReadTrans transaction(host, {}, PartBytes / 2);
        run(transaction, fakeReply);
        benchmark::DoNotOptimize(transaction.GetWords().data());
    };
    double readNs = 0;
    double fakeNs = 0;
    for (auto _ : state) {
        readNs = ZVBenchTiming::NanosecondsPerCall(read);
        fakeNs = ZVBenchTiming::NanosecondsPerCall(fake);
    }
    state.counters["ratio"] = readNs / fakeNs;
    state.counters["read_ns"] = readNs;
    state.counters["fake_ns"] = fakeNs;
}
BENCHMARK(BM_ReadPart222Bytes)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
