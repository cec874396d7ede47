// In-place conversion of logic values between elementary types: the rules of
// the CONVERT and TRUNCATE instructions, of the conversion and BCD built-in
// functions and of operator promotion.
//
// Floating-point sources never reach a C++ float-to-integer cast with a value
// the target cannot hold: NaN gives 0 and out-of-range values saturate before
// any cast.
#include "ValueConvert.h"

#include "DataFormatSettings.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "TextOutputToUtf8String.h"
#include "Utf8String.h"
#include "detail/VMTimeUnits.h"
#include "ZVUtf8.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// ConvertToReal narrows a double to float with a plain cast. With IEEE 754 types a value such as
// 1e300 becomes infinity; without them C++ leaves the result of that cast undefined.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "LREAL to REAL relies on IEEE 754 overflow to infinity");

namespace {

using VMTimeUnits::MsPerDay;
// A string source is parsed from its first bytes only.
constexpr size_t MaxParsedTextBytes = 63;
// 100-ns timestamp units.
constexpr long long UnitsPerMs = 10000LL;
// 86,400 seconds of 10,000,000 units each, which equals 86,400,000 ms times UnitsPerMs.
constexpr long long UnitsPerDay = 864000000000LL;

// Groups type codes by how their payload must be read, so that a converter can treat a whole group
// alike. Signed and Unsigned are kept apart because the same 64 bits mean different numbers in
// each.
enum class SourceKind {
    Signed,     // SINT, INT, DINT, LINT, TIME
    Unsigned,   // BOOL, unsigned integers, bit strings, TOD, DATE, DT
    Character,  // CHAR, WCHAR
    Real,       // REAL, LREAL
    String,     // STRING, WSTRING
    Other,      // Undefined, POINTER, COMPOSITE, COMPOSITE_STRING, TYPE, unknown codes
};

// A type code that is not listed falls to Other, which the converters switching on the kind refuse
// with a message. A new elementary type therefore has to be entered here before they accept it as
// a source.
SourceKind KindOf(ElementaryType t)
{
    switch (t) {
    case ET_SINT:
    case ET_INT:
    case ET_DINT:
    case ET_LINT:
    case ET_TIME:
        return SourceKind::Signed;
    case ET_BOOL:
    case ET_USINT:
    case ET_BYTE:
    case ET_UINT:
    case ET_WORD:
    case ET_UDINT:
    case ET_DWORD:
    case ET_ULINT:
    case ET_LWORD:
    case ET_TIME_OF_DAY:
    case ET_DATE:
    case ET_DATE_AND_TIME:
        return SourceKind::Unsigned;
    case ET_CHAR:
    case ET_WCHAR:
        return SourceKind::Character;
    case ET_REAL:
    case ET_LREAL:
        return SourceKind::Real;
    case ET_STRING:
    case ET_WSTRING:
        return SourceKind::String;
    default:
        return SourceKind::Other;
    }
}

// TIME, the date types and BOOL count as integral as well, since their payloads are plain
// integers.
bool IsIntegral(SourceKind k)
{
    return k == SourceKind::Signed || k == SourceKind::Unsigned || k == SourceKind::Character;
}

// The stored number of an integral value as 64 bits: sign-extended from the
// signed types, zero-extended from the others (BOOL gives 0 or 1).
uint64_t IntegerBits(CValueLiteral const& v)
{
    // Extending the sign here lets one cut in SetIntegerBits serve all widths: SINT -1 becomes 64
    // one bits, which read as -1 in a LINT and as 65535 in a UINT, while USINT 255 stays 255.
    // Callers must have checked that the type is integral, because the default branch reads
    // whatever payload there is as 64 bits.
    switch (v.GetType()) {
    case ET_BOOL:
        return v.GetBool() ? 1 : 0;
    case ET_SINT:
        return static_cast<uint64_t>(static_cast<int64_t>(v.GetSINT()));
    case ET_INT:
        return static_cast<uint64_t>(static_cast<int64_t>(v.GetINT()));
    case ET_DINT:
        return static_cast<uint64_t>(static_cast<int64_t>(v.GetDINT()));
    case ET_USINT:
    case ET_BYTE:
    case ET_CHAR:
        return v.GetUSINT();
    case ET_UINT:
    case ET_WORD:
    case ET_WCHAR:
        return v.GetUINT();
    case ET_UDINT:
    case ET_DWORD:
    case ET_TIME_OF_DAY:
    case ET_DATE:
        return v.GetUDINT();
    default:   // LINT, ULINT, LWORD, TIME, DATE_AND_TIME
        return v.GetULINT();
    }
}

// The stored bits of an integral value, zero-extended from its width.
uint64_t PayloadBits(CValueLiteral const& v)
{
    // Differs from IntegerBits for negative numbers: SINT -1 gives 0xFF here, not 64 one bits.
    // BCDToInt needs this form, as extended sign bits would otherwise show up as extra digits.
    switch (v.GetSize()) {
    case 1:
        return v.GetUSINT();
    case 2:
        return v.GetUINT();
    case 4:
        return v.GetUDINT();
    default:
        return v.GetULINT();
    }
}

// Whatever is not REAL is read as LREAL, so the caller must know that the value is one of the two.
// Widening a REAL to double is exact.
double RealValue(CValueLiteral const& v)
{
    return v.GetType() == ET_REAL ? static_cast<double>(v.GetREAL()) : v.GetLREAL();
}

// Nearest integer, halves to the even neighbour, whatever the floating-point
// rounding mode. Infinities and NaN pass through.
double RoundHalfEven(double x)
{
    // The remainder of an infinity is NaN. Without this exit an infinity would later saturate to 0
    // instead of to the limit of the target type.
    if (!std::isfinite(x))
        return x;
    // std::remainder measures from the nearest integer and takes the even one on a tie. For 2.5 it
    // gives 0.5 and the result is 2; for 3.5 it gives -0.5 and the result is 4; for 2.75 it gives
    // -0.25 and the result is 3.
    return x - std::remainder(x, 1.0);
}

// Saturating conversions of an integral (or to-be-truncated) double: NaN
// gives 0, values beyond the range the nearest limit.
int32_t SaturateToInt32(double x)
{
    // NaN compares false with both limits, so without this test it would reach the cast, whose
    // result is then undefined.
    if (std::isnan(x))
        return 0;
    // Both 32-bit limits are exact as doubles, so whatever passes the two tests fits after the
    // cast drops its fraction.
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

uint32_t SaturateToUInt32(double x)
{
    // Negative input gives 0 and does not wrap: -5.0 becomes 0, whereas an integer source of -5
    // keeps its low bits.
    if (std::isnan(x) || x <= 0.0)
        return 0;
    if (x >= 4294967295.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(x);
}

int64_t SaturateToInt64(double x)
{
    if (std::isnan(x))
        return 0;
    // The largest int64_t, 2^63 - 1, has no exact double, so the test is against 2^63 itself; the
    // next double below it is 2^63 - 1024 and fits.
    if (x >= 9223372036854775808.0)   // 2^63
        return std::numeric_limits<int64_t>::max();
    // The comparison is strict because -2^63 is an exact double and a valid int64_t, so the cast
    // can take it.
    if (x < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

uint64_t SaturateToUInt64(double x)
{
    if (std::isnan(x) || x <= 0.0)
        return 0;
    // Tested against 2^64 for the same reason as in SaturateToInt64: the largest uint64_t is not
    // exact as a double, and the next double below 2^64 fits.
    if (x >= 18446744073709551616.0)   // 2^64
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

// Milliseconds since midnight of a signed count of milliseconds, wrapped into
// the day (so one hour before midnight is 23:00).
uint32_t TimeOfDayFromSigned(int64_t ms)
{
    // The % operator keeps the sign of the dividend, hence the correction below: -3,600,000 leaves
    // -3,600,000, and adding a day gives 82,800,000, which is 23:00. An exact negative multiple of
    // a day leaves 0 and needs no correction.
    int64_t r = ms % static_cast<int64_t>(MsPerDay);
    if (r < 0)
        r += static_cast<int64_t>(MsPerDay);
    return static_cast<uint32_t>(r);
}

// The first code unit of a string, 0 when it is empty (or absent).
template <typename S> unsigned long long FirstUnit(S const* s)
{
    // No decoding takes place: a STRING gives its first byte, so "é" (bytes C3 A9) gives 0xC3, and
    // a WSTRING gives its first 16-bit unit.
    return (s != nullptr && s->m_Length > 0) ? s->m_Data[0] : 0u;
}

// The first character of a string decoded to its code point, 0 when the
// string is empty (or absent).
template <typename S, typename Unit> int FirstCodePoint(S const* s, int (*decode)(Unit const*&, Unit const*))
{
    if (s == nullptr || s->m_Length == 0)
        return 0;
    // The decoder advances the pointer it is given, so it gets a local copy. The end pointer keeps
    // it inside the string when a sequence is cut short.
    Unit const* p = s->m_Data;
    return decode(p, s->m_Data + s->m_Length);
}

// Types BCDToInt and IntToBCD read and write: the integral types of a fixed
// width other than BOOL.
bool IsBCDType(ElementaryType t)
{
    return t != ET_BOOL && IsIntegral(KindOf(t));
}

} // namespace

// --- Reporting ------------------------------------------------------------------

bool CValueConvert::ConversionNotSupported(CErrorLog& log, ErrorLocation const& location, ElementaryType target) const
{
    log.LogError(location, g_61131VMModule, ZVVM_MSG_CONVERSION_NOT_SUPPORTED, GetTypeName(false),
                 CValueType::GetTypeName(target, false));
    // Returning false lets a converter report and fail in one return statement. The method is
    // const, so a conversion refused this way leaves the value as it was.
    return false;
}

// For targets that are refused whatever the source type is, so the message names the target alone.
bool CValueConvert::TargetNotSupported(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    log.LogError(location, g_61131VMModule, ZVVM_MSG_CONVERSION_TO_TYPE_NOT_SUPPORTED,
                 CValueType::GetTypeName(target, false));
    return false;
}

void CValueConvert::SetIntegerBits(ElementaryType t, unsigned long long bits)
{
    // The width comes from the target type and higher bits are dropped without a message: 70000
    // stored as INT becomes 4464. The bits arrive by value, so callers may compute them from the
    // payload that is being replaced.
    switch (CValueType::GetSize(t)) {
    case 1:
        SetFixed<uint8_t>(t, static_cast<uint8_t>(bits));
        break;
    case 2:
        SetFixed<uint16_t>(t, static_cast<uint16_t>(bits));
        break;
    case 4:
        SetFixed<uint32_t>(t, static_cast<uint32_t>(bits));
        break;
    default:
        SetFixed<uint64_t>(t, static_cast<uint64_t>(bits));
        break;
    }
}

// --- Dispatch ---------------------------------------------------------------------

bool CValueConvert::ChangeType(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // This must come before the switch: types without a converter, such as POINTER or COMPOSITE,
    // would otherwise be refused even when the value already has the wanted type.
    if (m_Type == target)
        return true;
    switch (target) {
    case ET_BOOL:
        return ChangeTypeToBOOL(log, location);
    case ET_SINT:
        return ChangeTypeToSINT(log, location);
    case ET_USINT:
    case ET_BYTE:
        return ChangeTypeToUSINT(log, location, target);
    case ET_INT:
        return ChangeTypeToINT(log, location);
    case ET_UINT:
    case ET_WORD:
        return ChangeTypeToUINT(log, location, target);
    case ET_DINT:
        return ChangeTypeToDINT(log, location);
    case ET_UDINT:
    case ET_DWORD:
        return ChangeTypeToUDINT(log, location, target);
    case ET_LINT:
        return ChangeTypeToLINT(log, location);
    case ET_ULINT:
    case ET_LWORD:
        return ChangeTypeToULINT(log, location, target);
    case ET_REAL:
        return ChangeTypeToREAL(log, location);
    case ET_LREAL:
        return ChangeTypeToLREAL(log, location);
    case ET_TIME:
        return ChangeTypeToTIME(log, location);
    case ET_TIME_OF_DAY:
        return ChangeTypeToTOD(log, location);
    case ET_DATE:
        return ChangeTypeToDATE(log, location);
    case ET_DATE_AND_TIME:
        return ChangeTypeToDT(log, location);
    case ET_STRING:
        return ChangeTypeToSTRING(log, location);
    case ET_WSTRING:
        return ChangeTypeToWSTRING(log, location);
    // CHAR and WCHAR have converters of their own because a string gives its first character and a
    // BOOL gives 'T' or 'F'. ChangeTypeToUSINT also accepts CHAR, but would parse the string as a
    // number and turn TRUE into 1.
    case ET_CHAR:
        return ChangeTypeToChar(log, location);
    case ET_WCHAR:
        return ChangeTypeToWChar(log, location);
    default:
        // Undefined, POINTER and COMPOSITE from another type, COMPOSITE_STRING,
        // TYPE, the generic categories and unassigned codes.
        return TargetNotSupported(log, location, target);
    }
}

// --- Strings as sources ------------------------------------------------------------

bool CValueConvert::ConvertFromString(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // Shared by the converters for a STRING or WSTRING source. It works on a UTF-8 copy, lets the
    // parser for the target fill this value, and then corrects the type if the parser left another
    // one. Text beyond the byte limit has no influence on the result.
    std::string text;
    GetStringValue(text);
    if (text.size() > MaxParsedTextBytes)
        text.resize(MaxParsedTextBytes);

    // The parsers clear the value first; text is our own copy.
    bool ok;
    // The character targets are parsed as the unsigned integer of their width, so the value comes
    // back as USINT or UINT; the type check after the parse then turns it into CHAR or WCHAR.
    switch (target) {
    case ET_BOOL:
        ok = StringToBool(log, location, text.c_str());
        break;
    case ET_CHAR:
        ok = StringToInteger(log, location, text.c_str(), ET_USINT);
        break;
    case ET_WCHAR:
        ok = StringToInteger(log, location, text.c_str(), ET_UINT);
        break;
    case ET_REAL:
    case ET_LREAL:
        ok = StringToReal(log, location, text.c_str(), target);
        break;
    case ET_TIME:
        ok = StringToTime(log, location, text.c_str());
        break;
    case ET_TIME_OF_DAY:
        ok = StringToTimeOfDay(log, location, text.c_str());
        break;
    case ET_DATE:
        ok = StringToDate(log, location, text.c_str());
        break;
    case ET_DATE_AND_TIME:
        ok = StringToDateAndTime(log, location, text.c_str());
        break;
    default:   // the integer and bit-string types
        ok = StringToInteger(log, location, text.c_str(), target);
        break;
    }
    // The original text may already be gone at this point, because the parsers clear the value
    // first. Callers that need it after a failure must keep a copy.
    if (!ok)
        return false;
    // A type prefix in the text ("DINT#70000" read as INT) may have chosen
    // another type: the parsed value is converted on to the target.
    if (m_Type != target) {
        // Guards against endless recursion: if the value were still a string, ChangeType would
        // lead straight back into this method. With "DINT#70000" and target INT the value is a
        // DINT here, and the next conversion cuts it to 4464.
        if (KindOf(m_Type) == SourceKind::String || KindOf(m_Type) == SourceKind::Other)
            return ConversionNotSupported(log, location, target);
        return ChangeType(log, location, target);
    }
    return true;
}

bool CValueConvert::ChangeTextToNumber(CErrorLog& log, ErrorLocation const& location)
{
    // A value that is not a string counts as success and stays as it is, even when it is not a
    // number. The caller still has to check the type it gets.
    if (KindOf(m_Type) != SourceKind::String)
        return true;
    // The whole text, however long: a cut could change the number.
    std::string text;
    GetStringValue(text);
    return StringToNumber(log, location, text.c_str());
}

// --- BOOL -----------------------------------------------------------------------------

bool CValueConvert::ChangeTypeToBOOL(CErrorLog& log, ErrorLocation const& location)
{
    bool b;
    switch (KindOf(m_Type)) {
    case SourceKind::Signed:
    case SourceKind::Unsigned:
        // The test covers the whole number and not a cut part of it, so 256 is TRUE although its
        // low byte is 0.
        b = IntegerBits(*this) != 0;
        break;
    case SourceKind::Character: {
        uint64_t const c = IntegerBits(*this);
        // The comparison is exact: a lower-case 't' gives FALSE, as does each character not
        // listed. 'T' and 'F' match what ConvertToCharacter writes for a BOOL, so that round trip
        // keeps the value.
        b = c == 'T' || c == '1' || c == 'Y' || c == 'y';
        break;
    }
    case SourceKind::Real:
        // There is no rounding first, so 0.3 is TRUE. NaN compares unequal to 0.0 and is TRUE as
        // well, while negative zero is FALSE.
        b = RealValue(*this) != 0.0;
        break;
    case SourceKind::String:
        return ConvertFromString(log, location, ET_BOOL);
    default:
        return ConversionNotSupported(log, location, ET_BOOL);
    }
    SetFixed<uint8_t>(ET_BOOL, b ? 1 : 0);
    return true;
}

// --- Integers, bit strings and characters -------------------------------------

bool CValueConvert::ConvertToInteger(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // The common path to the integer, bit-string and character types. Integral sources are cut to
    // the target's width, floating-point ones are rounded and clamped, strings are parsed, and the
    // rest is refused with a message.
    if (m_Type == target)
        return true;
    switch (KindOf(m_Type)) {
    case SourceKind::Signed:
    case SourceKind::Unsigned:
    case SourceKind::Character:
        // The argument is read in full before SetIntegerBits replaces the payload. There is no
        // range check and so no failure: DINT 70000 becomes INT 4464, and SINT -1 becomes UDINT
        // 4294967295.
        SetIntegerBits(target, IntegerBits(*this));
        return true;
    case SourceKind::Real: {
        // Rounding comes before clamping, so 2.5 gives 2 and 3.5 gives 4. Truncate removes the
        // fraction beforehand when rounding is not wanted.
        double const r = RoundHalfEven(RealValue(*this));
        uint64_t bits;
        // The clamp works at 32 or 64 bits, chosen by signedness and size; SetIntegerBits then
        // cuts to the real width. REAL 300.0 to SINT passes the 32-bit clamp unchanged and ends as
        // 44, the same as from a DINT of 300.
        switch (target) {
        case ET_SINT:
        case ET_INT:
        case ET_DINT:
            bits = static_cast<uint64_t>(static_cast<int64_t>(SaturateToInt32(r)));
            break;
        case ET_LINT:
            bits = static_cast<uint64_t>(SaturateToInt64(r));
            break;
        case ET_ULINT:
        case ET_LWORD:
            bits = SaturateToUInt64(r);
            break;
        default:   // USINT, BYTE, UINT, WORD, UDINT, DWORD, CHAR, WCHAR
            // Negative numbers become 0 for these targets: REAL -5.0 to UINT gives 0, while DINT
            // -5 takes the integral path and gives 65531.
            bits = SaturateToUInt32(r);
            break;
        }
        SetIntegerBits(target, bits);
        return true;
    }
    case SourceKind::String:
        return ConvertFromString(log, location, target);
    default:
        return ConversionNotSupported(log, location, target);
    }
}

bool CValueConvert::ChangeTypeToSINT(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToInteger(log, location, ET_SINT);
}

bool CValueConvert::ChangeTypeToINT(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToInteger(log, location, ET_INT);
}

bool CValueConvert::ChangeTypeToDINT(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToInteger(log, location, ET_DINT);
}

bool CValueConvert::ChangeTypeToLINT(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToInteger(log, location, ET_LINT);
}

bool CValueConvert::ChangeTypeToUSINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // The target is checked because SetIntegerBits takes the stored width from it: a wider type
    // passed here would otherwise be stored without complaint. CHAR is accepted as a plain number,
    // without the character rules of ConvertToCharacter.
    if (target != ET_USINT && target != ET_BYTE && target != ET_CHAR)
        return TargetNotSupported(log, location, target);
    return ConvertToInteger(log, location, target);
}

bool CValueConvert::ChangeTypeToUINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // WCHAR is accepted as a plain 16-bit number; ChangeType sends it to ChangeTypeToWChar
    // instead, which applies the character rules.
    if (target != ET_UINT && target != ET_WORD && target != ET_WCHAR)
        return TargetNotSupported(log, location, target);
    return ConvertToInteger(log, location, target);
}

bool CValueConvert::ChangeTypeToUDINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // DATE and TIME_OF_DAY share this width but are refused here, since their converters also
    // scale or wrap the number.
    if (target != ET_UDINT && target != ET_DWORD)
        return TargetNotSupported(log, location, target);
    return ConvertToInteger(log, location, target);
}

bool CValueConvert::ChangeTypeToULINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    if (target != ET_ULINT && target != ET_LWORD)
        return TargetNotSupported(log, location, target);
    return ConvertToInteger(log, location, target);
}

bool CValueConvert::ChangeTypeToChar(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToCharacter(log, location, ET_CHAR);
}

bool CValueConvert::ChangeTypeToWChar(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToCharacter(log, location, ET_WCHAR);
}

bool CValueConvert::ConvertToCharacter(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // A string of the character's own width gives its first code unit; the
    // other string its first character, decoded.
    bool const narrow = target == ET_CHAR;
    unsigned long long code;
    switch (m_Type) {
    case ET_STRING: {
        Utf8String const* s = GetUtf8String();
        // For the STRING "é" (bytes C3 A9) a CHAR gets the first byte, 0xC3, while a WCHAR gets
        // the decoded code point, 0xE9. An empty string gives 0 in both cases.
        code = narrow ? FirstUnit(s) : static_cast<unsigned long long>(FirstCodePoint(s, zv_decode_utf8));
        break;
    }
    case ET_WSTRING: {
        Utf16String const* s = GetUtf16String();
        // Decoding also joins a surrogate pair into one code point before the cut to a byte. "€"
        // (U+20AC) therefore ends as CHAR 0xAC.
        code = narrow ? static_cast<unsigned long long>(FirstCodePoint(s, zv_decode_utf16)) : FirstUnit(s);
        break;
    }
    case ET_BOOL:
        code = GetBool() ? 'T' : 'F';
        break;
    default:   // the character itself included
        // Numbers become the character with that code, and a CHAR turned into a WCHAR keeps its
        // value. A REAL is rounded and clamped like any other integer target.
        return ConvertToInteger(log, location, target);
    }
    // The string must have been read by now, because storing the code replaces the payload that s
    // pointed into. A code wider than the target loses its high bits.
    SetIntegerBits(target, code);
    return true;
}

// --- REAL and LREAL ---------------------------------------------------------------------

bool CValueConvert::ConvertToReal(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    if (m_Type == target)
        return true;
    // Both floating-point targets share this method; the flag picks the width. Integers with more
    // significant bits than the target holds are rounded without a message: DINT 16777217 becomes
    // REAL 16777216.
    bool const single = target == ET_REAL;
    switch (KindOf(m_Type)) {
    case SourceKind::Signed: {
        int64_t const v = static_cast<int64_t>(IntegerBits(*this));
        if (single)
            SetFixed<float>(ET_REAL, static_cast<float>(v));
        else
            SetFixed<double>(ET_LREAL, static_cast<double>(v));
        return true;
    }
    case SourceKind::Unsigned: {
        // Kept apart from the signed case because the top bit is part of the number here: an LWORD
        // with all bits set gives about 1.8e19, not -1.
        uint64_t const v = IntegerBits(*this);
        if (single)
            SetFixed<float>(ET_REAL, static_cast<float>(v));
        else
            SetFixed<double>(ET_LREAL, static_cast<double>(v));
        return true;
    }
    case SourceKind::Real: {
        // The same type has already returned, so this is a true change between REAL and LREAL.
        // Going through double loses nothing, and the widening direction is exact.
        double const v = RealValue(*this);
        if (single)
            SetFixed<float>(ET_REAL, static_cast<float>(v));   // overflows to infinity
        else
            SetFixed<double>(ET_LREAL, v);
        return true;
    }
    case SourceKind::String:
        return ConvertFromString(log, location, target);
    default:   // characters included
        return ConversionNotSupported(log, location, target);
    }
}

bool CValueConvert::ChangeTypeToREAL(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToReal(log, location, ET_REAL);
}

bool CValueConvert::ChangeTypeToLREAL(CErrorLog& log, ErrorLocation const& location)
{
    return ConvertToReal(log, location, ET_LREAL);
}

// --- Times and dates ------------------------------------------------------------------

bool CValueConvert::ChangeTypeToTIME(CErrorLog& log, ErrorLocation const& location)
{
    switch (KindOf(m_Type)) {
    case SourceKind::Signed:
    case SourceKind::Unsigned:
        // TOD and DT are milliseconds already; a DATE's day count is taken as
        // it is.
        SetFixed<int64_t>(ET_TIME, static_cast<int64_t>(IntegerBits(*this)));
        return true;
    case SourceKind::Real:
        // The fraction is dropped here, not rounded as for the integer types: 1999.9 gives 1999 ms
        // and -1.5 gives -1 ms. NaN gives 0.
        SetFixed<int64_t>(ET_TIME, SaturateToInt64(std::trunc(RealValue(*this))));
        return true;
    case SourceKind::String:
        return ConvertFromString(log, location, ET_TIME);
    default:
        return ConversionNotSupported(log, location, ET_TIME);
    }
}

bool CValueConvert::ChangeTypeToTOD(CErrorLog& log, ErrorLocation const& location)
{
    uint32_t ms;
    // Switches on the type itself and not on its kind, because the way a count is brought into one
    // day depends on its width and sign.
    switch (m_Type) {
    case ET_TIME_OF_DAY:
        return true;
    case ET_BOOL:
    case ET_USINT:
    case ET_BYTE:
    case ET_UINT:
    case ET_WORD:
        // These types hold at most 65535, a little over 65 seconds, so the count needs no
        // wrapping.
        ms = static_cast<uint32_t>(IntegerBits(*this));
        break;
    case ET_SINT:
    case ET_INT:
    case ET_LINT:
    case ET_TIME:
        // Negative counts wrap into the day rather than leaving it.
        ms = TimeOfDayFromSigned(static_cast<int64_t>(IntegerBits(*this)));
        break;
    case ET_DINT:
    case ET_UDINT:
    case ET_DWORD:
    case ET_DATE:
        ms = GetUDINT() % static_cast<uint32_t>(MsPerDay);
        break;
    case ET_ULINT:
    case ET_LWORD:
    case ET_DATE_AND_TIME:
        // The remainder is taken in 64 bits and narrowed afterwards. Cutting to 32 bits first
        // would drop part of the count and change the time of day.
        ms = static_cast<uint32_t>(GetULINT() % MsPerDay);
        break;
    case ET_REAL:
    case ET_LREAL: {
        // The fraction of a day, exactly: fmod has no rounding error, where
        // the fraction of x / day times day could lose the last millisecond.
        double const within = std::fmod(RealValue(*this), static_cast<double>(MsPerDay));
        // After fmod the value is below one day, so the clamp does not reach its upper limit:
        // 90,000,000.0 leaves 3,600,000, which is 01:00. Negative input ends at midnight here,
        // while a negative TIME wraps back from midnight.
        ms = SaturateToUInt32(within);   // NaN, infinities and negatives give 0
        break;
    }
    case ET_STRING:
    case ET_WSTRING:
        return ConvertFromString(log, location, ET_TIME_OF_DAY);
    default:
        return ConversionNotSupported(log, location, ET_TIME_OF_DAY);
    }
    SetFixed<uint32_t>(ET_TIME_OF_DAY, ms);
    return true;
}

bool CValueConvert::ChangeTypeToDATE(CErrorLog& log, ErrorLocation const& location)
{
    uint32_t days;
    switch (KindOf(m_Type)) {
    case SourceKind::Signed:
    case SourceKind::Unsigned:
        if (m_Type == ET_DATE)
            return true;
        // DATE counts days and DATE_AND_TIME counts milliseconds, so this source alone is divided;
        // the part within the day is lost, and 172,800,001 ms gives day 2. Other integral sources
        // are taken as a day count already.
        if (m_Type == ET_DATE_AND_TIME)
            days = static_cast<uint32_t>(GetULINT() / MsPerDay);
        else
            days = static_cast<uint32_t>(IntegerBits(*this));   // raw low 32 bits
        break;
    case SourceKind::Real:
        // A fraction of a day is dropped, so 1.9 gives day 1. Negative numbers and NaN give day 0.
        days = SaturateToUInt32(std::trunc(RealValue(*this)));
        break;
    case SourceKind::String:
        return ConvertFromString(log, location, ET_DATE);
    default:
        return ConversionNotSupported(log, location, ET_DATE);
    }
    SetFixed<uint32_t>(ET_DATE, days);
    return true;
}

bool CValueConvert::ChangeTypeToDT(CErrorLog& log, ErrorLocation const& location)
{
    uint64_t ms;
    switch (KindOf(m_Type)) {
    case SourceKind::Signed:
    case SourceKind::Unsigned:
        // The day count is widened before it is multiplied: 20,000 days are 1,728,000,000,000 ms,
        // far beyond 32 bits, while even the largest DATE fits in 64 bits. Other integral sources
        // are taken as milliseconds, and a DATE_AND_TIME is stored back unchanged.
        if (m_Type == ET_DATE)
            ms = static_cast<uint64_t>(GetUDINT()) * MsPerDay;   // midnight of that date
        else
            ms = IntegerBits(*this);
        break;
    case SourceKind::Real:
        // Drops a fraction of a millisecond. Negative numbers and NaN give 0, and values from 2^64
        // up give the largest count.
        ms = SaturateToUInt64(std::trunc(RealValue(*this)));
        break;
    case SourceKind::String:
        return ConvertFromString(log, location, ET_DATE_AND_TIME);
    default:
        return ConversionNotSupported(log, location, ET_DATE_AND_TIME);
    }
    SetFixed<uint64_t>(ET_DATE_AND_TIME, ms);
    return true;
}

// --- STRING and WSTRING ---------------------------------------------------------------

bool CValueConvert::ChangeTypeToSTRING(CErrorLog& /*log*/, ErrorLocation const& /*location*/)
{
    Utf8String* text;
    // Each branch builds the new string completely while the old payload still exists, since s
    // points into it; TakeUtf8String comes last. No branch reports an error, which is why log and
    // location stay unnamed.
    switch (m_Type) {
    case ET_STRING:
        return true;
    case ET_WSTRING: {
        Utf16String const* s = GetUtf16String();
        text = Utf8StringCopy(s != nullptr ? s->m_Data : nullptr, s != nullptr ? s->m_Length : 0u);
        break;
    }
    case ET_CHAR: {
        unsigned char const c = GetUSINT();
        text = Utf8StringCopy(&c, 1u);
        break;
    }
    case ET_WCHAR: {
        unsigned short const unit = GetUINT();
        text = Utf8StringCopy(&unit, 1u);
        break;
    }
    // The remaining types, numbers and dates among them, are printed as plain text without format
    // settings. The printing object ends with this block, so the string it hands out has to
    // outlive it until TakeUtf8String runs.
    default: {
        TextOutputToUtf8String out;
        GetAsText(nullptr, out);
        text = out.GetUtf8String();
        break;
    }
    }
    TakeUtf8String(text);
    return true;
}

bool CValueConvert::ChangeTypeToWSTRING(CErrorLog& /*log*/, ErrorLocation const& /*location*/)
{
    Utf16String* text;
    // The same order as in ChangeTypeToSTRING: build from the old payload first, take the result
    // last. CHAR and WCHAR share a branch because both need no more than one UTF-16 unit.
    switch (m_Type) {
    case ET_WSTRING:
        return true;
    case ET_STRING: {
        Utf8String const* s = GetUtf8String();
        text = Utf16StringCopy(s != nullptr ? s->m_Data : nullptr, s != nullptr ? s->m_Length : 0u);
        break;
    }
    case ET_CHAR:
    case ET_WCHAR: {
        // A CHAR's byte reads as Latin-1: its value is the code unit.
        unsigned short const unit = static_cast<unsigned short>(IntegerBits(*this));
        text = Utf16StringCopy(&unit, 1u);
        break;
    }
    default: {
        TextOutputToUtf16String out;
        GetAsText(nullptr, out);
        text = out.GetUtf16String();
        break;
    }
    }
    // The type is passed because TakeUtf16String also serves COMPOSITE_STRING.
    TakeUtf16String(text, ET_WSTRING);
    return true;
}

bool CValueConvert::ChangeTypeToDisplayWString(CDataFormatSettings const* settings, CErrorLog& log,
                                               ErrorLocation const& location)
{
    // Strings are shown as they are, so the settings have no effect on them.
    if (m_Type == ET_WSTRING || m_Type == ET_STRING)
        return ChangeTypeToWSTRING(log, location);

    // Settings are optional. Without them, or for types other than the three handled below, the
    // value gets the plain text from the end of this method.
    if (settings != nullptr) {
        TextOutputToUtf16String out;
        bool formatted = false;
        switch (m_Type) {
        case ET_DATE_AND_TIME: {
            uint64_t const ms = GetULINT();
            // Keeps the multiplication by 10,000 inside a signed 64-bit number. Up to
            // 922,337,203,685,477 ms the value is formatted; a larger one leaves formatted false
            // and falls back to plain text.
            if (ms <= static_cast<uint64_t>(std::numeric_limits<long long>::max() / UnitsPerMs)) {
                settings->FormatDateAndTime(static_cast<long long>(ms) * UnitsPerMs, out);
                formatted = true;
            }
            break;
        }
        case ET_DATE: {
            uint64_t const days = GetUDINT();
            // The same overflow guard for days: 10,675,199 is the largest count whose units still
            // fit. A DATE can hold more, so the test is needed.
            if (days <= static_cast<uint64_t>(std::numeric_limits<long long>::max() / UnitsPerDay)) {
                settings->GetDateFormat().FormatDateTime(settings->GetLocale(), &settings->GetTimeZone(),
                                                         static_cast<long long>(days) * UnitsPerDay, out);
                formatted = true;
            }
            break;
        }
        // No guard is needed here: even the largest 32-bit count times 10,000 is about 4.3e13.
        case ET_TIME_OF_DAY:
            // A time on 1601-01-01.
            settings->GetTimeFormat().FormatDateTime(settings->GetLocale(), &settings->GetTimeZone(),
                                                     static_cast<long long>(GetUDINT()) * UnitsPerMs, out);
            formatted = true;
            break;
        default:
            break;
        }
        // False for types without a format and for counts that were too large; both go on to the
        // plain text below.
        if (formatted) {
            TakeUtf16String(out.GetUtf16String(), ET_WSTRING);
            return true;
        }
    }
    TextOutputToUtf16String out;
    GetAsText(nullptr, out);
    TakeUtf16String(out.GetUtf16String(), ET_WSTRING);
    return true;
}

// --- Truncation and BCD ---------------------------------------------------------------

bool CValueConvert::Truncate(CErrorLog& log, ErrorLocation const& location, ElementaryType target)
{
    // Dropping the fraction first leaves ConvertToInteger nothing to round: 2.7 gives 2 here, but
    // 3 through ChangeType alone, and -2.7 gives -2. Other sources skip this step, so a string
    // follows its parser's rules. If the target is then refused, the value stays truncated.
    if (m_Type == ET_REAL)
        SetFixed<float>(ET_REAL, std::trunc(GetREAL()));
    else if (m_Type == ET_LREAL)
        SetFixed<double>(ET_LREAL, std::trunc(GetLREAL()));
    return ChangeType(log, location, target);
}

bool CValueConvert::BCDToInt(CErrorLog& log, ErrorLocation const& location, ElementaryType source, int digits,
                             ElementaryType result)
{
    // Both types are checked before anything is converted, so a refusal at this stage leaves the
    // value unchanged.
    if (!IsBCDType(source))
        return TargetNotSupported(log, location, source);
    if (!IsBCDType(result))
        return TargetNotSupported(log, location, result);
    // Converting to the source type fixes how many bits count as digits; PayloadBits then reads
    // that width.
    if (!ChangeType(log, location, source))
        return false;
    // A 64-bit payload has 16 nibbles. A larger count would shift by 64 bits or more, which C++
    // leaves undefined.
    if (digits > 16)
        digits = 16;
    uint64_t const bits = PayloadBits(*this);
    uint64_t n = 0;
    // Reads from the highest requested digit down: 0x1234 with 4 digits runs through 1, 12, 123
    // and 1234, and with 2 digits gives 34. The nibble A in 0x1A adds 10, which gives 20. A count
    // of 0 or less skips the loop and gives 0.
    for (int i = digits - 1; i >= 0; --i)
        n = n * 10 + ((bits >> (4 * i)) & 0xF);   // a nibble above 9 counts with its binary value
    // The number is cut to the result type without a message: 1234 stored as USINT becomes 210.
    SetIntegerBits(result, n);
    return true;
}

bool CValueConvert::IntToBCD(CErrorLog& log, ErrorLocation const& location, ElementaryType source, int digits,
                             ElementaryType result)
{
    // As in BCDToInt, both types are checked before the value is touched.
    if (!IsBCDType(source))
        return TargetNotSupported(log, location, source);
    if (!IsBCDType(result))
        return TargetNotSupported(log, location, result);
    if (!ChangeType(log, location, source))
        return false;
    // The 64-bit nibbles variable has room for 16 digits; more would shift past its end.
    if (digits > 16)
        digits = 16;
    // 128 bits hold every ULINT exactly and cannot overflow while the digits
    // are taken off.
    __extension__ typedef __int128 Wide;
    // Signed sources are read as signed so that a negative number stays negative in the wide type;
    // reading it as unsigned would give a huge positive one with other digits.
    Wide v = KindOf(m_Type) == SourceKind::Signed ? static_cast<Wide>(static_cast<int64_t>(IntegerBits(*this)))
                                                  : static_cast<Wide>(IntegerBits(*this));
    // Becomes 10^(digits - 1), the weight of the first digit taken. For a count of 1 or less it
    // stays 1.
    Wide power = 1;
    for (int i = 1; i < digits; ++i)
        power *= 10;
    uint64_t nibbles = 0;
    // Takes digits from the left: 1234 with 4 digits gives 1, 2, 3, 4 and so 0x1234. A number too
    // large for the count is not refused: 12345 with 4 digits starts with 12345 / 1000 = 12 and
    // gives 0xC345.
    for (int i = digits - 1; i >= 0; --i) {
        // For a negative number the mask keeps the low four bits of the negative quotient: -5 with
        // one digit gives 0xB.
        uint64_t const d = static_cast<uint64_t>(v / power) & 0xF;   // two's complement low bits
        v -= static_cast<Wide>(d) * power;
        nibbles |= d << (4 * i);
        // After the last digit power becomes 0, but the loop ends before it could be used as a
        // divisor.
        power /= 10;
    }
    SetIntegerBits(result, nibbles);
    return true;
}

// --- Convert and give -----------------------------------------------------------------

bool CValueConvert::GetBoolValue(CErrorLog& log, ErrorLocation const& location, bool& out)
{
    // Converts this value itself and not a copy, so on success it stays a BOOL. On failure out is
    // not written.
    if (!ChangeType(log, location, ET_BOOL))
        return false;
    out = GetBool();
    return true;
}

bool CValueConvert::GetTimeValue(CErrorLog& log, ErrorLocation const& location, long long& ms)
{
    // The value becomes a TIME in place, so a floating-point source loses its fraction here,
    // whereas GetIntegerValue rounds it.
    if (!ChangeType(log, location, ET_TIME))
        return false;
    ms = GetLINT();
    return true;
}

bool CValueConvert::GetIntegerValue(CErrorLog& log, ErrorLocation const& location, long long& out)
{
    if (!ChangeType(log, location, ET_LINT))
        return false;
    out = GetLINT();
    return true;
}

bool CValueConvert::GetIntegerValue(CErrorLog& log, ErrorLocation const& location, int& out)
{
    // An integral source wider than 32 bits is cut without a message: a LINT of 4294967296 gives
    // 0. A floating-point source is clamped to the DINT range instead.
    if (!ChangeType(log, location, ET_DINT))
        return false;
    out = GetDINT();
    return true;
}

bool CValueConvert::GetIntegerValue(CErrorLog& log, ErrorLocation const& location, short& out)
{
    // Success does not mean that the number fitted: a DINT of 70000 gives 4464.
    if (!ChangeType(log, location, ET_INT))
        return false;
    out = GetINT();
    return true;
}

bool CValueConvert::GetLengthValue(CErrorLog& log, ErrorLocation const& location, int& out)
{
    // Adds no range check of its own: a negative number comes back as it is, so the caller has to
    // bound the length before using it.
    return GetIntegerValue(log, location, out);
}
