// libFuzzer target for the GE Fanuc transactions: arbitrary reply frames and
// reply hints into every part of every transaction.
//
// Input: byte 0 picks the transaction (mod 7: poll, bit read, word read, bit
// write, bits write, words write, set clock) and its memory type (bits 3-5,
// mod 6); byte 1 the count (1 + 9 n: up to three parts); bytes 2-3 the
// zero-based offset (little-endian). Then replies, each: the part it answers,
// the status hint (0 or 0x100 + byte), the data offset hint (signed), a
// length and that many bytes. The part is built, then answered, until the
// transaction finishes or the replies run out. Findings: a crash, a leak, a
// read outside a buffer, and a transaction that finishes without a result.
#include "DataAddressRegsGEFanuc.h"
#include "FakeChannel.h"
#include "GEFanucTransPollPLC.h"
#include "GEFanucTransReadSystemMemoryBits.h"
#include "GEFanucTransReadSystemMemoryWord.h"
#include "GEFanucTransSetClock.h"
#include "GEFanucTransWriteSystemMemoryBit.h"
#include "GEFanucTransWriteSystemMemoryBits.h"
#include "GEFanucTransWriteSystemMemoryWord.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TagCompletionCodes.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(GEFanucTransactionsFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(GEFanucTransactionsFuzz)(uint8_t const* data, size_t size)
{
    if (size < 4)
        return 0;
    unsigned int const type = (data[0] >> 3) % 6;
    unsigned int const count = 1 + 9u * data[1];
    DataAddressRegsGEFanuc address;
    address.SetAddressType(static_cast<unsigned char>(type));
    address.SetFieldValue(0, 1u + (data[2] | data[3] << 8));
    std::vector<uint16_t> const words(count, 0xA5A5);
    std::vector<uint8_t> const bytes((count + 7) / 8, 0x5A);

    CFakeTransactionHost host;
    std::unique_ptr<CChannelTrans> transaction;
    switch (data[0] % 7) {
    case 0:
        transaction = std::make_unique<GEFanucTransPollPLC>(host, TagIdentification{}, "CPU1", nullptr);
        break;
    case 1:
        transaction = std::make_unique<GEFanucTransReadSystemMemoryBits>(host, TagIdentification{}, "CPU1", nullptr,
                                                                         address, count);
        break;
    case 2:
        transaction = std::make_unique<GEFanucTransReadSystemMemoryWord>(host, TagIdentification{}, "CPU1", nullptr,
                                                                         address, count);
        break;
    case 3:
        transaction = std::make_unique<GEFanucTransWriteSystemMemoryBit>(host, TagIdentification{}, "CPU1", nullptr,
                                                                         address, (data[1] & 1) != 0);
        break;
    case 4:
        transaction = std::make_unique<GEFanucTransWriteSystemMemoryBits>(host, TagIdentification{}, "CPU1",
                                                                          nullptr, address, count, bytes.data());
        break;
    case 5:
        transaction = std::make_unique<GEFanucTransWriteSystemMemoryWord>(host, TagIdentification{}, "CPU1",
                                                                          nullptr, address, count, words.data());
        break;
    default:
        transaction = std::make_unique<GEFanucTransSetClock>(host, TagIdentification{}, "CPU1", nullptr, data[1] & 1);
        break;
    }
    if (!transaction->BeginTransaction(1))
        return 0;
    for (size_t at = 4; at + 4 <= size;) {
        unsigned int const part = data[at];
        int const status = data[at + 1] == 0 ? 0 : 0x100 + data[at + 1];
        int const offset = static_cast<int8_t>(data[at + 2]);
        size_t const length = data[at + 3];
        at += 4;
        size_t const take = length < size - at ? length : size - at;
        IOTxFrameBuffer request;
        MessageHintsSend requestHints;
        transaction->BuildRequestFrame(part, request, requestHints);
        IORxFrameByteArray const reply(data + at, static_cast<unsigned int>(take));
        at += take;
        MessageHintsReceive hints(0);
        hints.SetIntValue(1, status);
        hints.SetIntValue(2, offset);
        unsigned int consumed = reply.GetLength();
        if (transaction->ProcessReplyFrame(part, hints, reply, consumed)) {
            if (transaction->GetCompletionCode() == TagCompletionFailed && transaction->GetErrorText().empty())
                std::abort();
            break;
        }
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
