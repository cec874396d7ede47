// The to-text built-ins: qualities, historic change reasons, SQL literals,
// and dates, times and numbers formatted by a pattern.
#include "VMFuncToString.h"

#include <cstdint>
#include <string>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "DataFormatSettings.h"
#include "DateTimeFormat.h"
#include "DecimalFormat.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "StringFromQuality.h"
#include "StringFromValue.h"
#include "TextInputU16String.h"
#include "TextInputUtf8.h"
#include "TextOutputString.h"
#include "TextOutputToUtf8String.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"
#include "ZVTimeInterval.h"
#include "ZVTimeZone.h"
#include "ZVTimestamp.h"

namespace {

CVMFuncToString s_ToStringFunctions;

// Its constructor runs during static initialization and hands the table a pointer to the executor,
// which is defined above it and so is constructed first.
struct ToStringRegistrar {
    ToStringRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_TO_STRING, &s_ToStringFunctions); }
} const s_ToStringRegistrar;

// Indexed directly by function id, which starts at 0 in this group, so the order must follow the
// FunctionId enum.
char const* const s_ToStringNames[] = {
    "QUALITY_TO_STRING", "LOG_REASON_TO_STRING", "TO_SQL_LITERAL", "FORMAT_DATE_TIME", "FORMAT_NUMBER",
};
constexpr unsigned s_ToStringNameCount = sizeof s_ToStringNames / sizeof s_ToStringNames[0];

// The room HistoricChangeReasonToString gets for a reason's text.
constexpr unsigned ReasonTextSize = 64;

constexpr long long ToStringMillisecondsPerDay = 86400000LL;

// Logic milliseconds as a timestamp. Values that cannot be dates wrap as the
// 64-bit arithmetic does instead of overflowing.
CZVTimestamp TimestampOfMilliseconds(long long ms)
{
    return CZVTimestamp(static_cast<long long>(static_cast<unsigned long long>(ms) *
                                               static_cast<unsigned long long>(CZVTimeInterval::Millisecond)));
}

// Text written by a formatter, as a string value of the type of the format
// argument (STRING or WSTRING).
class StringResult {
public:
    // Only ET_WSTRING selects the UTF-16 buffer and any other type falls to UTF-8, so callers
    // first make sure that the format is a string.
    explicit StringResult(ElementaryType type) : m_bWide(type == ET_WSTRING) {}

    // The cast makes the conditional yield a CTextOutput reference for either buffer, so
    // formatters need not know which encoding they write.
    CTextOutput& Output() { return m_bWide ? static_cast<CTextOutput&>(m_Utf16) : m_Utf8; }

    // Call it after the formatter has finished: it reads the same buffer that Output() chose.
    void HandTo(CValue& result)
    {
        if (m_bWide)
            result.SetWString(m_Utf16.GetUtf16String());
        else
            result.SetString(m_Utf8.GetUtf8String());
    }

private:
    bool m_bWide;
    TextOutputToUtf8String m_Utf8;
    TextOutputToUtf16String m_Utf16;
};

// Turns the value into a timestamp according to its exact type, without converting other types,
// then renders it with the settings' locale and a zone. The result takes the string type of the
// pattern: a WSTRING pattern gives a WSTRING.
unsigned FormatDateTime(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, CValue& result)
{
    CDataFormatSettings const* settings = context.GetDataFormatSettings();
    if (settings == nullptr)
        return 2;

    CValue const& value = arguments[0];
    CZVTimeZone const noConversion;
    CZVTimeZone const* zone = &settings->GetTimeZone();
    CZVTimestamp time;
    switch (value.GetType()) {
    case ET_DATE_AND_TIME:
        time = TimestampOfMilliseconds(value.GetLINT());
        break;
    case ET_DATE:
        // A DATE counts days. The product is formed in 64 bits because day 50 is already
        // 4,320,000,000 ms, more than 32 bits can hold.
        time = TimestampOfMilliseconds(static_cast<long long>(value.GetUDINT()) * ToStringMillisecondsPerDay);
        break;
    case ET_TIME_OF_DAY:
        time = TimestampOfMilliseconds(value.GetUDINT());
        // A time of day has no date for a zone rule to act on, so 08:00 (28,800,000 ms) is
        // formatted with the default-constructed zone instead of the settings' zone.
        zone = &noConversion;
        break;
    default:
        context.SetArgumentIndex(1);
        log.LogError(context, g_61131VMModule, ZVVM_MSG_TYPE_NOT_SUPPORTED, value.GetTypeName(false));
        return 2;
    }

    CValue const& format = arguments[1];
    if (!format.IsTypeOf(ET_ANY_STRING))
        return 2;
    // The pattern is parsed from a std::string for both string types; only the output side
    // distinguishes STRING from WSTRING.
    std::string pattern;
    format.GetStringValue(pattern);
    DateTimeFormat dateTimeFormat;
    dateTimeFormat.ParseDateTimeFormat(pattern);

    StringResult text(format.GetType());
    dateTimeFormat.FormatDateTime(settings->GetLocale(), zone, time, text.Output());
    text.HandTo(result);
    return 0;
}

// Parses the pattern before looking at the value, so with both wrong the pattern is the one
// reported. The value's type then picks the floating-point, signed or unsigned formatter, and its
// conversion happens in place in arguments[0].
unsigned FormatNumber(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, CValue& result)
{
    if (context.GetDataFormatSettings() == nullptr)
        return 2;

    CValue& format = arguments[1];
    // Messages from here up to the value check concern the pattern, parameter 2.
    context.SetArgumentIndex(2);
    DecimalFormat decimalFormat;
    int parsed = DecimalFormat::ParseOK;
    if (format.GetType() == ET_WSTRING) {
        TextInputU16String input(format.GetUtf16String());
        parsed = decimalFormat.ParseDecimalFormat(&input);
    } else if (format.GetType() == ET_STRING) {
        CTextInputUtf8 input(format.GetUtf8String());
        parsed = decimalFormat.ParseDecimalFormat(&input);
    } else {
        log.LogError(context, g_61131VMModule, ZVVM_MSG_TYPE_NOT_SUPPORTED, format.GetTypeName(false));
        return 2;
    }
    if (parsed != DecimalFormat::ParseOK) {
        std::string pattern;
        format.GetStringValue(pattern);
        log.LogError(context, g_61131VMModule, ZVVM_MSG_INVALID_FORMAT_STRING, pattern.c_str());
        return 2;
    }

    CValue& value = arguments[0];
    // Back to parameter 1, so that a refused value is not blamed on the pattern.
    context.SetArgumentIndex(1);
    StringResult text(format.GetType());
    if (value.IsTypeOf(ET_ANY_REAL)) {
        if (!value.ChangeTypeToLREAL(log, context))
            return 2;
        decimalFormat.FormatDouble(value.GetLREAL(), text.Output());
    } else if (!value.IsTypeOf(ET_ANY_INTEGRAL)) {
        log.LogError(context, g_61131VMModule, ZVVM_MSG_TYPE_NOT_SUPPORTED, value.GetTypeName(false));
        return 2;
    } else if (value.IsTypeOf(ET_ANY_SIGNED)) {
        // Signed and unsigned values take separate 64-bit paths because neither type covers the
        // other: -1 has no ULINT value, and 18446744073709551615 has no LINT value.
        if (!value.ChangeTypeToLINT(log, context))
            return 2;
        decimalFormat.FormatInt64(value.GetLINT(), text.Output());
    } else {
        if (!value.ChangeTypeToULINT(log, context, ET_ULINT))
            return 2;
        decimalFormat.FormatUInt64(value.GetULINT(), text.Output());
    }
    text.HandTo(result);
    return 0;
}

} // namespace

// Null for ids from 5 up is also how ExecuteFunction recognizes an unknown id.
char const* CVMFuncToString::GetFunctionName(unsigned char id) const
{
    return id < s_ToStringNameCount ? s_ToStringNames[id] : nullptr;
}

unsigned CVMFuncToString::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                          unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    context.SetArgumentIndex(0);
    if (GetFunctionName(id) == nullptr)
        return VMFuncRejectFunctionCode(*this, log, context, GroupName, id);
    // Must cover the highest arguments[] index the chosen case reads; a new function that reads
    // arguments[1] has to be listed here.
    unsigned const required = (id == ID_QUALITY_TO_STRING || id == ID_FORMAT_DATE_TIME || id == ID_FORMAT_NUMBER) ? 2 : 1;
    if (unsigned status = VMFuncRequireArguments(*this, log, context, argumentCount, static_cast<int>(required)))
        return status;

    switch (id) {
    case ID_QUALITY_TO_STRING: {
        short quality = 0;
        bool textOnly = false;
        context.SetArgumentIndex(1);
        if (!arguments[0].GetIntegerValue(log, context, quality))
            return 2;
        context.SetArgumentIndex(2);
        if (!arguments[1].GetBoolValue(log, context, textOnly))
            return 2;
        result.SetString(CStringFromQuality(quality, textOnly).Text(), ET_STRING);
        return 0;
    }
    case ID_LOG_REASON_TO_STRING: {
        short reason = 0;
        context.SetArgumentIndex(1);
        if (!arguments[0].GetIntegerValue(log, context, reason))
            return 2;
        // Checked after the conversion, so a reason that cannot be converted gives 2 even when
        // there are no settings.
        CDataFormatSettings const* settings = context.GetDataFormatSettings();
        if (settings == nullptr)
            return 3;
        // Zero-filled, so the text is empty rather than undefined if nothing is written to it.
        char text[ReasonTextSize] = {};
        // Only the low byte of the reason is used: 260 becomes 4 and -1 becomes 255.
        StringFromValue::HistoricChangeReasonToString(settings->GetLocale(), static_cast<unsigned char>(reason & 255),
                                                      text, sizeof text);
        result.SetString(text, ET_STRING);
        return 0;
    }
    case ID_TO_SQL_LITERAL: {
        CTextOutputString text;
        if (!StringFromValue::SqlLiteralFromValue(&arguments[0], text)) {
            // The index is set only on this failure path, since the conversion itself gets no
            // context to log with.
            context.SetArgumentIndex(1);
            log.LogError(context, g_61131VMModule, ZVVM_MSG_CANNOT_CONVERT_TO_SQL_LITERAL,
                         arguments[0].GetTypeName(false));
            return 2;
        }
        result.SetString(text.GetString(), ET_STRING);
        return 0;
    }
    case ID_FORMAT_DATE_TIME: return FormatDateTime(log, context, arguments, result);
    // Only ID_FORMAT_NUMBER gets here, as unknown ids were rejected above.
    default: return FormatNumber(log, context, arguments, result);
    }
}
