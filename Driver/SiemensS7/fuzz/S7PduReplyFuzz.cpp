// libFuzzer target for the S7 transactions and the PDU layer under them:
// arbitrary ISO-on-TCP, PPI and MPI replies into every step of every kind of
// transaction, arbitrary COTP confirms and disconnects into the ISO connect
// and disconnect, arbitrary bytes as S7 string headers, and arbitrary MPI
// adapter replies, unsolicited frames and application messages (either
// address prefix) into the adapter and connection transactions and the
// unsolicited filter.
//
// Input: byte 0 bit 7 set: the MPI link (below). Else byte 0 picks the
// transaction (mod 8: negotiate, poll, read bytes,
// write bit, write bytes, set clock, ISO connect or (byte 1 odd) disconnect,
// string), in bits 4-5 (mod 3) the transport
// (MPI application layer, PPI, ISO-on-TCP) and in bit 6 the extended MPI
// address prefix; byte 1 the byte count of reads
// and writes (1 + 4 n) and the poll method (mod 4); byte 2 the PDU length
// (29 + 4 n) and byte 3 the area (mod 5: I, Q, M, DB, V) and data block. Then replies, each: a flag byte
// (bit 0: write the request's PDU reference into the reply where the
// transport carries it; bit 1: no reply, a time-out), a length and that many
// bytes. Each step is built, then answered, until the transaction finishes
// or the replies run out. A string reads the bytes after byte 3 at the
// offset in byte 1 and writes the text it found into a string of the
// maximum in byte 2. The MPI link: byte 1 picks the adapter or connection
// transaction (mod 9), byte 2 bit 0 the extended prefix; then replies, each
// a length and that many bytes, into the transaction's steps and the
// unsolicited filter. Findings: a crash, a leak, a read outside the
// reply, an exception escaping the plug-in.
#include "DataAddressRegsSiemensS7.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "SiemensS7MPI.h"
#include "SiemensS7TransMPI.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransPollPLC.h"
#include "SiemensS7TransReadBytes.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TransSetClock.h"
#include "SiemensS7TransTcpConnect.h"
#include "SiemensS7TransWriteBit.h"
#include "SiemensS7TransWriteBytes.h"
#include "TransactionAllocatorUint16.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(S7PduReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

// Where the PDU reference sits in a reply of each transport (MPI: in the
// data message after 00 0C dst src F1 n; PPI: after 68 LE LEr 68 DA SA FC;
// ISO-on-TCP: after TPKT, LI, DT, EOT); the extended MPI prefix adds 2.
constexpr size_t ReferenceOffset[] = {10, 11, 11};

// Adapter commands and connection messages, with each reply also offered
// to the unsolicited filter: a frame it marks must read as a disconnect.
int FuzzMpiLink(uint8_t const* data, size_t size)
{
    CFakeTransactionHost host;
    SiemensS7MPIMessageNumberMap numbers;
    MPIAppLayerParameters mpi;
    mpi.m_ExtendedAddress = data[2] & 1;
    mpi.m_PLCAddress = data[3];
    mpi.m_SourceConnection = 20;
    mpi.m_DestinationConnection = 3;
    mpi.m_pMessageNumbers = &numbers;
    std::unique_ptr<CChannelTrans> transaction;
    switch (data[1] % 9) {
    case 0:
        transaction = std::make_unique<SiemensS7TransMPIResetAdapter>(host, TagIdentification{}, false);
        break;
    case 1:
        transaction = std::make_unique<SiemensS7TransMPIResetAdapter>(host, TagIdentification{}, true);
        break;
    case 2:
        transaction = std::make_unique<SiemensS7TransMPIConfigureAdapter>(host, TagIdentification{}, data[3],
                                                                          data[2] >> 1, data[3], data[2] & 2);
        break;
    case 3:
        transaction = std::make_unique<SiemensS7TransMPISetupTSAdapter>(host, TagIdentification{});
        break;
    case 4:
        transaction = std::make_unique<SiemensS7TransMPIListReachablePartners>(host, TagIdentification{});
        break;
    case 5:
        transaction = std::make_unique<SiemensS7TransMPIDisconnectAdapter>(host, TagIdentification{});
        break;
    case 6:
        transaction = std::make_unique<SiemensS7TransMPIConnectPLC>(host, TagIdentification{}, mpi);
        break;
    case 7:
        transaction = std::make_unique<SiemensS7TransMPIDisconnectPLC>(host, TagIdentification{}, mpi);
        break;
    default:
        transaction = std::make_unique<SiemensS7TransMPIResetApplicationLayer>(host, TagIdentification{}, mpi);
        break;
    }
    SiemensS7MPIUnsolicitedMessageFilter const filter;
    transaction->BeginTransaction(1);
    for (size_t at = 4, step = 0; at < size; ++step) {
        size_t const length = data[at++];
        size_t const take = length < size - at ? length : size - at;
        IOTxFrameBuffer request;
        request.ResetTxFrame();
        MessageHintsSend requestHints;
        transaction->BuildRequestFrame(static_cast<unsigned int>(step), request, requestHints);
        IORxFrameByteArray const frame(data + at, static_cast<unsigned int>(take));
        at += take;
        SiemensS7MPIUnsolicitedFrame fields;
        if (filter.IsRxFrameUnsolicited(frame) && !(fields.Read(frame) && fields.IsDisconnect()))
            std::abort();
        SiemensS7MPIVersionString version;
        version.SetFromResetAdapterResponse(frame);
        std::string text;
        unsigned int code = 0;
        version.GetError(text, code);
        MessageHintsReceive hints(0);
        unsigned int consumed = frame.GetLength();
        if (transaction->ProcessReplyFrame(static_cast<unsigned int>(step), hints, frame, consumed))
            break;
    }
    return 0;
}

// Replies (length byte, bytes) into the COTP connect or disconnect.
int FuzzIsoConnection(uint8_t const* data, size_t size)
{
    CFakeTransactionHost host;
    SiemensTransferServiceAccessPoint source;
    SiemensTransferServiceAccessPoint destination;
    source.SetData(data + 2, 1 + data[2] % 2);
    destination.SetData(data + 1, 2);
    std::unique_ptr<CChannelTrans> transaction;
    if ((data[1] & 1) != 0)
        transaction = std::make_unique<SiemensS7TransTcpDisconnect>(host, TagIdentification{}, data[2], data[3]);
    else
        transaction = std::make_unique<SiemensS7TransTcpConnect>(host, TagIdentification{}, source, destination);
    transaction->BeginTransaction(1);
    for (size_t at = 4, step = 0; at < size; ++step) {
        size_t const length = data[at++];
        size_t const take = length < size - at ? length : size - at;
        IOTxFrameBuffer request;
        request.ResetTxFrame();
        MessageHintsSend requestHints;
        transaction->BuildRequestFrame(static_cast<unsigned int>(step), request, requestHints);
        IORxFrameByteArray const frame(data + at, static_cast<unsigned int>(take));
        at += take;
        MessageHintsReceive hints(0);
        unsigned int consumed = frame.GetLength();
        if (transaction->ProcessReplyFrame(static_cast<unsigned int>(step), hints, frame, consumed))
            break;
    }
    return 0;
}

// A string read from the bytes after the header, written back: what is read
// never passes the bytes, and what is written is the maximum + 2 bytes.
int FuzzString(uint8_t const* data, size_t size)
{
    std::string text;
    unsigned int const bytes = static_cast<unsigned int>(size - 4);
    int const code = SiemensS7TagPLC::GetS7StringValue(data + 4, bytes, data[1], text);
    if (code == 0 && (data[1] + 2u + text.size() > bytes || text.size() > data[4 + data[1]]))
        std::abort();
    if (SiemensS7TagPLC::BuildS7String(text, data[2]).size() != data[2] + 2u)
        std::abort();
    return 0;
}

ZV_FUZZ_TARGET(S7PduReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size < 4)
        return 0;
    if ((data[0] & 0x80) != 0)
        return FuzzMpiLink(data, size);
    SiemensS7MPIMessageNumberMap numbers;
    PDUProtocolParameters parameters;
    parameters.m_Protocol = static_cast<uint8_t>(((data[0] >> 4) & 3) % 3);
    parameters.m_MPI.m_ExtendedAddress = (data[0] >> 6) & 1;
    parameters.m_MPI.m_PLCAddress = 2;
    parameters.m_MPI.m_SourceConnection = 20;
    parameters.m_MPI.m_DestinationConnection = 3;
    parameters.m_MPI.m_pMessageNumbers = &numbers;
    parameters.m_MaximumPDULength = static_cast<uint16_t>(29 + 4 * data[2]);
    parameters.m_PPI.m_DestinationAddress = 2;
    unsigned int const count = 1 + 4u * data[1];
    DataAddressRegsSiemensS7 address;
    address.SetAddressType(static_cast<unsigned char>(data[3] % 5));
    address.SetFieldValue(0, data[3]);
    address.SetFieldValue(1, 10);
    std::vector<uint8_t> const bytes(count, 0x5A);

    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator(static_cast<uint16_t>(data[1] << 8 | data[2]));
    std::unique_ptr<CChannelTrans> transaction;
    SiemensS7ProtocolPDU* pdu = nullptr;
    auto make = [&](auto* made) {
        transaction.reset(made);
        pdu = made;
    };
    switch (data[0] % 8) {
    case 0:
        make(new SiemensS7TransNegotiatePDUSize(host, {}, parameters, allocator));
        break;
    case 1:
        make(new SiemensS7TransPollPLC(host, {}, parameters, allocator, data[1] % 4));
        break;
    case 2:
        make(new SiemensS7TransReadBytes(host, {}, parameters, allocator, address, count));
        break;
    case 3:
        make(new SiemensS7TransWriteBit(host, {}, parameters, allocator, address, (data[1] & 1) != 0));
        break;
    case 4:
        make(new SiemensS7TransWriteBytes(host, {}, parameters, allocator, address, count, bytes.data()));
        break;
    case 5:
        make(new SiemensS7TransSetClock(host, {}, parameters, allocator, nullptr, data[1] & 1));
        break;
    case 6:
        return FuzzIsoConnection(data, size);
    default:
        return FuzzString(data, size);
    }
    if (!transaction->BeginTransaction(1))
        return 0;
    unsigned int step = 0;
    for (size_t at = 4; at + 2 <= size; ++step) {
        uint8_t const flags = data[at];
        size_t const length = data[at + 1];
        at += 2;
        size_t const take = length < size - at ? length : size - at;
        IOTxFrameBuffer request;
        request.ResetTxFrame();
        MessageHintsSend requestHints;
        transaction->BuildRequestFrame(step, request, requestHints);
        std::vector<uint8_t> reply(data + at, data + at + take);
        at += take;
        size_t const reference = ReferenceOffset[parameters.m_Protocol] +
                                 (parameters.m_Protocol == 0 && parameters.m_MPI.m_ExtendedAddress != 0 ? 2 : 0);
        if ((flags & 1) != 0 && reply.size() >= reference + 2) {
            reply[reference] = static_cast<uint8_t>(pdu->GetPDUReference() >> 8);
            reply[reference + 1] = static_cast<uint8_t>(pdu->GetPDUReference());
        }
        bool finished = false;
        if ((flags & 2) != 0) {
            finished = transaction->ProcessReplyFailure(step, 2);
        } else {
            IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
            MessageHintsReceive hints(0);
            unsigned int consumed = frame.GetLength();
            finished = transaction->ProcessReplyFrame(step, hints, frame, consumed);
        }
        if (finished)
            break;
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
