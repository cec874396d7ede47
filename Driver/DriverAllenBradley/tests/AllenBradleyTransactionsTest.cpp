/*
 * Runs the Allen-Bradley transactions one by one against scripted replies and compares the request
 * bytes, the completion and the decoded results. A test builds a fake host, a transaction and, for
 * DF1, a TNS counter, then passes the transaction with its replies to RunTransaction, which
 * returns the sent frames as hex. Those DF1 frames open with destination 01 and source 00 and hold
 * the TNS in bytes 4 and 5, low byte first. A new counter gives 1 first, so transactions sharing
 * one counter continue its numbers, and the expected bytes depend on the order of the runs. The
 * configuration tests also feed images made by ConfigFile straight into the parser.
 */
#include "AllenBradleyTransCSPv4Connect.h"
#include "AllenBradleyTransFileRead.h"
#include "AllenBradleyTransFileReadConfig.h"
#include "AllenBradleyTransFileSetClock.h"
#include "AllenBradleyTransFileWrite.h"
#include "AllenBradleyTransFileWriteBit.h"
#include "AllenBradleyTransPoll.h"
#include "AllenBradleyTransactionRunner.h"
#include "CAllenBradleyPLCDataFileInfo.h"
#include "IORxFrameByteArray.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;

namespace {

// n words 0x0101, 0x0202 ... as a reply's little-endian data, from word
// first on.
Bytes Words(unsigned int n, unsigned int first = 0)
{
    // Both bytes of a word are equal, so these data show a misplaced word but not swapped bytes.
    // Words(41, 41) starts with 42, that is 0x2A2A. Starting at 1 keeps a word that was not filled
    // in, 0, apart from real data.
    Bytes bytes;
    for (unsigned int i = first; i < first + n; ++i) {
        bytes.push_back(static_cast<unsigned char>(i + 1));
        bytes.push_back(static_cast<unsigned char>(i + 1));
    }
    return bytes;
}

// A part of a line is enough for a match, so callers can leave out text that may vary.
bool LogHas(CFakeTransactionHost const& host, std::string const& text)
{
    std::vector<std::string> const log = host.GetLog();
    return std::any_of(log.begin(), log.end(),
                       [&](std::string const& line) { return line.find(text) != std::string::npos; });
}

} // namespace

// 100 words go in parts of 41, 41 and 18, each with a new TNS, and land at
// their place in the buffer.
TEST(AllenBradleyTransactions, ReadInParts)
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    AllenBradleyTransFileRead read(host, {1, 1}, Df1Parameters(), tns, Address("N7:0"), 100);
    EXPECT_EQ(read.GetTransactionName(), "Read 100 words from N7:0");
    // The second argument of Words is the index of the part's first word, so the three replies
    // join into one unbroken sequence of 100.
    TransactionRun const run =
        RunTransaction(read, {Df1Reply(0, Words(41)), Df1Reply(0, Words(41, 41)), Df1Reply(0, Words(18, 82))});
    EXPECT_TRUE(run.m_bFinished);
    // After A2 come the byte count, the file 7, the type 0x89 and the element. 0x52 is 82 bytes,
    // or 41 words, and the elements go 0, 0x29 = 41, 0x52 = 82. The last part asks for 0x24 = 36
    // bytes, or 18 words.
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{"01 00 0F 00 01 00 A2 52 07 89 00 00",
                                                    "01 00 0F 00 02 00 A2 52 07 89 29 00",
                                                    "01 00 0F 00 03 00 A2 24 07 89 52 00"}));
    // The estimate is the part's data plus 16 bytes: 82 + 16 = 98 and 36 + 16 = 52.
    EXPECT_EQ(run.m_ReplyEstimates, (std::vector<unsigned int>{98, 98, 52}));
    ASSERT_TRUE(read.IsSuccess()) << read.GetErrorText();
    // Checked with ASSERT, because the loop below indexes 100 words.
    ASSERT_EQ(read.GetWords().size(), 100u);
    for (unsigned int i = 0; i < 100; ++i)
        ASSERT_EQ(read.GetWords()[i], (i + 1) * 0x0101 & 0xFFFF) << i;
}

TEST(AllenBradleyTransactions, ReadFailures)
{
    // One failing read of 60 words, which goes in parts of 41 and 19. m_Sent counts the requests
    // made up to the failure, and a null m_Text leaves the error text unchecked.
    struct Row {
        char const* m_What;
        std::vector<Reply> m_Replies;
        size_t m_Sent;
        uint8_t m_Code;
        char const* m_Text;
    };
    // Code 13 stands for a reply with a fault status or a foreign TNS, 12 for one with a wrong
    // format. The second row turns the TNS echo off, so its reply keeps TNS 1 while the second
    // request carries 2.
    std::vector<Row> const rows = {
        {"status in round 2", {Df1Reply(0, Words(41)), Df1Reply(0x10)}, 2, 13,
         "Status Code 10h - Illegal command or format"},
        {"round 2 answers an old TNS", {Df1Reply(0, Words(41)), Reply{{0, 1, 0x4F, 0, 1, 0}, false}}, 2, 13,
         "TNS Missmatch: Received 0001h, expected 0002h"},
        // A reply without all its words is a format error, not a read past it.
        {"short data", {Df1Reply(0, Words(40))}, 1, 12, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        CFakeTransactionHost host;
        CAllenBradleyTNS tns;
        AllenBradleyTransFileRead read(host, {1, 1}, Df1Parameters(), tns, Address("N7:0"), 60);
        TransactionRun const run = RunTransaction(read, row.m_Replies);
        // A failure also finishes the transaction, so nothing more is asked of the PLC.
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_EQ(run.m_Sent.size(), row.m_Sent);
        EXPECT_EQ(read.GetCompletionCode(), row.m_Code);
        if (row.m_Text != nullptr)
            EXPECT_EQ(read.GetErrorText(), row.m_Text);
    }
}

// A PLC-5 reads and writes word ranges with a logical binary address.
TEST(AllenBradleyTransactions, PLC5WordRanges)
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    AllenBradleyTransFileRead read(host, {1, 1}, Df1Parameters(false), tns, Address("N7:10"), 3);
    TransactionRun run = RunTransaction(read, {Df1Reply(0, Words(3))});
    // 03 00 is the number of words, 0A the element 10, and the 06 near the end the same three
    // words in bytes.
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{"01 00 0F 00 01 00 01 00 00 03 00 0F 00 07 0A 00 06 00"}));
    EXPECT_TRUE(read.IsSuccess()) << read.GetErrorText();
    EXPECT_EQ(read.GetWords(), (std::vector<uint16_t>{0x0101, 0x0202, 0x0303}));

    uint16_t const data[] = {0x1234, 0xABCD};
    AllenBradleyTransFileWrite write(host, {1, 1}, Df1Parameters(false), tns, Address("N7:1"), 2, data);
    run = RunTransaction(write, {Df1Reply(0)});
    // The write shares the counter with the read before it, hence TNS 2. The words go out low byte
    // first, 0x1234 as 34 12.
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{"01 00 0F 00 02 00 00 00 00 02 00 0F 00 07 01 00 34 12 CD AB"}));
    EXPECT_TRUE(write.IsSuccess()) << write.GetErrorText();
}

TEST(AllenBradleyTransactions, WriteInParts)
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    // 45 words need a full part of 41 and a rest of 4. The values start at 0x100 so that the two
    // bytes of a word differ and their order shows.
    std::vector<uint16_t> data(45);
    for (unsigned int i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint16_t>(0x100 + i);
    AllenBradleyTransFileWrite write(host, {1, 1}, Df1Parameters(), tns, Address("N7:0"), 45, data.data());
    TransactionRun const run = RunTransaction(write, {Df1Reply(0), Df1Reply(0)});
    EXPECT_TRUE(run.m_bFinished);
    ASSERT_EQ(run.m_Sent.size(), 2u);
    // The header and address, then the part's words.
    EXPECT_EQ(run.m_Sent[0].substr(0, 47), "01 00 0F 00 01 00 AA 52 07 89 00 00 00 01 01 01");
    // 12 bytes of header and address and 82 of data, at three characters a byte less the missing
    // last space, make 281.
    EXPECT_EQ(run.m_Sent[0].size(), (12 + 82) * 3 - 1);
    // The rest starts at element 0x29 = 41 with 08 bytes, and its first word is 0x100 + 41 =
    // 0x0129, sent as 29 01.
    EXPECT_EQ(run.m_Sent[1], "01 00 0F 00 02 00 AA 08 07 89 29 00 29 01 2A 01 2B 01 2C 01");
    EXPECT_TRUE(write.IsSuccess()) << write.GetErrorText();
}

TEST(AllenBradleyTransactions, WriteBit)
{
    struct Row {
        char const* m_What;
        bool m_bTyped;
        bool m_bValue;
        char const* m_Request;
    };
    // Bit 5 is the mask 0x0020. The typed request sends the mask and then the value under it, 20
    // 00 or 00 00. The PLC-5 request sends an AND mask, 0xFFDF, which drops the bit, and then an
    // OR mask, which sets it again or leaves it clear. In both forms the other 15 bits of the word
    // keep their values.
    Row const rows[] = {
        {"SLC, set", true, true, "01 00 0F 00 01 00 AB 02 03 85 00 00 20 00 20 00"},
        {"SLC, clear", true, false, "01 00 0F 00 01 00 AB 02 03 85 00 00 20 00 00 00"},
        {"PLC-5, set", false, true, "01 00 0F 00 01 00 26 0F 00 03 00 00 DF FF 20 00"},
        {"PLC-5, clear", false, false, "01 00 0F 00 01 00 26 0F 00 03 00 00 DF FF 00 00"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        CFakeTransactionHost host;
        CAllenBradleyTNS tns;
        AllenBradleyTransFileWriteBit write(host, {1, 1}, Df1Parameters(row.m_bTyped), tns, Address("B3:0/5"),
                                            row.m_bValue);
        TransactionRun const run = RunTransaction(write, {Df1Reply(0)});
        EXPECT_EQ(run.m_Sent, (std::vector<std::string>{row.m_Request}));
        EXPECT_TRUE(write.IsSuccess()) << write.GetErrorText();
    }
}

// A bit number outside the 16-bit word names no bit: the write is refused
// before anything is sent.
TEST(AllenBradleyTransactions, WriteBitOutsideTheWordIsRefused)
{
    // 16 is the first number past the word, whose bits are 0 to 15.
    for (unsigned int bit : {16u, 31u, 40u}) {
        SCOPED_TRACE(bit);
        CFakeTransactionHost host;
        CAllenBradleyTNS tns;
        DataAddressRegsAllenBradley address = Address("B3:0/5");
        // The bit is replaced in an address that has already parsed, so the check under test is
        // the transaction's and not the parser's.
        address.SetFieldValue(3, bit);
        EXPECT_FALSE(AllenBradleyTransFileWriteBit::IsWordBitAddress(address));
        AllenBradleyTransFileWriteBit write(host, {1, 1}, Df1Parameters(), tns, address, true);
        TransactionRun const run = RunTransaction(write, {Df1Reply(0)});
        // BeginTransaction returns false here, so the runner leaves before it builds a frame, yet
        // the error text must be set.
        EXPECT_FALSE(run.m_bBegun);
        EXPECT_TRUE(run.m_Sent.empty());
        EXPECT_FALSE(write.IsSuccess());
        EXPECT_NE(write.GetErrorText().find("Address error"), std::string::npos) << write.GetErrorText();
    }
}

namespace {

// A configuration file of the type's layout: counts of the first four
// groups and the I/O table record's length.
Bytes ConfigFile(uint8_t type, unsigned int size, unsigned int ioTableLength)
{
    // Where a type keeps its two-byte file counts and its records, and how long a record is. The
    // type is the index, so it must be 0 to 3.
    struct Layout {
        unsigned int m_Counts;
        unsigned int m_Records;
        unsigned int m_RecordSize;
    } const layouts[] = {{44, 68, 8}, {44, 68, 10}, {44, 92, 10}, {54, 102, 10}};
    Layout const& layout = layouts[type];
    // The zero fill ends the texts copied below, which come without a terminator, and leaves the
    // count of group 2 at 0.
    Bytes config(size, 0);
    std::copy_n("PLCNAME1", 8, config.begin());
    std::copy_n("secret", 6, config.begin() + 22);
    std::copy_n("master99", 8, config.begin() + 32);
    // Groups 0 and 1 hold one file each, group 2 none, group 3 the I/O table.
    config[layout.m_Counts] = 1;
    config[layout.m_Counts + 2] = 1;
    config[layout.m_Counts + 6] = 1;
    // Records follow one another without gaps for empty groups. Groups 0 and 1 take one each, so
    // the I/O table's is the third: for type 2 at 92 + 2 * 10 = 112.
    unsigned int const record = layout.m_Records + 2 * layout.m_RecordSize;
    config[record] = 0x81;
    config[record + 1] = 0x60;
    // Just the low byte of the length is written, so ioTableLength must stay below 256.
    config[record + 2] = static_cast<unsigned char>(ioTableLength);
    return config;
}

} // namespace

// The configuration's size, then the configuration and the I/O table in
// chunks of at most 82 bytes at sub-element offset / 2, each with a new TNS.
TEST(AllenBradleyTransactions, ReadConfigFile)
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    AllenBradleyProtocolParameters parameters = Df1Parameters();
    parameters.m_ConfigFileType = 2;
    AllenBradleyTransFileReadConfig read(host, {1, 1}, parameters, tns);
    EXPECT_EQ(read.GetTransactionName(), "Read Config File for PLC 1");
    Bytes const config = ConfigFile(2, 200, 16);
    Bytes const ioTable{0, 0, 0, 0, 1, 2, 3, 4, 0x05, 0x00, 5, 6, 7, 8, 0x99, 0x99};
    // The size reply is 0, the file type and the size, low byte first. The 200 bytes then come as
    // 82 + 82 + 36, and the 16 bytes of the I/O table end the run.
    TransactionRun const run =
        RunTransaction(read, {Df1Reply(0, {0x00, 0x02, 200, 0}), Df1Reply(0, Bytes(config.begin(), config.begin() + 82)),
                              Df1Reply(0, Bytes(config.begin() + 82, config.begin() + 164)),
                              Df1Reply(0, Bytes(config.begin() + 164, config.end())), Df1Reply(0, ioTable)});
    EXPECT_TRUE(run.m_bFinished);
    // The last byte of the chunk requests is the offset in words: 82 / 2 = 0x29 and 164 / 2 =
    // 0x52. The fifth request takes its type 0x60 and its length 0x10 from the I/O table record in
    // the configuration just read, so it cannot be built before the last chunk is in.
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{
                              "01 00 0F 00 01 00 A1 04 00 02 2E",
                              "01 00 0F 00 02 00 A2 52 00 02 00 00",
                              "01 00 0F 00 03 00 A2 52 00 02 00 29",
                              "01 00 0F 00 04 00 A2 24 00 02 00 52",
                              "01 00 0F 00 05 00 A2 10 00 60 00 00",
                          }));
    // A chunk is estimated at twice its data plus 16: 2 * 82 + 16 = 180, 2 * 36 + 16 = 88 and 2 *
    // 16 + 16 = 48. The size request stands at 16.
    EXPECT_EQ(run.m_ReplyEstimates, (std::vector<unsigned int>{16, 180, 180, 88, 48}));
    ASSERT_TRUE(read.IsSuccess()) << read.GetErrorText();
    CAllenBradleyPLCDataFileInfo const& info = read.GetDataFileConfig();
    EXPECT_EQ(info.GetConfigData(), config);
    EXPECT_EQ(info.GetIOTableData(), ioTable);
    ASSERT_EQ(info.GetModules().size(), 2u);
    ASSERT_NE(info.GetModules()[0].m_pCatalogue, nullptr);
    EXPECT_STREQ(info.GetModules()[0].m_pCatalogue->m_Name, "1746-IA16");
    // A module whose id is not in the catalogue is still listed, with a null entry, so users of
    // the list must test the pointer.
    EXPECT_EQ(info.GetModules()[1].m_pCatalogue, nullptr);
    EXPECT_TRUE(LogHas(host, "ConfigSize = 200 bytes"));
    EXPECT_TRUE(LogHas(host, "I/O Table Size = 16 bytes"));
}

TEST(AllenBradleyTransactions, ReadConfigFileSizeRequestAndReplyByType)
{
    struct Row {
        uint8_t m_Type;
        Bytes m_Reply;
        char const* m_Request;
        bool m_bAnotherRound;
    };
    // The size lies at an element that depends on the type: 0x22 for types 0 and 1, 0x2E for 2 and
    // 0x33 for 3. The failing rows have a wrong first byte, another file's type and no size.
    std::vector<Row> const rows = {
        {0, {0x00, 0x00, 0x50, 0x00}, "01 00 0F 00 01 00 A1 04 00 00 22", true},
        {1, {0x00, 0x01, 0x50, 0x00}, "01 00 0F 00 01 00 A1 04 00 01 22", true},
        {3, {0x00, 0x03, 0x50, 0x00}, "01 00 0F 00 01 00 A1 04 00 03 33", true},
        // Not 0 then the file type: a reply format error.
        {2, {0x01, 0x02, 0x50, 0x00}, "01 00 0F 00 01 00 A1 04 00 02 2E", false},
        {2, {0x00, 0x03, 0x50, 0x00}, "01 00 0F 00 01 00 A1 04 00 02 2E", false},
        {2, {0x00, 0x02}, "01 00 0F 00 01 00 A1 04 00 02 2E", false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.m_Type));
        CFakeTransactionHost host;
        CAllenBradleyTNS tns;
        AllenBradleyProtocolParameters parameters = Df1Parameters();
        parameters.m_ConfigFileType = row.m_Type;
        AllenBradleyTransFileReadConfig read(host, {1, 1}, parameters, tns);
        TransactionRun const run = RunTransaction(read, {Df1Reply(0, row.m_Reply)});
        EXPECT_EQ(run.m_Sent, (std::vector<std::string>{row.m_Request}));
        // A good size reply leaves the transaction waiting for the first chunk. The script ends
        // there, so the run counts as unfinished.
        EXPECT_EQ(run.m_bFinished, !row.m_bAnotherRound);
        if (!row.m_bAnotherRound)
            EXPECT_EQ(read.GetCompletionCode(), 12);
    }
}

// Where each configuration file type keeps its directory; passwords never
// reach the log.
TEST(AllenBradleyTransactions, ConfigFileLayouts)
{
    for (uint8_t type = 0; type < 4; ++type) {
        SCOPED_TRACE(static_cast<int>(type));
        // 140 bytes hold the third record of all four layouts. The furthest is type 3's, from 102
        // + 2 * 10 = 122 to 131.
        Bytes const config = ConfigFile(type, 140, 40);
        IORxFrameByteArray const frame(config.data(), static_cast<unsigned int>(config.size()));
        CAllenBradleyPLCDataFileInfo info;
        info.SetConfigFileType(type);
        info.AllocateConfigData(140);
        EXPECT_TRUE(info.SetConfigData(0, 140, frame));
        EXPECT_EQ(info.GetIOTableSize(), 40u);
        EXPECT_EQ(info.GetFileGroupCount(), type < 2 ? 6u : 8u);
        COutputLogToString log;
        info.DumpConfig(log);
        std::string const& text = log.GetOutputLog();
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("master99"), std::string::npos) << text;
        // The dump gives the length of a password in place of its characters. Type 3 has one more
        // space in that line.
        EXPECT_NE(text.find(type == 3 ? "Password:   *** (6)" : "Password:  *** (6)"), std::string::npos) << text;
        EXPECT_NE(text.find("PLCNAME1"), std::string::npos) << text;
        EXPECT_NE(text.find("I/O Table 1 file(s):"), std::string::npos) << text;
    }
    // The counts of a damaged file list only the records it holds.
    Bytes damaged = ConfigFile(2, 122, 40);
    // The first group's count becomes 0xFFFF = 65535, while the file has room for (122 - 92) / 10
    // = 3 records.
    damaged[44] = 0xFF;
    damaged[45] = 0xFF;
    IORxFrameByteArray const damagedFrame(damaged.data(), static_cast<unsigned int>(damaged.size()));
    CAllenBradleyPLCDataFileInfo layout;
    layout.SetConfigFileType(2);
    layout.AllocateConfigData(122);
    ASSERT_TRUE(layout.SetConfigData(0, 122, damagedFrame));
    COutputLogToString dump;
    layout.DumpConfig(dump);
    std::string const& lines = dump.GetOutputLog();
    EXPECT_NE(lines.find("Config 65535 file(s):"), std::string::npos);
    // A listed record carries one tab, so three tabs mean that the dump stopped at the end of the
    // data.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\t'), 3) << lines;

    // Copies beyond the block or the frame are refused.
    Bytes const bytes(10, 1);
    IORxFrameByteArray const frame(bytes.data(), 10);
    CAllenBradleyPLCDataFileInfo info;
    // The block has 12 bytes and the frame 10. Offset 4 with 10 bytes would end at 14, and 11
    // bytes are more than the frame has, while offset 2 with 10 ends exactly at 12.
    info.AllocateConfigData(12);
    EXPECT_FALSE(info.SetConfigData(4, 10, frame));
    EXPECT_FALSE(info.SetConfigData(0, 11, frame));
    EXPECT_TRUE(info.SetConfigData(2, 10, frame));
    // A short configuration has no I/O table.
    EXPECT_EQ(info.GetIOTableSize(), 0u);
}

TEST(AllenBradleyTransactions, ModuleCatalogue)
{
    std::vector<CAllenBradleyPLCDataFileInfo::CatalogueEntry> const& catalogue =
        CAllenBradleyPLCDataFileInfo::GetCatalogue();
    ASSERT_EQ(catalogue.size(), 73u);
    // The comparison lets equal neighbours pass, so order alone does not rule out a double id.
    EXPECT_TRUE(std::is_sorted(catalogue.begin(), catalogue.end(), [](auto const& a, auto const& b) {
        return a.m_ModuleId < b.m_ModuleId;
    }));
    // FindModule must return this very entry. Two entries with one id could not both pass, so the
    // loop also proves the ids unique.
    for (auto const& entry : catalogue)
        EXPECT_EQ(CAllenBradleyPLCDataFileInfo::FindModule(entry.m_ModuleId), &entry) << entry.m_Name;
    EXPECT_EQ(CAllenBradleyPLCDataFileInfo::FindModule(0x0002), nullptr);
    EXPECT_STREQ(CAllenBradleyPLCDataFileInfo::FindModule(0x2123)->m_Name, "1746-NT8");
}

TEST(AllenBradleyTransactions, SetClockByModel)
{
    struct Row {
        int m_Model;
        char const* m_Request;
    };
    // The time follows as six 16-bit values, low byte first: EA 07 is 2026, then 12, 14, 10, 30
    // and 45. The bytes before them depend on the model.
    Row const rows[] = {
        {5, "0F 00 00 00 00 00 00 06 00 FF 00 02 12 00 EA 07 0C 00 0E 00 0A 00 1E 00 2D 00"},
        {6, "0F 00 00 00 A9 0C 02 84 25 EA 07 0C 00 0E 00 0A 00 1E 00 2D 00"},
        {0x49, "0F 00 00 00 A9 0C 00 E4 00 EA 07 0C 00 0E 00 0A 00 1E 00 2D 00"},
    };
    CZVTimestamp::TimestampStruct time{};
    time.Year = 2026;
    time.Month = 12;
    time.Day = 14;
    time.Hour = 10;
    time.Minute = 30;
    time.Second = 45;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Model);
        CFakeTransactionHost host;
        CAllenBradleyTNS tns;
        AllenBradleyTransFileSetClock clock(host, {1, 1}, Df1Parameters(), tns, 0, row.m_Model, nullptr);
        IOTxFrameBuffer frame;
        // Called directly with a fixed time, so the bytes do not depend on the clock. The frame
        // therefore lacks the two station bytes and its TNS is 0.
        clock.PutClockRequest(time, frame);
        EXPECT_EQ(Hex(BytesOf(frame)), row.m_Request);
    }
    // A reply always finishes it: success, or the PLC's fault.
    for (unsigned char sts : {0x00, 0x10}) {
        CFakeTransactionHost host;
        CAllenBradleyTNS tns;
        AllenBradleyTransFileSetClock clock(host, {1, 1}, Df1Parameters(), tns, 1, 6, nullptr);
        EXPECT_EQ(clock.GetTransactionName(), "SetClock PLC 1");
        // The second reply is spare: a transaction that went on after the first would show two
        // requests.
        TransactionRun const run = RunTransaction(clock, {Df1Reply(sts), Df1Reply(0)});
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_EQ(run.m_Sent.size(), 1u);
        EXPECT_EQ(clock.IsSuccess(), sts == 0);
    }
}

TEST(AllenBradleyTransactions, CSPv4Connect)
{
    CFakeTransactionHost host;
    AllenBradleyTransCSPv4Connect connect(host, {1, 1});
    Bytes reply(28, 0);
    reply[4] = 0x0D;
    reply[5] = 0x0C;
    reply[6] = 0x0B;
    reply[7] = 0x0A;
    // The echo must be off. The runner would otherwise copy the request's bytes 4 and 5, both 0,
    // over the low half of the session id.
    TransactionRun const run = RunTransaction(connect, {Reply{reply, false}});
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{"01 01 00 00 00 00 00 00 00 00 00 00 00 04 00 05 00 00 00 00 "
                                                    "00 00 00 00 00 00 00 00"}));
    EXPECT_TRUE(connect.IsSuccess());
    EXPECT_EQ(connect.GetSessionId(), 0x0A0B0C0Du);
    EXPECT_TRUE(LogHas(host, "SessionId = 0x0A0B0C0D"));

    AllenBradleyTransCSPv4Connect shortReply(host, {1, 1});
    // Seven bytes end inside the id, which takes bytes 4 to 7, so this is a format error.
    EXPECT_TRUE(RunTransaction(shortReply, {Reply{Bytes(7, 0), false}}).m_bFinished);
    EXPECT_EQ(shortReply.GetCompletionCode(), 12);
}

// The poll hands the diagnostic status after CMD, STS and TNS to the model
// identity; a reply always finishes it.
TEST(AllenBradleyTransactions, Poll)
{
    CFakeTransactionHost host;
    CAllenBradleyTNS tns;
    AllenBradleyTransPollPCCC poll(host, {1, 1}, Df1Parameters(), tns, nullptr);
    EXPECT_EQ(poll.GetTransactionName(), "Poll PLC 1");
    TransactionRun const run = RunTransaction(poll, {Df1Reply(0, {0xEE, 0x11, 0x22})});
    EXPECT_TRUE(run.m_bFinished);
    EXPECT_EQ(run.m_Sent, (std::vector<std::string>{"01 00 06 00 01 00 03"}));
    EXPECT_TRUE(poll.IsSuccess()) << poll.GetErrorText();
    EXPECT_EQ(poll.GetModelIdentity().GetModelName(), "Unknown");
    EXPECT_TRUE(LogHas(host, "Model: "));

    AllenBradleyTransPollPCCC failing(host, {1, 1}, Df1Parameters(), tns, nullptr);
    // The second reply would succeed, so the error text shows that the first one ended the poll.
    EXPECT_TRUE(RunTransaction(failing, {Df1Reply(0x70), Df1Reply(0)}).m_bFinished);
    EXPECT_EQ(failing.GetErrorText(), "Status Code 70h - Processor is in Program mode");
}

} // namespace ZV_TEST_FILE_ID
