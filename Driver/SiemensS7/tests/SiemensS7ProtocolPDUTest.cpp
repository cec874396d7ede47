// The S7 PDU layer under the transactions: references, the checks on a
// reply PDU and its transports, and the texts of the S7 device errors.
#include "FakeChannel.h"
#include "SiemensS7DeviceErrors.h"
#include "SiemensS7Rig.h"
#include "SiemensS7TransReadBytes.h"
#include "SiemensS7TransSetClock.h"
#include "TagCompletionCodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace s7_test;

// The allocator's seed is the last reference given out, not the next one. From 65534 the first
// call gives 65535, and the 16-bit counter then goes on to 0 and 1, so zero is an ordinary
// reference that a reply may carry.
TEST(SiemensS7PDU, ReferencesCountOnAndWrapToZero)
{
    TransactionAllocatorUint16 allocator(65534);
    EXPECT_EQ(allocator.GetNextTransaction(), 65535);
    EXPECT_EQ(allocator.GetNextTransaction(), 0);
    EXPECT_EQ(allocator.GetNextTransaction(), 1);
}

// How a two-byte read of DB1.0 ends for each kind of bad reply.
struct BadReplyCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique in the table and hold just letters, digits or underscores, as GoogleTest
    // requires.
    char const* m_Name;
    uint8_t m_Protocol;
    // A function and not fixed bytes, because a reply has to echo the reference of the request it
    // answers, and that is known only once the request exists. Rows whose frame carries no PDU
    // ignore the argument.
    Reply m_Reply;
    uint8_t m_Code;
    // Compared in full with the transaction's text. An empty string means that the failure must
    // leave no text at all.
    std::string m_Text;
};

class BadReplies : public testing::TestWithParam<BadReplyCase> {};

TEST_P(BadReplies, FailTheTransactionWithTheirError)
{
    BadReplyCase const& row = GetParam();
    CFakeTransactionHost host;
    // The seed fixes the request's reference at 8, the number the StaleReference row names in its
    // text. Another seed would break that row even with the code under test unchanged.
    TransactionAllocatorUint16 allocator(7);
    SiemensS7TransReadBytes read(host, {}, Parameters(row.m_Protocol), allocator, Address("DB1.0"), 2);
    TransactionRun const run = RunTransaction(read, read, {row.m_Reply});
    // A bad reply has to end the transaction, not leave it waiting for a better one. The
    // completion code then tells how it ended.
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_EQ(read.GetCompletionCode(), row.m_Code);
    EXPECT_EQ(read.GetErrorText(), row.m_Text);
}

Bytes GoodReadPDU(uint16_t reference)
{
    // The item's data has four bytes in front of the two values, so a whole reply to this read has
    // six. That is the 6 in the "Expected 6, found 5" texts below.
    return AckPDU(reference, {0x04, 0x01}, ReadItemData({0x11, 0x22}));
}

// The completion codes fall into groups. Code 20 stands for a reply refused by the protocol checks
// or by a PPI Nak, 13 for an error the PLC reports in the header or the item, 12 for lengths or
// data that do not fit, and 2 for a failure with nothing recorded.
INSTANTIATE_TEST_SUITE_P(
    SiemensS7PDU, BadReplies,
    testing::Values(
        BadReplyCase{"StaleReference", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) { return IsoTcp(GoodReadPDU(reference - 1)); }, 20,
                     "Received PDU Reference 7, when 8 was expected"},
        BadReplyCase{"NineBytes", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) {
                         Bytes pdu = GoodReadPDU(reference);
                         // The PDU is cut before it is framed, so the ISO-on-TCP frame is built
                         // around nine bytes and the PDU's own length check is the one that has to
                         // notice.
                         pdu.resize(9);
                         return IsoTcp(pdu);
                     },
                     20, "PDU is too short. Rx length is 9, minimum length is 10"},
        BadReplyCase{"HeaderError", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) { return IsoTcp(AckPDU(reference, {}, {}, 0x8104)); }, 13,
                     "S7 PDU Error 8104h - the service is not implemented on the module or there is an error "
                     "message reported"},
        BadReplyCase{"HeaderErrorNotInTheTable", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) { return IsoTcp(AckPDU(reference, {}, {}, 0x8201)); }, 13,
                     "S7 PDU Error 8201h - Unknown"},
        BadReplyCase{"ItemError", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) {
                         // The PDU header is given no error here. The refusal sits in the first
                         // byte of the item's data, 05h, and is reported as an item error instead
                         // of a PDU error.
                         return IsoTcp(AckPDU(reference, {0x04, 0x01}, {0x05, 0x00, 0x00, 0x00}));
                     },
                     13, "S7 Item Error 05h - Address out of range"},
        BadReplyCase{"FewerBytesThanAsked", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) { return IsoTcp(AckPDU(reference, {0x04, 0x01}, ReadItemData({0x11}))); },
                     12, "Too few data bytes in reply.  Expected 6, found 5"},
        // The PDU's data length claims more than arrived: the read sees only
        // what is there.
        BadReplyCase{"DataLengthPastTheEnd", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) {
                         Bytes pdu = GoodReadPDU(reference);
                         // The byte is dropped from the finished PDU, after its length field was
                         // filled in for two values. Four bytes plus one value remain, so the text
                         // is the same as for a reply that was built with one value.
                         pdu.resize(pdu.size() - 1);
                         return IsoTcp(pdu);
                     },
                     12, "Too few data bytes in reply.  Expected 6, found 5"},
        BadReplyCase{"NoItemData", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t reference) { return IsoTcp(AckPDU(reference, {0x04, 0x01}, {})); }, 12,
                     "Reply has no item data"},
        // A TPDU other than data (here a disconnect request) records nothing:
        // the transaction ends as failed without a text.
        BadReplyCase{"NotADataTPDU", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t) { return Bytes{0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00}; },
                     2, ""},
        BadReplyCase{"TPDUHeaderPastTheEnd", PDUProtocolParameters::ProtocolISOTCP,
                     [](uint16_t) { return Bytes{0x03, 0x00, 0x00, 0x07, 0x09, 0xF0, 0x80}; }, 12,
                     "TPDU header of 9 bytes passes the end of the reply"},
        BadReplyCase{"PPINak", PDUProtocolParameters::ProtocolPPI,
                     [](uint16_t) { return Bytes{0x10, 0x00, 0x02, 0x02, 0x04, 0x16}; }, 20,
                     "PPI Nak 2 - No resource for send data"},
        BadReplyCase{"PPIUnexpectedFrame", PDUProtocolParameters::ProtocolPPI,
                     [](uint16_t) { return Bytes{0x42, 0x00, 0x00}; }, 20, "Received unexpected frame type 42h"},
        BadReplyCase{"PPILengthPastTheEnd", PDUProtocolParameters::ProtocolPPI,
                     [](uint16_t) { return Bytes{0x68, 0x40, 0x40, 0x68, 0x00, 0x02, 0x08, 0x32}; }, 12,
                     "PPI frame length 64 does not fit the 8 bytes received"}),
    [](testing::TestParamInfo<BadReplyCase> const& info) { return info.param.m_Name; });

// The same reply PDU is read whichever transport carries it.
TEST(SiemensS7PDU, ReplyIsReadThroughEveryTransport)
{
    // A null frame function marks the MPI row, whose replies come from MpiReplies instead of from
    // one framing call.
    struct Row {
        uint8_t m_Protocol;
        Bytes (*m_Frame)(Bytes const&);
    };
    for (Row const& row : {Row{PDUProtocolParameters::ProtocolISOTCP, IsoTcp},
                           Row{PDUProtocolParameters::ProtocolPPI, PpiFrame},
                           Row{PDUProtocolParameters::ProtocolMPIAppLayer, nullptr}}) {
        // Without the cast a uint8_t would be printed as a character, and the trace would not show
        // which protocol failed.
        SCOPED_TRACE(static_cast<int>(row.m_Protocol));
        CFakeTransactionHost host;
        // The starting reference does not matter here, since each reply is built from the
        // reference of the request it answers.
        TransactionAllocatorUint16 allocator;
        SiemensS7TransReadBytes read(host, {}, Parameters(row.m_Protocol), allocator, Address("DB1.0"), 2);
        // MPI takes the PDU builder itself and makes a list of replies from it, while the other
        // transports need one framed reply. The lambda refers to the loop's row, so the list must
        // not be used after this pass of the loop.
        std::vector<Reply> const replies =
            row.m_Frame == nullptr
                ? MpiReplies(GoodReadPDU)
                : std::vector<Reply>{[&](uint16_t reference) { return row.m_Frame(GoodReadPDU(reference)); }};
        TransactionRun const run = RunTransaction(read, read, replies);
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
        // The four bytes in front of the item's values must be gone: the caller gets the two
        // values alone, in the order they were sent.
        EXPECT_EQ(read.GetBytes(), (std::vector<uint8_t>{0x11, 0x22}));
    }
}

// An error word in user-data reply parameters is the PLC's refusal.
TEST(SiemensS7PDU, UserDataErrorFailsTheTransaction)
{
    CFakeTransactionHost host;
    TransactionAllocatorUint16 allocator;
    SiemensS7TransSetClock clock(host, {}, Parameters(PDUProtocolParameters::ProtocolISOTCP), allocator, nullptr, 0);
    // The data part starts with 0Ah, which is an item error code as well. The expected text names
    // DC01h from the parameters, so it is the parameter word that decides the outcome here.
    Reply const refused = [](uint16_t reference) {
        return IsoTcp(UserDataPDU(reference, UserDataParameters(0xDC01), {0x0A, 0x00, 0x00, 0x00}));
    };
    RunTransaction(clock, clock, {refused});
    EXPECT_EQ(clock.GetCompletionCode(), 13);
    EXPECT_EQ(clock.GetErrorText(), "S7 User Error DC01h - Invalid BCD code or invalid time format");
}

TEST(SiemensS7DeviceErrors, Texts)
{
    struct Row {
        // Held through the base class, so that one loop can check the text and code of unrelated
        // error classes.
        std::shared_ptr<CDeviceError> m_Error;
        unsigned int m_Code;
        char const* m_Text;
    };
    // An unlisted code or source still gives a text. Source 5 prints "Unknown Error" but the
    // description of D406h is found all the same, and item code 01h prints "Unknown". For the
    // protocol errors the first argument selects the sentence and the other two fill it, in
    // decimal for lengths and message numbers and in hex for message types.
    Row const rows[] = {
        {std::make_shared<CDeviceErrorS7PDU>(CDeviceErrorS7PDU::SourcePDU, 0x8000), 0x8000,
         "S7 PDU Error 8000h - function already occupied"},
        {std::make_shared<CDeviceErrorS7PDU>(CDeviceErrorS7PDU::SourceUser, 0xFFFB), 0xFFFB,
         "S7 User Error FFFBh - The PLC replied with an unexpected message"},
        {std::make_shared<CDeviceErrorS7PDU>(5, 0xD406), 0xD406, "S7 Unknown Error D406h - information not available"},
        {std::make_shared<CDeviceErrorS7RequestItem>(0x0A), 0x0A, "S7 Item Error 0Ah - Item not available"},
        {std::make_shared<CDeviceErrorS7RequestItem>(0x07), 0x07, "S7 Item Error 07h - Write data size missmatch"},
        {std::make_shared<CDeviceErrorS7RequestItem>(0x01), 0x01, "S7 Item Error 01h - Unknown"},
        {std::make_shared<CDeviceErrorS7Protocol>(1, 3, 8), 1,
         "Application Message too short. Rx length is 3, minimum length is 8"},
        {std::make_shared<CDeviceErrorS7Protocol>(2, 0xF1, 0xB0), 2,
         "Rx application message type F1h, when expecting type B0h"},
        {std::make_shared<CDeviceErrorS7Protocol>(3, 4, 5), 3, "Rx ack for message #4, when expecting ack for message #5"},
        {std::make_shared<CDeviceErrorS7Protocol>(9, 0, 0), 9, "Unknown protocol error 9"},
        {std::make_shared<DeviceErrorProfibusNAK>(1), 1, "PPI Nak 1 - FDL/FMA1/2 User Error"},
        {std::make_shared<DeviceErrorProfibusNAK>(3), 3, "PPI Nak 3 - No service activated"},
        {std::make_shared<DeviceErrorProfibusNAK>(9), 9, "PPI Nak 9 - Unknown error"},
    };
    for (Row const& row : rows) {
        std::string text;
        row.m_Error->GetErrorText(text);
        EXPECT_EQ(text, row.m_Text);
        // The code comes back bare, without its source: item error 01h, protocol error 1 and PPI
        // Nak 1 all return 1. The text is what tells them apart.
        EXPECT_EQ(row.m_Error->GetErrorCode(), row.m_Code) << row.m_Text;
    }
    // Every entry of the PDU error table is found.
    for (uint16_t code : {0x8000, 0x8105, 0x8702, 0xD20E, 0xD401, 0xDC01, 0xFFFB})
        EXPECT_STRNE(CDeviceErrorS7PDU::GetCodeDescription(code), "Unknown") << std::hex << code;
}

} // namespace ZV_TEST_FILE_ID
