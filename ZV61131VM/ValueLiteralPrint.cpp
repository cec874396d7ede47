// Printing values: plain text, IEC literals and declarations.
#include "ValueLiteral.h"

#include "TextOutput.h"
#include "UnicodeCharacter.h"
#include "Utf8String.h"
#include "ZVUtf8.h"

#include <cstdint>

namespace {

// Turns a typed value into text through one type switch, GetAsText, which the literal and
// declaration forms call after printing an optional type prefix. TIME, DATE and DATE_AND_TIME go
// to helpers that read the raw payload, a count of milliseconds or, for DATE, of days. The two
// date helpers cap that count first and then scale it to the 100-ns units the output's date
// printers are given.
constexpr long long TimestampUnitsPerDay = 864000000000LL;
// 86,400,000 ms in a day times 10,000 gives the day constant above, so both scales agree.
constexpr long long TimestampUnitsPerMs = 10000LL;

// Dates far beyond year 9999 print as "****"; holding them there keeps the
// conversion to 100-ns units from overflowing.
constexpr uint64_t MaxPrintableDays = 10000000ULL;              // about year 28980
// This is 864,000,000,000,000 ms; times 10,000 it is 8.64e18, still below the signed 64-bit limit
// of about 9.22e18.
constexpr uint64_t MaxPrintableMs = MaxPrintableDays * 86400000ULL;

} // namespace

// The text carries no type prefix, and a type without a case prints nothing.
void CValueLiteral::GetAsText(CZVTimeZone const* /*zone*/, CTextOutput& out) const
{
    switch (m_Type) {
    case ET_UNDEFINED:
        out.Print("Undefined");
        break;
    case ET_BOOL:
        out.Print("%s", GetBool() ? "TRUE" : "FALSE");
        break;
    case ET_SINT:
        out.Print("%d", static_cast<int>(GetSINT()));
        break;
    case ET_INT:
        out.Print("%d", static_cast<int>(GetINT()));
        break;
    case ET_USINT:
        out.Print("%u", static_cast<unsigned>(GetUSINT()));
        break;
    case ET_UINT:
        out.Print("%u", static_cast<unsigned>(GetUINT()));
        break;
    case ET_BYTE:
        out.Print("16#%X", static_cast<unsigned>(GetUSINT()));
        break;
    case ET_WORD:
        out.Print("16#%X", static_cast<unsigned>(GetUINT()));
        break;
    case ET_DINT:
        out.Print("%d", static_cast<int>(GetDINT()));
        break;
    case ET_UDINT:
        out.Print("%u", static_cast<unsigned>(GetUDINT()));
        break;
    case ET_DWORD:
        out.Print("16#%X", static_cast<unsigned>(GetUDINT()));
        break;
    case ET_LINT:
        out.Print("%lld", static_cast<long long>(GetLINT()));
        break;
    case ET_ULINT:
        out.Print("%llu", static_cast<unsigned long long>(GetULINT()));
        break;
    case ET_LWORD:
        out.Print("16#%llX", static_cast<unsigned long long>(GetULINT()));
        break;
    case ET_REAL:
        out.PrintFloat(GetREAL());
        break;
    case ET_LREAL:
        out.PrintDouble(GetLREAL());
        break;
    case ET_TIME:
        GetTimeAsText(out);
        break;
    case ET_TIME_OF_DAY: {
        uint32_t const ms = GetUDINT();
        // 3,661,500 ms gives 01:01:01.500. The width of 6 covers two digits, the point and three
        // decimals.
        out.Print("%02u:%02u:%06.3f", ms / 3600000u, (ms / 60000u) % 60u, (ms % 60000u) / 1000.0);
        break;
    }
    case ET_DATE:
        GetDateAsText(out);
        break;
    case ET_DATE_AND_TIME:
        GetDateAndTimeAsText('-', out);
        break;
    case ET_STRING: {
        // A null string is still handed to the printer, as null data with length 0.
        Utf8String const* s = GetUtf8String();
        out.Print61131String(s != nullptr ? s->m_Data : nullptr, s != nullptr ? s->m_Length : 0);
        break;
    }
    case ET_WSTRING: {
        Utf16String const* s = GetUtf16String();
        out.Print61131String(s != nullptr ? s->m_Data : nullptr, s != nullptr ? s->m_Length : 0);
        break;
    }
    case ET_POINTER: {
        char buffer[64];
        out.Print("%s", GetPointer().FormatPointerValue(buffer));
        break;
    }
    case ET_COMPOSITE: {
        CCompositeValue const* composite = GetCompositeValue();
        // A missing composite prints like a default-constructed one, not as empty text.
        if (composite != nullptr)
            composite->Print(out);
        else
            CCompositeValue().Print(out);
        break;
    }
    case ET_COMPOSITE_STRING: {
        Utf16String const* s = GetUtf16String();
        // Unlike WSTRING, this text bypasses Print61131String, and a null string prints nothing.
        if (s != nullptr)
            out.PrintUtf16String(s->m_Data, s->m_Length);
        break;
    }
    case ET_CHAR:
        out.Print("'");
        out.PrintCodePoint00ToFF(GetUSINT(), false);
        out.Print("'");
        break;
    case ET_WCHAR: {
        unsigned const unit = GetUINT();
        out.Print("\"");
        // Units above 255 print as the character itself when printable, otherwise as $ and four
        // hex digits.
        if (unit > 255) {
            if (UnicodeCharacter(static_cast<int>(unit)).IsPrintable()) {
                // A 16-bit unit needs at most three UTF-8 bytes, so the zero fill leaves the text
                // terminated.
                char text[8] = {};
                zv_zvchar_from_codepoint(static_cast<int>(unit), text);
                out.Print("%s", text);
            } else
                out.Print("$%04X", unit);
        } else {
            out.PrintCodePoint00ToFF(static_cast<int>(unit), true);
        }
        out.Print("\"");
        break;
    }
    case ET_TYPE:
        GetTypeValue().PrintTypeValue(out);
        break;
    default:
        break;
    }
}

// Undefined gets no prefix; other types get one only where RequiresTypePrefix asks for it.
void CValueLiteral::GetAsLiteral(CTextOutput& out) const
{
    if (IsDefined() && RequiresTypePrefix())
        out.Print("%s#", GetTypeName(true));
    GetAsText(nullptr, out);
}

// Every defined value gets its prefix here, even where GetAsLiteral would omit it.
void CValueLiteral::GetDeclaration(CTextOutput& out) const
{
    if (IsDefined())
        out.Print("%s#", GetTypeName(true));
    GetAsText(nullptr, out);
}

// Prints only the nonzero parts: 90,061,001 ms gives 1d1h1m1s1ms, and -1500 ms gives -1s500ms.
void CValueLiteral::GetTimeAsText(CTextOutput& out) const
{
    long long const value = GetLINT();
    // Without this case zero would print as empty text, since each part below is skipped when it
    // is 0.
    if (value == 0) {
        out.Print("0s");
        return;
    }
    if (value < 0)
        out.Print("-");
    // Negated as unsigned because the most negative LINT has magnitude 2^63, which no signed
    // 64-bit value holds.
    unsigned long long const magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // Days are the largest unit and take the whole quotient; the smaller parts are reduced by the
    // next unit up.
    unsigned long long const days = magnitude / 86400000ULL;
    unsigned const hours = static_cast<unsigned>(magnitude / 3600000ULL % 24);
    unsigned const minutes = static_cast<unsigned>(magnitude / 60000ULL % 60);
    unsigned const seconds = static_cast<unsigned>(magnitude / 1000ULL % 60);
    unsigned const milliseconds = static_cast<unsigned>(magnitude % 1000);
    if (days != 0)
        out.Print("%llud", days);
    if (hours != 0)
        out.Print("%uh", hours);
    if (minutes != 0)
        out.Print("%um", minutes);
    if (seconds != 0)
        out.Print("%us", seconds);
    if (milliseconds != 0)
        out.Print("%ums", milliseconds);
}

void CValueLiteral::GetDateAsText(CTextOutput& out) const
{
    // Held in 64 bits so that the cap and the scaling work on the full day count.
    uint64_t days = GetUDINT();
    if (days > MaxPrintableDays)
        days = MaxPrintableDays;
    out.PrintDate(nullptr, static_cast<long long>(days) * TimestampUnitsPerDay);
}

void CValueLiteral::GetDateAndTimeAsText(char separator, CTextOutput& out) const
{
    uint64_t ms = GetULINT();
    // The cap must come before the multiplication, which could otherwise overflow.
    if (ms > MaxPrintableMs)
        ms = MaxPrintableMs;
    out.PrintDateAndTime(nullptr, static_cast<long long>(ms) * TimestampUnitsPerMs, separator);
}
