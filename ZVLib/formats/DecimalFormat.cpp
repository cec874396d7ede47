/*
 * Turns number patterns such as "#,##0.00;(0)" into formatting rules and writes doubles and 64-bit
 * integers by them. ParseDecimalFormat runs the ParseFormat state machine on each half of the
 * pattern, and ApplyFormatParseState turns the counted pattern characters into digit limits and
 * affixes. To write a number, the sign picks one of the two Format objects, which loads the
 * magnitude into a DigitList, where it is rounded in decimal, and then lays the digits out in
 * fixed-point or exponent form. Rounding is finished before layout starts, because a carry can
 * move the decimal position on which the layout depends.
 */
#include "DecimalFormat.h"

#include "TextInput.h"

#include "TextOutput.h"
#include "ZVUtf8.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void AppendAffixCodePoint(std::string& text, int cp)
{
    char utf8[4];
    // The encoder returns how many bytes it wrote, which becomes the length to append; nothing
    // here relies on a terminating zero.
    text.append(utf8, zv_zvchar_from_codepoint(cp, utf8));
}

// 'E' is left out on purpose of the scan: it means an exponent only after digits have started, so
// "EUR 0" keeps "EUR " as its prefix.
bool IsDigitCharacter(int cp)
{
    return cp == '#' || cp == '0' || cp == ',' || cp == '.';
}

} // namespace

// ---- DigitList ----

DecimalFormat::DigitList::DigitList() : m_Digits{}, m_Count(0), m_DecimalPosition(0) {}

// The list stands for 0.d1d2d3... times ten to the decimal position, so 123.45 is the digits 12345
// with position 3. In fixed-point use maximumDigits limits the fraction digits; otherwise it
// limits the significant digits, and a value below 1 means no rounding. The sign is dropped, so
// the caller has to remember it.
void DecimalFormat::DigitList::SetDouble(double value, bool fixedPoint, int maximumDigits)
{
    m_Count = 0;
    m_DecimalPosition = 0;
    // Zero, NaN and infinity leave an empty list at position 0. The layout code reads missing
    // digits as '0', and DecimalFormat::FormatDouble deals with NaN and infinity before it gets
    // here.
    if (value == 0 || std::isnan(value) || std::isinf(value))
        return;
    // 16 significant digits: "d.ddddddddddddddde+XX".
    char text[40];
    int n = snprintf(text, sizeof text, "%1.15e", std::fabs(value));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text)
        return;
    char const* p = text;
    // Taking only the digit characters skips the decimal separator, which snprintf chooses by the
    // C locale.
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && m_Count < MaxDigits)
            m_Digits[m_Count++] = *p;
    }
    if (*p != 'e')
        return;
    // The printed exponent assumes one digit before the point while the list assumes none, hence
    // the 1 added: 123.45 prints as 1.2345...e+02 and gets position 3.
    m_DecimalPosition = static_cast<int32_t>(strtol(p + 1, nullptr, 10)) + 1;

    if (fixedPoint) {
        // For a value under 0.1 this is the number of zeros between the point and the first digit:
        // 0.006 has position -2 and so 2 zeros.
        long long const below = -static_cast<long long>(m_DecimalPosition);
        if (below > maximumDigits) {
            // Every digit lies past the last fraction digit shown.
            m_Count = 0;
            m_DecimalPosition = 0;
            return;
        }
        if (below == maximumDigits) {
            // The first digit stands just past the last fraction digit: it
            // rounds to one unit of that digit, or to nothing.
            if (ShouldRoundUp(0)) {
                // With two fraction digits, 0.006 becomes the digit 1 at position -1, which is
                // 0.01. The position has to move because the new digit stands one place to the
                // left of the old one.
                m_Digits[0] = '1';
                m_Count = 1;
                ++m_DecimalPosition;
            } else {
                m_Count = 0;
                m_DecimalPosition = 0;
            }
            return;
        }
    }
    // Positions count from the left, so cutting zeros off the right does not change the value. The
    // limit below is also a count from the left: two fraction digits at position 3 keep five
    // digits.
    RemoveTrailingZeros();
    if (fixedPoint)
        RoundToLimit(static_cast<long long>(maximumDigits) + m_DecimalPosition);
    else if (maximumDigits >= 1)
        RoundToLimit(maximumDigits);
}

// Same layout as SetDouble, but the digits are exact: 1200 becomes the digits 12 with position 4.
// The position is taken from the full length before the zeros are cut, otherwise the magnitude
// would be lost.
void DecimalFormat::DigitList::SetUInt64(unsigned long long value, bool fixedPoint, int maximumDigits)
{
    m_Count = 0;
    m_DecimalPosition = 0;
    if (value == 0)
        return;
    char text[24];
    int n = snprintf(text, sizeof text, "%llu", value);
    if (n <= 0 || n > MaxDigits)
        return;
    memcpy(m_Digits, text, static_cast<size_t>(n));
    m_Count = n;
    m_DecimalPosition = n;
    RemoveTrailingZeros();
    if (fixedPoint)
        RoundToLimit(static_cast<long long>(maximumDigits) + m_DecimalPosition);
    else if (maximumDigits >= 1)
        RoundToLimit(maximumDigits);
}

void DecimalFormat::DigitList::RoundToLimit(long long limit)
{
    // A "no limit" setting plus a position means no rounding at all.
    if (limit < 0 || limit > INT32_MAX)
        return;
    RoundDigitList(static_cast<int>(limit));
}

// Decides whether dropping the digits from index n on raises the digit before it. The decision
// uses the decimal digits held in the list: 0.125 to two places stays 0.12, as 2 is even, while
// 0.375 becomes 0.38.
bool DecimalFormat::DigitList::ShouldRoundUp(int n) const
{
    // An index at or past the end means that nothing would be dropped, so there is nothing to
    // round.
    if (n < 0 || n >= m_Count)
        return false;
    if (m_Digits[n] > '5')
        return true;
    if (m_Digits[n] < '5')
        return false;
    for (int i = n + 1; i < m_Count; ++i) {
        if (m_Digits[i] != '0')
            return true;
    }
    // An exact half goes to the even digit; a half at the first digit has no
    // digit before it and rounds down.
    return n > 0 && (m_Digits[n - 1] - '0') % 2 == 1;
}

// Keeps the first n digits. A list that is already short enough is left alone and never padded;
// the layout code supplies missing zeros.
void DecimalFormat::DigitList::RoundDigitList(int n)
{
    if (n < 0 || m_Count <= n)
        return;
    if (ShouldRoundUp(n)) {
        int i = n - 1;
        for (; i >= 0; --i) {
            if (m_Digits[i] < '9') {
                ++m_Digits[i];
                break;
            }
            // A 9 that takes the carry turns into 0 and passes it on to the left: 19.96 kept to
            // three digits goes from 199 to 200, which is then trimmed to 2 with the position
            // still 2.
            m_Digits[i] = '0';
        }
        if (i < 0) {
            // Carried out of the first digit: 999.5 -> 1000.
            m_Digits[0] = '1';
            m_Count = 1;
            ++m_DecimalPosition;
            return;
        }
    }
    m_Count = n;
    RemoveTrailingZeros();
}

void DecimalFormat::DigitList::RemoveTrailingZeros()
{
    // One digit is kept even when it is '0', so a list that has digits does not become empty here.
    while (m_Count > 1 && m_Digits[m_Count - 1] == '0')
        --m_Count;
}

// An empty list counts as zero too, which is how SetDouble and SetUInt64 store the value 0.
bool DecimalFormat::DigitList::IsDigitListZero() const
{
    for (int i = 0; i < m_Count; ++i) {
        if (m_Digits[i] != '0')
            return false;
    }
    return true;
}

void DecimalFormat::DigitList::PrintDigitList(CTextOutput& out) const
{
    out.Print("%.*s, DP %d", static_cast<int>(m_Count), m_Digits, static_cast<int>(m_DecimalPosition));
}

// ---- Format ----

DecimalFormat::Format::Format()
{
    ResetFormat();
}

void DecimalFormat::Format::ResetFormat()
{
    m_MaximumIntegerDigits = NoLimit;
    m_MinimumIntegerDigits = 0;
    m_GroupingSize = 0;
    m_MaximumFractionDigits = NoLimit;
    m_MinimumFractionDigits = 0;
    m_bDecimalSeparatorAlwaysShown = false;
    m_ExponentCharacter = 0;
    m_bExponentPlusSign = false;
    m_MinimumExponentDigits = 0;
}

// Turns the counts of pattern characters into limits. For "#,##0.00" there are 3 leading hashes, 3
// zeros and the point after 4 digit characters, so the minimum integer digits are 4 - 3 = 1, the
// fraction digits are 6 - 4 = 2 at both ends, and the grouping size is 3. ParseFormat must have
// returned ParseOK first, since its checks on the point keep these differences from going
// negative.
void DecimalFormat::Format::ApplyFormatParseState(FormatParseState& state)
{
    int32_t const leading = state.m_LeadingHashCount;
    int32_t const total = leading + state.m_ZeroCount + state.m_TrailingHashCount;
    bool const hasPoint = state.m_DecimalPointPosition >= 0;
    int32_t const point = hasPoint ? state.m_DecimalPointPosition : total;

    m_MinimumIntegerDigits = point - leading;
    // In an exponent pattern the leading hashes matter: "##0.###E0" gets a minimum of 1 and a
    // maximum of 3, which makes FormatExponent step the exponent by threes. In fixed-point
    // patterns they set no upper limit.
    m_MaximumIntegerDigits = state.m_ExponentCharacter ? m_MinimumIntegerDigits + leading : NoLimit;
    m_GroupingSize = state.m_GroupingCount < 0 ? 0 : state.m_GroupingCount;
    if (hasPoint) {
        m_MaximumFractionDigits = total - point;
        m_MinimumFractionDigits = leading + state.m_ZeroCount - point;
    } else {
        m_MaximumFractionDigits = 0;
        m_MinimumFractionDigits = 0;
    }
    // A point at either edge of the digits, as in "0." or ".00", is written even when no fraction
    // digit follows.
    m_bDecimalSeparatorAlwaysShown = hasPoint && (point == 0 || point == total);
    m_ExponentCharacter = state.m_ExponentCharacter;
    m_bExponentPlusSign = state.m_bExponentPlusSign;
    m_MinimumExponentDigits =
        state.m_MinimumExponentDigits < 0 ? 0 : static_cast<uint32_t>(state.m_MinimumExponentDigits);
    m_Prefix = state.m_Prefix;
    m_Suffix = state.m_Suffix;
}

// Used when the pattern has no second half: "$0.00" gives negatives the prefix "-$" and shares
// everything else.
void DecimalFormat::Format::DeriveDefaultNegativeFormat(Format const& positive)
{
    std::string prefix = "-" + positive.m_Prefix;
    *this = positive;
    m_Prefix = std::move(prefix);
}

// Returns the limit in the unit the DigitList setters expect: fraction digits for fixed point,
// significant digits for exponent form. "##0.###E0" gives 3 + 3 = 6.
int DecimalFormat::Format::GetMaxDigitsForFormat() const
{
    if (!m_ExponentCharacter)
        return m_MaximumFractionDigits;
    if (m_MaximumIntegerDigits == NoLimit)
        return NoLimit;
    // Summed in 64 bits because the fraction maximum may itself be NoLimit.
    long long sum = static_cast<long long>(m_MaximumIntegerDigits) + m_MaximumFractionDigits;
    return sum > NoLimit ? NoLimit : static_cast<int>(sum);
}

void DecimalFormat::Format::FormatDouble(double value, CTextOutput& out) const
{
    DigitList digits;
    digits.SetDouble(value, m_ExponentCharacter == 0, GetMaxDigitsForFormat());
    FormatDigitList(digits, out);
}

void DecimalFormat::Format::FormatUInt64(unsigned long long value, CTextOutput& out) const
{
    DigitList digits;
    digits.SetUInt64(value, m_ExponentCharacter == 0, GetMaxDigitsForFormat());
    FormatDigitList(digits, out);
}

void DecimalFormat::Format::FormatDigitList(DigitList const& digits, CTextOutput& out) const
{
    if (m_ExponentCharacter)
        FormatExponent(digits, out);
    else
        FormatFixedPoint(digits, out);
}

void DecimalFormat::Format::FormatFixedPoint(DigitList const& list, CTextOutput& out) const
{
    // The number is built whole and written at once.
    std::string text = m_Prefix;
    char const* const digits = list.GetDigits();
    long long const count = list.GetCount();
    long long const position = list.GetDecimalPosition();

    long long integerCount = m_MinimumIntegerDigits;
    if (position > integerCount && position >= 1)
        integerCount = position;
    if (integerCount > m_MaximumIntegerDigits)
        integerCount = m_MaximumIntegerDigits; // the highest digits are dropped
    // place is the power of ten being written. 1234.5 has position 4, so place 3 reads index 0. A
    // negative index is a leading zero to pad with, and an index past the end is a trailing zero
    // that the list had trimmed.
    for (long long place = integerCount - 1; place >= 0; --place) {
        long long index = position - 1 - place;
        text += index >= 0 && index < count ? digits[index] : '0';
        // A separator goes in when the number of integer digits still to come is a multiple of the
        // group size, so 1234567 becomes 1,234,567 with size 3.
        if (place > 0 && m_GroupingSize > 0 && place % m_GroupingSize == 0)
            text += ',';
    }

    // Digits of the list not used by the integer part.
    long long const firstFraction = position > 0 ? position : 0;
    // True when the pattern demands fraction digits or the list has digits beyond the integer
    // part. A value such as 0.05 has position -1, so all its digits belong to the fraction.
    bool const fraction = m_MinimumFractionDigits >= 1 || count > firstFraction;
    // Without this, zero under the pattern "#" would come out with no digit at all.
    if (!fraction && integerCount == 0)
        text += '0';
    if (fraction || m_bDecimalSeparatorAlwaysShown)
        text += '.';
    if (fraction) {
        for (long long j = 0; j < m_MaximumFractionDigits; ++j) {
            // A negative index stands for the zeros after the point: 0.05 has position -1, so the
            // first round writes '0' and the second the 5.
            long long index = position + j;
            // Past the required digits the output stops where the list ends, so the optional '#'
            // places add no trailing zeros.
            if (j >= m_MinimumFractionDigits && index >= count)
                break;
            text += index >= 0 && index < count ? digits[index] : '0';
        }
    }
    text += m_Suffix;
    out.WriteString(text);
}

// Lays out the digits with a power of ten. Rounding has already happened, so 9.996 under "0.00E0"
// arrives as the digit 1 at position 2 and becomes "1.00E1". Grouping is not applied here.
void DecimalFormat::Format::FormatExponent(DigitList const& list, CTextOutput& out) const
{
    std::string text = m_Prefix;
    char const* const digits = list.GetDigits();
    long long const count = list.GetCount();
    long long const position = list.GetDecimalPosition();

    long long minimumInteger = m_MinimumIntegerDigits;
    long long exponent;
    bool const engineering = m_MaximumIntegerDigits >= 2 && m_MaximumIntegerDigits != m_MinimumIntegerDigits;
    if (engineering) {
        // The exponent is a multiple of the maximum integer digits.
        long long const m = m_MaximumIntegerDigits;
        // Integer division truncates toward zero, so positions below 1 need their own formula to
        // round downward. With m = 3, 12345 has position 5 and gives exponent 3, hence 12.345E3;
        // 0.00012 has position -3 and gives -6, hence 120E-6.
        exponent = position >= 1 ? m * ((position - 1) / m) : m * ((position - m) / m);
        minimumInteger = 1;
    } else {
        // The exponent absorbs whatever the fixed number of integer digits leaves over: 12345
        // under "0.00E0" has position 5, so the exponent is 4 and the text is "1.23E4".
        exponent = position - minimumInteger;
    }
    long long integerDigits = position - exponent;
    // Zero has no first digit to align on; its position of 0 would otherwise give "0.00E0" an
    // exponent of -1.
    if (list.IsDigitListZero()) {
        integerDigits = minimumInteger;
        exponent = 0;
    }

    // The largest of three counts wins: the digits the pattern requires, those needed to reach the
    // point, and those in the list. 120E-6 needs the second, as its list holds only 12.
    long long shown = static_cast<long long>(m_MinimumIntegerDigits) + m_MinimumFractionDigits;
    if (shown < integerDigits)
        shown = integerDigits;
    if (shown < count)
        shown = count;
    for (long long i = 0; i < shown; ++i) {
        // Checked before each digit, so the point appears only if a digit follows it, and comes
        // first when there are no integer digits.
        if (i == integerDigits)
            text += '.';
        text += i < count ? digits[i] : '0';
    }

    text += m_ExponentCharacter;
    if (exponent < 0)
        text += '-';
    else if (m_bExponentPlusSign)
        text += '+';
    std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    // The pattern sets a minimum width only: exponent 4 under "E00" becomes "04", while 123 keeps
    // its three digits.
    if (magnitude.size() < m_MinimumExponentDigits)
        text.append(m_MinimumExponentDigits - magnitude.size(), '0');
    text += magnitude;
    text += m_Suffix;
    out.WriteString(text);
}

void DecimalFormat::Format::PrintFormat(CTextOutput& out) const
{
    out.Print("Prefix '%s', Int %d-%d, Frac %d-%d", m_Prefix.c_str(), static_cast<int>(m_MinimumIntegerDigits),
              static_cast<int>(m_MaximumIntegerDigits), static_cast<int>(m_MinimumFractionDigits),
              static_cast<int>(m_MaximumFractionDigits));
    if (m_bDecimalSeparatorAlwaysShown)
        out.Print(", AlwaysShowDecimal");
    if (m_ExponentCharacter) {
        out.Print(", %c", m_ExponentCharacter);
        if (m_bExponentPlusSign)
            out.PrintChar('+');
        out.PrintChars(m_MinimumExponentDigits, '0');
    }
    if (!m_Suffix.empty())
        out.Print(", Suffix '%s'", m_Suffix.c_str());
}

// ---- DecimalFormat ----

DecimalFormat::DecimalFormat() : m_bPositiveDefined(false), m_bNegativeDefined(false) {}
DecimalFormat::DecimalFormat(DecimalFormat const& other) = default;
DecimalFormat& DecimalFormat::operator=(DecimalFormat const& other) = default;
DecimalFormat::~DecimalFormat() = default;

void DecimalFormat::ResetDecimalFormat()
{
    m_bPositiveDefined = false;
    m_bNegativeDefined = false;
    m_Positive.ResetFormat();
    m_Negative.ResetFormat();
}

// Scans one half of a pattern into s and returns ParseOK or an error code. It touches no member of
// the format, so a failed scan loses nothing.
int DecimalFormat::ParseFormat(CTextInput* input, FormatParseState& s)
{
    using S = FormatParseState;
    int cp = 0;
    // The state is tested before the read, so the code point after ';' stays in the input for the
    // scan of the negative half.
    while (s.m_State != S::EndedBySemicolon && input->ReadCodePoint(cp)) {
        // Reprocessed code points come back here in the new state.
        for (bool again = true; again;) {
            again = false;
            switch (s.m_State) {
            case S::Prefix:
            case S::Suffix: {
                std::string& affix = s.m_State == S::Prefix ? s.m_Prefix : s.m_Suffix;
                if (cp == '\'') {
                    s.m_State = s.m_State == S::Prefix ? S::QuotedPrefix : S::QuotedSuffix;
                } else if (IsDigitCharacter(cp)) {
                    // The character is not consumed here but counted by the Digits case. The same
                    // branch serves the suffix, so a digit character meant as suffix text has to
                    // be quoted.
                    s.m_State = S::Digits;
                    again = true;
                } else if (cp == ';') {
                    s.m_State = S::EndedBySemicolon;
                } else {
                    AppendAffixCodePoint(affix, cp);
                }
                break;
            }
            case S::QuotedPrefix:
            case S::QuotedSuffix: {
                std::string& affix = s.m_State == S::QuotedPrefix ? s.m_Prefix : s.m_Suffix;
                if (cp != '\'') {
                    AppendAffixCodePoint(affix, cp);
                    break;
                }
                int next = 0;
                CZVTextLocation where;
                // A quote inside quoted text needs one code point of lookahead: a second quote
                // means a literal one, so 'o''clock' gives o'clock. Anything else is put back for
                // the outer loop to read in the unquoted state. At the end of the input the quote
                // simply closes.
                if (input->ReadCodePointWithLocation(next, where)) {
                    if (next == '\'') {
                        affix += '\'';
                        break;
                    }
                    input->ReplaceCodePoint(next, where);
                }
                s.m_State = s.m_State == S::QuotedPrefix ? S::Prefix : S::Suffix;
                break;
            }
            case S::Digits:
                switch (cp) {
                case '#':
                case '0':
                    if (cp == '#') {
                        // Until the first '0', every '#' counts as leading, even after the point;
                        // the step after the loop sorts that out for patterns without zeros.
                        if (s.m_ZeroCount == 0)
                            ++s.m_LeadingHashCount;
                        else
                            ++s.m_TrailingHashCount;
                    } else {
                        if (s.m_TrailingHashCount > 0)
                            return ZeroAfterTrailingHash;
                        ++s.m_ZeroCount;
                    }
                    // Counts the digit characters between the last comma and the point.
                    if (s.m_GroupingCount >= 0 && s.m_DecimalPointPosition < 0)
                        ++s.m_GroupingCount;
                    break;
                case ',':
                    // Each comma restarts the count, so only the last group sets the size:
                    // "#,##,##0" groups by 3. A comma after the point leaves the count at 0, which
                    // ends in EmptyGroup.
                    s.m_GroupingCount = 0;
                    break;
                case '.':
                    if (s.m_DecimalPointPosition >= 0)
                        return SecondDecimalPoint;
                    // The position is the number of digit characters seen before the point, not an
                    // offset in the text.
                    s.m_DecimalPointPosition = s.m_LeadingHashCount + s.m_ZeroCount + s.m_TrailingHashCount;
                    break;
                case 'E':
                case 'e':
                    s.m_ExponentCharacter = static_cast<char>(cp);
                    s.m_MinimumExponentDigits = 0;
                    s.m_State = S::Exponent;
                    break;
                case ';':
                    s.m_State = S::EndedBySemicolon;
                    break;
                default:
                    // The suffix starts; a quote there starts quoted text.
                    s.m_State = S::Suffix;
                    // This cannot bounce between the two states: only characters that are not
                    // digit characters get here, and the Suffix case sends back only digit
                    // characters.
                    again = true;
                    break;
                }
                break;
            case S::Exponent:
                // The plus sign is special only before the first exponent zero, as in "E+00";
                // after that it starts the suffix.
                if (cp == '+' && s.m_MinimumExponentDigits == 0) {
                    s.m_bExponentPlusSign = true;
                } else if (cp == '0') {
                    ++s.m_MinimumExponentDigits;
                } else if (cp == 'E' || cp == 'e') {
                    return SecondExponent;
                } else if (cp == ';') {
                    s.m_State = S::EndedBySemicolon;
                } else {
                    // The suffix starts with this code point (a quote starts
                    // quoted text).
                    s.m_State = S::Suffix;
                    // The code point is stored directly instead of being run through the Suffix
                    // case, so a '#' right after the exponent zeros is suffix text and not a digit
                    // place.
                    if (cp == '\'')
                        s.m_State = S::QuotedSuffix;
                    else
                        AppendAffixCodePoint(s.m_Suffix, cp);
                }
                break;
            default:
                break;
            }
        }
    }

    // "#.##" reads as "0.##" and ".##" as ".0#".
    if (s.m_ZeroCount == 0 && s.m_LeadingHashCount > 0 && s.m_DecimalPointPosition >= 0) {
        // All hashes were counted as leading, so they are split here around the one that becomes
        // '0'. "#.##" has 3 hashes and the point at 1, giving 0 leading, 1 zero and 2 trailing;
        // ".##" has the point at 0 and gives 0, 1 and 1. This must come before the checks on the
        // point, which would reject both.
        int32_t n = s.m_DecimalPointPosition == 0 ? 1 : s.m_DecimalPointPosition;
        s.m_TrailingHashCount = s.m_LeadingHashCount - n;
        s.m_LeadingHashCount = n - 1;
        s.m_ZeroCount = 1;
    }
    // Rejects patterns like "#.#0", where a hash after the point comes before a zero.
    if (s.m_DecimalPointPosition >= 0 && s.m_DecimalPointPosition < s.m_LeadingHashCount)
        return DecimalPointInLeadingHashes;
    // Rejects patterns like "0#.", where an optional place stands between the zeros and the point.
    if (s.m_DecimalPointPosition > s.m_LeadingHashCount + s.m_ZeroCount)
        return DecimalPointAfterTrailingHash;
    if (s.m_GroupingCount == 0)
        return EmptyGroup;
    if (s.m_State == S::QuotedPrefix || s.m_State == S::QuotedSuffix)
        return QuoteNotClosed;
    if (s.m_ExponentCharacter && s.m_MinimumExponentDigits <= 0)
        return ExponentWithoutDigits;
    return ParseOK;
}

// Both halves are parsed into local states and applied only after every check has passed, so on an
// error this object keeps its earlier formats.
int DecimalFormat::ParseDecimalFormat(CTextInput* input)
{
    FormatParseState positive;
    int result = ParseFormat(input, positive);
    if (result != ParseOK)
        return result;
    if (positive.GetState() != FormatParseState::EndedBySemicolon) {
        // Empty pattern text leaves the positive format as it was; the negative one is still
        // derived from it again.
        if (positive.GetState() != FormatParseState::Prefix || !positive.m_Prefix.empty()) {
            m_bPositiveDefined = true;
            m_Positive.ApplyFormatParseState(positive);
        }
        m_bNegativeDefined = false;
        m_Negative.DeriveDefaultNegativeFormat(m_Positive);
        return ParseOK;
    }
    FormatParseState negative;
    result = ParseFormat(input, negative);
    if (result != ParseOK)
        return result;
    m_bPositiveDefined = true;
    m_bNegativeDefined = true;
    // The halves share nothing: under "0.00;(0)" the value -1.25 is written as "(1)", with the
    // digit limits of the second half.
    m_Positive.ApplyFormatParseState(positive);
    m_Negative.ApplyFormatParseState(negative);
    return ParseOK;
}

void DecimalFormat::FormatDouble(double value, CTextOutput& out) const
{
    if (std::isnan(value)) {
        out.WriteString("NaN", 3);
        return;
    }
    // The sign bit decides before any rounding, so both -0.0 and -0.001 under "0.00" use the
    // negative format and give "-0.00" by default.
    Format const& format = std::signbit(value) ? m_Negative : m_Positive;
    if (std::isinf(value)) {
        // Infinity keeps the affixes of its sign but none of the digit rules.
        out.WriteString(format.m_Prefix + "Infinity" + format.m_Suffix);
        return;
    }
    format.FormatDouble(std::fabs(value), out);
}

void DecimalFormat::FormatInt64(long long value, CTextOutput& out) const
{
    if (value >= 0) {
        m_Positive.FormatUInt64(static_cast<unsigned long long>(value), out);
        return;
    }
    // The magnitude of the smallest value does not fit a long long.
    unsigned long long magnitude = static_cast<unsigned long long>(-(value + 1)) + 1;
    // The sign appears only through the affixes of the negative format, as the digits carry the
    // magnitude alone.
    m_Negative.FormatUInt64(magnitude, out);
}

void DecimalFormat::FormatUInt64(unsigned long long value, CTextOutput& out) const
{
    m_Positive.FormatUInt64(value, out);
}

void DecimalFormat::PrintDecimalFormat(CTextOutput& out) const
{
    m_Positive.PrintFormat(out);
    // A derived negative format is not printed, as it adds nothing to the positive one.
    if (m_bNegativeDefined) {
        out.PrintChar(';');
        m_Negative.PrintFormat(out);
    }
}
