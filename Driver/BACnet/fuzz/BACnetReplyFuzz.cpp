// libFuzzer target for the BACnet reply handling: arbitrary APDUs into every
// step of every BACnet transaction, and unconfirmed requests into the
// Who-Is.
//
// Input: byte 0 picks the transaction (mod 9: 0 read of one property, 1 read
// of three properties with ReadPropertyMultiple, 2 the same with single
// reads, 3 comm check, 4 device query, 5 supported services, 6 object
// query, 7 property-list query, 8 write, and any value with bit 7 set the
// Who-Is; 0x7F instead feeds the rest of the input to the object-list
// cache file reader). Then replies, each a u8 length and that many bytes, copied to a
// buffer of their own length so that a read past a reply is caught.
// Findings: a crash, a leak, a read outside the reply, and a transaction
// that fails without a text.
#include "BACnetDeviceObjects.h"
#include "BACnetTagChannel.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BACnetTransactions.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(BACnetReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

std::unique_ptr<CChannelTrans> MakeTransaction(unsigned int kind, CFakeTransactionHost& host,
                                               BACnetDeviceInformation& info, BACnetInvokeIDCounter& ids,
                                               BACnetConnectionInformation const& connection)
{
    TagIdentification const tag{};
    info.SetSupportsReadPropertyMultiple(kind != 2);
    info.m_ObjectCount = 3;
    if (kind >= 0x80)
        return std::make_unique<BACnetTransUSRWhoIs>(host, tag, nullptr, connection, 1234);
    switch (kind % 9) {
    case 0:
    case 1:
    case 2: {
        auto read = std::make_unique<BACnetTransCSRReadProperties>(host, tag, nullptr, info, ids, 1234);
        read->AddProperty(3, 85);
        if (kind % 9 != 0) {
            read->AddProperty(3, 111);
            read->AddProperty((1u << 22) | 4, 85, 2);
        }
        return read;
    }
    case 3:
        return std::make_unique<BACnetTransCSRDeviceCommCheck>(host, tag, nullptr, info, ids, 1234);
    case 4:
        return std::make_unique<BACnetTransCSRQueryDevice>(host, tag, nullptr, info, ids, 1234);
    case 5:
        return std::make_unique<BACnetTransCSRReadSupportedServices>(host, tag, nullptr, info, ids, 1234);
    case 6:
        return std::make_unique<BACnetTransCSRQueryObjects>(host, tag, nullptr, info, ids, 1234);
    case 7:
        return std::make_unique<BACnetTransCSRQueryProperties>(host, tag, nullptr, info, ids, 1234, 3);
    default: {
        BACnetValue value;
        value.SetRealValue(1.5f);
        return std::make_unique<BACnetTransCSRWriteProperty>(host, tag, nullptr, info, ids, 1234, 3, 85, value);
    }
    }
}

ZV_FUZZ_TARGET(BACnetReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] == 0x7F) {
        // A copy of its own size, so that a read past the file is caught.
        std::vector<unsigned char> const file(data + 1, data + size);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, file.data(), static_cast<unsigned>(file.size()));
        BACnetDeviceObjects objects;
        try {
            objects.LoadDeviceObjectList(in);
        } catch (std::exception const&) {
        }
        return 0;
    }
    CFakeTransactionHost host;
    BACnetDeviceInformation info;
    BACnetInvokeIDCounter ids;
    BACnetConnectionInformation connection;
    connection.SetDirectConnection("47808", "127.0.0.0/8");
    std::unique_ptr<CChannelTrans> transaction = MakeTransaction(data[0], host, info, ids, connection);

    size_t position = 1;
    unsigned int step = 0;
    bool finished = false;
    while (!finished && position < size) {
        IOTxFrameBuffer frame;
        MessageHintsSend sendHints;
        transaction->BuildRequestFrame(step, frame, sendHints);
        size_t const length = data[position++];
        if (length > size - position)
            break;
        std::vector<unsigned char> const reply(data + position, data + position + length);
        position += length;
        IORxFrameByteArray rx(reply.data(), static_cast<unsigned int>(reply.size()));
        MessageHintsReceive hints(0);
        unsigned int consumed = 0;
        finished = transaction->ProcessReplyFrame(step++, hints, rx, consumed);
    }
    if (finished && !transaction->IsSuccess() && transaction->GetErrorText().empty())
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
