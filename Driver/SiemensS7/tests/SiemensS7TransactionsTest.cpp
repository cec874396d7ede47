// The S7 transactions: the bytes of their requests, how reads and writes are
// cut into PDU-sized parts, and how the PLC poll finds the model.
#include "FakeChannel.h"
#include "SiemensS7Rig.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransPollPLC.h"
#include "SiemensS7TransReadBytes.h"
#include "SiemensS7TransSetClock.h"
#include "SiemensS7TransWriteBit.h"
#include "SiemensS7TransWriteBytes.h"
#include "TagCompletionCodes.h"
#include "ZVTestDissector.h"
#include "ZVTestNodePackage.h"
#include "ZVTestNodeScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace s7_test;

constexpr uint8_t MPI = PDUProtocolParameters::ProtocolMPIAppLayer;
constexpr uint8_t PPI = PDUProtocolParameters::ProtocolPPI;
constexpr uint8_t TCP = PDUProtocolParameters::ProtocolISOTCP;

// Values wrap after 255, so byte 256 is 0 again. The part sizes used below, 222 and 212, do not
// divide 256, so a repeated or misplaced part shows up when the bytes are compared.
Bytes Counting(unsigned int count)
{
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// --- PDU negotiation ---------------------------------------------------------------------

// Setup reply parameters granting a length.
Bytes SetupParameters(uint16_t length)
{
    Bytes parameters = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01};
    PutU16(parameters, length);
    return parameters;
}

// Each transport proposes its own length: 03 C0 is 960 on ISO-on-TCP, 07 80 is 1920 on PPI and 00
// F0 is 240 on MPI. The reply grants 480 in all three rows and that is the result, even on MPI,
// where it is more than was asked for.
TEST(SiemensS7Negotiate, RequestsTheLengthOfTheTransport)
{
    struct Row {
        uint8_t m_Protocol;
        char const* m_Request;
    };
    Row const rows[] = {
        {TCP, "03 00 00 19 02 F0 80 32 01 00 00 00 01 00 08 00 00 F0 00 00 01 00 01 03 C0"},
        {PPI, "02 00 0C 32 01 00 00 00 01 00 08 00 00 F0 00 00 01 00 01 07 80"},
        {MPI, "00 0C 00 00 F1 00 32 01 00 00 00 01 00 08 00 00 F0 00 00 01 00 01 00 F0"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Request);
        CFakeTransactionHost host;
        TransactionAllocatorUint16 allocator;
        SiemensS7TransNegotiatePDUSize negotiate(host, {}, Parameters(row.m_Protocol), allocator);
        auto const pdu = [](uint16_t reference) { return AckPDU(reference, SetupParameters(480), {}); };
        // MPI needs three scripted steps, the adapter-level acknowledgement, the data message and
        // the silence after our own acknowledgement, while the other two transports finish with a
        // single framed reply.
        std::vector<Reply> const granted =
            row.m_Protocol == MPI ? MpiReplies(pdu)
                                  : std::vector<Reply>{[&](uint16_t reference) -> std::optional<Bytes> {
                                        return row.m_Protocol == TCP ? IsoTcp(pdu(reference)) : PpiFrame(pdu(reference));
                                    }};
        TransactionRun const run = RunTransaction(negotiate, negotiate, granted);
        // The MPI run sends more than one frame, so only a minimum is required; the negotiation
        // itself is the first frame in every row.
        ASSERT_GE(run.m_Sent.size(), 1u);
        EXPECT_EQ(Hex(run.m_Sent[0]), row.m_Request);
        EXPECT_TRUE(negotiate.IsSuccess()) << negotiate.GetErrorText();
        EXPECT_EQ(negotiate.GetMaximumPDULength(), 480);
    }
}

// A granted length that leaves no room for a write's data fails the setup,
// so that no part size is ever zero or negative.
TEST(SiemensS7Negotiate, RefusesALengthTooSmallForData)
{
    struct Row {
        uint16_t m_Granted;
        bool m_bAccepted;
    };
    // A write part spends 28 bytes besides its data: 10 of header, 14 of parameters and 4 of data
    // header. A grant of 28 therefore leaves nothing, and 29 leaves one byte and is accepted.
    for (Row const& row : {Row{28, false}, Row{18, false}, Row{0, false}, Row{29, true}}) {
        SCOPED_TRACE(row.m_Granted);
        CFakeTransactionHost host;
        TransactionAllocatorUint16 allocator;
        SiemensS7TransNegotiatePDUSize negotiate(host, {}, Parameters(TCP), allocator);
        RunTransaction(negotiate, negotiate, {Ack(SetupParameters(row.m_Granted), {})});
        EXPECT_EQ(negotiate.IsSuccess(), row.m_bAccepted);
        if (!row.m_bAccepted)
            EXPECT_EQ(negotiate.GetErrorText(), "PDU length " + std::to_string(row.m_Granted) + " is too small");
    }
}

TEST(SiemensS7Negotiate, ShortParametersAreAFormatError)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    SiemensS7TransNegotiatePDUSize negotiate(host, {}, Parameters(TCP), allocator);
    // Seven bytes instead of eight: the granted length is cut after its high byte, which must not
    // be read as a length.
    RunTransaction(negotiate, negotiate, {Ack({0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03}, {})});
    EXPECT_EQ(negotiate.GetCompletionCode(), TagCompletionReplyFormatError);
}

// --- reads and writes --------------------------------------------------------------------

// The item of each request, from the function code on (ISO-on-TCP frame
// and PDU header left out), and the data.
std::string ParametersAndData(Bytes const& request)
{
    // Skips 7 bytes of TPKT and COTP and 10 of PDU header. In the item that follows, 12 0A 10 02
    // 00 DE 00 05 84 00 03 20 asks for 00 DE = 222 bytes from block 5, area 84, at the bit address
    // in the last three bytes. The request must be at least 17 bytes long.
    return Hex(Bytes(request.begin() + 17, request.end()));
}

TEST(SiemensS7Read, LongReadIsCutIntoPDUSizedParts)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    // A reply spends 18 of the 240 bytes on its 12-byte header, 2 parameter bytes and 4 bytes of
    // item header, which leaves 222 per part. 500 bytes thus take 222 + 222 + 56.
    SiemensS7TransReadBytes read(host, {}, Parameters(TCP, 240), allocator, Address("DB5.100"), 500);
    Bytes const memory = Counting(500);
    unsigned int offset = 0;
    // The four entries of the script are copies of one function that share the offset by
    // reference, so each call serves the next slice of the memory whichever entry is used.
    Reply const part = [&](uint16_t reference) -> std::optional<Bytes> {
        unsigned int const count = std::min(222u, 500u - offset);
        Bytes const bytes(memory.begin() + offset, memory.begin() + offset + count);
        offset += count;
        return IsoTcp(AckPDU(reference, {0x04, 0x01}, ReadItemData(bytes)));
    };
    // One reply more than needed: a read that did not stop after its third part would send a
    // fourth request and fail the comparison below.
    TransactionRun const run = RunTransaction(read, read, {part, part, part, part});
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
    std::vector<std::string> requests;
    for (Bytes const& sent : run.m_Sent)
        requests.push_back(ParametersAndData(sent));
    // Byte 100 is bit address 800 (0x320); +222 and +444 bytes follow.
    EXPECT_EQ(requests, (std::vector<std::string>{
                            "04 01 12 0A 10 02 00 DE 00 05 84 00 03 20",
                            "04 01 12 0A 10 02 00 DE 00 05 84 00 0A 10",
                            "04 01 12 0A 10 02 00 38 00 05 84 00 11 00",
                        }));
    EXPECT_EQ(read.GetBytes(), memory);
    EXPECT_EQ(host.GetLog().back(), "Scan complete, set quality etc");
}

TEST(SiemensS7Write, LongWriteIsCutIntoPDUSizedParts)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    Bytes const bytes = Counting(500);
    // Writes get 240 - 28 = 212 bytes per part, fewer than reads, because here the request carries
    // the data. 500 bytes take 212 + 212 + 76, at bit addresses 80 (50 hex), 1776 (6F0) and 3472
    // (D90).
    SiemensS7TransWriteBytes write(host, {}, Parameters(TCP, 240), allocator, Address("M10"), 500, bytes.data());
    Reply const written = Ack({0x05, 0x01}, {0xFF});
    TransactionRun const run = RunTransaction(write, write, {written, written, written, written});
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_TRUE(write.IsSuccess()) << write.GetErrorText();
    ASSERT_EQ(run.m_Sent.size(), 3u);
    Bytes written_bytes;
    std::vector<std::string> items;
    for (Bytes const& sent : run.m_Sent) {
        // Bytes 17 to 30 are the 14 parameter bytes; the data part starts at 31.
        items.push_back(Hex(Bytes(sent.begin() + 17, sent.begin() + 31)));
        // Data: 00 09, the count, the bytes.
        Bytes const data(sent.begin() + 31, sent.end());
        // Leaves out the 4-byte data header of each part, so the collected bytes can be compared
        // with the source as one block.
        written_bytes.insert(written_bytes.end(), data.begin() + 4, data.end());
    }
    EXPECT_EQ(items, (std::vector<std::string>{
                         "05 01 12 0A 10 03 00 D4 00 00 83 00 00 50",
                         "05 01 12 0A 10 03 00 D4 00 00 83 00 06 F0",
                         "05 01 12 0A 10 03 00 4C 00 00 83 00 0D 90",
                     }));
    // The count of the last part is 4C hex = 76, in bytes; the read replies of the rig state
    // theirs in bits.
    EXPECT_EQ(Hex(Bytes(run.m_Sent[2].begin() + 31, run.m_Sent[2].begin() + 35)), "00 09 00 4C");
    EXPECT_EQ(written_bytes, bytes);
}

TEST(SiemensS7Write, ItemErrorStopsTheWrite)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    Bytes const bytes = Counting(300);
    SiemensS7TransWriteBytes write(host, {}, Parameters(TCP, 240), allocator, Address("DB1.0"), 300, bytes.data());
    // 300 bytes need two parts, 212 and 88. The first is accepted and the second refused with code
    // 07, so the error of a later part has to become the result of the whole write.
    TransactionRun const run = RunTransaction(write, write, {Ack({0x05, 0x01}, {0xFF}), Ack({0x05, 0x01}, {0x07})});
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_EQ(write.GetCompletionCode(), TagCompletionDeviceError);
    EXPECT_EQ(write.GetErrorText(), "S7 Item Error 07h - Write data size missmatch");
}

TEST(SiemensS7WriteBit, RequestAndReply)
{
    struct Row {
        bool m_bValue;
        uint8_t m_ReturnCode;
        char const* m_Request;
        uint8_t m_Completion;
    };
    // 63 hex is bit address 12 * 8 + 3 = 99, with the block number 5 before the area. The data is
    // 00 03, a count of one bit and the value as a whole byte. The last row sends the same request
    // as the first and differs only in the reply, so the completion code must come from the return
    // code.
    Row const rows[] = {
        {true, 0xFF, "05 01 12 0A 10 01 00 01 00 05 84 00 00 63 00 03 00 01 01", TagCompletionSuccess},
        {false, 0xFF, "05 01 12 0A 10 01 00 01 00 05 84 00 00 63 00 03 00 01 00", TagCompletionSuccess},
        {true, 0x05, "05 01 12 0A 10 01 00 01 00 05 84 00 00 63 00 03 00 01 01", TagCompletionDeviceError},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Request);
        CFakeTransactionHost host;
        TransactionAllocatorUint16 allocator;
        // Byte 12, bit 3: bit address 99.
        SiemensS7TransWriteBit write(host, {}, Parameters(TCP), allocator, Address("DB5.12.3"), row.m_bValue);
        TransactionRun const run = RunTransaction(write, write, {Ack({0x05, 0x01}, {row.m_ReturnCode})});
        ASSERT_EQ(run.m_Sent.size(), 1u);
        EXPECT_EQ(ParametersAndData(run.m_Sent[0]), row.m_Request);
        EXPECT_EQ(write.GetCompletionCode(), row.m_Completion);
    }
}

// A PDU length that leaves no room for data never builds a part.
TEST(SiemensS7Read, TooSmallPDULengthIsNotSent)
{
    // 18 is the overhead of a read reply, so it leaves exactly zero bytes for data; 0 would make
    // the part size negative. Both are refused by BeginTransaction, before a frame is built.
    for (uint16_t length : {0, 18}) {
        CFakeTransactionHost host;
        TransactionAllocatorUint16 allocator;
        SiemensS7TransReadBytes read(host, {}, Parameters(TCP, length), allocator, Address("DB1.0"), 10);
        EXPECT_FALSE(read.BeginTransaction(1));
        EXPECT_EQ(read.GetErrorText(), "PDU length " + std::to_string(length) + " is too small");
    }
}

// --- clock ---------------------------------------------------------------------------

TEST(SiemensS7Clock, TimeIsSentInBCD)
{
    CZVTimestamp::TimestampStruct time{};
    time.Year = 2024;
    time.Month = 3;
    time.Day = 5;
    time.DayOfWeek = 2; // Tuesday
    time.Hour = 7;
    time.Minute = 8;
    time.Second = 9;
    time.Millisecond = 123;
    uint8_t bytes[SiemensS7TransSetClock::ClockBytes];
    SiemensS7TransSetClock::EncodeClock(time, bytes);
    // After a zero byte the year is split into 20 and 24, then month, day, hour, minute and second
    // take one byte each. The milliseconds 123 fill 12 and the upper half of the last byte; its
    // lower half is the weekday plus one, so Tuesday, 2 here, becomes 3.
    EXPECT_EQ(Hex(Bytes(bytes, bytes + sizeof bytes)), "00 20 24 03 05 07 08 09 12 33");
}

TEST(SiemensS7Clock, RequestIsUserDataWithTheTime)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    SiemensS7TransSetClock clock(host, {}, Parameters(TCP), allocator, nullptr, 0);
    Reply const done = [](uint16_t reference) {
        return IsoTcp(UserDataPDU(reference, UserDataParameters(), {0x0A, 0x00, 0x00, 0x00}));
    };
    TransactionRun const run = RunTransaction(clock, clock, {done});
    ASSERT_EQ(run.m_Sent.size(), 1u);
    Bytes const& sent = run.m_Sent[0];
    // TPKT and COTP, PDU header, parameters, and data made of a 4-byte header and the 10 clock
    // bytes: 39 in all.
    ASSERT_EQ(sent.size(), 7u + 10 + 8 + 14);
    EXPECT_EQ(Hex(Bytes(sent.begin() + 7, sent.begin() + 10)), "32 07 00");
    // Stops after the century, because the bytes that follow hold the current time. The PDU
    // reference, bytes 11 and 12, is left out of both comparisons too.
    EXPECT_EQ(Hex(Bytes(sent.begin() + 13, sent.begin() + 31)),
              "00 08 00 0E 00 01 12 04 11 47 02 00 FF 09 00 0A 00 20") << "header lengths, parameters, century";
    EXPECT_TRUE(clock.IsSuccess()) << clock.GetErrorText();
    EXPECT_EQ(clock.GetTransactionName(), "Set Clock, Time Zone UTC");
}

// --- poll --------------------------------------------------------------------------------

Bytes Text20(char const* text)
{
    // The text may have at most 20 characters; a longer one would be copied past the end of the
    // vector.
    Bytes bytes(20, ' ');
    std::copy(text, text + std::strlen(text), bytes.begin());
    return bytes;
}

// The three requests the poll can send, as ParametersAndData returns them: a read of 20 bytes (00
// 14) from area 03, the user-data request for SZL 0111 index 1, and a read of a single byte from
// area 81.
constexpr char const* S7200ModelRequest = "04 01 12 0A 10 02 00 14 00 00 03 00 00 00";
constexpr char const* SZLRequest = "00 01 12 04 11 44 01 00 FF 09 00 04 01 11 00 01";
constexpr char const* SimpleRequest = "04 01 12 0A 10 02 00 01 00 00 81 00 00 00";

// 00 A0 is 160 bits, the 20 bytes of a full model. The refused cases pass an empty model with an
// error code, and the code alone must decide then.
Reply S7200Model(uint8_t code, Bytes model)
{
    return Ack({0x04, 0x01}, Cat({code, 0x04, 0x00, 0xA0}, model));
}

// SZL 0x0111 reply data: return code, transport, length, SZL id, index,
// record length, record count, then the record (index and 20 model bytes).
Reply SZL(uint16_t length, Bytes model, uint8_t code = 0xFF)
{
    // The length is the caller's figure and is not counted from the bytes: 36 is right for the 8
    // bytes of id, index, record length and count plus one record of 1C hex = 28 bytes. A case can
    // so announce another length without changing the rest.
    return [=](uint16_t reference) -> std::optional<Bytes> {
        Bytes data = {code, 0x09};
        PutU16(data, length);
        data.insert(data.end(), {0x01, 0x11, 0x00, 0x01, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x01});
        return IsoTcp(UserDataPDU(reference, UserDataParameters(), Cat(data, model)));
    };
}

// The error sits in the user-data parameters here; HeaderError puts its own into the PDU header,
// and the poll treats the two differently.
Reply SZLRefused(uint16_t error)
{
    return [=](uint16_t reference) -> std::optional<Bytes> {
        return IsoTcp(UserDataPDU(reference, UserDataParameters(error), {0x0A, 0x00, 0x00, 0x00}));
    };
}

Reply HeaderError(uint16_t error)
{
    return [=](uint16_t reference) -> std::optional<Bytes> { return IsoTcp(AckPDU(reference, {}, {}, error)); };
}

// One scripted poll. The requests are compared as a complete list, so they also fix how many
// frames are sent and in which order. Method 0 tries the S7-200 read, the SZL read and the simple
// read in turn; 1, 2 and 3 stand for one of these alone.
struct PollCase {
    char const* m_Name;
    int m_Method;
    std::vector<Reply> m_Replies;
    std::vector<std::string> m_Requests;
    uint8_t m_Completion;
    std::string m_Model;
    bool m_bS7200;
};

class Poll : public testing::TestWithParam<PollCase> {};

TEST_P(Poll, FindsTheModel)
{
    PollCase const& row = GetParam();
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    SiemensS7TransPollPLC poll(host, {}, Parameters(TCP), allocator, row.m_Method);
    // The script has to bring the poll to its end; with a reply too few, the run ends unfinished
    // and the check below fails.
    TransactionRun const run = RunTransaction(poll, poll, row.m_Replies);
    EXPECT_TRUE(run.m_bFinished);
    std::vector<std::string> requests;
    for (Bytes const& sent : run.m_Sent)
        requests.push_back(ParametersAndData(sent));
    EXPECT_EQ(requests, row.m_Requests);
    EXPECT_EQ(poll.GetCompletionCode(), row.m_Completion) << poll.GetErrorText();
    EXPECT_EQ(poll.GetPLCModelName(), row.m_Model);
    EXPECT_EQ(poll.GetIsS7200CPU(), row.m_bS7200);
}

// Not every odd answer fails the poll. An SZL of another length, an item error on the SZL read and
// error D406 end with code 0 and a text in place of the model, since the PLC did answer; D401 ends
// with code 13 and no model. Silence moves method 0 on from the SZL read to the simple read, but
// ends method 3 with no response, as nothing is left to try.
INSTANTIATE_TEST_SUITE_P(
    SiemensS7, Poll,
    testing::Values(
        PollCase{"S7200", 0, {S7200Model(0xFF, Text20("CPU 224 REL 02.01"))}, {S7200ModelRequest}, 0,
                 "CPU 224 REL 02.01", true},
        PollCase{"SZLAfterItemError",
                 0,
                 {S7200Model(0x0A, {}), SZL(36, Text20("6ES7 214-1AG40-0XB0"))},
                 {S7200ModelRequest, SZLRequest},
                 0,
                 "6ES7 214-1AG40-0XB0",
                 false},
        PollCase{"SZLOtherLength", 2, {SZL(40, Text20("x"))}, {SZLRequest}, 0, "Invalid response to SZL 0111h", false},
        PollCase{"SZLItemError", 2, {SZL(36, Text20("x"), 0x0A)}, {SZLRequest}, 0, "Unknown PLC", false},
        PollCase{"ModelNotAvailable", 2, {SZLRefused(0xD406)}, {SZLRequest}, 0, "Model name not available", false},
        PollCase{"SZLRefused", 2, {SZLRefused(0xD401)}, {SZLRequest}, 13, "", false},
        PollCase{"SimpleAfterNoSZLReply",
                 0,
                 {S7200Model(0x0A, {}), NoReply(), Ack({0x04, 0x01}, {0xFF, 0x04, 0x00, 0x08, 0x00})},
                 {S7200ModelRequest, SZLRequest, SimpleRequest},
                 0,
                 "Unknown PLC",
                 false},
        // A header error on the S7-200 read is tried once more, then the
        // SZL read takes over.
        PollCase{"HeaderErrorsMoveOnToSZL",
                 0,
                 {HeaderError(0x8104), HeaderError(0x8104), SZL(36, Text20("6ES7 315-2EH14"))},
                 {S7200ModelRequest, S7200ModelRequest, SZLRequest},
                 0,
                 "6ES7 315-2EH14",
                 false},
        PollCase{"ShortItemData", 1, {Ack({0x04, 0x01}, {0xFF, 0x04})}, {S7200ModelRequest}, 20, "", false},
        PollCase{"NoReplyToTheSimpleRead", 3, {NoReply()}, {SimpleRequest}, TagCompletionNoResponse, "", false}),
    [](testing::TestParamInfo<PollCase> const& info) { return info.param.m_Name; });

TEST(SiemensS7Poll, ItemErrorIsLoggedBeforeTheSZLRead)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    SiemensS7TransPollPLC poll(host, {}, Parameters(TCP), allocator, 0);
    // Code 05 on the S7-200 read rules that model out, and the SZL read then succeeds. That leaves
    // two log lines in this order, and PollSZL as the method that worked.
    RunTransaction(poll, poll, {S7200Model(0x05, {}), SZL(36, Text20("CPU"))});
    std::vector<std::string> const log = host.GetLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Item error S7 Item Error 05h - Address out of range");
    EXPECT_EQ(log[1], "Not an S7-200 or a Logo!");
    EXPECT_EQ(poll.GetSuccessfulPollMethod(), SiemensS7TransPollPLC::PollSZL);
    // A new run starts again with the S7-200 read.
    TransactionRun const again = RunTransaction(poll, poll, {S7200Model(0xFF, Text20("CPU 226"))});
    // The same object is run twice: the method that succeeded before is reported but not used as
    // the starting point of the next run.
    EXPECT_EQ(ParametersAndData(again.m_Sent[0]), S7200ModelRequest);
    EXPECT_TRUE(poll.GetIsS7200CPU());
}

} // namespace ZV_TEST_FILE_ID

namespace ZV_TEST_FILE_ID {

// The first request of a transaction, on ISO-on-TCP.
Bytes FirstRequest(CChannelTrans& transaction, SiemensS7ProtocolPDU& pdu)
{
    // One scripted time-out is enough, since the frame is recorded before the reply is asked for.
    // The result is empty if the transaction refuses to begin.
    TransactionRun const run = RunTransaction(transaction, pdu, {NoReply()});
    return run.m_Sent.empty() ? Bytes() : run.m_Sent[0];
}

// Every kind of request decodes in Wireshark's TPKT, COTP and S7
// dissectors without a malformed packet or an expert warning.
TEST(SiemensS7Dissector, EveryRequestDecodes)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    // 480 leaves 462 bytes for a read and 452 for a write, so the 300-byte transfers below fit
    // into one request and the dissector shows their full length.
    PDUProtocolParameters const parameters = Parameters(TCP, 480);
    Bytes const bytes = Counting(300);
    std::vector<std::unique_ptr<CChannelTrans>> transactions;
    std::vector<Bytes> frames;
    // Takes ownership of the transaction and records its first frame. The parameter is generic
    // because FirstRequest needs the same object as two different base types. The host and the
    // allocator are declared earlier, so they outlive the transactions that refer to them.
    auto add = [&](auto* transaction) {
        transactions.emplace_back(transaction);
        frames.push_back(FirstRequest(*transaction, *transaction));
    };
    add(new SiemensS7TransNegotiatePDUSize(host, {}, parameters, allocator));
    add(new SiemensS7TransPollPLC(host, {}, parameters, allocator, 1));
    add(new SiemensS7TransPollPLC(host, {}, parameters, allocator, 2));
    add(new SiemensS7TransPollPLC(host, {}, parameters, allocator, 3));
    add(new SiemensS7TransReadBytes(host, {}, parameters, allocator, Address("DB7.20"), 300));
    add(new SiemensS7TransWriteBit(host, {}, parameters, allocator, Address("Q1.5"), true));
    add(new SiemensS7TransWriteBytes(host, {}, parameters, allocator, Address("V40"), 300, bytes.data()));
    add(new SiemensS7TransSetClock(host, {}, parameters, allocator, nullptr, 0));
    ZVDissectorResult const result =
        ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Tcp, 102, "s7comm",
                                   {"s7comm.header.rosctr", "s7comm.param.func", "s7comm.param.item.area",
                                    "s7comm.param.item.db", "s7comm.param.item.address.byte",
                                    "s7comm.param.item.address.bit", "s7comm.param.item.length"});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.packets.size(), frames.size());
    // Type, function, then area, block, byte and length of the item.
    std::vector<std::string> decoded;
    // Fields a packet does not have come back empty and are skipped, which is why the user-data
    // requests shrink to their type, 7, and the negotiation to its type and function.
    for (size_t i = 0; i < frames.size(); ++i) {
        std::string line;
        for (char const* field : {"s7comm.header.rosctr", "s7comm.param.func", "s7comm.param.item.area",
                                  "s7comm.param.item.db", "s7comm.param.item.address.byte",
                                  "s7comm.param.item.length"})
            if (!result.Field(i, field).empty())
                line += (line.empty() ? "" : " ") + result.Field(i, field);
        decoded.push_back(line);
    }
    // The lines follow the order of the add calls. V40 is sent as block 1 in area 84. Q1.5 shows
    // byte 1 and length 1; its bit number is requested from the dissector but not part of the
    // line.
    EXPECT_EQ(decoded, (std::vector<std::string>{
                           "1 0xf0",
                           "1 0x04 0x03 0 0 20",
                           "7",
                           "1 0x04 0x81 0 0 1",
                           "1 0x04 0x84 7 20 300",
                           "1 0x05 0x82 0 1 1",
                           "1 0x05 0x84 1 40 300",
                           "7",
                       }));
}

} // namespace ZV_TEST_FILE_ID

namespace ZV_TEST_FILE_ID {

// Our read requests against those of the npm package nodes7 for the same
// items, PDU references aside: a second encoder of the same protocol.
TEST(SiemensS7Oracle, ReadRequestsMatchNodes7)
{
    std::string why;
    std::string const package =
        ZVTestNodePackage("nodes7-reference", "nodes7", "nodes7@0.3", "the cross-check with nodes7 is skipped", why);
    if (package.empty())
        GTEST_SKIP() << why;
    struct Row {
        char const* m_Item; // nodes7's syntax
        char const* m_Address;
        unsigned int m_Count;
    };
    // Each count stays below the 462 bytes that a PDU length of 480 leaves for a read, so both
    // encoders need one request per item and the first frames can be compared.
    Row const rows[] = {
        {"DB5,BYTE100.100", "DB5.100", 100}, {"DB1,BYTE0.1", "DB1.0", 1},
        {"DB300,BYTE1000.222", "DB300.1000", 222}, {"MB10", "M10", 1},
        {"IB3", "I3", 1}, {"QB7", "Q7", 1},
        {"DB2,BYTE4.400", "DB2.4", 400},
    };
    // The script gets the same PDU length as our reads below, and the items in row order, since
    // the results are matched to the rows by index.
    std::vector<std::string> arguments = {std::string(ZV_TEST_FIXTURES) + "/nodes7-read-oracle.js", package, "480"};
    for (Row const& row : rows)
        arguments.push_back(row.m_Item);
    // Values looked up carry a reference of their own.
    using Held = std::unique_ptr<JSONValue, void (*)(JSONValue*)>;
    // Releases the held value at the end of its scope and accepts null. The pointers obtained by
    // dynamic_cast below own nothing and are valid only as long as the holder they came from.
    auto hold = [](JSONValue* value) { return Held(value, [](JSONValue* held) { if (held) held->Release(); }); };
    Held const results = hold(ZVTestRunNodeScript(arguments, why));
    ASSERT_NE(results, nullptr) << why;
    auto const* list = dynamic_cast<JSONValueArray const*>(results.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetValueCount(), static_cast<int>(std::size(rows)));
    // Two hex digits per byte put bytes 11 and 12 at characters 22 to 25. Text too short to
    // contain them is returned unchanged, so a truncated frame shows as a mismatch instead of an
    // exception from replace.
    auto withoutReference = [](std::string hex) {
        // Bytes 11 and 12 (TPKT, COTP, PDU header up to the reference).
        return hex.size() < 26 ? hex : hex.replace(22, 4, "xxxx");
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        Row const& row = rows[i];
        SCOPED_TRACE(row.m_Item);
        Held const sent = hold(list->LookupValue(static_cast<int>(i)));
        auto const* requests = dynamic_cast<JSONValueArray const*>(sent.get());
        ASSERT_NE(requests, nullptr);
        ASSERT_EQ(requests->GetValueCount(), 1);
        Held const first = hold(requests->LookupValue(0));
        auto const* theirs = dynamic_cast<JSONValueString const*>(first.get());
        ASSERT_NE(theirs, nullptr);

        CFakeTransactionHost host;
        TransactionAllocatorUint16 allocator;
        SiemensS7TransReadBytes read(host, {}, Parameters(TCP, 480), allocator, Address(row.m_Address), row.m_Count);
        std::string ours;
        // Hex from the rig writes capitals with blanks between the bytes; the comparison is by
        // text, so the frame is written here in lower case without blanks.
        for (uint8_t byte : FirstRequest(read, read)) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", byte);
            ours += digits;
        }
        EXPECT_EQ(withoutReference(ours), withoutReference(theirs->GetValue()));
    }
}

} // namespace ZV_TEST_FILE_ID
