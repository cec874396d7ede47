// libFuzzer target for the Modbus transactions: arbitrary reply frames into
// every transaction kind, in every part and step it reaches.
//
// Input: byte 0 picks the transaction (low 4 bits) and the framing variant
// (bits 4-5); byte 1 scales its count. Then replies, each a length byte and
// that many bytes; a length of 255 is a reply time-out instead. The
// transaction runs as the channel's queue runs it until it finishes or the
// replies run out. Findings: a crash, a leak, a read outside the frame, an
// exception, and a transaction that reports success without ever having
// been given a reply.
#include "../tests/ModbusTransactionRunner.h"

#include "DataAddressRegsModbus.h"
#include "FakeChannel.h"
#include "ModbusTransPollDevice.h"
#include "ModbusTransReadMultipleCoils.h"
#include "ModbusTransReadMultipleRegisters.h"
#include "ModbusTransWriteHoldingRegisterBit.h"
#include "ModbusTransWriteMultipleCoils.h"
#include "ModbusTransWriteMultipleRegisters.h"
#include "ModbusTransWriteSingleCoil.h"
#include "ModbusTransWriteSingleRegister.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

DataAddressRegsModbus Address(char const* text)
{
    DataAddressRegsModbus address;
    ParseModbusAddress(text, address);
    return address;
}

std::unique_ptr<CChannelTrans> Make(TransactionHost& host, unsigned int kind, uint8_t variant, unsigned int scale)
{
    TagIdentification const tag{1, 1};
    static std::vector<uint16_t> const words(300, 0xA55A);
    unsigned int const count = 1 + scale * 11;  // 1 to 2806: several parts of every kind
    switch (kind) {
    case 0:
        return std::make_unique<ModbusTransReadMultipleRegisters>(host, tag, variant, 1, Address("40001"),
                                                                  count % 300 + 1);
    case 1:
        return std::make_unique<ModbusTransReadMultipleCoils>(host, tag, variant, 1, Address("00001"), count);
    case 2:
        return std::make_unique<ModbusTransWriteSingleCoil>(host, tag, variant, 1, Address("00002"), true);
    case 3:
        return std::make_unique<ModbusTransWriteSingleRegister>(host, tag, variant, 1, Address("40002"), 7);
    case 4:
        return std::make_unique<ModbusTransWriteMultipleRegisters>(host, tag, variant, 1, Address("40001"),
                                                                   count % 300 + 1, words.data());
    case 5:
        return std::make_unique<ModbusTransWriteMultipleCoils>(host, tag, variant, 1, Address("00001"),
                                                               count % 4800 + 1, words.data());
    case 6:
        return std::make_unique<ModbusTransWriteHoldingRegisterBit>(host, tag, variant, 1, Address("40001.3"),
                                                                    true, false);
    case 7:
        return std::make_unique<ModbusTransWriteHoldingRegisterBit>(host, tag, variant, 1, Address("40001.3"),
                                                                    false, true);
    default: {
        DataAddressRegsModbus const polled = Address("40010");
        return std::make_unique<ModbusTransPollDevice>(host, tag, variant, 1, nullptr,
                                                       kind % 2 == 0 ? ModbusPollDiagnostics : ModbusPollReadRegister,
                                                       kind >= 10, &polled, scale % 8 + 1, nullptr);
    }
    }
}

ZV_FUZZ_INITIALIZE(ModbusReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(ModbusReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    CFakeTransactionHost host;
    std::unique_ptr<CChannelTrans> transaction = Make(host, data[0] & 0x0F, (data[0] >> 4) & 3, data[1]);
    if (!transaction->BeginTransaction(1))
        return 0;
    bool replied = false;
    for (size_t at = 2, step = 0; at < size; ++step) {
        modbus_test::BuildRequest(*transaction, static_cast<unsigned int>(step));
        size_t const length = data[at++];
        bool finished;
        if (length == 255) {
            finished = transaction->ProcessReplyFailure(static_cast<unsigned int>(step), 2);
        } else {
            size_t const take = length < size - at ? length : size - at;
            modbus_test::Bytes const reply(data + at, data + at + take);
            at += take;
            replied = true;
            finished = modbus_test::GiveReply(*transaction, reply, static_cast<unsigned int>(step));
        }
        if (finished)
            break;
    }
    if (transaction->IsSuccess() && !replied)
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
