/*
 * Checks what the core driver supplies beyond its tag types: the single driver object behind the
 * plugin entry, the cleanup of its logic declaration lists, its texts in the client's language and
 * its shared property groups. The helper Filled loads a declaration list on demand, and Locale
 * turns a locale name into the object that text lookups need. The lists are shared across the
 * process, so the cleanup test leaves them filled again.
 */
#include "CoreGroups.h"
#include "CoreModule.h"
#include "DriverCore.h"
#include "LogicScopeStack.h"
#include "NamedItemMap.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

TEST(DriverCore, PluginEntryReturnsTheOneCoreDriver)
{
    CDriverType* first = ZVGetDriverType();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZVGetDriverType(), first);
    EXPECT_EQ(first, CoreDriver());
    EXPECT_EQ(GetDriverCore(), CoreDriver());
    EXPECT_EQ(first->GetDriverName(), "Core");
    EXPECT_EQ(first->GetDisplayName(), "Core");
    EXPECT_EQ(first->GetOptions(), 0);
    EXPECT_EQ(&first->GetModule(), &g_CoreModule);
}

// Adding the list to a scope stack is what loads it, so this call changes the list as well as
// reporting on it. Reading the name map directly, as the cleanup test does, leaves an emptied list
// empty.
bool Filled(VMMetadataFunctionList& list)
{
    CLogicScopeStack stack;
    list.AddToScopeStack(stack);
    return !list.GetNamedItemMap().IsNameMapEmpty();
}

TEST(DriverCore, CleanupEmptiesTheThreeLogicDeclarationLists)
{
    VMMetadataFunctionList* const lists[] = {&g_FunctionBlockMetadataTagCommand, &g_FunctionBlockMetadataTagDatabase,
                                             &g_FunctionMetadataObject};
    // Filled beforehand, since finding the lists empty after the cleanup would otherwise prove
    // nothing.
    for (VMMetadataFunctionList* list : lists)
        ASSERT_TRUE(Filled(*list));
    CoreDriver()->CleanupStaticResources();
    for (VMMetadataFunctionList* list : lists)
        EXPECT_TRUE(list->GetNamedItemMap().IsNameMapEmpty());
    // The next use fills them again.
    for (VMMetadataFunctionList* list : lists)
        EXPECT_TRUE(Filled(*list));
}

// An unknown name records a failure, and the text checks then run with whatever the locale holds.
CZVLocale Locale(char const* name)
{
    CZVLocale locale;
    EXPECT_TRUE(locale.SetFromLocaleName(name)) << name;
    return locale;
}

// British English has its own wording where it differs, so text 122 is Tag Colours there and Tag
// Colors in American English. German gets the American text for that id.
TEST(DriverCore, ModuleTextsFollowTheClientLanguage)
{
    struct Case {
        char const* locale;
        unsigned id;
        char const* text;
    } const cases[] = {
        {"en-GB", 122, "Tag Colours"},
        {"en-GB", 5114, "The colour of any tag which has bad quality."},
        {"en-GB", 5115, "The colour of any tag which has been forced to a value."},
        {"en-GB", 5135, "The color of active critical severity (750-1000) alarms."},
        {"en-GB", 150, "Tag database"},
        {"en-US", 122, "Tag Colors"},
        {"en-US", 5114, "The color of any tag which has bad quality."},
        {"en-US", 1004, "Link to Text File"},
        {"en-GB", 257, "The 'SourceTag' is not a valid data point tag."},
        {"en-US", 366, "32-bit BCD"},
        {"de-DE", 122, "Tag Colors"},
    };
    for (Case const& c : cases) {
        std::string text;
        g_CoreModule.FormatResourceString(Locale(c.locale), text, c.id);
        EXPECT_EQ(text, c.text) << c.locale << " " << c.id;
    }
    // An id without a text gives a readable message that names the id, not an empty string.
    std::string missing;
    g_CoreModule.FormatResourceString(Locale("en-GB"), missing, 9999u);
    EXPECT_EQ(missing, "Resource string 9999 not found!");
}

TEST(DriverCore, SharedGroups)
{
    struct Case {
        // Refers to the global group objects themselves, so no copy is compared.
        CZVObjPropertyGroup const& group;
        char const* name;
        int order;
    } const cases[] = {
        {g_PropGroupDataSource, "Data Source", 6},
        {g_PropGroupInitialValue, "Initial value", 6},
        {g_PropGroupTagCommandMenu, "Tag Command Menu", 7},
        {g_PropGroupUpdateInterval, "Update time Interval", 10},
        {g_PropGroupCalculation, "Calculation", 11},
    };
    for (Case const& c : cases) {
        std::string name;
        // The name is loaded through the group's own resource module, which checks that module and
        // id belong together.
        EXPECT_TRUE(c.group.GetResourceModule().LoadResourceString(Locale("en-US"), c.group.GetGroupNameResourceId(),
                                                                   name));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(c.group.GetOrder(), c.order) << c.name;
        EXPECT_EQ(c.group.GetFlags(), 0) << c.name;
    }
}

} // namespace ZV_TEST_FILE_ID
