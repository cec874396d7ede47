// Construction and setters of logic values.
#include "Value.h"

#include <new>

#include "Utf8String.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace {

// Never returns null: a failed allocation becomes std::bad_alloc, so callers can hand the result
// straight to TakeUtf8String. A null text gives an allocated empty string and its length is
// ignored.
Utf8String* NewUtf8(char const* text, unsigned length)
{
    Utf8String* s = text ? Utf8StringCopy(text, length) : Utf8StringAlloc(0);
    if (!s)
        throw std::bad_alloc();
    return s;
}

// As NewUtf8, but the result holds UTF-16. The length still counts the UTF-8 bytes of the input,
// not the units produced.
Utf16String* NewUtf16(char const* text, unsigned length)
{
    Utf16String* s = text ? Utf16StringCopy(text, length) : Utf16StringAlloc(0);
    if (!s)
        throw std::bad_alloc();
    return s;
}

// Measures up to the first zero byte, so text with zeros inside needs the overloads that take a
// length. Null counts as 0, which pairs with the null handling in NewUtf8 and NewUtf16.
unsigned LengthOf(char const* text) { return text ? static_cast<unsigned>(std::strlen(text)) : 0; }

} // namespace

CValue::CValue(bool v) { SetBool(v); }
CValue::CValue(unsigned char v) { SetFixed(ET_USINT, v); }
CValue::CValue(short v) { SetFixed(ET_INT, v); }
CValue::CValue(unsigned short v) { SetFixed(ET_UINT, v); }
CValue::CValue(int v) { SetFixed(ET_DINT, v); }
CValue::CValue(unsigned int v) { SetFixed(ET_UDINT, v); }
CValue::CValue(float v) { SetFixed(ET_REAL, v); }
CValue::CValue(double v) { SetFixed(ET_LREAL, v); }

CValue::CValue(unsigned int v, ElementaryType t)
{
    // An owning type must never hold a number where its pointer belongs.
    if (t == ET_STRING || t == ET_WSTRING || t == ET_COMPOSITE || t == ET_COMPOSITE_STRING)
        SetInteger(v, t);
    else
        SetFixed(t, v);
}

CValue::CValue(long long v, ElementaryType t)
{
    // The same guard as for 32-bit numbers: SetInteger drops v for these types and stores their
    // empty payload, so CValue(5LL, ET_STRING) is an empty STRING and not a pointer with the value
    // 5.
    if (t == ET_STRING || t == ET_WSTRING || t == ET_COMPOSITE || t == ET_COMPOSITE_STRING)
        SetInteger(v, t);
    else
        SetFixed(t, v);
}

CValue::CValue(unsigned long long v, ElementaryType t)
{
    if (t == ET_STRING || t == ET_WSTRING || t == ET_COMPOSITE || t == ET_COMPOSITE_STRING)
        SetInteger(static_cast<long long>(v), t);
    else
        SetFixed(t, v);
}

CValue::CValue(CZVTimeInterval const& interval) { SetFixed(ET_TIME, static_cast<int64_t>(interval.GetMilliseconds())); }

CValue::CValue(char const* text, ElementaryType t) : CValue(text, LengthOf(text), t) {}

CValue::CValue(char const* text, unsigned int length, ElementaryType t)
{
    if (t == ET_STRING)
        TakeUtf8String(NewUtf8(text, length));
    else
        TakeUtf16String(NewUtf16(text, length), t == ET_COMPOSITE_STRING ? ET_COMPOSITE_STRING : ET_WSTRING);
}

CValue::CValue(std::string const& text)
{
    TakeUtf16String(NewUtf16(text.data(), static_cast<unsigned>(text.size())), ET_WSTRING);
}

CValue& CValue::operator=(bool v)
{
    SetBool(v);
    return *this;
}

void CValue::SetBool(bool v) { SetFixed<uint8_t>(ET_BOOL, v ? 1 : 0); }
void CValue::SetFloat(float v) { SetFixed(ET_REAL, v); }
void CValue::SetDouble(double v) { SetFixed(ET_LREAL, v); }
void CValue::SetUndefined() { ClearValue(); }

void CValue::SetInteger(long long v, ElementaryType t)
{
    // The casts keep the low bits and check no range: 300 as USINT is stored as 44, and -1 as UINT
    // as 65535. Signed types go through the unsigned type of their width because the stored bits
    // are the same.
    switch (t) {
    case ET_SINT:
    case ET_USINT:
    case ET_BYTE:
    case ET_CHAR: SetFixed(t, static_cast<uint8_t>(v)); break;
    case ET_INT:
    case ET_UINT:
    case ET_WORD:
    case ET_WCHAR: SetFixed(t, static_cast<uint16_t>(v)); break;
    case ET_DINT:
    case ET_UDINT:
    case ET_DWORD:
    case ET_TIME_OF_DAY:
    case ET_DATE: SetFixed(t, static_cast<uint32_t>(v)); break;
    case ET_LINT:
    case ET_ULINT:
    case ET_LWORD:
    case ET_TIME:
    case ET_DATE_AND_TIME: SetFixed(t, static_cast<uint64_t>(v)); break;
    // No integer form: the type with its empty value.
    case ET_BOOL: SetFixed<uint8_t>(t, v != 0 ? 1 : 0); break;
    // The new string exists before the old payload is given up, so a std::bad_alloc thrown here
    // leaves the value as it was.
    case ET_STRING: TakeUtf8String(NewUtf8(nullptr, 0)); break;
    case ET_WSTRING:
    // Passing t on keeps COMPOSITE_STRING distinct from WSTRING, although both hold a UTF-16
    // string.
    case ET_COMPOSITE_STRING: TakeUtf16String(NewUtf16(nullptr, 0), t); break;
    // A COMPOSITE made from a number holds a null pointer, so code reading it must allow for a
    // missing object.
    case ET_COMPOSITE: TakeCompositeValue(nullptr); break;
    // REAL and LREAL end here too: v is dropped, not converted, so SetInteger(5, ET_REAL) gives
    // 0.0. Use SetFloat or SetDouble to store a number in them.
    default: SetFixed<uint64_t>(t, 0); break;
    }
}

void CValue::SetTimestamp(CZVTimestamp const& timestamp)
{
    SetFixed(ET_DATE_AND_TIME, static_cast<int64_t>(timestamp.GetVMTimeMS()));
}

void CValue::SetString(std::string const& text, ElementaryType t)
{
    SetString(text.data(), static_cast<unsigned>(text.size()), t);
}

// Unlike the constructor from text, this does not keep COMPOSITE_STRING: each t other than STRING
// ends as a WSTRING. SetCompositeString is the setter for the composite form.
void CValue::SetString(char const* text, unsigned int length, ElementaryType t)
{
    // Build the new string before clearing: text may lie in this value.
    if (t == ET_STRING)
        TakeUtf8String(NewUtf8(text, length));
    else
        TakeUtf16String(NewUtf16(text, length), ET_WSTRING);
}

void CValue::SetString(char const* text, ElementaryType t) { SetString(text, LengthOf(text), t); }

void CValue::SetString(Utf8String* s) { TakeUtf8String(s); }

void CValue::SetWString(Utf16String* s) { TakeUtf16String(s, ET_WSTRING); }

void CValue::SetFromVMString(unsigned char const* bytes, unsigned int count)
{
    SetUtf8StringFromVMString(bytes, count);
}

void CValue::SetFromVMWString(unsigned short const* units, unsigned int count)
{
    SetUtf16StringFromVMWString(units, count);
}

void CValue::SetCompositeValue(CCompositeValue* c) { TakeCompositeValue(c); }

void CValue::SetCompositeString(std::string const& text)
{
    TakeUtf16String(NewUtf16(text.data(), static_cast<unsigned>(text.size())), ET_COMPOSITE_STRING);
}

void CValue::SetAddress(unsigned short area, unsigned short frame, unsigned int offset)
{
    PointerValue p;
    p.m_Area = area;
    p.m_Frame = frame;
    p.m_Offset = offset;
    SetFixed(ET_POINTER, p);
}
