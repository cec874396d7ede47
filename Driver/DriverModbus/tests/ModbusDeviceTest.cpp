// The Modbus device on a recording queue with a clock the test moves: which
// function a write takes by the functions the slave supports, the
// communication check with its fallback and learned method, and what the
// check leaves in the device's state and run-time data.
#include "ClientAccessContext.h"
#include "ModbusDeviceRig.h"
#include "ModbusTagChannel.h"
#include "ModbusTransaction.h"
#include "ModbusTransactionRunner.h"
#include "OutputLog.h"
#include "TaskQueueReq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

using modbus_test::Bytes;
using modbus_test::ModbusDeviceRig;
using Properties = ModbusDeviceRig::Properties;

CValue Flag(bool on)
{
    return CValue(on);
}

struct WriteResult {
    bool m_bMade = false;
    std::vector<Bytes> m_Requests;
    std::string m_Messages;
};

// Asks the device for a write as a command would and runs what it made
// against the test slave.
WriteResult Write(ModbusDeviceRig& rig, char const* item, std::vector<uint16_t> const& words, bool bit)
{
    DataAddressRegsModbus address;
    EXPECT_TRUE(ParseModbusAddress(item, address)) << item;
    CClientAccessContext const client("Operator", 0xFFFFFFFFu);
    auto* request = new TaskQueueReqTagCommand(client, "Plant.PLC", bit ? "DirectWriteBit" : "DirectWriteWord", 0,
                                               nullptr, nullptr, {});
    std::unique_ptr<CChannelTrans> transaction;
    rig.OnTask([&] {
        TagIdentification const tag = rig.device->GetIdentification();
        transaction.reset(bit ? rig.device->CreateWriteBitTransaction(tag, address, words.at(0) != 0, request)
                              : rig.device->CreateWriteWordTransaction(tag, address,
                                                                       static_cast<unsigned int>(words.size()),
                                                                       words.data(), request));
    });
    WriteResult result;
    result.m_bMade = transaction != nullptr;
    if (transaction)
        result.m_Requests = modbus_test::RunAgainst(*transaction).m_Requests;
    request->GetMessages().GetConsolidatedOutputLogText(result.m_Messages);
    request->Release();
    return result;
}

} // namespace

// The write function follows the "HasCommand..." flags; with none that fits
// the command says why and nothing is made.
TEST(ModbusDevice, WriteTakesAFunctionTheSlaveSupports)
{
    struct Row {
        char const* m_Name;
        unsigned int m_Version;
        Properties m_Properties;
        char const* m_Item;
        bool m_bBit;
        std::vector<uint16_t> m_Words;
        std::vector<Bytes> m_Requests; // empty: nothing made
        char const* m_Message;
    } const rows[] = {
        {"before 335, coil", 334, {}, "00010", true, {1}, {{0x03, 0x05, 0x00, 0x09, 0xFF, 0x00}}, ""},
        {"before 335, register bit: read then write, never 22", 334, {}, "40005.3", true, {1},
         {{0x03, 0x03, 0x00, 0x04, 0x00, 0x01}, {0x03, 0x06, 0x00, 0x04, 0x00, 0x0C}}, ""},
        {"before 335, one register", 334, {}, "40001", false, {0x1234}, {{0x03, 0x06, 0x00, 0x00, 0x12, 0x34}}, ""},
        {"coil off", 378, {}, "00010", true, {0}, {{0x03, 0x05, 0x00, 0x09, 0x00, 0x00}}, ""},
        {"no 5: coil through 15", 378, {{"HasCommand05", Flag(false)}}, "00010", true, {1},
         {{0x03, 0x0F, 0x00, 0x09, 0x00, 0x01, 0x01, 0xFF}}, ""},
        {"register bit through 22", 378, {{"HasCommand22", Flag(true)}}, "40001.3", true, {1},
         {{0x03, 0x16, 0x00, 0x00, 0xFF, 0xF7, 0x00, 0x08}}, ""},
        {"no 22, no 6: register bit", 378, {{"HasCommand06", Flag(false)}}, "40001.3", true, {1}, {},
         "Cannot write a bit value to '400001.3'. The PLC Device does not support functions 06 or 22."},
        {"no 5, no 15: coil", 378, {{"HasCommand05", Flag(false)}, {"HasCommand15", Flag(false)}}, "00010", true, {1},
         {}, "Cannot write a bit value to '000010'. The PLC Device does not support functions 05 or 15."},
        {"coils from words through 15", 378, {}, "00001", false, {0x8001, 0x00FF},
         {{0x03, 0x0F, 0x00, 0x00, 0x00, 0x20, 0x04, 0x01, 0x80, 0xFF, 0x00}}, ""},
        {"no 15: coils from words", 378, {{"HasCommand15", Flag(false)}}, "00001", false, {1, 2}, {},
         "Cannot write 2 words to '000001'. The PLC Device does not support function 15."},
        {"no 6: one register through 16", 378, {{"HasCommand06", Flag(false)}}, "40001", false, {0x1234},
         {{0x03, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x12, 0x34}}, ""},
        {"no 6, no 16: one register", 378, {{"HasCommand06", Flag(false)}, {"HasCommand16", Flag(false)}}, "40001",
         false, {1}, {}, "Cannot write a word to '400001'. The PLC Device does not support function 06 or 16."},
        {"three registers through 16", 378, {}, "40001", false, {1, 2, 3},
         {{0x03, 0x10, 0x00, 0x00, 0x00, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}}, ""},
        {"no 16: three registers", 378, {{"HasCommand16", Flag(false)}}, "40001", false, {1, 2, 3}, {},
         "Cannot write 3 words to '400001'. The PLC Device does not support function 16."},
        {"discrete input", 378, {}, "10001", true, {1}, {}, "read-only address '10001'"},
        {"input register", 378, {}, "30005", false, {1}, {}, "read-only address '30005'"},
        {"input register bit", 378, {}, "30005.3", true, {1}, {}, "read-only address '30005.3'"},
        {"input register above 9999", 378, {}, "310000", false, {1}, {}, "read-only address '310000'"},
    };
    for (Row const& row : rows) {
        ModbusDeviceRig rig(row.m_Properties, row.m_Version);
        WriteResult const result = Write(rig, row.m_Item, row.m_Words, row.m_bBit);
        EXPECT_EQ(result.m_bMade, !row.m_Requests.empty()) << row.m_Name;
        EXPECT_EQ(result.m_Requests, row.m_Requests) << row.m_Name;
        if (row.m_Message[0] != 0)
            EXPECT_NE(result.m_Messages.find(row.m_Message), std::string::npos)
                << row.m_Name << ": " << result.m_Messages;
        else
            EXPECT_EQ(result.m_Messages, "") << row.m_Name;
    }
}

namespace {

// The rig with the queue's reply time-out and tries of a channel with two
// retries, and the device's check started as its timer would.
struct CheckRig : ModbusDeviceRig {
    explicit CheckRig(Properties properties = {}) : ModbusDeviceRig(std::move(properties))
    {
        OnTask([this] {
            queue->SetReplyTimeoutMS(100);
            queue->SetTries(3);
        });
    }
    void StartCheck()
    {
        OnTask([this] { device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    }
    // Lets the request under way time out.
    void TimeOut() { Advance(100); }
    bool Online() { return device->IsDeviceOnline(); }
    // The run-time data after the kit's device data, as the database sees it.
    Bytes PollData()
    {
        OnTask([this] { device->SyncTagDatabaseFromLocalCache(); });
        std::vector<uint8_t> const bytes = data.GetData();
        return Bytes(bytes.begin() + ModbusTagPLCDevice::GetPLCDeviceDataSize(), bytes.end());
    }
};

Bytes PollDataOf(uint8_t method, std::string const& text)
{
    Bytes bytes(ModbusTagPLCDevice::DataPartSize, 0);
    bytes[0] = method;
    bytes[1] = static_cast<uint8_t>(text.size());
    std::memcpy(&bytes[3], text.data(), text.size());
    return bytes;
}

Bytes const Diagnostics1{0x03, 0x08, 0x00, 0x00, 0x00, 0x01};
Bytes const ReadHolding{0x03, 0x03, 0x00, 0x00, 0x00, 0x01};
Bytes const ReadCoil{0x03, 0x01, 0x00, 0x00, 0x00, 0x01};

} // namespace

// The automatic check tries diagnostics, then 40001, then 00001 on
// time-outs; when all stay silent the device goes off line with the
// failure's text.
TEST(ModbusDevice, AutomaticCheckFallsBackThenFails)
{
    CheckRig rig;
    rig.StartCheck();
    EXPECT_EQ(rig.TakeSent(), std::vector<Bytes>{Diagnostics1});
    rig.TimeOut();
    EXPECT_EQ(rig.TakeSent(), std::vector<Bytes>{ReadHolding});
    rig.TimeOut();
    EXPECT_EQ(rig.TakeSent(), std::vector<Bytes>{ReadCoil});
    rig.TimeOut();
    EXPECT_TRUE(rig.TakeSent().empty());
    EXPECT_FALSE(rig.Online());
    EXPECT_EQ(rig.device->GetDeviceState(), PLCDeviceStateCommFailed);
    EXPECT_EQ(rig.device->GetDeviceQuality(), PLCDeviceQualityCommFailure);
    EXPECT_EQ(rig.device->GetDeviceStateText(), "No response");
    EXPECT_EQ(rig.PollData(), PollDataOf(0, ""));
}

// What the slave answered is learned: the next checks use it alone until a
// check fails, then the automatic order starts again. The learned method
// and address reach the run-time data.
TEST(ModbusDevice, LearnedMethodIsUsedUntilACheckFails)
{
    CheckRig rig;
    rig.StartCheck();
    rig.TakeSent();
    rig.TimeOut();
    ASSERT_EQ(rig.TakeSent(), std::vector<Bytes>{ReadHolding});
    rig.Reply({0x03, 0x03, 0x02, 0x00, 0x00});
    EXPECT_TRUE(rig.Online());
    EXPECT_EQ(rig.device->GetConnectedModelName(), "Modbus");
    EXPECT_EQ(rig.PollData(), PollDataOf(2, "400001"));

    // 40001 alone: a time-out fails at once, and the device forgets it.
    rig.StartCheck();
    EXPECT_EQ(rig.TakeSent(), std::vector<Bytes>{ReadHolding});
    rig.TimeOut();
    EXPECT_TRUE(rig.TakeSent().empty());
    EXPECT_FALSE(rig.Online());
    EXPECT_EQ(rig.PollData(), PollDataOf(0, ""));

    // From diagnostics again; the echo data counts on.
    rig.StartCheck();
    EXPECT_EQ(rig.TakeSent(), (std::vector<Bytes>{{0x03, 0x08, 0x00, 0x00, 0x00, 0x02}}));
    rig.Reply({0x03, 0x08, 0x00, 0x00, 0x00, 0x02});
    EXPECT_TRUE(rig.Online());
    EXPECT_EQ(rig.PollData(), PollDataOf(1, ""));
    rig.StartCheck();
    EXPECT_EQ(rig.TakeSent(), (std::vector<Bytes>{{0x03, 0x08, 0x00, 0x00, 0x00, 0x03}}));
}

// The answer decides: an exception from the unit addressed is an answer;
// a reply from another unit is not, the unit addressed may be silent.
TEST(ModbusDevice, CheckIsDecidedByTheUnitThatAnswers)
{
    struct Row {
        Bytes m_Reply;
        bool m_bOnline;
        char const* m_Text;
    } const rows[] = {
        {{0x03, 0x88, 0x01}, true, "Online"},
        {{0x05, 0x08, 0x00, 0x00, 0x00, 0x01}, false, "Received Unit Number 5 when 3 was expected"},
        {{0x05, 0x88, 0x01}, false, "Received Unit Number 5 when 3 was expected"},
    };
    for (Row const& row : rows) {
        CheckRig rig;
        rig.StartCheck();
        ASSERT_EQ(rig.TakeSent(), std::vector<Bytes>{Diagnostics1});
        rig.Reply(row.m_Reply);
        EXPECT_EQ(rig.Online(), row.m_bOnline) << row.m_Text;
        EXPECT_EQ(rig.device->GetDeviceStateText(), row.m_Text);
        EXPECT_EQ(rig.device->GetDeviceQuality(), row.m_bOnline ? PLCDeviceQualityGood : PLCDeviceQualityCommFailure);
    }
}

// The "read register" method reads the configured address and count
// without falling back; an address that does not parse reads 40001. A
// failure keeps what it learned.
TEST(ModbusDevice, ReadRegisterCheckUsesTheConfiguredAddress)
{
    struct Row {
        char const* m_Address;
        Bytes m_Request;
        char const* m_Learned;
    } const rows[] = {
        {"30010", {0x03, 0x04, 0x00, 0x09, 0x00, 0x02}, "300010"},
        {"4x", {0x03, 0x03, 0x00, 0x00, 0x00, 0x02}, "400001"},
    };
    for (Row const& row : rows) {
        CheckRig rig({{"CommCheckMethod", CValue(static_cast<unsigned char>(1))},
                      {"CommCheckRegisterAddress", CValue(row.m_Address, ET_STRING)},
                      {"CommCheckRegisterCount", CValue(static_cast<unsigned short>(2))}});
        rig.StartCheck();
        ASSERT_EQ(rig.TakeSent(), std::vector<Bytes>{row.m_Request}) << row.m_Address;
        rig.Reply({0x03, row.m_Request[1], 0x04, 0x00, 0x00, 0x00, 0x00});
        EXPECT_TRUE(rig.Online()) << row.m_Address;
        EXPECT_EQ(rig.PollData(), PollDataOf(2, row.m_Learned)) << row.m_Address;
        rig.StartCheck();
        EXPECT_EQ(rig.TakeSent(), std::vector<Bytes>{row.m_Request}) << row.m_Address;
        rig.TimeOut();
        EXPECT_FALSE(rig.Online());
        EXPECT_TRUE(rig.TakeSent().empty()) << row.m_Address;
        EXPECT_EQ(rig.PollData(), PollDataOf(2, row.m_Learned)) << row.m_Address;
    }
}

// Framing costs 16 bytes a request on a serial line and 24 on TCP or with
// no channel; reads group by it.
TEST(ModbusDevice, ProtocolOverheadFollowsTheChannel)
{
    ModbusDeviceRig rig;
    EXPECT_EQ(rig.device->GetProtocolOverheadEstimate(), 24u);
    for (bool tcp : {true, false}) {
        TagCreationContext context(rig.collection, tcp ? MetadataModbusChannelTCP() : MetadataModbusChannelSerial(),
                                   "Plant.Line");
        ModbusTagChannel channel(context, tcp);
        rig.OnTask([&] {
            EXPECT_TRUE(rig.device->AttachToParent("Channel", &channel));
            EXPECT_EQ(rig.device->GetProtocolOverheadEstimate(), tcp ? 24u : 16u);
            rig.device->RemoveFromParent(TagConfigChangeClientEdit);
        });
    }
}

} // namespace ZV_TEST_FILE_ID
