/*
 * Tests CZVTimestamp, a count of 100-ns units since 1601-01-01 00:00, and CZVTimeInterval, a
 * signed length in the same units. Most tests walk a table of cases: they build a value, apply one
 * operation and compare the resulting text, fields or raw count. At and Text are the shared way in
 * and out, so a fault in SetDateAndHHMMSSFFF or ToText shows up in many tests at once. For
 * operations that can refuse their input, the tests also require that the old value survives. The
 * calendar split and the current time are checked against the C library instead of fixed values.
 */
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Formats t and also checks that ToText returns the number of characters before the terminating
// NUL.
std::string Text(CZVTimestamp const& t, char separator = ' ')
{
    // 23 characters, as in "2021-03-04 05:06:07.089", and the NUL.
    char buf[24];
    int n = t.ToText(buf, separator);
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}

CZVTimestamp At(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
                unsigned ms = 0)
{
    CZVTimestamp t;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(t.SetDateAndHHMMSSFFF(y, mo, d, h, mi, s, ms));
    return t;
}

// A timestamp the tests use as "some value that must not change".
constexpr long long kSentinel = 123456789012345678LL;

} // namespace

TEST(ZVTimestampTest, TextForms)
{
    struct Case {
        long long value;
        char separator;
        char const* text;
    };
    // A year above 9999 does not fit four digits and prints as "****", while month, day and time
    // stay correct. Units below the millisecond are cut, not rounded: 9999 of them added to
    // 23:59:59.999 leave the text as it is.
    Case const cases[] = {
        {0, ' ', "1601-01-01 00:00:00.000"},
        {CZVTimestamp::Never, ' ', "****-09-14 02:48:05.477"},
        {116444736000000000LL, 'T', "1970-01-01T00:00:00.000"},
        {At(2000, 2, 29, 23, 59, 59, 999).GetValue() + 9999, ' ', "2000-02-29 23:59:59.999"},
        {At(9999, 12, 31, 23, 59, 59, 999).GetValue(), ' ', "9999-12-31 23:59:59.999"},
        {At(10000 - 1, 12, 31).GetValue() + CZVTimeInterval::Day, ' ', "****-01-01 00:00:00.000"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        CZVTimestamp t(c.value);
        char buf[24];
        EXPECT_EQ(t.ToText(buf, c.separator), 23);
        EXPECT_STREQ(buf, c.text);
        std::string full = c.text;
        char part[24];
        // Characters 0 to 9 are the date, 10 is the separator and the time of day starts at 11.
        EXPECT_STREQ(t.DateToText(part), full.substr(0, 10).c_str());
        EXPECT_STREQ(t.TimeOfDayToText(part), full.substr(11).c_str());
    }
}

// The calendar split against the C library's own (proleptic Gregorian) split,
// over every day of the leap-year edge years and a stride through the rest.
TEST(ZVTimestampTest, SplitAgreesWithCLibrary)
{
    // 369 years of 365 days are 134685, plus 89 leap days: 92 multiples of four, less 1700, 1800
    // and 1900.
    constexpr long long kDaysFrom1601To1970 = 134774;
    // Splits one moment both ways and compares the fields. A failed ASSERT returns from this
    // lambda only, so the calling loop goes on with the next day.
    auto check = [](long long days, long long msOfDay) {
        // The extra 9999 units are just short of one millisecond, so a split that rounded up would
        // give a wrong millisecond.
        long long value = days * CZVTimeInterval::Day + msOfDay * CZVTimeInterval::Millisecond + 9999;
        CZVTimestamp::TimestampStruct s;
        CZVTimestamp(value).GetTimestampStruct(s);
        // Negative for days before 1970, which gmtime_r accepts.
        time_t unixSeconds = static_cast<time_t>((days - kDaysFrom1601To1970) * 86400 + msOfDay / 1000);
        tm expected{};
        ASSERT_NE(gmtime_r(&unixSeconds, &expected), nullptr);
        ASSERT_EQ(s.Year, unsigned(expected.tm_year + 1900)) << "day " << days;
        ASSERT_EQ(s.Month, unsigned(expected.tm_mon + 1)) << "day " << days;
        ASSERT_EQ(s.Day, unsigned(expected.tm_mday)) << "day " << days;
        // tm_yday counts from 0, so DayOfYear is 0 on 1 January; likewise DayOfWeek is 0 on
        // Sunday.
        ASSERT_EQ(s.DayOfYear, unsigned(expected.tm_yday)) << "day " << days;
        ASSERT_EQ(s.DayOfWeek, unsigned(expected.tm_wday)) << "day " << days;
        ASSERT_EQ(s.Hour, unsigned(expected.tm_hour));
        ASSERT_EQ(s.Minute, unsigned(expected.tm_min));
        ASSERT_EQ(s.Second, unsigned(expected.tm_sec));
        ASSERT_EQ(s.Millisecond, unsigned(msOfDay % 1000));
        ASSERT_EQ(s.MillisecondOfDay, unsigned(msOfDay));
    };
    auto firstDay = [](unsigned year) {
        CZVTimestamp t;
        EXPECT_TRUE(t.SetDate(year, 1, 1));
        return t.GetValue() / CZVTimeInterval::Day;
    };
    for (unsigned year : {1601u, 1604u, 1700u, 1900u, 2000u, 2020u, 2100u, 2400u, 9996u, 9999u}) {
        long long first = firstDay(year);
        // Runs from the last day of the year before into the start of the next one, so both year
        // ends are crossed in common and leap years. After 9999 this reaches year 10000, which the
        // split still has to number correctly.
        for (long long d = first - 1; d <= first + 366; ++d) {
            // Day -1, before 1601-01-01, would make the value negative.
            if (d >= 0)
                check(d, (d * 7919) % 86400000);
        }
    }
    // 9999 is a common year, so 364 days after 1 January is 31 December.
    long long last = firstDay(9999) + 364;
    // A stride of 97 is no multiple of 7, so the weekday changes from one sample to the next. The
    // multiplier below spreads the samples over the time of day.
    for (long long d = 0; d <= last; d += 97)
        check(d, (d * 104729) % 86400000);
}

TEST(ZVTimestampTest, SetDateValidatesAndKeepsValueOnFailure)
{
    struct Case {
        unsigned y, m, d;
        bool ok;
    };
    // The century rule shows in 2000, a leap year, and 1900, which is not. Accepted years run from
    // 1601 to 9999.
    Case const cases[] = {
        {2000, 2, 29, true}, {1900, 2, 29, false}, {2021, 2, 29, false}, {2024, 2, 29, true},
        {1600, 12, 31, false}, {1601, 1, 1, true}, {9999, 12, 31, true}, {10000, 1, 1, false},
        {2021, 0, 1, false},  {2021, 13, 1, false}, {2021, 1, 0, false}, {2021, 4, 31, false},
        {2021, 4, 30, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // Starts from a value with a time of day, so an accepted date must also reset that to
        // midnight.
        CZVTimestamp t(kSentinel);
        EXPECT_EQ(t.SetDate(c.y, c.m, c.d), c.ok);
        if (!c.ok) {
            EXPECT_EQ(t.GetValue(), kSentinel);
            continue;
        }
        CZVTimestamp::TimestampStruct s;
        t.GetTimestampStruct(s);
        EXPECT_EQ(s.Year, c.y);
        EXPECT_EQ(s.Month, c.m);
        EXPECT_EQ(s.Day, c.d);
        EXPECT_EQ(s.MillisecondOfDay, 0u);
    }
    EXPECT_EQ(At(1601, 1, 1).GetValue(), 0);
}

TEST(ZVTimestampTest, TimeOfDayPartsAreNotRangeChecked)
{
    CZVTimestamp t;
    // The parts are simply added up: 25 h passes into the next day at 01:00, 61 min makes it
    // 02:01, and 1500 ms adds 1.5 s. Only the date itself is validated.
    ASSERT_TRUE(t.SetDateAndHHMMSSFFF(2021, 12, 31, 25, 61, 0, 1500));
    EXPECT_EQ(Text(t), "2022-01-01 02:01:01.500");
    ASSERT_TRUE(t.SetDateAndHHMM(2021, 3, 4, 5, 6));
    EXPECT_EQ(Text(t), "2021-03-04 05:06:00.000");
    t = CZVTimestamp(kSentinel);
    EXPECT_FALSE(t.SetDateAndHHMM(2021, 2, 30, 1, 1));
    EXPECT_EQ(t.GetValue(), kSentinel);
}

TEST(ZVTimestampTest, BuildNumberCountsDaysFrom2012April13)
{
    CZVTimestamp t;
    t.SetBuildNumber(0);
    EXPECT_EQ(t, At(2012, 4, 13));
    // 17 days reach 30 April, three more reach 3 May.
    t.SetBuildNumber(20);
    EXPECT_EQ(Text(t), "2012-05-03 00:00:00.000");
}

TEST(ZVTimestampTest, ParseString)
{
    struct Case {
        char const* text;
        char const* expected; // null: refused, value unchanged
    };
    // Missing parts default to the first month, the first day and midnight, so "2021/03/04" stops
    // at the slash and means 1 January. Text that reads well but names no real date, such as month
    // 13, is refused. 4294969296 is 2^32 + 2000 and would become the year 2000 if it wrapped to 32
    // bits.
    Case const cases[] = {
        {"2021-03-04 05:06:07.089", "2021-03-04 05:06:07.089"},
        {"2021", "2021-01-01 00:00:00.000"},
        {"2021-07", "2021-07-01 00:00:00.000"},
        {"2021-03-04T05:06", "2021-03-04 05:06:00.000"},
        // the fraction is a count of milliseconds, not a decimal fraction
        {"2021-03-04 05:06:07.5", "2021-03-04 05:06:07.005"},
        {"2021-03-04 05:06:07.500", "2021-03-04 05:06:07.500"},
        {" 2021- 3- 4 +5:06", "2021-03-04 05:06:00.000"},
        // parsing stops at the first character that does not fit
        {"2021-03-04 05:06xyz:07", "2021-03-04 05:06:00.000"},
        {"2021/03/04", "2021-01-01 00:00:00.000"},
        {"2021-03-04 ", "2021-03-04 00:00:00.000"},
        {"2021-02-28 24:00", "2021-03-01 00:00:00.000"},
        {"2021-13-01", nullptr},
        {"2021-02-29", nullptr},
        {"1600-12-31", nullptr},
        {"", nullptr},
        {"March 2021", nullptr},
        // numbers no unsigned field can hold never wrap into a valid date
        {"4294969296-01-01", nullptr},
        {"2021-01-01 -1:00", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        CZVTimestamp t(kSentinel);
        EXPECT_EQ(t.ParseString(c.text), c.expected != nullptr);
        if (c.expected)
            EXPECT_EQ(Text(t), c.expected);
        else
            EXPECT_EQ(t.GetValue(), kSentinel);
    }
}

TEST(ZVTimestampTest, AddMonthsAndYears)
{
    struct Case {
        CZVTimestamp start;
        bool years;
        long n;
        char const* expected; // null: refused, value unchanged
    };
    // A day the target month lacks is cut to that month's last day: 31 May 2021 plus 25 months is
    // June 2023, so the 30th. The time of day is kept. A result outside 1601 to 9999 is refused:
    // 2021 less 420 years is still 1601, less 421 is not.
    Case const cases[] = {
        {At(2021, 1, 31, 10), false, 1, "2021-02-28 10:00:00.000"},
        {At(2020, 1, 31, 10), false, 1, "2020-02-29 10:00:00.000"},
        {At(2021, 3, 31), false, -1, "2021-02-28 00:00:00.000"},
        {At(2021, 11, 15, 1, 2, 3, 4), false, 2, "2022-01-15 01:02:03.004"},
        {At(2021, 1, 15), false, -13, "2019-12-15 00:00:00.000"},
        {At(2021, 5, 15), false, -12, "2020-05-15 00:00:00.000"},
        {At(2021, 5, 31), false, 25, "2023-06-30 00:00:00.000"},
        {At(9999, 12, 1), false, 1, nullptr},
        {At(1601, 1, 15), false, -1, nullptr},
        {At(2020, 2, 29, 12), true, 1, "2021-02-28 12:00:00.000"},
        {At(2020, 2, 29), true, 4, "2024-02-29 00:00:00.000"},
        {At(2021, 6, 30), true, -420, "1601-06-30 00:00:00.000"},
        {At(2021, 6, 30), true, -421, nullptr},
        {At(9999, 1, 1), true, 1, nullptr},
        // zero is accepted at once, even for a value the calendar cannot move
        {CZVTimestamp(CZVTimestamp::Never), false, 0, "****-09-14 02:48:05.477"},
        {CZVTimestamp(CZVTimestamp::Never), true, 0, "****-09-14 02:48:05.477"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << Text(c.start) << (c.years ? " years " : " months ") << c.n);
        CZVTimestamp t = c.start;
        bool ok = c.years ? t.AddYears(c.n) : t.AddMonths(c.n);
        EXPECT_EQ(ok, c.expected != nullptr);
        // A refused move must leave the start value, so its own text is then the expected one.
        EXPECT_EQ(Text(t), c.expected ? c.expected : Text(c.start));
    }
}

TEST(ZVTimestampTest, Rounding)
{
    CZVTimestamp t = At(2021, 5, 6, 10);
    // A value already on a full minute stays where it is.
    t.RoundUp(CZVTimeInterval::OneMinute());
    EXPECT_EQ(Text(t), "2021-05-06 10:00:00.000");
    t = At(2021, 5, 6, 10, 0, 0, 1);
    t.RoundUp(CZVTimeInterval::OneMinute());
    EXPECT_EQ(Text(t), "2021-05-06 10:01:00.000");
    // A single 100-ns unit past the hour is enough to move up to the next one.
    t = CZVTimestamp(At(2021, 5, 6, 10).GetValue() + 1);
    t.RoundUp(CZVTimeInterval::OneHour());
    EXPECT_EQ(Text(t), "2021-05-06 11:00:00.000");
    t = At(2021, 5, 6, 10, 59, 59, 999);
    t.RoundDown(CZVTimeInterval::OneHour());
    EXPECT_EQ(Text(t), "2021-05-06 10:00:00.000");
    // Never stays Never instead of overflowing
    t.SetNever();
    t.RoundUp(CZVTimeInterval::OneMinute());
    EXPECT_TRUE(t.IsNever());
}

TEST(ZVTimestampTest, RoundUpToStartOfNextYear)
{
    struct Case {
        CZVTimestamp start;
        bool ok;
        char const* expected;
    };
    // Only the exact first instant of a year stays; one unit later already goes to the next year.
    // From 9999 the result would be year 10000, so the call fails and keeps the value.
    Case const cases[] = {
        {At(2021, 1, 1), true, "2021-01-01 00:00:00.000"},
        {CZVTimestamp(At(2021, 1, 1).GetValue() + 1), true, "2022-01-01 00:00:00.000"},
        {At(2021, 1, 1, 0, 0, 0, 1), true, "2022-01-01 00:00:00.000"},
        {At(2020, 12, 31, 23, 59, 59, 999), true, "2021-01-01 00:00:00.000"},
        {At(9999, 6, 1), false, "9999-06-01 00:00:00.000"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(Text(c.start));
        CZVTimestamp t = c.start;
        EXPECT_EQ(t.RoundUpToStartOfNextYear(), c.ok);
        EXPECT_EQ(Text(t), c.expected);
    }
}

TEST(ZVTimestampTest, PosixTimeConversions)
{
    CZVTimestamp t = At(2021, 3, 4, 5, 6, 7, 89);
    t += CZVTimeInterval(1234); // 123.4 us below the millisecond
    long long us = t.GetUnixTimeMicroSeconds();
    // The remaining 0.4 us is cut off.
    EXPECT_EQ(us, 1614834367089123LL);

    timespec ts{};
    t.GetAsTimespec(ts);
    EXPECT_EQ(ts.tv_sec, 1614834367);
    // 89 ms and 123.4 us in nanoseconds. A timespec can hold full 100-ns units, so the way back is
    // exact.
    EXPECT_EQ(ts.tv_nsec, 89123400);
    CZVTimestamp back;
    back.SetFromTimespec(ts);
    EXPECT_EQ(back, t);

    timeval tv{};
    t.GetAsTimeval(tv);
    EXPECT_EQ(tv.tv_sec, 1614834367);
    EXPECT_EQ(tv.tv_usec, 89123);
    back.SetFromTimeval(tv);
    // Microseconds lose the last digit of the 1234 units, so the value comes back 4 units lower.
    EXPECT_EQ(back.GetValue(), t.GetValue() - 4);

    back.SetUnixTimeMicroSeconds(us);
    EXPECT_EQ(back.GetValue(), t.GetValue() - 4);
    back.SetUnixTimeMicroSeconds(0);
    EXPECT_EQ(back.GetValue(), CZVTimestamp::UnixEpoch);
}

TEST(ZVTimestampTest, SelectTimeout)
{
    CZVTimestamp const now = At(2021, 3, 4, 5, 6, 7);
    struct Case {
        long long after; // earliest - now, in 100-ns units
        long sec, usec;
    };
    // The wait is rounded up to whole microseconds so that it cannot end before the wanted time:
    // 10 units are 1 us, 11 units become 2. A time already reached gives a zero timeout, with
    // which select returns at once.
    Case const cases[] = {
        {-CZVTimeInterval::Second, 0, 0}, {0, 0, 0},          {1, 0, 1},
        {10, 0, 1},                       {11, 0, 2},         {15000000, 1, 500000},
        {CZVTimeInterval::Day, 86400, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.after);
        // Filled with -1 so that the zero results must really have been written.
        timeval tv{-1, -1};
        timeval* result = now.GetSelectTimeout(now.GetValue() + c.after, tv);
        ASSERT_EQ(result, &tv);
        EXPECT_EQ(tv.tv_sec, c.sec);
        EXPECT_EQ(tv.tv_usec, c.usec);
    }
    timeval tv{};
    // A null timeout makes select wait without a limit, which fits a time that never comes.
    EXPECT_EQ(now.GetSelectTimeout(CZVTimestamp::Never, tv), nullptr);
}

TEST(ZVTimestampTest, SetUTCAgreesWithGettimeofday)
{
    timeval before{}, after{};
    ASSERT_EQ(gettimeofday(&before, nullptr), 0);
    // Taken between two readings of the system clock, so it must lie within them. The limits are
    // inclusive because the readings can fall in the same microsecond. The test relies on the
    // clock not being set back meanwhile.
    CZVTimestamp now = CZVTimestamp::UTCNow();
    ASSERT_EQ(gettimeofday(&after, nullptr), 0);
    long long us = now.GetUnixTimeMicroSeconds();
    EXPECT_GE(us, before.tv_sec * 1000000LL + before.tv_usec);
    EXPECT_LE(us, after.tv_sec * 1000000LL + after.tv_usec);
}

TEST(ZVTimestampTest, VMTimeAndArithmetic)
{
    CZVTimestamp t = At(2021, 3, 4);
    CZVTimestamp u = t;
    u.AddSeconds(-90);
    u.AddMilliseonds(250);
    EXPECT_EQ(Text(u), "2021-03-03 23:58:30.250");
    // 90 s back and 250 ms forward leave a distance of 89.75 s.
    EXPECT_EQ((t - u).GetValue(), 89750 * CZVTimeInterval::Millisecond);
    EXPECT_EQ(u + (t - u), t);
    EXPECT_EQ(t - CZVTimeInterval::OneDay(), At(2021, 3, 3));
    EXPECT_TRUE(u < t && t > u && t >= t && t != u);

    CZVTimestamp vm;
    // This form carries milliseconds, so the round trip is exact only because t has nothing below
    // them.
    vm.SetVMTimeMS(t.GetVMTimeMS());
    EXPECT_EQ(vm, t);
    // -15000 units are -1.5 ms.
    EXPECT_EQ(CZVTimestamp(-15000).GetVMTimeMS(), -1); // truncated toward zero
}

TEST(ZVTimeIntervalTest, TextForms)
{
    struct Case {
        long long value;
        char const* text;
    };
    // Hours appear from one hour on and days from one day on; a week is shown as 7 days. The sign
    // stands even when only milliseconds follow. INT64_MIN has no positive counterpart in 64 bits,
    // yet must print like INT64_MAX, since the two magnitudes differ by a single unit.
    Case const cases[] = {
        {0, "00:00.000"},
        {90 * CZVTimeInterval::Second, "01:30.000"},
        {CZVTimeInterval::Hour, "01:00:00.000"},
        {CZVTimeInterval::Day + 2 * CZVTimeInterval::Hour, "1 02:00:00.000"},
        {-5 * CZVTimeInterval::Millisecond, "-00:00.005"},
        {-(CZVTimeInterval::Day + 1), "-1 00:00:00.000"},
        {CZVTimeInterval::Week + 3 * CZVTimeInterval::Minute + 9999, "7 00:03:00.000"},
        {INT64_MAX, "10675199 02:48:05.477"},
        {INT64_MIN, "-10675199 02:48:05.477"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[25];
        EXPECT_EQ(CZVTimeInterval(c.value).ToText(buf), static_cast<int>(strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(ZVTimeIntervalTest, SplitOfNegativeValue)
{
    CZVTimeInterval::IntervalStruct s;
    // The fields hold the magnitude and Negative the sign. The last 7 units are below a
    // millisecond and appear in no field.
    CZVTimeInterval(-(2 * CZVTimeInterval::Day + 3 * CZVTimeInterval::Hour + 4 * CZVTimeInterval::Minute +
                      5 * CZVTimeInterval::Second + 6 * CZVTimeInterval::Millisecond + 7))
        .GetIntervalStruct(s);
    EXPECT_TRUE(s.Negative);
    EXPECT_EQ(s.Days, 2u);
    EXPECT_EQ(s.Hours, 3u);
    EXPECT_EQ(s.Minutes, 4u);
    EXPECT_EQ(s.Seconds, 5u);
    EXPECT_EQ(s.Milliseconds, 6u);
}

TEST(ZVTimeIntervalTest, ArithmeticAndConstants)
{
    CZVTimeInterval i = CZVTimeInterval::OneMinute();
    i *= 3;
    i += CZVTimeInterval::OneSecond();
    i *= 2LL;
    // Three minutes and one second are 181 s, doubled 362 s.
    EXPECT_EQ(i.GetMilliseconds(), 362000);
    i /= -4;
    // 362 s divided by -4 is -90.5 s, in 100-ns units.
    EXPECT_EQ(i.GetValue(), -905000000);
    CZVTimeInterval j(-7);
    j /= 2;
    EXPECT_EQ(j.GetValue(), -3); // truncated toward zero
    CZVTimeInterval vm;
    vm.SetVMTime(1500);
    // 1500 is taken as milliseconds: 15000000 units.
    EXPECT_EQ(vm, CZVTimeInterval::OneSecond().GetValue() * 3 / 2);
    EXPECT_TRUE(vm > CZVTimeInterval::OneSecond() && vm >= vm && vm <= vm && vm != CZVTimeInterval::Zero());
    // Equal addresses show that both calls return a reference to the same object, not a fresh
    // copy.
    EXPECT_EQ(&CZVTimeInterval::OneWeek(), &CZVTimeInterval::OneWeek());
    EXPECT_EQ(CZVTimeInterval::OneWeek().GetValue(), 7 * CZVTimeInterval::OneDay().GetValue());
    EXPECT_EQ(CZVTimeInterval::OneDay().GetValue(), 24 * CZVTimeInterval::OneHour().GetValue());
    EXPECT_EQ(CZVTimeInterval::OneHour().GetValue(), 60 * CZVTimeInterval::OneMinute().GetValue());
    EXPECT_EQ(CZVTimeInterval::OneMinute().GetValue(), 60 * CZVTimeInterval::OneSecond().GetValue());
    EXPECT_EQ(CZVTimeInterval::OneSecond().GetValue(), 1000 * CZVTimeInterval::OneMillisecond().GetValue());
    // Anchors the chain above: the other lines check only ratios between neighbouring units, and
    // this one fixes the absolute size.
    EXPECT_EQ(CZVTimeInterval::OneMillisecond().GetValue(), 10000);
}

}  // namespace ZV_TEST_FILE_ID
