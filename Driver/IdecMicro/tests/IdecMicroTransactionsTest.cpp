// The IDEC transactions on a bare queue: request frames byte for byte, the
// parts of long reads and writes, replies and errors, tries, and what the
// device and its register block make of the results.
#include "ClientAccessContext.h"
#include "CompositeValue.h"
#include "DataAddressRegsIdec.h"
#include "IOTxFrameBuffer.h"
#include "IdecMicroRig.h"
#include "IdecMicroTransactions.h"
#include "MessageHintsSend.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "ZVTimeZone.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace idec_test;
using driver_kit_testing::RecordingCallback;

// Parses an IDEC address for the tests below. A bad text is reported with EXPECT, since the ASSERT
// macros return without a value and cannot be used in a function that returns one.
DataAddressRegsIdec Address(char const* text)
{
    DataAddressRegsIdec address;
    TextInputZVString in(text, "test");
    EXPECT_TRUE(address.ParseAddress(in)) << text;
    return address;
}

// The poll of device 1 goes out as ENQ "01" "0" "RN", the XOR of those six
// bytes as two hex digits, CR.
TEST(IdecMicroFrames, PollRequestIsFramedWithItsBlockCheck)
{
    IdecRig rig;
    rig.StartPoll();
    // Worked out here apart from the code under test: the six bytes XOR to 0x28, so the frame ends
    // in the characters '2' and '8' before the CR.
    unsigned char const check = 0x05 ^ '0' ^ '1' ^ '0' ^ 'R' ^ 'N';
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", check);
    Bytes const expected{0x05, '0', '1', '0', 'R', 'N', static_cast<unsigned char>(digits[0]),
                         static_cast<unsigned char>(digits[1]), 0x0D};
    EXPECT_EQ(rig.LastSent(), expected);
    // A good version reply does not end the poll: the same transaction goes on with its second
    // step, the status request.
    rig.Reply(Ack("0102"));
    EXPECT_EQ(rig.SentPayloads().back(), "RS");
}

// m_Make gets the rig because most transactions are created by its device. The raw pointer it
// returns belongs to the test.
struct FrameCase {
    char const* m_Name;
    std::function<CChannelTrans*(IdecRig&)> m_Make;
    char const* m_Payload;
    unsigned int m_ReplyEstimate;
};

class IdecMicroRequestFrames : public testing::TestWithParam<FrameCase> {};

// The first request of each transaction, and the reply length it expects.
TEST_P(IdecMicroRequestFrames, PayloadAndReplyEstimate)
{
    IdecRig rig;
    // The transaction is not queued in this test, so nothing else takes it over and the unique_ptr
    // deletes it.
    std::unique_ptr<CChannelTrans> transaction(GetParam().m_Make(rig));
    ASSERT_NE(transaction, nullptr);
    // The transaction is begun by hand here, which comes before asking it for a frame.
    ASSERT_TRUE(transaction->BeginTransaction(1));
    IOTxFrameBuffer frame;
    MessageHintsSend hints;
    transaction->BuildRequestFrame(0, frame, hints);
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    EXPECT_EQ(Payload(bytes), GetParam().m_Payload);
    // The expected length depends on the request: a read of 16 bytes expects (16 + 8) * 2 = 48,
    // while a write expects 8 however much it sends.
    EXPECT_EQ(hints.GetReplyEstimate(), GetParam().m_ReplyEstimate);
    // The block check covers the whole frame before it.
    unsigned char check = 0;
    // Leaves out the last three bytes, the two check digits and the CR. Adding 3 to i avoids the
    // wrap-around that size() - 3 would have on a short frame.
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        check ^= bytes[i];
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", check);
    EXPECT_EQ(Text(Bytes(bytes.end() - 3, bytes.end())), std::string(digits) + "\r");
}

// Sets the rig's clock before creating the transaction on the task, so the time in the frame is
// fixed and not that of the machine running the test.
CChannelTrans* ClockAt(IdecRig& rig, int timeKind)
{
    CZVTimestamp at;
    at.SetDateAndHHMMSSFFF(2025, 3, 9, 14, 5, 30, 0);
    rig.clock.Set(at);
    // A null request: no client command waits for the result of this clock setting.
    TaskQueueReqTagCommand* none = nullptr;
    CChannelTrans* transaction = nullptr;
    rig.OnTask([&] { transaction = rig.device->CreateSetClockTransaction(none, timeKind); });
    return transaction;
}

// In a payload the operand is four decimal digits and the count two hex digits, so 16 bytes from
// D0010 read "RD001010". The clock is a write of 0E = 14 bytes, seven words: year 25 (0019),
// month, day, weekday with Sunday as 0, hour 14 (000E), minute and second 30 (001E).
INSTANTIATE_TEST_SUITE_P(
    Table, IdecMicroRequestFrames,
    testing::Values(
        FrameCase{"ReadBytes",
                  [](IdecRig& rig) {
                      return rig.device->CreateReadByteTransaction({1, 1}, Address("D0010"), 16, nullptr);
                  },
                  "RD001010", (16 + 8) * 2},
        FrameCase{"ReadBitArea",
                  [](IdecRig& rig) {
                      // The count is in bytes for a bit operand too: 4 asks for the 32 bits from
                      // X0000.
                      return rig.device->CreateReadByteTransaction({1, 1}, Address("X0000"), 4, nullptr);
                  },
                  "RX000004", (4 + 8) * 2},
        FrameCase{"WriteBytes",
                  [](IdecRig& rig) {
                      // The array is gone when the lambda returns, before the frame is built, so
                      // the expected payload can be met only if the transaction keeps its own
                      // copy.
                      uint8_t const data[] = {0x12, 0xAB, 0x00};
                      return rig.device->CreateWriteByteTransaction({1, 1}, Address("D0100"), 3, data, nullptr);
                  },
                  "WD01000312AB00", 8},
        FrameCase{"SetBitOfM",
                  [](IdecRig& rig) {
                      // A bit write uses the lower-case operand letter and has no count: the last
                      // character is the new state, here '1'.
                      return rig.device->CreateWriteBitTransaction({1, 1}, Address("M0012"), true, nullptr);
                  },
                  "Wm00121", 8},
        FrameCase{"ClearBitOfQ",
                  [](IdecRig& rig) {
                      // Output Q is sent as 'y', and the trailing '0' clears the bit.
                      return rig.device->CreateWriteBitTransaction({1, 1}, Address("Q0107"), false, nullptr);
                  },
                  "Wy01070", 8},
        FrameCase{"SetClockOnASunday", [](IdecRig& rig) { return ClockAt(rig, 0); },
                  "WW00000E" "0019" "0003" "0009" "0000" "000E" "0005" "001E", 8}),
    [](testing::TestParamInfo<FrameCase> const& info) { return std::string(info.param.m_Name); });

// Time kind 1 sets the PLC to the driver's zone: 14:05:30 UTC on 9 March is
// 15:05:30 in Berlin.
TEST(IdecMicroFrames, ClockInTheDriversTimeZone)
{
    // Supplies the time zone that the transaction asks its host for.
    class ZoneHost : public CFakeTransactionHost {
    public:
        CZVTimeZone const* GetDriverTimeZone() const override { return &m_Zone; }
        CZVTimeZone m_Zone;
    };
    ZoneHost host;
    // Without the zone's data the expected hour cannot be computed, so the test is skipped and not
    // failed.
    if (!host.m_Zone.UseSpecifiedTimeZone("Europe/Berlin"))
        GTEST_SKIP() << "no time zone data";
    IdecRig rig;
    CZVTimestamp at;
    at.SetDateAndHHMMSSFFF(2025, 3, 9, 14, 5, 30, 0);
    rig.clock.Set(at);
    // Built directly instead of through rig.device, because the zone has to come from this host.
    // It holds a pointer to the rig's clock, so the rig must outlive it.
    CIdecMicroTransSetClock transaction(host, {1, 1}, 1, nullptr, 1, &rig.clock);
    IOTxFrameBuffer frame;
    MessageHintsSend hints;
    transaction.BuildRequestFrame(0, frame, hints);
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    // Differs from the table's clock case in the hour alone: 000F for 15 instead of 000E for 14.
    EXPECT_EQ(Payload(bytes), "WW00000E" "0019" "0003" "0009" "0000" "000F" "0005" "001E");
}

// 450 bytes from D0000 go as 200, 200 and 50 bytes from the operands of byte
// offsets 0, 200 and 400 (D0000, D0100, D0200); each part's bytes land at
// its place, and the read succeeds after the last.
TEST(IdecMicroReadBytes, LongReadIsSplitIntoPartsOf200)
{
    IdecRig rig;
    auto* read = static_cast<CIdecMicroTransReadBytes*>(
        rig.device->CreateReadByteTransaction({1, 1}, Address("D0000"), 450, nullptr));
    std::vector<uint8_t> received;
    // Set before the read is queued, so the completion cannot be missed. The bytes are copied out
    // here, while the transaction is at hand, and the checks below use only the copy.
    rig.host.SetOnComplete([&](CChannelTrans& transaction) {
        received = static_cast<CIdecMicroTransReadBytes&>(transaction).GetBytes();
    });
    rig.Queue(read);
    // Makes reply data of count bytes that count up from first and wrap at 256, so hex(3, 254) is
    // "FEFF00". Each byte then tells its place in the whole read, modulo 256.
    auto hex = [](unsigned int count, unsigned int first) {
        std::string text;
        char digits[3];
        for (unsigned int i = 0; i < count; ++i) {
            std::snprintf(digits, sizeof digits, "%02X", (first + i) & 0xFF);
            text += digits;
        }
        return text;
    };
    rig.Reply(Ack(hex(200, 0)));
    rig.Reply(Ack(hex(200, 200)));
    // Two of three parts have arrived, and an early completion would hand over a buffer with its
    // end unfilled.
    EXPECT_TRUE(rig.host.GetCompleted().empty());
    rig.Reply(Ack(hex(50, 400)));
    ASSERT_TRUE(rig.host.WaitForCompleted(1));
    EXPECT_EQ(rig.host.GetCompleted()[0].m_Code, TagCompletionSuccess);
    // A D operand holds two bytes, so byte offset 200 is D0100 and 400 is D0200. The counts are
    // hex: C8 is 200 and 32 is 50.
    EXPECT_EQ(rig.SentPayloads(), (std::vector<std::string>{"RD0000C8", "RD0100C8", "RD020032"}));
    ASSERT_EQ(received.size(), 450u);
    for (unsigned int i = 0; i < 450; ++i)
        ASSERT_EQ(received[i], i & 0xFF) << i;
}

// A long write goes in parts as well, each with its own bytes.
TEST(IdecMicroWriteBytes, LongWriteIsSplitIntoParts)
{
    IdecRig rig;
    // 201 bytes is the shortest length that needs a second part. The odd last byte shows that this
    // part continues at byte 200 and does not start again from the front.
    std::vector<uint8_t> data(201, 0x5A);
    data[200] = 0xC3;
    rig.Queue(rig.device->CreateWriteByteTransaction({1, 1}, Address("D0000"), 201, data.data(), nullptr));
    // Each part needs its own acknowledgement, which carries no data.
    rig.Reply(Ack(""));
    rig.Reply(Ack(""));
    ASSERT_TRUE(rig.host.WaitForCompleted(1));
    EXPECT_EQ(rig.host.GetCompleted()[0].m_Code, TagCompletionSuccess);
    std::vector<std::string> const payloads = rig.SentPayloads();
    ASSERT_EQ(payloads.size(), 2u);
    std::string first = "WD0000C8";
    for (int i = 0; i < 200; ++i)
        first += "5A";
    EXPECT_EQ(payloads[0], first);
    // One byte (01) to D0100, the operand at byte offset 200.
    EXPECT_EQ(payloads[1], "WD010001C3");
}

// m_Text is searched for within the completion text. An empty text is found in any string, so it
// sets no condition on the good replies.
struct ReplyCase {
    char const* m_Name;
    Bytes m_Reply;
    uint8_t m_Code;
    char const* m_Text;
};

class IdecMicroReplies : public testing::TestWithParam<ReplyCase> {};

// A read of 2 bytes from D0010 answered in every way a PLC (or a broken
// line) may answer.
TEST_P(IdecMicroReplies, ReadOfTwoBytes)
{
    IdecRig rig;
    std::vector<uint8_t> received;
    // Must be in place before the request is queued, as in the long read above.
    rig.host.SetOnComplete([&](CChannelTrans& transaction) {
        received = static_cast<CIdecMicroTransReadBytes&>(transaction).GetBytes();
    });
    rig.Queue(rig.device->CreateReadByteTransaction({1, 1}, Address("D0010"), 2, nullptr));
    rig.Reply(GetParam().m_Reply);
    ASSERT_TRUE(rig.host.WaitForCompleted(1));
    auto const done = rig.host.GetCompleted()[0];
    EXPECT_EQ(done.m_Code, GetParam().m_Code);
    EXPECT_NE(done.m_Text.find(GetParam().m_Text), std::string::npos) << done.m_Text;
    if (GetParam().m_Code == TagCompletionSuccess)
        EXPECT_EQ(received, (std::vector<uint8_t>{0x12, 0xAB}));
}

// A NAK has its own lead byte, but an NG reply starts like a good one and differs by the '2' after
// the device number. Two bytes need four hex characters, so "12A" with three is a format error,
// and the last frame lacks even the device number.
INSTANTIATE_TEST_SUITE_P(
    Table, IdecMicroReplies,
    testing::Values(ReplyCase{"Good", Ack("12AB"), TagCompletionSuccess, ""},
                    ReplyCase{"LowerCaseHex", Ack("12ab"), TagCompletionSuccess, ""},
                    ReplyCase{"Nak", Nak("03"), TagCompletionDeviceError, "NAK Error 3 - Command error"},
                    ReplyCase{"NakUnknownCode", Nak("09"), TagCompletionDeviceError, "NAK Error 9 - Unknown error"},
                    ReplyCase{"Ng", Ng("08"), TagCompletionDeviceError, "Error 8 - Calendar/clock data error"},
                    ReplyCase{"NakWithoutCode", Nak(""), TagCompletionReplyFormatError, "NAK reply"},
                    ReplyCase{"NgWithoutCode", Ng("0"), TagCompletionReplyFormatError, "NG reply"},
                    ReplyCase{"TooFewCharacters", Ack("12A"), TagCompletionReplyFormatError, "3 characters"},
                    ReplyCase{"NoDataAtAll", Frame(0x06, ""), TagCompletionReplyFormatError, "too short"}),
    [](testing::TestParamInfo<ReplyCase> const& info) { return std::string(info.param.m_Name); });

// A step whose reply times out is sent twice, then the transaction fails
// with no response, whatever more tries the channel would give.
TEST(IdecMicroTries, TwoTriesPerStep)
{
    IdecRig rig;
    rig.OnTask([&] {
        // The channel is given more tries than the two expected, so a pass shows that the limit
        // comes from the transaction and not from the queue.
        rig.queue->SetTries(5);
        rig.queue->SetReplyTimeoutMS(1000);
    });
    rig.Queue(rig.device->CreateReadByteTransaction({1, 1}, Address("D0010"), 2, nullptr));
    // Each advance goes 1 ms past the time-out: the first brings the resend, the second ends the
    // transaction.
    rig.Advance(1001);
    rig.Advance(1001);
    ASSERT_TRUE(rig.host.WaitForCompleted(1));
    EXPECT_EQ(rig.host.GetCompleted()[0].m_Code, TagCompletionNoResponse);
    EXPECT_EQ(rig.SentPayloads(), (std::vector<std::string>{"RD001002", "RD001002"}));
}

// Only I/O and internal-relay bits can be written; a word operand's bit is
// refused before anything is sent.
TEST(IdecMicroWriteBit, WordOperandIsRefused)
{
    IdecRig rig;
    rig.OnTask([&] {
        // Null means there is nothing to queue. Input X0001 is refused like the word bit, while
        // the frame table above has M0012 and Q0107 accepted. EXPECT is used because an ASSERT
        // would leave only the lambda.
        EXPECT_EQ(rig.device->CreateWriteBitTransaction({1, 1}, Address("D0010.3"), true, nullptr), nullptr);
        EXPECT_EQ(rig.device->CreateWriteBitTransaction({1, 1}, Address("X0001"), true, nullptr), nullptr);
    });
}

// --- device -------------------------------------------------------------------------

struct PollCase {
    // m_Replies answer the poll's steps in order, version first and then status. A failure on the
    // version therefore has just one reply.
    char const* m_Name;
    std::vector<Bytes> m_Replies;
    int m_State;
    uint16_t m_Quality;
    bool m_bOnline;
    char const* m_Model;
    char const* m_Text;
};

class IdecMicroPoll : public testing::TestWithParam<PollCase> {};

// Plays the replies of a case into one poll and then reads what the device shows: state, quality,
// on-line flag, model and text.
TEST_P(IdecMicroPoll, SetsTheDeviceState)
{
    IdecRig rig;
    rig.StartPoll();
    for (Bytes const& reply : GetParam().m_Replies)
        rig.Reply(reply);
    // An empty call takes one more turn on the task before the test reads the state.
    rig.OnTask([] {});
    EXPECT_EQ(rig.device->GetDeviceState(), GetParam().m_State);
    EXPECT_EQ(rig.device->GetDeviceQuality(), GetParam().m_Quality);
    EXPECT_EQ(rig.device->IsDeviceOnline(), GetParam().m_bOnline);
    EXPECT_EQ(rig.device->GetConnectedModelName(), GetParam().m_Model);
    EXPECT_NE(rig.device->GetDeviceStateText().find(GetParam().m_Text), std::string::npos)
        << rig.device->GetDeviceStateText();
}

// A good status of unknown length still puts the device on line, with the model "Unknown", but one
// of 2 bytes is an error. Every failed case leaves the model name empty, even when the version had
// been read.
INSTANTIATE_TEST_SUITE_P(
    Table, IdecMicroPoll,
    testing::Values(
        PollCase{"Micro3", {Ack("0102"), Ack("00002")}, 15, 192, true, "Idec Micro3 16 I/O", "Online"},
        PollCase{"MicroSmart40", {Ack("0102"), Ack("1004" + std::string(36, '0'))}, 15, 192, true,
                 "Idec MicroSmart 40 I/O", "Online"},
        PollCase{"UnknownLengthStillOnline", {Ack("0102"), Ack("0000000")}, 15, 192, true, "Unknown", "Online"},
        PollCase{"NakOnVersion", {Nak("03")}, 5, 4, false, "", "NAK Error 3 - Command error"},
        PollCase{"NgOnStatus", {Ack("0102"), Ng("06")}, 5, 4, false, "", "Error 6 - Data range error"},
        PollCase{"StatusTooShort", {Ack("0102"), Ack("00")}, 5, 4, false, "", "Status reply of 2 bytes"}),
    [](testing::TestParamInfo<PollCase> const& info) { return std::string(info.param.m_Name); });

// A device that was on line and stops answering its poll goes off line.
TEST(IdecMicroPoll, SilentPLCGoesOffline)
{
    IdecRig rig;
    rig.BringOnline();
    ASSERT_TRUE(rig.device->IsDeviceOnline());
    // The second poll gets no answer: the first advance uses up the first try and the second
    // advance the last.
    rig.StartPoll();
    rig.Advance(1001);
    rig.Advance(1001);
    // Two completions are awaited because the poll that brought the device on line counts as the
    // first.
    ASSERT_TRUE(rig.host.WaitForCompleted(2));
    rig.OnTask([] {});
    EXPECT_FALSE(rig.device->IsDeviceOnline());
    EXPECT_EQ(rig.device->GetDeviceState(), 5);
    EXPECT_EQ(rig.device->GetDeviceQuality(), 4);
    EXPECT_EQ(rig.device->GetDeviceStateText(), "No response");
}

// The direct writes of a client reach the PLC as IDEC writes and complete
// with the PLC's answer.
TEST(IdecMicroDevice, DirectWritesReachThePLC)
{
    IdecRig rig;
    rig.BringOnline();
    // The poll has already sent its own requests, so the comparison at the end starts after them.
    size_t const before = rig.link.GetSent().size();
    CClientAccessContext const context("Operator",
                                       CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
    // Runs one command from request to completion. It waits for the callback before returning, as
    // the callback is a local that the request points to.
    auto run = [&](char const* command, std::vector<CValue> arguments, Bytes const& reply) {
        RecordingCallback callback;
        auto* request = new TaskQueueReqTagCommand(context, "Plant.PLC", command,
                                                   static_cast<unsigned>(arguments.size()), arguments.data(),
                                                   &callback, TagRequestCallbackArg{nullptr, 1, 0});
        rig.OnTask([&] {
            // A true result means the command is already finished and has to be completed here.
            // Otherwise completion comes later, with the PLC's reply. Release() then drops the
            // test's own reference in either case.
            if (rig.device->ExecuteTagCommand(request))
                request->Complete();
            request->Release();
        });
        rig.Reply(reply);
        return callback.WaitForCount(1)[0];
    };
    uint8_t const bytes[] = {0x01, 0xFE};
    // The value of a byte write is a composite of BYTE elements, here 01 and FE, and its element
    // count becomes the count in the frame.
    CValue array(ET_COMPOSITE);
    array.SetCompositeValue(new CCompositeValue(ET_BYTE, 2, bytes));
    auto const byteWrite = run("DirectWriteByte", {CValue("D0020", ET_WSTRING), array}, Ack(""));
    EXPECT_EQ(byteWrite.m_Code, TagCompletionSuccess) << byteWrite.m_Messages;
    // The NG reply must reach the client as a device error and not be taken for success because of
    // its ACK lead byte.
    auto const bitWrite = run("DirectWriteBit", {CValue("Q0003", ET_WSTRING), CValue(true)}, Ng("06"));
    EXPECT_EQ(bitWrite.m_Code, TagCompletionDeviceError);
    std::vector<std::string> const payloads = rig.SentPayloads();
    EXPECT_EQ(std::vector<std::string>(payloads.begin() + static_cast<long>(before), payloads.end()),
              (std::vector<std::string>{"WD00200201FE", "Wy00031"}));
}

// --- register block ---------------------------------------------------------------------

// An address that does not parse is reported on "DataAddress" and stops the
// scan; a valid one scans ByteCount bytes on the interval into the block.
TEST(IdecMicroRegisterBlock, InvalidAddressStopsTheScan)
{
    IdecRig rig;
    // The block is added before the device comes on line, so the bad address is reported without
    // any contact with the PLC.
    TestBlock& block = rig.AddBlock("Z0010", 4);
    EXPECT_EQ(block.GetInvalidAddressReport(), "Invalid address 'Z0010' in property 'DataAddress'");
    EXPECT_FALSE(block.IsAddressValid());
    rig.BringOnline();
    size_t const before = rig.link.GetSent().size();
    // Five of the block's 1000 ms intervals pass, enough for a scan to show if one were still
    // running.
    rig.Advance(5000);
    EXPECT_EQ(rig.link.GetSent().size(), before);
}

// Follows one scan from the timer to the block's memory: the interval elapses, a single read goes
// out and its reply fills the registers.
TEST(IdecMicroRegisterBlock, ScansItsBytesOnTheInterval)
{
    IdecRig rig;
    rig.BringOnline();
    // Added once the poll is over, so that the next request counted is the block's own scan.
    TestBlock& block = rig.AddBlock("D0010", 4, 1000);
    EXPECT_TRUE(block.IsAddressValid());
    size_t const before = rig.link.GetSent().size();
    rig.Advance(1000);
    ASSERT_EQ(rig.link.GetSent().size(), before + 1);
    // Four bytes from D0010 cover the two words D0010 and D0011.
    EXPECT_EQ(Payload(rig.LastSent()), "RD001004");
    rig.Reply(Ack("0102A0FF"));
    // The registers are read on the task, which also runs the scan that writes them.
    rig.OnTask([&] {
        uint8_t const* bytes = block.GetRegisterBytes();
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x01, 0x02, 0xA0, 0xFF}));
    });
}

} // namespace ZV_TEST_FILE_ID
