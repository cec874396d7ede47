// The function declaration lists (client functions, object functions,
// graphic-item functions) read back through the compiler's name map.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "OutputLog.h"
#include "VMMetadataClientFunction.h"
#include "VMMetadataObjectFunctions.h"
#include "VMMetadataRenderPlanFunction.h"
#include "VMMetadataTagCommandFunctionBlocks.h"
#include "VMMetadataTagDatabaseFunctionBlocks.h"
#include "VMMetadataTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmmetadatatest;

// Checks the function lists that the metadata classes declare by reading them back as the compiler
// would see them, through a name map. The three table tests get a list's map from FilledMap and
// pass it, with the expected group and a table of rows, to ExpectFunctions, which looks items up
// by name and compares them field by field. The list object stays alive in the test while its map
// is examined, because the scope stack used to obtain the map is gone once FilledMap returns.
// ExpectFilledOnce covers the life cycle instead: fill, share, clear, refill. The last test runs
// the list's own check of its names against the compiler and compares the log text.
struct FunctionRow {
    // Identifies the function together with the group, not alone: id 1 is OpenTagFile in group 10,
    // GraphicItemGetVisible in group 12 and SQLCommandRowCount in group 13.
    int id;
    char const* name;
    // Compared with the item's GetMinimumBuild, so it is the lowest build that the declaration
    // names.
    unsigned version;
    // Compared with GetNamedItemType. It does not tell whether there is a result: most rows of
    // kind 11 have none, yet NavigateForwards is 11 and gives a BOOL.
    int kind;
    // Must match the text from ArgumentsText character for character: name, space, type, then "
    // (in-out)" and " [flag]" where they apply, joined by ", " in declaration order.
    char const* inputs;   // after EN, ENO
    // Uses the same text form as the inputs and covers both output and return arguments. An in-out
    // argument is listed under inputs and not repeated here.
    char const* result;   // "" when none
    char const* help;
};

// Checks every row against the list's map, and that the map holds nothing else.
void ExpectFunctions(CNamedItemMap* map, unsigned char group, FunctionRow const* rows, std::size_t count)
{
    // FilledMap returns null when the list pushed no scope. A failed ASSERT leaves this helper,
    // not the calling test, and may be used here because the helper returns void.
    ASSERT_NE(map, nullptr);
    // Together with the lookups below, this shows that the map holds nothing beyond the table.
    // That conclusion needs distinct names in the rows: a name listed twice would be found twice
    // and could hide an undeclared extra.
    EXPECT_EQ(map->GetItems().size(), count);
    for (std::size_t r = 0; r < count; ++r) {
        FunctionRow const& row = rows[r];
        // Adds the function name to failures reported in this pass of the loop. Without it a
        // mismatch would show two values but not the row they belong to.
        SCOPED_TRACE(row.name);
        CNamedItem const* item = map->FindNamedItem(row.name);
        // Stops at the first name that is not found, so later rows are not checked in that run.
        // The lines below dereference the item and could not go on without it.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetName(), row.name);   // spelling and letter case
        // Group and id are read through CBuiltInFunction, while the map hands out plain CNamedItem
        // pointers. The cast gives null if the name is declared as some other sort of item, which
        // the next line turns into a failure.
        auto const* function = dynamic_cast<CBuiltInFunction const*>(item);
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->GetGroup(), group);
        EXPECT_EQ(function->GetId(), row.id);
        EXPECT_EQ(item->GetMinimumBuild(), row.version);
        EXPECT_EQ(item->GetNamedItemType(), row.kind);
        // SignatureOf gives null when the item has no type or its type is not a CTypeFunction, so
        // the argument checks need the assertion that follows.
        CTypeFunction const* signature = SignatureOf(item);
        ASSERT_NE(signature, nullptr);
        // ArgumentsText skips EN and ENO, so a missing or misplaced pair would leave the two texts
        // below unchanged. This check covers that gap: EN first as a BOOL input, ENO second as a
        // BOOL output.
        EXPECT_TRUE(StartsWithENandENO(signature));
        // For ValueDialog this yields "Title ANY_STRING, Prompt ANY_STRING, Value ANY (in-out)",
        // and the call with false then yields "OUT BOOL". Renaming, reordering or retyping an
        // argument changes the text and fails the row.
        EXPECT_EQ(ArgumentsText(signature, true), row.inputs);
        EXPECT_EQ(ArgumentsText(signature, false), row.result);
        EXPECT_EQ(HelpOf(item), row.help);
    }
}

// Has to be a macro: the compiler joins adjacent string literals, which it cannot do with a
// pointer constant. Two rows in the table spell out their whole path because their pages lie under
// data-objects.
#define UI "/iec-61131/user-interface-functions/"

// Row order does not matter, since lookup is by name. Ids may repeat here: TrendNew and
// PlotNewTrend are separate map entries that share id 60, so the size of the map counts names, not
// ids.
FunctionRow const g_ClientFunctions[] = {
    {1, "OpenTagFile", 300, 11, "TagName ANY_STRING, FileType ANY_STRING", "", UI "page-navigation/open-tag-file.html"},
    {2, "OpenGraphic", 300, 11, "GraphicTagName ANY_STRING", "", UI "page-navigation/open-graphic.html"},
    {3, "OpenTrend", 300, 11, "TrendTagName ANY_STRING", "", UI "page-navigation/open-trend.html"},
    {10, "OpenTrendForTag", 300, 11, "DataTagName ANY_STRING, PenLabel ANY_STRING", "",
     UI "page-navigation/open-trend-for-tag.html"},
    {11, "OpenSqlList", 300, 11, "Title ANY_STRING, AutoUpdate BOOL, SqlCommand ANY_STRING", "",
     UI "page-navigation/open-sql-list.html"},
    {13, "OpenAlarmList", 300, 11, "TagName ANY_STRING, TagIsFolder BOOL", "",
     UI "page-navigation/open-alarm-list.html"},
    {12, "StandardTagMenu", 300, 11, "TagName ANY_STRING [flag], MenuOptions ANY_STRING [flag]", "",
     UI "dialog-menu/standard-tag-menu.html"},
    {14, "TagCommand", 315, 11, "TagName ANY_STRING [flag], TagCommand ANY_STRING [flag]", "",
     UI "dialog-menu/tag-command.html"},
    {20, "TagWriteValue", 300, 11, "TagName ANY_STRING, Value ANY", "", UI "tag-commands/tag-write-value.html"},
    {21, "TagWriteValueQuality", 300, 11, "TagName ANY_STRING, Value ANY, Quality UINT", "",
     UI "tag-commands/tag-write-value-quality.html"},
    {22, "TagForceValue", 300, 11, "TagName ANY_STRING, Value ANY", "", UI "tag-commands/tag-force-value.html"},
    {23, "TagRemoveForce", 300, 11, "TagName ANY_STRING", "", UI "tag-commands/tag-remove-force.html"},
    {28, "TagRun", 300, 11, "TagName ANY_STRING", "", UI "tag-commands/tag-run.html"},
    {27, "TagRefresh", 300, 11, "TagName ANY_STRING", "", UI "tag-commands/tag-refresh.html"},
    {26, "TagAcknowledgeAlarms", 300, 11, "TagName ANY_STRING, Comment ANY_STRING", "",
     UI "tag-commands/tag-acknowledge-alarms.html"},
    {24, "TagEnableAlarms", 300, 11, "TagName ANY_STRING", "", UI "tag-commands/tag-enable-alarms.html"},
    {25, "TagDisableAlarms", 300, 11, "TagName ANY_STRING", "", UI "tag-commands/tag-disable-alarms.html"},
    {34, "TagResetStatistics", 307, 11, "TagName ANY_STRING", "", UI "tag-commands/tag-reset-statistics.html"},
    {35, "TagSendMessageTo", 323, 11,
     "TagName ANY_STRING, Recipient ANY_STRING, Subject ANY_STRING, Message ANY_STRING", "",
     UI "tag-commands/tag-send-message-to.html"},
    {4, "NavigateHome", 313, 11, "", "", UI "page-navigation/navigate-home.html"},
    {5, "NavigateBack", 313, 11, "", "", UI "page-navigation/navigate-back.html"},
    {6, "NavigateForwards", 313, 11, "", "OUT BOOL", UI "page-navigation/navigate-forwards.html"},
    {7, "NavigateBackIsAvailable", 319, 8, "", "OUT BOOL", UI "page-navigation/navigate-back-is-available.html"},
    {8, "NavigateForwardsIsAvailable", 319, 8, "", "OUT BOOL",
     UI "page-navigation/navigate-forwards-is-available.html"},
    {15, "NavigateHomeDescription", 319, 8, "", "OUT STRING", UI "page-navigation/navigate-home-description.html"},
    {16, "NavigateBackDescription", 319, 8, "", "OUT STRING", UI "page-navigation/navigate-back-description.html"},
    {17, "NavigateForwardsDescription", 319, 8, "", "OUT STRING",
     UI "page-navigation/navigate-forwards-description.html"},
    {9, "CurrentPageDescription", 320, 8, "", "OUT STRING", UI "page-navigation/current-page-description.html"},
    {19, "ConfirmActionDialog", 321, 9, "Title ANY_STRING, Message ANY_STRING", "OUT BOOL",
     UI "dialog-menu/confirm-action-dialog.html"},
    {18, "MessageDialog", 321, 11, "Title ANY_STRING, Message ANY_STRING", "", UI "dialog-menu/message-dialog.html"},
    {38, "ValueDialog", 321, 9, "Title ANY_STRING, Prompt ANY_STRING, Value ANY (in-out)", "OUT BOOL",
     UI "dialog-menu/value-dialog.html"},
    {39, "TextEditorDialog", 321, 9,
     "Title ANY_STRING, Prompt ANY_STRING, Rows ANY_INT, Columns ANY_INT, Value ANY_STRING (in-out)", "OUT BOOL",
     UI "dialog-menu/text-editor-dialog.html"},
    {40, "DialogNew", 321, 11, "", "", UI "dialog-menu/dialog-new.html"},
    {41, "DialogOpen", 321, 9, "Title ANY_STRING, Buttons ANY_INT", "OUT BOOL", UI "dialog-menu/dialog-open.html"},
    {42, "DialogAddLabel", 321, 11, "Label ANY_STRING", "", UI "dialog-menu/dialog-add-label.html"},
    {43, "DialogAddValue", 321, 11, "Prompt ANY_STRING, Value ANY (in-out)", "",
     UI "dialog-menu/dialog-add-value.html"},
    {44, "DialogAddTextEditor", 321, 11, "Prompt ANY_STRING, Rows ANY_INT, Columns ANY_INT, Value ANY_STRING (in-out)",
     "", UI "dialog-menu/dialog-add-text-editor.html"},
    {45, "OpenFile", 333, 11, "FIleName ANY_STRING", "", UI "page-navigation/open-file.html"},
    {46, "MenuNew", 336, 11, "", "", UI "dialog-menu/menu-new.html"},
    {49, "MenuOpen", 336, 9, "", "OUT INT", UI "dialog-menu/menu-open.html"},
    {47, "MenuAddEntry", 336, 11, "Text ANY_STRING, Id INT", "", UI "dialog-menu/menu-add-entry.html"},
    {50, "MenuAddCheckedEntry", 336, 11, "Text ANY_STRING, Checked BOOL, Id INT", "",
     UI "dialog-menu/menu-add-checked-entry.html"},
    {48, "MenuAddSeparator", 336, 11, "", "", UI "dialog-menu/menu-add-separator.html"},
    {51, "MenuAddSubMenu", 336, 11, "Text ANY_STRING", "", UI "dialog-menu/menu-add-sub-menu.html"},
    {56, "ConfigureTag", 337, 11, "TagName ANY_STRING, ConfigChange ANY_STRING", "", UI "database/configure-tag.html"},
    {53, "TextDocFromTagFile", 336, 9, "TagName ANY_STRING, FileType ANY_STRING", "OUT DINT",
     "/iec-61131/data-objects/text-document/text-doc-from-tag-file.html"},
    {57, "SQLCommandFromTagDB", 337, 9, "CommandText ANY_STRING", "OUT DINT",
     "/iec-61131/data-objects/sql-command/sql-command-from-tag-db.html"},
    {58, "NewAlarmsAvailable", 353, 8, "", "OUT BOOL", UI "page-navigation/new-alarms-available.html"},
    {59, "DialogAddNumericKeyPad", 358, 11, "Value ANY (in-out)", "", UI "dialog-menu/dialog-add-numeric-key-pad.html"},
    // The plot functions.
    {60, "PlotNewTrend", 363, 11, "", "", UI "plot/plot-new-trend.html"},
    {68, "PlotNewValueDuration", 368, 11, "", "", UI "plot/plot-new-value-duration.html"},
    {61, "PlotSetTitle", 363, 11, "Title ANY_STRING", "", UI "plot/plot-set-title.html"},
    {63, "PlotSetMovingXAxis", 363, 11, "Offset TIME, Interval TIME", "", UI "plot/plot-set-moving-x-axis.html"},
    {64, "PlotSetFixedXAxis", 363, 11, "StartTime ANY_DATE, Interval TIME", "", UI "plot/plot-set-fixed-x-axis.html"},
    {65, "PlotAddPen", 363, 11, "Source ANY_STRING, Label ANY_STRING", "", UI "plot/plot-add-pen.html"},
    {66, "PlotAddPenEx", 363, 11, "Source ANY_STRING, Label ANY_STRING, Color ANY_ELEMENTARY, LineWidth ANY_INT", "",
     UI "plot/plot-add-pen-ex.html"},
    {69, "PlotPenSetFixedAnalogScale", 376, 11,
     "PenIndex ANY_INT, Units ANY_STRING, MinimumScale ANY_NUM, MaximumScale ANY_NUM, DisplayDigits ANY_INT", "",
     UI "plot/plot-pen-set-fixed-analog-scale.html"},
    {67, "PlotOpen", 363, 11, "", "", UI "plot/plot-open.html"},
    // The old names of the plot functions: the replacement's id, arguments, kind and help page.
    {60, "TrendNew", 363, 11, "", "", UI "plot/plot-new-trend.html"},
    {61, "TrendSetTitle", 363, 11, "Title ANY_STRING", "", UI "plot/plot-set-title.html"},
    {63, "TrendSetMovingXAxis", 363, 11, "Offset TIME, Interval TIME", "", UI "plot/plot-set-moving-x-axis.html"},
    {64, "TrendSetFixedXAxis", 363, 11, "StartTime ANY_DATE, Interval TIME", "", UI "plot/plot-set-fixed-x-axis.html"},
    {65, "TrendAddPen", 363, 11, "Source ANY_STRING, Label ANY_STRING", "", UI "plot/plot-add-pen.html"},
    {66, "TrendAddPenEx", 363, 11, "Source ANY_STRING, Label ANY_STRING, Color ANY_ELEMENTARY, LineWidth ANY_INT", "",
     UI "plot/plot-add-pen-ex.html"},
    {67, "TrendOpen", 363, 11, "", "", UI "plot/plot-open.html"},
};

#undef UI

TEST(VMMetadataFunctions, ClientFunctionsAsDeclared)
{
    // The terms are the main rows, the plot rows and the old plot names, 65 in all. A row added or
    // lost by accident stops the build; a deliberate change has to adjust the matching term.
    static_assert(std::size(g_ClientFunctions) == 49 + 9 + 7);
    VMMetadataClientFunction list;
    // 10 is the group expected of the whole list, the old plot names included.
    ExpectFunctions(FilledMap(list), 10, g_ClientFunctions, std::size(g_ClientFunctions));
}

#define DO "/iec-61131/data-objects/"

TEST(VMMetadataFunctions, ObjectFunctionsAsDeclared)
{
    // The row functions take the command id as DINT, the value functions as UDINT.
    FunctionRow const rows[] = {
        {1, "SQLCommandRowCount", 337, 8, "CommandID DINT", "OUT UDINT", DO "sql-command/sql-command-row-count.html"},
        {2, "SQLCommandColumnCount", 337, 8, "CommandID DINT", "OUT UDINT",
         DO "sql-command/sql-command-column-count.html"},
        {3, "SQLCommandFetchRow", 337, 8, "CommandID DINT", "OUT BOOL", DO "sql-command/sql-command-fetch-row.html"},
        {4, "SQLCommandGetValue", 337, 8, "CommandID UDINT, ColumnIndex DINT", "OUT ANY_ELEMENTARY",
         DO "sql-command/sql-command-get-value.html"},
        {5, "SQLCommandIsNullValue", 337, 8, "CommandID UDINT, ColumnIndex DINT", "OUT BOOL",
         DO "sql-command/sql-command-is-null-value.html"},
        {6, "TextDocFromString", 337, 9, "Text ANY_STRING", "OUT DINT", DO "text-document/text-doc-from-string.html"},
        {7, "TextDocGetValue", 337, 9, "DocumentID DINT, Text ANY_STRING", "OUT ANY_ELEMENTARY",
         DO "text-document/text-doc-get-value.html"},
    };
    // Declared before the call and kept in the test's scope, so that the map pointer returned by
    // FilledMap is used while its list still exists.
    VMMetadataObjectFunctions list;
    // The count comes from the array itself, so a new row needs no other edit here, but the map
    // must then hold exactly that many items.
    ExpectFunctions(FilledMap(list), 13, rows, std::size(rows));
}

#undef DO
// Ends in "#" because these functions share one help page and differ in the anchor: GI "setText"
// becomes "/graphic-editor/graphic-item-functions.html#setText".
#define GI "/graphic-editor/graphic-item-functions.html#"

TEST(VMMetadataFunctions, RenderPlanFunctionsAsDeclared)
{
    // Setters take the property as a second input, and getters return it under the property's own
    // name instead of OUT: GraphicItemSetBlink takes "Blink BOOL" and GraphicItemGetBlink gives
    // "Blink BOOL". Id 0 is in use, by HideSelf, so zero cannot serve as a mark for "no function"
    // in this group.
    FunctionRow const rows[] = {
        {0, "HideSelf", 321, 11, "", "", GI "hideSelf"},
        {31, "GraphicItemGetDataAsTextDoc", 375, 8, "ItemId ANY_STRING, Format ANY_STRING, SelectedData BOOL",
         "Result UDINT", GI "getDataAsTextDoc"},
        {32, "GraphicItemGetData", 375, 8, "ItemId ANY_STRING, Format ANY_STRING, SelectedData BOOL", "Result STRING",
         GI "getData"},
        {2, "GraphicItemSetVisible", 321, 11, "ItemId ANY_STRING, Visible BOOL", "", GI "setVisible"},
        {1, "GraphicItemGetVisible", 321, 8, "ItemId ANY_STRING", "Visible BOOL", GI "getVisible"},
        {4, "GraphicItemSetBlink", 321, 11, "ItemId ANY_STRING, Blink BOOL", "", GI "setBlink"},
        {3, "GraphicItemGetBlink", 321, 8, "ItemId ANY_STRING", "Blink BOOL", GI "getBlink"},
        {6, "GraphicItemSetTooltip", 321, 11, "ItemId ANY_STRING, Tooltip STRING", "", GI "setTooltip"},
        {5, "GraphicItemGetTooltip", 321, 8, "ItemId ANY_STRING", "Tooltip STRING", GI "getTooltip"},
        {8, "GraphicItemSetDisableActions", 321, 11, "ItemId ANY_STRING, DisableActions BOOL", "",
         GI "setDisableActions"},
        {7, "GraphicItemGetDisableActions", 321, 8, "ItemId ANY_STRING", "DisableActions BOOL", GI "getDisableActions"},
        {10, "GraphicItemSetText", 321, 11, "ItemId ANY_STRING, Text STRING", "", GI "setText"},
        {9, "GraphicItemGetText", 321, 8, "ItemId ANY_STRING", "Text STRING", GI "getText"},
        {12, "GraphicItemSetTextUnderline", 338, 11, "ItemId ANY_STRING, TextUnderline BOOL", "",
         GI "setTextUnderline"},
        {11, "GraphicItemGetTextUnderline", 338, 8, "ItemId ANY_STRING", "TextUnderline BOOL", GI "getTextUnderline"},
        {14, "GraphicItemSetTextStrikeout", 338, 11, "ItemId ANY_STRING, TextStrikeout BOOL", "",
         GI "setTextStrikeout"},
        {13, "GraphicItemGetTextStrikeout", 338, 8, "ItemId ANY_STRING", "TextStrikeout BOOL", GI "getTextStrikeout"},
        {23, "GraphicItemSetTrendTrackingMode", 338, 11, "ItemId ANY_STRING, TrendTrackingMode BOOL", "",
         GI "setTrendTrackingMode"},
        {22, "GraphicItemGetTrendTrackingMode", 338, 8, "ItemId ANY_STRING", "TrendTrackingMode BOOL",
         GI "getTrendTrackingMode"},
        {19, "GraphicItemSetTrendXInterval", 338, 11, "ItemId ANY_STRING, TrendXInterval TIME", "",
         GI "setTrendXInterval"},
        {18, "GraphicItemGetTrendXInterval", 338, 8, "ItemId ANY_STRING", "TrendXInterval TIME",
         GI "getTrendXInterval"},
        {21, "GraphicItemSetTrendXOffset", 338, 11, "ItemId ANY_STRING, TrendXOffset TIME", "", GI "setTrendXOffset"},
        {20, "GraphicItemGetTrendXOffset", 338, 8, "ItemId ANY_STRING", "TrendXOffset TIME", GI "getTrendXOffset"},
        {28, "GraphicItemSetSqlListAutoUpdate", 375, 11, "ItemId ANY_STRING, SqlListAutoUpdate BOOL", "",
         GI "setSqlListAutoUpdate"},
        {27, "GraphicItemGetSqlListAutoUpdate", 375, 8, "ItemId ANY_STRING", "SqlListAutoUpdate BOOL",
         GI "getSqlListAutoUpdate"},
        {26, "GraphicItemSetSqlListSqlCommand", 375, 11, "ItemId ANY_STRING, SqlListSqlCommand STRING", "",
         GI "setSqlListSqlCommand"},
        {25, "GraphicItemGetSqlListSqlCommand", 375, 8, "ItemId ANY_STRING", "SqlListSqlCommand STRING",
         GI "getSqlListSqlCommand"},
        {15, "GraphicItemTrendReset", 338, 11, "ItemId ANY_STRING", "", GI "actionTrendReset"},
        {16, "GraphicItemTrendNextInterval", 338, 11, "ItemId ANY_STRING", "", GI "actionTrendNextInterval"},
        {17, "GraphicItemTrendPreviousInterval", 338, 11, "ItemId ANY_STRING", "", GI "actionTrendPreviousInterval"},
        {24, "GraphicItemSqlListRefresh", 375, 11, "ItemId ANY_STRING", "", GI "actionSqlListRefresh"},
    };
    // Guards the table against a dropped or doubled row at compile time, before the map's size is
    // compared with it.
    static_assert(std::size(rows) == 31);
    VMMetadataRenderPlanFunction list;
    ExpectFunctions(FilledMap(list), 12, rows, std::size(rows));
}

#undef GI

// Each list fills itself once and shares the filled map with every scope
// stack; Clear empties it and the next use fills it again.
template <class List>
void ExpectFilledOnce()
{
    List list;
    CLogicScopeStack first;
    list.AddToScopeStack(first);
    // A list must push exactly one scope. This also makes the call to back() below valid.
    ASSERT_EQ(first.GetScopes().size(), 1u);
    CNamedItemMap* map = first.GetScopes().back();
    std::size_t const count = map->GetItems().size();
    // An empty map would make front() undefined, and the later comparisons of counts would pass
    // without showing anything.
    ASSERT_GT(count, 0u);
    // Kept to compare identity, not content. It is last used before Clear, which empties the map
    // it came from; after that the test relies on the map pointer and the count.
    CNamedItem const* item = map->GetItems().front();

    // A separate stack, so whatever it has in common with the first one must come from the list.
    CLogicScopeStack second;
    list.AddToScopeStack(second);
    ASSERT_EQ(second.GetScopes().size(), 1u);
    // Compares pointers: the second stack must receive the very same map, not an equal copy.
    EXPECT_EQ(second.GetScopes().back(), map);
    EXPECT_EQ(map->GetItems().size(), count);            // not declared twice
    EXPECT_EQ(map->GetItems().front(), item);            // the same items
    // Goes through the scope stack's own lookup, which shows that the shared items can be found by
    // name from a stack that did not trigger the filling.
    EXPECT_EQ(second.FindNamedItem(item->GetName()), item);

    list.Clear();
    // Read through the pointer taken before Clear, so Clear must empty the map object in place and
    // not replace it.
    EXPECT_TRUE(map->IsNameMapEmpty());
    CLogicScopeStack third;
    list.AddToScopeStack(third);
    // Uses the old map pointer again, so the refill has to land in the same object. The count must
    // return to its first value: a higher one would mean leftovers or double declaration, a lower
    // one an incomplete refill.
    EXPECT_EQ(map->GetItems().size(), count);
}

TEST(VMMetadataFunctions, EachListFillsOnceAndAgainAfterClear)
{
    // A failed ASSERT ends just the instantiation it occurs in, so the remaining lists are still
    // tested. A list type used here needs a default constructor, AddToScopeStack and Clear.
    ExpectFilledOnce<VMMetadataClientFunction>();
    ExpectFilledOnce<VMMetadataObjectFunctions>();
    ExpectFilledOnce<VMMetadataRenderPlanFunction>();
    ExpectFilledOnce<VMMetadataTagCommandFunctionBlocks>();
    ExpectFilledOnce<VMMetadataTagDatabaseFunctionBlocks>();
}

// A client list that declares one name more than the compiler knows.
class ClientListWithUnknownName : public VMMetadataClientFunction {
public:
    void DeclareUnknown()
    {
        // Called for its side effect; the returned map is not needed. The regular declarations go
        // in first, so the unknown name comes on top of a full list.
        FilledMap(*this);
        // Group 10 is the one the client table test expects, and id 70 lies just past 69, the
        // highest id in that table, so the extra entry differs from the known ones in both name
        // and id.
        AddFunction("OpenReportWindow", 380, NamedItemBuiltIn11, 10, 70, nullptr);
    }
};

TEST(VMMetadataFunctions, ClientFunctionNamesAreCheckedAgainstTheCompiler)
{
    // Expected in both cases below, since the check writes this line whether or not it finds an
    // unknown name.
    char const* const info = "Check Operator Action functions are known to the compiler...\n";
    {
        VMMetadataClientFunction list;
        COutputLogToString log;
        list.CheckFunctionsAreKnownToZV61131Comp(&log);
        // Compares the whole log, so a complaint about even one of the regular names would fail
        // the test.
        EXPECT_EQ(log.GetOutputLog(), info);
    }
    {
        ClientListWithUnknownName list;
        // Must come before the check, which would otherwise have no unknown name to report.
        list.DeclareUnknown();
        COutputLogToString log;
        list.CheckFunctionsAreKnownToZV61131Comp(&log);
        // The exact match also shows that the regular names stay unreported next to the unknown
        // one. The std::string is needed because two character pointers cannot be added; the
        // adjacent literals are joined first, and "\\" stands for a single backslash in the log.
        EXPECT_EQ(log.GetOutputLog(), std::string(info) +
                                          "Operator Action Function 'OpenReportWindow' not known to ZV61131Comp.\n"
                                          "Did you forget to update ZV61131Comp\\ClientFunctionNames ?\n");
    }
}

}  // namespace ZV_TEST_FILE_ID
