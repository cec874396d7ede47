// libFuzzer target for the Omron reply handling: arbitrary Host Link texts,
// FINS replies (both header forms) and FINS/TCP messages into every request
// of every Omron transaction.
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
#include "DataAddressRegsOmron.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OmronTransactions.h"
#include "TextInputZVString.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(OmronReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(OmronReplyFuzz)(uint8_t const* data, size_t size)
{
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
