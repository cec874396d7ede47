/*
 * Tests the options offered for binding a tag to a graphic, singly and as a collection. An option
 * has a name, a type and a list of property bindings whose text is formatted like printf. The
 * cases check its exact record, the cutting of long bindings, the printed form, and the
 * collection's lookup by index and its round trip. The last case makes sure that counts larger
 * than the data end in an end-of-file exception.
 */
#include "TagGraphicBindingOptions.h"

#include "BinaryInput.h"
#include "CommonModelModule.h"
#include "EventAlarmTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CTagGraphicBindingOption, RecordByType)
{
    CTagGraphicBindingOption shape("Fill", 4, BindingTypeShape);
    shape.AddPropertyBinding("FillColour", "%s.Alarm ? Red : Green", "Pump");
    shape.AddPropertyBinding("Visible", "%d", 1);
    Bytes const s = Written([&](CBinaryOutput& o) { shape.SaveGraphicBindingOption(o); });
    // The record holds the name with its length, the type (2 for a shape), the number of bindings
    // in four bytes, then each property and its formatted binding as strings with a length. One
    // byte is enough for each length here, as the longest text has 24 characters.
    Bytes expected = {4, 'F', 'i', 'l', 'l', 2};
    PutU32(expected, 2);
    for (char const* text : {"FillColour", "Pump.Alarm ? Red : Green", "Visible", "1"}) {
        expected.push_back(static_cast<uint8_t>(std::strlen(text)));
        expected.insert(expected.end(), text, text + std::strlen(text));
    }
    EXPECT_EQ(s, expected);

    // The second argument limits how much of the name is used, so "Value text" with 5 is stored as
    // "Value".
    CTagGraphicBindingOption text("Value text", 5, BindingTypeText);
    Bytes const t = Written([&](CBinaryOutput& o) { text.SaveGraphicBindingOption(o); });
    // A text option has an extra four-byte field between type and binding count, the estimated
    // text length, which is 24 unless set. A shape record goes straight from the type to the
    // count.
    EXPECT_EQ(t, (Bytes{5, 'V', 'a', 'l', 'u', 'e', 1, 24, 0, 0, 0, 0, 0, 0, 0}));
    // A value other than the default 24 proves that the length is really read back.
    text.SetEstimatedTextLength(40);
    CTagGraphicBindingOption back;
    back.LoadGraphicBindingOption(*ReaderOf(Written([&](CBinaryOutput& o) { text.SaveGraphicBindingOption(o); })));
    EXPECT_EQ(back.GetEstimatedTextLength(), 40u);
    EXPECT_EQ(back.GetName(), "Value");
}

TEST(CTagGraphicBindingOption, BindingTextIsCutWithAnEllipsis)
{
    CTagGraphicBindingOption option("x", 1, BindingTypeText);
    option.AddPropertyBinding("Text", "%s", std::string(600, 'a').c_str());
    std::string const& binding = option.GetPropertyBindings()[0].m_Binding;
    // Formatted text is limited to 511 characters. Of the 600 given, 508 are kept and the last
    // three places hold the dots.
    EXPECT_EQ(binding.size(), 511u);
    EXPECT_EQ(binding.substr(508), "...");
}

TEST(CTagGraphicBindingOption, PrintNamesTheType)
{
    struct Case {
        unsigned m_Type;
        char const* m_pName;
    };
    // Types 1 to 4 have names of their own; values outside that range, here 0 and 7, print one
    // shared fallback word.
    Case const cases[] = {{1, "Text"}, {2, "Shape"}, {3, "EmbeddedGraphic"}, {4, "EmbeddedTrend"}, {7, "Unkown"},
                          {0, "Unkown"}};
    for (Case const& c : cases) {
        CTagGraphicBindingOption option("Opt", 3, static_cast<BindingType>(c.m_Type));
        option.AddPropertyBinding("Text", "Pump.Value");
        EXPECT_EQ(Printed([&](CTextOutput& o) { option.PrintGraphicBindingOption(o); }),
                  std::string("Opt (") + c.m_pName + "):\n\tText := Pump.Value\n");
    }
}

TEST(CTagGraphicBindingOptions, LookupAndRoundTrip)
{
    CTagGraphicBindingOptions options;
    EXPECT_EQ(options.LookupBindingOption(-5), nullptr);
    // The returned reference is used again after two more options have been added, so the
    // collection must not move its elements when it grows.
    CTagGraphicBindingOption& first =
        options.AddNewBindingOption(CZVLocale(), g_CommonModelModule, CM_MSG_STATE_UNKNOWN, BindingTypeText);
    options.AddNewBindingOption(CZVLocale(), g_CommonModelModule, CM_MSG_STATE_STANDBY_VERSION_ERROR,
                                BindingTypeShape);
    options.AddNewBindingOption(CZVLocale(), g_CommonModelModule, CM_MSG_STATE_SINGLE_SERVER,
                                BindingTypeEmbeddedTrend);
    first.AddPropertyBinding("Text", "Pump.Value"); // still valid after later additions
    // A negative index gives the first option if there is one, and null only when the collection
    // is empty, as checked above. An index past the end, 3 with three options, gives null and is
    // not drawn back to the last one.
    EXPECT_EQ(options.LookupBindingOption(-5), &first);
    EXPECT_EQ(options.LookupBindingOption(0), &first);
    ASSERT_NE(options.LookupBindingOption(2), nullptr);
    EXPECT_EQ(options.LookupBindingOption(2)->GetBindingType(), BindingTypeEmbeddedTrend);
    EXPECT_EQ(options.LookupBindingOption(3), nullptr);
    EXPECT_EQ(options.LookupBindingOption(1)->GetName(),
              "Standby server cannot synchronize to a newer version active server");

    Bytes const bytes = Written([&](CBinaryOutput& o) { options.SaveGraphicBindingOptions(o); });
    CTagGraphicBindingOptions back;
    back.LoadGraphicBindingOptions(*ReaderOf(bytes));
    EXPECT_EQ(back.GetCount(), 3u);
    // Comparing the printed texts covers names, types and bindings in order, but not the estimated
    // text length, which is not printed.
    EXPECT_EQ(Printed([&](CTextOutput& o) { back.PrintGraphicBindingOptions(o); }),
              Printed([&](CTextOutput& o) { options.PrintGraphicBindingOptions(o); }));
}

TEST(CTagGraphicBindingOptions, CountsBeyondTheDataAreRefused)
{
    Bytes bytes;
    // The count claims 805306368 options with no data behind it. Reserving memory for them before
    // reading could fail with a different exception, so the count must not be used as a size up
    // front.
    PutU32(bytes, 0x30000000);
    CTagGraphicBindingOptions options;
    EXPECT_THROW(options.LoadGraphicBindingOptions(*ReaderOf(bytes)), CBinaryInput::EOFException);
    // An empty name and type 2, so the binding count follows directly, without a text length in
    // between.
    Bytes option = {0, 2};
    PutU32(option, 0x30000000);
    CTagGraphicBindingOption one;
    EXPECT_THROW(one.LoadGraphicBindingOption(*ReaderOf(option)), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID
