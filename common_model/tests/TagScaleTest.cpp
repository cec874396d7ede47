/*
 * Checks a tag scale in its undefined, analog, digital and open-ended forms: how it prints, how it
 * formats a value, how it compares and how its record changes with the version. Small builders
 * make the scales, and two helpers turn a scale into text or bytes. The record tests build the
 * expected bytes by hand and then load saved records back, so writer and reader are both held to
 * the layout.
 */
#include "TagScale.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// The defaults are the scale that the print and record tests spell out. A case that varies one
// property overrides the arguments from the left up to it.
CTagScale Analog(char const* units = "degC", double from = -10, double to = 50, unsigned precision = 3)
{
    CTagScale scale;
    scale.SetAnalogScale(units, from, to, precision);
    return scale;
}

CTagScale Digital(char const* off = "Off", char const* on = "On")
{
    CTagScale scale;
    scale.SetDigitalScale(off, on);
    return scale;
}

CTagScale OpenEnded(ElementaryType type)
{
    CTagScale scale;
    scale.SetOpenEnded(type);
    return scale;
}

std::string Shown(CTagScale const& scale, double value)
{
    return Printed([&](CTextOutput& o) { scale.PrintValueUsingScale(value, o); });
}

Bytes Saved(CTagScale const& scale, unsigned short version)
{
    return Written([&](CBinaryOutput& o) { scale.SaveTagScale(version, o); });
}

} // namespace

TEST(CTagScale, PrintTagScale)
{
    EXPECT_EQ(Printed([](CTextOutput& o) { CTagScale().PrintTagScale(o); }), "Undefined");
    EXPECT_EQ(Printed([](CTextOutput& o) { Analog().PrintTagScale(o); }), "Fixed: -10 to 50 (degC)");
    EXPECT_EQ(Printed([](CTextOutput& o) { Digital().PrintTagScale(o); }), "Digital: Off, On");
    EXPECT_EQ(Printed([](CTextOutput& o) { OpenEnded(ET_DINT).PrintTagScale(o); }), "OpenEnded (DINT)");
    CTagScale reset = Analog();
    // Reset takes away the kind of scale but leaves the units text as it was.
    reset.Reset();
    EXPECT_EQ(Printed([&](CTextOutput& o) { reset.PrintTagScale(o); }), "Undefined");
    EXPECT_EQ(reset.GetUnits(), "degC");
}

TEST(CTagScale, RecordByVersion)
{
    // Analog: kind, units, range to before range from, precision from 18,
    // value type from 52.
    Bytes v17;
    // Kind 1 is analog. A text is a length byte followed by its characters, here 4 and then
    // "degC".
    v17.push_back(1);
    v17.insert(v17.end(), {4, 'd', 'e', 'g', 'C'});
    double const to = 50;
    double const from = -10;
    uint64_t bits;
    // PutU64 takes an integer, so the bit pattern of the double is copied into one first. A plain
    // conversion would write the number 50 instead of its floating-point form.
    std::memcpy(&bits, &to, 8);
    PutU64(v17, bits);
    std::memcpy(&bits, &from, 8);
    PutU64(v17, bits);
    EXPECT_EQ(Saved(Analog(), 17), v17);
    // Each newer layout only appends to the one before: version 18 adds the precision 3, and
    // version 52 adds the value type 15 after it.
    Bytes v18 = v17;
    v18.push_back(3);
    EXPECT_EQ(Saved(Analog(), 18), v18);
    Bytes v52 = v18;
    v52.push_back(15);
    EXPECT_EQ(Saved(Analog(), 52), v52);

    // A digital record is kind 2, two length-prefixed texts and, at version 52, the value type 1.
    // An open-ended record holds nothing but kind and type, so at version 51 only the byte 3
    // remains.
    EXPECT_EQ(Saved(Digital("A", "B"), 52), (Bytes{2, 1, 'A', 1, 'B', 1}));
    EXPECT_EQ(Saved(OpenEnded(ET_TIME), 52), (Bytes{3, 16}));
    EXPECT_EQ(Saved(OpenEnded(ET_TIME), 51), (Bytes{3}));

    struct Case { CTagScale scale; unsigned short version; };
    Case const cases[] = {{Analog(), 17}, {Analog(), 52}, {Digital(), 20}, {OpenEnded(ET_DINT), 52}};
    for (Case const& c : cases) {
        CTagScale loaded;
        loaded.LoadTagScale(c.version, *ReaderOf(Saved(c.scale, c.version)));
        // A version 17 record has no precision, so full equality is required only from 18. The
        // value type must match in each case, even for the digital scale at version 20, where the
        // record does not hold it.
        EXPECT_TRUE(loaded == c.scale || c.version < 18) << c.version;
        EXPECT_EQ(loaded.GetValueType(), c.scale.GetValueType());
    }

    // Below version 18 the precision keeps the value it had.
    CTagScale loaded;
    // The precision 7 differs from the 3 of the saved scale, so the checks below can tell a kept
    // value from a loaded one.
    loaded.SetAnalogScale("x", 0, 1, 7);
    loaded.LoadTagScale(17, *ReaderOf(v17));
    EXPECT_EQ(loaded.GetPrecision(), 7u);
    EXPECT_EQ(loaded.GetMinimum(), -10);
    EXPECT_EQ(loaded.GetMaximum(), 50);
    EXPECT_EQ(loaded.GetValueType(), ET_LREAL);
}

TEST(CTagScale, LegacyRecord)
{
    // A legacy record starts with the units, without a kind byte. Its range runs from, then to,
    // the reverse of the versioned record, and no precision follows.
    Bytes legacy{3, 'b', 'a', 'r'};
    double const a = 1.5;
    double const b = 9.5;
    uint64_t bits;
    std::memcpy(&bits, &a, 8);
    PutU64(legacy, bits);
    std::memcpy(&bits, &b, 8);
    PutU64(legacy, bits);

    CTagScale scale;
    scale.LoadLegacyTagScale(ET_LREAL, *ReaderOf(legacy));
    // The precision 4 is not in the bytes; a legacy load yields it by itself.
    EXPECT_EQ(scale, Analog("bar", 1.5, 9.5, 4));
    CTagScale digital;
    // The type passed in decides the kind of scale, not the record: the same bytes give a digital
    // scale with stock texts for ET_BOOL.
    digital.LoadLegacyTagScale(ET_BOOL, *ReaderOf(legacy));
    EXPECT_EQ(digital, Digital("State 0", "State 1"));
    EXPECT_EQ(digital.GetValueType(), ET_BOOL);
    // For ET_DINT the scale turns open-ended and the analog state from the first load is gone. The
    // value type ends as ET_UNDEFINED, not as the type passed in.
    scale.LoadLegacyTagScale(ET_DINT, *ReaderOf(legacy));
    EXPECT_EQ(scale.GetType(), CTagScale::TagScaleOpenEnded);
    EXPECT_EQ(scale.GetValueType(), ET_UNDEFINED);
}

TEST(CTagScale, PrintValueUsingScale)
{
    struct Case { CTagScale scale; double value; char const* expected; };
    // A digital scale switches to the second text at 0.5. The precision counts significant digits,
    // so 12.3456 with 3 shows as 12.3. An open-ended TIME is in milliseconds, rounded to a whole
    // one and then cut to minutes: 5400000 is 90 minutes, 59999 is still 0 minutes, and 59999.6
    // becomes 60000, which is 1 minute.
    Case const cases[] = {
        {Digital(), 0.49, "Off"},
        {Digital(), 0.5, "On"},
        {Analog(), 12.3456, "12.3"},
        {Analog("", 0, 1, 5), 2.0 / 3.0, "0.66667"},
        {OpenEnded(ET_TIME), 5400000, "T#1h30m"},
        {OpenEnded(ET_TIME), 59999, "T#0h0m"},
        {OpenEnded(ET_TIME), 59999.6, "T#0h1m"},
        {OpenEnded(ET_TIME), std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {OpenEnded(ET_DINT), 42.5, "42.5"},
        {CTagScale(), 7, "7"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Shown(c.scale, c.value), c.expected) << c.value;
}

TEST(CTagScale, EqualityAndSameScale)
{
    EXPECT_TRUE(OpenEnded(ET_DINT) == OpenEnded(ET_DINT));
    CTagScale const open = OpenEnded(ET_DINT);
    // An open-ended scale has no range to share, so SameScaleAs is false even against itself,
    // while operator== on two equal ones is true.
    EXPECT_FALSE(open.SameScaleAs(&open));
    EXPECT_FALSE(CTagScale().SameScaleAs(&open));
    EXPECT_TRUE(OpenEnded(ET_DINT) != OpenEnded(ET_REAL));

    CTagScale const analog = Analog();
    // Precision counts for operator== but not for SameScaleAs, since it changes only how a value
    // is shown. Units count for both.
    CTagScale const otherPrecision = Analog("degC", -10, 50, 6);
    EXPECT_FALSE(analog == otherPrecision);
    EXPECT_TRUE(analog.SameScaleAs(&otherPrecision));
    CTagScale const otherUnits = Analog("K");
    EXPECT_FALSE(analog.SameScaleAs(&otherUnits));
    EXPECT_FALSE(analog == otherUnits);

    CTagScale const digital = Digital();
    CTagScale const otherText = Digital("Off", "Run");
    EXPECT_TRUE(digital.SameScaleAs(&digital));
    EXPECT_FALSE(digital.SameScaleAs(&otherText));
    EXPECT_FALSE(digital.SameScaleAs(&analog));
    // A null pointer is a permitted argument and compares as not the same scale.
    EXPECT_FALSE(digital.SameScaleAs(nullptr));
}

}  // namespace ZV_TEST_FILE_ID
