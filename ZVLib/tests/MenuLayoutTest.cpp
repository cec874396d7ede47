/*
 * Checks a menu tree by turning it into text and comparing that text in one piece. FillSample
 * builds a menu with two nested sub-menus; the print test compares its printed form, the build
 * test compares the callbacks that RecordingBuilder logs, and the clear test empties it. The other
 * tests build small menus of their own to pin down which separators are kept and how a null
 * sub-menu behaves.
 */
#include "MenuLayout.h"

#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Records the builder calls as one text line each.
class RecordingBuilder : public MenuLayoutBuilderInterface {
public:
    void AddMenuItem(std::string const& text, unsigned int commandId, MenuLayoutStringEntryType type) override
    {
        // The entry type is logged as its number: in the sample's expected calls 0 is a plain
        // entry, 1 a checked one and 2 a disabled one.
        m_Calls += "item " + text + " " + std::to_string(commandId) + " " + std::to_string(type) + "\n";
    }
    void AddMenuSeparator() override { m_Calls += "separator\n"; }
    void BeginSubMenu(std::string const& text) override { m_Calls += "begin " + text + "\n"; }
    void EndSubMenu(std::string const& text) override { m_Calls += "end " + text + "\n"; }

    std::string m_Calls;
};

// File menu with a nested "Recent" sub-menu, which holds another sub-menu.
void FillSample(MenuLayout& menu)
{
    menu.AddMenuEntry("Open", 10);
    menu.AddMenuEntry(std::string("Save"), 11, MenuLayoutStringEntryDisabled);
    menu.AddSeparator();
    // Not deleted here: AddSubMenu hands the sub-menu to its parent, so it must come from new.
    auto* recent = new MenuLayout;
    recent->AddMenuEntry("a.st", 4, 20, MenuLayoutStringEntryChecked);
    auto* older = new MenuLayout;
    older->AddMenuEntry("old", 30);
    recent->AddSubMenu(std::string("Older"), older);
    menu.AddSubMenu("Recent", recent);
    menu.AddSeparator();
    menu.AddMenuEntry("Exit", 99);
}

TEST(MenuLayout, PrintIndentsSubMenus)
{
    MenuLayout menu;
    FillSample(menu);
    CTextOutputString out;
    // Without this the lines would end in CR LF, as the null sub-menu test below expects, and the
    // comparison would fail.
    out.SetLineTermination(TextLineTerminationLF);
    menu.PrintMenuLayout(out);
    EXPECT_EQ(out.GetString(), "Open (10)\n"
                               "Save (11) disabled\n"
                               "Separator\n"
                               "Recent submenu:\n"
                               "\ta.st (20) checked\n"
                               "\tOlder submenu:\n"
                               "\t\told (30)\n"
                               "Separator\n"
                               "Exit (99)\n");
}

TEST(MenuLayout, BuildMenuWalksEntriesInOrder)
{
    MenuLayout menu;
    FillSample(menu);
    RecordingBuilder builder;
    menu.BuildMenu(builder);
    EXPECT_EQ(builder.m_Calls, "item Open 10 0\n"
                               "item Save 11 2\n"
                               "separator\n"
                               "begin Recent\n"
                               "item a.st 20 1\n"
                               "begin Older\n"
                               "item old 30 0\n"
                               "end Older\n"
                               "end Recent\n"
                               "separator\n"
                               "item Exit 99 0\n");
}

TEST(MenuLayout, SeparatorOnlyBetweenEntries)
{
    struct Case {
        char const* steps;   // 'c' command, 's' separator, 'm' sub-menu
        char const* kinds;   // resulting entry kinds
    };
    // A separator is dropped when the menu is empty or already ends in one, but a trailing one
    // stays. For scsc the first s is dropped, then c gives 1, s gives 0 and c gives 1, hence "1 0
    // 1".
    Case const cases[] = {
        {"s", ""},
        {"ss", ""},
        {"cs", "1 0"},
        {"css", "1 0"},
        {"cscs", "1 0 1 0"},
        {"ms", "2 0"},
        {"scsc", "1 0 1"},
    };
    for (Case const& c : cases) {
        MenuLayout menu;
        for (char const* p = c.steps; *p; ++p) {
            if (*p == 'c')
                menu.AddMenuEntry("x", 1);
            else if (*p == 's')
                menu.AddSeparator();
            else
                menu.AddSubMenu("m", new MenuLayout);
        }
        std::string kinds;
        for (auto const& entry : menu.GetMenuEntries())
            kinds += (kinds.empty() ? "" : " ") + std::to_string(entry.m_Kind);
        EXPECT_EQ(kinds, c.kinds) << c.steps;
        EXPECT_EQ(menu.IsEmptyLayout(), kinds.empty()) << c.steps;
    }
}

TEST(MenuLayout, ClearDeletesSubMenusAndEmptiesTheMenu)
{
    MenuLayout menu;
    FillSample(menu);   // the sanitizer reports any sub-menu left behind
    menu.ClearMenuLayout();
    EXPECT_TRUE(menu.IsEmptyLayout());
    // Dropped just as in a new menu, so clearing must also reset whatever the separator rule looks
    // at.
    menu.AddSeparator();
    EXPECT_TRUE(menu.IsEmptyLayout());
}

TEST(MenuLayout, NullSubMenuIsAnEmptyOne)
{
    MenuLayout menu;
    // A null sub-menu still produces its begin and end calls and its heading line, with nothing in
    // between.
    menu.AddSubMenu("Empty", nullptr);
    RecordingBuilder builder;
    menu.BuildMenu(builder);
    EXPECT_EQ(builder.m_Calls, "begin Empty\nend Empty\n");
    CTextOutputString out;
    menu.PrintMenuLayout(out);
    EXPECT_EQ(out.GetString(), "Empty submenu:\r\n");
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
