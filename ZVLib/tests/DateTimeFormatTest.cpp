/*
 * Checks DateTimeFormat as it parses a pattern into elements, formats a time, joins two formats,
 * and saves and loads elements. An element is a quoted flag, a code point and a run length;
 * formatting works from the elements, while the pattern text is only kept beside them. One table
 * of cases drives two tests, first against the expected text and then against ICU, so a deliberate
 * difference has to be recorded with ICU's own text. The last test feeds damaged bytes to the
 * loader and requires that the old elements survive.
 */
#include "DateTimeFormat.h"

#include "BinaryStreamTestSupport.h"
#include "IcuReference.h"

#include "TextOutputString.h"
#include "ZVLocale.h"
#include "ZVTimeZone.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

struct When {
    unsigned y, mo, d, h, mi, s, ms;
};

long long At(When const& w)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDateAndHHMMSSFFF(w.y, w.mo, w.d, w.h, w.mi, w.s, w.ms));
    return t.GetValue();
}

bool HasZone(char const* name)
{
    return access((std::string("/usr/share/zoneinfo/") + name).c_str(), R_OK) == 0;
}

std::string Format(std::string const& pattern, char const* locale, CZVTimeZone const* zone, long long t)
{
    DateTimeFormat format;
    format.ParseDateTimeFormat(pattern);
    CZVLocale loc;
    EXPECT_TRUE(loc.SetFromLocaleName(locale));
    CTextOutputString out;
    format.FormatDateTime(loc, zone, t, out);
    return out.GetString();
}

constexpr When kThursday{2021, 3, 4, 5, 6, 7, 89};
// A Sunday is needed for u, which counts it as 7, and for the weekday names.
constexpr When kSunday{2021, 3, 7, 5, 6, 7, 89};

// Pattern, locale, zone, time, our text, and ICU's text where ours differs
// on purpose (null: ICU writes the same).
struct FormatCase {
    char const* pattern;
    char const* locale;
    char const* zone;
    When when;
    char const* expected;
    char const* icu;
};

// Midnight and 13:05 separate the hour letters: at 00:30 k gives 24, K gives 0 and hh gives 12. D
// is the day of the year, 31 + 28 + 4 = 63 for 4 March 2021. S letters show the leading digits of
// the three-digit milliseconds, so 89 ms is 089 and a single S prints 0.
FormatCase const kFormatCases[] = {
    {"yyyy-MM-dd HH:mm:ss.SSS", "en-US", "Etc/UTC", kThursday, "2021-03-04 05:06:07.089", nullptr},
    {"h:mm a", "en-US", "Etc/UTC", {2021, 3, 4, 0, 30, 0, 0}, "12:30 AM", nullptr},
    {"h:mm a", "en-US", "Etc/UTC", {2021, 3, 4, 12, 30, 0, 0}, "12:30 PM", nullptr},
    {"h:mm a", "en-US", "Etc/UTC", {2021, 3, 4, 13, 5, 0, 0}, "1:05 PM", nullptr},
    {"k K hh", "en-US", "Etc/UTC", {2021, 3, 4, 0, 30, 0, 0}, "24 0 12", nullptr},
    {"kk KK hh", "en-US", "Etc/UTC", {2021, 3, 4, 13, 5, 0, 0}, "13 01 01", nullptr},
    {"M MM MMM MMMM", "en-US", "Etc/UTC", kThursday, "3 03 Mar March", nullptr},
    {"d dd ddd D DDD", "en-US", "Etc/UTC", kThursday, "4 04 004 63 063", nullptr},
    {"D", "en-US", "Etc/UTC", {2020, 12, 31, 12, 0, 0, 0}, "366", nullptr},
    {"EEE EEEE", "en-US", "Etc/UTC", kThursday, "Thu Thursday", nullptr},
    {"yy yyyy", "en-US", "Etc/UTC", {2005, 1, 2, 3, 4, 5, 6}, "05 2005", nullptr},
    {"H:m:s", "en-US", "Etc/UTC", {2021, 3, 4, 1, 2, 3, 0}, "1:2:3", nullptr},
    {"S SS SSS", "en-US", "Etc/UTC", kThursday, "0 08 089", nullptr},
    {"'at' HH", "en-US", "Etc/UTC", kThursday, "at 05", nullptr},
    {"'o''clock' h", "en-US", "Etc/UTC", kThursday, "o'clock 5", nullptr},
    {"HH\xe6\x99\x82mm\xe5\x88\x86", "en-US", "Etc/UTC", kThursday, "05\xe6\x99\x82" "06\xe5\x88\x86", nullptr},
    {"yyyy--MM", "en-US", "Etc/UTC", kThursday, "2021--03", nullptr},
    {"a", "de-DE", "Etc/UTC", {2021, 3, 4, 15, 0, 0, 0}, "PM", nullptr},
    {"HH:mm", "en-US", "Asia/Kolkata", kThursday, "10:36", nullptr},
    {"X XX XXX Z", "en-US", "Etc/UTC", kThursday, "Z Z Z +0000", nullptr},
    {"XX XXX Z", "en-US", "Asia/Kolkata", kThursday, "+0530 +05:30 +0530", nullptr},
    {"XX XXX Z", "en-US", "America/St_Johns", kThursday, "-0330 -03:30 -0330", nullptr},
    {"HH:mm XXX", "en-US", "Europe/Berlin", {2021, 7, 1, 12, 0, 0, 0}, "14:00 +02:00", nullptr},
    {"EEE d MMM yy", "en-US", "Etc/UTC", kSunday, "Sun 7 Mar 21", nullptr},

    // Deliberate differences: the names come from the library's own message
    // table; the field letters mean only what is listed in DateTimeFormat.h.
    {"EEE d MMM yy", "de-DE", "Etc/UTC", kSunday, "So 7 M\xc3\xa4r 21", "So. 7 M\xc3\xa4rz 21"},
    {"EEEE, d. MMMM yyyy", "de-DE", "Etc/UTC", kSunday, "Sonntag, 7. Marz 2021", "Sonntag, 7. M\xc3\xa4rz 2021"},
    {"EEEEE MMMMM", "en-US", "Etc/UTC", kThursday, "Thursday March", "T M"},
    {"X", "en-US", "Asia/Kolkata", kThursday, "+05", "+0530"},
    {"X", "en-US", "America/St_Johns", kThursday, "-03", "-0330"},
    {"ZZZZ", "en-US", "Asia/Kolkata", kThursday, "+0530", "GMT+05:30"},
    {"SSSS", "en-US", "Etc/UTC", kThursday, "089", "0890"},
    {"y yyy yyyyy", "en-US", "Etc/UTC", kThursday, "21 21 2021", "2021 2021 02021"},
    {"u", "en-US", "Etc/UTC", kSunday, "7", "2021"},
    {"uu", "en-US", "Etc/UTC", kThursday, "04", "2021"},
    {"GG", "en-US", "Etc/UTC", kThursday, "GG", "AD"},
    // "''" outside quoted text is empty quoted text, not a quote; the two
    // runs of m around it join.
    {"HH''mm", "en-US", "Etc/UTC", kThursday, "0506", "05'06"},
    {"mm''mm", "en-US", "Etc/UTC", kThursday, "0006", "06'06"},
};

// The zones the table needs must be in the zone database.
bool HaveTableZones()
{
    for (FormatCase const& c : kFormatCases)
        if (!HasZone(c.zone))
            return false;
    return true;
}

// ICU names locales with an underscore: de-DE becomes de_DE.
std::string IcuLocale(char const* locale)
{
    std::string name = locale;
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
}

} // namespace

TEST(DateTimeFormatTest, FormatsFields)
{
    if (!HaveTableZones())
        GTEST_SKIP() << "no zone database";
    for (FormatCase const& c : kFormatCases) {
        SCOPED_TRACE(c.pattern);
        CZVTimeZone zone;
        // A zone that failed to load would turn the rest of the case into a misleading text
        // difference, so the test stops here.
        ASSERT_TRUE(zone.UseSpecifiedTimeZone(c.zone));
        EXPECT_EQ(Format(c.pattern, c.locale, &zone, At(c.when)), c.expected);
    }
}

TEST(DateTimeFormatTest, MatchesIcuExceptListedDifferences)
{
    if (!HaveTableZones())
        GTEST_SKIP() << "no zone database";
    std::vector<std::string> requests;
    for (FormatCase const& c : kFormatCases) {
        // ICU gets milliseconds since 1970, so the library's own epoch offset and tick size have
        // to be taken out first.
        long long ms = (At(c.when) - CZVTimestamp::UnixEpoch) / CZVTimeInterval::Millisecond;
        requests.push_back(IcuRequest({"date", c.pattern, IcuLocale(c.locale), c.zone, std::to_string(ms)}));
    }
    std::vector<IcuAnswer> answers;
    std::string skip, error;
    // False has two meanings: a filled skip text ends the test as skipped, an empty one makes it
    // fail with the error.
    if (!RunIcuReference(requests, answers, skip, error)) {
        if (!skip.empty())
            GTEST_SKIP() << skip;
        FAIL() << error;
    }
    for (size_t i = 0; i < answers.size(); ++i) {
        // Answers are matched to rows by position, so the requests must be built in table order.
        FormatCase const& c = kFormatCases[i];
        SCOPED_TRACE(c.pattern);
        ASSERT_TRUE(answers[i].m_bOk) << answers[i].m_Text;
        if (c.icu) {
            // Two checks keep the row honest: ICU still writes the recorded text, and that text
            // still differs from ours.
            EXPECT_EQ(answers[i].m_Text, c.icu);
            EXPECT_NE(answers[i].m_Text, c.expected) << "no longer a difference: drop the ICU text";
        } else {
            EXPECT_EQ(answers[i].m_Text, c.expected);
        }
    }
}

TEST(DateTimeFormatTest, NullZoneIsUTCAndEmptyFormatWritesNothing)
{
    long long const t = At(kThursday);
    EXPECT_EQ(Format("HH:mm Z", "en-US", nullptr, t), "05:06 +0000");
    EXPECT_EQ(Format("", "en-US", nullptr, t), "");
    CTextOutputString out;
    // Uses the overload that takes a CZVTimestamp, with a format that was not parsed and so has no
    // elements.
    DateTimeFormat().FormatDateTime(CZVLocale(), nullptr, CZVTimestamp(t), out);
    EXPECT_EQ(out.GetString(), "");
}

TEST(DateTimeFormatTest, LongRunsArePaddedInFull)
{
    // Wider than any small formatting buffer.
    std::string text = Format(std::string(40, 'd') + std::string(3, 'x'), "en-US", nullptr, At(kThursday));
    // The d letters are one run, so the day 4 is padded to the run length of 40. x is no field
    // letter and is copied three times.
    EXPECT_EQ(text, std::string(39, '0') + "4xxx");
}

TEST(DateTimeFormatTest, ParsesQuotesAndRuns)
{
    using E = DateTimeFormat::FormatChar;
    struct Case {
        char const* pattern;
        std::vector<E> elements;
    };
    // A run joins equal characters only if their quoted flags agree: 'yy'yy stays two elements.
    // Inside quotes '' is one quote character, so ''' opens a quotation, adds a quote and stays
    // open. Outside, '' opens and closes at once and adds nothing, which lets yy''yy join into
    // yyyy. Runs count code points, not bytes, and the invalid byte FF becomes U+FFFD.
    Case const cases[] = {
        {"yyyy-MM", {{false, 'y', 4}, {false, '-', 1}, {false, 'M', 2}}},
        {"'at' HH", {{true, 'a', 1}, {true, 't', 1}, {false, ' ', 1}, {false, 'H', 2}}},
        {"'it''s'", {{true, 'i', 1}, {true, 't', 1}, {true, '\'', 1}, {true, 's', 1}}},
        {"''", {}},
        {"'''", {{true, '\'', 1}}},
        {"'yy'yy", {{true, 'y', 2}, {false, 'y', 2}}},
        {"yy''yy", {{false, 'y', 4}}},
        // An open quote at the end: everything after it is literal text.
        {"d'ab", {{false, 'd', 1}, {true, 'a', 1}, {true, 'b', 1}}},
        {"\xc3\xa9\xc3\xa9", {{false, 0xE9, 2}}},
        {"a\xff", {{false, 'a', 1}, {false, 0xFFFD, 1}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.pattern);
        DateTimeFormat format;
        format.ParseDateTimeFormat(c.pattern);
        EXPECT_EQ(format.GetPattern(), c.pattern);
        EXPECT_EQ(format.GetElements(), c.elements);
    }
    // The length form takes exactly that many bytes.
    DateTimeFormat format;
    format.ParseDateTimeFormat("yyyyMM", 4);
    EXPECT_EQ(format.GetPattern(), "yyyy");
    EXPECT_EQ(format.GetElements(), (std::vector<E>{{false, 'y', 4}}));
}

TEST(DateTimeFormatTest, Components)
{
    struct Case {
        char const* pattern;
        uint32_t components;
        bool completeDate;
        bool completeTime;
    };
    // The rows give the bits: from yyyy-MM to yyyy-MM-dd the day adds 0x04; HH:mm and HH:ss share
    // 0x10 for a 24-hour hour and add 0x40 for minutes or 0x80 for seconds. hh and K set 0x08 and
    // a sets 0x20, so a 12-hour time is complete only with a: 0xC8 is not, 0xE8 is. Quoted letters
    // and fractions of a second set nothing.
    Case const cases[] = {
        {"yyyy-MM-dd", 0x07, true, false},
        {"yyyy-MM", 0x03, false, false},
        {"'yMd' HH:mm:ss", 0xD0, false, true},
        {"kk:mm:ss", 0xD0, false, true},
        {"hh:mm:ss", 0xC8, false, false},
        {"hh:mm:ss a", 0xE8, false, true},
        {"K:mm:ss a", 0xE8, false, true},
        {"HH:mm", 0x50, false, false},
        {"HH:ss", 0x90, false, false},
        {"dd.MM.yy HH:mm:ss.SSS", 0xD7, true, true},
        {"", 0, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.pattern);
        DateTimeFormat format;
        format.ParseDateTimeFormat(c.pattern);
        EXPECT_EQ(format.GetDateTimeFormatComponents(), c.components);
        EXPECT_EQ(format.IsCompleteDateFormat(), c.completeDate);
        EXPECT_EQ(format.IsCompleteTimeOfDayFormat(), c.completeTime);
    }
}

TEST(DateTimeFormatTest, JoinsDateAndTime)
{
    DateTimeFormat date, time, joined;
    date.ParseDateTimeFormat("yyyy-MM-dd'T'");
    time.ParseDateTimeFormat("HH:mm");
    joined.SetFromDateAndTimeFormat(date, time);
    EXPECT_EQ(joined.GetPattern(), "yyyy-MM-dd'T' HH:mm");
    CTextOutputString out;
    joined.FormatDateTime(CZVLocale(), nullptr, At(kThursday), out);
    EXPECT_EQ(out.GetString(), "2021-03-04T 05:06");
    // The blank is an element of its own even between two blanks.
    DateTimeFormat a, b;
    a.ParseDateTimeFormat("d ");
    b.ParseDateTimeFormat(" d");
    joined.SetFromDateAndTimeFormat(a, b);
    // The elements are d, blank, blank, blank, d; merging equal neighbours here would leave 3.
    EXPECT_EQ(joined.GetElements().size(), 5u);

    // Either part may be the format itself.
    DateTimeFormat reference;
    reference.SetFromDateAndTimeFormat(date, time);
    // The target is also the first source; clearing it before both parts have been read would lose
    // the date.
    date.SetFromDateAndTimeFormat(date, time);
    EXPECT_EQ(date.GetPattern(), "yyyy-MM-dd'T' HH:mm");
    EXPECT_EQ(date.GetElements(), reference.GetElements());
    out.Clear();
    date.FormatDateTime(CZVLocale(), nullptr, At(kThursday), out);
    EXPECT_EQ(out.GetString(), "2021-03-04T 05:06");
}

TEST(DateTimeFormatTest, SavesElementsNotPattern)
{
    DateTimeFormat format;
    format.ParseDateTimeFormat("yyyy'\xc3\xa9'");
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    format.SaveDateTimeFormat(buffer);
    // The count is 4 bytes, little-endian, and the character is UTF-8. The quoted flag has to
    // travel too, or a quoted letter would come back as a field.
    Bytes const expected = {0x02, 0x00, 0x00, 0x00,  // two elements
                            0x00, 0x04, 'y',         // unquoted, 4 x 'y'
                            0x01, 0x01, 0xC3, 0xA9}; // quoted, 1 x U+00E9
    EXPECT_EQ(BytesOf(buffer), expected);

    DateTimeFormat loaded;
    loaded.ParseDateTimeFormat("HH");
    auto in = ReaderOf(expected);
    loaded.LoadDateTimeFormat(in);
    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(loaded.GetElements(), format.GetElements());
    // After a load GetPattern can therefore describe another format than the one in use;
    // GetElements is the one to compare.
    EXPECT_EQ(loaded.GetPattern(), "HH"); // the text is not carried
}

TEST(DateTimeFormatTest, LoadRefusesDamagedData)
{
    struct Case {
        char const* what;
        Bytes bytes;
        bool eof; // else std::length_error
    };
    // Running out of bytes and a bad length are told apart by the exception. An element count of
    // 4294967295 ends as EOF after the one element present, so the count alone is no ground for a
    // length error. 80 80 40 is 64 * 16384 = 1048576 characters, exactly the limit for the sum of
    // runs, and the y after it makes one too many.
    Case const cases[] = {
        {"no count", {0x01, 0x00}, true},
        {"element missing", {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 'd'}, true},
        {"huge element count", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 'd'}, true},
        {"zero run", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 'd'}, false},
        // 2^31 - 1 times one character: gigabytes of text from a few bytes.
        {"huge run", {0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'x'}, false},
        {"runs add up too far",
         {0x02, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x40, 'x', 0x00, 0x01, 'y'},
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DateTimeFormat format;
        format.ParseDateTimeFormat("HH:mm");
        auto before = format.GetElements();
        auto in = ReaderOf(c.bytes);
        if (c.eof)
            EXPECT_THROW(format.LoadDateTimeFormat(in), CBinaryInput::EOFException);
        else
            EXPECT_THROW(format.LoadDateTimeFormat(in), std::length_error);
        // New elements may replace the old ones only once all have been read and checked.
        EXPECT_EQ(format.GetElements(), before);
    }

    // Code points that are not characters load as U+FFFD; the largest
    // allowed total loads.
    Bytes const odd = {0x02, 0x00, 0x00, 0x00,
                       0x00, 0x01, 0xED, 0xA0, 0x80,                   // U+D800
                       0x01, 0xFF, 0xFF, 0x3F, 0xF4, 0x90, 0x80, 0x80}; // 0xFFFFF x U+110000
    DateTimeFormat format;
    auto in = ReaderOf(odd);
    format.LoadDateTimeFormat(in);
    // ED A0 80 is a surrogate and F4 90 80 80 lies above U+10FFFF; both sequences are consumed
    // whole and give one U+FFFD each. FF FF 3F is 0xFFFFF, and with the first run of 1 the sum
    // reaches 0x100000, the limit.
    EXPECT_EQ(format.GetElements(),
              (std::vector<DateTimeFormat::FormatChar>{{false, 0xFFFD, 1}, {true, 0xFFFD, 0xFFFFF}}));
}

}  // namespace ZV_TEST_FILE_ID
