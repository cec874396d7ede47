// libFuzzer target for the PCCC replies: arbitrary reply frames into every
// round of every Allen-Bradley transaction, on each of the links that carry
// PCCC (DF1 full and half duplex, CSP v4), and arbitrary configuration files
// and I/O tables into the PLC data-file layout.
//
// Also the EtherNet/IP side: SendRRData replies (encapsulation status, item
// count, items, CIP status) into the same transactions, the identity poll
// and RegisterSession, and CIP over PCCC on DF1 with fragmented replies.
//
// And the Logix side: symbol listing replies (symbols, template attributes,
// template members) into the listing's three stages, class-AC replies, Read
// Tag replies (fragments included) of a structure and of an elementary
// symbol with the read value decoded as the data source decodes it, and
// Write Tag replies.
//
// Input: byte 0 picks what is fed (bits 0-2: poll, word read, word write,
// bit write, configuration read, set clock, CSP v4 connect, data-file
// layout; with bit 7 set: 0 and 7 the CIP identity poll, 1 the Logix symbol
// listing, 2 class AC, 3 Read Tag of a structure, 4 Read Tag of the
// elementary type byte 1 picks, decoded at the offset and bit byte 1 also
// gives, 5 Write Tag of 1 + byte 1 x 2 bytes, 6 RegisterSession), the link
// kind (bits 3-4:
// DF1 full or half duplex, CSP v4, EtherNet/IP), typed logical addressing
// and on EtherNet/IP the interface module (bit 5) and whether DF1 and CSP v4
// replies get the request's TNS (bit 6, so that the data checks are
// reached). Byte 1: the word count (1 + byte: up to
// seven parts), or the configuration file type (mod 4). Then replies, each a
// length byte and that many bytes, answering the rounds in turn until the
// transaction finishes or the replies run out; for the data-file layout the
// rest is the configuration file, whose I/O table length picks how much of
// it is the I/O table too. Findings: a crash, a leak, a read outside a
// buffer.
#include "AllenBradleyIODataSourceLogixTags.h"
#include "AllenBradleyTransCSPv4Connect.h"
#include "AllenBradleyTransEIPRegisterSession.h"
#include "AllenBradleyTransFileRead.h"
#include "AllenBradleyTransFileReadConfig.h"
#include "AllenBradleyTransFileSetClock.h"
#include "AllenBradleyTransFileWrite.h"
#include "AllenBradleyTransFileWriteBit.h"
#include "AllenBradleyTransLogixListTags.h"
#include "AllenBradleyTransLogixReadClassAC.h"
#include "AllenBradleyTransLogixTagServices.h"
#include "AllenBradleyTransPoll.h"
#include "CAllenBradleyPLCDataFileInfo.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "Value.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

void FeedDataFileLayout(uint8_t type, uint8_t const* data, size_t size)
{
    IORxFrameByteArray const frame(data, static_cast<unsigned int>(size));
    CAllenBradleyPLCDataFileInfo info;
    info.SetConfigFileType(type);
    info.AllocateConfigData(static_cast<unsigned int>(size));
    info.SetConfigData(0, static_cast<unsigned int>(size), frame);
    unsigned int const ioTable = std::min<unsigned int>(info.GetIOTableSize(), static_cast<unsigned int>(size));
    info.AllocateIOTableData(ioTable);
    info.SetIOTableData(0, ioTable, frame);
    info.TranslateIOTable();
    COutputLogNull log;
    info.DumpConfig(log);
    CAllenBradleyPLCDataFileInfo const copy = info;
    (void)copy;
}

// The elementary types a Read Tag may be of (byte 1 picks one).
constexpr uint16_t ABFuzzLogixTypes[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
                                         0xC9, 0xCA, 0xCB, 0xD1, 0xD2, 0xD3, 0xD4, 0xDA};

DataAddressABLogixTag ABFuzzLogixAddress()
{
    DataAddressABLogixTag address;
    TextInputZVString in("Line[3].Tank.Level", "DataAddress");
    address.ParseAddress(in);
    return address;
}

std::unique_ptr<CChannelTrans> MakeLogixTransaction(unsigned int what, uint8_t option, CFakeTransactionHost& host,
                                                    AllenBradleyProtocolParameters const& parameters,
                                                    CAllenBradleyTNS& tns)
{
    uint16_t const type = ABFuzzLogixTypes[option % std::size(ABFuzzLogixTypes)];
    AllenBradleyLogixTypeInfo const elementary{0, type, 0, AllenBradleyLogixType::GetBuiltinTypeSize(type)};
    AllenBradleyLogixTypeInfo const structure{1, 0x1F01, 0x100, 88};
    switch (what) {
    case 1:
        return std::make_unique<AllenBradleyTransLogixListTags>(host, TagIdentification{}, parameters, tns, nullptr);
    case 2:
        return std::make_unique<AllenBradleyTransLogixReadClassAC>(host, TagIdentification{}, parameters, tns,
                                                                   nullptr);
    case 3:
        return std::make_unique<AllenBradleyTransLogixReadTagService>(host, TagIdentification{}, parameters, tns,
                                                                      nullptr, ABFuzzLogixAddress(), structure);
    case 4:
        return std::make_unique<AllenBradleyTransLogixReadTagService>(host, TagIdentification{}, parameters, tns,
                                                                      nullptr, ABFuzzLogixAddress(), elementary);
    default:
        return std::make_unique<AllenBradleyTransLogixWriteTagService>(
            host, TagIdentification{}, parameters, tns, nullptr, ABFuzzLogixAddress(), 1, structure,
            std::vector<uint8_t>(1u + option * 2u, 0xA5));
    }
}

// What the data source does with a finished transaction's result.
void UseLogixResult(CChannelTrans& transaction, uint8_t option)
{
    if (auto* listing = dynamic_cast<AllenBradleyTransLogixListTags*>(&transaction)) {
        std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = listing->GetAndClearLogixTagMetadata();
        if (metadata == nullptr || !transaction.IsSuccess())
            return;
        metadata->DumpInformation([](std::string const&) {});
        CTagPropertyEnumeration entries;
        metadata->BrowseItems("", entries);
        for (auto const& [name, symbol] : metadata->GetSymbols()) {
            if (symbol.GetTotalArrayElements() <= 4096)
                metadata->BrowseItems(name, entries);
            DataAddressABLogixTag address;
            TextInputZVString in(name, "DataAddress");
            if (!address.ParseAddress(in))
                continue;
            DataAddressABLogixTag symbolAddress;
            uint32_t instance = 0;
            AllenBradleyLogixTypeInfo symbolType;
            AllenBradleyLogixTypeInfo tagType;
            uint32_t offset = 0;
            int bit = -1;
            metadata->FindDataAddress(address, symbolAddress, instance, symbolType, tagType, offset, bit);
        }
        return;
    }
    auto* read = dynamic_cast<AllenBradleyTransLogixReadTagService*>(&transaction);
    if (read == nullptr || !transaction.IsSuccess())
        return;
    uint16_t const type = ABFuzzLogixTypes[option % std::size(ABFuzzLogixTypes)];
    AllenBradleyLogixTypeInfo const elementary{0, type, 0, AllenBradleyLogixType::GetBuiltinTypeSize(type)};
    CValue value;
    AllenBradleyIODataSourceLogixTags::DecodeValue(read->GetData(), elementary, false, option >> 4,
                                                   static_cast<int>(option & 7) - 1, value);
    AllenBradleyIODataSourceLogixTags::DecodeValue(read->GetData(), {1, 0x1F01, 0x100, 88}, true, 0, -1, value);
}

ZV_FUZZ_INITIALIZE(ABPcccReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(ABPcccReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    unsigned int const what = data[0] & 7;
    bool const cip = (data[0] & 0x80) != 0;
    if (what == 7 && !cip) {
        FeedDataFileLayout(data[1] & 3, data + 2, size - 2);
        return 0;
    }
    AllenBradleyProtocolParameters parameters;
    parameters.m_LinkKind = (data[0] >> 3) & 3;
    parameters.m_InterfaceModule = parameters.m_LinkKind == ABLinkEthernetIP ? (data[0] >> 5) & 1 : 0;
    parameters.m_Tries = 1;
    parameters.m_DestinationNode = 1;
    parameters.m_ProtectedTypedLogical = (data[0] >> 5) & 1;
    parameters.m_ConfigFileType = data[1] & 3;
    bool const echoTNS = (data[0] >> 6) & 1;
    unsigned int const count = 1u + data[1] % 255;
    std::vector<uint16_t> const words(count, 0x5AA5);
    DataAddressRegsAllenBradley address;
    address.SetFieldValue(1, data[1]);

    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    std::unique_ptr<CChannelTrans> transaction;
    if (cip) {
        if (what == 6)
            transaction = std::make_unique<AllenBradleyTransEIPRegisterSession>(host, TagIdentification{}, 1);
        else if (what >= 1 && what <= 5)
            transaction = MakeLogixTransaction(what, data[1], host, parameters, tns);
        else
            transaction = std::make_unique<AllenBradleyTransPollCIP>(host, TagIdentification{}, parameters, tns,
                                                                     nullptr);
    }
    switch (cip ? 8 : what) {
    case 8:
        break;
    case 0:
        transaction = std::make_unique<AllenBradleyTransPollPCCC>(host, TagIdentification{}, parameters, tns, nullptr);
        break;
    case 1:
        transaction = std::make_unique<AllenBradleyTransFileRead>(host, TagIdentification{}, parameters, tns, address,
                                                                  count);
        break;
    case 2:
        transaction = std::make_unique<AllenBradleyTransFileWrite>(host, TagIdentification{}, parameters, tns,
                                                                   address, count, words.data());
        break;
    case 3:
        address.SetFieldValue(3, data[1] & 15);
        transaction = std::make_unique<AllenBradleyTransFileWriteBit>(host, TagIdentification{}, parameters, tns,
                                                                      address, (data[1] & 16) != 0);
        break;
    case 4:
        transaction = std::make_unique<AllenBradleyTransFileReadConfig>(host, TagIdentification{}, parameters, tns);
        break;
    case 5:
        transaction = std::make_unique<AllenBradleyTransFileSetClock>(host, TagIdentification{}, parameters, tns,
                                                                      data[1] & 1, data[1] % 8, nullptr);
        break;
    default:
        transaction = std::make_unique<AllenBradleyTransCSPv4Connect>(host, TagIdentification{});
        break;
    }
    if (!transaction->BeginTransaction(1))
        return 0;
    // Where the TNS lies in a request and in a reply of the link.
    unsigned int const tnsOffset = parameters.m_LinkKind == 2 ? 34 : 4;
    size_t at = 2;
    for (unsigned int step = 0; at < size; ++step) {
        IOTxFrameBuffer request;
        MessageHintsSend hints;
        transaction->BuildRequestFrame(step, request, hints);
        size_t const length = std::min<size_t>(data[at], size - at - 1);
        std::vector<uint8_t> reply(data + at + 1, data + at + 1 + length);
        at += 1 + length;
        if (echoTNS && reply.size() >= tnsOffset + 2 && request.GetLength() >= tnsOffset + 2) {
            reply[tnsOffset] = request.GetByte(tnsOffset);
            reply[tnsOffset + 1] = request.GetByte(tnsOffset + 1);
        }
        IORxFrameByteArray const frame(reply.data(), static_cast<unsigned int>(reply.size()));
        MessageHintsReceive receivedHints(0);
        unsigned int consumed = frame.GetLength();
        if (transaction->ProcessReplyFrame(step, receivedHints, frame, consumed))
            break;
    }
    if (cip)
        UseLogixResult(*transaction, data[1]);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
