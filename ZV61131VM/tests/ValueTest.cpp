// Logic values: construction, ownership of strings and arrays, logic-memory
// layout, equality, ordering and the small predicates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Utf8String.h"
#include "Value.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// The logic-memory form of a value, written into a buffer of its own size.
Bytes Raw(CValue const& v)
{
    // An Undefined value has size 0, so the write must also succeed with an empty buffer. A
    // refused write is recorded as a failure here, but the helper still returns the zero-filled
    // bytes and the calling test goes on.
    Bytes out(v.GetRawDataSize());
    EXPECT_TRUE(v.GetRawData(out.data(), static_cast<unsigned>(out.size())));
    return out;
}

std::string Text(CValue const& v)
{
    // GetStringValue leaves its argument alone for types without text. The marker tells that case
    // apart from an empty string, which would overwrite it.
    std::string s = "<unchanged>";
    v.GetStringValue(s);
    return s;
}

CValue Composite(std::vector<unsigned char> const& bytes)
{
    CValue v;
    // The value takes ownership of the new array and deletes it later. The array needs its own
    // copy of the bytes, since callers pass temporary vectors that are gone before the content is
    // read.
    v.SetCompositeValue(new CCompositeValue(ET_BYTE, static_cast<unsigned>(bytes.size()), bytes.data()));
    return v;
}

CValue CompositeString(std::string const& text)
{
    CValue v;
    v.SetCompositeString(text);
    return v;
}

// Content of an owning value, so that copies can be checked for independence.
std::string Content(CValue const& v)
{
    // GetStringValue does not serve the two composite kinds, so their payloads are read directly.
    // Types that own nothing give an empty string.
    switch (v.GetType()) {
    case ET_STRING:
    case ET_WSTRING: return Text(v);
    case ET_COMPOSITE_STRING: {
        Utf16String const* s = v.GetUtf16String();
        // Each 16-bit unit is narrowed to one char, which keeps the text intact only for ASCII;
        // the tests use nothing else for this type.
        return std::string(s->m_Data, s->m_Data + s->m_Length);
    }
    case ET_COMPOSITE: {
        CCompositeValue const* c = v.GetCompositeValue();
        return std::string(c->GetData(), c->GetData() + c->GetDataLength());
    }
    default: return {};
    }
}

} // namespace

// Payloads are compared in their logic-memory form, so a wrong width or byte order shows up even
// when the type code is right.
TEST(ValueTest, ConstructorsGiveTypeAndPayload)
{
    struct Case {
        char const* m_pName;
        CValue m_Value;
        ElementaryType m_Type;
        Bytes m_Raw;
    };
    // Numbers are little-endian, so 0x1234 becomes 34 12. Strings start with a 2-byte count of
    // code units: the same two characters count 3 as UTF-8 STRING and 2 as UTF-16 WSTRING. The
    // interval case adds 9999 units to 15 ms, one short of the next millisecond, and the remainder
    // is dropped. Null text gives an empty string.
    Case const cases[] = {
        {"default", CValue(), ET_UNDEFINED, {}},
        {"bool", CValue(true), ET_BOOL, {1}},
        {"unsigned char", CValue(static_cast<unsigned char>(200)), ET_USINT, {200}},
        {"short", CValue(static_cast<short>(-2)), ET_INT, {0xFE, 0xFF}},
        {"unsigned short", CValue(static_cast<unsigned short>(0x1234)), ET_UINT, {0x34, 0x12}},
        {"int", CValue(-1), ET_DINT, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"unsigned int", CValue(0x01020304u), ET_UDINT, {4, 3, 2, 1}},
        {"float", CValue(1.0f), ET_REAL, {0, 0, 0x80, 0x3F}},
        {"double", CValue(-2.0), ET_LREAL, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"unsigned int + type", CValue(0xABCDu, ET_WORD), ET_WORD, {0xCD, 0xAB}},
        {"long long + type", CValue(-1LL, ET_TIME), ET_TIME, Bytes(8, 0xFF)},
        {"unsigned long long + type", CValue(0x0102030405060708ULL, ET_LWORD), ET_LWORD, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"interval", CValue(CZVTimeInterval(15 * CZVTimeInterval::Millisecond + 9999)), ET_TIME,
         {15, 0, 0, 0, 0, 0, 0, 0}},
        {"type STRING", CValue(ET_STRING), ET_STRING, {0, 0}},
        {"type WSTRING", CValue(ET_WSTRING), ET_WSTRING, {0, 0}},
        {"type LREAL", CValue(ET_LREAL), ET_LREAL, Bytes(8, 0)},
        {"text STRING", CValue("h\xC3\xA9", ET_STRING), ET_STRING, {3, 0, 'h', 0xC3, 0xA9}},
        {"text WSTRING", CValue("h\xC3\xA9", ET_WSTRING), ET_WSTRING, {2, 0, 'h', 0, 0xE9, 0}},
        {"text with length", CValue("abcdef", 2u, ET_STRING), ET_STRING, {2, 0, 'a', 'b'}},
        {"null text", CValue(static_cast<char const*>(nullptr), ET_STRING), ET_STRING, {0, 0}},
        {"std::string", CValue(std::string("x")), ET_WSTRING, {1, 0, 'x', 0}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.m_Value.GetType(), c.m_Type) << c.m_pName;
        EXPECT_EQ(Raw(c.m_Value), c.m_Raw) << c.m_pName;
    }

    // This type stays out of the table because GetRawData refuses it, so Raw would report a
    // failure.
    CValue const composite("ab", ET_COMPOSITE_STRING);
    EXPECT_EQ(composite.GetType(), ET_COMPOSITE_STRING);
    EXPECT_EQ(Content(composite), "ab");
}

TEST(ValueTest, StringSettersPickStringOrWString)
{
    struct Case {
        ElementaryType m_Requested;
        ElementaryType m_Expected;
    };
    // Only a request for ET_STRING yields a STRING. Every other code listed, even
    // ET_COMPOSITE_STRING, falls back to WSTRING.
    Case const cases[] = {
        {ET_STRING, ET_STRING}, {ET_WSTRING, ET_WSTRING}, {ET_DINT, ET_WSTRING}, {ET_UNDEFINED, ET_WSTRING},
        {ET_COMPOSITE_STRING, ET_WSTRING},
    };
    for (Case const& c : cases) {
        // The three targets start differently: a holds a number, b owns a string that must be
        // released, and d is Undefined.
        CValue a(5);
        // The euro sign takes three bytes in UTF-8 but one unit in UTF-16, so for WSTRING the text
        // must survive a conversion in both directions.
        a.SetString(std::string("x\xE2\x82\xAC"), c.m_Requested);
        EXPECT_EQ(a.GetType(), c.m_Expected) << c.m_Requested;
        EXPECT_EQ(Text(a), "x\xE2\x82\xAC") << c.m_Requested;

        CValue b(ET_STRING);
        // The explicit length wins over the terminator, so only the first two of the three
        // characters are taken.
        b.SetString("xyz", 2u, c.m_Requested);
        EXPECT_EQ(b.GetType(), c.m_Expected);
        EXPECT_EQ(Text(b), "xy");

        CValue d;
        d.SetString("q", c.m_Requested);
        EXPECT_EQ(d.GetType(), c.m_Expected);
        EXPECT_EQ(Text(d), "q");
    }
}

TEST(ValueTest, SettersReplaceOwnedPayloads)
{
    // Each setter runs on a value that owns a string: ASan reports a leak or a
    // double free if the old payload is not released exactly once.
    std::function<void(CValue&)> const setters[] = {
        [](CValue& v) { v = true; },
        [](CValue& v) { v.SetFloat(1.5f); },
        [](CValue& v) { v.SetDouble(2.5); },
        [](CValue& v) { v.SetUndefined(); },
        [](CValue& v) { v.SetInteger(7, ET_DINT); },
        [](CValue& v) { v.SetTimestamp(CZVTimestamp(10000)); },
        [](CValue& v) { v.SetString(Utf8StringCopy("new", 3u)); },
        [](CValue& v) { v.SetWString(Utf16StringCopy("new", 3u)); },
        [](CValue& v) { v.SetFromVMString(reinterpret_cast<unsigned char const*>("ab"), 2); },
        [](CValue& v) {
            unsigned short const units[] = {'a'};
            v.SetFromVMWString(units, 1);
        },
        [](CValue& v) { v.SetCompositeValue(new CCompositeValue(ET_INT, 0, nullptr)); },
        [](CValue& v) { v.SetCompositeString("c"); },
        [](CValue& v) { v.SetAddress(1, 0, 4); },
        [](CValue& v) { v = CValue(3); },
        [](CValue& v) { v = CValue(ET_WSTRING); },
    };
    // Each setter gets a fresh STRING, WSTRING and COMPOSITE, because a previous call has already
    // replaced the old payload. The values are destroyed at the end of each pass, which also
    // covers the release of the new payload.
    for (auto const& set : setters) {
        CValue s("owned", ET_STRING);
        set(s);
        CValue w("owned", ET_WSTRING);
        set(w);
        CValue c = Composite({1, 2});
        set(c);
    }

    CValue p;
    p.SetAddress(6, 7, 8);
    EXPECT_EQ(p.GetType(), ET_POINTER);
    // The layout is area, frame and offset in 2, 2 and 4 bytes. The extra parentheses keep the
    // macro from splitting the braced list at its commas.
    EXPECT_EQ(Raw(p), (Bytes{6, 0, 7, 0, 8, 0, 0, 0}));
    CValue t;
    t.SetTimestamp(CZVTimestamp(123456789));
    EXPECT_EQ(t.GetType(), ET_DATE_AND_TIME);
    // A timestamp has 10000 units per millisecond and DATE_AND_TIME stores whole milliseconds, so
    // 123456789 becomes 12345 and the remaining 6789 units are cut off.
    EXPECT_EQ(t.GetULINT(), 12345u);
}

TEST(ValueTest, CopiesAndMovesOfOwningValuesAreIndependent)
{
    // The table stores factories rather than values, so that each case can build a second,
    // unrelated value for the self-assignment step.
    struct Case {
        char const* m_pName;
        std::function<CValue()> m_Make;
    };
    Case const cases[] = {
        {"STRING", [] { return CValue("abc", ET_STRING); }},
        {"WSTRING", [] { return CValue("abc", ET_WSTRING); }},
        {"COMPOSITE_STRING", [] { return CompositeString("abc"); }},
        {"COMPOSITE", [] { return Composite({1, 2, 3}); }},
        {"empty COMPOSITE", [] { return Composite({}); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pName);
        CValue const original = c.m_Make();
        std::string const content = Content(original);

        // Copy construction: destroying the original leaves the copy intact.
        auto* source = new CValue(original);
        CValue copy(*source);
        delete source;
        EXPECT_EQ(copy.GetType(), original.GetType());
        EXPECT_EQ(Content(copy), content);

        // Copy assignment over an owning value of another kind.
        CValue assigned("other", ET_WSTRING);
        assigned = original;
        EXPECT_EQ(Content(assigned), content);
        // This is the reverse check: releasing the copy's payload must not touch the original.
        assigned.SetUndefined();
        EXPECT_EQ(Content(original), content);

        // Self-assignment keeps the value.
        CValue self = c.m_Make();
        // The reference names the same object but avoids a literal self = self, which compilers
        // warn about.
        CValue& alias = self;
        self = alias;
        EXPECT_EQ(self.GetType(), original.GetType());
        EXPECT_EQ(Content(self), content);
        // A move that released the target first, or reset the source last, would lose the value
        // here, since both are one object.
        self = std::move(alias);
        EXPECT_EQ(Content(self), content);

        // Moves take the payload and leave the source Undefined.
        CValue moved(std::move(self));
        // Reading a moved-from value is intended: the class promises the Undefined state, and
        // without it both destructors would free the same payload.
        EXPECT_TRUE(self.IsUndefined());
        EXPECT_EQ(Content(moved), content);
        CValue target("x", ET_STRING);
        target = std::move(moved);
        EXPECT_TRUE(moved.IsUndefined());
        EXPECT_EQ(Content(target), content);

        // Values in a growing vector are moved and copied many times.
        std::vector<CValue> stack;
        // Twenty insertions without a reserve force several reallocations, each of which transfers
        // the existing elements and destroys the old ones.
        for (int i = 0; i < 20; ++i)
            stack.push_back(original);
        std::vector<CValue> const stackCopy = stack;
        for (CValue const& v : stackCopy)
            EXPECT_EQ(Content(v), content);
    }
}

TEST(ValueTest, TakingOwnershipOfTheOwnPayloadIsHarmless)
{
    CValue s("abc", ET_STRING);
    // The setter takes ownership of the pointer it is given, and here that is the one it already
    // owns. Releasing the old payload without comparing the pointers would leave the value holding
    // freed memory. The cast is needed because the getter returns a const pointer.
    s.SetString(const_cast<Utf8String*>(s.GetUtf8String()));
    EXPECT_EQ(Text(s), "abc");

    CValue w("abc", ET_WSTRING);
    w.SetWString(const_cast<Utf16String*>(w.GetUtf16String()));
    EXPECT_EQ(Text(w), "abc");

    CValue c = Composite({9});
    c.SetCompositeValue(const_cast<CCompositeValue*>(c.GetCompositeValue()));
    EXPECT_EQ(Content(c), "\x09");

    // A new string made from the value's own bytes.
    CValue v("abcdef", ET_STRING);
    // The source bytes lie inside the payload being replaced, so the new string must be built
    // before the old one is released. Starting at index 1 and taking 3 bytes of abcdef gives bcd.
    v.SetFromVMString(v.GetUtf8String()->m_Data + 1, 3);
    EXPECT_EQ(Text(v), "bcd");
    std::string text;
    v.GetStringValue(text);
    // Here the source is a separate copy with the same content, so this is an ordinary replacement
    // whose text must come out unchanged.
    v.SetString(text.c_str(), ET_STRING);
    EXPECT_EQ(Text(v), "bcd");
}

TEST(ValueTest, SetIntegerKeepsTheTypesWidth)
{
    struct Case {
        long long m_Value;
        ElementaryType m_Type;
        Bytes m_Raw;
    };
    // Only the low bytes that fit the type are kept: 0x12345 stored as INT leaves 0x2345, written
    // as 45 23. The 8-byte types keep the sign through all bytes, as -2 shows. 90000 is 0x15F90,
    // hence 90 5F 01 for TIME. REAL does not convert the 5 but becomes 0.0.
    Case const cases[] = {
        {0x1FF, ET_SINT, {0xFF}},
        {0x1FF, ET_BYTE, {0xFF}},
        {0x141, ET_CHAR, {0x41}},
        {0x12345, ET_INT, {0x45, 0x23}},
        {0x12345, ET_WCHAR, {0x45, 0x23}},
        {0x123456789, ET_DINT, {0x89, 0x67, 0x45, 0x23}},
        {-1, ET_DATE, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x123456789, ET_TIME_OF_DAY, {0x89, 0x67, 0x45, 0x23}},
        {-2, ET_LINT, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {-2, ET_DATE_AND_TIME, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {90000, ET_TIME, {0x90, 0x5F, 0x01, 0, 0, 0, 0, 0}},
        // Types without an integer form get their empty value.
        {5, ET_STRING, {0, 0}},
        {5, ET_WSTRING, {0, 0}},
        {5, ET_REAL, {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        // Starting from a string makes every case also release an owned payload before the number
        // is stored.
        CValue v("previous", ET_STRING);
        v.SetInteger(c.m_Value, c.m_Type);
        EXPECT_EQ(v.GetType(), c.m_Type);
        EXPECT_EQ(Raw(v), c.m_Raw) << c.m_Type;
    }

    CValue b;
    // COMPOSITE has no integer form either, so the 5 is dropped. It is checked apart from the
    // table because Raw cannot write this type.
    b.SetInteger(5, ET_COMPOSITE);
    EXPECT_EQ(b.GetType(), ET_COMPOSITE);
    CValue copy(b);   // a COMPOSITE without an array copies as such
    EXPECT_EQ(copy.GetType(), ET_COMPOSITE);
}

TEST(ValueTest, RawDataRoundTrip)
{
    CValue pointer;
    pointer.SetAddress(4, 0xFFFF, 0x01020304);
    CValue type;
    // The TYPE layout is one byte of type code and a 2-byte little-endian length, here STRING with
    // 80 characters.
    unsigned char const typeBytes[] = {ET_STRING, 80, 0};
    ASSERT_TRUE(type.SetFromDataBytes(ET_TYPE, typeBytes, 3));

    // The cases cover each payload width, negative and fractional numbers, text outside ASCII and
    // an empty string. The Undefined value has no bytes at all, and reading it back from a
    // zero-length range must succeed.
    CValue const cases[] = {
        CValue(true),
        CValue(-5LL, ET_SINT),
        CValue(static_cast<short>(-300)),
        CValue(0xBEEFu, ET_WCHAR),
        CValue(-7),
        CValue(3.25f),
        CValue(-1e300),
        CValue(-90061001LL, ET_TIME),
        CValue(86399999u, ET_TIME_OF_DAY),
        CValue(150000u, ET_DATE),
        CValue(13000000000000ULL, ET_DATE_AND_TIME),
        CValue("h\xC3\xA9llo", ET_STRING),
        CValue("\xF0\x9F\x98\x80x", ET_WSTRING),
        CValue(ET_STRING),
        pointer,
        type,
        CValue(),
    };
    for (CValue const& original : cases) {
        Bytes const raw = Raw(original);
        EXPECT_EQ(raw.size(), original.GetRawDataSize());
        // The target starts with an unrelated string, so leftovers of the old payload would show
        // in the comparison.
        CValue back("junk", ET_STRING);
        ASSERT_TRUE(back.SetFromDataBytes(original.GetType(), raw.data(), static_cast<unsigned>(raw.size())))
            << original.GetType();
        EXPECT_EQ(back.GetType(), original.GetType());
        // Bytes are compared instead of calling IsEqual, which returns false for POINTER and TYPE
        // even when the contents match.
        EXPECT_EQ(Raw(back), raw) << original.GetType();
    }
    EXPECT_EQ(Raw(type), (Bytes{ET_STRING, 80, 0}));
    EXPECT_EQ(type.GetTypeValue().m_Length, 80);
}

TEST(ValueTest, RawDataOfStringsIsCutToTheBuffer)
{
    CValue const s("0123456789", ET_STRING);
    // The 0xAA filler reveals any write past the size that is passed in.
    unsigned char buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // Of the 6 bytes, 2 go to the count, so 4 characters fit. The stored count must be the
    // shortened 4 and not 10, or a reader would run past the buffer.
    ASSERT_TRUE(s.GetRawData(buffer, 6));
    EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{4, 0, '0', '1', '2', '3', 0xAA, 0xAA}));

    CValue const w("abcdef", ET_WSTRING);
    unsigned char wbuffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // After the count 5 bytes remain, enough for two units of 2 bytes. The odd byte at index 6 is
    // not written, so no half unit appears.
    ASSERT_TRUE(w.GetRawData(wbuffer, 7));   // room for 2 units and a half
    EXPECT_EQ(Bytes(wbuffer, wbuffer + 8), (Bytes{2, 0, 'a', 0, 'b', 0, 0xAA, 0xAA}));

    // Even an empty string needs its 2-byte count. The others add their text to it: 2 + 6 * 2 = 14
    // for the WSTRING and 2 + 10 = 12 for the STRING.
    EXPECT_EQ(CValue(ET_WSTRING).GetRawDataSize(), 2u);
    EXPECT_EQ(w.GetRawDataSize(), 14u);
    EXPECT_EQ(s.GetRawDataSize(), 12u);
}

TEST(ValueTest, RawDataRefusals)
{
    unsigned char buffer[16] = {};
    struct Case {
        char const* m_pName;
        CValue m_Value;
        unsigned m_Size;
    };
    // The first three cases have ample room and fail because of their type. The others are one
    // byte short: 3 of 4 for DINT, 7 of 8 for POINTER, 1 of 2 for the string count. Unlike string
    // text, these parts are not shortened to fit.
    Case const cases[] = {
        {"COMPOSITE", Composite({1}), 16},
        {"COMPOSITE_STRING", CompositeString("a"), 16},
        {"unassigned code", CValue(0u, static_cast<ElementaryType>(30)), 16},
        {"buffer below a DINT", CValue(1), 3},
        {"buffer below a POINTER", CValue(0ULL, ET_POINTER), 7},
        {"buffer below a count", CValue("a", ET_STRING), 1},
    };
    for (Case const& c : cases)
        EXPECT_FALSE(c.m_Value.GetRawData(buffer, c.m_Size)) << c.m_pName;

    ElementaryType const noLayout[] = {ET_COMPOSITE, ET_COMPOSITE_STRING, static_cast<ElementaryType>(28),
                                       ET_ANY};
    for (ElementaryType t : noLayout) {
        // A refused read does not keep the earlier value: the string is gone and the value ends up
        // Undefined.
        CValue v("x", ET_STRING);
        EXPECT_FALSE(v.SetFromDataBytes(t, buffer, sizeof buffer)) << t;
        EXPECT_TRUE(v.IsUndefined()) << t;
    }

    // A BOOL byte other than 0 reads as TRUE and is written back as 1.
    unsigned char const two = 2;
    CValue b;
    ASSERT_TRUE(b.SetFromDataBytes(ET_BOOL, &two, 1));
    EXPECT_TRUE(b.IsEqual(CValue(true)));
    EXPECT_EQ(Raw(b), (Bytes{1}));
}

TEST(ValueTest, IsZeroAndIsNegative)
{
    // The area alone decides whether a pointer is null. Area 0 counts as zero despite frame 5 and
    // offset 5, while area 1 with both fields 0 does not.
    CValue nullPointer;
    nullPointer.SetAddress(0, 5, 5);
    CValue pointer;
    pointer.SetAddress(1, 0, 0);
    struct Case {
        char const* m_pName;
        CValue m_Value;
        bool m_Zero;
        bool m_Negative;
    };
    // The sign follows the type and not the top bit: WORD 0x8000 and USINT 255 are not negative,
    // SINT -1 is. NaN is neither zero nor negative, and -0.0 is zero. Types without a numeric or
    // text meaning count as zero whatever they hold, as COMPOSITE and TYPE 0x0500 show.
    Case const cases[] = {
        {"FALSE", CValue(false), true, false},
        {"TRUE", CValue(true), false, false},
        {"SINT -1", CValue(-1LL, ET_SINT), false, true},
        {"USINT 255", CValue(255u, ET_USINT), false, false},
        {"INT 0", CValue(static_cast<short>(0)), true, false},
        {"INT -1", CValue(static_cast<short>(-1)), false, true},
        {"WORD 0x8000", CValue(0x8000u, ET_WORD), false, false},
        {"DINT -5", CValue(-5), false, true},
        {"DWORD max", CValue(0xFFFFFFFFu, ET_DWORD), false, false},
        {"LINT min", CValue(std::numeric_limits<long long>::min(), ET_LINT), false, true},
        {"ULINT max", CValue(~0ULL, ET_ULINT), false, false},
        {"TIME -1", CValue(-1LL, ET_TIME), false, true},
        {"TIME 0", CValue(0LL, ET_TIME), true, false},
        {"TOD 0", CValue(0u, ET_TIME_OF_DAY), true, false},
        {"DT 1", CValue(1ULL, ET_DATE_AND_TIME), false, false},
        {"REAL -0.0", CValue(-0.0f), true, false},
        {"REAL -1", CValue(-1.0f), false, true},
        {"LREAL -0.0", CValue(-0.0), true, false},
        {"LREAL NaN", CValue(std::nan("")), false, false},
        {"CHAR 0", CValue(0u, ET_CHAR), true, false},
        {"WCHAR A", CValue(65u, ET_WCHAR), false, false},
        {"empty STRING", CValue(ET_STRING), true, false},
        {"STRING", CValue("a", ET_STRING), false, false},
        {"empty WSTRING", CValue(std::string()), true, false},
        {"WSTRING", CValue(std::string("a")), false, false},
        {"null POINTER", nullPointer, true, false},
        {"POINTER", pointer, false, false},
        {"Undefined", CValue(), true, false},
        {"COMPOSITE", Composite({1}), true, false},
        {"COMPOSITE_STRING", CompositeString("a"), true, false},
        {"TYPE", CValue(0x0500u, ET_TYPE), true, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.m_Value.IsZero(), c.m_Zero) << c.m_pName;
        EXPECT_EQ(c.m_Value.IsNegative(), c.m_Negative) << c.m_pName;
    }
}

TEST(ValueTest, IsEqual)
{
    CValue p1;
    p1.SetAddress(1, 2, 3);
    // An exact copy gives the pointer comparison its best chance, so the expected false comes from
    // the type and not from different fields.
    CValue const p2 = p1;
    struct Case {
        char const* m_pName;
        CValue m_A, m_B;
        bool m_Expected;
    };
    // The types must match before payloads are compared, so INT 5 differs from DINT 5. The shifted
    // LWORD differs only in its top byte, which a 32-bit comparison would miss. Floating-point
    // values follow the usual rules: 0.0 equals -0.0 and NaN does not equal itself. As a result
    // IsEqual is not reflexive for NaN, POINTER, TYPE and the composite kinds.
    Case const cases[] = {
        {"INT 5 = INT 5", CValue(static_cast<short>(5)), CValue(static_cast<short>(5)), true},
        {"INT 5 <> DINT 5", CValue(static_cast<short>(5)), CValue(5), false},
        {"INT 5 <> INT 6", CValue(static_cast<short>(5)), CValue(static_cast<short>(6)), false},
        {"Undefined = Undefined", CValue(), CValue(), true},
        {"Undefined <> INT 0", CValue(), CValue(static_cast<short>(0)), false},
        {"BOOL", CValue(true), CValue(true), true},
        {"LWORD", CValue(~0ULL, ET_LWORD), CValue(~0ULL, ET_LWORD), true},
        {"LWORD differs in the top byte", CValue(~0ULL, ET_LWORD), CValue(~0ULL >> 8, ET_LWORD), false},
        {"REAL 0.0 = -0.0", CValue(0.0f), CValue(-0.0f), true},
        {"LREAL NaN", CValue(std::nan("")), CValue(std::nan("")), false},
        {"LREAL", CValue(1.5), CValue(1.5), true},
        {"STRING", CValue("abc", ET_STRING), CValue("abc", ET_STRING), true},
        {"STRING differs", CValue("abc", ET_STRING), CValue("abd", ET_STRING), false},
        {"STRING <> WSTRING", CValue("abc", ET_STRING), CValue("abc", ET_WSTRING), false},
        {"WSTRING", CValue(std::string("\xE2\x82\xAC")), CValue(std::string("\xE2\x82\xAC")), true},
        {"WSTRING prefix", CValue(std::string("ab")), CValue(std::string("abc")), false},
        {"POINTER never", p1, p2, false},
        {"COMPOSITE never", Composite({1}), Composite({1}), false},
        {"COMPOSITE_STRING never", CompositeString("a"), CompositeString("a"), false},
        {"TYPE never", CValue(5u, ET_TYPE), CValue(5u, ET_TYPE), false},
        {"unknown code never", CValue(5u, static_cast<ElementaryType>(30)), CValue(5u, static_cast<ElementaryType>(30)),
         false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.m_A.IsEqual(c.m_B), c.m_Expected) << c.m_pName;
}

TEST(ValueTest, LessThan)
{
    // The two pointers differ only in their offset, 3 against 4, so any ordering by fields would
    // return true for them.
    CValue p1;
    p1.SetAddress(1, 2, 3);
    CValue p2;
    p2.SetAddress(1, 2, 4);
    struct Case {
        char const* m_pName;
        CValue m_A, m_B;
        bool m_Expected;
    };
    // Undefined sorts before a typed value but not before itself. Signedness comes from the type:
    // WORD 0x8000 is not below 1, while INT -300 is below 2. A string that is a prefix of the
    // other sorts first. DINT -1 against UDINT 0 is read as signed on both sides and gives true.
    Case const cases[] = {
        {"Undefined < INT 0", CValue(), CValue(static_cast<short>(0)), true},
        {"INT 0 not < Undefined", CValue(static_cast<short>(0)), CValue(), false},
        {"Undefined not < Undefined", CValue(), CValue(), false},
        {"FALSE < TRUE", CValue(false), CValue(true), true},
        {"TRUE not < FALSE", CValue(true), CValue(false), false},
        {"SINT signed", CValue(-1LL, ET_SINT), CValue(1LL, ET_SINT), true},
        {"USINT unsigned", CValue(255u, ET_USINT), CValue(1u, ET_USINT), false},
        {"CHAR unsigned", CValue(1u, ET_CHAR), CValue(200u, ET_CHAR), true},
        {"INT signed", CValue(static_cast<short>(-300)), CValue(static_cast<short>(2)), true},
        {"WORD unsigned", CValue(0x8000u, ET_WORD), CValue(1u, ET_WORD), false},
        {"DINT signed", CValue(-1), CValue(0), true},
        {"UDINT unsigned", CValue(0xFFFFFFFFu), CValue(0u), false},
        {"LINT signed", CValue(-1LL, ET_LINT), CValue(0LL, ET_LINT), true},
        {"TIME signed", CValue(-1LL, ET_TIME), CValue(0LL, ET_TIME), true},
        {"ULINT unsigned", CValue(~0ULL, ET_ULINT), CValue(0ULL, ET_ULINT), false},
        {"DT unsigned", CValue(5ULL, ET_DATE_AND_TIME), CValue(6ULL, ET_DATE_AND_TIME), true},
        {"REAL", CValue(-1.5f), CValue(1.0f), true},
        {"LREAL NaN", CValue(std::nan("")), CValue(1.0), false},
        {"STRING", CValue("abc", ET_STRING), CValue("abd", ET_STRING), true},
        {"STRING prefix", CValue("ab", ET_STRING), CValue("abc", ET_STRING), true},
        {"STRING equal", CValue("abc", ET_STRING), CValue("abc", ET_STRING), false},
        {"WSTRING", CValue(std::string("b")), CValue(std::string("a")), false},
        {"POINTER never", p1, p2, false},
        {"COMPOSITE never", Composite({1}), Composite({2}), false},
        {"TYPE never", CValue(1u, ET_TYPE), CValue(2u, ET_TYPE), false},
        // Payloads are read as the left value's type, without conversion.
        {"DINT vs UDINT bits", CValue(-1), CValue(0u), true},
        // A string against another type cannot read the other payload as a
        // string: the type codes order them.
        {"STRING vs INT", CValue("a", ET_STRING), CValue(static_cast<short>(1)), false},
        {"STRING vs POINTER", CValue("a", ET_STRING), p1, true},
        {"WSTRING vs STRING", CValue(std::string("a")), CValue("b", ET_STRING), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.m_A.LessThan(c.m_B), c.m_Expected) << c.m_pName;
}

TEST(ValueTest, StringValueAsUtf8)
{
    struct Case {
        char const* m_pName;
        CValue m_Value;
        std::string m_Expected;
    };
    // The four units form three characters. D83D and DE00 are one surrogate pair and must join
    // into a single 4-byte UTF-8 sequence, so the result has 1 + 4 + 3 = 8 bytes.
    unsigned short const pair[] = {'a', 0xD83D, 0xDE00, 0x20AC};
    CValue fromUnits;
    fromUnits.SetFromVMWString(pair, 4);
    Case const cases[] = {
        {"STRING", CValue("h\xC3\xA9", ET_STRING), "h\xC3\xA9"},
        {"WSTRING with a surrogate pair", fromUnits, "a\xF0\x9F\x98\x80\xE2\x82\xAC"},
        {"empty WSTRING", CValue(ET_WSTRING), ""},
        {"DINT leaves the text", CValue(5), "<unchanged>"},
        {"COMPOSITE_STRING leaves the text", CompositeString("a"), "<unchanged>"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Text(c.m_Value), c.m_Expected) << c.m_pName;
}

TEST(ValueTest, TimestampValueOfDatesAndTimes)
{
    CZVTimestamp date;
    ASSERT_TRUE(date.SetDate(2024, 1, 15));
    // A day has 86400000 ms of 10000 units each. The date carries no time of day, so the division
    // leaves no remainder and the DATE case can expect exactly the original timestamp.
    long long const days = date.GetValue() / 864000000000LL;
    CZVTimestamp dateAndTime;
    // The time ends on a whole millisecond, so converting it to the VM's millisecond count and
    // back loses nothing.
    ASSERT_TRUE(dateAndTime.SetDateAndHHMMSSFFF(2024, 1, 15, 10, 30, 5, 250));

    struct Case {
        char const* m_pName;
        CValue m_Value;
        long long m_Expected;
    };
    Case const cases[] = {
        {"DATE", CValue(static_cast<unsigned>(days), ET_DATE), date.GetValue()},
        {"DT", CValue(static_cast<unsigned long long>(dateAndTime.GetVMTimeMS()), ET_DATE_AND_TIME),
         dateAndTime.GetValue()},
        {"TIME leaves the timestamp", CValue(5LL, ET_TIME), 42},
        {"TOD leaves the timestamp", CValue(5u, ET_TIME_OF_DAY), 42},
    };
    for (Case const& c : cases) {
        // The value 42 is a marker: TIME and TIME_OF_DAY carry no date, so the call must leave it
        // as it is.
        CZVTimestamp out(42);
        c.m_Value.GetTimestampValue(out);
        EXPECT_EQ(out.GetValue(), c.m_Expected) << c.m_pName;
    }

    // A DT beyond what a timestamp can count saturates instead of overflowing.
    CZVTimestamp out;
    // The largest millisecond count times 10000 does not fit in 64 bits. The check asks only for a
    // result later than the 2024 moment, not for one exact limit.
    CValue(~0ULL, ET_DATE_AND_TIME).GetTimestampValue(out);
    EXPECT_GT(out.GetValue(), dateAndTime.GetValue());
}

TEST(ValueTest, MemorySize)
{
    // A plain number costs just the 16 bytes of the value itself. Strings add their 2-byte count
    // and their text: 3 bytes for STRING, and three 2-byte units for WSTRING, written here as 2 *
    // 4.
    EXPECT_EQ(CValue(5).GetMemorySize(), 16u);
    EXPECT_EQ(CValue("abc", ET_STRING).GetMemorySize(), 16u + 2 + 3);
    EXPECT_EQ(CValue("abc", ET_WSTRING).GetMemorySize(), 16u + 2 * 4);
    // The sizes above build on this 16, so a change of the layout already stops the compilation.
    static_assert(sizeof(CValue) == 16, "a value is a type code and an 8-byte payload");
}

TEST(ValueTest, PointerAddOffset)
{
    struct Case {
        uint16_t m_Area, m_Frame;
        uint32_t m_Offset;
        unsigned m_Add;
        uint16_t m_ExpectedFrame;
        uint32_t m_ExpectedOffset;
    };
    // For Tag the byte offset is kept in the frame field, so the addition goes there and the Id 77
    // stays. That field has 16 bits, so 65535 + 1 wraps to 0. In the other areas the 32-bit offset
    // grows and wraps without a carry into the frame, as Temp shows. Null does not move.
    Case const cases[] = {
        {PointerValue::Tag, 65535, 77, 1, 0, 77},
        {PointerValue::Tag, 10, 77, 5, 15, 77},
        {PointerValue::Null, 3, 4, 100, 3, 4},
        {PointerValue::Global, 0, 10, 6, 0, 16},
        {PointerValue::Local, 2, 10, 6, 2, 16},
        {PointerValue::Temp, 2, 0xFFFFFFFF, 1, 2, 0},
        {PointerValue::GlobalConstant, 0, 1, 1, 0, 2},
        {PointerValue::MemBlockPtr, 9, 1, 1, 9, 2},
    };
    for (Case const& c : cases) {
        PointerValue p{c.m_Area, c.m_Frame, c.m_Offset};
        p.AddOffset(c.m_Add);
        EXPECT_EQ(p.m_Area, c.m_Area);
        EXPECT_EQ(p.m_Frame, c.m_ExpectedFrame) << "area " << c.m_Area;
        EXPECT_EQ(p.m_Offset, c.m_ExpectedOffset) << "area " << c.m_Area;
    }

    PointerValue p{PointerValue::Tag, 1, 2};
    EXPECT_FALSE(p == (PointerValue{PointerValue::Tag, 1, 3}));
    // All three fields must be cleared, since the comparison also looks at frame and offset.
    p.SetNull();
    EXPECT_TRUE(p == (PointerValue{0, 0, 0}));
}

TEST(ValueTest, TypeValueBufferSize)
{
    struct Case {
        uint8_t m_Type;
        uint16_t m_Length;
        unsigned m_Expected;
    };
    // Strings need their count plus the declared length: 2 + 80 = 82 bytes for STRING and 2 + 2 *
    // 80 = 162 for WSTRING. LREAL has a fixed 8 bytes. COMPOSITE has no logic-memory layout and
    // gives 0, whatever length is set.
    Case const cases[] = {
        {ET_STRING, 80, 82}, {ET_WSTRING, 80, 162}, {ET_WSTRING, 0, 2}, {ET_LREAL, 0, 8}, {ET_COMPOSITE, 4, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ((CVMTypeValue{c.m_Type, c.m_Length}).GetBufferSize(), c.m_Expected) << int(c.m_Type);
}

}  // namespace ZV_TEST_FILE_ID
