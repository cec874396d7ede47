// The Omron envelopes and transactions driven by hand: request bytes for
// each way of carrying a request, parts of long reads and writes, reply
// checks and device errors, the Host Link poll's steps, bit writes, clock
// settings and the FINS/TCP node handshake.
#include "IORxFrameByteArray.h"
#include "OmronErrors.h"
#include "OmronTestRun.h"
#include "OmronTransactions.h"
#include "TestTaskClock.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace omron_test;

// --- addressing -------------------------------------------------------------------------

TEST(OmronAddressing, FINSHeadersAndHostLinkUnit)
{
    // PLC() fills in destination 1/2/3 and source 0/7/0; the unit is changed to 7 here because
    // PLC()'s unit 0 would look the same whether or not the number is used.
    COmronPLCAddress plc = PLC(OmronFINSUdp);
    plc.m_HostLinkUnit = 7;
    // All three Add calls append to this one frame, so a single comparison at the end also shows
    // that none of them clears what the earlier calls wrote.
    IOTxFrameBuffer full;
    full.ResetTxFrame();
    plc.AddFINSAddress(full);
    plc.AddHostLinkAddress(full);
    // Without the network header the same address shrinks from ten bytes to four: 00, the last
    // destination byte (3), the last source byte (0) and the SID. The network and node numbers
    // drop out.
    plc.m_bNetworkHeader = false;
    plc.AddFINSAddress(full);
    Bytes bytes;
    for (unsigned int i = 0; i < full.GetLength(); ++i)
        bytes.push_back(full.GetByte(i));
    // The bytes fall into three groups: ten for the full header, the unit as two ASCII digits
    // "07", then the four-byte short header. Both header forms end with the same SID 0x42.
    EXPECT_EQ(bytes, (Bytes{0x80, 0x00, 0x07, 1, 2, 3, 0, 7, 0, 0x42, '0', '7', 0x00, 3, 0, 0x42}));
}

// The first request of a one-word read of each address, over Host Link and
// over FINS/UDP.
TEST(OmronAddressing, AreaCodesAndNumbers)
{
    // Each address is written both ways, so a change to one numbering scheme that disturbs the
    // other shows up in the same row.
    struct Row {
        char const* m_Address;
        char const* m_HostLink;
        Bytes m_FinsArea; // area, address, bit, count
    };
    // Host Link numbers are decimal, FINS numbers are binary with the high byte first: DM100 is
    // "0100" in one and 00 64 in the other. Counters share the timers' command or area code and
    // are told apart by an offset, 2048 for Host Link (C5 is 2053) and 0x8000 for FINS (C5 is 80
    // 05). The EM bank is two extra digits in Host Link ("03" before "0100"), but in FINS it is
    // part of the area code: bank 3 is A3, bank 20 is 64.
    Row const rows[] = {
        {"DM100", "@00RD01000001", {0x82, 0x00, 0x64, 0x00, 0x00, 0x01}},
        {"CIO12", "@00RR00120001", {0xB0, 0x00, 0x0C, 0x00, 0x00, 0x01}},
        {"HR3", "@00RH00030001", {0xB2, 0x00, 0x03, 0x00, 0x00, 0x01}},
        {"AR3", "@00RJ00030001", {0xB3, 0x00, 0x03, 0x00, 0x00, 0x01}},
        {"T5", "@00RC00050001", {0x89, 0x00, 0x05, 0x00, 0x00, 0x01}},
        {"C5", "@00RC20530001", {0x89, 0x80, 0x05, 0x00, 0x00, 0x01}},
        {"TS5", "@00RG00050001", {0x09, 0x00, 0x05, 0x00, 0x00, 0x01}},
        {"CS5", "@00RG20530001", {0x09, 0x80, 0x05, 0x00, 0x00, 0x01}},
        {"EM3:100", "@00RE0301000001", {0xA3, 0x00, 0x64, 0x00, 0x00, 0x01}},
        {"EM20:0", "@00RE2000000001", {0x64, 0x00, 0x00, 0x00, 0x00, 0x01}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Address);
        TransactionRun hostLink;
        hostLink.Make<COmronTransRead>(PLC(OmronHostLink), Address(row.m_Address), 1u, nullptr);
        ASSERT_TRUE(hostLink.Begin());
        EXPECT_EQ(hostLink.BuildText(), row.m_HostLink);
        TransactionRun fins;
        fins.Make<COmronTransRead>(PLC(OmronFINSUdp), Address(row.m_Address), 1u, nullptr);
        ASSERT_TRUE(fins.Begin());
        // The first twelve bytes are the same for all rows: the full ten-byte header, as PLC()
        // turns the network header on by default, and the read command 01 01. Just the six area
        // bytes differ.
        Bytes const expected =
            Concat({{0x80, 0x00, 0x07, 1, 2, 3, 0, 7, 0, 0x42, 0x01, 0x01}, row.m_FinsArea});
        EXPECT_EQ(fins.Build(), expected);
    }
}

// Areas a kind has no code for fail before anything is built.
TEST(OmronAddressing, AreasWithoutACodeAreRefused)
{
    // m_Bit picks the transaction: true builds a bit write, false a read of four items. The same
    // address can be readable and still be refused for a bit write, as TS3 shows: timer flags are
    // read in other tests.
    struct Row {
        char const* m_Name;
        uint8_t m_Kind;
        char const* m_Address;
        bool m_Bit;
    };
    // EM bank 20 has a FINS code in the test above, while bank 25 is past what the codes cover.
    // The other rows are timer and counter areas, which have no bit write in the kinds listed
    // here.
    Row const rows[] = {
        {"EMBank25Read", OmronFINSUdp, "EM25:0", false},
        {"TimerFlagBitWrite", OmronFINSTcp, "TS3", true},
        {"CounterValueBitWrite", OmronFINSUdp, "C3.01", true},
        {"CounterFlagBitWriteHostLink", OmronHostLink, "CS3", true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        TransactionRun run;
        if (row.m_Bit)
            run.Make<COmronTransWriteBit>(PLC(row.m_Kind), Address(row.m_Address), true, nullptr);
        else
            run.Make<COmronTransRead>(PLC(row.m_Kind), Address(row.m_Address), 4u, nullptr);
        // The refusal has to come from BeginTransaction. BuildRequestFrame is not called in this
        // test, so an address error that came up only while building would go unnoticed.
        EXPECT_FALSE(run.Begin());
        EXPECT_EQ(run.transaction->GetCompletionCode(), TagCompletionFailed);
        EXPECT_NE(run.transaction->GetErrorText().find("Address error"), std::string::npos);
        // The static check has to agree with what BeginTransaction decides, so that a caller can
        // ask beforehand without creating a transaction.
        EXPECT_FALSE(COmronPLCAddress::CanAccessArea(row.m_Kind, Address(row.m_Address),
                                                     row.m_Bit ? COmronPLCAddress::AccessWriteBit
                                                               : COmronPLCAddress::AccessRead));
    }
}

// --- request envelopes ------------------------------------------------------------------

TEST(OmronEnvelope, FINSInHostLinkAndFINSTCP)
{
    TransactionRun inHostLink;
    inHostLink.Make<COmronTransRead>(PLC(OmronFINSInHostLink, false), Address("DM0"), 2u, nullptr);
    ASSERT_TRUE(inHostLink.Begin());
    // The FINS request is written as hex digits after "FA0". It is split here into the short
    // header (00, unit 3, 0, SID 42), the command 0101, area 82 with address 0000 and bit 00, and
    // the count 0002.
    EXPECT_EQ(inHostLink.BuildText(), "@00FA0" "00030042" "0101" "82000000" "0002");

    TransactionRun tcp;
    tcp.Make<COmronTransRead>(PLC(OmronFINSTcp), Address("DM0"), 2u, nullptr);
    ASSERT_TRUE(tcp.Begin());
    // The length field counts what follows it: 8 bytes of command and error code, 10 of FINS
    // header, 2 of command code and 6 of area, address, bit and count, together 26. The first 8
    // bytes of the message are not counted.
    Bytes const expected{'F',  'I',  'N',  'S',  0, 0, 0, 26, 0, 0, 0, 2, 0, 0, 0, 0,  0x80, 0x00, 0x07,
                         1,    2,    3,    0,    7, 0, 0x42, 0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(tcp.Build(), expected);
}

// --- read and write parts ---------------------------------------------------------------

Bytes ReadReply(uint8_t kind, unsigned int words)
{
    // A Host Link reply carries each word as four hex digits right after the end code "00", so 30
    // words make 120 characters.
    if (kind == OmronHostLink) {
        std::string text = "@00RD00";
        for (unsigned int i = 0; i < words; ++i)
            text += "1234";
        return Text(text);
    }
    // Command code and end code come first, then two bytes per word, high byte first. FinsReply
    // then adds the header and envelope that the kind needs.
    Bytes data{0x01, 0x01, 0x00, 0x00};
    for (unsigned int i = 0; i < words; ++i) {
        data.push_back(0x12);
        data.push_back(0x34);
    }
    return FinsReply(kind, data);
}

// The word count each request of a read asks for.
unsigned int RequestedCount(uint8_t kind, Bytes const& request)
{
    // The count is the last field of a read request in all kinds, so it is taken from the end and
    // the header length does not matter. Its base differs: Host Link sends "0030" in decimal, FINS
    // in Host Link sends "0040" in hex for 64, and the binary kinds send two bytes, for example 01
    // 0D for 1 * 256 + 13 = 269.
    if (kind == OmronHostLink)
        return std::stoul(std::string(request.end() - 4, request.end()));
    if (kind == OmronFINSInHostLink)
        return std::stoul(std::string(request.end() - 4, request.end()), nullptr, 16);
    return request[request.size() - 2] * 256u + request.back();
}

// The limit per request depends on the envelope: 30 words for Host Link, 64 for FINS in Host Link
// and 269 for FINS over UDP or TCP. 600 is a multiple of 30, so Host Link ends on a full part,
// while the others end on a short one: 9 * 64 + 24 and 2 * 269 + 62.
TEST(OmronReadParts, SixHundredWordsSplitByKind)
{
    struct Row {
        uint8_t m_Kind;
        std::vector<unsigned int> m_Parts;
    };
    // The parentheses matter: this is twenty elements of value 30. With braces it would be a
    // vector of the two values 20 and 30.
    std::vector<unsigned int> const hostLink(20, 30);
    std::vector<unsigned int> fins(9, 64);
    fins.push_back(24);
    Row const rows[] = {
        {OmronHostLink, hostLink},
        {OmronFINSInHostLink, fins},
        {OmronFINSUdp, {269, 269, 62}},
        {OmronFINSTcp, {269, 269, 62}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.m_Kind));
        TransactionRun run;
        auto& read = run.Make<COmronTransRead>(PLC(row.m_Kind, false), Address("DM0"), 600u, nullptr);
        ASSERT_TRUE(run.Begin());
        std::vector<unsigned int> parts;
        // The reply holds just as many words as the request asked for. A fixed size would not fit
        // the shorter last part of the FINS kinds, and too few words end the read with a format
        // error.
        bool const finished = run.RunAll([&](Bytes const& request) {
            parts.push_back(RequestedCount(row.m_Kind, request));
            return ReadReply(row.m_Kind, parts.back());
        });
        // RunAll gives up after 100 requests, so a read that fails to advance ends here as a
        // failed check and not as an endless loop.
        EXPECT_TRUE(finished);
        EXPECT_EQ(parts, row.m_Parts);
        EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
        EXPECT_TRUE(run.Logged("Read complete"));
        // The words of all parts are collected in one vector. The size check catches a part that
        // overwrites the previous one or leaves its padding behind.
        EXPECT_EQ(read.GetWords().size(), 600u);
        EXPECT_TRUE(std::all_of(read.GetWords().begin(), read.GetWords().end(),
                                [](uint16_t w) { return w == 0x1234; }));
    }
    // Each Host Link part starts 30 words on: "RD", start, count.
    TransactionRun run;
    run.Make<COmronTransRead>(PLC(OmronHostLink), Address("DM0"), 600u, nullptr);
    ASSERT_TRUE(run.Begin());
    // A constant reply of 30 words is enough here, since all twenty Host Link parts have that
    // size. The requests are looked up afterwards in run.sent, which keeps them in the order they
    // were built.
    run.RunAll([](Bytes const&) { return ReadReply(OmronHostLink, 30); });
    EXPECT_EQ(std::string(run.sent[1].begin(), run.sent[1].end()), "@00RD00300030");
    // The twentieth request has index 19 and starts at 19 * 30 = 570.
    EXPECT_EQ(std::string(run.sent[19].begin(), run.sent[19].end()), "@00RD05700030");
}

// Flags come one item each and are packed 16 to a word.
TEST(OmronReadParts, FlagsArePackedIntoWords)
{
    TransactionRun hostLink;
    auto& read = hostLink.Make<COmronTransRead>(PLC(OmronHostLink), Address("TS0"), 18u, nullptr);
    ASSERT_TRUE(hostLink.Begin());
    EXPECT_EQ(hostLink.BuildText(), "@00RG00000018");
    // One character stands for one flag, the first flag going to bit 0. The ones are at positions
    // 0, 15 and 17: the first two give 0x8001, and position 17 becomes bit 1 of the second word,
    // 0x0002.
    EXPECT_TRUE(hostLink.Reply("@00RG00" "100000000000000101"));
    EXPECT_EQ(read.GetWords()[0], 0x8001);
    EXPECT_EQ(read.GetWords()[1], 0x0002);

    TransactionRun fins;
    auto& finsRead = fins.Make<COmronTransRead>(PLC(OmronFINSUdp), Address("CS2"), 3u, nullptr);
    ASSERT_TRUE(fins.Begin());
    fins.Build();
    // FINS sends a byte per flag. The values 00, 07 and 01 become bits 0, 1 and 1, thus 0x0006: 07
    // counts as one set flag and does not spill into the neighbouring bits. Bit 0 belongs to the
    // first flag read, here CS2, and not to counter 0.
    EXPECT_TRUE(fins.Reply(Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01}));
    EXPECT_EQ(finsRead.GetWords()[0], 0x0006);
}

// A short reply ends the transaction at once and is not asked for again. The code is the format
// error, which keeps it apart from an error the device itself reports.
TEST(OmronReadParts, TooFewWordsFailsAsAFormatError)
{
    struct Row {
        char const* m_Name;
        uint8_t m_Kind;
        char const* m_Address;
        Bytes m_Reply;
        char const* m_Log;
    };
    // The number found is in items of the area: words take four hex digits or two bytes, flags one
    // character or one byte. In the FINSWords row three data bytes make one whole word, and the
    // odd byte 56 is not counted.
    Row const rows[] = {
        {"HostLinkWords", OmronHostLink, "DM0", Text("@00RD00" "12341234"),
         "Too few data words in reply.  Expected 3, found 2"},
        {"HostLinkFlags", OmronHostLink, "TS0", Text("@00RG00" "10"),
         "Too few data words in reply.  Expected 3, found 2"},
        {"FINSWords", OmronFINSUdp, "DM0", Bytes{0x01, 0x01, 0x00, 0x00, 0x12, 0x34, 0x56},
         "Too few data words in reply.  Expected 3, found 1"},
        {"FINSFlags", OmronFINSUdp, "TS0", Bytes{0x01, 0x01, 0x00, 0x00, 0x01},
         "Too few data words in reply.  Expected 3, found 1"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        TransactionRun run;
        run.Make<COmronTransRead>(PLC(row.m_Kind), Address(row.m_Address), 3u, nullptr);
        ASSERT_TRUE(run.Begin());
        run.Build();
        EXPECT_TRUE(run.Reply(row.m_Reply));
        EXPECT_EQ(run.transaction->GetCompletionCode(), TagCompletionReplyFormatError);
        EXPECT_TRUE(run.Logged(row.m_Log));
    }
}

// Host Link needs one request more for writing than for reading. The 600 words would fill exactly
// 20 requests of 30, so 21 shows that a write does not carry 30 words in all of them. Just the
// number of requests is checked here, not how the words are divided.
TEST(OmronWriteParts, WordsPerRequestByKind)
{
    struct Row {
        uint8_t m_Kind;
        unsigned int m_Requests;
    };
    Row const rows[] = {{OmronHostLink, 21}, {OmronFINSInHostLink, 10}, {OmronFINSUdp, 3}, {OmronFINSTcp, 3}};
    // Each word holds its own index, so any slice of the vector can be recognised in a request.
    // The vector is declared ahead of the transactions that are given a pointer into it and so
    // outlives them.
    std::vector<uint16_t> words(600);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i);
    for (Row const& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.m_Kind));
        TransactionRun run;
        auto& write = run.Make<COmronTransWrite>(PLC(row.m_Kind, false), Address("DM10"), 600u, words.data(),
                                                 nullptr);
        ASSERT_TRUE(run.Begin());
        // The answer is the same for all parts, SID 0x42 included. This works because the SID
        // stays the same across the parts of a transaction; a reply with another SID would be
        // refused.
        EXPECT_TRUE(run.RunAll([&](Bytes const&) {
            return row.m_Kind == OmronHostLink ? Text("@00WD00") : FinsReply(row.m_Kind, {0x01, 0x02, 0x00, 0x00});
        }));
        EXPECT_EQ(run.sent.size(), row.m_Requests);
        EXPECT_TRUE(write.IsSuccess()) << write.GetErrorText();
    }
    // Starting at index 254 gives the words 00FE and 00FF, whose two bytes differ, so swapped
    // bytes would be seen.
    TransactionRun hostLink;
    hostLink.Make<COmronTransWrite>(PLC(OmronHostLink), Address("DM10"), 2u, words.data() + 254, nullptr);
    ASSERT_TRUE(hostLink.Begin());
    // A Host Link write has the decimal start "0010" followed directly by the data in hex. It has
    // no count field, unlike the FINS write below with its 00 02.
    EXPECT_EQ(hostLink.BuildText(), "@00WD001000FE00FF");
    TransactionRun fins;
    fins.Make<COmronTransWrite>(PLC(OmronFINSUdp, false), Address("EM1:2"), 2u, words.data() + 254, nullptr);
    ASSERT_TRUE(fins.Begin());
    EXPECT_EQ(fins.Build(), (Bytes{0x00, 3, 0, 0x42, 0x01, 0x02, 0xA1, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00, 0xFE,
                                   0x00, 0xFF}));
}

// --- replies ----------------------------------------------------------------------------

// A one-word read answered in different ways: finished or not, and how.
TEST(OmronReplies, AcceptedRefusedAndFailed)
{
    // m_Finished is needed beside m_Code, because a transaction still waiting for its reply also
    // reports TagCompletionFailed. A null m_Text means that the error text is not compared.
    struct Row {
        char const* m_Name;
        uint8_t m_Kind;
        Bytes m_Reply;
        bool m_Finished;
        uint8_t m_Code;
        char const* m_Text;
    };
    // Command code 01 01, end code 00 00 and the one word ABCD. FinsReply puts this same content
    // into the different envelopes.
    Bytes const good{0x01, 0x01, 0x00, 0x00, 0xAB, 0xCD};
    // The top bit of the first end code byte marks a relay error: 81 is main code 01 with that bit
    // set. Two more bytes then name the network (2) and the node (5) where it happened, and a
    // reply that lacks one of them is a format error.
    Bytes relay{0x01, 0x01, 0x81, 0x01, 0x02, 0x05};
    // The second end code byte also carries CPU error bits, 80 for fatal and 40 for non fatal. C9
    // is therefore 80 + 40 + sub code 09, and 00 40 alone still counts as success. A reply with
    // another SID, or with ICF 80 where a reply has C0, is not taken as the answer and leaves the
    // transaction waiting. For FINS/TCP the length field has to be at least 9 and has to fit the
    // message: 01 00 claims 256 bytes where 9 follow.
    Row const rows[] = {
        {"ShortHeader", OmronFINSInHostLink, FinsReply(OmronFINSInHostLink, good), true, TagCompletionSuccess, ""},
        {"FullHeader", OmronFINSTcp, FinsReply(OmronFINSTcp, good), true, TagCompletionSuccess, ""},
        {"WrongSIDShort", OmronFINSInHostLink, FinsReply(OmronFINSInHostLink, good, 0x41), false,
         TagCompletionFailed, ""},
        {"WrongSIDFull", OmronFINSTcp, FinsReply(OmronFINSTcp, good, 0x43), false, TagCompletionFailed, ""},
        {"WrongICF", OmronFINSTcp, FinsReply(OmronFINSTcp, good, 0x42, 0x80), false, TagCompletionFailed, ""},
        {"InvalidCommand", OmronHostLink, Text("@00IC4A*"), true, TagCompletionDeviceError,
         "IC : Invalid Command"},
        {"HostLinkEndCode", OmronHostLink, Text("@00RD13"), true, TagCompletionDeviceError,
         "Host Link EndCode 13: FCS error"},
        {"HostLinkEndCodeUnknown", OmronFINSInHostLink, Text("@00FA99"), true, TagCompletionDeviceError,
         "Host Link EndCode 99: Unknown error"},
        {"NonFatalCPUErrorOnly", OmronFINSUdp, Bytes{0x01, 0x01, 0x00, 0x40, 0xAB, 0xCD}, true,
         TagCompletionSuccess, ""},
        {"RelayError", OmronFINSUdp, relay, true, TagCompletionDeviceError,
         "FINS EndCode 8101: Local node not in network, Network Relay Error: Network 2, Node 5"},
        {"UnknownMainCode", OmronFINSUdp, Bytes{0x01, 0x01, 0x27, 0x01}, true, TagCompletionDeviceError,
         "FINS EndCode 2701: Unknown MainCode 27"},
        {"UnknownSubCodeWithCPUErrors", OmronFINSUdp, Bytes{0x01, 0x01, 0x04, 0xC9}, true,
         TagCompletionDeviceError,
         "FINS EndCode 04C9: Service unsupported, Unknown SubCode 09, Fatal CPU Error, Non Fatal CPU Error"},
        {"FinsTcpError", OmronFINSTcp,
         Bytes{'F', 'I', 'N', 'S', 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0x21}, true, TagCompletionDeviceError,
         "FinsTcpError 21: The specified node is already connected"},
        {"FinsTcpLengthBelowNine", OmronFINSTcp, Bytes{'F', 'I', 'N', 'S', 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0},
         true, TagCompletionReplyFormatError, nullptr},
        {"FinsTcpLengthPastTheMessage", OmronFINSTcp,
         Bytes{'F', 'I', 'N', 'S', 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0xC0}, true, TagCompletionReplyFormatError,
         nullptr},
        {"ShortFINSReply", OmronFINSUdp, Bytes{0x01, 0x01, 0x00}, true, TagCompletionReplyFormatError, nullptr},
        {"RelayBytesMissing", OmronFINSUdp, Bytes{0x01, 0x01, 0x81, 0x01, 0x02}, true,
         TagCompletionReplyFormatError, nullptr},
        {"FINSInHostLinkOver1024Bytes", OmronFINSInHostLink,
         Text("@00FA00" + std::string(2 * 1025, '0')), true, TagCompletionReplyFormatError, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        TransactionRun run;
        // The full header is used for FINS/TCP alone, which matches the replies FinsReply makes:
        // ten header bytes for TCP and four in Host Link.
        auto& read = run.Make<COmronTransRead>(PLC(row.m_Kind, row.m_Kind == OmronFINSTcp), Address("DM0"), 1u,
                                               nullptr);
        ASSERT_TRUE(run.Begin());
        // The request is kept for the comparison at the end. Reply() raises the step even when the
        // reply was refused, so the repeated request has to come out the same although the step
        // number passed in is higher.
        Bytes const request = run.Build();
        EXPECT_EQ(run.Reply(row.m_Reply), row.m_Finished);
        EXPECT_EQ(read.GetCompletionCode(), row.m_Code) << read.GetErrorText();
        if (row.m_Text != nullptr)
            EXPECT_EQ(read.GetErrorText(), row.m_Text);
        if (row.m_Code == TagCompletionSuccess)
            EXPECT_EQ(read.GetWords()[0], 0xABCD);
        // A refused reply leaves the same request to go again.
        if (!row.m_Finished)
            EXPECT_EQ(run.Build(), request);
    }
}

// --- polls ------------------------------------------------------------------------------

// A 05 01 reply's data: name, version, DIP switch, EM banks, sizes.
Bytes ControllerData()
{
    // Starting from zeros leaves the fields that are not set below at 0, and the zero after the
    // five version characters ends that text.
    Bytes data(94, 0);
    // The name field is 20 bytes wide and padded with blanks, so the version starts at offset 20.
    // The poll is expected to return the name without the padding.
    std::string const name = "CJ2M-CPU31          ";
    std::copy(name.begin(), name.end(), data.begin());
    std::string const version = "02.01";
    std::copy(version.begin(), version.end(), data.begin() + 20);
    data[40] = 0x5A;
    data[41] = 3;
    // Two-byte sizes are stored high byte first: 01 02 is 0x0102, and 80 00 further down is 0x8000
    // words of DM.
    data[80] = 0x01;
    data[81] = 0x02;
    data[82] = 17;
    data[83] = 0x80;
    data[84] = 0x00;
    return data;
}

// The poll takes two exchanges, first the controller data (05 01) and then the status (06 01). The
// model information from the first reply has to survive the second.
TEST(OmronFINSPoll, ModelThenStatus)
{
    TransactionRun run;
    auto& poll = run.Make<COmronTransPollFINSDevice>(PLC(OmronFINSUdp), OmronFINSPollModelAndStatus, nullptr);
    EXPECT_EQ(poll.GetTransactionName(), "Poll FINS Network 1, Node 2, Unit 3");
    ASSERT_TRUE(run.Begin());
    Bytes request = run.Build();
    // The first ten bytes are the full FINS header, so the comparison starts at the command code.
    EXPECT_EQ(Bytes(request.begin() + 10, request.end()), (Bytes{0x05, 0x01, 0x00}));
    EXPECT_FALSE(run.Reply(Concat({{0x05, 0x01, 0x00, 0x00}, ControllerData()})));
    request = run.Build();
    EXPECT_EQ(Bytes(request.begin() + 10, request.end()), (Bytes{0x06, 0x01}));
    // A status reply has exactly 26 data bytes. The message takes the last 16, from offset 10 on.
    Bytes status(26, 0);
    status[0] = 0x01;
    status[1] = 0x04;
    // The message ends at the carriage return; what follows it in the field must not show up in
    // GetPLCMessage.
    std::string const message = "Tank low\r junk";
    std::copy(message.begin(), message.end(), status.begin() + 10);
    EXPECT_TRUE(run.Reply(Concat({{0x06, 0x01, 0x00, 0x00}, status})));
    EXPECT_TRUE(poll.IsSuccess()) << poll.GetErrorText();
    EXPECT_EQ(poll.GetPLCMessage(), "Tank low");
    EXPECT_TRUE(run.Logged("Mode 4 (RUN)"));
    COmronPLCModelInformation const& model = poll.GetModelInformation();
    EXPECT_TRUE(model.SupportsFINS());
    EXPECT_EQ(model.GetModelName(), "CJ2M-CPU31");
    EXPECT_EQ(model.GetFINSVersion(), "02.01");
    EXPECT_EQ(model.GetDIPSwitchData(), 0x5A);
    EXPECT_EQ(model.GetLargestEMBankNumber(), 3);
    EXPECT_EQ(model.GetProgramAreaSize(), 0x0102);
    EXPECT_EQ(model.GetIOMSize(), 17);
    EXPECT_EQ(model.GetNumberOfDMWords(), 0x8000);
}

TEST(OmronFINSPoll, StatusOfTheWrongLengthFails)
{
    TransactionRun run;
    run.Make<COmronTransPollFINSDevice>(PLC(OmronFINSUdp), OmronFINSPollStatus, nullptr);
    ASSERT_TRUE(run.Begin());
    // With OmronFINSPollStatus the controller data read is left out, so byte 10, the first after
    // the header, is already 06.
    Bytes const request = run.Build();
    EXPECT_EQ(request[10], 0x06);
    EXPECT_TRUE(run.Reply(Concat({{0x06, 0x01, 0x00, 0x00}, Bytes(25, 0)})));
    EXPECT_EQ(run.transaction->GetCompletionCode(), TagCompletionReplyFormatError);
    EXPECT_TRUE(run.Logged("Unexpected length 25 returned in STATUS READ command"));
}

// "MS" status 0x0200 (RUN) with a message, "MS" status 0x0000 without.
std::string Status(char const* status, char const* message = "")
{
    return std::string("@00MS00") + status + message;
}

// The full poll starts with XZ and MM, and the model code then decides what comes between them and
// the final MS: an MB read for 11 and 12, nothing for 02, and a FINS controller data read for 40
// and 41.
TEST(OmronHostLinkPoll, AbortThenModelCodeSteps)
{
    struct Row {
        char const* m_Name;
        char const* m_ModelCode;
        std::vector<std::string> m_Requests; // after XZ and MM
    };
    Row const rows[] = {
        {"C200H", "11", {"@00MB2D040001", "@00MS"}},
        {"C2000H", "12", {"@00MB2D040001", "@00MS"}},
        {"C500", "02", {"@00MS"}},
        {"CS1", "40", {"@00FA0" "00030042" "050100", "@00MS"}},
        {"CS1ShortControllerData", "41", {"@00FA0" "00030042" "050100", "@00MS"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        TransactionRun run;
        // The first flag asks for the full poll with abort and model code, the second for
        // switching to monitor mode. The short FINS header set here is what gives "00030042" in
        // the FA requests.
        auto& poll = run.Make<COmronTransPollHostLinkDevice>(PLC(OmronHostLink, false), true, false, nullptr);
        EXPECT_EQ(poll.GetTransactionName(), "Poll Host Link Addess 0");
        ASSERT_TRUE(run.Begin());
        EXPECT_EQ(run.BuildText(), "@00XZ");
        // XZ is not answered, so the request has to say so in its hints; otherwise the sender
        // would wait for a reply.
        EXPECT_TRUE(run.hints.back().IsNoReply());
        // An empty frame stands for the missing reply and moves the poll on. In this step the
        // transaction uses the consumed argument to hand back the pause to keep after the abort,
        // not a number of bytes.
        EXPECT_FALSE(run.Reply(Bytes{}));
        EXPECT_EQ(run.consumed, COmronTransPollHostLinkDevice::PauseAfterAbort);
        EXPECT_EQ(run.BuildText(), "@00MM");
        // Seven characters up to the end code, two of model code and four more make the 13
        // characters the poll insists on.
        EXPECT_FALSE(run.Reply(std::string("@00MM00") + row.m_ModelCode + "0000"));
        for (std::string const& expected : row.m_Requests) {
            EXPECT_EQ(run.BuildText(), expected);
            if (expected == "@00MS")
                EXPECT_TRUE(run.Reply(Status("0000")));
            else if (expected.compare(3, 2, "FA") == 0)
                // The FINS controller data read fails or its data is cut
                // short; the poll goes on either way.
                EXPECT_FALSE(run.Reply(FinsReply(OmronFINSInHostLink, std::string(row.m_Name) == "CS1"
                                                                          ? Bytes{0x05, 0x01, 0x04, 0x01}
                                                                          : Bytes{0x05, 0x01, 0x00, 0x00, 'C'})));
            else
                EXPECT_FALSE(run.Reply("@00MB0000"));
        }
        // The steps between MM and MS only add information. A device error, cut controller data or
        // an MB reply without a name does not spoil the result.
        EXPECT_TRUE(poll.IsSuccess()) << poll.GetErrorText();
        // The FA request in the CS1 rows must not leave the poll on a FINS kind: MS follows in
        // plain Host Link, and the kind reported at the end is still Host Link.
        EXPECT_EQ(poll.GetProtocolKind(), OmronHostLink);
    }
}

// The second digit of the status selects the mode: 2 is RUN, 3 is MONITOR, 0 is PROGRAM and 1 is
// reported as unknown. The change to monitor mode is requested just when the device is in RUN and
// the caller asked for it.
TEST(OmronHostLinkPoll, StatusAndMonitorMode)
{
    struct Row {
        char const* m_Name;
        bool m_UseMonitor;
        std::string m_Status;
        bool m_SetMonitor;
        char const* m_Log;
        char const* m_Message;
    };
    // The message field is 16 characters wide. A carriage return cuts it, but trailing blanks
    // without one are kept, as the RunWithoutMonitor row shows.
    std::string const message = "Hello PLC       ";
    Row const rows[] = {
        {"RunWithMonitor", true, Status("0200", "Hello PLC\r      "), true, "Device is in RUN mode", "Hello PLC"},
        {"RunWithoutMonitor", false, Status("0200", message.c_str()), false, "Device is in RUN mode",
         "Hello PLC       "},
        {"MonitorMode", true, Status("0300"), false, "Device is in MONITOR mode", ""},
        {"ProgramMode", true, Status("0000"), false, "Device is in PROGRAM mode", ""},
        {"UnknownMode", true, Status("0100"), false, "Device is in an UNKNOWN mode", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        TransactionRun run;
        auto& poll = run.Make<COmronTransPollHostLinkDevice>(PLC(OmronHostLink), false, row.m_UseMonitor, nullptr);
        ASSERT_TRUE(run.Begin());
        EXPECT_EQ(run.BuildText(), "@00MS");
        // The status reply ends the poll unless the SC request is still to come, hence the
        // negation.
        EXPECT_EQ(run.Reply(row.m_Status), !row.m_SetMonitor);
        if (row.m_SetMonitor) {
            EXPECT_EQ(run.BuildText(), "@00SC02");
            EXPECT_TRUE(run.Reply("@00SC00"));
        }
        EXPECT_TRUE(poll.IsSuccess()) << poll.GetErrorText();
        EXPECT_EQ(poll.DidChangeToMonitorMode(), row.m_SetMonitor);
        EXPECT_TRUE(run.Logged(row.m_Log));
        EXPECT_EQ(poll.GetPLCMessage(), row.m_Message);
    }
}

TEST(OmronHostLinkPoll, ShortRepliesFail)
{
    struct Row {
        char const* m_Name;
        bool m_Full;
        char const* m_Reply;
        char const* m_Log;
    };
    // The lengths in the log count the whole text from the "@" on: "@00MM001" has 8 characters and
    // "@00MS0002" has 9.
    Row const rows[] = {
        {"ModelCode", true, "@00MM001", "Unexpected reply length 8.  Expected 13 byte response"},
        {"Status", false, "@00MS0002", "Reply length 9 too short"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        TransactionRun run;
        run.Make<COmronTransPollHostLinkDevice>(PLC(OmronHostLink), row.m_Full, false, nullptr);
        ASSERT_TRUE(run.Begin());
        // The full poll has to get past the abort first, which takes its own request and an empty
        // reply, before the next request is MM.
        if (row.m_Full) {
            run.Build();
            run.Reply(Bytes{});
        }
        run.Build();
        EXPECT_TRUE(run.Reply(row.m_Reply));
        EXPECT_EQ(run.transaction->GetCompletionCode(), TagCompletionReplyFormatError);
        EXPECT_TRUE(run.Logged(row.m_Log));
    }
}

// --- model information ------------------------------------------------------------------

TEST(OmronModelInformation, MBRepliesAndModelCodeNames)
{
    auto mb = [](std::string const& text) {
        COmronPLCModelInformation model;
        Bytes const bytes = Text(text);
        model.ExtractModelInformationFromMBCommand2DReply(
            IORxFrameByteArray(bytes.data(), static_cast<unsigned int>(bytes.size())));
        return model;
    };
    // The first byte after the end code is 00, without its top bit, so the second byte is a number
    // looked up in a list of names. Such a reply has no date or version.
    COmronPLCModelInformation const old = mb("@00MB00" "001D"); // 0x1D = 29
    EXPECT_EQ(old.GetModelName(), "C20H/C28H/C40H");
    EXPECT_EQ(old.GetDateAndVersion(), "");

    // Offset ((0x85 & 0x7F) + 3) * 2 = 16: the model number, then 16 name
    // bytes, then 12 date bytes, as hex digit pairs.
    std::string const text =
        "@00MB00" "85" "30" "00000" "1234" + Hex(Text("C200HX          ")) + Hex(Text("98-07 V2.1  "));
    // The offset counts from the "@": seven characters, "85", "30" and five fill digits put "1234"
    // at position 16. The blanks that pad the name and the date are removed.
    COmronPLCModelInformation const named = mb(text);
    EXPECT_TRUE(named.HasModelName());
    EXPECT_EQ(named.GetModelNumber(), 0x1234);
    EXPECT_EQ(named.GetModelName(), "C200HX");
    EXPECT_EQ(named.GetDateAndVersion(), "98-07 V2.1");

    // 81 gives the offset (1 + 3) * 2 = 8, but the text is just 9 characters long. The model
    // number and name do not fit, so no name is set.
    EXPECT_FALSE(mb("@00MB0081").HasModelName());

    // One object serves for all codes, which also shows that setting a code replaces the name of
    // the one before. A code without an entry, such as 5, gives "Unknown Model".
    COmronPLCModelInformation byCode;
    for (auto [code, name] : {std::pair{1, "C250"}, std::pair{17, "C2000H/CQM1/CPM1/CPM2"},
                              std::pair{18, "C20H/C28H/C40H/C200H"}, std::pair{5, "Unknown Model"}}) {
        byCode.SetHostLinkModelCode(static_cast<uint8_t>(code));
        EXPECT_EQ(byCode.GetModelName(), name);
    }
}

// --- bit writes, clocks, TCP init -------------------------------------------------------

TEST(OmronWriteBit, FINSBitAndHostLinkReadModifyWrite)
{
    TransactionRun fins;
    auto& finsWrite = fins.Make<COmronTransWriteBit>(PLC(OmronFINSUdp, false), Address("HR10.03"), true, nullptr);
    ASSERT_TRUE(fins.Begin());
    // A bit has its own area code, 32 where the HR words use B2. Word 10 is 00 0A, the bit number
    // 03 follows, the count is one item, and the value takes a single byte, not a word.
    EXPECT_EQ(fins.Build(), (Bytes{0x00, 3, 0, 0x42, 0x01, 0x02, 0x32, 0x00, 0x0A, 0x03, 0x00, 0x01, 0x01}));
    EXPECT_TRUE(fins.Reply(Bytes{0x01, 0x02, 0x00, 0x00}));
    EXPECT_TRUE(finsWrite.IsSuccess());
    EXPECT_TRUE(fins.Logged("Control completed"));

    // Host Link changes the bit by reading the word and writing it back. Both values are tried
    // because bit 15 is clear in 0F0F: setting it gives 8F0F, while clearing it leaves the word as
    // it is and still sends the write.
    for (bool value : {true, false}) {
        TransactionRun hostLink;
        auto& write = hostLink.Make<COmronTransWriteBit>(PLC(OmronHostLink), Address("DM7.15"), value, nullptr);
        ASSERT_TRUE(hostLink.Begin());
        EXPECT_EQ(hostLink.BuildText(), "@00RD00070001");
        // The read reply does not finish the transaction, since the write request is built from
        // the word it delivers.
        EXPECT_FALSE(hostLink.Reply("@00RD00" "0F0F"));
        EXPECT_EQ(hostLink.BuildText(), value ? "@00WD00078F0F" : "@00WD00070F0F");
        EXPECT_TRUE(hostLink.Reply("@00WD00"));
        EXPECT_TRUE(write.IsSuccess());
    }
}

TEST(OmronSetClock, FINSAndHostLinkBytes)
{
    // A fixed clock makes the request bytes predictable. The single-digit month, day and minute
    // show that leading zeros are kept.
    CZVTimestamp at;
    at.SetDateAndHHMMSSFFF(2025, 3, 9, 14, 5, 30, 0); // a Sunday
    CTestTaskClock clock(at);

    TransactionRun fins;
    auto& finsClock = fins.Make<COmronTransSetClockFINS>(PLC(OmronFINSUdp, false), nullptr, 0, &clock);
    EXPECT_EQ(finsClock.GetTransactionName(), "Set Clock, Time Zone UTC");
    ASSERT_TRUE(fins.Begin());
    // Each field is two decimal digits in one byte, so the year 25 is sent as 0x25 and not as
    // 0x19. The order is year, month, day, hour, minute, second and day of the week, where Sunday
    // is 0.
    EXPECT_EQ(fins.Build(), (Bytes{0x00, 3, 0, 0x42, 0x07, 0x02, 0x25, 0x03, 0x09, 0x14, 0x05, 0x30, 0x00}));
    EXPECT_TRUE(fins.Reply(Bytes{0x07, 0x02, 0x00, 0x00}));
    EXPECT_TRUE(finsClock.IsSuccess());
    EXPECT_TRUE(fins.Logged("Set clock complete"));

    TransactionRun hostLink;
    // The number after the null pointer picks the time zone: 0 is UTC in the FINS case above, 1 is
    // local time here.
    auto& hostLinkClock = hostLink.Make<COmronTransSetClockHostLink>(PLC(OmronHostLink), nullptr, 1, &clock);
    EXPECT_EQ(hostLinkClock.GetTransactionName(), "Set Clock, Time Zone Local");
    ASSERT_TRUE(hostLink.Begin());
    // The clock is set in two writes, and this one goes first, to word 21 alone. The second write
    // starts at word 18 and its four words end at the same word 21, which then receives C000.
    EXPECT_EQ(hostLink.BuildText(), "@00WJ00214000");
    EXPECT_FALSE(hostLink.Reply("@00WJ00"));
    // Without a driver time zone local time is UTC.
    EXPECT_EQ(hostLink.BuildText(), "@00WJ0018" "0530" "0914" "2503" "C000");
    // The time is packed two fields to a word in another order than in FINS: minute and second,
    // day and hour, year and month. The transaction finishes with the reply to this second write.
    EXPECT_TRUE(hostLink.Reply("@00WJ00"));
    EXPECT_TRUE(hostLinkClock.IsSuccess());
}

TEST(OmronTCPInit, RequestAndReplies)
{
    struct Row {
        char const* m_Name;
        Bytes m_Reply;
        uint8_t m_Code;
        char const* m_Text;
    };
    // The length 16 covers command, error code and two node numbers of four bytes each, so the
    // whole message has 24 bytes. The client's node comes first, then the server's.
    Bytes const good{'F', 'I', 'N', 'S', 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x21, 0, 0, 0, 0x0A};
    // The short rows are cut from the good reply and keep its length field of 16. Fifteen bytes do
    // not even hold the whole error code; twenty hold the client's node but not the server's.
    Row const rows[] = {
        {"Good", good, TagCompletionSuccess, ""},
        {"Error", Bytes{'F', 'I', 'N', 'S', 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0x21}, TagCompletionDeviceError,
         "FinsTcpError 21: The specified node is already connected"},
        {"FifteenBytes", Bytes(good.begin(), good.begin() + 15), TagCompletionReplyFormatError,
         "Reply length invalid"},
        {"NoServerNode", Bytes(good.begin(), good.begin() + 20), TagCompletionReplyFormatError,
         "Reply length invalid"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        TransactionRun run;
        // The braces give the argument the type uint8_t. Make forwards arguments with the type
        // they have, so a plain 0x21 would arrive as an int.
        auto& init = run.Make<COmronTransTCPInit>(uint8_t{0x21});
        EXPECT_EQ(init.GetTransactionName(), "TCP Init");
        ASSERT_TRUE(run.Begin());
        // The request has command 0 and the reply command 1. Its length 12 is made up of the 8
        // bytes of command and error code and the 4 bytes of the client's node number.
        EXPECT_EQ(run.Build(), (Bytes{'F', 'I', 'N', 'S', 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21}));
        EXPECT_TRUE(run.Reply(row.m_Reply));
        EXPECT_EQ(init.GetCompletionCode(), row.m_Code);
        EXPECT_EQ(init.GetErrorText(), row.m_Text);
        // The node numbers are checked just for the good reply; the other rows do not bring both
        // of them.
        if (row.m_Code == TagCompletionSuccess) {
            EXPECT_EQ(init.GetReplyClientNodeAddress(), 0x21);
            EXPECT_EQ(init.GetReplyServerNodeAddress(), 0x0A);
        }
    }
}

} // namespace ZV_TEST_FILE_ID
