// The MELSEC transactions on a bare queue: long reads and writes in parts,
// acknowledgements, bit writes, polls, the serial model query and the clock.
#include "MelsecRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace melsec_test;

// Builds a good 1E reply: the request's subheader with the top bit set (0x01 becomes 0x81), a zero
// end code, then each word low byte first.
Bytes Reply1E(unsigned char subheader, std::vector<uint16_t> const& words)
{
    Bytes reply{static_cast<unsigned char>(subheader | 0x80), 0x00};
    for (uint16_t word : words) {
        reply.push_back(static_cast<unsigned char>(word & 0xFF));
        reply.push_back(static_cast<unsigned char>(word >> 8));
    }
    return reply;
}

// Gives count words, rising from first, as four upper-case hex digits each, so Words4Hex(64, 2) is
// "00400041". The mask wraps the value at 16 bits, which keeps the text to four digits and within
// the five-byte buffer.
std::string Words4Hex(unsigned int first, unsigned int count)
{
    std::string text;
    char digits[5];
    for (unsigned int i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%04X", (first + i) & 0xFFFF);
        text += digits;
    }
    return text;
}

// 300 words on an A-series Ethernet link: 256 from D100, then 44 from D356.
TEST(MelsecReadWords, EthernetReadInTwoRequests)
{
    MelsecRig rig;
    auto* read = new CMelsecTransReadWord(rig.host, rig.tag, Ethernet(), PLC(1, 256), Address(1, "D100"), 300, nullptr);
    std::vector<uint16_t> seen;
    // The words are copied out while the completion callback runs, so the checks further down
    // never touch the transaction itself.
    rig.host.SetOnComplete([&](CChannelTrans& t) { seen = static_cast<CMelsecTransReadWord&>(t).GetWords(); });
    rig.Queue(read);
    // The first part carries 0 to 255 and the second starts at 1000, so a part stored at the wrong
    // offset shows up in the values.
    std::vector<uint16_t> first(256);
    for (unsigned int i = 0; i < 256; ++i)
        first[i] = static_cast<uint16_t>(i);
    rig.Reply(Reply1E(0x01, first));
    std::vector<uint16_t> second(44);
    for (unsigned int i = 0; i < 44; ++i)
        second[i] = static_cast<uint16_t>(1000 + i);
    rig.Reply(Reply1E(0x01, second));

    std::vector<Bytes> const sent = rig.Sent();
    ASSERT_EQ(sent.size(), 2u);
    // Register (LE u32) and "D " reversed, then the count.
    EXPECT_EQ(Hex(sent[0]), "01FF0A00" "64000000" "2044" "0001");
    // 0x164 is 356, the register after the first 256 words from D100, and 0x2C is the remaining
    // 44. Both go low byte first, as does the 256 (0x0100) of the first request, written 00 01.
    EXPECT_EQ(Hex(sent[1]), "01FF0A00" "64010000" "2044" "2C00");
    ASSERT_TRUE(rig.Done());
    EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
    ASSERT_EQ(seen.size(), 300u);
    // Indexes 255 and 256 lie on either side of the seam between the two replies.
    EXPECT_EQ(seen[255], 255);
    EXPECT_EQ(seen[256], 1000);
    EXPECT_EQ(seen[299], 1043);
}

// A 1C read of 256 words writes the count "00".
TEST(MelsecReadWords, FullBlockCountIsZero)
{
    MelsecRig rig;
    rig.Queue(new CMelsecTransReadWord(rig.host, rig.tag, Serial(1), PLC(1, 256), Address(1, "D100"), 256, nullptr));
    // Station and PC number "05FF", command WR, wait digit 0, D0100 and the count. The count has
    // only two hex digits, so 256 (0x100) leaves just "00".
    std::string const body = "05FFWR0D010000";
    EXPECT_EQ(Text(rig.LastSent()), "\x05" + body + Sum(body));
}

// 100 words at 64 per read: request, acknowledgement, request,
// acknowledgement; done after the second acknowledgement.
TEST(MelsecReadWords, SerialReadAcknowledgesEachPart)
{
    MelsecRig rig;
    std::vector<uint16_t> seen;
    rig.host.SetOnComplete([&](CChannelTrans& t) { seen = static_cast<CMelsecTransReadWord&>(t).GetWords(); });
    rig.Queue(new CMelsecTransReadWord(rig.host, rig.tag, Serial(1), PLC(1), Address(1, "D100"), 100, nullptr));
    // The reply answers the first 64 words only. The transaction must stay open, since 36 words
    // are still to be read.
    rig.Reply(StxReply(Words4Hex(0, 64)));
    EXPECT_FALSE(rig.Done());
    rig.Reply(StxReply(Words4Hex(64, 36)));
    std::vector<Bytes> const sent = rig.Sent();
    ASSERT_EQ(sent.size(), 4u);
    // Character 0 is the ENQ byte, so the comparison starts at 1. The 14 characters end with the
    // count in hex: 0x40 is 64 here, and the second request asks for 0x24, which is 36, from
    // D0164.
    EXPECT_EQ(Text(sent[0]).substr(1, 14), "05FFWR0D010040");
    // The literal is split after \x06 because a hex escape takes in every hex digit that follows
    // it, and "05FF" would be swallowed.
    EXPECT_EQ(Text(sent[1]), "\x06" "05FF");
    EXPECT_EQ(Text(sent[2]).substr(1, 14), "05FFWR0D016424");
    EXPECT_EQ(Text(sent[3]), "\x06" "05FF");
    ASSERT_TRUE(rig.Done());
    EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen[63], 63);
    EXPECT_EQ(seen[99], 99);
}

// Words go out in requests of the write maximum; 1E counts in one byte.
TEST(MelsecWriteWords, PartsAndEncodings)
{
    struct Case {
        char const* name;
        MelsecProtocolParameters protocol;
        unsigned int plcType;
        std::vector<std::string> frames; // hex (Ethernet) or the text between head and sum (serial)
        Bytes reply;
    };
    // Three words with a write maximum of two give two words at D100 and one at D102. The 1C count
    // has two digits and the 3C count four, while 1E sends binary with the low byte first (0x64 is
    // 100, 0x66 is 102).
    std::vector<Case> const cases = {
        {"1C", Serial(1), 1, {"05FFWW0D01000200010002", "05FFWW0D0102010003"}, B("\x06" "05FF")},
        {"3C", Serial(1), 2, {"F90500FF0014010000D*0001000002" "00010002", "F90500FF0014010000D*0001020001" "0003"},
         B("\x06" "F90500FF00")},
        {"1E", Ethernet(), 1, {"03FF0A00" "64000000" "2044" "0200" "01000200", "03FF0A00" "66000000" "2044" "0100" "0300"},
         {0x83, 0x00}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MelsecRig rig;
        uint16_t const words[] = {1, 2, 3};
        // The last argument of PLC is the write maximum of two words that forces the split. The
        // address is built with 7 for PLC type 2 and with 1 for the others, so the two choices
        // must change together.
        rig.Queue(new CMelsecTransWriteWord(rig.host, rig.tag, c.protocol, PLC(c.plcType, 64, 2),
                                            Address(c.plcType == 2 ? 7 : 1, "D100"), 3, words, nullptr));
        // One reply for each part: the second request goes out only as a result of the first
        // reply, and the second reply completes the transaction.
        rig.Reply(c.reply);
        rig.Reply(c.reply);
        std::vector<Bytes> const sent = rig.Sent();
        // This has to be an ASSERT, because the loop below indexes c.frames by the number of
        // frames sent.
        ASSERT_EQ(sent.size(), c.frames.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            // Serial frames are compared without their first byte and the two sum characters,
            // hence size minus 3. Ethernet frames have no sum and are compared whole.
            if (c.protocol.serial)
                EXPECT_EQ(Text(sent[i]).substr(1, sent[i].size() - 3), c.frames[i]);
            else
                EXPECT_EQ(Hex(sent[i]), c.frames[i]);
        }
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
    }
}

// A bit of a word register: read the word, change the bit, write it back.
TEST(MelsecWriteBit, BitOfAWordIsReadChangedAndWritten)
{
    struct Case {
        char const* address;
        bool value;
        std::string word;
        std::string written;
    };
    // The digit after the dot is hexadecimal: F is bit 15, so 0001 with 8000 set becomes 8001.
    // Clearing bit 3 (0008) in FFFF leaves FFF7. The other bits must come back as they were read.
    for (Case const& c : {Case{"D100.F", true, "0001", "8001"}, Case{"D100.3", false, "FFFF", "FFF7"}}) {
        SCOPED_TRACE(c.address);
        MelsecRig rig;
        rig.Queue(new CMelsecTransWriteBit(rig.host, rig.tag, Serial(1), PLC(1), Address(1, c.address), c.value,
                                           nullptr));
        // Only the read is out at this point, since the word to write depends on its reply.
        EXPECT_EQ(Text(rig.LastSent()).substr(1, 14), "05FFWR0D010001");
        rig.Reply(StxReply(c.word));
        // The 14 characters of the command are followed by the four digits of the changed word.
        // Only the last frame is looked at, so an acknowledgement sent before the write does not
        // disturb the check.
        EXPECT_EQ(Text(rig.LastSent()).substr(1, 18), "05FFWW0D010001" + c.written);
        rig.Reply(B("\x06" "05FF"));
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
    }
}

// M10 is a bit device, so the first frame is already the write and no read comes before it. No
// reply is given: the test covers the request alone, not the completion.
TEST(MelsecWriteBit, BitDevicesAreWrittenDirectly)
{
    struct Case {
        char const* name;
        MelsecProtocolParameters protocol;
        unsigned int plcType;
        bool value;
        std::string frame;
    };
    // The families differ in how they write the one bit: a digit 1 or 0 in the serial frames, 10
    // for on in 1E and 11 for on in 3E. The 3E length 0D00 counts the 13 bytes after it: timer 2,
    // command 2, subcommand 2, device 4, count 2 and value 1.
    std::vector<Case> const cases = {
        {"1C", Serial(1), 1, true, "05FFBW0M0010011"},
        {"3C", Serial(1), 2, false, "F90500FF0014010001M*00001000010"},
        {"1E", Ethernet(), 1, true, "02FF0A00" "0A000000" "204D" "0100" "10"},
        {"3E", Ethernet(), 2, true, "500000FFFF03000D000A00" "01140100" "0A000090" "0100" "11"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MelsecRig rig;
        rig.Queue(new CMelsecTransWriteBit(rig.host, rig.tag, c.protocol, PLC(c.plcType),
                                           Address(c.plcType == 2 ? 7 : 1, "M10"), c.value, nullptr));
        Bytes const sent = rig.LastSent();
        if (c.protocol.serial)
            EXPECT_EQ(Text(sent).substr(1, sent.size() - 3), c.frame);
        else
            EXPECT_EQ(Hex(sent), c.frame);
    }
}

// A bit number beyond the word is refused before anything is sent.
TEST(MelsecWriteBit, BitBeyondTheWordIsRefused)
{
    MelsecRig rig;
    DataAddressRegsMelsec address = Address(1, "D100.1");
    // The address starts out valid and then has its bit field overwritten with 16, one past bit
    // 15, the last of a word.
    address.SetFieldValue(1, 16);
    EXPECT_FALSE(CMelsecTransWriteBit::IsWritableBit(address));
    rig.Queue(new CMelsecTransWriteBit(rig.host, rig.tag, Serial(1), PLC(1), address, true, nullptr));
    // The transaction completes without any reply, so a refused address must not leave it waiting
    // in the queue.
    ASSERT_TRUE(rig.Done());
    EXPECT_NE(rig.Result().m_Code, TagCompletionSuccess);
    EXPECT_TRUE(rig.Sent().empty());
}

// --- polls ------------------------------------------------------------------------------

struct PollRig : MelsecRig {
    // Filled by the completion callback and still at its default until the poll completes, so look
    // at it after Done().
    CMelsecDeviceIdentity identity;
    bool gotIdentity = false;
    PollRig()
    {
        // The cast goes to the common poll base, so the same rig serves serial and Ethernet polls,
        // but only poll transactions may be queued on it. The callback holds this, so the rig must
        // not be copied or moved.
        host.SetOnComplete([this](CChannelTrans& t) {
            auto& poll = static_cast<CMelsecTransPollDevice&>(t);
            identity = poll.GetDeviceIdentity();
            gotIdentity = poll.GotNewDeviceIdentity();
        });
    }
    // Reduces sent 1C frames to their commands, so a whole poll compares as one list. It does not
    // suit 3C frames, whose head is longer.
    std::vector<std::string> SentCommands() const
    {
        std::vector<std::string> commands;
        for (Bytes const& frame : Sent()) {
            std::string const text = Text(frame);
            // Five characters are skipped at the front (ENQ and "05FF") and two sum characters
            // dropped at the end, seven in all. A frame that is not an acknowledgement must
            // therefore be at least seven bytes long.
            commands.push_back(frame[0] == 0x06 ? "ACK" : text.substr(5, text.size() - 7));
        }
        return commands;
    }
};

// FX: D8001/D8002, then PC; a code that several models share also PU.
TEST(MelsecPollSerial, FXIdentification)
{
    struct Case {
        char const* code;
        std::vector<Bytes> replies;
        std::vector<std::string> commands;
        std::string model;
    };
    // The first reply holds D8001 and D8002. 0x665C is 26204 in decimal, from which the test
    // expects model code 26 and version 2.4. Code 9E names one model, while 98 needs the PU text
    // "98A0J2H" to settle on A0J2HCPU.
    std::vector<Case> const cases = {
        {"9E", {StxReply("665C0000"), StxReply("9E")}, {"WR0D800102", "ACK", "PC0", "ACK"}, "FX1N"},
        {"98", {StxReply("665C0000"), StxReply("98"), StxReply("98A0J2H")},
         {"WR0D800102", "ACK", "PC0", "ACK", "PU0", "ACK"}, "A0J2HCPU"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        PollRig rig;
        rig.Queue(new CMelsecTransPollDeviceSerial(rig.host, rig.tag, Serial(1), PLC(0), false, nullptr));
        // Replies answer queries only. The acknowledgements go out on their own, which is why each
        // list has two commands for every reply.
        for (Bytes const& reply : c.replies)
            rig.Reply(reply);
        EXPECT_EQ(rig.SentCommands(), c.commands);
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
        EXPECT_TRUE(rig.gotIdentity);
        EXPECT_EQ(rig.identity.GetModelName(), c.model);
        EXPECT_EQ(rig.identity.GetFXModelCode(), 26u);
        std::string text;
        rig.identity.GetModelAndFirmwareVersion(text);
        EXPECT_EQ(text, c.model + " F/W v2.4");
    }
}

// A QnA/Q PLC that is not being discovered gets only the loopback test;
// discovery reads its model name (and sends no error-light reset).
TEST(MelsecPollSerial, QnAPolls)
{
    for (bool discover : {false, true}) {
        SCOPED_TRACE(discover);
        PollRig rig;
        rig.Queue(new CMelsecTransPollDeviceSerial(rig.host, rig.tag, Serial(1), PLC(2), discover, nullptr));
        std::string const text = Text(rig.LastSent());
        // Eleven characters are skipped, ENQ and the ten of the 3C head "F90500FF00", and the two
        // of the sum dropped at the end, hence size minus 13.
        EXPECT_EQ(text.substr(11, text.size() - 13), discover ? "01010000" : "0619000000003ABC");
        // The loopback reply repeats the "0003ABC" that ends the request. The discovery reply is
        // the model name padded with spaces, then the device code as hex digits: "0241" is 0x241.
        rig.Reply(StxReply(discover ? "Q06HCPU         0241" : "0003ABC", "F90500FF00"));
        // A single frame in both runs: the reply is not acknowledged and no further query follows.
        EXPECT_EQ(rig.Sent().size(), 1u);
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
        // The loopback reply carries no model, so the identity is checked for the discovery run
        // alone.
        if (discover) {
            EXPECT_EQ(rig.identity.GetModelName(), "Q06HCPU");
            EXPECT_EQ(rig.identity.GetDeviceCode(), 0x241);
        }
    }
}

// Ethernet: the 1E model-code read, and for an A series the 3E model name;
// a device error from a 1E-only module does not fail the poll.
TEST(MelsecPollEthernet, DeviceErrorsDoNotFailThePoll)
{
    PollRig rig;
    rig.Queue(new MelsecTransPollDevice1E3E(rig.host, rig.tag, PLC(1), false, nullptr));
    EXPECT_EQ(Hex(rig.LastSent()), "15FF0A00");
    // 0x95 is the request's 0x15 with the top bit set, 00 the good end code and 98 the model code.
    rig.Reply({0x95, 0x00, 0x98});
    EXPECT_EQ(Hex(rig.LastSent()), "500000FFFF030006000A0001010000");
    // The first byte is the 0x50 of the 3E request with the top bit set, and the 0x50 after it is
    // a non-zero end code.
    rig.Reply({0xD0, 0x50});
    ASSERT_TRUE(rig.Done());
    EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
    // Code 98 alone cannot tell the two models apart, and no PU query follows here as it does on
    // the serial link, so the name keeps both. The refused 3E request leaves 3C/3E support off.
    EXPECT_EQ(rig.identity.GetModelName(), "A1S(J)CPU/A0J2HCPU");
    EXPECT_FALSE(rig.identity.SupportsQnACompatible3Cor3ECommands());
}

// For an FX the model code is enough: even with discovery requested, no 3E model-name request
// follows, and F3 alone gives the name and the QR/J support.
TEST(MelsecPollEthernet, FXStopsAfterTheModelCode)
{
    PollRig rig;
    rig.Queue(new MelsecTransPollDevice1E3E(rig.host, rig.tag, PLC(0), true, nullptr));
    rig.Reply({0x95, 0x00, 0xF3});
    EXPECT_EQ(rig.Sent().size(), 1u);
    ASSERT_TRUE(rig.Done());
    EXPECT_EQ(rig.identity.GetModelName(), "FX3U(C)");
    EXPECT_TRUE(rig.identity.SupportsQRJCommand());
}

// --- serial model query -----------------------------------------------------------------

TEST(MelsecQueryModel, FindsAnASeriesByPCAndPU)
{
    MelsecRig rig;
    CMelsecDeviceIdentity identity;
    bool found = false;
    rig.host.SetOnComplete([&](CChannelTrans& t) {
        auto& query = static_cast<CMelsecTransSerialQueryModel&>(t);
        found = query.GetFoundDevice();
        identity = query.GetDeviceIdentity();
    });
    rig.Queue(new CMelsecTransSerialQueryModel(rig.host, rig.tag, Serial(1), 5, 0xFF));
    // The loopback test: command TT, wait digit 0, length 04 and the text "0005". The reply
    // returns the length and the text unchanged, which shows that a device is there.
    EXPECT_EQ(Text(rig.LastSent()).substr(1, 13), "05FFTT0040005");
    rig.Reply(StxReply("040005"));
    // The read-CPU-model command, answered with a 1C NAK that 3C does not take.
    rig.Reply(B("\x15" "05FF06"));
    // After the refused model command the query falls back to the PC code. 98 is shared by two
    // models, so the PU text "98A1S" has to decide between them.
    rig.Reply(StxReply("98"));
    rig.Reply(StxReply("98A1S  "));
    ASSERT_TRUE(rig.Done());
    EXPECT_TRUE(found);
    EXPECT_EQ(identity.GetModelName(), "A1S(J)CPU");
    // Four replies were given but six frames went out, since acknowledgements count as sent frames
    // too.
    EXPECT_EQ(rig.Sent().size(), 6u);
}

// An empty reply to the loopback test ends the query at once with a failure; no model command has
// to be answered first.
TEST(MelsecQueryModel, NoLoopbackReplyMeansNoDevice)
{
    MelsecRig rig;
    rig.Queue(new CMelsecTransSerialQueryModel(rig.host, rig.tag, Serial(1), 5, 0xFF));
    rig.Reply({});
    ASSERT_TRUE(rig.Done());
    EXPECT_NE(rig.Result().m_Code, TagCompletionSuccess);
}

// --- clock ------------------------------------------------------------------------------

TEST(MelsecSetClock, FramesPerFamily)
{
    struct Case {
        char const* name;
        MelsecProtocolParameters protocol;
        unsigned int plcType;
        std::vector<std::string> frames;
        Bytes reply;
    };
    // Each family wraps the clock words in its own bit writes. FX sets M8015, writes seven words
    // from D8013 and clears the bit again. The A series clears M9025 and M9028, writes four words,
    // then sets both. QnA clears SM210 and SM213, writes four words, sets SM210, and finally sets
    // SM213 while clearing SM210.
    std::vector<Case> const cases = {
        {"FX serial", Serial(1), 0, {"05FFBW0M8015011", "WW0D801307", "05FFBW0M8015010"}, B("\x06" "05FF")},
        {"A serial", Serial(1), 1, {"05FFBT002M90250M90280", "WW0D902504", "05FFBT002M90251M90281"}, B("\x06" "05FF")},
        {"QnA serial", Serial(1), 2,
         {"F90500FF0014020001" "02" "SM000210" "00" "SM000213" "00", "14010000SD0002100004",
          "F90500FF0014010001" "SM000210" "0001" "1", "F90500FF0014020001" "02" "SM000213" "01" "SM000210" "00"},
         B("\x06" "F90500FF00")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MelsecRig rig;
        rig.Queue(new CMelsecTransSetClockSerial(rig.host, rig.tag, c.protocol, PLC(c.plcType), 0, nullptr,
                                                 &rig.task.GetClock()));
        for (size_t i = 0; i < c.frames.size(); ++i)
            rig.Reply(c.reply);
        std::vector<Bytes> const sent = rig.Sent();
        ASSERT_EQ(sent.size(), c.frames.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            std::string const text = Text(sent[i]).substr(1, sent[i].size() - 3);
            // The second frame is only searched for its command, because the clock words depend on
            // the rig's time and the expected text leaves out the frame head.
            if (i == 1) // the clock words follow the command
                EXPECT_NE(text.find(c.frames[i]), std::string::npos) << text;
            else
                EXPECT_EQ(text, c.frames[i]);
        }
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
    }
}

TEST(MelsecSetClock, ClockWords)
{
    MelsecRig rig;
    // 2026-12-14 08:09:05 UTC, a Monday.
    CZVTimestamp when;
    ASSERT_TRUE(when.SetDateAndHHMMSSFFF(2026, 12, 14, 8, 9, 5, 0));
    rig.clock.Set(when);
    // Neither transaction is queued: the clock words can be asked for right after construction.
    CMelsecTransSetClockSerial fx(rig.host, rig.tag, Serial(1), PLC(0), 0, nullptr, &rig.task.GetClock());
    // FX takes plain binary, one value to a word: second, minute, hour, day, month, two-digit year
    // and weekday, with Monday as 1.
    EXPECT_EQ(fx.GetClockWords(), (std::vector<uint16_t>{5, 9, 8, 14, 12, 26, 1}));
    CMelsecTransSetClockSerial q(rig.host, rig.tag, Serial(1), PLC(2), 0, nullptr, &rig.task.GetClock());
    // The other layout packs two BCD values into a word: year and month, day and hour, minute and
    // second, then century 20 and weekday 01. December is therefore 0x12, not 0x0C.
    EXPECT_EQ(q.GetClockWords(), (std::vector<uint16_t>{0x2612, 0x1408, 0x0905, 0x2001}));
}

TEST(MelsecSetClock, EthernetFrames)
{
    struct Case {
        char const* name;
        unsigned int plcType;
        std::vector<std::string> prefixes;
        Bytes reply;
    };
    // The same sequences in binary, low byte first: 0x1F4F is 8015, 0x1F4D is 8013, 0x2341 is
    // 9025, 0x2344 is 9028, 0xD2 is 210 and 0xD5 is 213. The 3E word write has length 0x14, or 20:
    // 12 bytes of timer, command, device and count, and 8 bytes for the four clock words.
    std::vector<Case> const cases = {
        {"FX 1E", 0, {"02FF0A00" "4F1F0000" "204D" "0100" "10", "03FF0A00" "4D1F0000" "2044" "0700", "02FF0A00" "4F1F0000" "204D" "0100" "00"},
         {0x82, 0x00}},
        {"A 1E", 1, {"04FF0A00" "0200" "41230000204D00" "44230000204D00", "03FF0A00" "41230000" "2044" "0400",
                     "04FF0A00" "0200" "41230000204D01" "44230000204D01"},
         {0x84, 0x00}},
        {"QnA 3E", 2, {"500000FFFF0300" "1100" "0A00" "02140100" "02" "D20000" "91" "00" "D50000" "91" "00",
                       "500000FFFF0300" "1400" "0A00" "01140000" "D20000A9" "0400",
                       "500000FFFF0300" "0D00" "0A00" "01140100" "D2000091" "0100" "11",
                       "500000FFFF0300" "1100" "0A00" "02140100" "02" "D50000" "91" "11" "D20000" "91" "00"},
         {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MelsecRig rig;
        rig.Queue(new CMelsecTransSetClockEthernet(rig.host, rig.tag, Ethernet(), PLC(c.plcType), 0, nullptr,
                                                   &rig.task.GetClock()));
        for (size_t i = 0; i < c.prefixes.size(); ++i)
            rig.Reply(c.reply);
        std::vector<Bytes> const sent = rig.Sent();
        ASSERT_EQ(sent.size(), c.prefixes.size());
        // Only the start of each frame is compared, so the clock words at the end of the second
        // one may hold any time.
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(Hex(sent[i]).substr(0, c.prefixes[i].size()), c.prefixes[i]);
        ASSERT_TRUE(rig.Done());
        EXPECT_EQ(rig.Result().m_Code, TagCompletionSuccess);
    }
}

} // namespace ZV_TEST_FILE_ID
