// Reading literals and user texts into values: the StringTo* parsers of
// CValueLiteral, SetFromText, InitialiseFromToken and SetFromJSONValue.
#include "ValueLiteral.h"

#include "ErrorLog.h"
#include "JSONValue.h"
#include "LogicToken.h"
#include "LogicVMModule.h"
#include "TextOutputString.h"
#include "Utf8String.h"
#include "ZVChar.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace {

// A negative number may reach one further than these limits, so the checks add 1 for a minus sign:
// -2147483648 is still a DINT, 2147483648 is not.
constexpr unsigned long long MaxDINTMagnitude = 2147483647ULL;
constexpr unsigned long long MaxLINTMagnitude = 9223372036854775807ULL;

// Compares plain character codes, so the process locale has no say and the bytes of a multi-byte
// UTF-8 character do not count as letters.
bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool EqualsIgnoringCase(char const* a, char const* b)
{
    // The loop stops at the end of the shorter string or at the first difference. The final
    // comparison then holds only if both strings ended together, so "TRUE" does not match "TRUEX".
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (CZVChar::ToUpper(static_cast<unsigned char>(*a)) != CZVChar::ToUpper(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// The time and date parsers pass over any word followed by "#" (T#, TIME#,
// D#, TOD#, DT#, ...) without looking at it.
char const* SkipWordPrefix(char const* text)
{
    char const* p = text;
    while (IsAsciiLetter(*p) || *p == '_')
        ++p;
    // At least one letter or "_" must stand before the "#". "T#1h" continues at "1h", while "1h"
    // and "#1h" are returned from their start, unchanged.
    return (p != text && *p == '#') ? p + 1 : text;
}

// Numbers in literals always use "." whatever the process locale says.
locale_t ClassicLocale()
{
    // Created once on first use and kept for the life of the process. If creation fails the
    // pointer is null, and ReadDouble falls back to strtod, which follows the process locale.
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Text that is no number reads as 0.0 with end at its start, so a caller that must refuse such
// text has to look at end.
double ReadDouble(char const* text, char const** end)
{
    char* stop = nullptr;
    locale_t const locale = ClassicLocale();
    double const value = locale != static_cast<locale_t>(nullptr) ? strtod_l(text, &stop, locale) : std::strtod(text, &stop);
    if (end != nullptr)
        *end = stop;
    return value;
}

// A run of decimal digits as an unsigned number, saturating at the largest
// 32-bit value (calendar parts: any such value is refused by the calendar).
unsigned ReadDecimalPart(char const*& p)
{
    unsigned long long value = 0;
    while (IsDecimalDigit(*p)) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        // Clamping after each digit keeps value * 10 + 9 well inside 64 bits, however long the run
        // is. The run is still consumed to its end, and with no digit at all the result is 0 and p
        // stays where it was.
        if (value > 0xFFFFFFFFULL)
            value = 0xFFFFFFFFULL;
        ++p;
    }
    return static_cast<unsigned>(value);
}

// Digits with an optional fraction ("05.250"), read as a number; p moves
// past them. No digits read as 0.
double ReadSecondsPart(char const*& p)
{
    char const* start = p;
    while (IsDecimalDigit(*p))
        ++p;
    if (*p == '.') {
        ++p;
        while (IsDecimalDigit(*p))
            ++p;
    }
    // The run is copied out so that the conversion sees only digits and the point. Converting in
    // place would let it take an exponent after the digits, as in "5e3".
    std::string const number(start, p);
    double const value = ReadDouble(number.c_str(), nullptr);
    // A digit run too long for a double converts to infinity. Returning 0.0 keeps the callers'
    // arithmetic and their conversion to integers on finite input.
    return std::isfinite(value) ? value : 0.0;
}

// The value of c as a digit of radix, or -1. Up to radix 10 the decimal
// digits below the radix count; above it 0-9, a-f and A-F, whatever the radix.
int DigitValue(char c, int radix)
{
    // Radix 0 accepts no digit and radix 1 only "0". Radix 12 accepts "F" here, because
    // StringToInteger refuses unsupported radixes after the scan, with a message that names the
    // radix.
    if (radix <= 10)
        return (IsDecimalDigit(c) && c - '0' < radix) ? c - '0' : -1;
    return IsHexDigit(c) ? CZVChar::NumericValue(static_cast<unsigned char>(c)) : -1;
}

// The scanner behind ParseUnsignedInteger; overflow is set when the digits do
// not fit 64 bits (the magnitude then saturates).
bool ScanUnsigned(char const*& text, int radix, unsigned long long& magnitude, bool& overflow)
{
    // The first character must be a digit, so "_1" is refused, while later underscores are skipped
    // and "1_000" reads as 1000. On failure text and magnitude stay untouched. The flag overflow
    // is only ever set here, so the caller must clear it first.
    char const* p = text;
    if (DigitValue(*p, radix) < 0)
        return false;
    unsigned long long value = 0;
    for (;; ++p) {
        if (*p == '_')
            continue;
        int const digit = DigitValue(*p, radix);
        if (digit < 0)
            break;
        unsigned long long next;
        if (__builtin_mul_overflow(value, static_cast<unsigned long long>(radix), &next) ||
            __builtin_add_overflow(next, static_cast<unsigned long long>(digit), &next)) {
            overflow = true;
            // Saturation lasts: with the value at its maximum, multiplying by a radix of 2 or more
            // overflows again at each further digit, so later digits cannot bring it back to a
            // plausible number.
            next = ~0ULL;
        }
        value = next;
    }
    magnitude = value;
    text = p;
    return true;
}

// text moves past the number.
bool ScanSigned(char const*& text, bool& negative, unsigned long long& magnitude, int& radix, bool& overflow)
{
    // Reads "-16#FF" as the sign, then 16 in decimal, then, because "#" follows, FF in radix 16:
    // magnitude 255, negative. A sign after the "#" is refused. text moves only on success, but
    // negative and radix may be changed on failure too.
    char const* p = text;
    negative = false;
    radix = 10;
    overflow = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    if (!ScanUnsigned(p, 10, magnitude, overflow))
        return false;
    if (*p == '#') {
        // The radix is only reported, never used as a multiplier beyond the
        // digit scan, so an absurd one is held as the largest int.
        radix = (overflow || magnitude > 0x7FFFFFFFULL) ? 0x7FFFFFFF : static_cast<int>(magnitude);
        // Overflow of the radix number has already been turned into the largest int. The flag must
        // start afresh so that it speaks for the digits after the "#" alone.
        overflow = false;
        ++p;
        if (!ScanUnsigned(p, radix, magnitude, overflow))
            return false;
    }
    text = p;
    return true;
}

// Relies on the integer and bit string codes lying together from ET_SINT to ET_LWORD. A new
// ElementaryType code placed between them would be treated as an integer by the parsers here.
bool IsIntegerType(ElementaryType t)
{
    return t >= ET_SINT && t <= ET_LWORD;
}

// A literal's content: from after the opening quote to the end, less a final
// quote (the opening quote never counts as the closing one).
std::string QuotedContent(char const* afterQuote, char quote)
{
    // One final quote is dropped and a missing one is accepted. The quote goes even when a "$"
    // stands before it: 'ab$' gives the content ab$, whose lone "$" the caller then refuses as an
    // incomplete escape.
    size_t length = std::strlen(afterQuote);
    if (length > 0 && afterQuote[length - 1] == quote)
        --length;
    return std::string(afterQuote, length);
}

// The character a one-letter escape after "$" stands for: "$$", the
// literal's own quote, "$L" and "$N" (line feed), "$R", "$T"; -1 for any
// other character.
int SimpleEscape(char c, char quote)
{
    switch (c) {
    case '$':
        return '$';
    case 'L':
    case 'l':
    case 'N':
    case 'n':
        return '\n';
    case 'R':
    case 'r':
        return '\r';
    case 'T':
    case 't':
        return '\t';
    default:
        // The other literal kind's quote is no escape: $' is accepted in a STRING and refused in a
        // WSTRING, and $" the other way round.
        return c == quote ? quote : -1;
    }
}

// "year[-month[-day]]" of a date literal, p moved past it; month and day
// default to 1. True when the day was given.
bool ReadDateParts(char const*& p, unsigned& year, unsigned& month, unsigned& day)
{
    // "2024-03-15" gives all three parts and true; "2024-03" gives month 3, day 1 and false. No
    // ranges are checked here, since the callers hand the parts to CZVTimestamp, which accepts or
    // refuses them. A part without digits reads as 0, not as the default 1.
    year = ReadDecimalPart(p);
    month = 1;
    day = 1;
    if (*p != '-')
        return false;
    ++p;
    month = ReadDecimalPart(p);
    if (*p != '-')
        return false;
    ++p;
    day = ReadDecimalPart(p);
    return true;
}

// The escape text for message 207: from the "$" up to and including the
// character that ended it, at most 7 bytes, never splitting a character.
std::string EscapeText(char const* start, char const* badChar, char const* end)
{
    char const* stop = badChar;
    // badChar equals end when the literal stops in the middle of the escape. There is then no
    // character to add, and decoding would read past the content.
    if (badChar < end) {
        uint8_t const* q = reinterpret_cast<uint8_t const*>(badChar);
        zv_decode_utf8(q, reinterpret_cast<uint8_t const*>(end));
        stop = reinterpret_cast<char const*>(q);
    }
    std::string text(start, stop);
    if (text.size() > 7) {
        // Steps back while the byte at the cut is a UTF-8 continuation byte. For "$", three hex
        // digits and a four-byte character, 8 bytes in all, the cut moves from 7 to 4, and the
        // character is dropped whole.
        size_t cut = 7;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

} // namespace

// --- Number scanners -----------------------------------------------------------

bool CValueLiteral::ParseUnsignedInteger(char const*& text, int radix, unsigned long long& magnitude)
{
    // The overflow flag ends here. A caller sees only the saturated magnitude, which looks the
    // same as a genuine 18446744073709551615.
    bool overflow = false;
    return ScanUnsigned(text, radix, magnitude, overflow);
}

bool CValueLiteral::ParseSignedInteger(char const* text, bool& negative, unsigned long long& magnitude, int& radix)
{
    // text is passed by value, so a caller learns neither where the number ended nor whether
    // anything followed it.
    bool overflow = false;
    return ScanSigned(text, negative, magnitude, radix, overflow);
}

// --- Dispatch ---------------------------------------------------------------------

bool CValueLiteral::SetFromText(CErrorLog& log, ErrorLocation const& location, std::string const& text,
                                ElementaryType type)
{
    ClearValue();
    char const* const whole = text.c_str();
    if (type == ET_UNDEFINED) {
        // The prefix is only looked at here, through a separate object and pointer. The parser
        // chosen below receives the whole text and reads the prefix again itself.
        CValueType prefix;
        char const* p = whole;
        prefix.ParseTypePrefix(p);
        type = prefix.GetType();
    }
    switch (type) {
    case ET_BOOL:
        return StringToBool(log, location, whole);
    case ET_SINT:
    case ET_USINT:
    case ET_BYTE:
    case ET_INT:
    case ET_UINT:
    case ET_WORD:
    case ET_DINT:
    case ET_UDINT:
    case ET_DWORD:
    case ET_LINT:
    case ET_ULINT:
    case ET_LWORD:
        return StringToInteger(log, location, whole, type);
    case ET_REAL:
    case ET_LREAL:
        return StringToReal(log, location, whole, type);
    case ET_TIME:
        return StringToTime(log, location, whole);
    case ET_TIME_OF_DAY:
        return StringToTimeOfDay(log, location, whole);
    case ET_DATE:
        return StringToDate(log, location, whole);
    case ET_DATE_AND_TIME:
        return StringToDateAndTime(log, location, whole);
    case ET_STRING:
    case ET_CHAR:
        return StringToString(log, location, whole);
    case ET_WSTRING:
    case ET_WCHAR:
        return StringToWString(log, location, whole);
    case ET_POINTER:
        return StringToPointer(log, location, whole);
    case ET_TYPE:
        return StringToType(log, location, whole);
    default:
        return false;
    }
}

// The token's kind selects the parser. The expected type matters for number tokens alone; the
// other literals take their type from their own form.
bool CValueLiteral::InitialiseFromToken(CErrorLog& log, CLogicToken const& token, ElementaryType type)
{
    ClearValue();
    ErrorLocation const& location = token.Location();
    char const* const text = token.Text().c_str();
    switch (token.Type()) {
    case LogicTokenString:
    case LogicTokenCharLiteral:
        return StringToString(log, location, text);
    case LogicTokenWString:
    case LogicTokenWCharLiteral:
        return StringToWString(log, location, text);
    case LogicTokenInteger:
        // An integer token is a valid literal where a real is expected: "5" with type REAL becomes
        // 5.0 instead of an integer value.
        if (type == ET_REAL || type == ET_LREAL)
            return StringToReal(log, location, text, type);
        return StringToInteger(log, location, text, type);
    case LogicTokenReal:
        return StringToReal(log, location, text, type);
    case LogicTokenTimeLiteral:
        return StringToTime(log, location, text);
    case LogicTokenDateLiteral:
        return StringToDate(log, location, text);
    case LogicTokenDateAndTimeLiteral:
        return StringToDateAndTime(log, location, text);
    case LogicTokenTimeOfDayLiteral:
        return StringToTimeOfDay(log, location, text);
    case LogicTokenBoolLiteral:
        return StringToBool(log, location, text);
    case LogicKeyword_FALSE:
        SetFixed<uint8_t>(ET_BOOL, 0);
        return true;
    case LogicKeyword_TRUE:
        SetFixed<uint8_t>(ET_BOOL, 1);
        return true;
    case LogicKeyword_NULL: {
        // A null pointer has its own PointerValue form, set by SetNull, so it is built that way
        // and not stored as a plain zero.
        PointerValue null;
        null.SetNull();
        SetFixed(ET_POINTER, null);
        return true;
    }
    // Any other token is no literal. The value stays Undefined from the ClearValue above.
    default:
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_LITERAL, text);
        return false;
    }
}

// --- Parsers ------------------------------------------------------------------------

bool CValueLiteral::StringToBool(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    if (text == nullptr || *text == '\0') {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_BOOLEAN, "");
        return false;
    }
    // The type is set before the text is checked, so refused text leaves a BOOL with a zero
    // payload. Callers must go by the return value, not by the type.
    m_Type = ET_BOOL;
    char const* p = text;
    // The prefix is read into a separate object, which keeps this value's type BOOL; the type it
    // names is not consulted. After it, the words match in any case, but the digits must be
    // exactly "1" or "0", so "01" is refused.
    CValueType prefix;
    prefix.ParseTypePrefix(p);
    if (EqualsIgnoringCase(p, "TRUE") || std::strcmp(p, "1") == 0) {
        StorePayload<uint8_t>(1);
        return true;
    }
    if (EqualsIgnoringCase(p, "FALSE") || std::strcmp(p, "0") == 0) {
        StorePayload<uint8_t>(0);
        return true;
    }
    log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_BOOLEAN, text);
    return false;
}

bool CValueLiteral::StringToInteger(CErrorLog& log, ErrorLocation const& location, char const* text,
                                    ElementaryType type)
{
    ClearValue();
    if (text == nullptr || *text == '\0') {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_INTEGER, "");
        return false;
    }
    // An expected type that is not an integer type is dropped here. The literal's own prefix, or
    // its size and radix further down, then decides the type.
    if (IsIntegerType(type))
        m_Type = type;
    char const* number = text;
    ParseTypePrefix(number);
    if (m_Type != ET_UNDEFINED && !IsIntegerType(m_Type)) {
        // A prefix naming a non-integer type does not fit integer digits.
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, text, GetTypeName(false));
        // The reset comes after the message, because GetTypeName reads the type being refused.
        m_Type = ET_UNDEFINED;
        return false;
    }

    bool negative = false;
    bool overflow = false;
    unsigned long long magnitude = 0;
    int radix = 10;
    // Text after the digits is ignored here (StringToNumber refuses it).
    char const* digits = number;
    if (!ScanSigned(digits, negative, magnitude, radix, overflow)) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_INTEGER, text);
        return false;
    }
    // The scan accepts any radix its digits allow, so "3#12" comes this far and gets a message
    // about the radix, not about its digits.
    if (radix != 2 && radix != 8 && radix != 10 && radix != 16) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INTEGER_RADIX_NOT_SUPPORTED, radix);
        return false;
    }
    // Without a type, decimal numbers become signed and other radixes become bit strings, each in
    // the smaller of 32 and 64 bits that holds them: 2147483647 is a DINT, 2147483648 a LINT,
    // 16#FFFFFFFF a DWORD and 16#100000000 an LWORD.
    if (m_Type == ET_UNDEFINED) {
        if (radix == 10)
            m_Type = (!overflow && magnitude <= MaxDINTMagnitude + (negative ? 1 : 0)) ? ET_DINT : ET_LINT;
        else
            m_Type = (!overflow && magnitude <= 0xFFFFFFFFULL) ? ET_DWORD : ET_LWORD;
    }

    // The overflow flag must take part: a saturated magnitude is not the number that was written.
    // The two checks that follow set the 64-bit limits, so -9223372036854775808 passes as LINT and
    // the same digits without the sign do not.
    bool inRange = !overflow && ValueInRange(negative, magnitude);
    if (m_Type == ET_LINT && magnitude > MaxLINTMagnitude + (negative ? 1 : 0))
        inRange = false;
    if ((m_Type == ET_ULINT || m_Type == ET_LWORD) && negative)
        inRange = false;
    if (!inRange) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_VALUE_OUT_OF_RANGE, number, GetTypeName(false));
        return false;
    }

    // Two's complement of a negative magnitude; the type's width keeps the
    // low bytes.
    unsigned long long const bits = negative ? 0ULL - magnitude : magnitude;
    // -1 as INT has all 64 bits set; two bytes are kept, giving 0xFFFF, which GetINT reads back as
    // -1. The unsigned casts leave the rest of the payload zero instead of extending the sign into
    // it.
    switch (GetSize()) {
    case 1:
        StorePayload(static_cast<uint8_t>(bits));
        break;
    case 2:
        StorePayload(static_cast<uint16_t>(bits));
        break;
    case 4:
        StorePayload(static_cast<uint32_t>(bits));
        break;
    default:
        StorePayload(static_cast<uint64_t>(bits));
        break;
    }
    return true;
}

bool CValueLiteral::StringToNumber(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    // Blanks around the number are no part of it (a client's field padded
    // to its width); anything else beside it is.
    std::string trimmed = text != nullptr ? text : "";
    size_t const first = trimmed.find_first_not_of(" \t");
    trimmed.erase(0, first == std::string::npos ? trimmed.size() : first);
    // For blank or empty text nothing is left by now and find_last_not_of returns npos. Adding 1
    // wraps that to 0, so the erase is valid and does nothing.
    trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
    char const* const whole = trimmed.c_str();
    char const* number = whole;
    ParseTypePrefix(number);
    // m_Type serves as scratch space for reading the prefix. It is saved and reset at once, since
    // the parsers called below clear the value and read the prefix again from the whole text.
    ElementaryType const prefixed = m_Type;
    m_Type = ET_UNDEFINED;
    bool negative = false;
    bool overflow = false;
    unsigned long long magnitude = 0;
    int radix = 10;
    char const* end = number;
    // A trial scan that stores nothing. Requiring the terminator after the digits is the check
    // StringToInteger does not make, and it turns "2.5" away to the real branch and "5 m" to the
    // final refusal.
    if ((prefixed == ET_UNDEFINED || IsIntegerType(prefixed)) &&
        ScanSigned(end, negative, magnitude, radix, overflow) && *end == '\0') {
        // With a prefix or a radix, StringToInteger settles the type: 16#FF becomes a DWORD there,
        // not a LINT. A prefixed number out of its type's range is refused there too, and never
        // retried as a real.
        if (prefixed != ET_UNDEFINED || radix != 10)
            return StringToInteger(log, location, whole, prefixed);
        // 9223372036854775807 is taken as LINT and 9223372036854775808 as ULINT.
        // -9223372036854775809 fits neither and goes on to be read as an LREAL.
        if (!overflow && magnitude <= MaxLINTMagnitude + (negative ? 1 : 0))
            return StringToInteger(log, location, whole, ET_LINT);
        if (!overflow && !negative)
            return StringToInteger(log, location, whole, ET_ULINT);
        // Beyond 64 bits: read as a real number, which no integer type holds.
    }
    // An integer prefix that arrives here had text its digits did not cover, as in "INT#2.5". It
    // skips the real parser and is refused, as is a prefix of any other type.
    if (prefixed == ET_UNDEFINED || prefixed == ET_REAL || prefixed == ET_LREAL) {
        // The real parser's own message is swallowed, so that refused text produces the single
        // message at the end of this method.
        CErrorLogToNull quiet;
        if (StringToReal(quiet, location, whole, ET_UNDEFINED)) {
            // A literal beyond the LREAL range reads as an infinity: refused.
            double const value = m_Type == ET_REAL ? static_cast<double>(GetREAL()) : GetLREAL();
            if (std::isfinite(value))
                return true;
            // The message needs the type, so it is logged before ClearValue. Testing the stored
            // value, not the parsed double, also catches "REAL#1e39", which overflows only when
            // narrowed to float.
            log.LogError(location, g_61131VMModule, ZVVM_MSG_VALUE_OUT_OF_RANGE, whole, GetTypeName(false));
            ClearValue();
            return false;
        }
    }
    // A failed StringToReal leaves its type set, so the value is cleared again before the refusal.
    ClearValue();
    log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, whole, "a number");
    return false;
}

bool CValueLiteral::StringToReal(CErrorLog& log, ErrorLocation const& location, char const* text, ElementaryType type)
{
    ClearValue();
    if (text == nullptr || *text == '\0') {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, "", type == ET_REAL ? "REAL" : "LREAL");
        return false;
    }
    if (type == ET_REAL || type == ET_LREAL)
        m_Type = type;
    char const* p = text;
    ParseTypePrefix(p);
    if (m_Type != ET_UNDEFINED && m_Type != ET_REAL && m_Type != ET_LREAL) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, text, GetTypeName(false));
        m_Type = ET_UNDEFINED;
        return false;
    }
    // A number without an expected type or a prefix takes the wider real type.
    if (m_Type == ET_UNDEFINED)
        m_Type = ET_LREAL;

    // Underscores are dropped before the check, so "1_000.5" is checked and converted as "1000.5".
    std::string number;
    for (; *p != '\0'; ++p) {
        if (*p != '_')
            number += *p;
    }
    // Sign, digits with an optional fraction, optional exponent: nothing else
    // (no blanks, no "inf", "nan" or hexadecimal forms).
    char const* q = number.c_str();
    if (*q == '+' || *q == '-')
        ++q;
    // Digits on both sides of the point count together: "5." and ".5" are numbers, a lone "." is
    // not.
    unsigned digits = 0;
    while (IsDecimalDigit(*q)) {
        ++q;
        ++digits;
    }
    if (*q == '.') {
        ++q;
        while (IsDecimalDigit(*q)) {
            ++q;
            ++digits;
        }
    }
    bool valid = digits > 0;
    if (valid && (*q == 'e' || *q == 'E')) {
        ++q;
        if (*q == '+' || *q == '-')
            ++q;
        // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" are
        // refused.
        valid = IsDecimalDigit(*q);
        while (IsDecimalDigit(*q))
            ++q;
    }
    char const* end = nullptr;
    double value = 0.0;
    if (valid && *q == '\0') {
        value = ReadDouble(number.c_str(), &end);
        // The conversion must reach the end as well. If ReadDouble had to use the process locale
        // and that writes a decimal comma, it would stop at the ".", and the number is refused
        // instead of losing its fraction.
        valid = *end == '\0';
    } else {
        valid = false;
    }
    if (!valid) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, text, GetTypeName(false));
        return false;
    }
    // The size of the number is not checked here: "1e999" is stored as infinity and returns true.
    // StringToNumber makes that check for its own callers.
    if (m_Type == ET_REAL)
        StorePayload(static_cast<float>(value));
    else
        StorePayload(value);
    return true;
}

bool CValueLiteral::ParseQuotedLiteralStart(CErrorLog& log, ErrorLocation const& location, char const* text,
                                            bool wide, char const*& p, bool& isChar)
{
    ClearValue();
    // Null text is treated as empty, so it ends in the message about the missing quote.
    p = text != nullptr ? text : "";
    ParseStringTypePrefix(p);
    ElementaryType const stringType = wide ? ET_WSTRING : ET_STRING;
    ElementaryType const charType = wide ? ET_WCHAR : ET_CHAR;
    if (m_Type != ET_UNDEFINED && m_Type != stringType && m_Type != charType) {
        // A prefix of the other width before the quoted text.
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, text, GetTypeName(false));
        m_Type = ET_UNDEFINED;
        return false;
    }
    if (*p != (wide ? '"' : '\'')) {
        log.LogError(location, g_61131VMModule,
                     wide ? ZVVM_MSG_EXPECTED_DOUBLE_QUOTE : ZVVM_MSG_EXPECTED_SINGLE_QUOTE,
                     m_Type == stringType ? (wide ? "WSTRING" : "STRING") : (wide ? "WCHAR" : "CHAR"));
        m_Type = ET_UNDEFINED;
        return false;
    }
    // Only the literal's own prefix makes it a character: CHAR#'a' gives a CHAR, while 'a' alone
    // gives a STRING. The type is then reset so that content refused later by the caller leaves
    // the value Undefined.
    isChar = m_Type == charType;
    m_Type = ET_UNDEFINED;
    return true;
}

bool CValueLiteral::StringToString(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    char const* p;
    bool isChar;
    if (!ParseQuotedLiteralStart(log, location, text, false, p, isChar))
        return false;

    std::string const content = QuotedContent(p + 1, '\'');
    char const* c = content.data();
    char const* const end = c + content.size();
    std::string bytes;
    while (c < end) {
        if (*c != '$') {
            zv_append_codepoint_to_zvstring(zv_codepoint_from_zvchar(c, end), bytes);
            continue;
        }
        // Keeps the position of the "$" for the error message while c moves on to the character
        // after it.
        char const* const escape = c++;
        if (c < end) {
            if (int const simple = SimpleEscape(*c, '\''); simple >= 0) {
                bytes += static_cast<char>(simple);
                ++c;
                continue;
            }
            // Two hex digits make one byte, not one character: "$41" is "A", and "$C3$A9" are the
            // two UTF-8 bytes of a single letter. The test against end comes before c[1] is read,
            // so a "$4" at the end is refused.
            if (IsHexDigit(c[0]) && c + 1 < end && IsHexDigit(c[1])) {
                bytes += static_cast<char>(CZVChar::NumericValue(c[0]) * 16 + CZVChar::NumericValue(c[1]));
                c += 2;
                continue;
            }
            // Steps over the one good digit so that the message ends with the character at fault:
            // "$4G" is reported whole.
            if (IsHexDigit(c[0]))
                ++c;
        }
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_STRING_ESCAPE, EscapeText(escape, c, end).c_str());
        return false;
    }

    if (isChar) {
        // The limit counts bytes, not characters. CHAR#'é' takes two bytes in UTF-8 and is
        // refused, CHAR#'$E9' is one byte and accepted, and empty quotes give the character code
        // 0.
        if (bytes.size() > 1) {
            log.LogError(location, g_61131VMModule, ZVVM_MSG_NOT_A_SINGLE_CHARACTER, content.c_str(), "CHAR");
            return false;
        }
        SetFixed<uint8_t>(ET_CHAR, bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]));
        return true;
    }
    // The copy belongs to this value from here on, which frees it when it is cleared; it must not
    // be freed or kept here.
    TakeUtf8String(Utf8StringCopy(reinterpret_cast<unsigned char const*>(bytes.data()),
                                  static_cast<unsigned>(bytes.size())));
    return true;
}

bool CValueLiteral::StringToWString(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    char const* p;
    bool isChar;
    if (!ParseQuotedLiteralStart(log, location, text, true, p, isChar))
        return false;

    std::string const content = QuotedContent(p + 1, '"');
    char const* c = content.data();
    char const* const end = c + content.size();
    std::vector<uint16_t> units;
    while (c < end) {
        if (*c != '$') {
            uint16_t pair[2];
            // A character above U+FFFF becomes two units, a surrogate pair. It is therefore fine
            // in a WSTRING, but too long for a WCHAR below.
            unsigned const n = zv_encode_utf16(zv_codepoint_from_zvchar(c, end), pair);
            units.insert(units.end(), pair, pair + n);
            continue;
        }
        char const* const escape = c++;
        if (c < end) {
            if (int const simple = SimpleEscape(*c, '"'); simple >= 0) {
                units.push_back(static_cast<uint16_t>(simple));
                ++c;
                continue;
            }
            unsigned hex = 0;
            // Counts up to four hex digits without moving c. Exactly four make one unit, so
            // "$0041" is "A". With fewer, c moves past those found, and the message ends with the
            // character that broke the escape.
            while (hex < 4 && c + hex < end && IsHexDigit(c[hex]))
                ++hex;
            if (hex == 4) {
                unsigned value = 0;
                for (unsigned i = 0; i < 4; ++i)
                    value = value * 16 + static_cast<unsigned>(CZVChar::NumericValue(c[i]));
                // The unit is stored as written, with no check for surrogates, so a character
                // above U+FFFF can be spelled as two such escapes.
                units.push_back(static_cast<uint16_t>(value));
                c += 4;
                continue;
            }
            c += hex;
        }
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_STRING_ESCAPE, EscapeText(escape, c, end).c_str());
        return false;
    }

    if (isChar) {
        if (units.size() > 1) {
            log.LogError(location, g_61131VMModule, ZVVM_MSG_NOT_A_SINGLE_CHARACTER, content.c_str(), "WCHAR");
            return false;
        }
        SetFixed<uint16_t>(ET_WCHAR, units.empty() ? 0 : units[0]);
        return true;
    }
    TakeUtf16String(Utf16StringCopy(units.data(), static_cast<unsigned>(units.size())), ET_WSTRING);
    return true;
}

bool CValueLiteral::StringToTime(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    if (text == nullptr || *text == '\0') {
        // Null or empty text counts as a zero duration here, where the date and time-of-day
        // parsers refuse it.
        SetFixed<int64_t>(ET_TIME, 0);
        return true;
    }
    char const* p = SkipWordPrefix(text);
    bool negative = false;
    // The sign covers the whole duration. The groups are added up as positive amounts and the
    // total is negated at the end, so "T#-1h30m" is -5400000 ms.
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }

    long long total = 0;
    // Each pass reads one number with its unit and adds it to the total: "1h30m" is 3600000 +
    // 1800000 = 5400000 ms. Units may come in any order and may repeat.
    while (*p != '\0') {
        char const* const group = p;
        std::string number;
        bool hasDigit = false;
        while (IsDecimalDigit(*p) || *p == '.' || *p == '_') {
            if (*p != '_')
                number += *p;
            hasDigit = hasDigit || IsDecimalDigit(*p);
            ++p;
        }
        if (!hasDigit) {
            log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_TIME_DURATION, group);
            return false;
        }
        char const* const unit = p;
        // The whole run of letters is taken before it is compared. Matching one letter at a time
        // would read "5ms" as 5 minutes followed by a stray "s".
        while (IsAsciiLetter(*p))
            ++p;
        std::string const unitText(unit, p);
        if (unitText.empty()) {
            std::string const numberText(group, unit);
            log.LogError(location, g_61131VMModule, ZVVM_MSG_MISSING_TIME_UNITS, numberText.c_str());
            return false;
        }
        double factor;
        if (EqualsIgnoringCase(unitText.c_str(), "d"))
            factor = 86400000.0;
        else if (EqualsIgnoringCase(unitText.c_str(), "h"))
            factor = 3600000.0;
        else if (EqualsIgnoringCase(unitText.c_str(), "m"))
            factor = 60000.0;
        else if (EqualsIgnoringCase(unitText.c_str(), "s"))
            factor = 1000.0;
        else if (EqualsIgnoringCase(unitText.c_str(), "ms"))
            factor = 1.0;
        else {
            log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_TIME_UNIT, unitText.c_str());
            return false;
        }
        // Each group is rounded to whole milliseconds, halves upwards, before it is added: "1.5ms"
        // counts as 2. The range test that follows must precede the cast, because converting a
        // double too large for 64 bits is undefined.
        double const ms = std::trunc(ReadDouble(number.c_str(), nullptr) * factor + 0.5);
        // A duration beyond 64-bit milliseconds has no TIME value.
        if (!(ms < 9223372036854775807.0) || __builtin_add_overflow(total, static_cast<long long>(ms), &total)) {
            log.LogError(location, g_61131VMModule, ZVVM_MSG_VALUE_OUT_OF_RANGE, text, "TIME");
            return false;
        }
    }
    // total lies between 0 and the largest 64-bit value, so negating it cannot overflow.
    SetFixed<int64_t>(ET_TIME, negative ? -total : total);
    return true;
}

bool CValueLiteral::StringToTimeOfDay(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    if (text == nullptr || *text == '\0') {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, "", "TIME_OF_DAY");
        return false;
    }
    char const* p = SkipWordPrefix(text);
    // No range check: the parts wrap in 32 bits like the stored value does.
    uint32_t hours = 0;
    uint32_t minutes = 0;
    double seconds = 0.0;
    // Parts left out stay 0. "TOD#12:30:15.5" gives 43200000 + 1800000 + 15500 = 45015500 ms.
    while (IsDecimalDigit(*p))
        hours = hours * 10 + static_cast<uint32_t>(*p++ - '0');
    if (*p == ':') {
        ++p;
        while (IsDecimalDigit(*p))
            minutes = minutes * 10 + static_cast<uint32_t>(*p++ - '0');
        if (*p == ':') {
            ++p;
            seconds = ReadSecondsPart(p);
        }
    }
    double const secondsMs = seconds * 1000.0;
    // Fractions of a millisecond are cut off, not rounded. The limit is tested first because
    // converting a double beyond 32 bits to uint32_t is undefined.
    uint32_t const fraction = secondsMs < 4294967296.0 ? static_cast<uint32_t>(secondsMs) : 0xFFFFFFFFu;
    SetFixed<uint32_t>(ET_TIME_OF_DAY, hours * 3600000u + minutes * 60000u + fraction);
    return true;
}

bool CValueLiteral::StringToDate(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    if (text == nullptr || *text == '\0') {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, "", "DATE");
        return false;
    }
    char const* p = SkipWordPrefix(text);
    unsigned year;
    unsigned month;
    unsigned day;
    // The result is ignored because a date may be shortened: "D#2024-02" means the first of
    // February. SetDate then decides whether the parts form a date.
    ReadDateParts(p, year, month, day);
    CZVTimestamp date;
    if (!date.SetDate(year, month, day)) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_DATE);
        return false;
    }
    SetFixed<uint32_t>(ET_DATE, static_cast<uint32_t>(date.GetValue() / 864000000000LL));
    return true;
}

bool CValueLiteral::StringToDateAndTime(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    if (text == nullptr || *text == '\0') {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, "", "DATE_AND_TIME");
        return false;
    }
    char const* p = SkipWordPrefix(text);
    unsigned year;
    unsigned month;
    unsigned day;
    unsigned hours = 0;
    unsigned minutes = 0;
    double seconds = 0.0;
    // A time is read only after a full date and a "-" or a blank; otherwise it stays midnight.
    // ReadDateParts must stay first in the condition, since it sets the date parts and moves p to
    // the separator.
    if (ReadDateParts(p, year, month, day) && (*p == '-' || *p == ' ')) {
        ++p;
        hours = ReadDecimalPart(p);
        if (*p == ':') {
            ++p;
            minutes = ReadDecimalPart(p);
            if (*p == ':') {
                ++p;
                seconds = ReadSecondsPart(p);
            }
        }
    }
    // Seconds beyond 32 bits would not convert; the calendar accepts any
    // (absurd) time part, so such a value is simply held at the limit.
    double const limited = seconds < 4294967295.0 ? seconds : 4294967295.0;
    unsigned const wholeSeconds = static_cast<unsigned>(limited);
    // For "08:30:05.25" the seconds 5.25 split into 5 whole seconds and 5250 % 1000 = 250 ms. The
    // limit above keeps the product well inside 64 bits.
    unsigned const milliseconds = static_cast<unsigned>(static_cast<unsigned long long>(limited * 1000.0) % 1000);
    CZVTimestamp timestamp;
    if (!timestamp.SetDateAndHHMMSSFFF(year, month, day, hours, minutes, wholeSeconds, milliseconds)) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_INVALID_DATE);
        return false;
    }
    SetFixed<uint64_t>(ET_DATE_AND_TIME, static_cast<uint64_t>(timestamp.GetVMTimeMS()));
    return true;
}

bool CValueLiteral::StringToPointer(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    char const* p = text != nullptr ? text : "";
    CValueType prefix;
    prefix.ParseTypePrefix(p);
    // NULL, in any case, is the one pointer value that can be written as text. The type named by a
    // prefix is not consulted.
    if (!EqualsIgnoringCase(p, "NULL")) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, text != nullptr ? text : "", "POINTER");
        return false;
    }
    PointerValue null;
    null.SetNull();
    SetFixed(ET_POINTER, null);
    return true;
}

bool CValueLiteral::StringToType(CErrorLog& log, ErrorLocation const& location, char const* text)
{
    ClearValue();
    char const* const whole = text != nullptr ? text : "";
    char const* p = whole;
    CValueType prefix;
    prefix.ParseTypePrefix(p);
    char const* const name = p;
    while (IsAsciiLetter(*p) || *p == '_')
        ++p;
    // The name runs over letters and "_" and ends at anything else, such as the "[" of a length. A
    // name FindType does not know comes back as Undefined and is refused.
    ElementaryType const type = CValueType::FindType(std::string(name, p));
    bool valid = type != ET_UNDEFINED;
    unsigned long long length = 0;
    if (valid && *p == '[') {
        for (++p; *p != '\0' && *p != ']'; ++p) {
            if (!IsDecimalDigit(*p)) {
                valid = false;
                break;
            }
            // Testing after each digit stops the number before it can overflow: 65535 passes,
            // 65536 is refused. "STRING[80]" yields the type STRING with length 80; without
            // brackets the length is 0.
            length = length * 10 + static_cast<unsigned>(*p - '0');
            // A declared length is 16 bits wide.
            if (length > 0xFFFF) {
                valid = false;
                break;
            }
        }
    }
    if (!valid) {
        log.LogError(location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, whole, "TYPE");
        return false;
    }
    CVMTypeValue value;
    value.m_ElementType = static_cast<uint8_t>(type);
    value.m_Length = static_cast<uint16_t>(length);
    SetFixed(ET_TYPE, value);
    return true;
}

void CValueLiteral::SetFromJSONValue(JSONValue const* json)
{
    ClearValue();
    // A null pointer leaves the value Undefined, which tells it apart from an empty JSON string,
    // stored as an empty WSTRING.
    if (json == nullptr)
        return;
    double number = 0.0;
    if (json->GetNumericValue(number)) {
        SetFixed(ET_LREAL, number);
        return;
    }
    if (json->IsBoolean()) {
        SetFixed<uint8_t>(ET_BOOL, json->CastToBoolean() ? 1 : 0);
        return;
    }
    std::string text;
    // A JSON string gives its own value; other kinds are written out through Evaluate and that
    // text is kept. The cast distinguishes the two.
    if (JSONValueString const* string = dynamic_cast<JSONValueString const*>(json)) {
        text = string->GetValue();
    } else {
        CTextOutputString out;
        json->Evaluate(out);
        text = out.GetString();
    }
    // Here the copy is made from char data with a count in bytes, unlike the call in
    // StringToWString, which passes finished UTF-16 units and their number.
    TakeUtf16String(Utf16StringCopy(text.data(), static_cast<unsigned>(text.size())), ET_WSTRING);
}
