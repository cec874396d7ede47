/*
 * Compares the text of a zone dump and of zone-local dates with exact strings. The fixture builds
 * a small zone file byte by byte, writes it below a temporary folder and loads it before its tests
 * run, so these start from the same one-transition zone. The remaining tests need no file: one
 * dumps a default-constructed zone, the other calls the static PrintByteArray directly.
 */
#include "RecordingTextOutput.h"
#include "ZVTimeZone.h"
#include "ZVTimestamp.h"

#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Appends v as four bytes, highest first, the byte order of TZif numbers: 3600 becomes 00 00 0E
// 10.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// A version-1 zone file: CET (+1 h) until 1970-01-01 00:00 UTC, CEST (+2 h,
// daylight saving) from then on, one leap second record and two entries in
// each indicator array.
std::vector<uint8_t> TwoTypeZoneFile()
{
    std::vector<uint8_t> f = {'T', 'Z', 'i', 'f', 0};
    // The five bytes above and these 15 make 20; the six counts that follow complete the 44-byte
    // header.
    f.insert(f.end(), 15, 0);
    PutU32(f, 2); // UT/local indicators
    PutU32(f, 2); // standard/wall indicators
    PutU32(f, 1); // leap records
    PutU32(f, 1); // transitions
    PutU32(f, 2); // types
    PutU32(f, 9); // abbreviation characters
    PutU32(f, 0); // transition at the Unix epoch
    f.push_back(1);
    PutU32(f, 3600);
    f.push_back(0);
    f.push_back(0);
    PutU32(f, 7200);
    f.push_back(1);
    // Start of this type's name in the abbreviation characters: "CET" and its NUL take 0 to 3, so
    // "CEST" begins at 4.
    f.push_back(4);
    // The explicit length keeps both NULs; without it the string would end after "CET".
    for (char c : std::string("CET\0CEST\0", 9))
        f.push_back(uint8_t(c));
    PutU32(f, 78796800); // leap second 1972-07-01
    PutU32(f, 1);
    f.push_back(0);
    f.push_back(1);
    f.push_back(0);
    f.push_back(1);
    return f;
}

class CZVTimeZoneDumpFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dump test expects the name Test/Zone, the part of this path after "zoneinfo/".
        std::string const folder = m_Dir.File("zoneinfo/Test");
        std::filesystem::create_directories(folder);
        std::string const path = folder + "/Zone";
        std::vector<uint8_t> const bytes = TwoTypeZoneFile();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the zone reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        ASSERT_TRUE(m_Zone.LinuxReadTzFile(path.c_str()));
    }

    ZVTestTempDir m_Dir;
    CZVTimeZone m_Zone;
};

TEST_F(CZVTimeZoneDumpFileTest, DumpTimeZoneListsEverything)
{
    RecordingTextOutput out;
    m_Zone.DumpTimeZone(out);
    EXPECT_EQ(out.m_Text,
              "IANAName: Test/Zone\r\n"
              "1 Transitions:\r\n"
              "1970-01-01 00:00:00.000 Offset 7200 IsDST 1 Tz CEST\r\n"
              "Leap Seconds: 1\r\n"
              "Standard/Wall [ 0 1 ]\r\n"
              "UT/Local [ 0 1 ]\r\n");
}

TEST_F(CZVTimeZoneDumpFileTest, PrintDateConvertsWithTheZone)
{
    long long const oneDay = 864000000000LL;
    struct Case {
        long long utc;
        char const* expected;
    } const cases[] = {
        {CZVTimestamp::UnixEpoch - oneDay, "1969-12-31 01:00:00.000"},
        {CZVTimestamp::UnixEpoch + 10000, "1970-01-01 02:00:00.001"},
        {CZVTimestamp::UnixEpoch - 36000000000LL / 10, "1970-01-01"}, // 23:00 UTC is midnight local
    };
    for (auto const& c : cases) {
        RecordingTextOutput out;
        // A date alone has ten characters; a longer text includes the time of day.
        if (std::string(c.expected).size() > 10)
            out.PrintDateAndTime(&m_Zone, c.utc, ' ');
        else
            out.PrintDate(&m_Zone, c.utc);
        EXPECT_EQ(out.m_Text, c.expected);
    }
}

TEST(CZVTimeZoneDumpTest, EmptyZone)
{
    CZVTimeZone zone;
    RecordingTextOutput out;
    zone.DumpTimeZone(out);
    EXPECT_EQ(out.m_Text,
              "IANAName: \r\n"
              "0 Transitions:\r\n"
              "Leap Seconds: 0\r\n"
              "Standard/Wall [  ]\r\n"
              "UT/Local [  ]\r\n");
}

TEST(CZVTimeZoneDumpTest, PrintByteArray)
{
    uint8_t const values[] = {0, 255, 7};
    RecordingTextOutput out;
    CZVTimeZone::PrintByteArray("Title", 3, values, out);
    EXPECT_EQ(out.m_Text, "Title [ 0 255 7 ]\r\n");
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
