/*
 * Checks a value with its quality and status, and the variant that adds a timestamp. Status 0
 * means that a value and quality are present; with another status the record shrinks to the status
 * byte. The builders make both kinds, along with NaN values of chosen bit patterns, and the tests
 * cover change detection, saving, loading and printing.
 */
#include "EventAlarmTestSupport.h"
#include "ValueQualityStatus.h"
#include "ValueQualityTimestampStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

CValueQualityStatus Valid(CValue const& value, uint16_t quality = 192)
{
    CValueQualityStatus vqs;
    vqs.m_Status = 0;
    vqs.m_Value = value;
    vqs.m_Quality = quality;
    return vqs;
}

// The quality is left at its default, as it plays no part in comparing or saving a non-zero
// status.
CValueQualityStatus WithStatus(uint8_t status, CValue const& value = CValue())
{
    CValueQualityStatus vqs;
    vqs.m_Status = status;
    vqs.m_Value = value;
    return vqs;
}

// A REAL NaN with the given mantissa bits.
CValue RealNaN(uint32_t mantissa)
{
    // All exponent bits are set, so the mantissa decides: it must not be zero, or the result is an
    // infinity and not a NaN. Copying the bits avoids a numeric conversion.
    uint32_t bits = 0x7f800000u | (mantissa & 0x7fffffu);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return CValue(f);
}

CValue LrealNaN(uint64_t mantissa)
{
    // The same layout in 64 bits, with 52 bits of mantissa.
    uint64_t bits = 0x7ff0000000000000ull | (mantissa & 0xfffffffffffffull);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return CValue(d);
}

} // namespace

TEST(ValueQualityStatus, ChangeDetection)
{
    struct Case {
        char const* m_pWhat;
        CValueQualityStatus m_A;
        CValueQualityStatus m_B;
        bool m_Different;
    };
    // Two NaN values of the same type count as equal whatever their bits, although NaN == NaN is
    // false; otherwise an unchanged NaN would be reported as a change each time. Type and quality
    // are still compared. With equal non-zero statuses the value is ignored, so 33 with 1 and 33
    // with 2 do not differ.
    Case const cases[] = {
        {"same value and quality", Valid(CValue(5)), Valid(CValue(5)), false},
        {"other value", Valid(CValue(5)), Valid(CValue(6)), true},
        {"other quality", Valid(CValue(5)), Valid(CValue(5), 0), true},
        {"other type", Valid(CValue(5)), Valid(CValue(5.0)), true},
        {"0 to 33", Valid(CValue(5)), WithStatus(33), true},
        {"same status, other value", WithStatus(33, CValue(1)), WithStatus(33, CValue(2)), false},
        {"never read", CValueQualityStatus(), CValueQualityStatus(), false},
        {"REAL NaN, other bits", Valid(RealNaN(1)), Valid(RealNaN(0x400001)), false},
        {"LREAL NaN, other bits", Valid(LrealNaN(1)), Valid(LrealNaN(0x8000000000001ull)), false},
        {"NaN to 1.0", Valid(RealNaN(1)), Valid(CValue(1.0f)), true},
        {"REAL NaN to LREAL NaN", Valid(RealNaN(1)), Valid(LrealNaN(1)), true},
        {"NaN, other quality", Valid(RealNaN(1)), Valid(RealNaN(1), 0), true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.m_A.IsDifferentTo(c.m_B), c.m_Different) << c.m_pWhat;
        // The comparison must give the same answer from either side, so each pair is also checked
        // in reverse.
        EXPECT_EQ(c.m_B.IsDifferentTo(c.m_A), c.m_Different) << c.m_pWhat;
    }
}

TEST(ValueQualityStatus, NonZeroStatusIsTheSingleByte)
{
    EXPECT_EQ(Written([](auto& out) { WithStatus(33, CValue(4)).SaveVQS(60, out); }), Bytes{33});

    CValueQualityStatus held = Valid(CValue(4), 192);
    // Only the status is in the record, so the load leaves the earlier value 4 and quality 192 in
    // place.
    held.LoadVQS(60, *ReaderOf(Bytes{33}));
    EXPECT_EQ(held.m_Status, 33);
    EXPECT_EQ(held.m_Value.GetDINT(), 4);
    EXPECT_EQ(held.m_Quality, 192);
}

TEST(ValueQualityStatus, ValidRoundTrip)
{
    CValueQualityStatus const sent = Valid(CValue(2.5), 0xC0);
    Bytes const bytes = Written([&](auto& out) { sent.SaveVQS(60, out); });
    ASSERT_GE(bytes.size(), 4u);
    // A valid record starts with status 0 and the type of the value; the value and quality come
    // after them.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], ET_LREAL);
    CValueQualityStatus back;
    back.LoadVQS(60, *ReaderOf(bytes));
    EXPECT_FALSE(back.IsDifferentTo(sent));
    EXPECT_EQ(Printed([&](auto& out) { back.PrintVQS(out); }), "LREAL#2.5, Quality 192 (Good)");
}

TEST(ValueQualityStatus, ShortRecordIsRefused)
{
    CValueQualityStatus vqs;
    // A DINT takes four bytes and only two follow its type. The second record ends even before the
    // type.
    EXPECT_THROW(vqs.LoadVQS(60, *ReaderOf(Bytes{0, ET_DINT, 1, 2})), CBinaryInput::EOFException);
    EXPECT_THROW(vqs.LoadVQS(60, *ReaderOf(Bytes{0})), CBinaryInput::EOFException);
}

TEST(ValueQualityTimestampStatus, TimestampOnlyWhenValid)
{
    CValueQualityTimestampStatus v;
    v.m_Status = 0;
    v.m_Value = CValue(7);
    v.m_Quality = 192;
    v.m_Timestamp = CZVTimestamp(123456789);
    Bytes const bytes = Written([&](auto& out) { v.SaveVQTS(60, out); });
    CValueQualityTimestampStatus back;
    back.LoadVQTS(60, *ReaderOf(bytes));
    EXPECT_EQ(back.m_Timestamp, v.m_Timestamp);
    // This print shows the quality as a bare number and leaves the timestamp out, so the time is
    // compared on its own above.
    EXPECT_EQ(Printed([&](auto& out) { back.PrintVQTS(out); }), "Value DINT#7, Quality 192");

    // The value, quality and timestamp are still set, yet neither the record nor the text shows
    // them once the status is not 0.
    v.m_Status = 5;
    EXPECT_EQ(Written([&](auto& out) { v.SaveVQTS(60, out); }), Bytes{5});
    EXPECT_EQ(Printed([&](auto& out) { v.PrintVQTS(out); }), "Status 5");
}

}  // namespace ZV_TEST_FILE_ID
