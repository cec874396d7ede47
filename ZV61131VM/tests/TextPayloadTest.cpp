// Picking values out of text, JSON and CSV payloads.
#include "TextPayload.h"

#include "ErrorLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "TextPayloadSelector.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Reads the value as text for comparison. It does not tell STRING from WSTRING, so tests that care
// check GetType as well.
std::string Text(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    return text;
}

// GetPayload returns a reference to the content, and assigning through it fills the payload.
TextPayload MakePayload(std::string const& content)
{
    TextPayload payload("Payload");
    payload.GetPayload() = content;
    return payload;
}

// A text that does not parse is reported here, but the selector is still returned, undefined, and
// the calling test goes on.
std::unique_ptr<TextPayloadSelector> Selector(char const* text)
{
    auto selector = std::make_unique<TextPayloadSelector>();
    EXPECT_TRUE(selector->ParseSelector(text)) << text;
    return selector;
}

} // namespace

// An undefined selector is no error: the whole content comes back with its line ends. The type is
// STRING here, while picked lines, cells and JSON strings are WSTRING.
TEST(TextPayloadTest, NoSelectorGivesWholeContentAsString)
{
    TextPayload payload = MakePayload("a,b\r\nc");
    TextPayloadSelector none;
    CValue out;
    EXPECT_EQ(payload.SelectValue(none, out), TextPayload::SelectOk);
    EXPECT_EQ(out.GetType(), ET_STRING);
    EXPECT_EQ(Text(out), "a,b\r\nc");
}

TEST(TextPayloadTest, LineSelection)
{
    struct Case {
        char const* content;
        int line;
        int result;
        char const* text; // expected line when selected
    } const cases[] = {
        {"one\ntwo\nthree", 3, TextPayload::SelectOk, "three"},
        {"one\ntwo\nthree", 1, TextPayload::SelectOk, "one"},
        {"one\ntwo\nthree", 0, TextPayload::SelectNothing, nullptr},
        {"one\ntwo\nthree", 4, TextPayload::SelectNothing, nullptr},
        {"one\ntwo\nthree", -1, TextPayload::SelectNothing, nullptr},
        // A final LF does not start another line.
        {"a\nb\n", 2, TextPayload::SelectOk, "b"},
        {"a\nb\n", 3, TextPayload::SelectNothing, nullptr},
        // A CR stays part of its line and does not end it.
        {"a\r\nb", 1, TextPayload::SelectOk, "a\r"},
        {"a\rb\r", 1, TextPayload::SelectOk, "a\rb\r"},
        {"a\rb\r", 2, TextPayload::SelectNothing, nullptr},
        {"\n\nx", 2, TextPayload::SelectOk, ""},
        {"\n\nx", 3, TextPayload::SelectOk, "x"},
        {"", 1, TextPayload::SelectNothing, nullptr},
        {"gr\xC3\xBC\xC3\x9F", 1, TextPayload::SelectOk, "gr\xC3\xBC\xC3\x9F"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " line " + std::to_string(c.line));
        TextPayload payload = MakePayload(c.content);
        // The output starts as a DINT so that a failed selection can be seen to leave it
        // untouched.
        CValue out(ET_DINT);
        CErrorLogToMessageList log;
        // Called directly with a number, because a selector text such as LINE(-2) does not parse
        // and so could not bring a negative line here.
        EXPECT_EQ(payload.SelectValueLine(c.line, out, log), c.result);
        if (c.text) {
            EXPECT_EQ(out.GetType(), ET_WSTRING);
            EXPECT_EQ(Text(out), c.text);
            EXPECT_EQ(log.GetErrorCount(), 0u);
        } else {
            EXPECT_EQ(out.GetType(), ET_DINT);
            // A line out of range gives exactly one message, whichever side of the range it
            // misses.
            EXPECT_EQ(log.GetErrorCount(), 1u);
            ASSERT_NE(log.GetFirstMessage(), nullptr);
            EXPECT_EQ(log.GetFirstMessage()->m_Code, 253);
            EXPECT_EQ(log.GetFirstMessage()->m_Text,
                      "Line number '" + std::to_string(c.line) + "', out of text document range.");
        }
    }
}

// The JSON type decides the value type: numbers become LREAL even when whole, true becomes BOOL,
// strings become WSTRING, and an array becomes its JSON text without blanks. Indexes count from 0,
// so list[1] is 2 and list[5] finds nothing.
TEST(TextPayloadTest, JSONataSelection)
{
    TextPayload payload =
        MakePayload(R"({"temp": 21.5, "ok": true, "name": "pump \u00e9", "list": [1, 2], "nothing": null})");
    struct Case {
        char const* selector;
        int result;
        ElementaryType type;
        char const* text; // text of a string result
        double number;    // value of an LREAL result
    } const cases[] = {
        {"JSONata($.temp)", TextPayload::SelectOk, ET_LREAL, nullptr, 21.5},
        {"JSONata(temp * 2)", TextPayload::SelectOk, ET_LREAL, nullptr, 43.0},
        {"JSONata(ok)", TextPayload::SelectOk, ET_BOOL, nullptr, 0},
        {"JSONata(name)", TextPayload::SelectOk, ET_WSTRING, "pump \xC3\xA9", 0},
        {"JSONata(list)", TextPayload::SelectOk, ET_WSTRING, "[1,2]", 0},
        {"JSONata(list[1])", TextPayload::SelectOk, ET_LREAL, nullptr, 2.0},
        {"JSONata(missing)", TextPayload::SelectNothing, ET_DINT, nullptr, 0},
        {"JSONata(list[5])", TextPayload::SelectNothing, ET_DINT, nullptr, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.selector);
        auto const selector = Selector(c.selector);
        CValue out(ET_DINT);
        CErrorLogToString log;
        EXPECT_EQ(payload.SelectValue(*selector, out, log), c.result);
        // Finding nothing is not an error for an expression, unlike a line number out of range,
        // which logs a message.
        EXPECT_EQ(log.GetErrorCount(), 0u) << log.GetErrorLog();
        EXPECT_EQ(out.GetType(), c.type);
        if (c.type == ET_LREAL) {
            EXPECT_DOUBLE_EQ(out.GetLREAL(), c.number);
        } else if (c.type == ET_BOOL) {
            EXPECT_TRUE(out.GetBool());
        } else if (c.text) {
            EXPECT_EQ(Text(out), c.text);
        }
    }
}

// The selector is valid in each round, so the failure comes from the content alone. Empty content
// counts as invalid JSON too, not as a document without the value.
TEST(TextPayloadTest, TextThatIsNotJSONIsInvalidEveryTime)
{
    for (char const* content : {"hello world", "{\"a\": ", "", "[1, 2"}) {
        SCOPED_TRACE(content);
        TextPayload payload = MakePayload(content);
        auto const selector = Selector("JSONata(a)");
        CValue out(ET_DINT);
        CErrorLogToString log;
        EXPECT_EQ(payload.SelectValue(*selector, out, log), TextPayload::SelectInvalidText);
        unsigned const errors = log.GetErrorCount();
        EXPECT_GT(errors, 0u);
        // The parse messages name the payload's source.
        EXPECT_NE(log.GetErrorLog().find("Payload"), std::string::npos) << log.GetErrorLog();
        // Not remembered as a failure: the next selection parses (and fails) again.
        EXPECT_EQ(payload.SelectValue(*selector, out, log), TextPayload::SelectInvalidText);
        // The log still holds the messages of the first call. Twice the count shows that the
        // second call parsed and reported in full.
        EXPECT_EQ(log.GetErrorCount(), 2 * errors);
        // After two failures the output is still the DINT it was created as.
        EXPECT_EQ(out.GetType(), ET_DINT);
    }
}

// Rows are those of the CSV text, not its physical lines: the quoted cell A3 spans two lines and
// still belongs to row 3. Inside quotes a comma and line ends are content, and a doubled quote
// stands for one.
TEST(TextPayloadTest, CSVSelection)
{
    TextPayload payload = MakePayload("a,\"b,c\"\n\"x\"\"y\",z\n\"multi\nline\",\"q\r\n\"");
    struct Case {
        char const* selector;
        int result;
        char const* text;
    } const cases[] = {
        {"CSV(A1)", TextPayload::SelectOk, "a"},
        {"CSV(B1)", TextPayload::SelectOk, "b,c"},
        {"CSV(A2)", TextPayload::SelectOk, "x\"y"},
        {"CSV(B2)", TextPayload::SelectOk, "z"},
        {"CSV(A3)", TextPayload::SelectOk, "multi\nline"},
        {"CSV(B3)", TextPayload::SelectOk, "q\r\n"},
        {"CSV(C1)", TextPayload::SelectNothing, nullptr},
        {"CSV(A4)", TextPayload::SelectNothing, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.selector);
        auto const selector = Selector(c.selector);
        CValue out(ET_DINT);
        // The form without a log must give the same kind of result and leave the output alone when
        // the cell is outside the table.
        EXPECT_EQ(payload.SelectValue(*selector, out), c.result);
        if (c.text) {
            EXPECT_EQ(out.GetType(), ET_WSTRING);
            EXPECT_EQ(Text(out), c.text);
        } else {
            EXPECT_EQ(out.GetType(), ET_DINT);
        }
    }
}

TEST(TextPayloadTest, CopyParsesForItself)
{
    TextPayload original = MakePayload(R"({"a": 1})");
    auto const selector = Selector("JSONata(a)");
    CValue out;
    // The original is parsed before it is copied. Were the copy to take over that parsed document,
    // it would answer 1 below instead of 2.
    ASSERT_EQ(original.SelectValue(*selector, out), TextPayload::SelectOk);
    ASSERT_DOUBLE_EQ(out.GetLREAL(), 1.0);

    auto copy = std::make_unique<TextPayload>(original);
    EXPECT_EQ(copy->GetSourceName(), "Payload");
    EXPECT_EQ(copy->GetPayload(), original.GetPayload());
    // Changes the copy's text before its first selection; the original must keep its own.
    copy->GetPayload() = R"({"a": 2})";
    ASSERT_EQ(copy->SelectValue(*selector, out), TextPayload::SelectOk);
    EXPECT_DOUBLE_EQ(out.GetLREAL(), 2.0);

    // Each releases only its own document.
    copy.reset();
    ASSERT_EQ(original.SelectValue(*selector, out), TextPayload::SelectOk);
    EXPECT_DOUBLE_EQ(out.GetLREAL(), 1.0);
}

// One selection of each kind comes before the clear, so anything kept from the old text by lines,
// JSON or cells exists by then and would show up as "old" afterwards.
TEST(TextPayloadTest, ClearPayloadDropsEveryCache)
{
    TextPayload payload = MakePayload("{\"v\": \"old\"}");
    auto const line = Selector("LINE(1)");
    auto const json = Selector("JSONata(v)");
    auto const cell = Selector("CSV(A1)");
    CValue out;
    ASSERT_EQ(payload.SelectValue(*line, out), TextPayload::SelectOk);
    ASSERT_EQ(payload.SelectValue(*json, out), TextPayload::SelectOk);
    ASSERT_EQ(payload.SelectValue(*cell, out), TextPayload::SelectOk);

    payload.ClearPayload();
    EXPECT_EQ(payload.GetPayload(), "");
    // The source name outlives the clear, so later parse messages can still name it.
    EXPECT_EQ(payload.GetSourceName(), "Payload");
    payload.GetPayload() = "{\"v\": \"new\"}";
    ASSERT_EQ(payload.SelectValue(*line, out), TextPayload::SelectOk);
    EXPECT_EQ(Text(out), "{\"v\": \"new\"}");
    ASSERT_EQ(payload.SelectValue(*json, out), TextPayload::SelectOk);
    EXPECT_EQ(Text(out), "new");
    ASSERT_EQ(payload.SelectValue(*cell, out), TextPayload::SelectOk);
    // The text has no comma and does not begin with a quote, so all of it is cell A1 and its inner
    // quotes stay as they are.
    EXPECT_EQ(Text(out), "{\"v\": \"new\"}");
}

// Covers the ways to fill a payload other than writing through GetPayload: from a value, by code
// point, from a text input and from a text output.
TEST(TextPayloadTest, SettingContent)
{
    TextPayload payload("Payload");
    CValue const text("caf\xC3\xA9\r\n", ET_STRING);
    payload.SetContentFromValue(&text);
    EXPECT_EQ(payload.GetPayload(), "caf\xC3\xA9\r\n");

    // Only a STRING replaces the content.
    CValue const wide("other", ET_WSTRING);
    CValue const number(5);
    payload.SetContentFromValue(&wide);
    payload.SetContentFromValue(&number);
    payload.SetContentFromValue(nullptr);
    EXPECT_EQ(payload.GetPayload(), "caf\xC3\xA9\r\n");

    payload.ClearPayload();
    // Code points are appended as UTF-8: one byte for A, two for 0xE9 and four for 0x1F600. A
    // negative number, a surrogate and a number above 0x10FFFF each become the replacement
    // character EF BF BD, so bad input leaves a mark and the content stays valid UTF-8.
    payload.AppendCodePoint('A');
    payload.AppendCodePoint(0xE9);
    payload.AppendCodePoint(0x1F600);
    payload.AppendCodePoint(-1);
    payload.AppendCodePoint(0xD800);
    payload.AppendCodePoint(0x110000);
    EXPECT_EQ(payload.GetPayload(), "A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

    payload.ClearPayload();
    TextInputZVString input("x\r\ny", "in");
    // Set before the input is read; the CR LF then arrives in the payload unchanged.
    input.SetRawLineEnds(true);
    payload.SetContentFromTextInput(&input);
    CTextOutputString output;
    output.Print("|%d", 42);
    // In spite of its name this call adds to the content: the text read from the input stays in
    // front of "|42".
    payload.SetContentFromTextOutputString(output);
    EXPECT_EQ(payload.GetPayload(), "x\r\ny|42");
}

}  // namespace ZV_TEST_FILE_ID
