/*
 * Adds SQL behaviour to the value class: building values from literals, printing them, casting and
 * joining them, and ordering them. Setters and converters of CValue do the storage work, with
 * ET_UNDEFINED as NULL throughout. AddString and Concatenate both go through JoinWhole, which
 * builds a new string that then replaces the old payload. GetDisplayText falls back on
 * GetAsSqlLiteral, and GetDisplayTextWidth on GetDisplayText, so a change to the literal form also
 * shows in displayed text and in some widths.
 */
#include "SqlValue.h"

#include <cmath>

#include "CommonModelModule.h"
#include "DataFormatSettings.h"
#include "ErrorLog.h"
#include "ParseToken.h"
#include "SqlParseContext.h"
#include "StringFromValue.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "Utf8String.h"
#include "ZVUtf8.h"

CSqlValue::CSqlValue(bool value)
{
    SetBool(value);
}

CSqlValue::CSqlValue(int32_t value, ElementaryType type)
{
    SetInteger(value, type);
}

CSqlValue::CSqlValue(uint32_t value, ElementaryType type)
{
    SetInteger(static_cast<long long>(value), type);
}

CSqlValue::CSqlValue(int64_t value, ElementaryType type)
{
    SetInteger(value, type);
}

// Values above the signed range pass as the same 64 bits: 18446744073709551615 arrives as -1, and
// only the type tells that it is unsigned.
CSqlValue::CSqlValue(uint64_t value, ElementaryType type)
{
    SetInteger(static_cast<long long>(value), type);
}

CSqlValue::CSqlValue(float value)
{
    SetFloat(value);
}

CSqlValue::CSqlValue(double value)
{
    SetDouble(value);
}

// A null pointer gives an empty string, not NULL.
CSqlValue::CSqlValue(char const* utf8, ElementaryType type)
{
    SetString(utf8 != nullptr ? utf8 : "", type == ET_STRING ? ET_STRING : ET_WSTRING);
}

CSqlValue::CSqlValue(std::string const& utf8, ElementaryType type)
{
    SetString(utf8, type == ET_STRING ? ET_STRING : ET_WSTRING);
}

namespace {

// a followed by as much of b as a string holds: a result past the longest
// string is cut before the character that no longer fits whole, never
// inside it (a UTF-8 continuation byte or a UTF-16 low surrogate does not
// begin the part left out), and cut tells so. A text cut before (cut set
// on entry) is complete: nothing of b follows it, though a shorter
// character of b would fit in the room the dropped one left.
template <typename String, typename IsContinuation>
String* JoinWhole(String const* a, String const* b, String* (*left)(String const*, int),
                  String* (*concat)(String const*, String const*), void (*release)(String*),
                  IsContinuation isContinuation, bool& cut)
{
    // A null string counts as empty.
    unsigned const lengthA = a != nullptr ? a->m_Length : 0;
    unsigned const lengthB = b != nullptr ? b->m_Length : 0;
    if (cut)
        return concat(a, nullptr);
    if (lengthA + lengthB <= ZV_IEC_STRING_MAX_LENGTH)
        return concat(a, b);
    cut = true;
    // The room left in units. It is less than lengthB here, so b->m_Data[keep], the first unit
    // left out, exists. With room for 2 bytes and b = "a" plus a three-byte character, unit 2 is a
    // continuation byte and unit 1 a lead byte, so keep drops to 1 and only "a" is joined.
    unsigned keep = ZV_IEC_STRING_MAX_LENGTH - lengthA;
    while (keep > 0 && isContinuation(b->m_Data[keep]))
        --keep;
    String* part = left(b, static_cast<int>(keep));
    String* joined = concat(a, part);
    // Only the temporary part is released; a and b stay with the caller, who also gets the joined
    // string.
    release(part);
    return joined;
}

Utf8String* JoinWholeUtf8(Utf8String const* a, Utf8String const* b, bool& cut)
{
    // In UTF-8 the bytes of the form 10xxxxxx continue a character.
    return JoinWhole(a, b, Utf8StringLeft, Utf8StringConcat, Utf8StringFree,
                     [](unsigned char unit) { return (unit & 0xC0) == 0x80; }, cut);
}

Utf16String* JoinWholeUtf16(Utf16String const* a, Utf16String const* b, bool& cut)
{
    // 0xDC00 to 0xDFFF is the second half of a surrogate pair, so a cut there would split the
    // pair.
    return JoinWhole(a, b, Utf16StringLeft, Utf16StringConcat, Utf16StringFree,
                     [](uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }, cut);
}

// Whether decimal digits (a "+" before them allowed) name a number above
// LINT's greatest value that ULINT still holds: such a literal reads as
// ULINT, so that every ULINT value can be written as a literal.
bool IsBeyondLintOnly(std::string const& text)
{
    size_t first = text.empty() || text[0] != '+' ? 0 : 1;
    // Leading zeros go, because the comparison below relies on length; the last digit stays even
    // if it is 0.
    while (first + 1 < text.size() && text[first] == '0')
        ++first;
    std::string const digits = text.substr(first);
    // Without leading zeros the longer number is the greater, and at equal length the text order
    // is the numeric order.
    auto const above = [&](std::string const& bound) {
        return digits.size() != bound.size() ? digits.size() > bound.size() : digits > bound;
    };
    // 9223372036854775807 gives false, 9223372036854775808 and 18446744073709551615 give true, one
    // more gives false again. A "-" is not a digit, so negative text gives false.
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
           above("9223372036854775807") && !above("18446744073709551615");
}

} // namespace

void CSqlValue::AddString(std::string const& utf8)
{
    // Unlike Concatenate, this does not keep NULL: a NULL value becomes an empty WSTRING and then
    // takes the text.
    if (m_Type != ET_WSTRING) {
        std::string text;
        GetStringValue(text);
        SetString(text, ET_WSTRING);
    }
    Utf16String* tail = Utf16StringCopy(utf8.c_str(), static_cast<unsigned>(utf8.size()));
    bool cut = false;
    Utf16String* joined = JoinWholeUtf16(GetUtf16String(), tail, cut);
    // The joined string is separate from its parts, so the tail can go before the value takes the
    // result.
    Utf16StringFree(tail);
    SetWString(joined);
}

bool CSqlValue::SetFromToken(CErrorLog& log, CParseToken const& token)
{
    switch (token.Type()) {
    case SqlRW_NULL:
        SetUndefined();
        return true;
    case SqlRW_TRUE:
        SetBool(true);
        return true;
    case SqlRW_FALSE:
        SetBool(false);
        return true;
    case SqlTokenInteger:
        // Other integers pass ET_UNDEFINED and so ask for no particular type; a failed parse is
        // returned to the caller.
        return StringToInteger(log, token.Location(), token.Text().c_str(),
                               IsBeyondLintOnly(token.Text()) ? ET_ULINT : ET_UNDEFINED);
    case SqlTokenReal:
        return StringToReal(log, token.Location(), token.Text().c_str(), ET_UNDEFINED);
    default:
        return true;
    }
}

void CSqlValue::GetAsSqlLiteral(CTextOutput& out) const
{
    switch (m_Type) {
    case ET_UNDEFINED:
        out.Print("NULL");
        break;
    case ET_LREAL:
        // "%g" keeps six significant digits: 1234567.0 prints as 1.23457e+06. REAL does not come
        // here but goes through the default branch.
        out.Print("%g", GetLREAL());
        break;
    case ET_TIME:
        StringFromValue::SqlLiteralFromTIME(GetLINT(), out);
        break;
    case ET_TIME_OF_DAY:
        out.Print("TIME '");
        GetAsText(nullptr, out);
        out.Print("'");
        break;
    case ET_DATE:
        out.Print("DATE '");
        GetDateAsText(out);
        out.Print("'");
        break;
    case ET_DATE_AND_TIME:
        out.Print("TIMESTAMP '");
        GetDateAndTimeAsText(' ', out);
        out.Print("'");
        break;
    case ET_WSTRING: {
        Utf16String const* s = GetUtf16String();
        out.PrintSQLStringLiteral(s != nullptr ? s->m_Data : nullptr, s != nullptr ? s->m_Length : 0);
        break;
    }
    default:
        GetAsText(nullptr, out);
        break;
    }
}

void CSqlValue::GetDisplayText(CDataFormatSettings const* settings, CTextOutput& out) const
{
    switch (m_Type) {
    case ET_STRING:
    case ET_WSTRING: {
        std::string text;
        GetStringValue(text);
        // The text is passed as an argument, not as the format, so a "%" in it prints as it
        // stands.
        out.Print("%s", text.c_str());
        break;
    }
    case ET_DATE_AND_TIME:
    case ET_DATE:
    case ET_TIME_OF_DAY: {
        // The value converter formats with the settings' patterns, locale and
        // zone, and falls back to the plain text without settings.
        CValue text(*this);
        // The conversion changes its value in place, hence the copy. Its messages are dropped and
        // its result is not tested, as this method has no way to report failure.
        CErrorLogToNull log;
        text.ChangeTypeToDisplayWString(settings, log, ErrorLocationNull());
        std::string utf8;
        text.GetStringValue(utf8);
        out.Print("%s", utf8.c_str());
        break;
    }
    // NULL thus shows as the word NULL, and TIME in its SQL literal form.
    default:
        GetAsSqlLiteral(out);
        break;
    }
}

unsigned int CSqlValue::GetDisplayTextWidth() const
{
    // The signed integer widths leave room for the minus sign: -128 takes 4, -32768 takes 6,
    // -2147483648 takes 11. Strings are measured from their content, so a surrogate pair counts as
    // one.
    switch (m_Type) {
    case ET_BOOL: return 4;
    case ET_SINT: return 4;
    case ET_USINT: return 3;
    case ET_BYTE: return 5;
    case ET_INT: return 6;
    case ET_UINT: return 5;
    case ET_WORD: return 7;
    case ET_DINT: return 11;
    case ET_UDINT: return 10;
    case ET_DWORD: return 11;
    case ET_LINT: return 20;
    case ET_ULINT: return 20;
    case ET_LWORD: return 19;
    case ET_TIME_OF_DAY: return 12;
    case ET_DATE: return 10;
    case ET_DATE_AND_TIME: return 23;
    case ET_STRING: {
        Utf8String const* s = GetUtf8String();
        return s != nullptr ? zv_utf32len_of_utf8(s->m_Data, s->m_Length, 0xFFFFFFFFu) : 0;
    }
    case ET_WSTRING: {
        Utf16String const* s = GetUtf16String();
        return s != nullptr ? zv_utf32len_of_utf16(s->m_Data, s->m_Length, 0xFFFFFFFFu) : 0;
    }
    // REAL, LREAL, TIME and NULL among others have no fixed width: the text is really printed and
    // its bytes counted, which gives 4 for NULL.
    default: {
        CTextOutputString text;
        GetDisplayText(nullptr, text);
        return static_cast<unsigned int>(text.GetString().size());
    }
    }
}

bool CSqlValue::ChangeTypeToSqlInterval(CErrorLog& log, ErrorLocation const& location)
{
    // The string test comes first and short-circuits, so a refused string never reaches the
    // converter and keeps its value. The three casts below work the same way.
    return !IsTypeOf(ET_ANY_STRING) && ChangeTypeToTIME(log, location);
}

bool CSqlValue::ChangeTypeToSqlTime(CErrorLog& log, ErrorLocation const& location)
{
    return !IsTypeOf(ET_ANY_STRING) && ChangeTypeToTOD(log, location);
}

bool CSqlValue::ChangeTypeToSqlDate(CErrorLog& log, ErrorLocation const& location)
{
    return !IsTypeOf(ET_ANY_STRING) && ChangeTypeToDATE(log, location);
}

bool CSqlValue::ChangeTypeToSqlTimestamp(CErrorLog& log, ErrorLocation const& location)
{
    return !IsTypeOf(ET_ANY_STRING) && ChangeTypeToDT(log, location);
}

bool CSqlValue::Concatenate(CErrorLog& log, ErrorLocation const& location, CSqlValue const& right)
{
    // A single step has no earlier cut to respect and does not report its own.
    bool cut = false;
    return Concatenate(log, location, right, cut);
}

bool CSqlValue::Concatenate(CErrorLog& log, ErrorLocation const& location, CSqlValue const& right, bool& cut)
{
    // NULL is tested before the types, so NULL || 5 is NULL and not a type error.
    if (m_Type == ET_UNDEFINED)
        return true;
    if (right.m_Type == ET_UNDEFINED) {
        SetUndefined();
        return true;
    }
    bool const leftString = m_Type == ET_STRING || m_Type == ET_WSTRING;
    bool const rightString = right.m_Type == ET_STRING || right.m_Type == ET_WSTRING;
    if (!leftString || !rightString) {
        log.LogError(location, g_CommonModelModule, CM_MSG_SQL_OPERATOR_NOT_SUPPORTED, "||", GetTypeName(false),
                     right.GetTypeName(false));
        return false;
    }
    if (m_Type == ET_STRING && right.m_Type == ET_STRING) {
        // The join is complete before the old payload is replaced, so the right operand may be
        // this same value.
        TakeUtf8String(JoinWholeUtf8(GetUtf8String(), right.GetUtf8String(), cut));
        return true;
    }
    // From here on at least one side is a WSTRING, so a STRING on the left is widened in place.
    if (m_Type == ET_STRING && !ChangeTypeToWSTRING(log, location))
        return false;
    if (right.m_Type == ET_STRING) {
        // The right operand is const, so a copy of it is widened.
        CValue wide(right);
        if (!wide.ChangeTypeToWSTRING(log, location))
            return false;
        TakeUtf16String(JoinWholeUtf16(GetUtf16String(), wide.GetUtf16String(), cut), ET_WSTRING);
        return true;
    }
    TakeUtf16String(JoinWholeUtf16(GetUtf16String(), right.GetUtf16String(), cut), ET_WSTRING);
    return true;
}

namespace {

// Only REAL and LREAL can hold a NaN; every other type gives false.
bool IsNaN(CSqlValue const& value)
{
    if (value.GetType() == ET_REAL)
        return std::isnan(value.GetREAL());
    return value.GetType() == ET_LREAL && std::isnan(value.GetLREAL());
}

} // namespace

bool CSqlValue::CompareValue::operator()(CSqlValue const& a, CSqlValue const& b) const
{
    bool const aNaN = IsNaN(a);
    bool const bNaN = IsNaN(b);
    // With a NaN on one side, a is less only if the NaN is b: 5 before NaN is true, NaN before 5
    // false, and NULL comes before NaN too. Two NaNs are ordered by type code, so two of the same
    // type are equivalent. A plain "<" is false both ways for a NaN, which would make it
    // equivalent to every number and break sorted containers.
    if (aNaN || bNaN)
        return aNaN && bNaN ? a.GetType() < b.GetType() : bNaN;
    return a.LessThan(b);
}
