/*
 * Tests the object as the owner of its properties: setting them by name and version, reading them
 * back in several types, merging the properties of several objects into one set, copying from
 * another object, and reading the semicolon that ends an entry. The fixture supplies a pump whose
 * properties exist on different versions, so the same name can lead to different members. A change
 * runs from the lookup by name through conversion and range checks to the stored value, and the
 * change hook records it in m_Changes. Tests build on the results of earlier calls, so their
 * statements depend on order.
 */
#include "ZVObject.h"

#include "ErrorLog.h"
#include "PropertySet.h"
#include "LogicParseContext.h"
#include "TextInputZVString.h"
#include "ZVLocale.h"
#include "ZVObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace objecttest;

// The framework builds a new fixture for each test, so changes made to the pump do not carry over.
// The types are declared before the pump because it is constructed from them.
class ZVObjectTest : public ::testing::Test {
protected:
    PumpTypes types;
    Pump pump{types};
};

// The four results, their messages, what is stored and when the change hook
// runs.
TEST_F(ZVObjectTest, SetConfigurationPropertyResults)
{
    // Makes the hook refuse changes to Gain. Its row then expects result 1 with no message and the
    // old value 1, since a refusal by the hook is not logged.
    pump.m_Vetoed = "Gain";
    // Rows run in order on the same pump, and later ones rely on values stored by earlier ones:
    // Level goes from 5 to 7 to 8. Result 0 means not found, 1 refused, 2 accepted but equal to
    // the old value, 3 changed. The out-of-range rows would show up any wrapping: 70000 cut to 16
    // bits would be 4464, and 4294967296 is 2 to the power 32, which cut to 32 bits would be 0.
    struct Row {
        unsigned int version;
        char const* name;
        CValue value;
        int result;
        int messageId;      // 0: no message
        char const* message;
        char const* textAfter;   // the property's text afterwards (property of name at version)
    } const rows[] = {
        {378, "Pressure", CValue(1), 0, 803, "Property 'Pressure', not found.", nullptr},
        {378, "Legacy", CValue(1), 0, 803, "Property 'Legacy', not found.", nullptr},
        {378, "Gain", CValue(2.0), 1, 0, nullptr, "1"},
        {378, "Enabled", CValue(std::string("maybe")), 1, -1, nullptr, "False"},
        {378, "Level", CValue(0), 1, 802, "Property 'Level', the new value '0' is outside the allowed range (1-10).",
         "5"},
        {378, "Ratio", CValue(2.0f), 1, 807, "The maximum value of 'Ratio' is 1.", "0.5"},
        // A limit or a scale is a finite number.
        {378, "Ratio", CValue(std::nanf("")), 1, 808, "Property 'Ratio', the value", "0.5"},
        {378, "Ratio", CValue(-std::numeric_limits<double>::infinity()), 1, 808, "is not a finite number", "0.5"},
        {378, "Ratio", CValue(1e39), 1, 808, "is not a finite number", "0.5"},
        {378, "Level", CValue(5), 2, 0, nullptr, "5"},
        {378, "Level", CValue(std::string("7")), 3, 0, nullptr, "7"},
        // A text for a number is read whole, never cut to the number it starts with.
        {378, "Level", CValue(std::string("8x")), 1, 208, "Could not convert '8x' to 'a number'.", "7"},
        {378, "Ratio", CValue(std::string("0x1")), 1, 208, "Could not convert '0x1' to 'a number'.", "0.5"},
        // A whole-number property takes a whole number its type holds, never
        // one rounded, saturated or wrapped into it.
        {378, "Level", CValue(2.5), 1, 202, "Value '2.5' is outside the range of type 'INT'.", "7"},
        {378, "Level", CValue(70000), 1, 202, "Value '70000' is outside the range of type 'INT'.", "7"},
        {378, "Level", CValue(std::string("-1e999")), 1, 202, "is outside the range of type", "7"},
        {378, "Level", CValue(8.0), 3, 0, nullptr, "8"},
        {378, "hostname", CValue(std::string("plc1")), 3, 0, nullptr, "plc1"},
        {378, "Port", CValue(1502), 3, 0, nullptr, "1502"},
        {378, "Port", CValue(-std::numeric_limits<double>::infinity()), 1, 202, "is outside the range of type 'DINT'",
         "1502"},
        {378, "Port", CValue(4294967296LL, ET_LINT), 1, 202, "is outside the range of type 'DINT'", "1502"},
        {200, "PORT", CValue(103), 3, 0, nullptr, "103"},
        {378, "mode", CValue(std::string("running")), 3, 0, nullptr, "1"},
        {378, "Mode", CValue(std::string("Paused")), 1, 804, "Invalid enumeration 'Paused'.", "1"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that the count at the end of the loop belongs to this row
        // alone.
        pump.m_Changes.clear();
        CErrorLogToMessageList errors;
        EXPECT_EQ(pump.SetConfigurationProperty(row.version, ErrorLocationNull(), row.name, row.value, errors),
                  row.result);
        if (row.messageId == 0) {
            EXPECT_EQ(errors.GetErrorCount(), 0u);
        } else {
            ASSERT_NE(errors.GetFirstMessage(), nullptr);
            // A message id of -1 asks only that some message was logged and leaves its number and
            // text open.
            if (row.messageId > 0) {
                EXPECT_EQ(errors.GetFirstMessage()->m_Code, row.messageId);
                // Looks for a part of the text, which lets a row give just the piece that matters,
                // such as "is not a finite number".
                EXPECT_NE(errors.GetFirstMessage()->m_Text.find(row.message), std::string::npos)
                    << errors.GetFirstMessage()->m_Text;
            }
        }
        if (row.textAfter != nullptr) {
            std::string text;
            // Read through the same version as the set, because "Port" on version 200 and on 378
            // are two different members.
            pump.GetPropertyValue(row.version, row.name, text);
            EXPECT_EQ(text, row.textAfter);
        }
        // Only a value that really changed reaches the record: setting Level to the 5 it already
        // has gives result 2 and leaves it empty.
        EXPECT_EQ(pump.m_Changes.size(), row.result == 3 ? 1u : 0u);
    }
    // The version picks between the two "Port" values.
    EXPECT_EQ(pump.portOld.GetShortValue(), 103);
    EXPECT_EQ(pump.portNew.GetIntValue(), 1502);
    EXPECT_EQ(pump.FindProperty(200, "port"), &pump.portOld);
    EXPECT_EQ(pump.FindProperty(378, "port"), &pump.portNew);
    // Looking up by id obeys the version just as looking up by name does: the property exists on
    // 150 but not on 378.
    EXPECT_EQ(pump.FindPropertyById(378, MsgLegacy), nullptr);
    EXPECT_EQ(pump.FindPropertyById(150, MsgLegacy), &pump.legacy);
}

TEST_F(ZVObjectTest, ShortFormsWorkOnTheCurrentVersion)
{
    // Without a version argument, "Port" leads to the same member that version 378 selects, and
    // "Legacy" is not found, as on 378.
    EXPECT_EQ(pump.SetConfigurationProperty("Port", CValue(80)), 3);
    EXPECT_EQ(pump.portNew.GetIntValue(), 80);
    CErrorLogToMessageList errors;
    EXPECT_EQ(pump.SetConfigurationProperty("Legacy", CValue(1), errors), 0);
    EXPECT_EQ(errors.GetErrorCount(), 1u);
}

TEST_F(ZVObjectTest, GetPropertyValueForms)
{
    // A value that none of the properties read here holds. The getter returns no status, so an
    // unchanged output is the only sign that the name was missing or the type did not fit.
    double d = -1.0;
    pump.GetPropertyValue(378, "Enabled", d);   // BOOL: unchanged
    EXPECT_EQ(d, -1.0);
    pump.GetPropertyValue(378, "Missing", d);
    EXPECT_EQ(d, -1.0);
    pump.GetPropertyValue(378, "Ratio", d);
    EXPECT_EQ(d, 0.5);

    unsigned int u = 1;
    ASSERT_EQ(pump.SetConfigurationProperty("Port", CValue(-5)), 3);
    pump.GetPropertyValue(378, "Port", u);
    // A negative number is passed on by its bits: -5 becomes 2 to the power 32 minus 5, which is
    // 0xFFFFFFFB. The caller has to know that the property is signed.
    EXPECT_EQ(u, 0xFFFFFFFBu);
    u = 1;
    pump.GetPropertyValue(200, "Port", u);   // INT 102
    EXPECT_EQ(u, 102u);
    // Reset so that the check below can tell an untouched output from the 102 read before.
    u = 1;
    pump.GetPropertyValue(378, "Gain", u);   // LREAL: unchanged
    EXPECT_EQ(u, 1u);

    CValue value;
    pump.GetPropertyValue(378, "Interval", value);
    EXPECT_EQ(value.GetType(), ET_TIME);
    // The value form keeps the property's own type, and a TIME is read through its 64-bit integer.
    EXPECT_EQ(value.GetLINT(), 1000);

    std::string link;
    // The id set here is the number that appears after "Item=" in the link.
    pump.SetHostObjectId(7);
    pump.GetHostDocumentLink(link);
    EXPECT_EQ(link, "T?File=f&Item=7");
}

TEST_F(ZVObjectTest, PropertySetOverTwoObjects)
{
    Pump second(types);
    // The other pump keeps its default interval of 1000, so the two objects differ in this one
    // value.
    ASSERT_EQ(second.SetConfigurationProperty("Interval", CValue(2500LL, ET_TIME)), 3);
    // The two link statuses are set on different objects, to show whose status the merged set
    // keeps: the 2 on the first object's Enabled survives, while the 1 on the second object's Gain
    // is not taken over.
    second.m_LinkStatus["Gain"] = 1;
    pump.m_LinkStatus["Enabled"] = 2;

    CPropertySet set;
    CZVLocale const locale;
    // The order of these two calls matters: the object added first supplies the value and link
    // status shown, and the second only adds to the object count and to the mark for differing
    // values.
    pump.GetPropertySet(locale, 378, set);
    second.GetPropertySet(locale, 378, set);

    EXPECT_EQ(set.GetHelpLink(), "/drivers/core/pump");
    ASSERT_EQ(set.GetGroups().size(), 2u);
    CPropertySetGroup const& main = set.GetGroups().at(1);
    CPropertySetGroup const& timing = set.GetGroups().at(2);
    EXPECT_EQ(main.GetName(), "Main");
    EXPECT_TRUE(main.IsShowExpanded());
    EXPECT_EQ(timing.GetName(), "Timing");
    EXPECT_FALSE(timing.IsShowExpanded());

    // Hidden properties and those not on the version are left out; the
    // version's "Port" is there once.
    EXPECT_EQ(main.FindProperty("Secret"), nullptr);
    EXPECT_EQ(main.FindProperty("Legacy"), nullptr);
    ASSERT_NE(main.FindProperty("Port"), nullptr);
    // DINT identifies the newer member; the "Port" of version 200 is an INT.
    EXPECT_EQ(main.FindProperty("Port")->m_Value.GetType(), ET_DINT);

    CPropertySetGroup::Property const* interval = timing.FindProperty("Interval");
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->m_ObjectCount, 2u);
    EXPECT_TRUE(interval->m_ValuesDiffer);
    // When the values differ, the set keeps the first object's 1000 and does not switch to 2500;
    // m_ValuesDiffer is what tells an editor that this is not common to both.
    EXPECT_EQ(interval->m_Value.GetLINT(), 1000);
    ASSERT_NE(interval->m_pMetadata, nullptr);

    CPropertySetGroup::Property const* enabled = main.FindProperty("Enabled");
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->m_ObjectCount, 2u);
    EXPECT_FALSE(enabled->m_ValuesDiffer);
    EXPECT_EQ(enabled->m_LinkStatus, 2);   // the first object's
    EXPECT_EQ(main.FindProperty("Gain")->m_LinkStatus, 0);
    EXPECT_EQ(main.FindProperty("HostName")->m_pMetadata->GetDescription(), "Host name");
}

// Two NaNs of the same type are the same value to change detection. A
// configuration change refuses NaN; the values are set below that check.
TEST_F(ZVObjectTest, PropertySetTakesNaNAsSameValue)
{
    Pump second(types);
    EXPECT_EQ(pump.SetConfigurationProperty("Gain", CValue(std::nan(""))), 1);
    CErrorLogToNull ignore;
    // Goes to the property itself, past the finite-number check of the call above. Both objects
    // need a NaN for the comparison below.
    ASSERT_EQ(pump.FindProperty(378, "Gain")->SetPropertyValue(CValue(std::nan("")), ignore), 3);
    ASSERT_EQ(second.FindProperty(378, "Gain")->SetPropertyValue(CValue(std::nan("")), ignore), 3);
    CPropertySet set;
    pump.GetPropertySet(CZVLocale(), 378, set);
    second.GetPropertySet(CZVLocale(), 378, set);
    // An ordinary floating-point comparison finds NaN unequal to itself and would report a
    // difference here.
    EXPECT_FALSE(set.FindProperty("Gain")->m_ValuesDiffer);
}

// Copying transfers only properties that are on the current version, editable and not overridden
// in the source. Each exclusion has its own property here, set to a value different from the
// target's so that a wrong copy would be noticed.
TEST_F(ZVObjectTest, CopyPropertiesFrom)
{
    Pump source(types);
    ASSERT_EQ(source.SetConfigurationProperty("Level", CValue(9)), 3);
    ASSERT_EQ(source.SetConfigurationProperty("HostName", CValue(std::string("src"))), 3);
    ASSERT_EQ(source.SetConfigurationProperty("Gain", CValue(4.0)), 3);
    CErrorLogToNull discard;
    // Legacy has to be set through version 150, because on the current version it would not be
    // found.
    ASSERT_EQ(source.SetConfigurationProperty(150, ErrorLocationNull(), "Legacy", CValue(90), discard), 3);
    // Assigned straight to the member, which gives the source 80 against the 8 expected to remain
    // in the target.
    source.serial = 80;
    source.m_LinkStatus["Gain"] = 2;   // a local override in the source
    // The calls above were recorded as changes. Clearing them makes the last check of this test
    // speak only about the copy.
    source.m_Changes.clear();

    pump.CopyPropertiesFrom(&source);
    EXPECT_EQ(pump.level.GetShortValue(), 9);
    EXPECT_EQ(pump.hostName.GetValue(), "src");
    EXPECT_EQ(pump.gain.GetDoubleValue(), 1.0);     // local override: not copied
    EXPECT_EQ(pump.serial.GetIntValue(), 8);        // not editable
    EXPECT_EQ(pump.legacy.GetIntValue(), 9);        // not on the current version
    // Level and HostName did change in the target, yet nothing was recorded: copying does not go
    // through the change hook, so code that depends on the hook will not notice a copy.
    EXPECT_TRUE(pump.m_Changes.empty());
    EXPECT_TRUE(source.m_Changes.empty());
}

// Blanks before the semicolon are skipped. Anything else, the end of the text included, returns
// false and counts exactly one error.
TEST(ZVObjectReadTrailingSemicolon, SemicolonOrError)
{
    struct Row {
        char const* text;
        bool result;
    } const rows[] = {{"  ;", true}, {" x", false}, {"", false}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        TextInputZVString input(row.text, "Cfg");
        COutputLogToRawList log;
        CLogicParseContext context(&input, &log);
        EXPECT_EQ(CZVObject::ReadTrailingSemicolon(context), row.result);
        EXPECT_EQ(context.GetErrorCount(), row.result ? 0u : 1u);
        if (!row.result) {
            ASSERT_NE(log.GetFirstEntry(), nullptr);
            // The message must name the expected character, whichever token was found in its
            // place.
            EXPECT_NE(log.GetFirstEntry()->m_Text.find("';'"), std::string::npos) << log.GetFirstEntry()->m_Text;
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
