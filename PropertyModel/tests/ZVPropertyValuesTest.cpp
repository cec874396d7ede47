/*
 * Exercises the property value classes of the pump: setting typed values, converting loose ones,
 * and writing and reading the text form. The Set tests run a table through RunRows, which works on
 * one property from top to bottom, so each row starts from the value the previous one left.
 * ConvertValue has its own table, because it accepts other types where SetPropertyValue insists on
 * the exact one. The load tests go through LoadEntry, which takes the tokens in the order the
 * parser needs them. Each test gets a new fixture and so begins with the pump's initial values.
 */
#include "ZVProperty.h"

#include "ErrorLog.h"
#include "LogicParseContext.h"
#include "PropertyMetadata.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVLocale.h"
#include "ZVObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace objecttest;

// One call of SetPropertyValue: the value given, the result, the message
// logged (id 0: none; -1: some message of another module) and the text form
// afterwards.
struct SetRow {
    CValue value;
    // The rows use three results: 1 means refused with the old value kept, 2 means the value was
    // already the same, and 3 means it was changed.
    int result;
    int messageId;
    // A null pointer leaves the text of the message unchecked.
    char const* message;
    char const* textAfter;
};

// Applies the rows in order to the same property without resetting it. Reordering or removing a
// row can therefore change the expected result and text of the later ones.
void RunRows(CZVProperty& property, std::initializer_list<SetRow> rows)
{
    int index = 0;
    for (SetRow const& row : rows) {
        SCOPED_TRACE(property.GetName() + " row " + std::to_string(index++));
        // A new log for each row, so the count and the first message belong to this call alone.
        CErrorLogToMessageList errors;
        EXPECT_EQ(property.SetPropertyValue(row.value, errors), row.result);
        if (row.messageId == 0) {
            EXPECT_EQ(errors.GetErrorCount(), 0u);
        } else {
            // At least one rather than exactly one, since a parser may log several messages for
            // one bad text.
            EXPECT_GE(errors.GetErrorCount(), 1u);
            // Guards the accesses to the first message below. A failure here leaves only RunRows;
            // the calling test goes on.
            ASSERT_NE(errors.GetFirstMessage(), nullptr);
            if (row.messageId > 0)
                EXPECT_EQ(errors.GetFirstMessage()->m_Code, row.messageId);
            if (row.message != nullptr)
                EXPECT_EQ(errors.GetFirstMessage()->m_Text, row.message);
        }
        std::string text;
        property.GetTextValue(text);
        EXPECT_EQ(text, row.textAfter);
    }
}

class ZVPropertyValuesTest : public ::testing::Test {
protected:
    // Has to stand before the pump, which is constructed from it and refers to its members; the
    // reverse order of destruction then removes the pump first.
    PumpTypes types;
    Pump pump{types};
};

TEST_F(ZVPropertyValuesTest, Bool)
{
    // An integer 1 is not taken as true: the type has to match exactly, and the refused value
    // leaves the text at False.
    RunRows(pump.enabled,
            {
                {CValue(1), 1, 801,
                 "Property 'Enabled', the new value is type 'DINT', but the property expects type 'BOOL'.", "False"},
                {CValue(false), 2, 0, nullptr, "False"},
                {CValue(true), 3, 0, nullptr, "True"},
            });
}

TEST_F(ZVPropertyValuesTest, Short)
{
    // The first row gives the current number 5, but as a DINT, and is refused, so the type is
    // checked before the comparison. Then 0 and 11 fall just outside the limits, while 10 shows
    // that the upper limit itself is allowed.
    RunRows(pump.level,
            {
                {CValue(5), 1, 801, nullptr, "5"},
                {CValue(short(0)), 1, 802,
                 "Property 'Level', the new value '0' is outside the allowed range (1-10).", "5"},
                {CValue(short(11)), 1, 802, nullptr, "5"},
                {CValue(short(5)), 2, 0, nullptr, "5"},
                {CValue(short(10)), 3, 0, nullptr, "10"},
            });
}

TEST_F(ZVPropertyValuesTest, Int)
{
    // Even a short, which would fit without loss, is refused. The -7 passes because this property
    // was built without a range.
    RunRows(pump.portNew,
            {
                {CValue(short(5)), 1, 801, nullptr, "502"},
                {CValue(502), 2, 0, nullptr, "502"},
                {CValue(-7), 3, 0, nullptr, "-7"},
            });
    EXPECT_EQ(pump.portNew.SetPropertyValueFromString("12"), 1);   // a WSTRING is no DINT
}

TEST_F(ZVPropertyValuesTest, Float)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Puts the value above the maximum of 1 on purpose. Setting 5.0f again then gives 2 and not a
    // range message, which shows that equality is tested before the range.
    pump.ratio.SetFloatValueNoRangeCheck(5.0f);
    RunRows(pump.ratio,
            {
                {CValue(5.0), 1, 801, nullptr, "5"},
                {CValue(5.0f), 2, 0, nullptr, "5"},
                {CValue(2.0f), 1, 807, "The maximum value of 'Ratio' is 1.", "5"},
                {CValue(-1.0f), 1, 806, "The minimum value of 'Ratio' is 0.", "5"},
                {CValue(nan), 1, 806, "The minimum value of 'Ratio' is 0.", "5"},
                {CValue(0.25f), 3, 0, nullptr, "0.25"},
            });
    // A NaN that got in without a range check equals a NaN.
    pump.ratio.SetFloatValueNoRangeCheck(nan);
    CErrorLogToNull errors;
    // NaN is unequal to itself in an ordinary comparison. Without special treatment the call would
    // go on to the range check and give 1, as in the NaN row above.
    EXPECT_EQ(pump.ratio.SetPropertyValue(CValue(nan), errors), 2);
}

TEST_F(ZVPropertyValuesTest, Double)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // Without a range a NaN is accepted as a change, and the second NaN counts as the same value.
    // A float is refused, although 1.0f equals the current value.
    RunRows(pump.gain,
            {
                {CValue(1.0f), 1, 801, nullptr, "1"},
                {CValue(1.0), 2, 0, nullptr, "1"},
                {CValue(nan), 3, 0, nullptr, "nan"},
                {CValue(nan), 2, 0, nullptr, "nan"},
                {CValue(2.5e10), 3, 0, nullptr, "2.5e+10"},
            });
}

TEST_F(ZVPropertyValuesTest, Time)
{
    // The number in an ET_TIME value is in milliseconds, so 1000 equals the initial one second and
    // 1500 prints as 00:01.500. The same 1500 as a plain DINT is refused.
    RunRows(pump.interval,
            {
                {CValue(1500), 1, 801, nullptr, "00:01.000"},
                {CValue(1000LL, ET_TIME), 2, 0, nullptr, "00:01.000"},
                {CValue(1500LL, ET_TIME), 3, 0, nullptr, "00:01.500"},
            });
    CValue value;
    // Reading the property gives the typed value back, with the same milliseconds as the time
    // getter.
    pump.interval.GetValue(value);
    EXPECT_EQ(value.GetType(), ET_TIME);
    EXPECT_EQ(value.GetLINT(), 1500);
    EXPECT_EQ(pump.interval.GetTimeValue().GetMilliseconds(), 1500);
}

TEST_F(ZVPropertyValuesTest, String)
{
    // CValue made from a std::string is a WSTRING and fits; the same kind of text marked ET_STRING
    // does not.
    RunRows(pump.hostName,
            {
                {CValue("x", ET_STRING), 1, 801, nullptr, ""},
                {CValue(std::string()), 2, 0, nullptr, ""},
                {CValue(std::string("plc1")), 3, 0, nullptr, "plc1"},
            });
    // The string setter hands over a WSTRING, which suits this property and gives 3. For the DINT
    // port the same setter gives 1.
    EXPECT_EQ(pump.hostName.SetPropertyValueFromString("plc2"), 3);
    EXPECT_EQ(pump.hostName.GetValue(), "plc2");

    CZVLocale const locale;
    // The field type follows the last constructor argument in Pump: true for notes, false for
    // hostName.
    EXPECT_EQ(pump.notes.GetPropertyMetadata(locale, 378)->GetFieldType(), PropertyFieldMultiLineText);
    EXPECT_EQ(pump.notes.GetPropertyMetadata(locale, 378)->GetDescription(), "Notes of the pump");
    EXPECT_EQ(pump.hostName.GetPropertyMetadata(locale, 378)->GetFieldType(), PropertyFieldValue);
}

// The parsed value classes: a parse failure gives 1 and counts the parser's
// messages in the error log.
TEST_F(ZVPropertyValuesTest, ColourValue)
{
    // Pump gives no colour of its own, so this is the default "#102030" from the property type,
    // read as 0x10, 0x20 and 0x30.
    EXPECT_EQ(pump.colour.GetColour(), CColourValue(ZVColourRGB(0x10, 0x20, 0x30)).GetColour());
    // A text that does not parse leaves the old colour in place. The short form "#abc" is accepted
    // and comes back as written, not expanded to six digits.
    RunRows(pump.colour,
            {
                {CValue(5), 1, 801, nullptr, "#102030"},
                {CValue(std::string("#102030")), 2, 0, nullptr, "#102030"},
                {CValue(std::string("#12")), 1, -1, nullptr, "#102030"},
                {CValue(std::string("#abc")), 3, 0, nullptr, "#abc"},
            });
    CValue value;
    pump.colour.GetValue(value);
    // The colour is exchanged as text, so the value has the same type that SetPropertyValue
    // expects.
    EXPECT_EQ(value.GetType(), ET_WSTRING);
}

TEST_F(ZVPropertyValuesTest, SqlIdentifier)
{
    // A name with a space needs double quotes; without them it is refused. The quotes stay in the
    // text form, so the text can be parsed again.
    RunRows(pump.table,
            {
                {CValue(5), 1, 801, nullptr, "Flows"},
                {CValue(std::string("Flows")), 2, 0, nullptr, "Flows"},
                {CValue(std::string("two words")), 1, -1, nullptr, "Flows"},
                {CValue(std::string("\"Daily Flows\"")), 3, 0, nullptr, "\"Daily Flows\""},
            });
}

TEST_F(ZVPropertyValuesTest, SqlValueType)
{
    // The type name is matched without regard to case: "integer" equals the current Integer, and
    // the text keeps its own spelling. A length of 0 is refused, one of 20 is accepted.
    RunRows(pump.columnType,
            {
                {CValue(5), 1, 801, nullptr, "Integer"},
                {CValue(std::string("integer")), 2, 0, nullptr, "Integer"},
                {CValue(std::string("VarChar(0)")), 1, -1, nullptr, "Integer"},
                {CValue(std::string("VarChar(20)")), 3, 0, nullptr, "VarChar(20)"},
            });
}

TEST_F(ZVPropertyValuesTest, ConvertValue)
{
    // Each row starts from a fresh output value. A DINT 7 becomes an INT for level and the text
    // "8" is parsed, both of which SetPropertyValue would refuse for their type. The enumeration
    // takes its option text in any case or its number.
    struct Row {
        CZVProperty* property;
        CValue in;
        bool ok;
        ElementaryType outType;
        // Compared only for DINT and INT results; the 0 in the string row has no meaning.
        long long outInteger;
        int messageId;
    } const rows[] = {
        {&pump.mode, CValue(std::string("running")), true, ET_DINT, 1, 0},
        {&pump.mode, CValue(std::string("Paused")), false, ET_UNDEFINED, 0, 804},
        {&pump.mode, CValue(1), true, ET_DINT, 1, 0},
        {&pump.level, CValue(7), true, ET_INT, 7, 0},
        {&pump.level, CValue(std::string("8")), true, ET_INT, 8, 0},
        {&pump.level, CValue(std::string("eight")), false, ET_UNDEFINED, 0, -1},
        {&pump.hostName, CValue(std::string("h")), true, ET_WSTRING, 0, 0},
    };
    ErrorLocationString const where("Pump.cfg(3)");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.property->GetName());
        CErrorLogToString errors;
        CValue out;
        EXPECT_EQ(row.property->ConvertValue(where, row.in, out, errors), row.ok);
        if (row.ok) {
            EXPECT_EQ(out.GetType(), row.outType);
            if (row.outType == ET_DINT)
                EXPECT_EQ(out.GetDINT(), row.outInteger);
            if (row.outType == ET_INT)
                EXPECT_EQ(out.GetINT(), row.outInteger);
            EXPECT_EQ(errors.GetErrorCount(), 0u);
        } else {
            EXPECT_EQ(errors.GetErrorCount(), 1u);
            // Finding the prefix at position 0 means that the log starts with the given location,
            // which the conversion has to put in front of its message.
            EXPECT_EQ(errors.GetErrorLog().rfind("Pump.cfg(3): error ", 0), 0u) << errors.GetErrorLog();
        }
        if (row.messageId == 804)
            EXPECT_EQ(errors.GetErrorLog(), "Pump.cfg(3): error 804: Invalid enumeration 'Paused'.\n");
    }
}

// Reads "<name>:=<literal>;" as the text configuration reader does: the
// name and ":=" are consumed, a sign is joined to the number after it,
// LoadValue reads the literal, then the ";".
bool LoadEntry(CZVProperty& property, std::string const& text, COutputLogToRawList& log)
{
    // The log receives what the parser reports, while the context counts the errors that decide
    // the result below.
    TextInputZVString input(text, "Cfg");
    CLogicParseContext context(&input, &log);
    CLogicToken token;
    context.GetNextLogicTokenAfterWhitespace(token);   // the name
    context.GetNextLogicTokenAfterWhitespace(token);   // :=
    context.GetNextLogicTokenAfterWhitespace(token);
    if (token.Type() == '-' || token.Type() == '+') {
        // Copied before the next token overwrites this one. For "-40000" the tokens are "-" and
        // "40000"; the second gets the text "-40000" and keeps its type as a number.
        std::string const sign = token.Text();
        context.GetNextLogicTokenAfterWhitespace(token);
        token.SetText(sign + token.Text());
    }
    // Failure ends the reading here, and the ";" is not looked for.
    if (!property.LoadValue(CZVLocale(), context, token))
        return false;
    // The error count is needed as well, because LoadValue also returns true when the property
    // refused the value and only a message was logged.
    return CZVObject::ReadTrailingSemicolon(context) && context.GetErrorCount() == 0;
}

TEST_F(ZVPropertyValuesTest, SaveAndLoadRoundTrip)
{
    // A second pump with initial values. Every value in the rows differs from them, so a target
    // that was not really loaded cannot compare equal.
    Pump loaded(types);
    struct Row {
        CZVProperty* saved;
        CZVProperty* target;
        // The time 90061001 ms is one day, one hour, one minute, one second and one millisecond,
        // so each unit has to survive. The host name holds both kinds of quotes and a "$", which
        // the written literal has to carry through unchanged.
        CValue value;
    } const rows[] = {
        {&pump.enabled, &loaded.enabled, CValue(true)},
        {&pump.level, &loaded.level, CValue(short(3))},
        {&pump.portNew, &loaded.portNew, CValue(-40000)},
        {&pump.ratio, &loaded.ratio, CValue(0.125f)},
        {&pump.gain, &loaded.gain, CValue(-2.5e-7)},
        {&pump.interval, &loaded.interval, CValue(90061001LL, ET_TIME)},
        {&pump.hostName, &loaded.hostName, CValue(std::string("it's \"here\" $1"))},
        {&pump.colour, &loaded.colour, CValue(std::string("#a1b2c3"))},
        {&pump.table, &loaded.table, CValue(std::string("\"My Table\""))},
        {&pump.columnType, &loaded.columnType, CValue(std::string("WVarChar(40)"))},
        {&pump.mode, &loaded.mode, CValue(1)},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.saved->GetName());
        CErrorLogToString errors;
        // Requires a real change, since otherwise the row would only write the initial value.
        ASSERT_EQ(row.saved->SetPropertyValue(row.value, errors), 3) << errors.GetErrorLog();
        CTextOutputString out;
        row.saved->SavePropertyValue(out);
        // Saving writes the name, ":=" and the literal but no terminator; LoadEntry needs the ";"
        // to succeed.
        out.Print(";");
        EXPECT_EQ(out.GetString().rfind(row.saved->GetName() + ":=", 0), 0u) << out.GetString();
        COutputLogToRawList log;
        EXPECT_TRUE(LoadEntry(*row.target, out.GetString(), log)) << out.GetString();
        CValue saved;
        CValue read;
        row.saved->GetValue(saved);
        row.target->GetValue(read);
        EXPECT_TRUE(saved.IsEqual(read)) << out.GetString();
    }
}

TEST_F(ZVPropertyValuesTest, LoadValueCases)
{
    COutputLogToRawList log;
    // An enumeration written as its option text.
    EXPECT_TRUE(LoadEntry(pump.mode, "Mode:=\"RUNNING\";", log));
    EXPECT_EQ(pump.mode.GetIntValue(), 1);
    // An option text that no option has fails without a message of its own.
    EXPECT_FALSE(LoadEntry(pump.mode, "Mode:='Paused';", log));
    // Still empty after both calls: the unknown option shows only in the false result, so a caller
    // has to report it.
    EXPECT_TRUE(log.GetLogEntries().empty());
    EXPECT_EQ(pump.mode.GetIntValue(), 1);

    // A value the property refuses is reported and the entry still loads.
    TextInputZVString input("Level:=20;", "Cfg");
    // Read by hand, because LoadEntry would turn the logged error into false and hide what
    // LoadValue itself returned.
    CLogicParseContext context(&input, &log);
    CLogicToken token;
    // Three tokens, the name, ":=" and 20, so LoadValue gets the literal as the current token.
    for (int i = 0; i < 3; ++i)
        context.GetNextLogicTokenAfterWhitespace(token);
    EXPECT_TRUE(pump.level.LoadValue(CZVLocale(), context, token));
    EXPECT_EQ(context.GetErrorCount(), 1u);
    ASSERT_NE(log.GetFirstEntry(), nullptr);
    EXPECT_EQ(log.GetFirstEntry()->m_Code, 802);
    // The 20 lies above the limit of 10, so the initial 5 stays.
    EXPECT_EQ(pump.level.GetShortValue(), 5);

    // A bad literal or a missing ";".
    log.Clear();
    EXPECT_FALSE(LoadEntry(pump.interval, "Interval:=T#xyz;", log));
    EXPECT_FALSE(log.GetLogEntries().empty());
    // Cleared so that the first entry checked below comes from the missing ";" and not from the
    // bad time.
    log.Clear();
    EXPECT_FALSE(LoadEntry(pump.level, "Level:=4 Gain", log));
    ASSERT_NE(log.GetFirstEntry(), nullptr);
    EXPECT_NE(log.GetFirstEntry()->m_Text.find("';'"), std::string::npos) << log.GetFirstEntry()->m_Text;
    // The value is stored before the ";" is read, so the failed entry has already changed level
    // from 5 to 4, and nothing takes it back.
    EXPECT_EQ(pump.level.GetShortValue(), 4);
}

}  // namespace ZV_TEST_FILE_ID
