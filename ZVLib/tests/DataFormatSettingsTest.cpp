/*
 * Checks CDataFormatSettings, which holds a time zone, a locale and separate date, time and
 * combined formats, and its versioned wire form. The tests build wire bytes, load them, and look
 * at the result by formatting one fixed time or by saving again. Version 18 adds the zone, 28 the
 * locale and 44 the three formats; parts a version lacks keep their current values. Several tests
 * therefore load a full version 44 set first, as a known base.
 */
#include "DataFormatSettings.h"

#include "BinaryStreamTestSupport.h"

#include "TextOutputString.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

bool HasZone(char const* name)
{
    // Asks the file system rather than the code under test, so a host without zone files skips
    // tests instead of failing them.
    return access((std::string("/usr/share/zoneinfo/") + name).c_str(), R_OK) == 0;
}

long long At(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, unsigned ms)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDateAndHHMMSSFFF(y, mo, d, h, mi, s, ms));
    return t.GetValue();
}

// Month, day, hour, minute and second all differ, so a format that takes the wrong field shows.
long long const kThursday = At(2021, 3, 4, 5, 6, 7, 89);

// A string in the 7-bit string-length form.
Bytes Str(std::string const& ascii)
{
    Bytes b;
    size_t n = ascii.size();
    // Low 7-bit groups come first, with the high bit meaning that more follow: a length of 128 is
    // written as 80 01.
    for (; n >= 0x80; n >>= 7)
        b.push_back(static_cast<uint8_t>(n | 0x80));
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), ascii.begin(), ascii.end());
    return b;
}

Bytes Cat(std::vector<Bytes> const& parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The parts of the wire form, in the order they are sent. In kFormats each format starts with a
// 4-byte little-endian element count, and an element is a quoted flag, a run length and a
// character, so 00 02 'd' stands for an unquoted dd.
Bytes const kZone = Str("Etc/UTC");
Bytes const kLocale = Str("de-DE");
// "dd.MM.yyyy", "HH:mm" and "yyyy" as elements.
Bytes const kFormats = {
    0x05, 0x00, 0x00, 0x00, 0x00, 0x02, 'd', 0x00, 0x01, '.', 0x00, 0x02, 'M', 0x00, 0x01, '.', 0x00, 0x04, 'y',
    0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 'H', 0x00, 0x01, ':', 0x00, 0x02, 'm',
    0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 'y',
};

Bytes Save(CDataFormatSettings const& settings, uint16_t version)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    settings.SaveDataFormatSettings(version, buffer);
    return BytesOf(buffer);
}

void Load(CDataFormatSettings& settings, uint16_t version, Bytes const& bytes)
{
    auto in = ReaderOf(bytes);
    settings.LoadDataFormatSettings(version, in);
    // The input must be used up exactly: a loader that stops early would leave the next reader of
    // a stream at the wrong place.
    EXPECT_TRUE(in.IsEOF()) << "bytes left after version " << version;
}

std::string FormatNow(CDataFormatSettings const& settings, long long t)
{
    CTextOutputString out;
    settings.FormatDateAndTime(t, out);
    return out.GetString();
}

} // namespace

TEST(DataFormatSettingsTest, DefaultIsUTCWithEmptyFormats)
{
    CDataFormatSettings settings;
    EXPECT_EQ(settings.GetTimeZone().GetIANATimeZoneName(), HasZone("Etc/UTC") ? "Etc/UTC" : "");
    EXPECT_EQ(settings.GetLocale().GetLocaleName(), "en-US");
    EXPECT_TRUE(settings.GetDateAndTimeFormat().GetElements().empty());
    EXPECT_EQ(FormatNow(settings, kThursday), "");
    // The lengths are constants beside the strings and have to change together with them.
    EXPECT_EQ(std::string(CDataFormatSettings::DefaultDateFormat).size(), CDataFormatSettings::DefaultDateFormatLength);
    EXPECT_EQ(std::string(CDataFormatSettings::DefaultTimeFormat).size(), CDataFormatSettings::DefaultTimeFormatLength);
}

TEST(DataFormatSettingsTest, InitialiseForCurrentUser)
{
    struct Case {
        char const* date;
        char const* time;
        char const* joined;
        char const* text; // at kThursday in UTC
    };
    // An empty date or time pattern is replaced by its default independently of the other, and the
    // two are joined with one blank.
    Case const cases[] = {
        {"", "", "yyyy-MM-dd HH:mm:ss.SSS", "2021-03-04 05:06:07.089"},
        {"dd.MM.yy", "", "dd.MM.yy HH:mm:ss.SSS", "04.03.21 05:06:07.089"},
        {"", "h:mm a", "yyyy-MM-dd h:mm a", "2021-03-04 5:06 AM"},
    };
    if (!HasZone("Etc/UTC"))
        GTEST_SKIP() << "no zone database";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.joined);
        CDataFormatSettings settings;
        settings.InitialiseForCurrentUser(c.date, c.time);
        EXPECT_EQ(settings.GetDateAndTimeFormat().GetPattern(), c.joined);
        EXPECT_EQ(settings.GetDateFormat().GetPattern() + " " + settings.GetTimeFormat().GetPattern(), c.joined);
        // The host's zone; a version that carries only the zone puts UTC back
        // and keeps the formats.
        Load(settings, 20, kZone);
        EXPECT_EQ(FormatNow(settings, kThursday), c.text);
        CTextOutputString out;
        settings.FormatDateAndTime(CZVTimestamp(kThursday), out);
        EXPECT_EQ(out.GetString(), c.text);
    }
    CDataFormatSettings settings;
    settings.InitialiseForCurrentUser();
    EXPECT_EQ(settings.GetDateFormat().GetPattern(), "yyyy-MM-dd");
    EXPECT_EQ(settings.GetTimeFormat().GetPattern(), "HH:mm:ss.SSS");
    CZVTimeZone host;
    host.UseCurrentTimeZone();
    EXPECT_EQ(settings.GetTimeZone().GetIANATimeZoneName(), host.GetIANATimeZoneName());
}

TEST(DataFormatSettingsTest, WireFormByVersion)
{
    if (!HasZone("Etc/UTC"))
        GTEST_SKIP() << "no zone database";
    CDataFormatSettings settings;
    Load(settings, 44, Cat({kZone, kLocale, kFormats}));
    EXPECT_EQ(settings.GetLocale().GetLocaleName(), "de-DE");
    // The combined format is carried separately, not rebuilt from date and time: here it is only
    // yyyy, while the date format still gives the full date.
    EXPECT_EQ(FormatNow(settings, kThursday), "2021");
    CTextOutputString out;
    settings.GetDateFormat().FormatDateTime(settings.GetLocale(), &settings.GetTimeZone(), kThursday, out);
    EXPECT_EQ(out.GetString(), "04.03.2021");

    struct Case {
        uint16_t version;
        Bytes bytes;
    };
    // Versions on both sides of 18, 28 and 44 fix where a part begins; 200 shows that a later
    // number keeps the form of 44.
    Case const cases[] = {
        {17, {}},
        {18, kZone},
        {27, kZone},
        {28, Cat({kZone, kLocale})},
        {43, Cat({kZone, kLocale})},
        {44, Cat({kZone, kLocale, kFormats})},
        {200, Cat({kZone, kLocale, kFormats})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(Save(settings, c.version), c.bytes);
        // Each version reads back exactly what it wrote.
        CDataFormatSettings copy = settings;
        Load(copy, c.version, c.bytes);
        // Saving as 44 compares zone, locale and all three formats at once, including those the
        // version under test left out.
        EXPECT_EQ(Save(copy, 44), Save(settings, 44));
    }
}

TEST(DataFormatSettingsTest, OlderVersionsKeepWhatTheyDoNotCarry)
{
    if (!HasZone("Etc/UTC") || !HasZone("Asia/Kolkata"))
        GTEST_SKIP() << "no zone database";
    struct Case {
        uint16_t version;
        Bytes bytes;
        char const* zone;
        char const* locale;
        char const* text;
    };
    Bytes const kolkata = Str("Asia/Kolkata");
    Bytes const english = Str("en-US");
    Bytes const timeOnly = {0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 'm', 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 'm',
                            0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 'm'};
    // Only version 44 brings the mm format: 05:06 UTC is 10:36 in Kolkata, so it prints 36. The
    // older versions leave the yyyy format, and so 2021, in place.
    Case const cases[] = {
        {10, {}, "Etc/UTC", "de-DE", "2021"},
        {20, kolkata, "Asia/Kolkata", "de-DE", "2021"},
        {43, Cat({kolkata, english}), "Asia/Kolkata", "en-US", "2021"},
        {44, Cat({kolkata, english, timeOnly}), "Asia/Kolkata", "en-US", "36"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        CDataFormatSettings settings;
        Load(settings, 44, Cat({kZone, kLocale, kFormats}));
        Load(settings, c.version, c.bytes);
        EXPECT_EQ(settings.GetTimeZone().GetIANATimeZoneName(), c.zone);
        EXPECT_EQ(settings.GetLocale().GetLocaleName(), c.locale);
        EXPECT_EQ(FormatNow(settings, kThursday), c.text);
    }
}

TEST(DataFormatSettingsTest, PeerZoneNamesAreChecked)
{
    if (!HasZone("Asia/Kolkata") || !HasZone("America/St_Johns"))
        GTEST_SKIP() << "no zone database";
    CZVTimeZone host;
    host.UseCurrentTimeZone();
    struct Case {
        std::string name;
        std::string expected; // the zone name after loading
        long long offsetMinutes;
    };
    // A refused name does not throw; it leaves a zone without a name and with offset 0. Names with
    // empty, . or .. parts, a leading or trailing slash or a line break are refused, even where
    // the path would lead to an existing zone file.
    Case const cases[] = {
        {"Asia/Kolkata", "Asia/Kolkata", 330},
        {"../../../etc/localtime", "", 0},
        {"Asia/../Asia/Kolkata", "", 0},
        {"Asia/./Kolkata", "", 0},
        {"Asia//Kolkata", "", 0},
        {"Asia/Kolkata/", "", 0},
        {"/etc/localtime", "", 0},
        {".", "", 0},
        {"Asia/Kolkata\n", "", 0},
        {"Asia/" + std::string(123, 'K'), "", 0}, // 128 bytes
        {"Asia", "", 0},                          // a folder
        {"Asia/Nowhere", "", 0},
        // No name at all: the zone of the host.
        {"", host.GetIANATimeZoneName(), host.GetAdjustmentForTimestamp(kThursday) / 600000000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CDataFormatSettings settings;
        Load(settings, 20, Str("America/St_Johns"));
        // The old zone must have an offset other than 0, or a refused name that kept it would look
        // the same as one that reset it.
        ASSERT_NE(settings.GetTimeZone().GetAdjustmentForTimestamp(kThursday), 0);
        Load(settings, 20, Str(c.name));
        EXPECT_EQ(settings.GetTimeZone().GetIANATimeZoneName(), c.expected);
        // Adjustments are in units of 100 ns, so 600000000 make one minute, and 330 minutes are 5
        // h 30 min.
        EXPECT_EQ(settings.GetTimeZone().GetAdjustmentForTimestamp(kThursday) / 600000000, c.offsetMinutes);
    }
}

TEST(DataFormatSettingsTest, DamagedDataChangesNothing)
{
    if (!HasZone("Asia/Kolkata"))
        GTEST_SKIP() << "no zone database";
    // Zone and locale differ from those loaded below, so a new zone stored before a later part
    // fails to read would show in the saved bytes.
    Bytes const good = Cat({Str("Asia/Kolkata"), Str("en-US"), kFormats});
    CDataFormatSettings settings;
    Load(settings, 44, Cat({kZone, kLocale, kFormats}));
    Bytes const before = Save(settings, 44);
    // Cut at every byte: in the zone name, the locale name and each format.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes const part(good.begin(), good.begin() + static_cast<long>(cut));
        auto in = ReaderOf(part);
        EXPECT_THROW(settings.LoadDataFormatSettings(44, in), CBinaryInput::EOFException);
        // All parts have to be read before one is stored, so that a throw at any cut leaves the
        // old settings whole.
        EXPECT_EQ(Save(settings, 44), before);
    }
    // An unknown locale name keeps the locale.
    Load(settings, 28, Cat({kZone, Str("xx-NOPE")}));
    EXPECT_EQ(settings.GetLocale().GetLocaleName(), "de-DE");
}

}  // namespace ZV_TEST_FILE_ID
