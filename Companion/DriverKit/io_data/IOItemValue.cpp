#include "IOItemValue.h"

#include "DriverKitModule.h"
#include "ErrorLocation.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ValueType.h"

#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The range of a whole-number type; false for the other types.
bool IOItemWholeRange(ElementaryType type, bool& isSigned, int64_t& low, uint64_t& high)
{
    isSigned = true;
    switch (type) {
    case ET_SINT:
        low = INT8_MIN, high = INT8_MAX;
        return true;
    case ET_INT:
        low = INT16_MIN, high = INT16_MAX;
        return true;
    case ET_DINT:
        low = INT32_MIN, high = INT32_MAX;
        return true;
    case ET_LINT:
        low = INT64_MIN, high = INT64_MAX;
        return true;
    default:
        break;
    }
    isSigned = false;
    low = 0;
    switch (type) {
    case ET_USINT:
    case ET_BYTE:
        high = UINT8_MAX;
        return true;
    case ET_UINT:
    case ET_WORD:
        high = UINT16_MAX;
        return true;
    case ET_UDINT:
    case ET_DWORD:
        high = UINT32_MAX;
        return true;
    case ET_ULINT:
    case ET_LWORD:
        high = UINT64_MAX;
        return true;
    default:
        return false;
    }
}

// True when the text of a STRING or WSTRING value starts, after blanks,
// with a minus sign.
bool TextIsNegative(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    size_t const first = text.find_first_not_of(" \t");
    return first != std::string::npos && text[first] == '-';
}

// True when number is the value of a normal single's shortest text (the
// fewest significant digits that read back as that single); single is then
// that single.
bool SingleOfItsText(double number, float& single)
{
    if (!std::isfinite(number))
        return false;
    // The single nearest the number; beyond the greatest single only that
    // single's own text (3.4028235e+38) can pass the check below.
    single = static_cast<float>(std::fabs(number) > FLT_MAX ? std::copysign(double(FLT_MAX), number) : number);
    if (std::fpclassify(single) != FP_NORMAL)
        return false;
    // The fewest significant digits that name the single (in the
    // scientific form, which never pads a whole number with its digits).
    char text[32];
    auto const printed = std::to_chars(text, text + sizeof text, single, std::chars_format::scientific);
    double back = 0.0;
    std::from_chars(text, printed.ptr, back);
    return back == number;
}

} // namespace

namespace IOItemValue {

bool IsWholeInRange(double number, double low, double high)
{
    return std::isfinite(number) && number == std::trunc(number) && number >= low && number <= high;
}

bool HeldAsSingle(double number)
{
    if (!std::isfinite(number) || number == 0.0)
        return true;
    if (std::fabs(number) > FLT_MAX)
        return false;
    // A non-zero number must stay a normal non-zero single: one that would
    // become 0 (1e-50) or a subnormal (which many devices flush to 0) is as
    // far from what was written as an overflow.
    float const single = static_cast<float>(number);
    if (std::fpclassify(single) != FP_NORMAL)
        return false;
    // A whole number within the 64-bit integers' reach (a count, an
    // integer tag's value) reaches a single only when it holds it exactly:
    // 16777217 would arrive as 16777216. A fraction becomes the nearest
    // single, and so does a number beyond 2^64, which only a floating-point
    // value holds.
    if (number == std::trunc(number) && std::fabs(number) < 18446744073709551616.0)
        return static_cast<double>(single) == number;
    return true;
}

bool Fits(double number, ElementaryType type)
{
    if (type == ET_REAL)
        return HeldAsSingle(number);
    bool isSigned = false;
    int64_t low = 0;
    uint64_t high = 0;
    if (!IOItemWholeRange(type, isSigned, low, high))
        return true;
    if (!std::isfinite(number) || number != std::trunc(number) || number < static_cast<double>(low))
        return false;
    // 2^63 and 2^64 are exact doubles; the 64-bit maxima are not.
    if (high == UINT64_MAX)
        return number < 18446744073709551616.0;
    if (high == static_cast<uint64_t>(INT64_MAX))
        return number < 9223372036854775808.0;
    return number <= static_cast<double>(high);
}

namespace {

// The whole number a value of an integer or bit-string type holds, as a
// sign and a magnitude (64 bits of either signedness); false for the other
// types.
bool WholeNumberOf(CValue const& value, bool& negative, uint64_t& magnitude)
{
    negative = false;
    magnitude = 0;
    switch (value.GetType()) {
    case ET_SINT:
    case ET_INT:
    case ET_DINT:
    case ET_LINT: {
        int64_t const v = value.GetType() == ET_SINT  ? value.GetSINT()
                          : value.GetType() == ET_INT ? value.GetINT()
                          : value.GetType() == ET_DINT ? value.GetDINT()
                                                       : value.GetLINT();
        negative = v < 0;
        magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return true;
    }
    case ET_USINT:
    case ET_BYTE:
        magnitude = value.GetUSINT();
        return true;
    case ET_UINT:
    case ET_WORD:
        magnitude = value.GetUINT();
        return true;
    case ET_UDINT:
    case ET_DWORD:
        magnitude = value.GetUDINT();
        return true;
    case ET_ULINT:
    case ET_LWORD:
        magnitude = value.GetULINT();
        return true;
    default:
        return false;
    }
}

} // namespace

bool Fits(CValue const& value, ElementaryType type)
{
    // A value already of the type is held as it is.
    if (value.GetType() == type)
        return true;
    switch (value.GetType()) {
    case ET_REAL:
        return Fits(static_cast<double>(value.GetREAL()), type);
    case ET_LREAL:
        return Fits(value.GetLREAL(), type);
    default:
        break;
    }
    // Whole numbers are compared exactly, 64 bits wide.
    bool negative = false;
    uint64_t magnitude = 0;
    if (!WholeNumberOf(value, negative, magnitude))
        return true;   // BOOL (0 or 1), texts and the other types: the conversion decides.
    if (type == ET_REAL || type == ET_LREAL) {
        // Held exactly or refused: LINT 2^53 + 1 is no Double, DINT 2^24 + 1
        // no single (either would be stored as its even neighbour).
        int const significand = type == ET_REAL ? 24 : 53;
        return magnitude == 0 || (magnitude >> std::countr_zero(magnitude)) >> significand == 0;
    }
    bool isSigned = false;
    int64_t low = 0;
    uint64_t high = 0;
    if (!IOItemWholeRange(type, isSigned, low, high))
        return true;
    if (negative)
        return isSigned && magnitude <= uint64_t(0) - static_cast<uint64_t>(low);
    return magnitude <= high;
}

bool FitsWritten(CValue const& value, ElementaryType type)
{
    if (type != ET_BOOL)
        return Fits(value, type);
    // A Boolean target takes what means true or false: a Boolean, or the
    // number 0 or 1 of any number type. Any other number (2, 0.5, NaN) is
    // no Boolean, though the conversion would make it TRUE.
    switch (value.GetType()) {
    case ET_REAL:
    case ET_LREAL: {
        double const x = value.GetType() == ET_REAL ? static_cast<double>(value.GetREAL()) : value.GetLREAL();
        return x == 0.0 || x == 1.0;
    }
    default: {
        bool negative = false;
        uint64_t magnitude = 0;
        // Texts are read by the conversion, which takes only TRUE, FALSE, 1
        // and 0.
        return !WholeNumberOf(value, negative, magnitude) || (!negative && magnitude <= 1);
    }
    }
}

Conversion Convert(CValue& value, ElementaryType type, CErrorLog& log)
{
    ErrorLocationNull where;
    bool const number = (type >= ET_SINT && type <= ET_LWORD) || type == ET_REAL || type == ET_LREAL;
    bool const text = value.GetType() == ET_STRING || value.GetType() == ET_WSTRING;
    bool const negative = text && TextIsNegative(value);
    if (number && !value.ChangeTextToNumber(log, where))
        return Conversion::NotConvertible;
    if (text && (type == ET_REAL || type == ET_LREAL) && negative && value.GetType() == ET_LINT &&
        value.GetLINT() == 0) {
        // "-0" is read as an integer, which has no negative zero: a
        // floating-point item keeps the sign it was written with.
        value = type == ET_REAL ? CValue(-0.0f) : CValue(-0.0);
        return Conversion::Done;
    }
    float single = 0.0f;
    if (text && type == ET_REAL && value.GetType() == ET_LREAL && !HeldAsSingle(value.GetLREAL()) &&
        SingleOfItsText(value.GetLREAL(), single)) {
        // A text in floating-point form that is a single's own shortest text
        // (1e+11, 3.4028235e+38, 9.007199e+15, as this server and other
        // writers print singles) reads as that single: no single is nearer
        // the number, and none prints as it more exactly. Whole numbers
        // written with all their digits are read as integers and stay
        // exact (16777217 is refused).
        value = CValue(single);
        return Conversion::Done;
    }
    if (!Fits(value, type))
        return Conversion::NotHeld;
    return value.ChangeType(log, where, type) ? Conversion::Done : Conversion::NotConvertible;
}

std::string NumberText(double number)
{
    char text[40];
    // Whole numbers with all their digits ("40000", not "4e+04").
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", number);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, number);
        if (!std::isfinite(number) || std::strtod(text, nullptr) == number)
            break;
    }
    return text;
}

std::string ValueText(CValue const& value)
{
    switch (value.GetType()) {
    case ET_REAL:
        return NumberText(value.GetREAL());
    case ET_LREAL:
        return NumberText(value.GetLREAL());
    case ET_SINT:
        return std::to_string(value.GetSINT());
    case ET_INT:
        return std::to_string(value.GetINT());
    case ET_DINT:
        return std::to_string(value.GetDINT());
    case ET_LINT:
        return std::to_string(value.GetLINT());
    case ET_USINT:
    case ET_BYTE:
        return std::to_string(value.GetUSINT());
    case ET_UINT:
    case ET_WORD:
        return std::to_string(value.GetUINT());
    case ET_UDINT:
    case ET_DWORD:
        return std::to_string(value.GetUDINT());
    case ET_ULINT:
    case ET_LWORD:
        return std::to_string(value.GetULINT());
    default: {
        std::string text;
        value.GetStringValue(text);
        return text;
    }
    }
}

bool CheckWrittenArgument(TaskQueueReqTagCommand* request, ElementaryType type)
{
    CValue const* argument = request->GetInputArg(0);
    if (argument == nullptr || FitsWritten(*argument, type))
        return true;
    return Refuse(request, ValueText(*argument), CValueType::GetTypeName(type, false));
}

bool Refuse(TaskQueueReqTagCommand* request, std::string const& valueText, std::string const& asWhat)
{
    if (request == nullptr)
        return false;
    request->LogError(g_DriverKitModule, DK_MSG_VALUE_NOT_HELD, request->GetTagFullName().c_str(),
                      request->GetCommandName().c_str(), valueText.c_str(), asWhat.c_str());
    request->SetCompletionCode(TagCompletionOutOfRange);
    return false;
}

} // namespace IOItemValue
