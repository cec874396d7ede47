/*
 * Runs Modbus transactions against a fake host, records the request bytes they send, and has
 * Wireshark judge them independently of the driver's own code. The recorded requests carry no
 * transport framing; the test adds it, once for Modbus TCP and once for serial, and hands the
 * frames over in the same order. That shared order lets packet i of the result be compared with
 * request i.
 */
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
#include "ModbusTransactionRunner.h"
#include "ZVTestDissector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace modbus_test;

namespace {

// Nothing here reports a text that does not parse, so pass only well-formed addresses.
DataAddressRegsModbus Address(char const* text)
{
    DataAddressRegsModbus address;
    ParseModbusAddress(text, address);
    return address;
}

// Every request of every transaction kind (all parts of the split ones),
// unit and PDU, for a unit and framing variant.
std::vector<Bytes> EveryRequest(uint8_t variant, uint8_t unit)
{
    // Declared before the transactions that are built on it, so it is destroyed after them.
    CFakeTransactionHost host;
    TagIdentification const tag{3, 1};
    // Source data for both multiple writes below: 130 registers use all of it, 2000 coils use 2000
    // / 16 = 125 words.
    std::vector<uint16_t> const words(130, 0x5A5A);
    std::vector<std::unique_ptr<CChannelTrans>> transactions;
    // Modbus allows at most 125 registers in one read, so 300 need at least three requests; the
    // 2100 coils below exceed the limit of 2000 and need at least two.
    transactions.push_back(std::make_unique<ModbusTransReadMultipleRegisters>(host, tag, variant, unit,
                                                                              Address("40001"), 300));
    transactions.push_back(
        std::make_unique<ModbusTransReadMultipleRegisters>(host, tag, variant, unit, Address("30010"), 4));
    transactions.push_back(
        std::make_unique<ModbusTransReadMultipleCoils>(host, tag, variant, unit, Address("00001"), 2100));
    transactions.push_back(
        std::make_unique<ModbusTransReadMultipleCoils>(host, tag, variant, unit, Address("10005"), 9));
    transactions.push_back(
        std::make_unique<ModbusTransWriteSingleCoil>(host, tag, variant, unit, Address("00007"), true));
    transactions.push_back(
        std::make_unique<ModbusTransWriteSingleRegister>(host, tag, variant, unit, Address("40007"), 0x1234));
    transactions.push_back(std::make_unique<ModbusTransWriteMultipleRegisters>(host, tag, variant, unit,
                                                                               Address("40001"), 130, words.data()));
    transactions.push_back(std::make_unique<ModbusTransWriteMultipleCoils>(host, tag, variant, unit,
                                                                           Address("00001"), 2000, words.data()));
    // The same bit is set twice with only the last argument changed, so the requests of both
    // settings are collected.
    transactions.push_back(
        std::make_unique<ModbusTransWriteHoldingRegisterBit>(host, tag, variant, unit, Address("40003.5"), true, true));
    transactions.push_back(std::make_unique<ModbusTransWriteHoldingRegisterBit>(host, tag, variant, unit,
                                                                                Address("40003.5"), true, false));
    transactions.push_back(std::make_unique<ModbusTransPollDevice>(host, tag, variant, unit, nullptr,
                                                                   ModbusPollDiagnostics, false, nullptr, 1, nullptr));
    // A named object because the poll is handed its address; it lives until the runs below are
    // over.
    DataAddressRegsModbus const polled = Address("40010");
    transactions.push_back(std::make_unique<ModbusTransPollDevice>(host, tag, variant, unit, nullptr,
                                                                   ModbusPollReadRegister, false, &polled, 2, nullptr));
    std::vector<Bytes> requests;
    for (auto& transaction : transactions) {
        TransactionRun const run = RunAgainst(*transaction);
        // Does not stop the loop: a failed transaction is named and the others still contribute
        // their requests.
        EXPECT_TRUE(transaction->IsSuccess()) << transaction->GetTransactionName();
        requests.insert(requests.end(), run.m_Requests.begin(), run.m_Requests.end());
    }
    return requests;
}

} // namespace

// The requests decode whole in Wireshark's Modbus dissectors, with the unit
// and the function code they carry: Modbus TCP in the MBAP header, serial
// requests as RTU frames.
TEST(ModbusDissector, EveryRequestDecodes)
{
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "Modbus TCP");
        std::vector<Bytes> const requests = EveryRequest(serial ? 2 : 0, 17);
        std::vector<Bytes> frames;
        for (size_t i = 0; i < requests.size(); ++i)
            frames.push_back(serial ? WithCrc(requests[i]) : Mbap(requests[i], static_cast<unsigned int>(i + 1)));
        // Serial frames travel in TCP segments too. Port 15020 is not the Modbus port 502, so the
        // options bind it to the right dissector; the number must agree in all three places.
        ZVDissectorResult const result = ZVCheckFramesWithDissector(
            frames, ZVDissectorTransport::Tcp, 15020, serial ? "mbrtu" : "mbtcp",
            {"modbus.func_code", "mbtcp.unit_id", "mbrtu.unit_id"},
            serial ? std::vector<std::string>{"-d", "tcp.port==15020,mbrtu"}
                   : std::vector<std::string>{"-o", "mbtcp.tcp.port:15020"});
        if (result.skipped)
            GTEST_SKIP() << result.error;
        EXPECT_TRUE(result.ok) << result.error;
        // Fatal, because the loop below indexes packets by request number.
        ASSERT_EQ(result.packets.size(), requests.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            // Byte 0 of a request is the unit and byte 1 the function code, compared as decimal
            // text: 0x10 must show as "16".
            EXPECT_EQ(result.Field(i, "modbus.func_code"), std::to_string(requests[i][1])) << i;
            EXPECT_EQ(result.Field(i, serial ? "mbrtu.unit_id" : "mbtcp.unit_id"), "17") << i;
        }
    }
}

} // namespace ZV_TEST_FILE_ID
