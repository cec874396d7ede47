// libFuzzer target for the MELSEC reply handling: arbitrary serial (formats
// 1-4, 1C and 3C) and Ethernet (1E and 3E) replies into every step of every
// MELSEC transaction.
//
// Input: byte 0 picks the transaction (low 3 bits: 0 read, 1 write, 2 bit
// write, 3 serial poll, 4 Ethernet poll, 5 serial model query, 6 serial
// clock, 7 Ethernet clock), bits 3-4 the serial format (1-4), bit 5 Ethernet
// instead of serial for reads and writes, bits 6-7 the PLC type (FX, A,
// QnA/Q). Byte 1 is the word count (1-256, several requests at 64 per
// request). Then replies, each a u16 LE length and that many bytes; length
// 0xFFFF stands for a reply time-out. Each reply is copied to a buffer of
// its own length, so a read past it is caught. The replies to the polls and
// the model query (kinds 3-5) also go, as model-query, PC, PU and D8001
// replies, straight into a model identity, and the identity the
// transaction built is named as a device names its model. Findings: a
// crash, a leak, a read outside the reply, and a transaction that fails
// without a text.
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MelsecTransactions.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Every reply reader of the identity on one reply, then the look-ups of
// the model table.
void FeedMelsecIdentity(CMelsecDeviceIdentity& identity, IORxFrame const& reply)
{
    identity.ProcessPCCommandReply(reply);
    identity.IdentifyCPUModelByACompatibleModelCode(true);
    identity.ProcessPUCommandReply(reply);
    identity.IdentifyCPUModelByPUCommandResponse();
    identity.ProcessWRD8001CommandReply(reply);
    identity.Process1EReadModelCodeReply(reply);
    identity.IdentifyCPUModelByACompatibleModelCode(false);
    identity.Process3C3EReadCPUModelCommandReply(reply, reply.GetLength() % 2 == 0);
    if (reply.GetLength() >= 2)
        identity.Process3C3EReadCPUModelCommandReplyError(reply.GetUint16LE(0));
    std::string text;
    identity.GetModelAndFirmwareVersion(text);
}

// What a device shows of the identity a poll or probe built.
void NameMelsecModel(CMelsecDeviceIdentity const& identity)
{
    CMelsecDeviceIdentity copy;
    copy = identity;
    std::string text;
    copy.GetModelAndFirmwareVersion(text);
}

ZV_FUZZ_INITIALIZE(MelsecReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(MelsecReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    unsigned int const kind = data[0] & 7;
    uint8_t const format = static_cast<uint8_t>(((data[0] >> 3) & 3) + 1);
    bool const ethernet = (data[0] & 0x20) != 0;
    unsigned int const plcType = (data[0] >> 6) > 2 ? 2 : data[0] >> 6;
    unsigned int const count = data[1] + 1u;

    MelsecProtocolParameters const serial{true, format, true};
    MelsecProtocolParameters const protocol = ethernet ? MelsecProtocolParameters{} : serial;
    MelsecPLCParameters plc;
    plc.plcType = static_cast<uint8_t>(plcType);
    plc.addressScheme = plcType == 0 ? 0u : plcType == 1 ? 1u : 7u;
    plc.station = 3;
    plc.qna = plcType == 2;
    plc.extendedCommands = plcType == 2;
    DataAddressRegsMelsec address(plc.addressScheme);
    TextInputZVString in((data[0] & 0x20) != 0 ? "M10" : "D100.3", "fuzz");
    address.ParseAddress(in);
    std::vector<uint16_t> const words(count, 0x1234);

    CFakeTransactionHost host;
    TagIdentification const tag{};
    std::unique_ptr<CChannelTrans> transaction;
    switch (kind) {
    case 0:
        transaction = std::make_unique<CMelsecTransReadWord>(host, tag, protocol, plc, address, count, nullptr);
        break;
    case 1:
        transaction =
            std::make_unique<CMelsecTransWriteWord>(host, tag, protocol, plc, address, count, words.data(), nullptr);
        break;
    case 2:
        transaction = std::make_unique<CMelsecTransWriteBit>(host, tag, protocol, plc, address, true, nullptr);
        break;
    case 3:
        transaction = std::make_unique<CMelsecTransPollDeviceSerial>(host, tag, serial, plc, (data[1] & 1) != 0,
                                                                     nullptr);
        break;
    case 4:
        transaction = std::make_unique<MelsecTransPollDevice1E3E>(host, tag, plc, (data[1] & 1) != 0, nullptr);
        break;
    case 5:
        transaction = std::make_unique<CMelsecTransSerialQueryModel>(host, tag, serial, 3, 0xFF);
        break;
    case 6:
        transaction = std::make_unique<CMelsecTransSetClockSerial>(host, tag, serial, plc, 0, nullptr);
        break;
    default:
        transaction = std::make_unique<CMelsecTransSetClockEthernet>(host, tag, MelsecProtocolParameters{}, plc, 0,
                                                                     nullptr);
        break;
    }
    if (!transaction->BeginTransaction(1))
        return 0;
    bool const identifies = kind >= 3 && kind <= 5;
    CMelsecDeviceIdentity direct;
    direct.ResetIdentity();
    bool finished = false;
    unsigned int step = 0;
    for (size_t at = 2; at + 2 <= size && !finished && step < 2000;) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction->BuildRequestFrame(step, frame, hints);
        size_t const length = data[at] | data[at + 1] << 8;
        at += 2;
        if (length == 0xFFFF) {
            finished = transaction->ProcessReplyFailure(step, 2);
            continue;
        }
        size_t const take = length < size - at ? length : size - at;
        std::unique_ptr<unsigned char[]> copy(new unsigned char[take == 0 ? 1 : take]);
        for (size_t i = 0; i < take; ++i)
            copy[i] = data[at + i];
        at += take;
        IORxFrameByteArray reply(copy.get(), static_cast<unsigned int>(take));
        MessageHintsReceive receiveHints(0);
        unsigned int consumed = static_cast<unsigned int>(take);
        finished = transaction->ProcessReplyFrame(step, receiveHints, reply, consumed);
        ++step;
        if (identifies)
            FeedMelsecIdentity(direct, reply);
    }
    if (auto const* poll = dynamic_cast<CMelsecTransPollDevice const*>(transaction.get()))
        NameMelsecModel(poll->GetDeviceIdentity());
    if (auto const* query = dynamic_cast<CMelsecTransSerialQueryModel const*>(transaction.get()))
        NameMelsecModel(query->GetDeviceIdentity());
    if (finished && !transaction->IsSuccess() && transaction->GetErrorText().empty())
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
