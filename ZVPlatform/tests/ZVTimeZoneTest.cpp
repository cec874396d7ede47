#include "ZVTimeZone.h"
#include "ZVTimestamp.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

constexpr long long kSecond = CZVTimeInterval::Second;
constexpr char kZoneInfo[] = "/usr/share/zoneinfo/";
constexpr char kZdump[] = "/usr/bin/zdump";

std::string Fixture(std::string const& name)
{
    return std::string(ZV_TEST_FIXTURES) + "/tzif/" + name;
}

CZVTimestamp At(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDateAndHHMMSSFFF(y, mo, d, h, mi, s, 0));
    return t;
}

bool HasZone(std::string const& name)
{
    return access((kZoneInfo + name).c_str(), R_OK) == 0;
}

// One line of `zdump -v`: a UTC instant and the offset the C library gives it.
struct ZoneSample {
    long long utc;
    int offsetSeconds;
    std::string line;
};

// The instants zdump lists for a zone (a name under the zone database or an
// absolute file path): for every change in [from, to), the second before it
// and the change itself.
std::vector<ZoneSample> RunZdump(std::string const& zone, int from, int to)
{
    static char const* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<ZoneSample> samples;
    std::string command = std::string(kZdump) + " -v -c " + std::to_string(from) + "," + std::to_string(to) +
                          " '" + zone + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return samples;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        size_t ut = line.find(" UT = ");
        size_t off = line.find("gmtoff=");
        if (ut == std::string::npos || off == std::string::npos)
            continue; // the "= NULL" lines at the ends of the range
        std::istringstream before(line.substr(0, ut));
        std::vector<std::string> words;
        for (std::string w; before >> w;)
            words.push_back(w);
        if (words.size() < 4)
            continue;
        std::string const& monthName = words[words.size() - 4];
        unsigned month = 0;
        for (unsigned m = 0; m < 12; ++m)
            if (monthName == kMonths[m])
                month = m + 1;
        unsigned day = std::stoul(words[words.size() - 3]);
        unsigned hh = 0, mm = 0, ss = 0;
        if (sscanf(words[words.size() - 2].c_str(), "%u:%u:%u", &hh, &mm, &ss) != 3 || month == 0)
            continue;
        unsigned year = std::stoul(words.back());
        CZVTimestamp t;
        if (!t.SetDateAndHHMMSSFFF(year, month, day, hh, mm, ss, 0))
            continue;
        samples.push_back({t.GetValue(), std::stoi(line.substr(off + 7)), line});
    }
    pclose(pipe);
    return samples;
}

// Compares a zone with zdump's view of the same data: every change from
// `from` to `to`, on both sides, and the round trip a day away from each.
void ExpectSameAsZdump(CZVTimeZone const& zone, std::string const& zdumpZone, int from, int to)
{
    std::vector<ZoneSample> samples = RunZdump(zdumpZone, from, to);
    // A range with no changes would compare nothing.
    ASSERT_GE(samples.size(), 20u) << "zdump gave too little for " << zdumpZone;
    int failures = 0;
    for (ZoneSample const& s : samples) {
        long long offset = zone.GetAdjustmentForTimestamp(s.utc);
        long long local = zone.ToLocalTime(s.utc);
        if (offset != s.offsetSeconds * kSecond || local != s.utc + s.offsetSeconds * kSecond) {
            ADD_FAILURE() << "offset " << offset / kSecond << " s, zdump: " << s.line;
            if (++failures == 5)
                return;
        }
        for (long long away : {-CZVTimeInterval::Day, CZVTimeInterval::Day}) {
            long long utc = s.utc + away;
            if (zone.ToUTC(zone.ToLocalTime(utc)) != utc) {
                ADD_FAILURE() << "round trip a day away from: " << s.line;
                if (++failures == 5)
                    return;
            }
        }
    }
}

} // namespace

// Every change from 1970 to 2037 of three real zones (whole hours, a
// different hemisphere and a half-hour change) and the years after the last
// stored change, which come from the footer rule.
TEST(ZVTimeZoneTest, RealZonesMatchZoneDatabase)
{
    if (access(kZdump, X_OK) != 0)
        GTEST_SKIP() << "zdump not installed";
    struct Case {
        char const* name;
        int from, to;
    };
    Case const cases[] = {
        {"Europe/Berlin", 1970, 2038},       {"America/New_York", 1970, 2038},
        {"Australia/Lord_Howe", 1970, 2038}, {"Europe/Berlin", 2037, 2080},
        {"America/New_York", 2037, 2080},    {"Australia/Lord_Howe", 2037, 2080},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.from << ".." << c.to);
        if (!HasZone(c.name)) {
            ADD_FAILURE() << "zone database has no " << c.name;
            continue;
        }
        CZVTimeZone zone;
        ASSERT_TRUE(zone.UseSpecifiedTimeZone(c.name));
        EXPECT_EQ(zone.GetLoadResult(), 0);
        EXPECT_EQ(zone.GetIANATimeZoneName(), c.name);
        ExpectSameAsZdump(zone, c.name, c.from, c.to);
    }
}

// Zones written slim: after at most one stored change everything comes from
// the footer rule (version 2 and 3 files, both hemispheres, a negative rule
// time, a half-hour daylight offset and a zone without daylight time), and
// footer rules that give their days as numbers of the year.
TEST(ZVTimeZoneTest, SlimFilesFollowTheirFooterRule)
{
    if (access(kZdump, X_OK) != 0)
        GTEST_SKIP() << "zdump not installed";
    for (char const* name : {"zic_central.tzif", "zic_westgreen.tzif", "zic_south.tzif", "zic_halfhour.tzif",
                             "footer_julian.tzif", "footer_zero_based.tzif"}) {
        SCOPED_TRACE(name);
        CZVTimeZone zone;
        ASSERT_TRUE(zone.LinuxReadTzFile(Fixture(name).c_str()));
        ExpectSameAsZdump(zone, Fixture(name), 1970, 2080);
    }
    CZVTimeZone fixed;
    ASSERT_TRUE(fixed.LinuxReadTzFile(Fixture("zic_fixed.tzif").c_str()));
    for (CZVTimestamp t : {At(1980, 1, 1), At(2030, 7, 1)})
        EXPECT_EQ(fixed.GetAdjustmentForTimestamp(t.GetValue()), 19800 * kSecond);
}

// The hand-built zone: LMT until 2000, then STD (+1 h) and DST (+2 h) changes
// in 2000 and 2001. The version 2 file has the footer rule
// STD-1DST,M3.5.0,M10.5.0/3 after them; the version 1 file keeps the last
// offset for ever.
TEST(ZVTimeZoneTest, SmallZoneOffsets)
{
    struct Case {
        CZVTimestamp utc;
        int v1, v2; // offsets in seconds
    };
    Case const cases[] = {
        {CZVTimestamp(0), 3208, 3208},
        {At(1999, 6, 1), 3208, 3208},
        {CZVTimestamp(At(2000, 1, 1).GetValue() - 1), 3208, 3208},
        {At(2000, 1, 1), 3600, 3600}, // exactly at a change: the new offset
        {At(2000, 7, 1), 7200, 7200},
        {At(2000, 11, 1), 3600, 3600},
        {CZVTimestamp(At(2001, 6, 1).GetValue() - 1), 3600, 3600},
        {At(2001, 6, 1), 7200, 7200},
        {At(2001, 12, 1), 7200, 3600},
        {At(2030, 1, 15), 7200, 3600},
        {At(2030, 3, 31, 0, 59, 59), 7200, 3600},
        {At(2030, 3, 31, 1), 7200, 7200},
        {At(2030, 10, 27, 0, 59, 59), 7200, 7200},
        {At(2030, 10, 27, 1), 7200, 3600},
        {CZVTimestamp(CZVTimestamp::Never), 7200, 7200}, // 14 September: daylight time
    };
    CZVTimeZone v1, v2;
    ASSERT_TRUE(v1.LinuxReadTzFile(Fixture("small_v1.tzif").c_str()));
    ASSERT_TRUE(v2.LinuxReadTzFile(Fixture("small_v2.tzif").c_str()));
    EXPECT_EQ(v1.GetAbbreviation(0), "LMT");
    EXPECT_EQ(v2.GetAbbreviation(2), "DST");
    EXPECT_EQ(v2.GetAbbreviation(3), "");
    for (auto const& c : cases) {
        char text[24];
        c.utc.ToText(text, ' ');
        SCOPED_TRACE(text);
        EXPECT_EQ(v1.GetAdjustmentForTimestamp(c.utc.GetValue()), c.v1 * kSecond);
        EXPECT_EQ(v2.GetAdjustmentForTimestamp(c.utc.GetValue()), c.v2 * kSecond);
    }
}

TEST(ZVTimeZoneTest, FindTransitionIndex)
{
    CZVTimeZone zone;
    ASSERT_TRUE(zone.LinuxReadTzFile(Fixture("small_v2.tzif").c_str()));
    // Changes: 0 (the far past, stored as 0), 2000-01-01, 2000-06-01,
    // 2000-11-01, 2001-06-01.
    struct Case {
        long long t;
        int index;
    };
    Case const cases[] = {
        {0, 0},
        {1, 0},
        {At(2000, 1, 1).GetValue() - 1, 0},
        {At(2000, 1, 1).GetValue(), 1},
        {At(2000, 3, 1).GetValue(), 1},
        {At(2000, 6, 1).GetValue(), 2},
        {At(2000, 11, 1).GetValue(), 3},
        {At(2001, 6, 1).GetValue() - 1, 3},
    };
    for (auto const& c : cases)
        EXPECT_EQ(zone.FindTransitionIndexForTimestamp(c.t), c.index) << c.t;
}

TEST(ZVTimeZoneTest, DamagedFilesFailAndConvertAsUTC)
{
    struct Case {
        char const* file;
        int reason;
    };
    Case const cases[] = {
        {"no_such_file.tzif", 1},
        {"truncated_header.tzif", 2},
        {"truncated_times.tzif", 2},
        {"truncated_indicators.tzif", 2},
        {"huge_time_count.tzif", 2},
        {"huge_v1_block.tzif", 2},
        {"bad_magic.tzif", 3},
        {"bad_magic_second_header.tzif", 3},
        {"not_ascending.tzif", 4},
        {"equal_times.tzif", 4},
        {"bad_type_index.tzif", 5},
        {"zero_types.tzif", 6},
        {"bad_abbreviation_index.tzif", 7},
    };
    long long const summer = At(2021, 7, 1).GetValue();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        CZVTimeZone zone;
        // A zone that was in use before is emptied by the failed load.
        ASSERT_TRUE(zone.LinuxReadTzFile(Fixture("small_v2.tzif").c_str()));
        ASSERT_NE(zone.GetAdjustmentForTimestamp(summer), 0);
        std::string path = Fixture(c.file);
        EXPECT_FALSE(zone.LinuxReadTzFile(path.c_str()));
        EXPECT_EQ(zone.GetLoadResult(), c.reason);
        EXPECT_EQ(zone.GetIANATimeZoneName(), "");
        EXPECT_EQ(zone.GetAdjustmentForTimestamp(summer), 0);
        EXPECT_EQ(zone.ToLocalTime(summer), summer);
        EXPECT_EQ(zone.ToUTC(summer), summer);
    }
}

TEST(ZVTimeZoneTest, NamedZone)
{
    if (!HasZone("Europe/Berlin"))
        GTEST_SKIP() << "no zone database";
    CZVTimeZone zone;
    ASSERT_TRUE(zone.UseSpecifiedTimeZone("Europe/Berlin"));
    EXPECT_EQ(zone.GetIANATimeZoneName(), "Europe/Berlin");
    EXPECT_EQ(zone.GetAdjustmentForTimestamp(At(2021, 1, 15, 12).GetValue()), 3600 * kSecond);
    EXPECT_EQ(zone.GetAdjustmentForTimestamp(At(2021, 7, 15, 12).GetValue()), 7200 * kSecond);

    // Through the timestamp: a null zone leaves the value alone.
    CZVTimestamp t = At(2021, 7, 15, 12);
    t.ToLocalTime(nullptr);
    EXPECT_EQ(t, At(2021, 7, 15, 12));
    t.ToLocalTime(&zone);
    EXPECT_EQ(t, At(2021, 7, 15, 14));
    t.ToUTC(&zone);
    EXPECT_EQ(t, At(2021, 7, 15, 12));
    t.ToUTC(nullptr);
    EXPECT_EQ(t, At(2021, 7, 15, 12));

    // Names the database does not have fail as files that cannot be opened.
    EXPECT_FALSE(zone.UseSpecifiedTimeZone("Nowhere/Zone"));
    EXPECT_EQ(zone.GetLoadResult(), 1);
    EXPECT_EQ(zone.GetIANATimeZoneName(), "");
}

TEST(ZVTimeZoneTest, NameIsCutTo127Bytes)
{
    if (!HasZone("Europe/Berlin"))
        GTEST_SKIP() << "no zone database";
    // Slashes pad the name so that exactly "Europe/////...Berlin" remains.
    std::string kept = "Europe/" + std::string(127 - 7 - 6, '/') + "Berlin";
    ASSERT_EQ(kept.size(), 127u);
    CZVTimeZone zone;
    EXPECT_TRUE(zone.UseSpecifiedTimeZone(kept + "Junk"));
    EXPECT_EQ(zone.GetIANATimeZoneName(), kept);
    EXPECT_EQ(zone.GetAdjustmentForTimestamp(At(2021, 7, 15).GetValue()), 7200 * kSecond);
}

TEST(ZVTimeZoneTest, NamesCannotLeaveTheZoneDatabase)
{
    if (!HasZone("Europe/Berlin"))
        GTEST_SKIP() << "no zone database";
    // Each of these reaches a readable zone file when ".." is followed.
    for (char const* name : {"Europe/../Europe/Berlin", "Europe/../../../../etc/localtime"}) {
        SCOPED_TRACE(name);
        CZVTimeZone zone;
        EXPECT_FALSE(zone.UseSpecifiedTimeZone(name));
        EXPECT_EQ(zone.GetLoadResult(), 1);
        EXPECT_EQ(zone.GetAdjustmentForTimestamp(At(2021, 7, 15).GetValue()), 0);
    }
}

TEST(ZVTimeZoneTest, EmptyOrPathNameSelectsHostZone)
{
    // The name the host zone should get: what /etc/localtime links to after
    // "/zoneinfo/", or nothing for a plain file.
    std::string expected;
    char target[4096];
    ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        char const* found = strstr(target, "/zoneinfo/");
        if (found)
            expected = found + 10;
    }
    CZVTimeZone reference;
    if (!reference.LinuxReadTzFile("/etc/localtime"))
        GTEST_SKIP() << "the host has no readable /etc/localtime";
    for (char const* name : {"", "/etc/somewhere", "./Europe/Berlin"}) {
        SCOPED_TRACE(name);
        CZVTimeZone zone;
        EXPECT_TRUE(zone.UseSpecifiedTimeZone(name));
        EXPECT_EQ(zone.GetIANATimeZoneName(), expected);
        for (CZVTimestamp t : {At(2021, 1, 15), At(2021, 7, 15)})
            EXPECT_EQ(zone.GetAdjustmentForTimestamp(t.GetValue()),
                      reference.GetAdjustmentForTimestamp(t.GetValue()));
    }
    CZVTimeZone current;
    EXPECT_TRUE(current.UseCurrentTimeZone());
    EXPECT_EQ(current.GetIANATimeZoneName(), expected);
}

TEST(ZVTimeZoneTest, ConversionsStayInRange)
{
    if (!HasZone("America/New_York") || !HasZone("Europe/Berlin"))
        GTEST_SKIP() << "no zone database";
    CZVTimeZone west, east;
    ASSERT_TRUE(west.UseSpecifiedTimeZone("America/New_York"));
    ASSERT_TRUE(east.UseSpecifiedTimeZone("Europe/Berlin"));
    EXPECT_EQ(west.ToLocalTime(0), 0);
    EXPECT_EQ(east.ToUTC(0), 0);
    EXPECT_EQ(east.ToLocalTime(CZVTimestamp::Never), CZVTimestamp::Never);
    EXPECT_EQ(west.ToUTC(CZVTimestamp::Never), CZVTimestamp::Never);
    long long westNever = west.ToLocalTime(CZVTimestamp::Never);
    EXPECT_TRUE(westNever == CZVTimestamp::Never - 4 * 3600 * kSecond ||
                westNever == CZVTimestamp::Never - 5 * 3600 * kSecond);
}

TEST(ZVTimeZoneTest, CopiesAreIndependent)
{
    CZVTimeZone original;
    ASSERT_TRUE(original.LinuxReadTzFile(Fixture("small_v2.tzif").c_str()));
    long long const summer = At(2030, 7, 1).GetValue();
    CZVTimeZone copied(original);
    CZVTimeZone assigned;
    assigned = original;
    CZVTimeZone viaCopyFrom;
    viaCopyFrom.CopyFrom(original);
    original.Clear();
    EXPECT_EQ(original.GetAdjustmentForTimestamp(summer), 0);
    for (CZVTimeZone const* zone : {&copied, &assigned, &viaCopyFrom}) {
        EXPECT_EQ(zone->GetAdjustmentForTimestamp(summer), 7200 * kSecond);
        EXPECT_EQ(zone->GetAbbreviation(1), "STD");
    }
    auto const& same = assigned;   // through a reference: a self-assignment on purpose
    assigned = same;
    EXPECT_EQ(assigned.GetAdjustmentForTimestamp(summer), 7200 * kSecond);
}

TEST(ZVTimeZoneTest, EmptyZoneIsUTC)
{
    CZVTimeZone zone;
    long long const t = At(2021, 7, 1).GetValue();
    EXPECT_EQ(zone.GetAdjustmentForTimestamp(t), 0);
    EXPECT_EQ(zone.ToLocalTime(t), t);
    EXPECT_EQ(zone.ToUTC(t), t);
    EXPECT_EQ(zone.GetIANATimeZoneName(), "");
    EXPECT_EQ(zone.GetLoadResult(), 0);
}

TEST(ZVTimeZoneTest, NameFromFileName)
{
    CZVTimeZone zone;
    zone.LinuxSetIANATimeZoneNameFromFileName("/usr/share/zoneinfo/America/New_York");
    EXPECT_EQ(zone.GetIANATimeZoneName(), "America/New_York");
    zone.LinuxSetIANATimeZoneNameFromFileName("../usr/share/zoneinfo/Etc/UTC");
    EXPECT_EQ(zone.GetIANATimeZoneName(), "Etc/UTC");
    zone.LinuxSetIANATimeZoneNameFromFileName("/etc/localtime");
    EXPECT_EQ(zone.GetIANATimeZoneName(), "Etc/UTC");
    // A file outside any "zoneinfo" folder gets no name.
    CZVTimeZone loaded;
    ASSERT_TRUE(loaded.LinuxReadTzFile(Fixture("small_v2.tzif").c_str()));
    EXPECT_EQ(loaded.GetIANATimeZoneName(), "");
}

TEST(ZVTimeZoneTest, ValidTimeZoneNames)
{
    struct Case {
        std::string name;
        bool valid;
    };
    Case const cases[] = {
        {"Europe/Berlin", true},
        {"America/Argentina/Buenos_Aires", true},
        {"Etc/GMT+5", true},
        {"America/Port-au-Prince", true},
        {"UTC", true},
        {std::string(127, 'a'), true},
        {std::string(128, 'a'), false},
        {"", false},
        {"/etc/localtime", false},
        {"Europe/", false},
        {"Europe//Berlin", false},
        {"Europe/./Berlin", false},
        {"Europe/../Europe/Berlin", false},
        {"..", false},
        {"zone.tab", false},
        {"Europe/Ber lin", false},
        {"Europe\\Berlin", false},
        {"Europe/Berlin\n", false},
        {std::string("Europe/Berlin\0x", 15), false},
        {"Europe/Z\xc3\xbcrich", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CZVTimeZone::IsValidTimeZoneName(c.name), c.valid);
    }
}

TEST(ZVTimeZoneTest, OnlyZoneNamesAndRegularFilesLoad)
{
    if (!HasZone("Europe/Berlin") || !HasZone("Etc/GMT+5"))
        GTEST_SKIP() << "no zone database";
    CZVTimeZone zone;
    ASSERT_TRUE(zone.UseSpecifiedTimeZone("Etc/GMT+5"));
    EXPECT_EQ(zone.GetAdjustmentForTimestamp(At(2021, 7, 15).GetValue()), -5 * 3600 * kSecond);

    // A folder of the database, names the check refuses, and files that are
    // not regular files all fail as files that cannot be opened.
    ZVTestTempDir dir;
    std::string const fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (char const* name : {"Europe", "Europe/./Berlin", "Europe/Ber lin", "Europe/Berlin/"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(zone.UseSpecifiedTimeZone("Europe/Berlin"));
        EXPECT_FALSE(zone.UseSpecifiedTimeZone(name));
        EXPECT_EQ(zone.GetLoadResult(), CZVTimeZone::LoadCannotOpen);
        EXPECT_EQ(zone.GetAdjustmentForTimestamp(At(2021, 7, 15).GetValue()), 0);
    }
    // A FIFO would block the open or the read for ever.
    for (std::string const& path : {fifo, dir.Path(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(zone.LinuxReadTzFile(path.c_str()));
        EXPECT_EQ(zone.GetLoadResult(), CZVTimeZone::LoadCannotOpen);
    }
}

}  // namespace ZV_TEST_FILE_ID
