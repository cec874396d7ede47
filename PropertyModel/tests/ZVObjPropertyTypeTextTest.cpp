#include "ZVObjPropertyTypeText.h"

#include "ErrorLog.h"
#include "LogicParseContext.h"
#include "TextInputZVString.h"
#include "ZVLocale.h"
#include "ZVObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace objecttest;

// A label type whose text holds at most 4 UTF-16 units, beside a note of
// any length.
struct LabelTypes {
    CZVObjectType type{g_PumpModule, "Label", "/drivers/core/label", 100};
    CZVObjPropertyGroup main{g_PumpModule, MsgGroupMain, 1, 0};
    CZVObjPropertyTypeText text{type, "Text", 100, &main, MsgHostName, nullptr, 0x11, nullptr,
                                CValue("", ET_WSTRING), 4};
    CZVObjPropertyType note{type, "Note", 100, &main, MsgNotes, 0x11, ET_WSTRING};
};

class Label : public TestObject {
public:
    explicit Label(LabelTypes const& t) : TestObject(t.type), text(this, &t.text, false), note(this, &t.note, true) {}
    CZVPropertyString text;
    CZVPropertyString note;
};

// Reads "<name>:=<literal>;" as the configuration text reader does and
// sets it.
bool LoadEntry(CZVProperty& property, std::string const& entry, COutputLogToRawList& log)
{
    TextInputZVString input(entry, "Cfg");
    CLogicParseContext context(&input, &log);
    CLogicToken token;
    for (int i = 0; i < 3; ++i)
        context.GetNextLogicTokenAfterWhitespace(token);
    return property.LoadValue(CZVLocale(), context, token) && context.GetErrorCount() == 0;
}

// A text longer than its property type holds is refused by each way a
// value reaches a property (a list of values, a configuration text), with
// the length and the limit, and the value stays; a character beyond the
// Basic Multilingual Plane counts two units. A property with no bound takes
// any length.
TEST(ZVObjPropertyTypeText, ATextLongerThanTheBoundIsRefusedNeverCut)
{
    LabelTypes types;
    Label label(types);
    EXPECT_EQ(types.text.GetMaximumTextUnits(), 4u);
    EXPECT_EQ(types.note.GetMaximumTextUnits(), 0u);
    std::string const emoji = "\xF0\x9F\x98\x80";
    struct Row {
        std::string text;
        bool taken;
    } const rows[] = {
        {"abcd", true},
        {"abcde", false},
        {"ab" + emoji, true},
        {"abc" + emoji, false},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},   // four units of two bytes each
        {"", true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_NE(label.SetConfigurationProperty("Text", CValue("keep", ET_WSTRING)), CZVObject::SetRejected);
        CErrorLogToString errors;
        int const result = label.SetConfigurationProperty(CZVObject::CurrentVersion, ErrorLocationString("Cfg(1)"),
                                                          "Text", CValue(row.text.c_str(), ET_WSTRING), errors);
        EXPECT_EQ(result, row.taken ? CZVObject::SetChanged : CZVObject::SetRejected);
        EXPECT_EQ(label.text.GetValue(), row.taken ? row.text : "keep");
        if (!row.taken)
            EXPECT_EQ(errors.GetErrorLog(), "Cfg(1): error 809: Property 'Text', a text of 5 UTF-16 units is longer "
                                            "than the 4 it holds.\n");

        ASSERT_NE(label.SetConfigurationProperty("Text", CValue("keep", ET_WSTRING)), CZVObject::SetRejected);
        COutputLogToRawList log;
        EXPECT_EQ(LoadEntry(label.text, "Text:='" + row.text + "';", log), row.taken);
        EXPECT_EQ(label.text.GetValue(), row.taken ? row.text : "keep");
        if (!row.taken) {
            ASSERT_NE(log.GetFirstEntry(), nullptr);
            EXPECT_EQ(log.GetFirstEntry()->m_Code, 809);
        }
    }
    std::string const longNote(1000, 'n');
    EXPECT_EQ(label.SetConfigurationProperty("Note", CValue(longNote.c_str(), ET_WSTRING)), CZVObject::SetChanged);
    EXPECT_EQ(label.note.GetValue(), longNote);
}

}  // namespace ZV_TEST_FILE_ID
