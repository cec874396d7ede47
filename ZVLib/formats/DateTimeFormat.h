#pragma once

// A date/time pattern of field letters ("yyyy-MM-dd HH:mm:ss.SSS"): the
// parsed pattern as a list of elements, written out for a timestamp in the
// local time of a zone with month and day names in the language of a locale.
//
// Pattern text: a single quote starts quoted text, which runs to the next
// single quote that is not doubled; inside it "''" stands for one quote, and
// "''" outside quoted text is an empty quoted text that produces nothing.
// Runs of one code point in the same state (quoted or not) form one element
// with a count. Unquoted field letters:
//   y year (count 4+: four digits, else the last two), M month (1 "%d",
//   2 "%02d", 3 short name, 4+ long name), d day of month, D day of year,
//   E day name (up to 3 short, 4+ long), u day of week 1 = Monday..7 = Sunday,
//   H hour 0-23, k hour 1-24, K hour 0-11, h hour 1-12, m minute, s second
//   (all these zero-padded to the count), S fraction (1 tenths, 2 hundredths,
//   3+ milliseconds), a AM/PM, X offset ("Z" at 0; sign and hours, count 2
//   adds minutes, 3+ ":" and minutes), Z offset as sign, hours and minutes.
// Every other code point, and every quoted one, is written count times.
//
// A value type; one object belongs to one thread at a time.
#include "ZVLibExport.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVLocale;
class CZVTimeZone;
class CZVTimestamp;

class ZVLIB_API DateTimeFormat {
public:
    // One element of the pattern: a code point standing count times in a row.
    struct FormatChar {
        bool m_bQuoted = false; // literal text from a quoted part of the pattern
        int32_t m_CodePoint = 0;
        int32_t m_Count = 0;

        friend bool operator==(FormatChar const&, FormatChar const&) = default;
    };

    // Bits of GetDateTimeFormatComponents: the unquoted fields present.
    enum Components : uint32_t {
        ComponentYear = 0x01,      // y
        ComponentMonth = 0x02,     // M
        ComponentDay = 0x04,       // d
        ComponentHour12 = 0x08,    // K or h
        ComponentHour24 = 0x10,    // H or k
        ComponentAmPm = 0x20,      // a
        ComponentMinute = 0x40,    // m
        ComponentSecond = 0x80,    // s
    };

    // The longest pattern a loaded format may stand for (the sum of its
    // counts), in code points: that of the longest string a stream carries.
    static constexpr uint32_t MaxPatternCodePoints = 0x100000;

    // Empty pattern, no elements: formats every time as empty text.
    DateTimeFormat();
    DateTimeFormat(DateTimeFormat const& other);
    DateTimeFormat& operator=(DateTimeFormat const& other);
    ~DateTimeFormat();

    // Keeps the text as the pattern and rebuilds the elements. Every text is
    // a pattern; a quote left open at the end keeps all its characters.
    // Malformed UTF-8 reads as U+FFFD.
    void ParseDateTimeFormat(std::string const& text);
    void ParseDateTimeFormat(char const* text, uint32_t length);

    // This format becomes the date format's elements, one unquoted blank and
    // the time format's elements; the pattern is the two texts joined by a
    // blank.
    void SetFromDateAndTimeFormat(DateTimeFormat const& date, DateTimeFormat const& time);

    // Writes time (100-ns units since 1601 UTC) in the zone's local time
    // (UTC when zone is null), names in the locale's language.
    void FormatDateTime(CZVLocale const& locale, CZVTimeZone const* zone, long long time, CTextOutput& out) const;
    void FormatDateTime(CZVLocale const& locale, CZVTimeZone const* zone, CZVTimestamp const& time,
                        CTextOutput& out) const;

    // Unquoted y, M and d are all present.
    bool IsCompleteDateFormat() const;
    // Unquoted m and s, and H or k, or K or h together with a.
    bool IsCompleteTimeOfDayFormat() const;
    // The Components bits of the unquoted fields present.
    uint32_t GetDateTimeFormatComponents() const;

    // Binary form: uint32 element count, then per element a bool (quoted),
    // the count as a 7-bit variable-length integer and the code point in the
    // UTF-8-character form. The pattern text is not written.
    void SaveDateTimeFormat(CBinaryOutput& out) const;
    // Reads the binary form; the pattern text stays as it was. Throws
    // CBinaryInput::EOFException at the end of the data and
    // std::length_error("string too long") when a count is 0 or the counts
    // add up to more than MaxPatternCodePoints; the format is unchanged
    // when it throws. Code points that are not Unicode scalar values load as
    // U+FFFD.
    void LoadDateTimeFormat(CBinaryInput& in);

    std::string const& GetPattern() const { return m_Pattern; }
    std::vector<FormatChar> const& GetElements() const { return m_Elements; }

private:
    // Appends one code point to the elements, joining it to the last element
    // when that has the same code point and state.
    void AddCodePoint(int32_t cp, bool quoted);

    std::string m_Pattern;
    std::vector<FormatChar> m_Elements;
};
