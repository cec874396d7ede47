/*
 * Runs GE Fanuc transactions against a fake host and scripted PLC replies, and compares the
 * requests sent, the words stored and the completion code with fixed expectations. A case holds a
 * factory rather than a transaction, because a transaction needs a host and the host exists only
 * while a test runs. RunTransaction then drives the transaction through its steps and returns the
 * requests as hex text. The tables cover good replies, bad replies and requests refused at the
 * start. The clock encoding, status codes and model names are checked directly on their own
 * classes.
 */
#include "FakeChannel.h"
#include "GEFanucModelIdentity.h"
#include "GEFanucStatusCode.h"
#include "GEFanucTransPollPLC.h"
#include "GEFanucTransReadSystemMemoryBits.h"
#include "GEFanucTransReadSystemMemoryWord.h"
#include "GEFanucTransSetClock.h"
#include "GEFanucTransWriteSystemMemoryBit.h"
#include "GEFanucTransWriteSystemMemoryBits.h"
#include "GEFanucTransWriteSystemMemoryWord.h"
#include "GEFanucTransactionRunner.h"
#include "TagCompletionCodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace gefanuc_test;

using Make = std::function<CChannelTrans*(TransactionHost&)>;

// Yields 1, 2, 3 and so on, so every word in a request shows its place: a swapped, skipped or
// repeated word changes the expected bytes, which equal words would hide.
std::vector<uint16_t> Counting(unsigned int count)
{
    std::vector<uint16_t> words(count);
    std::iota(words.begin(), words.end(), uint16_t{1});
    return words;
}

// The lambda copies the address pointer, not its text, so pass a string literal or other text that
// outlives the table. Whoever calls the factory owns the new transaction; the tests put it in a
// unique_ptr.
Make ReadBits(char const* address, unsigned int bits)
{
    return [=](TransactionHost& host) {
        return new GEFanucTransReadSystemMemoryBits(host, {}, "CPU1", nullptr, Address(address), bits);
    };
}

// The count is in 16-bit words, so a complete reply carries twice as many data bytes: 100 words
// need 200.
Make ReadWords(char const* address, unsigned int words)
{
    return [=](TransactionHost& host) {
        return new GEFanucTransReadSystemMemoryWord(host, {}, "CPU1", nullptr, Address(address), words);
    };
}

// The data vector dies when the factory returns, before any request is built. The expected bytes
// can therefore only come out if the transaction's constructor takes its own copy of the words.
Make WriteWords(char const* address, unsigned int count)
{
    return [=](TransactionHost& host) {
        std::vector<uint16_t> const words = Counting(count);
        return new GEFanucTransWriteSystemMemoryWord(host, {}, "CPU1", nullptr, Address(address), count,
                                                     words.data());
    };
}

// What each transaction sends, request by request, when every reply is good.
struct RequestCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters and digits.
    char const* m_Name;
    Make m_Make;
    // The expected requests in order. Their number also sets how many replies the test supplies.
    std::vector<std::string> m_Sent;
};

class Requests : public testing::TestWithParam<RequestCase> {};

// There is exactly one reply for each expected request. A transaction that wants another step
// leaves m_bFinished false, and one that ends early leaves m_Sent too short, so both kinds of
// miscount fail.
TEST_P(Requests, AreSentAsTheGoldenBytes)
{
    CFakeTransactionHost host;
    std::unique_ptr<CChannelTrans> transaction(GetParam().m_Make(host));
    // Replies long enough for any request.
    std::vector<Reply> const replies(GetParam().m_Sent.size(), Reply{Bytes(300, 0), 0, 0});
    TransactionRun const run = RunTransaction(*transaction, replies);
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_EQ(run.m_Sent, GetParam().m_Sent);
    EXPECT_EQ(transaction->GetCompletionCode(), TagCompletionSuccess) << transaction->GetErrorText();
}

// Puts blanks only between the bytes, as Hex does, so the result can be joined to other expected
// text: Zeros(3) is "00 00 00".
std::string Zeros(unsigned int count)
{
    std::string text;
    for (unsigned int i = 0; i < count; ++i)
        text += i == 0 ? "00" : " 00";
    return text;
}

// After the colon come a byte that differs by memory type, then a zero-based offset and a count,
// both low byte first. %M13 gives offset 12 (0C 00), and 20 bits give 14 00. Bit reads split at
// 1024: 2000 bits go as 1024 (00 04) and 976 (D0 03), the second from offset 0x0400. Word reads
// split at 128: 300 words from %AI2 go as 128, 128 and 44, from offsets 1, 0x81 and 0x101.
INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    testing::Values(
        RequestCase{"Read20BitsFromOffset12", ReadBits("%M13", 20), {"04 'CPU1': 4C 0C 00 14 00"}},
        RequestCase{"Read2000BitsInTwoParts",
                    ReadBits("%I1", 2000),
                    {"04 'CPU1': 46 00 00 00 04", "04 'CPU1': 46 00 04 D0 03"}},
        RequestCase{"Read100WordsInOne", ReadWords("%R1", 100), {"04 'CPU1': 08 00 00 64 00"}},
        RequestCase{"Read300WordsInThree",
                    ReadWords("%AI2", 300),
                    {"04 'CPU1': 0A 01 00 80 00", "04 'CPU1': 0A 81 00 80 00", "04 'CPU1': 0A 01 01 2C 00"}},
        RequestCase{"WriteBitOn",
                    [](TransactionHost& host) {
                        // A single bit is sent as a full byte, FF for on and 00 for off, with a
                        // count of 1. The FF is not masked to the bit's position, although %Q5 is
                        // offset 4.
                        return new GEFanucTransWriteSystemMemoryBit(host, {}, "CPU1", nullptr, Address("%Q5"), true);
                    },
                    {"07 'CPU1': 48 04 00 01 00 FF"}},
        RequestCase{"WriteBitOff",
                    [](TransactionHost& host) {
                        return new GEFanucTransWriteSystemMemoryBit(host, {}, "CPU1", nullptr, Address("%M1"), false);
                    },
                    {"07 'CPU1': 4C 00 00 01 00 00"}},
        RequestCase{"Write4WordsOnly",
                    WriteWords("%R10", 4),
                    {"07 'CPU1': 08 09 00 04 00 01 00 02 00 03 00 04 00"}},
        RequestCase{"Write5WordsAfterEightZeros",
                    WriteWords("%AQ1", 5),
                    {"07 'CPU1': 0C 00 00 05 00 " + Zeros(8) + " 01 00 02 00 03 00 04 00 05 00"}},
        // 16 bits from %M11: packed from bit 2 of the first byte.
        RequestCase{"Write16BitsFromBit2",
                    [](TransactionHost& host) {
                        // Taken low byte first the bits form 0x81FF. Shifted left by two they
                        // become 0x207FC, sent as FC 07 02, so 16 unaligned bits take three bytes.
                        uint8_t const bytes[] = {0xFF, 0x81};
                        return new GEFanucTransWriteSystemMemoryBits(host, {}, "CPU1", nullptr, Address("%M11"), 16,
                                                                     bytes);
                    },
                    {"07 'CPU1': 4C 0A 00 10 00 FC 07 02"}},
        RequestCase{"PollAttachesThenAsksForTheController",
                    [](TransactionHost& host) { return new GEFanucTransPollPLC(host, {}, "CPU1", nullptr); },
                    {"00 'CPU1': " + Zeros(13), "43 'CPU1': " + Zeros(13)}}),
    [](testing::TestParamInfo<RequestCase> const& info) { return std::string(info.param.m_Name); });

// Longer writes go in parts: each request's head and its number of bytes.
TEST(GEFanucTransactions, WritesOfManyWordsAndBitsGoInParts)
{
    struct Case {
        char const* m_Name;
        Make m_Make;
        std::vector<std::string> m_Heads;
        // Size of the whole request, the five head bytes included.
        std::vector<size_t> m_Bytes;
    };
    // 100 words split into 64 and 36, and each part has more than four words, so each carries the
    // eight zeros before its 128 or 72 data bytes. The bit write splits into 1024 and 976. Both
    // parts start at bit 3 of a byte, so they span 1027 and 979 bits, which round up to 129 and
    // 123 bytes.
    Case const cases[] = {
        {"100Words", WriteWords("%R1", 100), {"07 'CPU1': 08 00 00 40 00", "07 'CPU1': 08 40 00 24 00"},
         {5 + 8 + 128, 5 + 8 + 72}},
        {"2000BitsFromBit3",
         [](TransactionHost& host) {
             std::vector<uint8_t> const bytes(250, 0xFF);
             return new GEFanucTransWriteSystemMemoryBits(host, {}, "CPU1", nullptr, Address("%M4"), 2000,
                                                          bytes.data());
         },
         {"07 'CPU1': 4C 03 00 00 04", "07 'CPU1': 4C 03 04 D0 03"},
         // A partly filled last byte is sent.
         {5 + 129, 5 + 123}},
    };
    for (Case const& c : cases) {
        CFakeTransactionHost host;
        std::unique_ptr<CChannelTrans> transaction(c.m_Make(host));
        // One reply more than either case needs: the run must stop by itself after the second, and
        // the size check below would show a third request.
        TransactionRun const run = RunTransaction(*transaction, {Reply{}, Reply{}, Reply{}});
        EXPECT_TRUE(run.m_bFinished) << c.m_Name;
        EXPECT_TRUE(transaction->IsSuccess()) << c.m_Name;
        // Must stop the test on a mismatch, since the loop indexes m_Sent by the number of
        // expected heads.
        ASSERT_EQ(run.m_Sent.size(), c.m_Heads.size()) << c.m_Name;
        for (size_t i = 0; i < c.m_Heads.size(); ++i) {
            // Skips the service code and CPU ID, which end with a colon and a blank; the ID used
            // here has no colon of its own.
            size_t const head = run.m_Sent[i].find(':') + 2;
            EXPECT_EQ(run.m_Sent[i].substr(0, c.m_Heads[i].size()), c.m_Heads[i]) << c.m_Name << " " << i;
            // n bytes in hex take 3n - 1 characters, having no blank after the last, so adding one
            // and dividing by three gives n. Two bytes, "08 00", are 5 characters: (5 + 1) / 3 =
            // 2.
            EXPECT_EQ((run.m_Sent[i].size() - head + 1) / 3, c.m_Bytes[i]) << c.m_Name << " " << i;
        }
    }
}

// Replies: where the data sits in the frame, how bits are repacked into
// words, where each part's words go.
TEST(GEFanucTransactions, ReadsStoreTheReplyData)
{
    CFakeTransactionHost host;
    {
        // The 20 bits start at bit 4 of the first data byte; the bits before
        // them belong to other addresses.
        GEFanucTransReadSystemMemoryBits read(host, {}, "CPU1", nullptr, Address("%M13"), 20);
        RunTransaction(read, {Data({0xEF, 0xCD, 0xAB})});
        EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
        // Low byte first the data is 0xABCDEF. Dropping the low four bits leaves 0xABCDE: 0xBCDE
        // fills the first word, and the remaining four bits go to the second with its upper bits
        // zero.
        EXPECT_EQ(read.GetWords(), (std::vector<uint16_t>{0xBCDE, 0x000A}));
    }
    {
        // The second part's bits land from word 64 on.
        Bytes first(128, 0x00);
        // Top bit of the first part, bit 1023 of the read, which is bit 15 of word 63. The marks
        // on both sides of the border between parts would expose a shift by one bit or word.
        first[127] = 0x80;
        Bytes second(122, 0x00);
        second[0] = 0x01;
        // Byte 121 of the second part is the high byte of its word 60, so it ends up in word 64 +
        // 60 = 124, the last of 2000 / 16 = 125.
        second[121] = 0xFF;
        GEFanucTransReadSystemMemoryBits read(host, {}, "CPU1", nullptr, Address("%I1"), 2000);
        RunTransaction(read, {Reply{first, 0, 0}, Reply{second, 0, 0}});
        EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
        ASSERT_EQ(read.GetWords().size(), 125u);
        EXPECT_EQ(read.GetWords()[63], 0x8000);
        EXPECT_EQ(read.GetWords()[64], 0x0001);
        EXPECT_EQ(read.GetWords()[124], 0xFF00);
    }
    {
        // 300 words in three parts, little-endian, each part from word 128 n.
        std::vector<Reply> replies;
        for (unsigned int part = 0; part < 3; ++part) {
            Bytes bytes;
            for (unsigned int i = 0; i < (part < 2 ? 128u : 44u); ++i) {
                // The value names its part and its index within the part, so a word stored in the
                // wrong place is recognisable. Word 299 is index 43 of part 2, hence 0x2000 + 43.
                uint16_t const value = static_cast<uint16_t>(0x1000 * part + i);
                bytes.push_back(static_cast<unsigned char>(value));
                bytes.push_back(static_cast<unsigned char>(value >> 8));
            }
            replies.push_back(Reply{bytes, 0, 0});
        }
        GEFanucTransReadSystemMemoryWord read(host, {}, "CPU1", nullptr, Address("%R1"), 300);
        RunTransaction(read, replies);
        EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
        EXPECT_EQ(read.GetWords()[127], 127);
        EXPECT_EQ(read.GetWords()[128], 0x1000);
        EXPECT_EQ(read.GetWords()[299], 0x2000 + 43);
    }
}

// The model comes from the last two of the ten data bytes in the second reply: 0x10 and 0x22 are
// the major and minor numbers that GEFanucModelIdentity turns into the name.
TEST(GEFanucTransactions, PollReadsTheModelFromTheControllerReply)
{
    CFakeTransactionHost host;
    GEFanucTransPollPLC poll(host, {}, "CPU1", nullptr);
    TransactionRun const run =
        RunTransaction(poll, {Data({1, 0, 0, 0, 5}), Data({0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x22})});
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_TRUE(poll.IsSuccess()) << poll.GetErrorText();
    EXPECT_EQ(poll.GetModelIdentity().GetModelName(), "Series 90-30 Model 323 CPU");
}

// Every reply is checked before its data is read: a refused request fails
// with the PLC's status; a data offset beyond the frame or fewer data bytes
// than asked for fail as a reply-format error, and nothing is stored.
struct BadReplyCase {
    char const* m_Name;
    Make m_Make;
    // Only the last reply is bad, as the test expects all of them to be used up. Where a good part
    // comes first, it is filled with zeros so that the check for stored data concerns the bad part
    // alone.
    std::vector<Reply> m_Replies;
    uint8_t m_Code;
    // Searched for inside the error text, so a distinctive piece is enough.
    char const* m_Text;
};

class BadReplies : public testing::TestWithParam<BadReplyCase> {};

TEST_P(BadReplies, FailAndStoreNothing)
{
    CFakeTransactionHost host;
    std::unique_ptr<CChannelTrans> transaction(GetParam().m_Make(host));
    TransactionRun const run = RunTransaction(*transaction, GetParam().m_Replies);
    // A failure also counts as finished: ProcessReplyFrame returns true, and no further part is
    // requested.
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_EQ(run.m_Sent.size(), GetParam().m_Replies.size());
    EXPECT_EQ(transaction->GetCompletionCode(), GetParam().m_Code);
    EXPECT_NE(transaction->GetErrorText().find(GetParam().m_Text), std::string::npos) << transaction->GetErrorText();
    auto const* read = dynamic_cast<CChannelTransArrayOfWord const*>(transaction.get());
    // The name must begin with "Read" because the words of a write would be the data to send, not
    // something taken from a reply. The bad read replies are filled with 0x11 or 0xFF, so any
    // stored byte would show as nonzero.
    if (read != nullptr && read->GetTransactionName().rfind("Read", 0) == 0)
        for (uint16_t word : read->GetWords())
            ASSERT_EQ(word, 0);
}

// A status reports its low byte as the code, so 0x0201 gives 01. The length checks count only what
// follows the offset: 24 bytes with offset 22 leave 2, while two words need 4. For bits the start
// position counts too: 20 bits from bit 4 reach over 24 bits, so 3 bytes are expected.
INSTANTIATE_TEST_SUITE_P(
    Table, BadReplies,
    testing::Values(
        BadReplyCase{"StatusError", ReadWords("%R1", 2), {Reply{Bytes(6, 0x11), 0x0201, 0}}, TagCompletionDeviceError,
                     "Status Code 01 - Illegal Service Request"},
        BadReplyCase{"StatusErrorOnTheSecondPart",
                     ReadWords("%R1", 130),
                     {Reply{Bytes(256, 0), 0, 0}, Reply{Bytes(4, 0x11), 0x0005, 0}},
                     TagCompletionDeviceError, "Status Code 05 - Service Request Error"},
        BadReplyCase{"OffsetBeyondTheFrame", ReadWords("%R1", 2), {Reply{Bytes(4, 0x11), 0, 5}},
                     TagCompletionReplyFormatError, "offset"},
        BadReplyCase{"NegativeOffset", ReadWords("%R1", 2), {Reply{Bytes(4, 0x11), 0, -1}},
                     TagCompletionReplyFormatError, "offset"},
        BadReplyCase{"FewerWordsThanAsked", ReadWords("%R1", 100), {Reply{Bytes(199, 0x11), 0, 0}},
                     TagCompletionReplyFormatError, "199 data bytes, 200 expected"},
        BadReplyCase{"FewerWordsAfterTheOffset", ReadWords("%R1", 2), {Reply{Bytes(24, 0x11), 0, 22}},
                     TagCompletionReplyFormatError, "2 data bytes, 4 expected"},
        BadReplyCase{"FewerBitsThanAsked", ReadBits("%M13", 20), {Data({0xFF, 0xFF})},
                     TagCompletionReplyFormatError, "2 data bytes, 3 expected"},
        BadReplyCase{"ShortControllerReply",
                     [](TransactionHost& host) { return new GEFanucTransPollPLC(host, {}, "CPU1", nullptr); },
                     {Data({1, 0, 0, 0, 5}), Data({0, 0, 0, 0, 0, 0, 0, 0, 0x10})}, TagCompletionReplyFormatError,
                     "9 data bytes, 10 expected"},
        BadReplyCase{"WriteRefused", WriteWords("%R1", 2), {Reply{{}, 0x0102, 0}}, TagCompletionDeviceError,
                     "Status Code 02 - Insufficient Privilege"}),
    [](testing::TestParamInfo<BadReplyCase> const& info) { return std::string(info.param.m_Name); });

// A request that cannot be made is never sent.
TEST(GEFanucTransactions, RequestsOutsideTheMemoryAreNotSent)
{
    struct Case {
        char const* m_Name;
        Make m_Make;
    };
    // The first two ranges start inside the 16-bit offsets but run out of them: 65529 + 20 = 65549
    // and 65499 + 100 = 65599. The others ask for nothing, or use a bit transaction on word memory
    // or the reverse.
    Case const cases[] = {
        {"BitsPastTheEnd", ReadBits("%M65530", 20)},
        {"WordsPastTheEnd", ReadWords("%R65500", 100)},
        {"NoBits", ReadBits("%I1", 0)},
        {"BitReadOfWordMemory", ReadBits("%R1", 16)},
        {"WordWriteOfBitMemory", WriteWords("%Q1", 1)},
    };
    for (Case const& c : cases) {
        CFakeTransactionHost host;
        std::unique_ptr<CChannelTrans> transaction(c.m_Make(host));
        TransactionRun const run = RunTransaction(*transaction, {Reply{Bytes(300, 0), 0, 0}});
        // RunTransaction returns before building any request when the start is refused, so a false
        // m_bBegun also means nothing was sent.
        EXPECT_FALSE(run.m_bBegun) << c.m_Name;
        EXPECT_EQ(transaction->GetCompletionCode(), TagCompletionFailed) << c.m_Name;
    }
}

TEST(GEFanucTransactions, ClockIsSentAsBCDWithTheDayOfTheWeek)
{
    struct Case {
        unsigned m_Year, m_Month, m_Day, m_Hour, m_Minute, m_Second;
        char const* m_Bytes;
    };
    // After a fixed 01 come second, minute, hour, day, month, year and weekday, each as two
    // decimal digits in one byte, so 59 becomes 0x59. The weekday runs from 1 for Sunday to 7 for
    // Saturday. The year keeps only its last two digits: 2100 is sent as 00.
    Case const cases[] = {
        {2024, 3, 5, 14, 7, 9, "01 09 07 14 05 03 24 03"},     // a Tuesday
        {1999, 12, 31, 23, 59, 58, "01 58 59 23 31 12 99 06"}, // a Friday
        {2023, 1, 1, 0, 0, 0, "01 00 00 00 01 01 23 01"},      // a Sunday
        {2100, 2, 27, 8, 30, 0, "01 00 30 08 27 02 00 07"},    // a Saturday
    };
    for (Case const& c : cases) {
        CZVTimestamp time;
        ASSERT_TRUE(time.SetDateAndHHMMSSFFF(c.m_Year, c.m_Month, c.m_Day, c.m_Hour, c.m_Minute, c.m_Second, 0));
        CZVTimestamp::TimestampStruct fields{};
        time.GetTimestampStruct(fields);
        uint8_t data[GEFanucTransSetClock::ClockDataBytes];
        GEFanucTransSetClock::EncodeClock(fields, data);
        EXPECT_EQ(Hex(Bytes(data, data + sizeof data)), c.m_Bytes) << c.m_Year;
    }
    CFakeTransactionHost host;
    GEFanucTransSetClock clock(host, {}, "CPU1", nullptr, 0);
    EXPECT_EQ(clock.GetTransactionName(), "Set Clock, Time Zone UTC");
    TransactionRun const run = RunTransaction(clock, {Reply{}});
    ASSERT_EQ(run.m_Sent.size(), 1u);
    // No time is passed to this transaction, so only the part before the time is compared, which
    // is 14 characters long.
    EXPECT_EQ(run.m_Sent[0].substr(0, 14), "24 'CPU1': 01 ");
    EXPECT_TRUE(clock.IsSuccess());
}

TEST(GEFanucTransactions, StatusCodes)
{
    struct Case {
        uint16_t m_Status;
        unsigned int m_Major;
        unsigned int m_Minor;
        char const* m_Text;
    };
    // The low byte is the major code and the high byte the minor one: 0x0201 splits into 1 and 2.
    // The text depends on the major code alone, and a code without a text still shows its number
    // in hex.
    Case const cases[] = {
        {0x0201, 1, 2, "Status Code 01 - Illegal Service Request"},
        {0x0003, 3, 0, "Status Code 03 - ** Unknown **"},
        {0x0007, 7, 0, "Status Code 07 - The PLC CPU's Service Request Queue is full"},
        {0xFF08, 8, 0xFF, "Status Code 08 - ** Unknown **"},
        {0x00C1, 0xC1, 0, "Status Code C1 - ** Unknown **"},
    };
    for (Case const& c : cases) {
        GEFanucStatusCode const status(c.m_Status);
        std::string text;
        status.GetErrorText(text);
        EXPECT_EQ(status.GetMajorCode(), c.m_Major);
        EXPECT_EQ(status.GetMinorCode(), c.m_Minor);
        EXPECT_EQ(status.GetErrorCode(), c.m_Major);
        EXPECT_EQ(text, c.m_Text);
    }
}

TEST(GEFanucTransactions, ModelNames)
{
    struct Case {
        uint8_t m_Major;
        uint8_t m_Minor;
        char const* m_Name;
    };
    // Both numbers are needed to find a model: major 0x10 appears with Series 90-30, 90-70 and
    // Micro, and two different pairs give Model 731. A pair that is not found yields both numbers
    // in hex instead of an empty name.
    Case const cases[] = {
        {0x10, 0x22, "Series 90-30 Model 323 CPU"}, {0x10, 0x99, "Unknown 10h 99h"},
        {0x0C, 0x1F, "Series 90-70 Model 731 CPU"}, {0x10, 0x24, "Series 90-30 Model 341 CPU"},
        {0x10, 0x05, "Series 90 Micro"},            {0x10, 0x1E, "Series 90-70 Model 731 CPU"},
        {0x0C, 0x5D, "Unknown 0Ch 5Dh"},            {0x00, 0x00, "Unknown 00h 00h"},
        {0xFF, 0xFF, "Unknown FFh FFh"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(GEFanucModelIdentity(c.m_Major, c.m_Minor).GetModelName(), c.m_Name);
}

} // namespace ZV_TEST_FILE_ID
