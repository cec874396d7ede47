// libFuzzer target for the IDEC reply parsing: arbitrary reply frames into
// every round and part of every IDEC transaction.
//
// Input: byte 0 picks the transaction (low 3 bits: 0 poll, 1 read, 2 write,
// 3 bit write, 4 clock) and bytes 1-2 the byte count of a read or write (up
// to 1023, so several parts). Then replies, each a length byte and that many
// bytes; length 255 stands for a reply time-out. The transaction runs as the
// queue runs it until it finishes or the replies run out. Findings: a crash,
// a leak, a read outside the reply, a transaction that finishes without a
// result, and one that asks for more rounds than it has parts.
#include "DataAddressRegsIdec.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "IdecMicroTransactions.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(IdecMicroReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(IdecMicroReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size < 3)
        return 0;
    unsigned int const count = (data[1] | data[2] << 8) & 0x3FF;
    CFakeTransactionHost host;
    DataAddressRegsIdec address;
    TextInputZVString in((data[0] & 8) != 0 ? "M0012" : "D0010", "fuzz");
    address.ParseAddress(in);
    std::vector<uint8_t> const bytes(count, 0x5A);
    std::unique_ptr<CChannelTrans> transaction;
    switch (data[0] & 7) {
    case 0:
        transaction = std::make_unique<CIdecMicroTransPollPLC>(host, TagIdentification{}, 1, nullptr);
        break;
    case 1:
        transaction = std::make_unique<CIdecMicroTransReadBytes>(host, TagIdentification{}, 1, address, count, nullptr);
        break;
    case 2:
        transaction = std::make_unique<CIdecMicroTransWriteBytes>(host, TagIdentification{}, 1, address, count,
                                                                  bytes.data(), nullptr);
        break;
    case 3:
        transaction = std::make_unique<CIdecMicroTransWriteBit>(host, TagIdentification{}, 1, address, true, nullptr);
        break;
    default:
        transaction = std::make_unique<CIdecMicroTransSetClock>(host, TagIdentification{}, 1, nullptr, 1, nullptr);
        break;
    }
    if (!transaction->BeginTransaction(1))
        return 0;
    // Rounds a transaction may ask for: the poll's two, or its parts.
    unsigned int const maxSteps = (count + 199) / 200 + 2;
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
        if (!finished && ++step > maxSteps)
            std::abort();
    }
    if (finished && !transaction->IsSuccess() && transaction->GetErrorText().empty())
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
