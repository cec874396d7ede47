// The file-control and activate-configuration records: their readers, what
// they refuse, the bytes they consume, and their log lines.
#include "DNP3ActivateConfigStatus.h"
#include "DNP3FileCommand.h"
#include "DNP3FileCommandStatus.h"
#include "DNP3FileTransport.h"
#include "DNP3FileTransportStatus.h"
#include "DNP3ParserRecorder.h"
#include "IORxFrameByteArray.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dnp3test::BytesFromHex;

namespace {

// The bytes of one object behind its size prefix of prefixSize bytes.
std::vector<unsigned char> WithPrefix(int prefixSize, std::vector<unsigned char> const& object)
{
    // The prefix is written low byte first and counts the object without itself: 30 bytes behind a
    // two-byte prefix start with 1E 00. prefixSize must not exceed 4, as a shift by 32 or more is
    // undefined for this type; a size too large for the prefix loses its high bytes.
    std::vector<unsigned char> bytes;
    uint32_t size = static_cast<uint32_t>(object.size());
    for (int i = 0; i < prefixSize; ++i)
        bytes.push_back(static_cast<unsigned char>(size >> (8 * i)));
    bytes.insert(bytes.end(), object.begin(), object.end());
    return bytes;
}

// A file command: name offset, name size, time 2026-01-02 03:04:05.678,
// permissions 0x1A4, key 0x12345678, file size 4096, mode 1, block 1024,
// request 7, then the name.
std::vector<unsigned char> FileCommandObject(unsigned nameOffset, std::string const& name)
{
    // The high bytes of offset and size are fixed at 0, so both values must stay below 256. The
    // size counts bytes, not characters.
    std::vector<unsigned char> object = {static_cast<unsigned char>(nameOffset), 0,
                                         static_cast<unsigned char>(name.size()), 0};
    // These 22 bytes and the 4 before them make 26, which is why a well-formed object has name
    // offset 26.
    std::vector<unsigned char> const rest = BytesFromHex("2E 8F A9 7C 9B 01 A4 01 78 56 34 12 00 10 00 00 01 00 00 04 07 00");
    object.insert(object.end(), rest.begin(), rest.end());
    object.insert(object.end(), name.begin(), name.end());
    return object;
}

// Reads the same object behind prefixes of 1, 2 and 4 bytes; the result must not depend on the
// width.
TEST(DNP3FileRecordsTest, FileCommandReadsItsNameBehindTheFixedFields)
{
    for (int prefixSize : {1, 2, 4}) {
        SCOPED_TRACE(prefixSize);
        // Two bytes of something else first: the reader starts at its offset.
        std::vector<unsigned char> bytes = {0xEE, 0xEE};
        std::vector<unsigned char> const object = WithPrefix(prefixSize, FileCommandObject(26, "a.cs"));
        bytes.insert(bytes.end(), object.begin(), object.end());
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
        DNP3FileCommand command;
        unsigned consumed = 0;
        ASSERT_TRUE(command.ReadFileCommand(prefixSize, 2, frame, consumed));
        // The prefix, 26 fixed bytes and 4 of name. The two bytes skipped at the start are not
        // counted, so a caller adds this to its own offset.
        EXPECT_EQ(consumed, prefixSize + 30u);
        EXPECT_EQ(command.m_FileName, "a.cs");
        EXPECT_EQ(command.m_RequestId, 7);
    }
}

TEST(DNP3FileRecordsTest, FileCommandRefusals)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> bytes;
        int prefixSize;
    };
    std::vector<unsigned char> const good = FileCommandObject(26, "a.cs");
    // The prefix still says 30 while 29 bytes are left.
    std::vector<unsigned char> cut = WithPrefix(2, good);
    cut.pop_back();
    std::vector<unsigned char> longer = good;
    longer.push_back('x'); // size 31 with name size 4
    // Each case breaks one rule. With 20 bytes the prefix is truthful but the fixed fields do not
    // fit. The lone 0x1E is half of a two-byte prefix. Size 0xFFFFFFFF would wrap in 32 bits once
    // 4 is added for the prefix, giving 3, so a careless length check would let it through.
    Case const cases[] = {
        {"name offset 24", WithPrefix(2, FileCommandObject(24, "a.cs")), 2},
        {"size is not 26 + name size", WithPrefix(2, longer), 2},
        {"size below the fixed fields", WithPrefix(1, std::vector<unsigned char>(good.begin(), good.begin() + 20)), 1},
        {"object cut short", cut, 2},
        {"prefix cut short", {0x1E}, 2},
        {"prefix size 3", WithPrefix(2, good), 3},
        {"size 0xFFFFFFFF", BytesFromHex("FF FF FF FF 1A 00 04 00"), 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        IORxFrameByteArray frame(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        DNP3FileCommand command;
        // An arbitrary mark: a refusal must leave the caller's count as it was, not set it to 0.
        unsigned consumed = 1234;
        EXPECT_FALSE(command.ReadFileCommand(c.prefixSize, 0, frame, consumed));
        EXPECT_EQ(consumed, 1234u);
    }
}

TEST(DNP3FileRecordsTest, FileCommandLogHidesTheAuthenticationKey)
{
    std::vector<unsigned char> const bytes = WithPrefix(1, FileCommandObject(26, "dir/\xC3\xA9.txt"));
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    DNP3FileCommand command;
    unsigned consumed = 0;
    ASSERT_TRUE(command.ReadFileCommand(1, 0, frame, consumed));
    // The key is read and kept; it is just the log that replaces it with asterisks.
    EXPECT_EQ(command.m_AuthenticationKey, 0x12345678u);
    COutputLogToString log;
    command.LogFileCommand(log);
    EXPECT_EQ(log.GetOutputLog(), "TimeOfCreation 2026-01-02 03:04:05.678, Permissions: 0x1A4, AuthenticationKey ****, "
                                  "FileSize 4096, OperationalMode 1, MaximumBlockSize 1024, RequestId 7\n"
                                  "FileName: dir/\xC3\xA9.txt\n");
    // 305419896 is 0x12345678 in decimal, so the key is looked for in both notations.
    EXPECT_EQ(log.GetOutputLog().find("305419896"), std::string::npos);
    EXPECT_EQ(log.GetOutputLog().find("12345678"), std::string::npos);
}

TEST(DNP3FileRecordsTest, MalformedTextBecomesReplacementCharacters)
{
    // FF cannot occur in UTF-8, and C3 opens a two-byte character whose second byte is missing.
    // Each becomes U+FFFD, EF BF BD in UTF-8, so the three bytes read turn into seven.
    std::vector<unsigned char> const bytes = WithPrefix(1, FileCommandObject(26, "a\xFF\xC3"));
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    DNP3FileCommand command;
    unsigned consumed = 0;
    ASSERT_TRUE(command.ReadFileCommand(1, 0, frame, consumed));
    EXPECT_EQ(command.m_FileName, "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DNP3FileRecordsTest, FileCommandStatus)
{
    // Handle 4, file size 4, block size 2, request 2 and status 1 make 13 bytes; with the text
    // "OK" the object has 15, and 17 with its prefix.
    std::vector<unsigned char> const withText = WithPrefix(2, BytesFromHex("01 00 00 00 10 00 00 00 00 04 07 00 02 4F 4B"));
    IORxFrameByteArray frame(withText.data(), static_cast<unsigned>(withText.size()));
    DNP3FileCommandStatus status;
    unsigned consumed = 0;
    ASSERT_TRUE(status.ReadFileCommandStatus(2, 0, frame, consumed));
    EXPECT_EQ(consumed, 17u);
    COutputLogToString log;
    status.LogFileCommandStatus(log);
    EXPECT_EQ(log.GetOutputLog(), "FileCommandStatus: FileHandle 0x1, FileSize 16, MaximumBlockSize 1024, "
                                  "RequestID 7, StatusCode 2, OptionalText 'OK'\n");

    // The same object type is read into again, now without text: the "OK" from the first read must
    // not survive.
    std::vector<unsigned char> const bare = WithPrefix(1, BytesFromHex("01 00 00 00 10 00 00 00 00 04 07 00 00"));
    IORxFrameByteArray bareFrame(bare.data(), static_cast<unsigned>(bare.size()));
    ASSERT_TRUE(status.ReadFileCommandStatus(1, 0, bareFrame, consumed));
    EXPECT_EQ(consumed, 14u);
    EXPECT_EQ(status.m_OptionalText, "");

    // Twelve bytes, one short of the fixed fields. The prefix matches the data, so the missing
    // status code alone causes the refusal.
    std::vector<unsigned char> const shortObject = WithPrefix(1, BytesFromHex("01 00 00 00 10 00 00 00 00 04 07 00"));
    IORxFrameByteArray shortFrame(shortObject.data(), static_cast<unsigned>(shortObject.size()));
    consumed = 99;
    EXPECT_FALSE(status.ReadFileCommandStatus(1, 0, shortFrame, consumed));
    EXPECT_EQ(consumed, 99u);
}

TEST(DNP3FileRecordsTest, FileTransport)
{
    // Size 8: no data, and the log shows only handle and block number.
    std::vector<unsigned char> const empty = WithPrefix(1, BytesFromHex("01 00 00 00 02 00 00 80"));
    // The block number is kept and printed whole, with its top bit set, as 0x80000002.
    IORxFrameByteArray emptyFrame(empty.data(), static_cast<unsigned>(empty.size()));
    DNP3FileTransport transport;
    unsigned consumed = 0;
    ASSERT_TRUE(transport.ReadFileCommandStatus(1, 0, emptyFrame, consumed));
    EXPECT_EQ(consumed, 9u);
    EXPECT_EQ(transport.GetDataLength(), 0u);
    // Without data the pointer is null, so callers have to look at the length before they use it.
    EXPECT_EQ(transport.GetData(), nullptr);
    COutputLogToString log;
    transport.LogFileCommandStatus(log);
    EXPECT_EQ(log.GetOutputLog(), "Handle 0x1, BlockNumber 0x80000002\n");

    // 8 fixed bytes and 3 of data behind a four-byte prefix: 15 consumed.
    std::vector<unsigned char> const data = WithPrefix(4, BytesFromHex("01 00 00 00 03 00 00 00 41 42 43"));
    IORxFrameByteArray dataFrame(data.data(), static_cast<unsigned>(data.size()));
    ASSERT_TRUE(transport.ReadFileCommandStatus(4, 0, dataFrame, consumed));
    EXPECT_EQ(consumed, 15u);
    ASSERT_EQ(transport.GetDataLength(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(transport.GetData()), 3), "ABC");
    COutputLogToString dataLog;
    transport.LogFileCommandStatus(dataLog);
    // The expected text is made with the log's own PrintData, so this test does not depend on how
    // a dump is laid out.
    COutputLogToString dump;
    dump.Print("Handle 0x1, BlockNumber 0x3");
    unsigned char const abc[] = {0x41, 0x42, 0x43};
    dump.PrintData("FileData", 3, abc);
    EXPECT_EQ(dataLog.GetOutputLog(), dump.GetOutputLog());

    // The first has a truthful size of 7, one below the 8 that handle and block number need. The
    // second claims 0xFFFFFFFF bytes with 12 present.
    for (char const* refused : {"07 01 00 00 00 02 00 00", "FF FF FF FF 01 00 00 00 02 00 00 00 00 00 00 00"}) {
        SCOPED_TRACE(refused);
        std::vector<unsigned char> const bytes = BytesFromHex(refused);
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
        // The first byte tells the two samples apart: FF begins the four-byte prefix, 07 is a
        // one-byte prefix.
        int const prefixSize = bytes[0] == 0xFF ? 4 : 1;
        consumed = 77;
        EXPECT_FALSE(transport.ReadFileCommandStatus(prefixSize, 0, frame, consumed));
        EXPECT_EQ(consumed, 77u);
    }
}

TEST(DNP3FileRecordsTest, FileTransportStatus)
{
    // Handle 4, block number 4, status 1 and two characters make 11 bytes, 12 with the prefix.
    std::vector<unsigned char> const bytes = WithPrefix(1, BytesFromHex("05 00 00 00 0A 00 00 00 03 6E 6F"));
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    DNP3FileTransportStatus status;
    unsigned consumed = 0;
    ASSERT_TRUE(status.ReadFileTransportStatus(1, 0, frame, consumed));
    EXPECT_EQ(consumed, 12u);
    COutputLogToString log;
    status.LogFileTransportStatus(log);
    EXPECT_EQ(log.GetOutputLog(), "FileTransportStatus: FileHandle 0x5, BlockNumber 0xA, StatusCode 3, OptionalText 'no'\n");

    // Eight bytes end just before the status code, so the smallest valid object is 9.
    std::vector<unsigned char> const shortObject = WithPrefix(1, BytesFromHex("05 00 00 00 0A 00 00 00"));
    IORxFrameByteArray shortFrame(shortObject.data(), static_cast<unsigned>(shortObject.size()));
    consumed = 5;
    EXPECT_FALSE(status.ReadFileTransportStatus(1, 0, shortFrame, consumed));
    EXPECT_EQ(consumed, 5u);
}

// An item's length byte counts the status code and the text together, so 1 means a code with empty
// text and 6 a code with the five letters of "Hello". The record has no size prefix; its end
// follows from the item count.
TEST(DNP3FileRecordsTest, ActivateConfigStatus)
{
    // Count 2, items of lengths 1 and 6: 4 + 1 + 1 + 1 + 1 + 6 = 14 bytes.
    std::vector<unsigned char> const bytes = BytesFromHex("E8 03 00 00 02 01 00 06 04 48 65 6C 6C 6F FF");
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned>(bytes.size()));
    DNP3ActivateConfigStatus status;
    unsigned consumed = 0;
    ASSERT_TRUE(status.ReadActivateConfigStatus(0, frame, consumed));
    // The FF at the end belongs to whatever comes next and must stay unread.
    EXPECT_EQ(consumed, 14u);
    EXPECT_EQ(status.m_TimeDelay, 1000u);
    ASSERT_EQ(status.m_Items.size(), 2u);
    EXPECT_EQ(status.m_Items[0].m_Text, "");
    EXPECT_EQ(status.m_Items[1].m_StatusCode, 4);
    EXPECT_EQ(status.m_Items[1].m_Text, "Hello");
    COutputLogToString log;
    status.LogActivateConfigStatus(log);
    EXPECT_EQ(log.GetOutputLog(), "ActivateConfigStatus: TimeDelay 1000, ItemCount 2\n"
                                  "\tStatusCode 0, StatusText ''\n"
                                  "\tStatusCode 4, StatusText 'Hello'\n");

    // A length of 0 leaves no room for the status code. In the second sample the item claims 6
    // bytes and 3 are there.
    for (char const* refused : {
             "E8 03 00 00 02 01 00 00 04",       // a length byte of 0
             "E8 03 00 00 02 01 00 06 04 48 65", // the second item cut short
             "E8 03 00 00 FF 01 00",             // 255 items in 2 bytes
             "E8 03 00 00",                      // no count
         }) {
        SCOPED_TRACE(refused);
        std::vector<unsigned char> const b = BytesFromHex(refused);
        IORxFrameByteArray f(b.data(), static_cast<unsigned>(b.size()));
        // A new object for each sample, so nothing from an earlier read can affect the result.
        DNP3ActivateConfigStatus s;
        consumed = 3;
        EXPECT_FALSE(s.ReadActivateConfigStatus(0, f, consumed));
        EXPECT_EQ(consumed, 3u);
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
