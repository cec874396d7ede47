#pragma once

// Formats numbers by a decimal pattern such as "#,##0.00" or "0.###E0": a
// positive sub-pattern, optionally ";" and a negative sub-pattern, each a
// prefix, digit rules and a suffix. Digits are rounded half to even; an
// exponent is scientific, or engineering when the pattern allows several
// integer digits but requires fewer.
//
// Pattern characters: "#" optional digit, "0" required digit, "," grouping
// separator, "." decimal point, "E"/"e" exponent (then "+" and "0"s), ";"
// separates the sub-patterns, "'" quotes literal affix text ("''" is one
// quote). Any other character belongs to the prefix or suffix.
//
// A value type without virtual operations; one object belongs to one thread
// at a time.
#include "ZVLibExport.h"

#include <cstdint>
#include <string>

class CTextInput;
class CTextOutput;

class ZVLIB_API DecimalFormat {
public:
    // "No limit" for digit counts.
    static constexpr int32_t NoLimit = 0x7FFFFFFF;

    // Results of ParseDecimalFormat.
    enum ParseResult : int {
        ParseOK = 0,
        ZeroAfterTrailingHash = 1,        // "0" after a "#" that follows a "0"
        SecondDecimalPoint = 2,
        ExponentWithoutDigits = 3,        // exponent letter without a "0" after it
        SecondExponent = 4,
        DecimalPointInLeadingHashes = 6,  // such as #.#0
        DecimalPointAfterTrailingHash = 7, // such as 0#.
        EmptyGroup = 8,                   // "," with no digit after it
        QuoteNotClosed = 9,
    };

    // The state of one sub-pattern while it is read.
    struct ZVLIB_API FormatParseState {
        enum State : int {
            Prefix = 0,
            QuotedPrefix = 1,
            Digits = 2,
            Exponent = 3,
            Suffix = 4,
            QuotedSuffix = 5,
            EndedBySemicolon = 6,
        };

        int m_State = Prefix;
        std::string m_Prefix;
        int32_t m_ZeroCount = 0;
        int32_t m_LeadingHashCount = 0;  // "#" before any "0"
        int32_t m_TrailingHashCount = 0; // "#" after the "0"s
        int32_t m_GroupingCount = -1;    // digits since the last ","; -1 without ","
        int32_t m_DecimalPointPosition = -1; // digits before the "."; -1 without one
        char m_ExponentCharacter = 0;
        int32_t m_MinimumExponentDigits = -1; // -1 until an exponent letter
        bool m_bExponentPlusSign = false;
        std::string m_Suffix;

        int GetState() const { return m_State; }
    };

    // A non-negative number as decimal digits: 0.d1d2...dn x 10^position.
    // A count of 0 is zero.
    class ZVLIB_API DigitList {
    public:
        static constexpr int MaxDigits = 24;

        DigitList();

        // The magnitude of value (0 or above) to 16 significant digits.
        // fixedPoint: rounded to maximumDigits fraction digits; otherwise to
        // maximumDigits significant digits when that is 1 or more.
        void SetDouble(double value, bool fixedPoint, int maximumDigits);
        // The decimal digits of value; with fixedPoint all of them are kept,
        // otherwise rounded to maximumDigits significant digits when that is 1
        // or more. Zero gives the empty list, as for doubles.
        void SetUInt64(unsigned long long value, bool fixedPoint, int maximumDigits);
        // Keeps n digits, rounding half to even; nothing when n is negative or
        // the list is no longer than n.
        void RoundDigitList(int n);
        // Whether cutting the list to n digits must round up.
        bool ShouldRoundUp(int n) const;
        // Drops trailing "0" digits; one digit always stays.
        void RemoveTrailingZeros();
        bool IsDigitListZero() const;
        // The digits and ", DP %d" with the decimal position (diagnostics).
        void PrintDigitList(CTextOutput& out) const;

        char const* GetDigits() const { return m_Digits; }
        int32_t GetCount() const { return m_Count; }
        int32_t GetDecimalPosition() const { return m_DecimalPosition; }

    private:
        // Rounds to `limit` digits unless the limit is outside 0..int32.
        void RoundToLimit(long long limit);

        char m_Digits[MaxDigits]; // ASCII, most significant first
        int32_t m_Count;
        int32_t m_DecimalPosition;
    };

    // One sub-format (the positive or the negative one).
    class ZVLIB_API Format {
    public:
        // No limits, no grouping, empty affixes.
        Format();

        // Digit and exponent settings back to their defaults; the affixes stay.
        void ResetFormat();
        // Takes the settings of a sub-pattern that was read without error.
        void ApplyFormatParseState(FormatParseState& state);
        // "-" and the positive prefix; everything else as in the positive.
        void DeriveDefaultNegativeFormat(Format const& positive);

        // Format a magnitude (0 or above).
        void FormatDouble(double value, CTextOutput& out) const;
        void FormatUInt64(unsigned long long value, CTextOutput& out) const;
        // The digit limit for the digit list: with an exponent the maximum
        // integer plus fraction digits (no limit when the integer digits have
        // none), else the maximum fraction digits.
        int GetMaxDigitsForFormat() const;
        // Lays out a rounded digit list with prefix and suffix.
        void FormatDigitList(DigitList const& digits, CTextOutput& out) const;
        // "Prefix '%s', Int %d-%d, Frac %d-%d" and the optional parts
        // (diagnostics).
        void PrintFormat(CTextOutput& out) const;

        std::string m_Prefix;
        int32_t m_MaximumIntegerDigits;
        int32_t m_MinimumIntegerDigits;
        int32_t m_GroupingSize;
        int32_t m_MaximumFractionDigits;
        int32_t m_MinimumFractionDigits;
        bool m_bDecimalSeparatorAlwaysShown;
        char m_ExponentCharacter; // 'E' or 'e'; 0 without an exponent
        bool m_bExponentPlusSign;
        uint32_t m_MinimumExponentDigits;
        std::string m_Suffix;

    private:
        void FormatFixedPoint(DigitList const& digits, CTextOutput& out) const;
        void FormatExponent(DigitList const& digits, CTextOutput& out) const;
    };

    // Both sub-formats at their defaults, neither defined. With the defaults a
    // number is written with its significant digits (at most 16), without
    // grouping, leading zero or sign: format only once a pattern has defined
    // the positive sub-format.
    DecimalFormat();
    DecimalFormat(DecimalFormat const& other);
    DecimalFormat& operator=(DecimalFormat const& other);
    ~DecimalFormat();

    bool IsPositiveFormatDefined() const { return m_bPositiveDefined; }
    // Clears both defined flags and resets both sub-formats' digit and
    // exponent settings (the affixes stay).
    void ResetDecimalFormat();
    // Reads a pattern; returns ParseOK or the ParseResult of the failing
    // sub-pattern, in which case the object is unchanged. Without an explicit
    // negative sub-pattern the negative one is derived from the positive.
    int ParseDecimalFormat(CTextInput* input);

    // NaN is "NaN" alone; infinities are prefix, "Infinity", suffix of the
    // matching sub-format; a value with the sign bit set (minus zero too) is
    // written by the negative sub-format as its magnitude.
    void FormatDouble(double value, CTextOutput& out) const;
    // Negative values (the smallest too) by the negative sub-format as their
    // magnitude, others by the positive one.
    void FormatInt64(long long value, CTextOutput& out) const;
    void FormatUInt64(unsigned long long value, CTextOutput& out) const;
    // The positive sub-format's PrintFormat and, when the negative one is
    // defined, ";" and its PrintFormat.
    void PrintDecimalFormat(CTextOutput& out) const;

    bool IsNegativeFormatDefined() const { return m_bNegativeDefined; }
    Format const& GetPositiveFormat() const { return m_Positive; }
    Format const& GetNegativeFormat() const { return m_Negative; }

private:
    // Reads one sub-pattern up to ";" or the end of the text; returns
    // ParseOK or the error.
    static int ParseFormat(CTextInput* input, FormatParseState& state);

    bool m_bPositiveDefined;
    Format m_Positive;
    bool m_bNegativeDefined;
    Format m_Negative;
};
