/*
 * Compiles a date and time pattern into runs of equal code points and writes timestamps by walking
 * those runs. A run holds a code point, its repeat count and whether it was quoted; an unquoted
 * pattern letter selects a field and the count its width or style, and other runs are written
 * literally. Runs come from parsing a text, from joining two formats or from binary data. The
 * component queries inspect the same runs without formatting anything.
 */
#include "DateTimeFormat.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "UtilityModule.h"

#include "TextOutput.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVTimeZone.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr int32_t kQuote = '\'';
// Names come from the message table; longer ones are cut.
constexpr unsigned kNameBufferSize = 64;
// One minute in timestamp units, which are therefore 100 nanoseconds long.
constexpr long long kUnitsPerMinute = 600000000LL;

// Excludes the surrogate range D800..DFFF, which UTF-8 cannot encode as characters.
bool IsScalarValue(int cp)
{
    return cp >= 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

void AppendCodePoints(std::string& text, int count, int cp)
{
    char utf8[4];
    unsigned n = zv_zvchar_from_codepoint(cp, utf8);
    for (int i = 0; i < count; ++i)
        text.append(utf8, n);
}

// printf-style append; the texts here are numbers and a few signs.
void Append(std::string& text, char const* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass for long output needs its own copy.
    va_list again;
    va_copy(again, args);
    char small[32];
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        text.append(small, static_cast<size_t>(n));
    } else {
        // A long zero padding: the count of a pattern element.
        size_t used = text.size();
        // One character more than the text, as vsnprintf also writes a terminating 0; the second
        // resize removes it.
        text.resize(used + static_cast<size_t>(n) + 1);
        vsnprintf(&text[used], static_cast<size_t>(n) + 1, format, again);
        text.resize(used + static_cast<size_t>(n));
    }
    va_end(again);
}

// Message `id` of the utility library in the locale's language, "?" when the
// table has no such entry.
void AppendName(std::string& text, CZVLocale const& locale, unsigned id)
{
    char name[kNameBufferSize];
    if (GetUtilityModule().LoadResourceString(locale, id, name, sizeof name) == 0)
        text += '?';
    else
        text += name;
}

// Sign, two-digit hours and, as asked, minutes of an offset in minutes.
void AppendOffset(std::string& text, int offsetMinutes, bool minutes, bool colon)
{
    // The sign is taken from the offset itself, because the hours can be 0: -30 minutes must give
    // "-00:30", and -30 / 60 has lost the sign.
    int magnitude = std::abs(offsetMinutes);
    Append(text, "%c%02d", offsetMinutes >= 0 ? '+' : '-', magnitude / 60);
    if (minutes)
        Append(text, colon ? ":%02d" : "%02d", magnitude % 60);
}

} // namespace

DateTimeFormat::DateTimeFormat() = default;
DateTimeFormat::DateTimeFormat(DateTimeFormat const& other) = default;
DateTimeFormat& DateTimeFormat::operator=(DateTimeFormat const& other) = default;
DateTimeFormat::~DateTimeFormat() = default;

// Extends the last run or starts a new one: "yyyy-MM" becomes y four times, "-" once, M twice.
// Quoted and unquoted runs stay apart, since in "d'd'" only the first d is a field.
void DateTimeFormat::AddCodePoint(int32_t cp, bool quoted)
{
    if (!m_Elements.empty()) {
        FormatChar& last = m_Elements.back();
        if (last.m_CodePoint == cp && last.m_bQuoted == quoted) {
            ++last.m_Count;
            return;
        }
    }
    m_Elements.push_back(FormatChar{quoted, cp, 1});
}

void DateTimeFormat::ParseDateTimeFormat(std::string const& text)
{
    ParseDateTimeFormat(text.data(), static_cast<uint32_t>(text.size()));
}

void DateTimeFormat::ParseDateTimeFormat(char const* text, uint32_t length)
{
    if (text == nullptr)
        length = 0;
    m_Pattern.assign(text ? text : "", length);
    m_Elements.clear();
    char const* p = m_Pattern.data();
    char const* end = p + m_Pattern.size();
    bool quoted = false;
    while (p < end) {
        int cp = zv_codepoint_from_zvchar(p, end);
        if (cp != kQuote) {
            AddCodePoint(cp, quoted);
            continue;
        }
        if (!quoted) {
            // Starts quoted text; "''" here is an empty quoted text.
            quoted = true;
            continue;
        }
        // Inside quotes a doubled quote stands for one quote sign and the quoted text goes on:
        // "'o''clock'" writes o'clock. An opening quote that is never closed makes the rest of the
        // pattern literal.
        if (p < end && *p == '\'') {
            ++p;
            AddCodePoint(kQuote, true);
            continue;
        }
        quoted = false;
    }
}

void DateTimeFormat::SetFromDateAndTimeFormat(DateTimeFormat const& date, DateTimeFormat const& time)
{
    // Built aside first: date or time may be this object.
    std::vector<FormatChar> elements = date.m_Elements;
    // The space is added as a run of its own, even next to another space; literal runs write the
    // same text whether merged or not.
    elements.push_back(FormatChar{false, ' ', 1});
    elements.insert(elements.end(), time.m_Elements.begin(), time.m_Elements.end());
    std::string pattern = date.m_Pattern + " " + time.m_Pattern;
    m_Elements = std::move(elements);
    m_Pattern = std::move(pattern);
}

void DateTimeFormat::FormatDateTime(CZVLocale const& locale, CZVTimeZone const* zone, CZVTimestamp const& time,
                                    CTextOutput& out) const
{
    FormatDateTime(locale, zone, time.GetValue(), out);
}

void DateTimeFormat::FormatDateTime(CZVLocale const& locale, CZVTimeZone const* zone, long long time,
                                    CTextOutput& out) const
{
    if (m_Elements.empty())
        return;
    // Without a zone the time is written as it stands and the offset is 0.
    long long local = zone ? zone->ToLocalTime(time) : time;
    // The difference stays far inside int range: zone offsets are hours.
    int offset = static_cast<int>((local - time) / kUnitsPerMinute);
    CZVTimestamp::TimestampStruct f;
    CZVTimestamp::GetTimestampStruct(local, f);

    // The text is built whole and written at once, so that the output sees
    // one piece of text whatever the pattern.
    std::string text;
    for (FormatChar const& e : m_Elements) {
        int const count = e.m_Count;
        if (e.m_bQuoted) {
            AppendCodePoints(text, count, e.m_CodePoint);
            continue;
        }
        switch (e.m_CodePoint) {
        case 'y':
            // Four or more letters write the full year; one to three write the last two digits, so
            // 2024 gives "24".
            if (count > 3)
                Append(text, "%04u", f.Year);
            else
                Append(text, "%02u", f.Year % 100);
            break;
        case 'M':
            // One or two letters write the number, three the short name and more the full name.
            // Month counts from 1, hence the - 1 on the message number.
            if (count == 1)
                Append(text, "%u", f.Month);
            else if (count == 2)
                Append(text, "%02u", f.Month);
            else
                AppendName(text, locale,
                           (count == 3 ? ZVLIB_MSG_MONTH_ABBREVIATION_FIRST : ZVLIB_MSG_MONTH_NAME_FIRST) + f.Month - 1);
            break;
        case 'd':
            // The count is the minimum width, padded with zeros; it does not cut a value, so "d"
            // writes day 15 in full.
            Append(text, "%0*u", count, f.Day);
            break;
        case 'D':
            // DayOfYear counts from 0, so 1 January is written as 1, or "001" for "DDD".
            Append(text, "%0*u", count, f.DayOfYear + 1);
            break;
        case 'E':
            // DayOfWeek counts from 0, so the day names must stand in the message table in that
            // order from the first number on.
            AppendName(text, locale,
                       (count <= 3 ? ZVLIB_MSG_DAY_ABBREVIATION_FIRST : ZVLIB_MSG_DAY_NAME_FIRST) + f.DayOfWeek);
            break;
        case 'u':
            // Day 0 is written as 7, which gives the range 1 to 7.
            Append(text, "%0*u", count, f.DayOfWeek == 0 ? 7 : f.DayOfWeek);
            break;
        case 'H':
            Append(text, "%0*u", count, f.Hour);
            break;
        case 'k':
            // Hours 1 to 24: midnight is written as 24.
            Append(text, "%0*u", count, f.Hour == 0 ? 24 : f.Hour);
            break;
        case 'K':
            Append(text, "%0*u", count, f.Hour % 12);
            break;
        case 'h':
            // Hours 1 to 12: both 0 and 12 give 12, and 13 gives 1; 'K' above writes 0 to 11
            // instead.
            Append(text, "%0*u", count, f.Hour % 12 == 0 ? 12 : f.Hour % 12);
            break;
        case 'm':
            Append(text, "%0*u", count, f.Minute);
            break;
        case 's':
            Append(text, "%0*u", count, f.Second);
            break;
        case 'S':
            // Leading digits of the fraction, cut and not rounded: 987 ms gives "9", "98" or
            // "987".
            if (count == 1)
                Append(text, "%u", f.Millisecond / 100);
            else if (count == 2)
                Append(text, "%02u", f.Millisecond / 10);
            else
                Append(text, "%03u", f.Millisecond);
            break;
        case 'a':
            AppendName(text, locale, f.Hour < 12 ? ZVLIB_MSG_AM : ZVLIB_MSG_PM);
            break;
        case 'X':
            // At two hours ahead the counts 1, 2 and 3 give "+02", "+0200" and "+02:00"; a zero
            // offset is "Z" for every count.
            if (offset == 0)
                text += 'Z';
            else
                AppendOffset(text, offset, count >= 2, count >= 3);
            break;
        case 'Z':
            // Writes digits for a zero offset too: "+0000".
            AppendOffset(text, offset, true, false);
            break;
        default:
            AppendCodePoints(text, count, e.m_CodePoint);
            break;
        }
    }
    out.WriteString(text);
}

// Only unquoted letters count. Fields without a bit of their own, such as the weekday or
// milliseconds, add nothing.
uint32_t DateTimeFormat::GetDateTimeFormatComponents() const
{
    uint32_t bits = 0;
    for (FormatChar const& e : m_Elements) {
        if (e.m_bQuoted)
            continue;
        switch (e.m_CodePoint) {
        case 'y': bits |= ComponentYear; break;
        case 'M': bits |= ComponentMonth; break;
        case 'd': bits |= ComponentDay; break;
        case 'K':
        case 'h': bits |= ComponentHour12; break;
        case 'H':
        case 'k': bits |= ComponentHour24; break;
        case 'a': bits |= ComponentAmPm; break;
        case 'm': bits |= ComponentMinute; break;
        case 's': bits |= ComponentSecond; break;
        default: break;
        }
    }
    return bits;
}

bool DateTimeFormat::IsCompleteDateFormat() const
{
    uint32_t const needed = ComponentYear | ComponentMonth | ComponentDay;
    return (GetDateTimeFormatComponents() & needed) == needed;
}

bool DateTimeFormat::IsCompleteTimeOfDayFormat() const
{
    uint32_t const bits = GetDateTimeFormatComponents();
    if ((bits & (ComponentMinute | ComponentSecond)) != (ComponentMinute | ComponentSecond))
        return false;
    // A 24-hour field is enough by itself; a 12-hour one is ambiguous without the AM/PM field, so
    // "hh:mm:ss" fails and "hh:mm:ss a" passes.
    if (bits & ComponentHour24)
        return true;
    return (bits & (ComponentHour12 | ComponentAmPm)) == (ComponentHour12 | ComponentAmPm);
}

// Writes the number of runs, then flag, count and code point of each; LoadDateTimeFormat reads
// them in this order.
void DateTimeFormat::SaveDateTimeFormat(CBinaryOutput& out) const
{
    out << static_cast<uint32_t>(m_Elements.size());
    for (FormatChar const& e : m_Elements) {
        out << e.m_bQuoted;
        out.Write7BitEncodedInt(e.m_Count);
        out.WriteUTFCharacter(e.m_CodePoint);
    }
}

void DateTimeFormat::LoadDateTimeFormat(CBinaryInput& in)
{
    uint32_t n = 0;
    in >> n;
    // Nothing is reserved ahead: every element takes at least three bytes,
    // so the end of the data bounds a false count.
    std::vector<FormatChar> elements;
    // 64 bits wide, so adding a 32-bit count cannot wrap around and slip below the limit.
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        FormatChar e;
        in >> e.m_bQuoted;
        unsigned count = in.Read7BitEncodedInt();
        // A count is how often a code point is written: a peer must not be
        // able to ask for gigabytes of text.
        total += count;
        if (count == 0 || total > MaxPatternCodePoints)
            throw std::length_error("string too long");
        e.m_Count = static_cast<int32_t>(count);
        int cp = in.ReadUTF8Character();
        e.m_CodePoint = IsScalarValue(cp) ? cp : ZV_REPLACEMENT_CHARACTER;
        elements.push_back(e);
    }
    // Replaced only after all runs were read and accepted, so that an exception keeps the old
    // runs.
    m_Elements = std::move(elements);
}
