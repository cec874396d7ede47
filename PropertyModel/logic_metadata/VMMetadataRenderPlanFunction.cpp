/*
 * Builds the list of graphic-item functions from two constant tables plus three declarations
 * written out by hand. The constructor passes AddFunctions to the base class as its fill routine.
 * AddFunctions turns a property row into a set and a get function, composing name and help link
 * from the row, and an action row into a single function. All ids lie in one group, so the tables
 * and the hand-written calls draw on the same numbers.
 */
#include "VMMetadataRenderPlanFunction.h"

#include <cstdio>

#include "BuiltInFunctions.h"

namespace {

using Argument = VMMetadataFunctionList::Argument;
constexpr CTypeFunction::ArgumentDirection RenderPlanIn = CTypeFunction::DirectionInput;

// Joined in front of other string literals, among them snprintf formats, so it must stay a literal
// without a percent sign.
#define ITEM_HELP "/graphic-editor/graphic-item-functions.html#"

// Item properties: each gives a set function and a get function.
struct ItemProperty {
    // Used four ways: as the end of the function names, the end of the help anchors, the setter's
    // argument name and the getter's result name.
    char const* m_pName;
    unsigned m_Version;
    ElementaryType m_Type;
    unsigned char m_SetId;
    unsigned char m_GetId;
};

// The set id comes before the get id although it is the higher number: Visible is set by 2 and
// read by 1. Ids 15 to 17 and 24 belong to the actions below, and 0, 31 and 32 to the calls in
// AddFunctions.
ItemProperty const g_Properties[] = {
    {"Visible", 321, ET_BOOL, 2, 1},
    {"Blink", 321, ET_BOOL, 4, 3},
    {"Tooltip", 321, ET_STRING, 6, 5},
    {"DisableActions", 321, ET_BOOL, 8, 7},
    {"Text", 321, ET_STRING, 10, 9},
    {"TextUnderline", 338, ET_BOOL, 12, 11},
    {"TextStrikeout", 338, ET_BOOL, 14, 13},
    {"TrendTrackingMode", 338, ET_BOOL, 23, 22},
    {"TrendXInterval", 338, ET_TIME, 19, 18},
    {"TrendXOffset", 338, ET_TIME, 21, 20},
    {"SqlListAutoUpdate", 375, ET_BOOL, 28, 27},
    {"SqlListSqlCommand", 375, ET_STRING, 26, 25},
};

// Item actions: one function each.
struct ItemAction {
    char const* m_pName;
    unsigned m_Version;
    unsigned char m_Id;
};

ItemAction const g_Actions[] = {
    {"TrendReset", 338, 15},
    {"TrendNextInterval", 338, 16},
    {"TrendPreviousInterval", 338, 17},
    {"SqlListRefresh", 375, 24},
};

Argument const g_ItemId[] = {{"ItemId", ET_ANY_STRING, RenderPlanIn, false}};
// Shared by both get-data functions, which pass its length 3 as a plain number; change them
// together.
Argument const g_GetDataArguments[] = {
    {"ItemId", ET_ANY_STRING, RenderPlanIn, false},
    {"Format", ET_ANY_STRING, RenderPlanIn, false},
    {"SelectedData", ET_BOOL, RenderPlanIn, false},
};

} // namespace

VMMetadataRenderPlanFunction::VMMetadataRenderPlanFunction() : VMMetadataFunctionList(static_cast<Fill>(&VMMetadataRenderPlanFunction::AddFunctions)) {}

VMMetadataRenderPlanFunction::~VMMetadataRenderPlanFunction() = default;

void VMMetadataRenderPlanFunction::AddFunctions()
{
    unsigned char const group = FUNC_GROUP_GRAPHIC_ITEM;
    DeclareFunction("HideSelf", nullptr, 321, NamedItemBuiltIn11, group, 0, ITEM_HELP "hideSelf", nullptr, 0,
                    nullptr, ET_UNDEFINED);
    for (ItemProperty const& property : g_Properties) {
        // The longest names just fit: "GraphicItemSet" has 14 characters and "SqlListAutoUpdate"
        // 17, which with the final zero makes 32. snprintf would cut a longer name short.
        char name[32];
        char help[80];
        // The second argument takes name and type from the row, so GraphicItemSetTrendXOffset
        // expects a TIME called TrendXOffset.
        Argument const setArguments[] = {g_ItemId[0], {property.m_pName, property.m_Type, RenderPlanIn, false}};
        std::snprintf(name, sizeof name, "GraphicItemSet%s", property.m_pName);
        std::snprintf(help, sizeof help, ITEM_HELP "set%s", property.m_pName);
        DeclareFunction(name, nullptr, property.m_Version, NamedItemBuiltIn11, group, property.m_SetId, help,
                        setArguments, 2, nullptr, ET_UNDEFINED);
        // Overwrites the setter's name, so the setter has to be declared before this point.
        std::snprintf(name, sizeof name, "GraphicItemGet%s", property.m_pName);
        std::snprintf(help, sizeof help, ITEM_HELP "get%s", property.m_pName);
        // A getter has a result and another function type; setters and actions pass a null result
        // name with ET_UNDEFINED.
        DeclareFunction(name, nullptr, property.m_Version, NamedItemFunctionType, group, property.m_GetId, help,
                        g_ItemId, 1, property.m_pName, property.m_Type);
    }
    for (ItemAction const& action : g_Actions) {
        char name[48];
        char help[120];
        std::snprintf(name, sizeof name, "GraphicItem%s", action.m_pName);
        std::snprintf(help, sizeof help, ITEM_HELP "action%s", action.m_pName);
        DeclareFunction(name, nullptr, action.m_Version, NamedItemBuiltIn11, group, action.m_Id, help, g_ItemId, 1,
                        nullptr, ET_UNDEFINED);
    }
    // Same arguments as GraphicItemGetData, but the result is a UDINT instead of the string
    // itself.
    DeclareFunction("GraphicItemGetDataAsTextDoc", nullptr, 375, NamedItemFunctionType, group, 31,
                    ITEM_HELP "getDataAsTextDoc", g_GetDataArguments, 3, "Result", ET_UDINT);
    DeclareFunction("GraphicItemGetData", nullptr, 375, NamedItemFunctionType, group, 32, ITEM_HELP "getData",
                    g_GetDataArguments, 3, "Result", ET_STRING);
}
