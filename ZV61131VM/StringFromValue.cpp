/*
 * Builds texts from logic values and codes: change reasons in the locale's language, and SQL
 * literals printed to a text output. SqlLiteralFromValue branches on the value's type, leaving
 * numbers to the value's own text routine, durations to SqlLiteralFromTIME and the quoting of
 * strings to the output. Range limits are tested before the first character is printed, so a false
 * result leaves the output untouched.
 */
#include "StringFromValue.h"

#include "LogicVMModule.h"
#include "detail/VMTimeUnits.h"
#include "Value.h"

#include "TextOutput.h"
#include "Utf8String.h"
#include "ZVModule.h"
#include "ZVTimestamp.h"

#include <cstdint>
#include <string>

namespace {

using VMTimeUnits::MsPerDay;
using VMTimeUnits::MsPerHour;
using VMTimeUnits::MsPerMinute;

// A literal writes the year in four digits: 10000-01-01 and later have none.
// Days and milliseconds since 1601-01-01.
constexpr uint32_t FirstDayPast9999 = 3067671;
// The product is about 2.65e14, so a factor is widened to 64 bits before the multiplication to
// keep it from overflowing.
constexpr uint64_t FirstMsPast9999 = uint64_t(FirstDayPast9999) * MsPerDay;

} // namespace

unsigned int StringFromValue::HistoricChangeReasonToString(CZVLocale const& locale, unsigned char reason,
                                                           char* buffer, unsigned int size)
{
    unsigned id = 0;
    switch (reason) {
    case 1:
        id = ZVVM_MSG_REASON_START_RECORDING;
        break;
    case 2:
        id = ZVVM_MSG_REASON_STOP_RECORDING;
        break;
    case 3:
        id = ZVVM_MSG_REASON_QUALITY_CHANGE;
        break;
    case 4:
        id = ZVVM_MSG_REASON_VALUE_CHANGE;
        break;
    case 5:
        id = ZVVM_MSG_REASON_TIME_SAMPLE;
        break;
    case 6:
        id = ZVVM_MSG_REASON_TAG_VALUE;
        break;
    case 7:
        id = ZVVM_MSG_REASON_WRITE_COMMAND;
        break;
    case 8:
        id = ZVVM_MSG_REASON_LOADED_VALUE;
        break;
    default:
        // This message takes the number as an argument, so it goes through the formatter and
        // returns here. The known reasons leave the switch with their id set and share the plain
        // load below.
        return g_61131VMModule.FormatResourceString(locale, buffer, size, ZVVM_MSG_REASON_UNKNOWN,
                                                    static_cast<int>(reason));
    }
    return g_61131VMModule.LoadResourceString(locale, id, buffer, size);
}

bool StringFromValue::SqlLiteralFromValue(CValue const* value, CTextOutput& out)
{
    // A missing value and an undefined one both count as SQL NULL, which is a success. The test
    // must come first because the switch dereferences the pointer.
    if (value == nullptr || value->IsUndefined()) {
        out.Print("NULL");
        return true;
    }
    switch (value->GetType()) {
    case ET_BOOL:
    case ET_SINT:
    case ET_INT:
    case ET_DINT:
    case ET_LINT:
    case ET_USINT:
    case ET_UINT:
    case ET_UDINT:
    case ET_ULINT:
    case ET_REAL:
    case ET_LREAL:
        value->GetAsText(nullptr, out);
        return true;
    case ET_TIME:
        SqlLiteralFromTIME(value->GetLINT(), out);
        return true;
    case ET_TIME_OF_DAY:
        // A time of day of 24 hours or more has no literal.
        if (value->GetUDINT() >= MsPerDay)
            return false;
        out.Print("TIME '");
        value->GetAsText(nullptr, out);
        out.Print("'");
        return true;
    case ET_DATE:
        if (value->GetUDINT() >= FirstDayPast9999)
            return false;
        out.Print("DATE '");
        value->GetDateAsText(out);
        out.Print("'");
        return true;
    case ET_DATE_AND_TIME: {
        uint64_t const ms = value->GetULINT();
        if (ms >= FirstMsPast9999)
            return false;
        CZVTimestamp timestamp;
        // The limit test above also keeps the value far below the signed 64-bit maximum, so this
        // cast cannot turn it negative.
        timestamp.SetVMTimeMS(static_cast<long long>(ms));
        char text[24];
        timestamp.ToText(text, ' ');
        out.Print("TIMESTAMP '%s'", text);
        return true;
    }
    case ET_STRING: {
        Utf8String const* s = value->GetUtf8String();
        std::string text;
        // The stored length decides how much is copied, so a zero byte inside the string does not
        // cut it. A null string leaves the text empty and yields an empty literal, not NULL.
        if (s != nullptr)
            text.assign(reinterpret_cast<char const*>(s->m_Data), s->m_Length);
        out.PrintSQLStringLiteral(text);
        return true;
    }
    case ET_WSTRING: {
        Utf16String const* s = value->GetUtf16String();
        out.PrintSQLStringLiteral(s != nullptr ? s->m_Data : nullptr, s != nullptr ? s->m_Length : 0);
        return true;
    }
    default:
        return false;
    }
}

// The literal runs from the largest non-zero unit to the smallest non-zero one, and zero units
// between them are kept. One day and five minutes gives '1 00:05' DAY TO MINUTE; 90061000 ms gives
// '1 01:01:01' DAY TO SECOND.
void StringFromValue::SqlLiteralFromTIME(long long ms, CTextOutput& out)
{
    out.Print("INTERVAL ");
    if (ms == 0) {
        out.Print("'0' SECOND");
        return;
    }
    if (ms < 0)
        out.Print("-");
    // Subtracting from zero in unsigned arithmetic also works for the most negative long long,
    // whose magnitude has no signed counterpart.
    unsigned long long const magnitude =
        ms < 0 ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    // Days stay 64 bits wide because the longest duration has over 10^11 of them; hours and
    // minutes are reduced below 24 and 60 and fit easily.
    unsigned long long const d = magnitude / MsPerDay;
    unsigned const h = static_cast<unsigned>(magnitude / MsPerHour % 24);
    unsigned const m = static_cast<unsigned>(magnitude / MsPerMinute % 60);
    // Seconds carry the milliseconds as a fraction and stay below 60. At most five significant
    // digits occur (59.999), so the six that %g prints lose nothing.
    double const s = static_cast<double>(magnitude % MsPerMinute) / 1000.0;

    if (d != 0) {
        if (s != 0)
            out.Print("'%llu %02u:%02u:%02g' DAY TO SECOND", d, h, m, s);
        else if (m != 0)
            out.Print("'%llu %02u:%02u' DAY TO MINUTE", d, h, m);
        else if (h != 0)
            out.Print("'%llu %u' DAY TO HOUR", d, h);
        else
            out.Print("'%llu' DAY", d);
    } else if (h != 0) {
        if (s != 0)
            out.Print("'%u:%02u:%02g' HOUR TO SECOND", h, m, s);
        else if (m != 0)
            out.Print("'%u:%02u' HOUR TO MINUTE", h, m);
        else
            out.Print("'%u' HOUR", h);
    } else if (m == 0) {
        // Zero was handled at the top, so with no days, hours or minutes the seconds are non-zero
        // here: 1500 ms gives '1.5' SECOND.
        out.Print("'%g' SECOND", s);
    } else if (s == 0) {
        out.Print("'%u' MINUTE", m);
    } else {
        out.Print("'%u:%02g' MINUTE TO SECOND", m, s);
    }
}

void StringFromValue::SqlLiteralFromTOD(unsigned int ms, CTextOutput& out)
{
    // Each division drops the smaller units and the remainder drops the larger ones: 3723004 ms
    // gives TIME '01:02:03.004'.
    out.Print("TIME '%02u:%02u:%02u.%03u'", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u, ms % 1000u);
}
