/*
 * Exercises a bounded log of received, sent and text entries: how it drops old entries, numbers
 * new ones, copies, saves, loads and prints them. The helpers build records byte by byte, so that
 * loading is checked against the format and not merely against the log's own output. A record
 * holds the entry count, the entries and the last sequence number. Loading replaces what the log
 * held, takes the capacity from the count and carries the numbering on.
 */
#include "TagDataLog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "OutputLog.h"
#include "TagFileTestSupport.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zvtest::BytesOf;
using zvtest::InputOver;

// Walks the entries by logical position, where 0 is the oldest one kept, wherever it lies in the
// ring.
std::vector<unsigned> Numbers(CTagDataLog const& log)
{
    std::vector<unsigned> numbers;
    for (int i = 0; i < log.GetCount(); ++i)
        numbers.push_back(log.GetEntry(i).m_SequenceNumber);
    return numbers;
}

std::string Record(CTagDataLog const& log)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    log.SaveDataLog(out);
    return BytesOf(out);
}

// On a fresh log the single data byte of each entry equals its sequence number, so a test can tell
// from the data which entries survived.
void LogFive(CTagDataLog& log)
{
    for (unsigned char i = 1; i <= 5; ++i)
        log.LogRxData(1, &i);
}

// Lowest byte first; the cast to char drops the higher bits. At most 4 bytes may be asked for,
// since shifting a 32-bit value by 32 is undefined.
std::string LE(unsigned value, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>(value >> (8 * i));
    return s;
}

// A one-entry record stamped 2024-03-15 14:37:59.123 UTC.
std::string OneEntryRecord(unsigned char type, std::string const& data)
{
    CZVTimestamp time;
    time.SetDateAndHHMMSSFFF(2024, 3, 15, 14, 37, 59, 123);
    long long const value = time.GetValue();
    // The layout is count (4 bytes), sequence number (4), type (1), time (8), data size (4), data,
    // last sequence number (4). The size field therefore starts at offset 17, which DamagedRecords
    // relies on.
    std::string record = LE(1, 4) + LE(1, 4) + static_cast<char>(type);
    for (int i = 0; i < 8; ++i)
        record += static_cast<char>(static_cast<unsigned long long>(value) >> (8 * i));
    return record + LE(static_cast<unsigned>(data.size()), 4) + data + LE(1, 4);
}

} // namespace

TEST(CTagDataLog, RingKeepsTheNewest)
{
    CTagDataLog log(3);
    LogFive(log);
    EXPECT_EQ(Numbers(log), (std::vector<unsigned>{3, 4, 5}));
    // Five entries went to slots 0, 1, 2, 0, 1, so slot 2 holds the oldest, number 3.
    EXPECT_EQ(log.GetFirstIndex(), 2u);
    EXPECT_EQ(log.GetLastSequenceNumber(), 5u);
    EXPECT_EQ(log.GetEntry(0).m_pData[0], 3);

    std::string const record = Record(log);
    EXPECT_EQ(record.substr(0, 4), LE(3, 4));
    EXPECT_EQ(record.substr(record.size() - 4), LE(5, 4));
    auto in = InputOver(record);
    // Starting from capacity 0 shows that the load makes its own room: three entries give capacity
    // 3.
    CTagDataLog loaded(0);
    loaded.LoadDataLog(in);
    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(Numbers(loaded), (std::vector<unsigned>{3, 4, 5}));
    EXPECT_EQ(loaded.GetCapacity(), 3);
    EXPECT_EQ(loaded.GetLastSequenceNumber(), 5u);
    EXPECT_EQ(Record(loaded), record);
}

TEST(CTagDataLog, CopyNewMessages)
{
    CTagDataLog log(3);
    LogFive(log);
    struct Case {
        unsigned after;
        std::vector<unsigned> copied;
    };
    // Entries numbered above the given value are copied. A value above the log's last number
    // cannot come from the present numbering, so everything kept is copied.
    Case const cases[] = {
        {4, {5}},
        {0, {3, 4, 5}},
        {5, {}},
        {9, {3, 4, 5}}, // the log's counter is below 9: it was restarted
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.after);
        // The target's own capacity of 1 does not limit the copy; it takes over the log's capacity
        // of 3. Its ring starts at slot 0, so three entries wrap the next index to 3 % 3 = 0.
        CTagDataLog copy(1);
        log.CopyNewMessages(c.after, copy);
        EXPECT_EQ(Numbers(copy), c.copied);
        EXPECT_EQ(copy.GetCapacity(), 3);
        EXPECT_EQ(copy.GetFirstIndex(), 0u);
        EXPECT_EQ(copy.GetNextIndex(), c.copied.size() % 3);
        EXPECT_EQ(copy.GetLastSequenceNumber(), 5u);
    }
}

TEST(CTagDataLog, NumbersGoOnAfterClearing)
{
    CTagDataLog log(2);
    LogFive(log);
    log.Clear();
    EXPECT_EQ(log.GetCount(), 0);
    // Clear has also set the capacity to 0. An entry logged in that state uses up no number, which
    // is why the next one kept is 6 and not 7.
    log.LogTxData(2, reinterpret_cast<unsigned char const*>("ab"));
    EXPECT_EQ(log.GetCount(), 0); // capacity 0 keeps nothing
    log.AllocateCapacity(4);
    log.LogTxData(2, reinterpret_cast<unsigned char const*>("ab"));
    EXPECT_EQ(Numbers(log), (std::vector<unsigned>{6}));
}

TEST(CTagDataLog, LoadingCountZero)
{
    // With no entries the record is only the count and the last number, 8 bytes. The number 41
    // still replaces the 5 reached by LogFive.
    std::string const record = LE(0, 4) + LE(41, 4);
    auto in = InputOver(record);
    CTagDataLog log(5);
    LogFive(log);
    log.LoadDataLog(in);
    EXPECT_EQ(log.GetCapacity(), 0);
    EXPECT_EQ(log.GetCount(), 0);
    EXPECT_EQ(log.GetLastSequenceNumber(), 41u);
}

TEST(CTagDataLog, DamagedRecords)
{
    std::string const good = OneEntryRecord(1, "abcdef");
    std::vector<std::string> cases;
    // Each proper prefix of the 31-byte record is tried, the empty one included, so the data ends
    // once inside every field.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back(good.substr(0, cut));
    // An entry claiming 2^32 - 1 bytes, and a count of 2^31 - 1 entries.
    cases.push_back(good.substr(0, 17) + LE(0xFFFFFFFFu, 4) + "abcdef" + LE(1, 4));
    cases.push_back(LE(0x7FFFFFFF, 4) + good.substr(4));
    for (std::string const& record : cases) {
        auto in = InputOver(record);
        CTagDataLog log(2);
        // Filling the log first shows that a failed load drops the old entries as well as those
        // read so far.
        LogFive(log);
        EXPECT_THROW(log.LoadDataLog(in), CBinaryInput::EOFException) << record.size();
        EXPECT_EQ(log.GetCount(), 0);
    }
    // Read as a signed count this is -1. It is refused as a bad length before the missing entries
    // could raise the end-of-data exception.
    std::string const negative = LE(0xFFFFFFFFu, 4);
    auto in = InputOver(negative);
    CTagDataLog log(2);
    EXPECT_THROW(log.LoadDataLog(in), std::length_error);
}

TEST(CTagDataLog, PrintsFramesAndMessages)
{
    std::string frame;
    // Gives the letters A to P, which fill one line of 16 bytes, then a zero byte and three z for
    // a second line.
    for (int i = 0; i < 20; ++i)
        frame += static_cast<char>(i < 16 ? 0x41 + i : i == 16 ? 0x00 : 0x7A);
    std::string const record = OneEntryRecord(1, frame);
    auto in = InputOver(record);
    CTagDataLog log(0);
    log.LoadDataLog(in);
    COutputLogToRawList lines;
    log.SendLogToOutputLog(nullptr, lines);
    ASSERT_EQ(lines.GetLogEntries().size(), 2u);
    auto entry = lines.GetLogEntries().begin();
    EXPECT_EQ(entry->m_Type, COutputLog::LogTypeInformation);
    EXPECT_EQ(entry->m_Text, "14:37:59.123 Rx 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
    ++entry;
    // The 15 spaces stand under "14:37:59.123 Rx", and 36 more replace the 12 missing bytes at 3
    // characters each, so the text column stays aligned. The unprintable zero byte shows as a dot.
    EXPECT_EQ(entry->m_Text, std::string(15, ' ') + " 00 7A 7A 7A" + std::string(36, ' ') + "  .zzz");

    std::string const unknown = OneEntryRecord(9, "\x01");
    auto unknownIn = InputOver(unknown);
    log.LoadDataLog(unknownIn);
    COutputLogToRawList unknownLines;
    log.SendLogToOutputLog(nullptr, unknownLines);
    ASSERT_EQ(unknownLines.GetLogEntries().size(), 1u);
    // Only the first 20 characters are compared; padding and the text column follow. A type the
    // log does not know is still printed as bytes, marked Unk.
    EXPECT_EQ(unknownLines.GetLogEntries().front().m_Text.substr(0, 20), "14:37:59.123 Unk 01 ");

    // Type 0 is a message: its data is printed as text on one line and reported as a warning,
    // whereas frames are information.
    std::string const message = OneEntryRecord(0, "port opened");
    auto messageIn = InputOver(message);
    log.LoadDataLog(messageIn);
    COutputLogToRawList warnings;
    log.SendLogToOutputLog(nullptr, warnings);
    ASSERT_EQ(warnings.GetLogEntries().size(), 1u);
    EXPECT_EQ(warnings.GetLogEntries().front().m_Type, COutputLog::LogTypeWarning);
    EXPECT_EQ(warnings.GetLogEntries().front().m_Text, "14:37:59.123 port opened");
}

TEST(CTagDataLog, LogMessageFormatsAndCuts)
{
    CTagDataLog log(2);
    // LogMessageVA takes a va_list, which only a variadic function can produce, hence this
    // wrapper.
    auto logf = [&log](char const* format, ...) {
        va_list args;
        va_start(args, format);
        log.LogMessageVA(format, args);
        va_end(args);
    };
    logf("Timeout after %d ms on %s", 500, "COM1");
    // A text of 600 characters is cut to 511, and the last three kept places, 508 to 510, become
    // dots to mark the cut.
    logf("%s", std::string(600, 'x').c_str());
    ASSERT_EQ(log.GetCount(), 2);
    CTagDataLog::LogEntry const& first = log.GetEntry(0);
    EXPECT_EQ(first.m_Type, CTagDataLog::LogTypeMessage);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.m_pData), first.m_Size), "Timeout after 500 ms on COM1");
    CTagDataLog::LogEntry const& second = log.GetEntry(1);
    ASSERT_EQ(second.m_Size, 511u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second.m_pData) + 508, 3), "...");
}

}  // namespace ZV_TEST_FILE_ID
