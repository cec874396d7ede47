#include <gtest/gtest.h>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "BinaryStreamTestSupport.h"
#include "BuildIdentity.h"
#include "OutputLog.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

std::vector<std::string> DumpLines(CBuildIdentity const& identity)
{
    COutputLogToRawList log;
    identity.Dump(log);
    std::vector<std::string> lines;
    for (auto const& entry : log.GetLogEntries()) {
        EXPECT_EQ(entry.m_Type, COutputLog::LogTypeInformation);
        lines.push_back(entry.m_Text);
    }
    return lines;
}

TEST(BuildIdentity, SetAndDump)
{
    CBuildIdentity identity;
    CZVTimestamp before = CZVTimestamp::UTCNow();
    identity.Set(378);
    EXPECT_EQ(identity.m_MajorVersion, 3);
    EXPECT_EQ(identity.m_MinorVersion, 78);
    EXPECT_TRUE(identity.m_ProjectName.empty());
    EXPECT_GE(identity.m_BuildTime.GetValue(), before.GetValue());
    EXPECT_EQ(DumpLines(identity), (std::vector<std::string>{" Project : None", "    Date : -", " Version : -"}));

    identity.m_ProjectName = "Plant";
    identity.m_BuildTime.SetDateAndHHMMSSFFF(2024, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(DumpLines(identity), (std::vector<std::string>{" Project : Plant", "    Date : 2024-05-06 07:08:09.010",
                                                             " Version : 3.78"}));
    identity.Clear();
    EXPECT_EQ(identity.m_BuildTime.GetValue(), 0);
    EXPECT_EQ(identity.m_MajorVersion, 0);
}

TEST(BuildIdentity, SaveLoadRoundTripInBothForms)
{
    for (BinaryStringLength mode : {BinaryStringLengthUTF8, BinaryStringLength7Bit}) {
        BinaryOutputBuffer empty(mode);
        CBuildIdentity().Save(empty);
        EXPECT_EQ(empty.GetTotalDataSize(), 17u);

        CBuildIdentity identity;
        identity.Set(1205);
        identity.m_ProjectName = "Pump station \xC3\xA9";
        BinaryOutputBuffer out(mode);
        identity.Save(out);
        Bytes bytes = BytesOf(out);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x42, 0x49, 3, 0}));

        auto in = ReaderOf(bytes, mode);
        CBuildIdentity loaded;
        ASSERT_TRUE(loaded.Load(in));
        EXPECT_EQ(loaded.m_ProjectName, identity.m_ProjectName);
        EXPECT_EQ(loaded.m_BuildTime, identity.m_BuildTime);
        EXPECT_EQ(loaded.m_MajorVersion, 12);
        EXPECT_EQ(loaded.m_MinorVersion, 5);
        EXPECT_TRUE(in.IsEOF());
    }
}

TEST(BuildIdentity, OlderRecordsAndBadOnes)
{
    struct Case {
        char const* name;
        Bytes bytes;
        bool ok;
        unsigned tellAfter;
        uint16_t major, minor;
    } const cases[] = {
        {"version 1", {0x42, 0x49, 1, 0, 1, 'P', 1, 'x', 1, 'y', 1, 0, 0, 0, 0, 0, 0, 0}, true, 18, 1, 0},
        {"version 2", {0x42, 0x49, 2, 0, 1, 'P', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0}, true, 20, 4, 2},
        {"version 0", {0x42, 0x49, 0, 0, 1, 'P'}, false, 4, 9, 9},
        {"version 4", {0x42, 0x49, 4, 0, 1, 'P'}, false, 4, 9, 9},
        {"bad magic", {0x49, 0x42, 3, 0}, false, 2, 9, 9},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = ReaderOf(c.bytes);
        CBuildIdentity identity;
        identity.m_MajorVersion = 9;
        identity.m_MinorVersion = 9;
        EXPECT_EQ(identity.Load(in), c.ok);
        EXPECT_EQ(in.Tell(), c.tellAfter);
        EXPECT_EQ(identity.m_MajorVersion, c.major);
        EXPECT_EQ(identity.m_MinorVersion, c.minor);
        if (c.ok) {
            EXPECT_EQ(identity.m_ProjectName, "P");
        }
    }

    Bytes truncated = {0x42, 0x49, 3, 0, 1, 'P', 0, 0};
    auto in = ReaderOf(truncated);
    CBuildIdentity identity;
    EXPECT_THROW(identity.Load(in), CBinaryInput::EOFException);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
