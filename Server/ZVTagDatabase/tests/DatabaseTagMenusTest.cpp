/*
 * Checks the menu data that a tag database gives a client for one tag, and the options for binding
 * a tag to a graphic. The page type carries a command, five files and a binding function, and the
 * fixture puts pages into an ordinary folder, a template folder and a folder linked to that
 * template. A menu is asked for in parts, one bit each; after the call the same option bits tell
 * which parts were filled. Errors are compared as text.
 */
#include "TreeTestSupport.h"

#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "TagCommandSet.h"
#include "TagDatabaseModule.h"
#include "TagFileCollection.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagMenuData.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// The texts of the test types: file descriptions (one longer than a menu
// shows) and an option name.
constexpr CZVModule::ResourceString g_Strings[] = {
    {1, "Page"},
    {2, "Listing"},
    {3, "Pump Setup"},
    {4, "A description of a file that goes on well beyond the eighty bytes a menu entry shows of it"},
    {5, "Bind"},
};
constexpr CZVModule::ResourceLanguage g_Languages[] = {{1033, 5, g_Strings, 0, nullptr, 0, nullptr}};
constexpr CZVModule::ResourceData g_Resources = {1, g_Languages};
// The tables are constexpr and so complete before this constructor runs. The module must stand
// above the types that take it, because objects of one source file are constructed from top to
// bottom.
CZVModule const g_MenuModule(&g_Resources);

void NoSizes(unsigned int, unsigned int& configuration, unsigned int& data)
{
    configuration = data = 0;
}
// No run-time tag is needed, as the tests here never start the database.
CBaseTag* NoRunTimeTag(TagCreationContext&)
{
    return nullptr;
}

// A creatable page with setup help and a command: an editable canonical
// page, a listing clients may only view, an image clients never see, a file
// of a later version and an editable file with a long description.
MetadataTagType g_Page(g_MenuModule, "DbMenuPage", 100, MetadataTagBase(), nullptr, 3, "/drivers/test/page.html", 0);
// This object and those below are not used by name again. They take effect by being constructed
// with g_Page, so their order here is also the order in which the menu lists the files.
MetadataTagTypeCreatable g_PageCreatable(g_Page, static_cast<TagIcon>(4), NoSizes, NoRunTimeTag);
CMetadataTagCommand g_PageOpen(g_Page, "Open", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 703, 0);
CMetadataTagFile g_PageFile(g_Page, "Page", 2, 100, 0x34, 1);
CMetadataTagFile g_PageListing(g_Page, "Listing", 0, 100, 0xB, 2);
CMetadataTagFile g_PageImage(g_Page, "Image", 2, 100, 0x10, 1);
// Version 400 is what keeps this file out of the menu; its flags are those of "Page", which is
// shown.
CMetadataTagFile g_PageLater(g_Page, "Later", 2, 400, 0x34, 1);
CMetadataTagFile g_PageNotes(g_Page, "Notes", 0, 100, 0x36, 4);

// Bound as "<full name>|<name relative to the base tag>".
void BindByName(CZVLocale const& locale, unsigned int, std::string const& fullName, std::string const& relativeName,
                CBaseTag const*, CTagGraphicBindingOptions& options)
{
    // Both names go into one string, so a single comparison checks them: base "Plant.Plain" and
    // tag "Plant.Page" give "Plant.Page|.Page". Text 5 gives the option its name "Bind".
    options.AddNewBindingOption(locale, g_MenuModule, 5, BindingTypeText)
        .AddPropertyBinding("Tag", "%s|%s", fullName.c_str(), relativeName.c_str());
}
MetadataTagTypeBindingOptions g_PageBinding(g_Page, BindByName);

// Neither creatable nor with files.
MetadataTagType g_Plain(g_MenuModule, "DbMenuPlain", 100, MetadataTagBase(), nullptr, 3, "/drivers/test/plain.html",
                        0);

// Members are initialised in the order they are declared, after the base class with db. Hence
// plant must stand before page, which is created inside it.
struct Menus : TreeFixture {
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagDriver* page = Tag(*plant, g_Page, "Page");
    CDatabaseTagFolder* templates = Folder(db, "Templates");
    CClientAccessContext client{"op", Rights::Full};

    Menus()
    {
        Tag(*plant, g_Plain, "Plain");
        templates->SetTemplateStatus(true);
        Tag(*templates, g_Page, "Page");
        CDatabaseTagFolder* linked = Folder(db, "Linked");
        linked->LinkToTemplateFolder(templates, newTags, changes);
        // No Tag call puts a page into Linked. It comes from the two link calls, and the tests
        // look it up as "Linked.Page".
        db.LinkFoldersToTemplates(false);
    }

    // Asks as the client with full rights unless another is given. The check is an EXPECT, since a
    // gtest ASSERT returns without a value and cannot be used in a function that returns the menu.
    CTagMenuData Menu(std::string const& tag, uint8_t parts, CClientAccessContext const* who = nullptr)
    {
        CTagMenuData menu;
        menu.SetOptions(parts);
        CErrorLogToString errors;
        EXPECT_TRUE(db.GetTagMenu(who != nullptr ? *who : client, 60, tag, true, menu, errors))
            << tag << ": " << errors.GetErrorLog();
        return menu;
    }

    // Makes one line of each entry, such as "edit Page canonical: Edit Page", so one comparison
    // covers the action, the file type, the canonical mark, the text and the order.
    static std::vector<std::string> FileEntries(CTagMenuData& menu)
    {
        std::vector<std::string> entries;
        CTagFileCommandList const& list = menu.GetFileCommands();
        for (unsigned i = 0; i < list.GetCount(); ++i) {
            CTagFileCommandList::TagFileCommand command;
            list.LookupCommand(i, command);
            entries.push_back(std::string(command.m_Edit ? "edit " : "view ") + command.m_FileType +
                              (command.m_Canonical ? " canonical: " : ": ") + command.m_Text);
        }
        return entries;
    }
};

TEST_F(Menus, ExactlyTheRequestedPartsAreFilled)
{
    // The bits seen here are 1 for commands, 2 for file entries, 8 for the right to configure, 16
    // for help links and 32 for the template tag. A part the tag has nothing for is not reported:
    // Plant.Page is no copy of a template, so 63 comes back as 63 - 32 = 31. Bit 64 is dropped.
    // Plant.Plain names a help page, but as it is not creatable it gets no link.
    struct Case {
        char const* tag;
        uint8_t requested;
        uint8_t filled;
    } const cases[] = {
        {"Plant.Page", 1, 1},
        {"Plant.Page", 2, 2},
        {"Plant.Page", 4, 4},
        {"Plant.Page", 4 | 64, 4},
        {"Plant.Page", 8, 8},
        {"Plant.Page", 16, 16},
        {"Plant.Page", 32, 0},
        {"Plant.Page", 63, 31},
        {"Plant.Plain", 2 | 16, 0},
        {"Linked.Page", 32, 32},
        {"Linked", 32, 32},
        {"Templates.Page", 63, 31},
        {"Templates", 63, 1 | 4 | 8 | 16},
    };
    for (Case const& c : cases) {
        CTagMenuData menu = Menu(c.tag, c.requested);
        std::string const what = std::string(c.tag) + " " + std::to_string(c.requested);
        EXPECT_EQ(menu.GetOptions(), c.filled) << what;
        // Nothing that was not asked for.
        if ((c.requested & 1) == 0)
            EXPECT_EQ(menu.GetCommands().GetCount(), 0u) << what;
        // From here on the filled bits decide, while the commands above go by the requested bit: a
        // filled command part may still be empty, as it is for a tag in a template.
        if ((c.filled & 2) == 0)
            EXPECT_EQ(menu.GetFileCommands().GetCount(), 0u) << what;
        if ((c.filled & 16) == 0)
            EXPECT_EQ(menu.GetHelpLinks().GetCount(), 0u) << what;
        if ((c.filled & 32) == 0)
            EXPECT_EQ(menu.GetTemplateTag(), "") << what;
    }
}

TEST_F(Menus, TemplateTagsOfferNoCommandsButTheRest)
{
    CTagMenuData inTemplate = Menu("Templates.Page", 63);
    EXPECT_EQ(inTemplate.GetCommands().GetCount(), 0u);
    // The two editable files, Page and Notes; no file has been created in this tag.
    EXPECT_EQ(FileEntries(inTemplate).size(), 2u);
    EXPECT_EQ(inTemplate.GetConfigSummary().GetFullTagName(), "Templates.Page");
    EXPECT_EQ(inTemplate.GetTemplateTag(), "");

    // The name is looked up in any case, and the menu gives it back as it is stored.
    CTagMenuData copy = Menu("linked.page", 63);
    ASSERT_EQ(copy.GetCommands().GetCount(), 1u);
    EXPECT_EQ(copy.GetCommands().GetTagCommand(0).GetCommandName(), "Open");
    EXPECT_EQ(copy.GetConfigSummary().GetFullTagName(), "Linked.Page");
    EXPECT_EQ(copy.GetTemplateTag(), "Templates.Page");
    // A linked folder names the template folder itself, a tag inside it the template's tag.
    EXPECT_EQ(Menu("Linked", 32).GetTemplateTag(), "Templates");
}

// An edit entry whatever the tag holds, a view entry only for a file it
// has; files clients neither edit nor view, and files of a later version,
// never appear.
TEST_F(Menus, FileEntriesFollowTheFilesFlagsAndPresence)
{
    // Index 3 holds the text with id 4, which g_PageNotes uses. The cut at 80 bytes applies to the
    // description alone; "Edit " comes on top.
    std::string const notes = std::string(g_Strings[3].m_pText).substr(0, 80);
    CTagMenuData before = Menu("Plant.Page", 2);
    EXPECT_EQ(FileEntries(before), (std::vector<std::string>{"edit Page canonical: Edit Page",
                                                             "edit Notes canonical: Edit " + notes}));
    EXPECT_EQ(before.GetFileCommands().GetFullTagName(), "Plant.Page");

    // Listing gets its view entry once the file exists. Image exists now as well and still does
    // not appear, so presence alone is not enough.
    ASSERT_NE(page->GetTagFiles()->FindCreateTagFile("Listing", CDatabaseTag::kDatabaseVersion), nullptr);
    ASSERT_NE(page->GetTagFiles()->FindCreateTagFile("Image", CDatabaseTag::kDatabaseVersion), nullptr);
    CTagMenuData after = Menu("Plant.Page", 2);
    EXPECT_EQ(FileEntries(after),
              (std::vector<std::string>{"edit Page canonical: Edit Page", "view Listing: View Listing",
                                        "edit Notes canonical: Edit " + notes}));
}

TEST_F(Menus, HelpLinksAndConfigurationRight)
{
    CTagMenuData menu = Menu("Plant.Page", 16 | 8);
    ASSERT_EQ(menu.GetHelpLinks().GetCount(), 1u);
    EXPECT_EQ(menu.GetHelpLinks().GetHelpLink(0)->m_Link, "/drivers/test/page.html");
    EXPECT_EQ(menu.GetHelpLinks().GetHelpLink(0)->m_Title, "Pump Setup");
    EXPECT_TRUE(menu.GetMayConfigure());

    // Every right but one, so the changed answer comes from Configure alone. The menu itself is
    // still given.
    CClientAccessContext viewer("viewer", Rights::Full & ~Rights::Configure);
    EXPECT_FALSE(Menu("Plant.Page", 8, &viewer).GetMayConfigure());
}

TEST_F(Menus, MissingTag)
{
    CTagMenuData menu;
    menu.SetOptions(63);
    CErrorLogToString errors;
    EXPECT_FALSE(db.GetTagMenu(client, 60, "Plant.Nothing", true, menu, errors));
    EXPECT_EQ(errors.GetErrorLog(), "Tag 'Plant.Nothing', not found.\n");
    // A failed call clears the requested bits, so a caller cannot take the 63 set above for filled
    // parts.
    EXPECT_EQ(menu.GetOptions(), 0);
}

TEST_F(Menus, BindingOptionsNameTheTagRelativeToTheBase)
{
    // A base tag outside Plant, for the case where the path must lead up and down again.
    Tag(*templates, g_Plain, "Base");
    // One dot leads to the base tag's folder and a second to the folder above: ".Page" from
    // Plant.Plain, "..Plant.Page" from Templates.Base. An empty base gives the full name. A null
    // binding means that no option is expected, which is still a success for an empty tag name and
    // for a type without a binding function.
    struct Case {
        char const* base;
        char const* tag;
        bool ok;
        char const* binding;
        char const* errors;
    } const cases[] = {
        {"Plant.Plain", "plant.page", true, "Plant.Page|.Page", ""},
        {"Templates.Base", "Plant.Page", true, "Plant.Page|..Plant.Page", ""},
        {"", "Plant.Page", true, "Plant.Page|Plant.Page", ""},
        {"Plant.Plain", "", true, nullptr, ""},
        {"Plant.Plain", "Plant.Plain", true, nullptr, ""},
        {"Plant.Nothing", "Plant.Page", false, nullptr, "Tag 'Plant.Nothing', not found.\n"},
        {"Plant.Plain", "Plant.Nothing", false, nullptr, "Tag 'Plant.Nothing', not found.\n"},
    };
    for (Case const& c : cases) {
        CTagGraphicBindingOptions options;
        CErrorLogToString errors;
        EXPECT_EQ(db.GetTagGraphicBindingOptions(client, 60, c.base, c.tag, options, errors), c.ok) << c.tag;
        EXPECT_EQ(errors.GetErrorLog(), c.errors) << c.base << " " << c.tag;
        if (c.binding == nullptr) {
            EXPECT_EQ(options.GetCount(), 0u) << c.base << " " << c.tag;
            continue;
        }
        // An ASSERT, because the lines below use entry 0 without a further check.
        ASSERT_EQ(options.GetCount(), 1u) << c.base << " " << c.tag;
        CTagGraphicBindingOption const* option = options.LookupBindingOption(0);
        EXPECT_EQ(option->GetName(), "Bind");
        ASSERT_EQ(option->GetPropertyBindings().size(), 1u);
        EXPECT_EQ(option->GetPropertyBindings()[0].m_Binding, c.binding) << c.base << " " << c.tag;
    }
}

} // namespace ZV_TEST_FILE_ID
