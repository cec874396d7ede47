// libFuzzer target for the Omron reply handling: arbitrary Host Link texts,
// FINS replies (both header forms) and FINS/TCP messages into every request
// of every Omron transaction; with bit 7 of byte 0 set, arbitrary datagrams
// into the FINS UDP server's routing instead (see FuzzUdpServer).
//
// Input: byte 0 picks the transaction (low 3 bits: 0 FINS poll, 1 Host Link
// poll, 2 read, 3 write, 4 bit write, 5 FINS clock, 6 Host Link clock, 7
// FINS/TCP init), bits 3-4 the protocol kind, bit 5 the full FINS header,
// bit 6 a flag address (TS) instead of DM. Bytes 1-2 give the item count of
// a read or write (up to 1023, so several parts). Then replies, each a
// 2-byte length and that many bytes; length 0xFFFF stands for a reply
// time-out. The transaction runs as the queue runs it until it finishes or
// the replies run out. Findings: a crash, a leak, a read or write outside a
// buffer, a transaction that finishes failed without a text, and one that
// asks for more requests than it has parts and steps.
#include "BaseTag.h"
#include "ConfigurationLock.h"
#include "DataAddressRegsOmron.h"
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "MetadataTagType.h"
#include "OmronFINSUdpServer.h"
#include "OmronModule.h"
#include "OmronTransactions.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TextInputZVString.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <arpa/inet.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(OmronReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

class FuzzRoutedTagType : public MetadataTagType {
public:
    FuzzRoutedTagType() : MetadataTagType(g_OmronModule, "OmronFuzzRoutedTag", 100, 0, nullptr, 0) {}
};

MetadataTagType const& RoutedType()
{
    static FuzzRoutedTagType type;
    return type;
}

// A tag that checks what the server routes to it.
class FuzzRoutedTag : public CBaseTag {
public:
    using CBaseTag::CBaseTag;
    MetadataTagType const& GetMetadataTagType() const override { return RoutedType(); }
    void OnRxRoutedData(uint8_t const*, unsigned int size) override
    {
        if (size < COmronFINSUdpServer::ShortestDatagram)
            std::abort();
    }
};

// The FINS UDP server with two tags and a detector registered, fed with
// operations from byte 1 on, each a byte and its arguments:
//   0 datagram: a sender byte (bit 0: peer address or another one; bits
//     1-2: the peer's port, 9600 or another one), a 2-byte length, the bytes
//   1 register a tag: network, node, static conversion flag
//   2 register the detector: network, node
//   3 unregister: network, node, unit
// Findings: a crash, a leak, an overflow, and a datagram shorter than 10
// bytes that reaches a tag or the detector.
void FuzzUdpServer(uint8_t const* data, size_t size)
{
    CDriverManager manager;
    CDataFormatSettings formats;
    COutputLogToString log;
    CDriverInstanceCollection collection(manager, nullptr, formats, 3, &log);
    TagIdentification const tags[] = {{11, 1}, {12, 1}};
    for (TagIdentification const& id : tags) {
        TagCreationContext context(collection, RoutedType(), "T" + std::to_string(id.m_TagId));
        context.m_Identification = id;
        CConfigurationWriteLock const write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(nullptr, new FuzzRoutedTag(context), TagConfigChangeClientCreate,
                                   TagConfiguration{100, {}, {}});
    }
    auto detector = std::make_shared<COmronFINSDetectorLink>([](uint8_t const*, unsigned int size) {
        if (size < COmronFINSUdpServer::ShortestDatagram)
            std::abort();
    });
    COmronFINSUdpServer server(nullptr, collection, manager, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(9601);
    unsigned int registrations = 0;
    for (size_t at = 1; at < size;) {
        uint8_t const op = data[at++] & 3;
        if (op == 0) {
            if (size - at < 3)
                break;
            uint8_t const sender = data[at];
            size_t const length = data[at + 1] | data[at + 2] << 8;
            at += 3;
            size_t const take = length < size - at ? length : size - at;
            sockaddr_in from = peer;
            if ((sender & 1) != 0)
                from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
            from.sin_port = htons((sender & 6) == 0 ? 9601 : (sender & 6) == 2 ? 9600 : 9700);
            server.OnRxData(-1, &from, sizeof from, data + at, static_cast<unsigned int>(take));
            at += take;
        } else if (size - at >= 2) {
            uint8_t const network = data[at];
            uint8_t const node = data[at + 1];
            at += 2;
            if (op == 1 && at < size && registrations < 600) {
                ++registrations;
                server.RegisterFINSForwardToTag(network, node, tags[node & 1], &peer, (data[at++] & 1) != 0);
            } else if (op == 2 && registrations < 600) {
                ++registrations;
                server.RegisterFINSForwardToDeviceDetector(network, node, detector);
            } else if (op == 3 && at < size) {
                server.UnRegisterFINSForward(OmronFINSEndPoint(network, node, data[at++]));
            }
        } else {
            break;
        }
    }
    collection.StopDriverInstances(log);
}

ZV_FUZZ_TARGET(OmronReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size >= 1 && (data[0] & 0x80) != 0) {
        FuzzUdpServer(data, size);
        return 0;
    }
    if (size < 3)
        return 0;
    unsigned int const count = (data[1] | data[2] << 8) & 0x3FF;
    COmronPLCAddress plc;
    plc.m_ProtocolKind = static_cast<uint8_t>((data[0] >> 3) & 3);
    plc.m_bNetworkHeader = (data[0] & 0x20) != 0;
    plc.m_Destination = {1, 2, 3};
    plc.m_Source = {0, 7, 0};
    plc.m_ServiceId = 0x42;
    DataAddressRegsOmron address;
    TextInputZVString in((data[0] & 0x40) != 0 ? "TS5" : "DM10.03", "fuzz");
    address.ParseAddress(in);
    std::vector<uint16_t> const words(count, 0x5A5A);
    CFakeTransactionHost host;
    TagIdentification const tag{};
    std::unique_ptr<CChannelTrans> transaction;
    switch (data[0] & 7) {
    case 0:
        transaction = std::make_unique<COmronTransPollFINSDevice>(host, tag, plc, OmronFINSPollModelAndStatus, nullptr);
        break;
    case 1:
        transaction = std::make_unique<COmronTransPollHostLinkDevice>(host, tag, plc, true, true, nullptr);
        break;
    case 2:
        transaction = std::make_unique<COmronTransRead>(host, tag, plc, address, count, nullptr);
        break;
    case 3:
        transaction = std::make_unique<COmronTransWrite>(host, tag, plc, address, count, words.data(), nullptr);
        break;
    case 4:
        transaction = std::make_unique<COmronTransWriteBit>(host, tag, plc, address, true, nullptr);
        break;
    case 5:
        transaction = std::make_unique<COmronTransSetClockFINS>(host, tag, plc, nullptr, 0, nullptr);
        break;
    case 6:
        transaction = std::make_unique<COmronTransSetClockHostLink>(host, tag, plc, nullptr, 0, nullptr);
        break;
    default:
        transaction = std::make_unique<COmronTransTCPInit>(host, tag, uint8_t{0});
        break;
    }
    if (!transaction->BeginTransaction(1))
        return 0;
    // Requests a transaction may ask for: its parts (30 items at least per
    // part) and the poll's six steps. A refused FINS reply repeats a request
    // without moving on, so those do not count.
    unsigned int const maxSteps = (count + 29) / 30 + 6;
    unsigned int moves = 0;
    bool finished = false;
    unsigned int step = 0;
    for (size_t at = 3; at < size && !finished;) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction->BuildRequestFrame(step, frame, hints);
        if (size - at < 2)
            break;
        size_t const length = data[at] | data[at + 1] << 8;
        at += 2;
        if (length == 0xFFFF) {
            finished = transaction->ProcessReplyFailure(step, 2);
            continue;
        }
        size_t const take = length < size - at ? length : size - at;
        IORxFrameByteArray reply(data + at, static_cast<unsigned int>(take));
        at += take;
        MessageHintsReceive receiveHints(0);
        unsigned int consumed = static_cast<unsigned int>(take);
        finished = transaction->ProcessReplyFrame(step, receiveHints, reply, consumed);
        IOTxFrameBuffer again;
        MessageHintsSend againHints;
        if (!finished) {
            ++step;
            transaction->BuildRequestFrame(step, again, againHints);
            bool same = again.GetLength() == frame.GetLength();
            for (unsigned int i = 0; same && i < frame.GetLength(); ++i)
                same = again.GetByte(i) == frame.GetByte(i);
            if (!same && ++moves > maxSteps)
                std::abort();
        }
    }
    if (finished && !transaction->IsSuccess() && transaction->GetErrorText().empty())
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
