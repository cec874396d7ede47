/*
 * Drives Modbus transactions through a fake host, feeding them hand-written or simulated replies
 * and checking the bytes sent, the words read, the completion codes and the error texts. The
 * tables hold a Factory per row, so a transaction is constructed only once a host is passed in.
 * Tests of a single exchange call BuildRequest first and then GiveReply or ProcessReplyFailure on
 * the same object. Tests of split transfers hand the transaction to RunAgainst, which records
 * every request, and Parts reduces that record to offsets and counts.
 */
#include "DataAddressRegsModbus.h"
#include "FakeChannel.h"
#include "ModbusExceptionCode.h"
#include "ModbusTransPollDevice.h"
#include "ModbusTransReadMultipleCoils.h"
#include "ModbusTransReadMultipleRegisters.h"
#include "ModbusTransWriteHoldingRegisterBit.h"
#include "ModbusTransWriteMultipleCoils.h"
#include "ModbusTransWriteMultipleRegisters.h"
#include "ModbusTransWriteSingleCoil.h"
#include "ModbusTransWriteSingleRegister.h"
#include "ModbusTransactionRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace modbus_test;

namespace {

// Turns a Modbus address text into its parsed form. A text that does not parse throws, so a typo
// in a table stops the test instead of letting it run on a default address.
DataAddressRegsModbus Address(char const* text)
{
    DataAddressRegsModbus address;
    if (!ParseModbusAddress(text, address))
        throw std::runtime_error(std::string("not an address: ") + text);
    return address;
}

TagIdentification const Tag{7, 1};

using Factory = std::function<std::unique_ptr<CChannelTrans>(TransactionHost&)>;

// Binds everything but the host. The arguments are taken and captured by value, so the factory can
// outlive the call that made it. An array argument decays to a pointer, however, so the words
// behind it must stay alive until the factory has been used.
template <typename T, typename... Arguments>
Factory Make(Arguments... arguments)
{
    return [=](TransactionHost& host) -> std::unique_ptr<CChannelTrans> {
        return std::make_unique<T>(host, Tag, arguments...);
    };
}

// The variant selects the framing: in the golden table 0 and 2 give the bare request, 1 appends a
// CRC, and 3 yields no request at all.
Factory ReadRegisters(uint8_t variant, char const* address, unsigned int count)
{
    return Make<ModbusTransReadMultipleRegisters>(variant, uint8_t{1}, Address(address), count,
                                                  static_cast<TaskQueueReq*>(nullptr));
}

// The function code follows from the address, not from this helper: "00010" is read with function
// 1 and "10001" with function 2.
Factory ReadCoils(char const* address, unsigned int count)
{
    return Make<ModbusTransReadMultipleCoils>(uint8_t{0}, uint8_t{1}, Address(address), count,
                                              static_cast<TaskQueueReq*>(nullptr));
}

// Builds a poll without a device object. A caller that passes numbers shares that counter among
// all polls made from it, because the shared pointer is captured by value.
Factory Poll(uint8_t method, char const* address, unsigned int count,
             std::shared_ptr<ModbusTransactionNumbers> numbers = nullptr, bool fallback = false)
{
    return [=](TransactionHost& host) -> std::unique_ptr<CChannelTrans> {
        // The constructor takes a pointer to the address, so Make cannot be used here. The local
        // lives until the lambda returns, which makes the pointer valid during construction only.
        DataAddressRegsModbus const polled = Address(address);
        return std::make_unique<ModbusTransPollDevice>(host, Tag, uint8_t{0}, uint8_t{1}, nullptr, method, fallback,
                                                       &polled, count, numbers);
    };
}

// With maskWrite the bit is changed by one request with function 0x16. Without it the register is
// read first and then written back whole. The address has to name a bit, as in "40001.3".
Factory BitWrite(char const* address, bool value, bool maskWrite)
{
    return Make<ModbusTransWriteHoldingRegisterBit>(uint8_t{0}, uint8_t{1}, Address(address), value, maskWrite,
                                                    static_cast<TaskQueueReq*>(nullptr));
}

// Quantities (offset, count) of the requests of a run.
std::vector<std::pair<unsigned int, unsigned int>> Parts(TransactionRun const& run)
{
    // Byte 0 is the unit and byte 1 the function, so the offset is the word at 2 and the count the
    // word at 4. This suits reads and multiple writes; in a single write the word at 4 is the
    // value.
    std::vector<std::pair<unsigned int, unsigned int>> parts;
    for (Bytes const& request : run.m_Requests)
        parts.emplace_back(Word(request, 2), Word(request, 4));
    return parts;
}

// Gives the words expected when each register holds its own offset: 126 registers from 40101 start
// at offset 100, hence Ascending(126, 100). Values past 0xFFFF wrap in the cast.
std::vector<uint16_t> Ascending(unsigned int count, unsigned int first = 0)
{
    std::vector<uint16_t> words(count);
    for (unsigned int i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(first + i);
    return words;
}

} // namespace

// The first request of each transaction, byte for byte (unit first; the
// link adds the MBAP header or the serial framing).
TEST(ModbusTransactions, RequestFramesAreGolden)
{
    // These arrays must outlive the rows, since the factories keep only pointers to them. Ten
    // coils from 0x02AB travel as the bytes AB 02: coils 0 to 7 in the first byte, coils 8 and 9
    // in the second.
    uint16_t const coilWords[] = {0x02AB};
    uint16_t const registers[] = {0x1234, 0xABCD};
    // The offset on the wire is one less than the number in the address: 40010 becomes 0x0009. A
    // mask write carries an AND mask and then an OR mask, so bit 3 gives FFF7 to clear the bit and
    // 0008 to set it, or 0000 to leave it off. For bit 15 the masks are 7FFF and 8000.
    struct Row {
        char const* m_What;
        Factory m_Make;
        Bytes m_Request;
    } const rows[] = {
        {"10 HR, Modbus TCP", ReadRegisters(0, "40001", 10), {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}},
        {"10 HR, RTU over TCP", ReadRegisters(1, "40001", 10), {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}},
        {"10 HR, serial", ReadRegisters(2, "40001", 10), {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}},
        {"unknown variant", ReadRegisters(3, "40001", 10), {}},
        {"input registers", ReadRegisters(0, "30005", 2), {0x01, 0x04, 0x00, 0x04, 0x00, 0x02}},
        {"coils", ReadCoils("00010", 10), {0x01, 0x01, 0x00, 0x09, 0x00, 0x0A}},
        {"discrete inputs", ReadCoils("10001", 8), {0x01, 0x02, 0x00, 0x00, 0x00, 0x08}},
        {"coil on",
         Make<ModbusTransWriteSingleCoil>(uint8_t{0}, uint8_t{1}, Address("00003"), true,
                                          static_cast<TaskQueueReq*>(nullptr)),
         {0x01, 0x05, 0x00, 0x02, 0xFF, 0x00}},
        {"coil off",
         Make<ModbusTransWriteSingleCoil>(uint8_t{0}, uint8_t{1}, Address("00003"), false,
                                          static_cast<TaskQueueReq*>(nullptr)),
         {0x01, 0x05, 0x00, 0x02, 0x00, 0x00}},
        {"single register",
         Make<ModbusTransWriteSingleRegister>(uint8_t{0}, uint8_t{1}, Address("40002"), uint16_t{0x1234},
                                              static_cast<TaskQueueReq*>(nullptr)),
         {0x01, 0x06, 0x00, 0x01, 0x12, 0x34}},
        {"multiple registers",
         Make<ModbusTransWriteMultipleRegisters>(uint8_t{0}, uint8_t{1}, Address("40001"), 2u, registers,
                                                 static_cast<TaskQueueReq*>(nullptr)),
         {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x12, 0x34, 0xAB, 0xCD}},
        {"multiple coils",
         Make<ModbusTransWriteMultipleCoils>(uint8_t{0}, uint8_t{1}, Address("00001"), 10u, coilWords,
                                             static_cast<TaskQueueReq*>(nullptr)),
         {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0xAB, 0x02}},
        {"mask write bit 3 on", BitWrite("40001.3", true, true), {0x01, 0x16, 0x00, 0x00, 0xFF, 0xF7, 0x00, 0x08}},
        {"mask write bit 3 off", BitWrite("40001.3", false, true), {0x01, 0x16, 0x00, 0x00, 0xFF, 0xF7, 0x00, 0x00}},
        {"mask write bit 15", BitWrite("40005.15", true, true), {0x01, 0x16, 0x00, 0x04, 0x7F, 0xFF, 0x80, 0x00}},
        {"read before write", BitWrite("40001.3", true, false), {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}},
        {"poll, diagnostics", Poll(1, "40001", 1), {0x01, 0x08, 0x00, 0x00, 0x00, 0x01}},
        {"poll, read register", Poll(2, "40010", 2), {0x01, 0x03, 0x00, 0x09, 0x00, 0x02}},
        {"poll, read coil", Poll(2, "00001", 1), {0x01, 0x01, 0x00, 0x00, 0x00, 0x01}},
    };
    CFakeTransactionHost host;
    for (Row const& row : rows) {
        // No reply is given, so a transaction that needs several requests shows just its first
        // one. That is why the "read before write" row expects a read. The unknown variant is
        // expected to produce an empty frame.
        std::unique_ptr<CChannelTrans> transaction = row.m_Make(host);
        EXPECT_EQ(BuildRequest(*transaction), row.m_Request) << row.m_What;
    }
}

// One read request carries at most 125 registers or 2000 coils, and larger reads continue at the
// offset where the previous part ended. The words of all parts must come out as one gapless
// sequence.
TEST(ModbusTransactions, ReadsAreSplitIntoPartsAndStoredInPlace)
{
    CFakeTransactionHost host;
    {
        ModbusTransReadMultipleRegisters read(host, Tag, 0, 1, Address("40001"), 300);
        TransactionRun const run = RunAgainst(read);
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_TRUE(read.IsSuccess());
        using Part = std::pair<unsigned int, unsigned int>;
        // 300 registers split as 125 + 125 + 50, and each offset is the sum of the counts before
        // it.
        EXPECT_EQ(Parts(run), (std::vector<Part>{{0, 125}, {125, 125}, {250, 50}}));
        EXPECT_EQ(read.GetWords(), Ascending(300));
    }
    {
        ModbusTransReadMultipleCoils read(host, Tag, 0, 1, Address("00001"), 2100);
        TransactionRun const run = RunAgainst(read);
        EXPECT_TRUE(read.IsSuccess());
        using Part = std::pair<unsigned int, unsigned int>;
        EXPECT_EQ(Parts(run), (std::vector<Part>{{0, 2000}, {2000, 100}}));
        // 2100 coils fill 131 words and a quarter of another, so the result is rounded up to 132
        // words.
        ASSERT_EQ(read.GetWords().size(), 132u);
        // Coil k is bit k % 16 of word k / 16, lowest bit first. Coil 2000, the first of the
        // second part, is therefore bit 0 of word 125.
        for (unsigned int k = 0; k < 2100; ++k)
            ASSERT_EQ((read.GetWords()[k / 16] >> (k % 16) & 1) != 0, SlaveCoil(k)) << "coil " << k;
    }
    {
        // A part boundary that is not a multiple of 16 still lands in place.
        ModbusTransReadMultipleRegisters read(host, Tag, 0, 1, Address("40101"), 126);
        // The 126 registers need a second request for a single word. That word has to end up at
        // index 125 with the value 225.
        TransactionRun const run = RunAgainst(read);
        EXPECT_EQ(read.GetWords(), Ascending(126, 100));
    }
}

// Write requests hold less than read requests, 123 registers or 1968 coils, because the data
// travels in the request itself. Each later part has to take its data from the matching place in
// the caller's array.
TEST(ModbusTransactions, WritesAreSplitIntoParts)
{
    CFakeTransactionHost host;
    {
        std::vector<uint16_t> const data = Ascending(130, 0x100);
        ModbusTransWriteMultipleRegisters write(host, Tag, 0, 1, Address("40001"), 130, data.data());
        TransactionRun const run = RunAgainst(write);
        EXPECT_TRUE(write.IsSuccess());
        using Part = std::pair<unsigned int, unsigned int>;
        EXPECT_EQ(Parts(run), (std::vector<Part>{{0, 123}, {123, 7}}));
        ASSERT_EQ(run.m_Requests.size(), 2u);
        Bytes const& second = run.m_Requests[1];
        // Seven bytes precede the data: unit, function, offset, count and the byte count. The
        // seven remaining registers then take 14 bytes.
        ASSERT_EQ(second.size(), 7u + 14u);
        EXPECT_EQ(second[6], 14);
        // The data starts at byte 7, and the last of the seven words is at 7 + 6 * 2 = 19.
        // Together the two checks show that the part starts at element 123 and ends at element
        // 129.
        EXPECT_EQ(Word(second, 7), 0x100 + 123);
        EXPECT_EQ(Word(second, 19), 0x100 + 129);
    }
    {
        std::vector<uint16_t> const data = Ascending(125, 0xA000);
        ModbusTransWriteMultipleCoils write(host, Tag, 0, 1, Address("00001"), 2000, data.data());
        TransactionRun const run = RunAgainst(write);
        EXPECT_TRUE(write.IsSuccess());
        using Part = std::pair<unsigned int, unsigned int>;
        // 1968 is 123 * 16, so the second part begins on a whole word of the source and no bits
        // need shifting.
        EXPECT_EQ(Parts(run), (std::vector<Part>{{0, 1968}, {1968, 32}}));
        ASSERT_EQ(run.m_Requests.size(), 2u);
        // 1968 coils are 246 bytes, the same amount of data as 123 registers.
        EXPECT_EQ(run.m_Requests[0][6], 246);
        // The second part starts at word 123: low byte first.
        Bytes const expected{0x01, 0x0F, 0x07, 0xB0, 0x00, 0x20, 0x04, 0x7B, 0xA0, 0x7C, 0xA0};
        // 0x07B0 is offset 1968 and 0x0020 is the count of 32 coils. Words 123 and 124 hold 0xA07B
        // and 0xA07C, which appear as 7B A0 7C A0.
        EXPECT_EQ(run.m_Requests[1], expected);
    }
}

// The register is read, then written with only the bit changed.
TEST(ModbusTransactions, ReadModifyWriteChangesOnlyTheBit)
{
    // m_Read is what the device reports and m_Written what must be sent back. Setting bit 3 turns
    // 0x1001 into 0x1009, and clearing it turns 0x100F into 0x1007. The last two rows cover the
    // highest and the lowest bit.
    struct Row {
        char const* m_Address;
        bool m_Value;
        uint16_t m_Read;
        uint16_t m_Written;
    } const rows[] = {
        {"40001.3", true, 0x1001, 0x1009},
        {"40001.3", false, 0x100F, 0x1007},
        {"40002.15", true, 0x0000, 0x8000},
        {"40002.0", false, 0xFFFF, 0xFFFE},
    };
    CFakeTransactionHost host;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Address);
        ModbusTransWriteHoldingRegisterBit write(host, Tag, 0, 1, Address(row.m_Address), row.m_Value, false);
        // Only the read is answered by hand, with the register value of the row. The write that
        // follows gets the simulated slave's ordinary reply.
        TransactionRun const run = RunAgainst(write, [&](Bytes const& request) {
            if (request[1] != 3)
                return SlaveReply(request);
            Bytes reply{0x01, 0x03, 0x02};
            PutWord(reply, row.m_Read);
            return reply;
        });
        EXPECT_TRUE(write.IsSuccess());
        ASSERT_EQ(run.m_Requests.size(), 2u);
        EXPECT_EQ(run.m_Requests[0][1], 0x03);
        EXPECT_EQ(run.m_Requests[1][1], 0x06);
        // Both requests must name the same register, otherwise the bit would be merged into one
        // register and written to another.
        EXPECT_EQ(Word(run.m_Requests[1], 2), Word(run.m_Requests[0], 2));
        EXPECT_EQ(Word(run.m_Requests[1], 4), row.m_Written);
    }
}

// Every reply is checked before it is read: wrong counts, exceptions, other
// units and short frames fail the transaction with what was wrong.
TEST(ModbusTransactions, RepliesThatFail)
{
    // A null m_Text means that the wording is left open and only a non-empty text is required.
    // m_DeviceCode is the exception code sent by the device, and 0 when the failure was found on
    // this side. Ten coils need two data bytes and two registers need four. An exception reply
    // sets the top bit of the function, so 0x16 comes back as 0x96.
    struct Row {
        char const* m_What;
        Factory m_Make;
        Bytes m_Reply;
        uint8_t m_Code;
        char const* m_Text;
        unsigned int m_DeviceCode;
    } const rows[] = {
        {"byte count 3 for 10 coils", ReadCoils("00001", 10), {0x01, 0x01, 0x03, 0xFF, 0x03, 0x00}, 12,
         "The PLC Device responded with 3 data bytes when 2 data bytes were expected", 0},
        {"byte count 2 for 2 registers", ReadRegisters(0, "40001", 2), {0x01, 0x03, 0x02, 0x00, 0x01}, 12,
         "The PLC Device responded with 2 data bytes when 4 data bytes were expected", 0},
        {"exception 2", ReadRegisters(0, "40001", 2), {0x01, 0x83, 0x02}, 13,
         "Modbus Exception 02 - Illegal Data Address", 2},
        {"exception 7", ReadCoils("00001", 2), {0x01, 0x81, 0x07}, 13, "Modbus Exception 07 - Unknown", 7},
        {"exception 11", BitWrite("40001.1", true, true), {0x01, 0x96, 0x0B}, 13,
         "Modbus Exception 0B - Gateway Target Device Failed to Respond", 11},
        {"another unit", ReadRegisters(0, "40001", 1), {0x05, 0x03, 0x02, 0x00, 0x01}, 13,
         "Received Unit Number 5 when 1 was expected", 0},
        {"unit only", ReadRegisters(0, "40001", 1), {0x01}, 12, nullptr, 0},
        {"exception without its code", ReadRegisters(0, "40001", 1), {0x01, 0x83}, 12, nullptr, 0},
        {"no byte count", ReadRegisters(0, "40001", 1), {0x01, 0x03}, 12, nullptr, 0},
        {"count past the end", ReadRegisters(0, "40001", 2), {0x01, 0x03, 0x04, 0x00, 0x01}, 12, nullptr, 0},
        {"coil bytes past the end", ReadCoils("00001", 16), {0x01, 0x01, 0x02, 0xFF}, 12, nullptr, 0},
        {"short read before a bit write", BitWrite("40001.3", true, false), {0x01, 0x03, 0x02, 0x10}, 12, nullptr,
         0},
        {"empty frame", ReadRegisters(0, "40001", 1), {}, 2, "", 0},
        {"RTU over TCP, CRC only", ReadRegisters(1, "40001", 1), {0x01, 0x03}, 12, nullptr, 0},
    };
    CFakeTransactionHost host;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        std::unique_ptr<CChannelTrans> transaction = row.m_Make(host);
        // The request is built to bring the transaction to the point where it expects a reply. Its
        // bytes are covered by the golden table and are dropped here.
        BuildRequest(*transaction);
        // True means that the transaction is finished, not that it succeeded. The completion code
        // below tells the outcome.
        EXPECT_TRUE(GiveReply(*transaction, row.m_Reply));
        EXPECT_EQ(transaction->GetCompletionCode(), row.m_Code);
        if (row.m_Text != nullptr)
            EXPECT_EQ(transaction->GetErrorText(), row.m_Text);
        else
            EXPECT_FALSE(transaction->GetErrorText().empty());
        EXPECT_EQ(transaction->GetDeviceErrorCode(), row.m_DeviceCode);
    }
}

TEST(ModbusTransactions, RepliesThatSucceed)
{
    CFakeTransactionHost host;
    // RTU over TCP: the trailing CRC is not part of the data.
    ModbusTransReadMultipleRegisters rtu(host, Tag, 1, 1, Address("40001"), 1);
    BuildRequest(rtu);
    // The frame is three leading bytes, two data bytes and two CRC bytes. The byte count of 2 must
    // fit what is left after the CRC is removed, which gives the single word 7.
    EXPECT_TRUE(GiveReply(rtu, {0x01, 0x03, 0x02, 0x00, 0x07, 0x12, 0x34}));
    EXPECT_TRUE(rtu.IsSuccess());
    EXPECT_EQ(rtu.GetWords(), (std::vector<uint16_t>{7}));

    // The function code of a normal reply is not compared with the request's.
    ModbusTransReadMultipleRegisters other(host, Tag, 0, 1, Address("40001"), 1);
    BuildRequest(other);
    EXPECT_TRUE(GiveReply(other, {0x01, 0x04, 0x02, 0x00, 0x09}));
    EXPECT_EQ(other.GetWords(), (std::vector<uint16_t>{9}));

    // Single writes succeed on any normal reply.
    ModbusTransWriteSingleRegister single(host, Tag, 0, 1, Address("40001"), 5);
    BuildRequest(single);
    // Two bytes are enough here, since no data has to be taken from the reply. For a read the same
    // length fails for want of a byte count.
    EXPECT_TRUE(GiveReply(single, {0x01, 0x06}));
    EXPECT_TRUE(single.IsSuccess());
}

// The code is printed as two upper-case hexadecimal digits, so 10 appears as 0A. A code without a
// text of its own, such as 9 or 0xFF, still gives a complete message ending in "Unknown", and
// GetErrorCode returns it unchanged.
TEST(ModbusTransactions, ExceptionTexts)
{
    struct Row {
        uint8_t m_Code;
        char const* m_Text;
    } const rows[] = {
        {1, "Modbus Exception 01 - Illegal Function"},
        {3, "Modbus Exception 03 - Illegal Data Value"},
        {4, "Modbus Exception 04 - Slave Device Failure"},
        {5, "Modbus Exception 05 - Acknowledge"},
        {6, "Modbus Exception 06 - Slave Device Busy"},
        {8, "Modbus Exception 08 - Memory Parity Error"},
        {9, "Modbus Exception 09 - Unknown"},
        {10, "Modbus Exception 0A - Gateway Path Unavailable"},
        {0xFF, "Modbus Exception FF - Unknown"},
    };
    for (Row const& row : rows) {
        std::string text;
        ModbusExceptionCode(row.m_Code).GetErrorText(text);
        EXPECT_EQ(text, row.m_Text);
        EXPECT_EQ(ModbusExceptionCode(row.m_Code).GetErrorCode(), row.m_Code);
    }
}

// Names are taken before a request is built, so they depend on the constructor arguments alone.
// Addresses typed with five digits are shown with six, coil values as 0 or 1, and register values
// in hexadecimal with an "h". The trailing space in the name of the multiple coil write is part of
// the expected text.
TEST(ModbusTransactions, Names)
{
    CFakeTransactionHost host;
    uint16_t const words[] = {1, 2, 3};
    struct Row {
        Factory m_Make;
        char const* m_Name;
    } const rows[] = {
        {ReadCoils("00001", 10), "Read 10 coils from Output Coil 000001"},
        {Make<ModbusTransWriteSingleCoil>(uint8_t{0}, uint8_t{1}, Address("00002"), true,
                                          static_cast<TaskQueueReq*>(nullptr)),
         "Write 1 -> Output Coil 000002"},
        {Make<ModbusTransWriteSingleRegister>(uint8_t{0}, uint8_t{1}, Address("40002"), uint16_t{0xBEEF},
                                              static_cast<TaskQueueReq*>(nullptr)),
         "Write BEEFh -> Holding Register 400002"},
        {Make<ModbusTransWriteMultipleCoils>(uint8_t{0}, uint8_t{1}, Address("00001"), 3u, words,
                                             static_cast<TaskQueueReq*>(nullptr)),
         "Write 3 coils -> Output Coil 000001 "},
        {BitWrite("40001.3", false, true), "Write 0 -> Holding Register 400001.3"},
        {Poll(1, "40001", 1), "Poll Unit 1"},
    };
    for (Row const& row : rows)
        EXPECT_EQ(row.m_Make(host)->GetTransactionName(), row.m_Name);
}

// Any answer of the unit addressed proves the link: the poll succeeds on a
// normal reply and on an exception, and says which kind it got.
TEST(ModbusTransactions, PollSucceedsOnAnyAnswer)
{
    struct Row {
        uint8_t m_Method;
        Bytes m_Reply;
        char const* m_Log;
    } const rows[] = {
        {1, {0x01, 0x08, 0x00, 0x00, 0x00, 0x01}, "Device supports function code 0x08 (Diagnostics)"},
        {1, {0x01, 0x88, 0x01}, "Device does not support function code 0x08 (Diagnostics)"},
        {2, {0x01, 0x03, 0x02, 0x00, 0x00}, "Device supports function code 0x03"},
        {2, {0x01, 0x83, 0x02}, "Device does not support function code 0x03"},
    };
    for (Row const& row : rows) {
        // Each row gets its own host, so a log line left by an earlier row cannot satisfy the
        // search.
        CFakeTransactionHost host;
        std::unique_ptr<CChannelTrans> poll = Poll(row.m_Method, "40010", 1)(host);
        BuildRequest(*poll);
        EXPECT_TRUE(GiveReply(*poll, row.m_Reply));
        EXPECT_TRUE(poll->IsSuccess()) << row.m_Log;
        std::vector<std::string> const log = host.GetLog();
        // The text may sit anywhere within a log line. The two kinds cannot be confused, because
        // "Device does not support" does not contain "Device supports".
        EXPECT_NE(std::find_if(log.begin(), log.end(),
                               [&](std::string const& line) { return line.find(row.m_Log) != std::string::npos; }),
                  log.end())
            << row.m_Log;
    }
}

// A reply from another unit says nothing of the unit addressed: the check
// fails with the unit text, whatever the method, without falling back.
TEST(ModbusTransactions, PollFailsOnAnotherUnitsReply)
{
    for (uint8_t method : {ModbusPollDiagnostics, ModbusPollReadRegister}) {
        CFakeTransactionHost host;
        // Fallback is switched on to show that a wrong unit is not treated like a time-out: the
        // poll ends on this reply instead of trying the next method.
        std::unique_ptr<CChannelTrans> poll = Poll(method, "40001", 1, nullptr, true)(host);
        BuildRequest(*poll);
        EXPECT_TRUE(GiveReply(*poll, {0x02, 0x08, 0x00, 0x00, 0x00, 0x01}));
        EXPECT_FALSE(poll->IsSuccess());
        EXPECT_EQ(poll->GetErrorText(), "Received Unit Number 2 when 1 was expected");
    }
}

// The automatic check falls back on time-outs: diagnostics, then 40001,
// then 00001, then it fails; without fallback a time-out fails at once.
TEST(ModbusTransactions, PollFallsBackOnTimeOuts)
{
    // The failure code that ProcessReplyFailure receives when no reply came in time. It is the
    // only failure in this test that lets a poll move on.
    constexpr int ReplyTimeout = 2;
    CFakeTransactionHost host;
    DataAddressRegsModbus const none;
    ModbusTransPollDevice automatic(host, Tag, 0, 1, nullptr, ModbusPollDiagnostics, true, nullptr, 1, nullptr);
    EXPECT_TRUE(automatic.BeginTransaction(1));
    EXPECT_EQ(BuildRequest(automatic), (Bytes{0x01, 0x08, 0x00, 0x00, 0x00, 0x01}));
    // False means that the poll is not finished and wants another request sent, so BuildRequest is
    // called again on the same object and returns the next step of the chain.
    EXPECT_FALSE(automatic.ProcessReplyFailure(0, ReplyTimeout));
    EXPECT_EQ(BuildRequest(automatic), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_FALSE(automatic.ProcessReplyFailure(0, ReplyTimeout));
    EXPECT_EQ(BuildRequest(automatic), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x01}));
    // The coil read is the last step, so the third time-out finishes the poll, and only now is the
    // completion code checked.
    EXPECT_TRUE(automatic.ProcessReplyFailure(0, ReplyTimeout));
    EXPECT_EQ(automatic.GetCompletionCode(), 11);

    // The address that answered is the one the device learns.
    ModbusTransPollDevice learning(host, Tag, 0, 1, nullptr, ModbusPollDiagnostics, true, nullptr, 1, nullptr);
    BuildRequest(learning);
    learning.ProcessReplyFailure(0, ReplyTimeout);
    BuildRequest(learning);
    EXPECT_TRUE(GiveReply(learning, {0x01, 0x03, 0x02, 0x00, 0x00}));
    EXPECT_TRUE(learning.IsSuccess());
    // The poll was constructed for diagnostics, yet it reports the method that got the answer. A
    // device that ignores diagnostics can thus be polled with a register read from then on.
    EXPECT_EQ(learning.GetSuccessfulPollMethod(), ModbusPollReadRegister);
    char text[32];
    EXPECT_STREQ(learning.GetSuccessfulPollAddress().GetAddress(text), "400001");

    // Poll leaves fallback off by default, so the first time-out is final for either method.
    for (uint8_t method : {ModbusPollDiagnostics, ModbusPollReadRegister}) {
        std::unique_ptr<CChannelTrans> fixed = Poll(method, "40001", 1)(host);
        BuildRequest(*fixed);
        EXPECT_TRUE(fixed->ProcessReplyFailure(0, ReplyTimeout));
        EXPECT_EQ(fixed->GetCompletionCode(), 11);
    }
    // A read-register check at another address does not fall back.
    std::unique_ptr<CChannelTrans> other = Poll(2, "40010", 1, nullptr, true)(host);
    BuildRequest(*other);
    EXPECT_TRUE(other->ProcessReplyFailure(0, ReplyTimeout));
    // Other failures end the check at once, also with fallback.
    ModbusTransPollDevice lost(host, Tag, 0, 1, nullptr, ModbusPollDiagnostics, true, nullptr, 1, nullptr);
    BuildRequest(lost);
    // With the same arguments the first time-out above returned false. Failure code 16 makes the
    // first call return true, so no second request follows.
    EXPECT_TRUE(lost.ProcessReplyFailure(0, 16));
    EXPECT_FALSE(lost.IsSuccess());
}

// Diagnostics requests echo the device's counter, which wraps.
TEST(ModbusTransactions, DiagnosticsEchoTheDeviceCounter)
{
    CFakeTransactionHost host;
    auto numbers = std::make_shared<ModbusTransactionNumbers>();
    // The first number handed out is 1, so these calls use up 1 to 0xFFFD and leave the counter
    // three steps from the wrap to 0.
    for (unsigned int i = 0; i < 0xFFFD; ++i)
        numbers->Next();
    std::vector<uint16_t> echoed;
    for (int i = 0; i < 3; ++i) {
        // A new transaction is made for each request, so the sequence can only continue through
        // the shared counter.
        std::unique_ptr<CChannelTrans> poll = Poll(1, "40001", 1, numbers)(host);
        Bytes const request = BuildRequest(*poll);
        ASSERT_EQ(request.size(), 6u);
        // Bytes 2 and 3 hold the diagnostics sub-function, and the number to be echoed follows at
        // byte 4.
        echoed.push_back(Word(request, 4));
    }
    EXPECT_EQ(echoed, (std::vector<uint16_t>{0xFFFE, 0xFFFF, 0x0000}));
}

} // namespace ZV_TEST_FILE_ID
