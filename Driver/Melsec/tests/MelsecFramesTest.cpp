// The MC-protocol frames as they go out (serial formats 1-4, 1C and 3C,
// Ethernet 1E and 3E), the acknowledgements, and how replies and error
// replies reach a transaction.
#include "MelsecDeviceErrors.h"
#include "MelsecRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace melsec_test;

// Two words at D100 of station 5, PC FF, in a 1C read; the reply with data
// is acknowledged.
struct SerialFormatCase {
    uint8_t format;
    std::string request;
    Bytes reply;
    std::string acknowledgement;
};

TEST(MelsecSerialFrames, ReadAndAcknowledgementInEachFormat)
{
    std::string const body = "05FFWR0D010002";
    std::vector<SerialFormatCase> const cases = {
        {1, "\x05" + body + Sum(body), StxReply("00010002"), "\x06" "05FF"},
        {2, "\x05" "00" + body + Sum("00" + body), StxReply("00010002", "0005FF"), "\x06" "0105FF"},
        {3, "\x02" + body + "\x03" + Sum(body + "\x03"), StxReply("00010002"), "\x02" "05FFGG\x03"},
        {4, "\x05" + body + Sum(body) + "\r\n", StxReply("00010002"), "\x06" "05FF\r\n"},
    };
    for (SerialFormatCase const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        MelsecRig rig;
        auto* read = new CMelsecTransReadWord(rig.host, rig.tag, Serial(c.format), PLC(1), Address(1, "D100"), 2,
                                              nullptr);
        rig.Queue(read);
        EXPECT_EQ(Text(rig.LastSent()), c.request);
        rig.Reply(c.reply);
        ASSERT_EQ(rig.Sent().size(), 2u);
        EXPECT_EQ(Text(rig.LastSent()), c.acknowledgement);
        EXPECT_TRUE(rig.link.GetSent().back().m_bNoReply);
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess) << rig.Result().m_Text;
    }
}

// A QnA/Q PLC on a serial line gets 3C frames: "F9", station, network 00,
// PC, self station 00, then the command; no acknowledgement follows.
TEST(MelsecSerialFrames, QnAReadIsA3CFrame)
{
    MelsecRig rig;
    rig.Queue(new CMelsecTransReadWord(rig.host, rig.tag, Serial(1), PLC(2), Address(7, "D100"), 2, nullptr));
    std::string const body = "F90500FF00" "04010000" "D*000100" "0002";
    EXPECT_EQ(Text(rig.LastSent()), "\x05" + body + Sum(body));
    rig.Reply(StxReply("12345678", "F90500FF00"));
    EXPECT_EQ(rig.Sent().size(), 1u);
    ASSERT_TRUE(rig.Done());
    EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
}

// 1E: subheader, PC, timer 10 LE, then the command's area; 3E: 50 00, network
// 0, PC, module FF 03 00, the length of everything after it, timer 10.
TEST(MelsecEthernetFrames, Heads)
{
    MelsecRig rig1E;
    rig1E.Queue(new CMelsecTransReadWord(rig1E.host, rig1E.tag, Ethernet(), PLC(1, 256), Address(1, "D100"), 2,
                                         nullptr));
    Bytes const sent1E = rig1E.LastSent();
    ASSERT_GE(sent1E.size(), 12u);
    EXPECT_EQ(Hex(Bytes(sent1E.begin(), sent1E.begin() + 4)), "01FF0A00");
    EXPECT_EQ(Hex(Bytes(sent1E.end() - 2, sent1E.end())), "0200");
    EXPECT_EQ(sent1E.size(), 4u + 6u + 2u);

    MelsecRig rig3E;
    rig3E.Queue(new CMelsecTransReadWord(rig3E.host, rig3E.tag, Ethernet(), PLC(2, 256), Address(7, "D100"), 2,
                                         nullptr));
    Bytes const sent3E = rig3E.LastSent();
    ASSERT_EQ(sent3E.size(), 21u);
    EXPECT_EQ(Hex(Bytes(sent3E.begin(), sent3E.begin() + 11)), "500000FFFF03000C000A00");
    // Command 0401, subcommand 0000, D100 (register 100, device code A8), 2.
    EXPECT_EQ(Hex(Bytes(sent3E.begin() + 11, sent3E.end())), "01040000640000A80200");
}

// How error replies fail a transaction: code and text.
struct ErrorCase {
    char const* name;
    MelsecProtocolParameters protocol;
    unsigned int plcType;
    Bytes reply;
    unsigned int code;
    std::string text;
};

TEST(MelsecErrorReplies, FailWithCodeAndText)
{
    std::vector<ErrorCase> const cases = {
        {"1E abnormal", Ethernet(), 1, {0x81, 0x5B, 0x51, 0xC0}, 0xC051, "Melsec 1E Abnormal Error Code C051h"},
        {"1E completion", Ethernet(), 1, {0x81, 0x56}, 0x56, "Melsec 1E Completion Code 56h - Invalid device"},
        {"1E unknown completion", Ethernet(), 1, {0x81, 0x4F}, 0x4F,
         "Melsec 1E Completion Code 4Fh - Unknown Completion Code"},
        {"one byte", Ethernet(), 1, {0x81}, 65535, "Melsec UDP Reply Size Error - 1 bytes received"},
        {"3E end code", Ethernet(), 2, {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x02, 0x00, 0x59, 0xC0}, 0xC059,
         "Melsec Error C059h - Incorrect command and/or sub-command"},
        {"3E unknown end code", Ethernet(), 2, {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x02, 0x00, 0x55, 0x00},
         0x0055, "Melsec Error 0055h - Unknown"},
        {"1C NAK", Serial(1), 1, B("\x15" "05FF0C"), 0x0C, "Melsec 1C Error 0Ch - ??"},
        {"1C NAK beyond the table", Serial(1), 1, B("\x15" "05FF13"), 0x13, "Melsec 1C Error 13h - Unknown ?"},
        {"1C format 3 NN", Serial(3), 1, B("\x02" "05FFNN02\x03"), 0x02, "Melsec 1C Error 02h - Sum check error"},
        {"3C NAK", Serial(1), 2, B("\x15" "F90500FF004031"), 0x4031,
         "Melsec Error 4031h - The specified device number is outside the device range"},
        {"3C format 3 QNAK", Serial(3), 2, B("\x02" "F90500FF00QNAK7E43\x03"), 0x7E43,
         "Melsec Error 7E43h - Device error: A non-existant device. Device that cannot be specified by the command"},
    };
    for (ErrorCase const& c : cases) {
        SCOPED_TRACE(c.name);
        MelsecRig rig;
        rig.Queue(new CMelsecTransReadWord(rig.host, rig.tag, c.protocol, PLC(c.plcType), Address(c.plcType == 2 ? 7 : 1, "D100"),
                                           2, nullptr));
        rig.Reply(c.reply);
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionDeviceError);
        EXPECT_EQ(rig.Result().m_Text, c.text);
        EXPECT_EQ(rig.Sent().size(), 1u);
    }
}

// A NAK whose code is not one, or that ends before its code, is not taken:
// the transaction keeps waiting. Replies that end before their data, and a
// serial read reply with fewer characters than its words, fail as reply
// format errors.
TEST(MelsecErrorReplies, MalformedReplies)
{
    struct Case {
        char const* name;
        MelsecProtocolParameters protocol;
        unsigned int plcType;
        Bytes reply;
        bool finished;
    };
    std::vector<Case> const cases = {
        {"NAK code in lower case", Serial(1), 1, B("\x15" "05FF0c"), false},
        {"NAK without its code", Serial(1), 1, B("\x15" "05FF"), false},
        {"3C NAK cut before its code", Serial(1), 2, B("\x15" "F90500FF0040"), false},
        {"serial reply before its data", Serial(1), 1, B("\x02" "05F"), true},
        {"serial reply short of its words", Serial(1), 1, StxReply("0001"), true},
        {"3E head cut", Ethernet(), 2, {0xD0, 0x00, 0x00, 0xFF, 0xFF}, true},
        {"1E abnormal without its code", Ethernet(), 1, {0x81, 0x5B, 0x51}, true},
        {"1E read of the wrong length", Ethernet(), 1, {0x81, 0x00, 0x01, 0x00}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MelsecRig rig;
        rig.Queue(new CMelsecTransReadWord(rig.host, rig.tag, c.protocol, PLC(c.plcType),
                                           Address(c.plcType == 2 ? 7 : 1, "D100"), 2, nullptr));
        rig.Reply(c.reply);
        ASSERT_EQ(rig.Done(), c.finished);
        if (c.finished)
            EXPECT_EQ(rig.Result().m_Code, TagCompletionReplyFormatError) << rig.Result().m_Text;
    }
}

} // namespace ZV_TEST_FILE_ID
