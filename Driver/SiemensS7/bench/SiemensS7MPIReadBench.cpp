// One 222-byte read part through the MPI application layer (request, the
// PLC's acknowledgement, its data message, our acknowledgement: every step
// built and processed) against the same read part through ISO-on-TCP in the
// same run, reported in the counter "ratio" (MPI time divided by ISO-on-TCP
// time; goal: at most 2).
#include "DataAddressRegsSiemensS7.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "SiemensS7MPI.h"
#include "SiemensS7TransReadBytes.h"
#include "TextInputZVString.h"
#include "TransactionAllocatorUint16.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// A 240-byte PDU less 18 bytes of header, parameters and item header leaves 222, so the whole read
// fits one request and one reply.
constexpr unsigned int MPIBenchPartBytes = 222;

// The reply PDU of the read: an acknowledgement with data of one item.
std::vector<unsigned char> MPIBenchReplyPDU(uint16_t reference, std::vector<unsigned char> const& bytes)
{
    // The 4 counts the item's own header (FF 04 and a two-byte length); 222 bytes give 226, sent
    // as 00 E2.
    unsigned int const dataLength = 4 + static_cast<unsigned int>(bytes.size());
    // The data length above is in bytes, but the item's length is in bits: 222 bytes become 1776,
    // sent as 06 F0. The reference must equal the request's, high byte first.
    std::vector<unsigned char> pdu = {0x32, 0x03, 0x00, 0x00, static_cast<unsigned char>(reference >> 8),
                                      static_cast<unsigned char>(reference), 0x00, 0x02,
                                      static_cast<unsigned char>(dataLength >> 8),
                                      static_cast<unsigned char>(dataLength), 0x00, 0x00, 0x04, 0x01,
                                      0xFF, 0x04, static_cast<unsigned char>((bytes.size() * 8) >> 8),
                                      static_cast<unsigned char>(bytes.size() * 8)};
    pdu.insert(pdu.end(), bytes.begin(), bytes.end());
    return pdu;
}

// Runs every step, answering each with the next reply.
void MPIBenchRun(CChannelTrans& transaction, std::vector<std::vector<unsigned char>> const& replies)
{
    transaction.BeginTransaction(1);
    // The index serves as both the step number and the reply's position, so the replies must stand
    // in step order. The loop ends early once the transaction reports that it has finished.
    for (unsigned int step = 0; step < replies.size(); ++step) {
        IOTxFrameBuffer request;
        request.ResetTxFrame();
        MessageHintsSend requestHints;
        transaction.BuildRequestFrame(step, request, requestHints);
        IORxFrameByteArray const frame(replies[step].data(), static_cast<unsigned int>(replies[step].size()));
        MessageHintsReceive hints(0);
        unsigned int consumed = frame.GetLength();
        if (transaction.ProcessReplyFrame(step, hints, frame, consumed))
            return;
    }
}

void BM_MPIReadPart222Bytes(benchmark::State& state)
{
    DataAddressRegsSiemensS7 address;
    TextInputZVString in("DB10.100", "Address");
    address.ParseAddress(in);
    std::vector<unsigned char> bytes(MPIBenchPartBytes);
    // 37 is odd, so the 222 values are all different (11, 48, 85 and so on, modulo 256).
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    // Each run starts a fresh allocator and message numbering: reference 1,
    // message number 0.
    std::vector<unsigned char> const pdu = MPIBenchReplyPDU(1, bytes);

    PDUProtocolParameters mpi;
    mpi.m_Protocol = PDUProtocolParameters::ProtocolMPIAppLayer;
    mpi.m_MaximumPDULength = 240;
    mpi.m_MPI.m_PLCAddress = 2;
    mpi.m_MPI.m_SourceConnection = 20;
    mpi.m_MPI.m_DestinationConnection = 3;
    // 0x14 and 0x03 are the connections 20 and 3 set above, ours first because the PLC is the
    // sender. The PDU starts at offset 6, which puts its reference at offset 10.
    std::vector<unsigned char> data = {0x00, 0x0C, 0x14, 0x03, 0xF1, 0x09};
    data.insert(data.end(), pdu.begin(), pdu.end());
    // The first reply acknowledges message number 0 in its last byte. The last is empty because
    // that step only sends our acknowledgement and nothing comes back.
    std::vector<std::vector<unsigned char>> const mpiReplies = {
        {0x00, 0x0C, 0x14, 0x03, 0xB0, 0x01, 0x00}, data, {}};

    PDUProtocolParameters iso;
    iso.m_Protocol = PDUProtocolParameters::ProtocolISOTCP;
    iso.m_MaximumPDULength = 240;
    // 4 bytes of TPKT and 3 of COTP precede the PDU, and the TPKT length counts itself: 7 + 240 =
    // 247, sent as 00 F7.
    unsigned int const total = 7 + static_cast<unsigned int>(pdu.size());
    std::vector<unsigned char> tcp = {0x03, 0x00, static_cast<unsigned char>(total >> 8),
                                      static_cast<unsigned char>(total), 0x02, 0xF0, 0x80};
    tcp.insert(tcp.end(), pdu.begin(), pdu.end());
    std::vector<std::vector<unsigned char>> const isoReplies = {tcp};

    CFakeTransactionHost host;
    bool mpiOk = false;
    auto readMPI = [&] {
        TransactionAllocatorUint16 allocator;
        SiemensS7MPIMessageNumberMap numbers;
        // The map lives only for this call, so the pointer is set anew before the transaction
        // takes the parameters.
        mpi.m_MPI.m_pMessageNumbers = &numbers;
        SiemensS7TransReadBytes transaction(host, {}, mpi, allocator, address, MPIBenchPartBytes);
        MPIBenchRun(transaction, mpiReplies);
        // Each call overwrites the flag, so the check after the loop sees the outcome of the last
        // call.
        mpiOk = transaction.IsSuccess();
        benchmark::DoNotOptimize(transaction.GetBytes().data());
    };
    auto readISO = [&] {
        TransactionAllocatorUint16 allocator;
        SiemensS7TransReadBytes transaction(host, {}, iso, allocator, address, MPIBenchPartBytes);
        MPIBenchRun(transaction, isoReplies);
        benchmark::DoNotOptimize(transaction.GetBytes().data());
    };
    double mpiNs = 0;
    double isoNs = 0;
    for (auto _ : state) {
        // Each iteration replaces both times, so the counters show the last of the three.
        mpiNs = ZVBenchTiming::NanosecondsPerCall(readMPI);
        isoNs = ZVBenchTiming::NanosecondsPerCall(readISO);
    }
    if (!mpiOk)
        state.SkipWithError("the MPI read did not succeed");
    state.counters["ratio"] = mpiNs / isoNs;
    state.counters["mpi_ns"] = mpiNs;
    state.counters["iso_tcp_ns"] = isoNs;
}
BENCHMARK(BM_MPIReadPart222Bytes)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
