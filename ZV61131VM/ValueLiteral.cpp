// Ownership, logic-memory layout, equality and ordering of logic values.
#include "ValueLiteral.h"

#include <climits>
#include <new>

#include "Utf8String.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"
#include "detail/LittleEndianDetail.h"

namespace {

// One day is 24 * 60 * 60 * 1000 milliseconds. The ULL type makes the product with a 32-bit DATE a
// 64-bit one, where even the largest day count cannot overflow.
constexpr unsigned long long MillisecondsPerDay = 86400000ULL;

// The types whose payload is a Utf16String pointer. Both are copied and freed the same way, so a
// type added here needs its case in ClearValue and CopyPayloadFrom too.
bool OwnsUtf16(ElementaryType t) { return t == ET_WSTRING || t == ET_COMPOSITE_STRING; }

// A null string pointer counts as an empty string, so callers can measure a payload without
// testing it first.
unsigned Utf8Len(Utf8String const* s) { return s ? s->m_Length : 0; }
unsigned Utf16Len(Utf16String const* s) { return s ? s->m_Length : 0; }

// Three-way order built from < alone: -1, 0 or 1. Order(2, 5) gives -1, Order(5, 5) gives 0.
template <typename T> int Order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

// STRING and WSTRING start with an allocated empty string. Every other type starts with an
// all-zero payload, which for the composite types is a null pointer.
CValueLiteral::CValueLiteral(ElementaryType t) : CValueType(ET_UNDEFINED), m_Payload{}
{
    if (t == ET_STRING) {
        Utf8String* s = Utf8StringAlloc(0);
        if (!s)
            throw std::bad_alloc();
        StorePayload(s);
    } else if (t == ET_WSTRING) {
        Utf16String* s = Utf16StringAlloc(0);
        if (!s)
            throw std::bad_alloc();
        StorePayload(s);
    }
    // The type is set last, so the value does not claim a string payload before one is stored.
    m_Type = t;
}

// The old payload is overwritten, not freed, so this may be called only on a value that owns
// nothing, such as one under construction.
void CValueLiteral::CopyOwnedPayloadFrom(CValueLiteral const& other)
{
    // Until the copy is made this value holds nothing it could free.
    m_Type = ET_UNDEFINED;
    std::memset(m_Payload, 0, sizeof m_Payload);
    CopyPayloadFrom(other);
}

CValueLiteral& CValueLiteral::AssignOwned(CValueLiteral const& other)
{
    if (this != &other) {
        // Copy first: if the copy runs out of memory this value is unchanged.
        CValueLiteral copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The type alone decides how the payload is freed, so type and payload must always change
// together. Afterwards the value is Undefined with a zeroed payload, and a second call frees
// nothing.
void CValueLiteral::ClearValue()
{
    switch (m_Type) {
    case ET_STRING: Utf8StringFree(GetPayload<Utf8String*>()); break;
    case ET_WSTRING:
    case ET_COMPOSITE_STRING: Utf16StringFree(GetPayload<Utf16String*>()); break;
    case ET_COMPOSITE: delete GetPayload<CCompositeValue*>(); break;
    default: break;
    }
    m_Type = ET_UNDEFINED;
    std::memset(m_Payload, 0, sizeof m_Payload);
}

// Makes a deep copy: each value owns its own string or composite, and a null pointer is copied as
// null. The payload held before is not freed here, so the caller must see to it that there is
// none.
void CValueLiteral::CopyPayloadFrom(CValueLiteral const& other)
{
    switch (other.m_Type) {
    case ET_STRING: {
        Utf8String const* s = other.GetPayload<Utf8String*>();
        StorePayload(s ? Utf8StringCopy(s) : static_cast<Utf8String*>(nullptr));
        break;
    }
    case ET_WSTRING:
    case ET_COMPOSITE_STRING: {
        Utf16String const* s = other.GetPayload<Utf16String*>();
        StorePayload(s ? Utf16StringCopy(s) : static_cast<Utf16String*>(nullptr));
        break;
    }
    case ET_COMPOSITE: {
        CCompositeValue const* c = other.GetPayload<CCompositeValue*>();
        StorePayload(c ? new CCompositeValue(*c) : static_cast<CCompositeValue*>(nullptr));
        break;
    }
    // These types own nothing, so the whole payload is copied whatever the width of the type.
    default: std::memcpy(m_Payload, other.m_Payload, sizeof m_Payload); break;
    }
    // Set after the copy, so that a failed allocation of a composite leaves type and payload as
    // they were.
    m_Type = other.m_Type;
}

// Takes ownership of s: this value frees it later, so the caller must neither free it nor hand it
// to a second value.
void CValueLiteral::TakeUtf8String(Utf8String* s)
{
    // Taking the string already held must change nothing, since ClearValue would free it and the
    // freed pointer would then be stored again.
    if (m_Type == ET_STRING && GetPayload<Utf8String*>() == s)
        return;
    ClearValue();
    m_Type = ET_STRING;
    StorePayload(s);
}

// t must be WSTRING or COMPOSITE_STRING, because ClearValue picks the way to free s by the type
// stored here.
void CValueLiteral::TakeUtf16String(Utf16String* s, ElementaryType t)
{
    // The type is tested before the payload is read as a pointer, since for other types those
    // bytes are a number.
    if (m_Type == t && OwnsUtf16(t) && GetPayload<Utf16String*>() == s)
        return;
    ClearValue();
    m_Type = t;
    StorePayload(s);
}

void CValueLiteral::TakeCompositeValue(CCompositeValue* c)
{
    if (m_Type == ET_COMPOSITE && GetPayload<CCompositeValue*>() == c)
        return;
    ClearValue();
    m_Type = ET_COMPOSITE;
    StorePayload(c);
}

// Reads the payload at exactly the width of the type. For REAL and LREAL, -0.0 counts as zero and
// NaN does not.
bool CValueLiteral::IsZero() const
{
    switch (m_Type) {
    case ET_BOOL:
    case ET_SINT:
    case ET_USINT:
    case ET_BYTE:
    case ET_CHAR: return GetPayload<uint8_t>() == 0;
    case ET_INT:
    case ET_UINT:
    case ET_WORD:
    case ET_WCHAR: return GetPayload<uint16_t>() == 0;
    case ET_DINT:
    case ET_UDINT:
    case ET_DWORD:
    case ET_TIME_OF_DAY:
    case ET_DATE: return GetPayload<uint32_t>() == 0;
    case ET_LINT:
    case ET_ULINT:
    case ET_LWORD:
    case ET_TIME:
    case ET_DATE_AND_TIME: return GetPayload<uint64_t>() == 0;
    case ET_REAL: return GetPayload<float>() == 0.0f;
    case ET_LREAL: return GetPayload<double>() == 0.0;
    // Only the area decides: a pointer with the Null area is zero whatever its frame and offset
    // hold.
    case ET_POINTER: return GetPayload<PointerValue>().m_Area == PointerValue::Null;
    case ET_STRING: return Utf8Len(GetPayload<Utf8String*>()) == 0;
    case ET_WSTRING: return Utf16Len(GetPayload<Utf16String*>()) == 0;
    // Undefined, TYPE and composite values count as zero, whatever a composite contains.
    default: return true;
    }
}

// TIME is a signed duration and can be negative, while TIME_OF_DAY, DATE and DATE_AND_TIME are
// unsigned and never are. -0.0 and NaN are not negative either.
bool CValueLiteral::IsNegative() const
{
    switch (m_Type) {
    case ET_SINT: return GetPayload<int8_t>() < 0;
    case ET_INT: return GetPayload<int16_t>() < 0;
    case ET_DINT: return GetPayload<int32_t>() < 0;
    case ET_LINT:
    case ET_TIME: return GetPayload<int64_t>() < 0;
    case ET_REAL: return GetPayload<float>() < 0.0f;
    case ET_LREAL: return GetPayload<double>() < 0.0;
    default: return false;
    }
}

// The buffer size with which GetRawData stores a string uncut: a two-byte count, then the
// characters. "abc" needs 2 + 3 = 5 bytes as a STRING and 2 + 2 * 3 = 8 as a WSTRING.
unsigned CValueLiteral::GetRawDataSize() const
{
    switch (m_Type) {
    case ET_STRING: return 2 + Utf8Len(GetPayload<Utf8String*>());
    case ET_WSTRING: return 2 + 2 * Utf16Len(GetPayload<Utf16String*>());
    default: return GetSize();
    }
}

// Writes the little-endian layout that SetFromDataBytes reads back. A buffer too small for a
// fixed-size type is refused before anything is written, but a string is cut to fit and still
// gives true. An Undefined value gives true and leaves the buffer untouched.
bool CValueLiteral::GetRawData(unsigned char* buffer, unsigned int size) const
{
    switch (m_Type) {
    case ET_UNDEFINED: return true;
    case ET_STRING: {
        if (size < 2)
            return false;
        Utf8String const* s = GetPayload<Utf8String*>();
        unsigned const len = Utf8Len(s);
        // The stored count is that of the cut string, so the result stays consistent: 10 bytes
        // into a buffer of 8 give a count of 6 and the first 6 bytes.
        unsigned const n = len < size - 2 ? len : size - 2;
        StoreLittleEndian(buffer, n, 2);
        if (n)
            std::memcpy(buffer + 2, s->m_Data, n);
        return true;
    }
    case ET_WSTRING: {
        if (size < 2)
            return false;
        Utf16String const* s = GetPayload<Utf16String*>();
        unsigned const len = Utf16Len(s);
        // Whole units only: a buffer of 9 bytes has room for (9 - 2) / 2 = 3 units, and its last
        // byte is not written. The count is in units, not bytes.
        unsigned const room = (size - 2) / 2;
        unsigned const n = len < room ? len : room;
        StoreLittleEndian(buffer, n, 2);
        for (unsigned i = 0; i < n; ++i)
            StoreLittleEndian(buffer + 2 + 2 * i, s->m_Data[i], 2);
        return true;
    }
    case ET_COMPOSITE:
    case ET_COMPOSITE_STRING: return false;
    default: break;
    }
    if (m_Type > ET_TYPE)
        return false;
    unsigned const n = GetSize();
    if (size < n)
        return false;
    switch (m_Type) {
    case ET_BOOL: buffer[0] = GetPayload<uint8_t>() != 0 ? 1 : 0; break;
    // The bits are taken out with memcpy and stored as an integer, so the byte order does not
    // depend on the host.
    case ET_REAL: {
        uint32_t bits;
        float const f = GetPayload<float>();
        std::memcpy(&bits, &f, sizeof bits);
        StoreLittleEndian(buffer, bits, 4);
        break;
    }
    case ET_LREAL: {
        uint64_t bits;
        double const d = GetPayload<double>();
        std::memcpy(&bits, &d, sizeof bits);
        StoreLittleEndian(buffer, bits, 8);
        break;
    }
    // Eight bytes: area at 0, frame at 2, offset at 4. SetFromDataBytes must use the same
    // positions.
    case ET_POINTER: {
        PointerValue const p = GetPayload<PointerValue>();
        StoreLittleEndian(buffer, p.m_Area, 2);
        StoreLittleEndian(buffer + 2, p.m_Frame, 2);
        StoreLittleEndian(buffer + 4, p.m_Offset, 4);
        break;
    }
    case ET_TYPE: {
        CVMTypeValue const t = GetPayload<CVMTypeValue>();
        buffer[0] = t.m_ElementType;
        StoreLittleEndian(buffer + 1, t.m_Length, 2);
        break;
    }
    default:
        // Integers, bit strings, characters, times and dates.
        switch (n) {
        // Signed types need no case of their own, since only the bits are copied: an INT of -2 is
        // 0xFFFE and is written as FE FF.
        case 1: buffer[0] = GetPayload<uint8_t>(); break;
        case 2: StoreLittleEndian(buffer, GetPayload<uint16_t>(), 2); break;
        case 4: StoreLittleEndian(buffer, GetPayload<uint32_t>(), 4); break;
        default: StoreLittleEndian(buffer, GetPayload<uint64_t>(), 8); break;
        }
        break;
    }
    return true;
}

// The reverse of GetRawData. The value is cleared first, so a refused type or null data leaves it
// Undefined, and data must not point into this value's own string, which is freed by then.
bool CValueLiteral::SetFromDataBytes(ElementaryType t, unsigned char const* data, unsigned int size)
{
    ClearValue();
    if (t > ET_TYPE || t == ET_COMPOSITE || t == ET_COMPOSITE_STRING)
        return false;
    // Tested before data, because an Undefined value has no bytes and null is acceptable for it.
    if (t == ET_UNDEFINED)
        return true;
    if (data == nullptr)
        return false;
    switch (t) {
    case ET_STRING: {
        // The count comes from two bytes and so is at most 65535. The bytes 03 00 61 62 63 give
        // the string "abc".
        unsigned const n = static_cast<unsigned>(LoadLittleEndian(data, 2));
        TakeUtf8String(Utf8StringCopy(data + 2, n));
        return true;
    }
    case ET_WSTRING: {
        unsigned const n = static_cast<unsigned>(LoadLittleEndian(data, 2));
        Utf16String* s = Utf16StringAlloc(n);
        if (!s)
            throw std::bad_alloc();
        for (unsigned i = 0; i < n; ++i)
            s->m_Data[i] = static_cast<uint16_t>(LoadLittleEndian(data + 2 + 2 * i, 2));
        s->m_Length = static_cast<uint16_t>(n);
        TakeUtf16String(s, ET_WSTRING);
        return true;
    }
    // Any nonzero byte becomes 1, the same form that GetRawData writes.
    case ET_BOOL: StorePayload<uint8_t>(data[0] != 0 ? 1 : 0); break;
    case ET_REAL: {
        uint32_t const bits = static_cast<uint32_t>(LoadLittleEndian(data, 4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        StorePayload(f);
        break;
    }
    case ET_LREAL: {
        uint64_t const bits = LoadLittleEndian(data, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        StorePayload(d);
        break;
    }
    case ET_POINTER: {
        PointerValue p;
        p.m_Area = static_cast<uint16_t>(LoadLittleEndian(data, 2));
        p.m_Frame = static_cast<uint16_t>(LoadLittleEndian(data + 2, 2));
        p.m_Offset = static_cast<uint32_t>(LoadLittleEndian(data + 4, 4));
        StorePayload(p);
        break;
    }
    case ET_TYPE: {
        CVMTypeValue v{};
        v.m_ElementType = data[0];
        v.m_Length = static_cast<uint16_t>(LoadLittleEndian(data + 1, 2));
        StorePayload(v);
        break;
    }
    // The bits are stored unsigned at the width of the type. Whether they mean a signed number is
    // decided only when they are read.
    default:
        switch (GetSize(t)) {
        case 1: StorePayload<uint8_t>(data[0]); break;
        case 2: StorePayload(static_cast<uint16_t>(LoadLittleEndian(data, 2))); break;
        case 4: StorePayload(static_cast<uint32_t>(LoadLittleEndian(data, 4))); break;
        default: StorePayload(LoadLittleEndian(data, 8)); break;
        }
        break;
    }
    // Reached by the fixed-size types only, once their payload is stored. The string cases have
    // returned, their type set by the Take methods.
    m_Type = t;
    return true;
}

void CValueLiteral::SetUtf8StringFromVMString(unsigned char const* bytes, unsigned int count)
{
    // Copy before clearing: bytes may lie in this value's own string.
    TakeUtf8String(Utf8StringCopy(bytes, bytes ? count : 0));
}

void CValueLiteral::SetUtf16StringFromVMWString(unsigned short const* units, unsigned int count)
{
    // As for the UTF-8 string, the copy is complete before the old payload is cleared, so units
    // may lie in this value's own string. Null units count as zero units.
    TakeUtf16String(Utf16StringCopy(units, units ? count : 0), ET_WSTRING);
}

// Gives UTF-8 for both string types: the bytes of a STRING are copied unchanged, a WSTRING is
// converted. For any other type out keeps what it held.
void CValueLiteral::GetStringValue(std::string& out) const
{
    if (m_Type == ET_STRING) {
        Utf8String const* s = GetPayload<Utf8String*>();
        out.assign(reinterpret_cast<char const*>(s ? s->m_Data : nullptr), Utf8Len(s));
    } else if (m_Type == ET_WSTRING) {
        Utf16String const* s = GetPayload<Utf16String*>();
        out.clear();
        if (!s)
            return;
        // The decoder moves p on by itself, two units for a surrogate pair: D83D DE00 becomes the
        // single code point U+1F600, four bytes in UTF-8.
        uint16_t const* p = s->m_Data;
        uint16_t const* const end = p + s->m_Length;
        while (p < end)
            zv_append_codepoint_to_zvstring(zv_decode_utf16(p, end), out);
    }
}

// Only DATE, a count of days, and DATE_AND_TIME, a count of milliseconds, have a timestamp. For
// other types out is left unchanged.
void CValueLiteral::GetTimestampValue(CZVTimestamp& out) const
{
    // The largest millisecond count a timestamp can hold; later times saturate.
    constexpr unsigned long long maxMs = static_cast<unsigned long long>(LLONG_MAX) / 10000ULL;
    unsigned long long ms;
    if (m_Type == ET_DATE)
        ms = GetPayload<uint32_t>() * MillisecondsPerDay;
    else if (m_Type == ET_DATE_AND_TIME)
        ms = GetPayload<uint64_t>();
    else
        return;
    // The limit is 922337203685477 ms. A DATE of 2 gives 172800000 ms, while from day 10675200 on
    // every DATE gives the limit. The cap also keeps the cast to signed from turning large counts
    // negative.
    out.SetVMTimeMS(static_cast<long long>(ms < maxMs ? ms : maxMs));
}

// A string adds its characters and two more bytes to the fixed 16: "abc" counts 16 + 2 + 3 = 21 as
// a STRING and 16 + 2 * 4 = 24 as a WSTRING. The elements of a composite are not counted.
unsigned CValueLiteral::GetMemorySize() const
{
    switch (m_Type) {
    case ET_STRING: return 16 + 2 + Utf8Len(GetPayload<Utf8String*>());
    case ET_WSTRING: return 16 + 2 * (Utf16Len(GetPayload<Utf16String*>()) + 1);
    default: return 16;
    }
}

// No conversion takes place: an INT 5 and a DINT 5 are unequal. Two Undefined values are equal.
// REAL and LREAL compare as numbers, so 0.0 equals -0.0 and NaN equals nothing, itself included.
bool CValueLiteral::IsEqual(CValueLiteral const& other) const
{
    if (m_Type != other.m_Type || m_Type >= ET_TYPE)
        return false;
    switch (m_Type) {
    case ET_UNDEFINED: return true;
    case ET_REAL: return GetPayload<float>() == other.GetPayload<float>();
    case ET_LREAL: return GetPayload<double>() == other.GetPayload<double>();
    case ET_STRING: return Utf8StringCompare(GetPayload<Utf8String*>(), other.GetPayload<Utf8String*>()) == 0;
    case ET_WSTRING: return Utf16StringCompare(GetPayload<Utf16String*>(), other.GetPayload<Utf16String*>()) == 0;
    // Never equal, not even to themselves, so this method cannot be used to detect that such a
    // value is unchanged.
    case ET_POINTER:
    case ET_COMPOSITE:
    case ET_COMPOSITE_STRING: return false;
    case ET_BOOL: return GetBool() == other.GetBool();
    default:
        // Both types are the same here, so one size fits both payloads, and comparing bits is
        // enough for signed and unsigned types alike.
        switch (GetSize()) {
        case 1: return GetPayload<uint8_t>() == other.GetPayload<uint8_t>();
        case 2: return GetPayload<uint16_t>() == other.GetPayload<uint16_t>();
        case 4: return GetPayload<uint32_t>() == other.GetPayload<uint32_t>();
        default: return GetPayload<uint64_t>() == other.GetPayload<uint64_t>();
        }
    }
}

// Undefined sorts before the other types, and two Undefined values are not less than each other,
// which is why other is tested first.
bool CValueLiteral::LessThan(CValueLiteral const& other) const
{
    if (other.m_Type == ET_UNDEFINED || m_Type >= ET_TYPE)
        return false;
    if (m_Type == ET_UNDEFINED)
        return true;
    CValueLiteral const& o = other;
    // The type of this value chooses the getter for both sides, and with it the signedness: the
    // byte FF sorts below 01 as a SINT (-1) but above it as a USINT (255).
    switch (m_Type) {
    case ET_BOOL: return Order(GetBool(), o.GetBool()) < 0;
    case ET_SINT: return Order(GetSINT(), o.GetSINT()) < 0;
    case ET_INT: return Order(GetINT(), o.GetINT()) < 0;
    case ET_DINT: return Order(GetDINT(), o.GetDINT()) < 0;
    case ET_LINT:
    case ET_TIME: return Order(GetLINT(), o.GetLINT()) < 0;
    case ET_USINT:
    case ET_BYTE:
    case ET_CHAR: return Order(GetUSINT(), o.GetUSINT()) < 0;
    case ET_UINT:
    case ET_WORD:
    case ET_WCHAR: return Order(GetUINT(), o.GetUINT()) < 0;
    case ET_UDINT:
    case ET_DWORD:
    case ET_TIME_OF_DAY:
    case ET_DATE: return Order(GetUDINT(), o.GetUDINT()) < 0;
    case ET_ULINT:
    case ET_LWORD:
    case ET_DATE_AND_TIME: return Order(GetULINT(), o.GetULINT()) < 0;
    // A plain comparison: with NaN on either side the result is false in both directions.
    case ET_REAL: return GetREAL() < o.GetREAL();
    case ET_LREAL: return GetLREAL() < o.GetLREAL();
    // A string payload is a pointer: another type's payload cannot be read as
    // one, so values of different types order by their type codes.
    case ET_STRING:
        if (o.m_Type != ET_STRING)
            return m_Type < o.m_Type;
        return Utf8StringCompare(GetPayload<Utf8String*>(), o.GetPayload<Utf8String*>()) < 0;
    case ET_WSTRING:
        if (o.m_Type != ET_WSTRING)
            return m_Type < o.m_Type;
        return Utf16StringCompare(GetPayload<Utf16String*>(), o.GetPayload<Utf16String*>()) < 0;
    // Pointers and composites have no order, so neither of two such values is less than the other,
    // although IsEqual calls them unequal.
    default: return false;
    }
}
