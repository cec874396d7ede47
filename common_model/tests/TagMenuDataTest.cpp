/*
 * Checks how a tag menu's request and reply change with the protocol version. The request carries
 * option bits that name the wanted sections; the reply carries those sections, as far as the
 * version knows them. A reader must therefore have its options set before it loads a reply, and
 * finds them reduced to what really arrived. The tables pin the versions at which the format
 * changes, and the last tests cover printing and clearing.
 */
#include "TagMenuData.h"

#include "CommonModelModule.h"
#include "EventAlarmTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Fills every section regardless of the options given. A section that is missing after a round
// trip was therefore held back by options or version, not by lack of content.
CTagMenuData FullMenu(uint8_t options)
{
    CTagMenuData menu;
    menu.SetOptions(options);
    menu.SetMayConfigure(true);
    menu.GetCommands().Initialise("Plant.Pump", 1);
    menu.GetCommands().GetTagCommand(0).SetCommandName("Start");
    menu.GetFileCommands().SetFullTagName("Plant.Pump");
    menu.GetFileCommands().AddTagFileCommand(true, "csv", true, "Edit");
    menu.GetShowOptions().AddShowMenuEntry(CTagShowMenuList::MenuEntrySqlView);
    menu.GetShowOptions().SetSql("SELECT 1");
    menu.GetConfigSummary().SetFullTagName("Plant.Pump");
    menu.GetHelpLinks().AddHelpLink(CZVLocale(), "help/pump", g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    menu.SetTemplateTag("Templates.Pump");
    return menu;
}

// Appends what fn writes to a copy of the bytes so far, so an expected stream can be put together
// section by section.
template <typename Fn> Bytes Cat(Bytes a, Fn&& fn)
{
    Bytes const b = Written(fn);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(CTagMenuData, RequestVersionTable)
{
    struct Row {
        unsigned short m_Version;
        uint8_t m_Options;
        Bytes m_Bytes;
        uint8_t m_OptionsAfterLoad;
    };
    // Up to version 24 the request has one byte per optional section: file commands, from version
    // 10 also show options, from 11 also the configuration summary. Commands have no byte of their
    // own, so bit 0x01 is set after each such load: version 20 with 0x04 writes 0, 1, 0 and loads
    // as 0x04 | 0x01 = 0x05. In the rows from 25 on a single byte holds the bits, and 0x20 for the
    // template appears only at version 48.
    Row const rows[] = {
        {9, 0x0E, {1}, 0x03},
        {10, 0x0E, {1, 1}, 0x07},
        {11, 0x0E, {1, 1, 1}, 0x0F},
        {20, 0x04, {0, 1, 0}, 0x05},
        {24, 0x3F, {1, 1, 1}, 0x0F},
        {25, 0x3F, {0x1F}, 0x1F},
        {30, 0x3F, {0x1F}, 0x1F},
        {47, 0x3F, {0x1F}, 0x1F},
        {48, 0x3F, {0x3F}, 0x3F},
    };
    for (Row const& row : rows) {
        CTagMenuData menu;
        menu.SetOptions(row.m_Options);
        Bytes const bytes = Written([&](CBinaryOutput& o) { menu.SaveTagMenuRequest(row.m_Version, o); });
        EXPECT_EQ(bytes, row.m_Bytes) << row.m_Version;
        CTagMenuData back;
        back.LoadTagMenuRequest(row.m_Version, *ReaderOf(bytes));
        EXPECT_EQ(back.GetOptions(), row.m_OptionsAfterLoad) << row.m_Version;
    }
}

TEST(CTagMenuData, Version24ReplyOrder)
{
    // With 0x0F the four sections known to version 24 are requested; the expected bytes are built
    // from each section's own save method, so this test pins the order alone.
    CTagMenuData menu = FullMenu(0x0F);
    Bytes expected = Written([&](CBinaryOutput& o) { menu.GetCommands().SaveCommandSet(24, o); });
    expected = Cat(expected, [&](CBinaryOutput& o) { menu.GetFileCommands().SaveCommands(24, o); });
    expected = Cat(expected, [&](CBinaryOutput& o) { menu.GetShowOptions().SaveShowMenuList(24, o); });
    // This byte is the flag for permission to configure; it stands between the show options and
    // the summary.
    expected.push_back(1);
    expected = Cat(expected, [&](CBinaryOutput& o) { menu.GetConfigSummary().SaveConfigSummary(24, o); });
    Bytes const bytes = Written([&](CBinaryOutput& o) { menu.SaveTagMenuReply(24, o); });
    EXPECT_EQ(bytes, expected);

    // The reader takes the sections of the request it sent.
    CTagMenuData back;
    back.SetOptions(0x0F);
    EXPECT_TRUE(back.LoadTagMenuReply(24, *ReaderOf(bytes)));
    EXPECT_EQ(back.GetOptions(), 0x0F);
    EXPECT_TRUE(back.GetMayConfigure());
    EXPECT_EQ(back.GetShowOptions().GetEntries().size(), 1u);
    EXPECT_EQ(back.GetConfigSummary().GetFullTagName(), "Plant.Pump");
}

TEST(CTagMenuData, ReplyVersionTable)
{
    // Options 0x3F: which sections travel and the options after a load.
    struct Row {
        unsigned short m_Version;
        uint8_t m_Requested;
        bool m_Show;
        bool m_Summary;
        bool m_HelpAndTemplate;
        uint8_t m_OptionsAfterLoad;
    };
    // The result is the request reduced to what the version can carry: 0x3F becomes 0x03 at
    // version 9, 0x07 at 10 and 0x0F at 11 and 24. Asking for less is respected too, as the 0x01
    // row shows. Help links and template travel from version 25 on; the reply carries the template
    // there although the request of that version has no bit for it.
    Row const rows[] = {
        {9, 0x3F, false, false, false, 0x03},
        {10, 0x3F, true, false, false, 0x07},
        {11, 0x3F, true, true, false, 0x0F},
        {11, 0x01, false, false, false, 0x01},
        {24, 0x3F, true, true, false, 0x0F},
        {25, 0x3F, true, true, true, 0x3F},
        {48, 0x3F, true, true, true, 0x3F},
    };
    for (Row const& row : rows) {
        CTagMenuData menu = FullMenu(row.m_Requested);
        Bytes const bytes = Written([&](CBinaryOutput& o) { menu.SaveTagMenuReply(row.m_Version, o); });
        CTagMenuData back;
        // The reader gets the unreduced options on purpose: it has to drop the sections unknown to
        // the version by itself.
        back.SetOptions(row.m_Requested);
        auto reader = ReaderOf(bytes);
        EXPECT_TRUE(back.LoadTagMenuReply(row.m_Version, *reader));
        // Reading to the exact end shows that writer and reader agree on the sections; a section
        // only one of them handles would leave bytes over or run out of data.
        EXPECT_TRUE(reader->IsEOF()) << row.m_Version;
        EXPECT_EQ(back.GetOptions(), row.m_OptionsAfterLoad) << row.m_Version;
        EXPECT_EQ(back.GetCommands().GetCount(), 1u);
        EXPECT_EQ(back.GetShowOptions().IsEmpty(), !row.m_Show) << row.m_Version;
        EXPECT_EQ(back.GetConfigSummary().GetFullTagName(), row.m_Summary ? "Plant.Pump" : "") << row.m_Version;
        EXPECT_EQ(back.GetHelpLinks().GetCount(), row.m_HelpAndTemplate ? 1u : 0u) << row.m_Version;
        EXPECT_EQ(back.GetTemplateTag(), row.m_HelpAndTemplate ? "Templates.Pump" : "") << row.m_Version;
    }
}

TEST(CTagMenuData, OptionsTextAndPrint)
{
    EXPECT_EQ(CTagMenuData::GetOptionsText(0x21), "Commands Template");
    EXPECT_EQ(CTagMenuData::GetOptionsText(0x3F), "Commands FileCommands ShowOptions ConfigSummary HelpLinks Template");
    EXPECT_EQ(CTagMenuData::GetOptionsText(0), "");

    // All sections are filled, but 0x21 selects only commands and template, so the printout must
    // leave out the rest.
    CTagMenuData const menu = FullMenu(0x21);
    EXPECT_EQ(Printed([&](CTextOutput& o) { menu.PrintTagMenuData(o); }),
              "TagMenuData: Options 33 (Commands Template)\n"
              "\tTagCommands: Plant.Pump\n"
              "\t\t'': Start() ConfirmExecution SafetyWarning\n"
              "\tTemplateTag: Templates.Pump\n");
}

// Clearing empties the content but keeps the options and the configuration summary. Code that
// reuses a menu object cannot rely on Clear to remove an old summary.
TEST(CTagMenuData, ClearKeepsOptionsAndSummary)
{
    CTagMenuData menu = FullMenu(0x3F);
    menu.Clear();
    EXPECT_EQ(menu.GetOptions(), 0x3F);
    EXPECT_FALSE(menu.GetMayConfigure());
    EXPECT_EQ(menu.GetCommands().GetCount(), 0u);
    EXPECT_EQ(menu.GetFileCommands().GetCount(), 0u);
    EXPECT_TRUE(menu.GetShowOptions().IsEmpty());
    EXPECT_EQ(menu.GetHelpLinks().GetCount(), 0u);
    EXPECT_EQ(menu.GetTemplateTag(), "");
    EXPECT_EQ(menu.GetConfigSummary().GetFullTagName(), "Plant.Pump");
}

}  // namespace ZV_TEST_FILE_ID
