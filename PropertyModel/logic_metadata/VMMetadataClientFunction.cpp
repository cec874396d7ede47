/*
 * Describes to the compiler the functions that client logic may call, using constant tables.
 * Declare turns a table row, which holds id, name, version, kind, arguments, result and help page,
 * into a call of the base class's DeclareFunction. The constructor only stores AddFunctions as the
 * fill step; the first FillOnce runs it, and it declares the general table, then the plot table,
 * then the old trend names. The old names have no full rows of their own and borrow those of the
 * plot table. The check against the compiler's name table reads the map that the same FillOnce
 * returns.
 */
#include "VMMetadataClientFunction.h"

#include <cstring>
#include <iterator>

#include "BuiltInFunctions.h"
#include "ClientFunctionNames.h"
#include "NamedItemMap.h"
#include "OutputLog.h"

// One row of the two function tables below. It is a plain aggregate, so the braces in the tables
// fill its members in this order; a member moved or inserted here shifts the meaning of every row.
struct VMMetadataClientFunction::Declaration {
    // No id repeats within or between the tables: the general one uses 1 to 59 and the plot one 60
    // to 69, both with gaps. Both go into the same function group, so a new row needs an id that
    // neither table holds. The field is one byte wide.
    unsigned char m_Id;
    char const* m_pName;
    // Used when the function is declared under its own name; an old trend name brings the version
    // from its own table instead.
    unsigned m_Version;
    NamedItemType m_Kind;
    // Slots that a row leaves out are zeroed, and the first null name ends the list.
    // TextEditorDialog fills all five slots and so has no null end; there the array size that
    // Declare passes stops the loop. A function with six arguments needs a larger array.
    Argument m_Arguments[5];
    ElementaryType m_Result;   // ET_UNDEFINED: no result
    char const* m_pHelpPath;
};

namespace {

using ClientFunction = VMMetadataClientFunction::Declaration;
// Short names that keep the table rows readable; they are local to this source file.
constexpr CTypeFunction::ArgumentDirection In = CTypeFunction::DirectionInput;
// Used only for the Value argument of dialog functions, such as ValueDialog, where the argument is
// passed both ways.
constexpr CTypeFunction::ArgumentDirection InOut = CTypeFunction::DirectionInOut;

// The rows of this kind take no arguments and return a result, as NavigateBackIsAvailable does.
constexpr NamedItemType K8 = NamedItemFunctionType;
// The rows of this kind return a result as well, but may take arguments: ConfirmActionDialog takes
// two strings and returns a BOOL.
constexpr NamedItemType K9 = NamedItemBuiltIn9;
constexpr NamedItemType K11 = NamedItemBuiltIn11;
// Must stay equal to ET_UNDEFINED, because Declare tests for that value to decide whether the
// function gets an "OUT" result.
constexpr ElementaryType None = ET_UNDEFINED;

// Joins adjacent string literals at compile time, so the page must be a literal and not a
// variable. UI_HELP("plot/plot-open") gives
// "/iec-61131/user-interface-functions/plot/plot-open.html". Pages outside that directory, such as
// the one of TextDocFromTagFile, are written out in full in their rows.
#define UI_HELP(page) "/iec-61131/user-interface-functions/" page ".html"

// In declaration order; ids as the clients implement them.
ClientFunction const g_Functions[] = {
    {1, "OpenTagFile", 300, K11, {{"TagName", ET_ANY_STRING, In, false}, {"FileType", ET_ANY_STRING, In, false}}, None,
     UI_HELP("page-navigation/open-tag-file")},
    {2, "OpenGraphic", 300, K11, {{"GraphicTagName", ET_ANY_STRING, In, false}}, None,
     UI_HELP("page-navigation/open-graphic")},
    {3, "OpenTrend", 300, K11, {{"TrendTagName", ET_ANY_STRING, In, false}}, None,
     UI_HELP("page-navigation/open-trend")},
    {10, "OpenTrendForTag", 300, K11,
     {{"DataTagName", ET_ANY_STRING, In, false}, {"PenLabel", ET_ANY_STRING, In, false}}, None,
     UI_HELP("page-navigation/open-trend-for-tag")},
    {11, "OpenSqlList", 300, K11,
     {{"Title", ET_ANY_STRING, In, false},
      {"AutoUpdate", ET_BOOL, In, false},
      {"SqlCommand", ET_ANY_STRING, In, false}},
     None, UI_HELP("page-navigation/open-sql-list")},
    {13, "OpenAlarmList", 300, K11, {{"TagName", ET_ANY_STRING, In, false}, {"TagIsFolder", ET_BOOL, In, false}}, None,
     UI_HELP("page-navigation/open-alarm-list")},
    {12, "StandardTagMenu", 300, K11,
     {{"TagName", ET_ANY_STRING, In, true}, {"MenuOptions", ET_ANY_STRING, In, true}}, None,
     UI_HELP("dialog-menu/standard-tag-menu")},
    {14, "TagCommand", 315, K11, {{"TagName", ET_ANY_STRING, In, true}, {"TagCommand", ET_ANY_STRING, In, true}}, None,
     UI_HELP("dialog-menu/tag-command")},
    {20, "TagWriteValue", 300, K11, {{"TagName", ET_ANY_STRING, In, false}, {"Value", ET_ANY, In, false}}, None,
     UI_HELP("tag-commands/tag-write-value")},
    {21, "TagWriteValueQuality", 300, K11,
     {{"TagName", ET_ANY_STRING, In, false}, {"Value", ET_ANY, In, false}, {"Quality", ET_UINT, In, false}}, None,
     UI_HELP("tag-commands/tag-write-value-quality")},
    {22, "TagForceValue", 300, K11, {{"TagName", ET_ANY_STRING, In, false}, {"Value", ET_ANY, In, false}}, None,
     UI_HELP("tag-commands/tag-force-value")},
    {23, "TagRemoveForce", 300, K11, {{"TagName", ET_ANY_STRING, In, false}}, None,
     UI_HELP("tag-commands/tag-remove-force")},
    {28, "TagRun", 300, K11, {{"TagName", ET_ANY_STRING, In, false}}, None, UI_HELP("tag-commands/tag-run")},
    {27, "TagRefresh", 300, K11, {{"TagName", ET_ANY_STRING, In, false}}, None, UI_HELP("tag-commands/tag-refresh")},
    {26, "TagAcknowledgeAlarms", 300, K11,
     {{"TagName", ET_ANY_STRING, In, false}, {"Comment", ET_ANY_STRING, In, false}}, None,
     UI_HELP("tag-commands/tag-acknowledge-alarms")},
    {24, "TagEnableAlarms", 300, K11, {{"TagName", ET_ANY_STRING, In, false}}, None,
     UI_HELP("tag-commands/tag-enable-alarms")},
    {25, "TagDisableAlarms", 300, K11, {{"TagName", ET_ANY_STRING, In, false}}, None,
     UI_HELP("tag-commands/tag-disable-alarms")},
    {34, "TagResetStatistics", 307, K11, {{"TagName", ET_ANY_STRING, In, false}}, None,
     UI_HELP("tag-commands/tag-reset-statistics")},
    {35, "TagSendMessageTo", 323, K11,
     {{"TagName", ET_ANY_STRING, In, false},
      {"Recipient", ET_ANY_STRING, In, false},
      {"Subject", ET_ANY_STRING, In, false},
      {"Message", ET_ANY_STRING, In, false}},
     None, UI_HELP("tag-commands/tag-send-message-to")},
    {4, "NavigateHome", 313, K11, {}, None, UI_HELP("page-navigation/navigate-home")},
    {5, "NavigateBack", 313, K11, {}, None, UI_HELP("page-navigation/navigate-back")},
    {6, "NavigateForwards", 313, K11, {}, ET_BOOL, UI_HELP("page-navigation/navigate-forwards")},
    {7, "NavigateBackIsAvailable", 319, K8, {}, ET_BOOL, UI_HELP("page-navigation/navigate-back-is-available")},
    {8, "NavigateForwardsIsAvailable", 319, K8, {}, ET_BOOL,
     UI_HELP("page-navigation/navigate-forwards-is-available")},
    {15, "NavigateHomeDescription", 319, K8, {}, ET_STRING, UI_HELP("page-navigation/navigate-home-description")},
    {16, "NavigateBackDescription", 319, K8, {}, ET_STRING, UI_HELP("page-navigation/navigate-back-description")},
    {17, "NavigateForwardsDescription", 319, K8, {}, ET_STRING,
     UI_HELP("page-navigation/navigate-forwards-description")},
    {9, "CurrentPageDescription", 320, K8, {}, ET_STRING, UI_HELP("page-navigation/current-page-description")},
    {19, "ConfirmActionDialog", 321, K9, {{"Title", ET_ANY_STRING, In, false}, {"Message", ET_ANY_STRING, In, false}},
     ET_BOOL, UI_HELP("dialog-menu/confirm-action-dialog")},
    {18, "MessageDialog", 321, K11, {{"Title", ET_ANY_STRING, In, false}, {"Message", ET_ANY_STRING, In, false}}, None,
     UI_HELP("dialog-menu/message-dialog")},
    {38, "ValueDialog", 321, K9,
     {{"Title", ET_ANY_STRING, In, false}, {"Prompt", ET_ANY_STRING, In, false}, {"Value", ET_ANY, InOut, false}},
     ET_BOOL, UI_HELP("dialog-menu/value-dialog")},
    {39, "TextEditorDialog", 321, K9,
     {{"Title", ET_ANY_STRING, In, false},
      {"Prompt", ET_ANY_STRING, In, false},
      {"Rows", ET_ANY_INT, In, false},
      {"Columns", ET_ANY_INT, In, false},
      {"Value", ET_ANY_STRING, InOut, false}},
     ET_BOOL, UI_HELP("dialog-menu/text-editor-dialog")},
    {40, "DialogNew", 321, K11, {}, None, UI_HELP("dialog-menu/dialog-new")},
    {41, "DialogOpen", 321, K9, {{"Title", ET_ANY_STRING, In, false}, {"Buttons", ET_ANY_INT, In, false}}, ET_BOOL,
     UI_HELP("dialog-menu/dialog-open")},
    {42, "DialogAddLabel", 321, K11, {{"Label", ET_ANY_STRING, In, false}}, None,
     UI_HELP("dialog-menu/dialog-add-label")},
    {43, "DialogAddValue", 321, K11, {{"Prompt", ET_ANY_STRING, In, false}, {"Value", ET_ANY, InOut, false}}, None,
     UI_HELP("dialog-menu/dialog-add-value")},
    {44, "DialogAddTextEditor", 321, K11,
     {{"Prompt", ET_ANY_STRING, In, false},
      {"Rows", ET_ANY_INT, In, false},
      {"Columns", ET_ANY_INT, In, false},
      {"Value", ET_ANY_STRING, InOut, false}},
     None, UI_HELP("dialog-menu/dialog-add-text-editor")},
    {45, "OpenFile", 333, K11, {{"FIleName", ET_ANY_STRING, In, false}}, None, UI_HELP("page-navigation/open-file")},
    {46, "MenuNew", 336, K11, {}, None, UI_HELP("dialog-menu/menu-new")},
    {49, "MenuOpen", 336, K9, {}, ET_INT, UI_HELP("dialog-menu/menu-open")},
    {47, "MenuAddEntry", 336, K11, {{"Text", ET_ANY_STRING, In, false}, {"Id", ET_INT, In, false}}, None,
     UI_HELP("dialog-menu/menu-add-entry")},
    {50, "MenuAddCheckedEntry", 336, K11,
     {{"Text", ET_ANY_STRING, In, false}, {"Checked", ET_BOOL, In, false}, {"Id", ET_INT, In, false}}, None,
     UI_HELP("dialog-menu/menu-add-checked-entry")},
    {48, "MenuAddSeparator", 336, K11, {}, None, UI_HELP("dialog-menu/menu-add-separator")},
    {51, "MenuAddSubMenu", 336, K11, {{"Text", ET_ANY_STRING, In, false}}, None,
     UI_HELP("dialog-menu/menu-add-sub-menu")},
    {56, "ConfigureTag", 337, K11, {{"TagName", ET_ANY_STRING, In, false}, {"ConfigChange", ET_ANY_STRING, In, false}},
     None, UI_HELP("database/configure-tag")},
    {53, "TextDocFromTagFile", 336, K9, {{"TagName", ET_ANY_STRING, In, false}, {"FileType", ET_ANY_STRING, In, false}},
     ET_DINT, "/iec-61131/data-objects/text-document/text-doc-from-tag-file.html"},
    {57, "SQLCommandFromTagDB", 337, K9, {{"CommandText", ET_ANY_STRING, In, false}}, ET_DINT,
     "/iec-61131/data-objects/sql-command/sql-command-from-tag-db.html"},
    {58, "NewAlarmsAvailable", 353, K8, {}, ET_BOOL, UI_HELP("page-navigation/new-alarms-available")},
    {59, "DialogAddNumericKeyPad", 358, K11, {{"Value", ET_ANY, InOut, false}}, None,
     UI_HELP("dialog-menu/dialog-add-numeric-key-pad")},
};

// Kept apart from the general table because the old trend names are resolved by searching this one
// only. Renaming a function here also means changing the replacement text in
// g_ObsoleteTrendFunctions.
ClientFunction const g_PlotFunctions[] = {
    {60, "PlotNewTrend", 363, K11, {}, None, UI_HELP("plot/plot-new-trend")},
    {68, "PlotNewValueDuration", 368, K11, {}, None, UI_HELP("plot/plot-new-value-duration")},
    {61, "PlotSetTitle", 363, K11, {{"Title", ET_ANY_STRING, In, false}}, None, UI_HELP("plot/plot-set-title")},
    {63, "PlotSetMovingXAxis", 363, K11, {{"Offset", ET_TIME, In, false}, {"Interval", ET_TIME, In, false}}, None,
     UI_HELP("plot/plot-set-moving-x-axis")},
    {64, "PlotSetFixedXAxis", 363, K11, {{"StartTime", ET_ANY_DATE, In, false}, {"Interval", ET_TIME, In, false}}, None,
     UI_HELP("plot/plot-set-fixed-x-axis")},
    {65, "PlotAddPen", 363, K11, {{"Source", ET_ANY_STRING, In, false}, {"Label", ET_ANY_STRING, In, false}}, None,
     UI_HELP("plot/plot-add-pen")},
    {66, "PlotAddPenEx", 363, K11,
     {{"Source", ET_ANY_STRING, In, false},
      {"Label", ET_ANY_STRING, In, false},
      {"Color", ET_ANY_ELEMENTARY, In, false},
      {"LineWidth", ET_ANY_INT, In, false}},
     None, UI_HELP("plot/plot-add-pen-ex")},
    {69, "PlotPenSetFixedAnalogScale", 376, K11,
     {{"PenIndex", ET_ANY_INT, In, false},
      {"Units", ET_ANY_STRING, In, false},
      {"MinimumScale", ET_ANY_NUM, In, false},
      {"MaximumScale", ET_ANY_NUM, In, false},
      {"DisplayDigits", ET_ANY_INT, In, false}},
     None, UI_HELP("plot/plot-pen-set-fixed-analog-scale")},
    {67, "PlotOpen", 363, K11, {}, None, UI_HELP("plot/plot-open")},
};

#undef UI_HELP

// The plot functions' first names: old client pages still call them.
struct ObsoleteName {
    char const* m_pName;
    // Must match an m_pName in g_PlotFunctions exactly, including case. When no row matches, the
    // old name is not declared and nothing reports it.
    char const* m_pReplacement;
    // The version given to the old name's declaration, independent of the one in the replacement's
    // row.
    unsigned m_Version;
};

// PlotNewValueDuration and PlotPenSetFixedAnalogScale have no entry here, so they can be called by
// their present names only.
ObsoleteName const g_ObsoleteTrendFunctions[] = {
    {"TrendNew", "PlotNewTrend", 363},
    {"TrendSetTitle", "PlotSetTitle", 363},
    {"TrendSetMovingXAxis", "PlotSetMovingXAxis", 363},
    {"TrendSetFixedXAxis", "PlotSetFixedXAxis", 363},
    {"TrendAddPen", "PlotAddPen", 363},
    {"TrendAddPenEx", "PlotAddPenEx", 363},
    {"TrendOpen", "PlotOpen", 363},
};

} // namespace

// The cast turns a pointer to a member of this class into one of the base class. Calling through
// it is valid because FillOnce applies it to this same object, which is a
// VMMetadataClientFunction. Nothing is declared yet at this point.
VMMetadataClientFunction::VMMetadataClientFunction() : VMMetadataFunctionList(static_cast<Fill>(&VMMetadataClientFunction::AddFunctions)) {}

VMMetadataClientFunction::~VMMetadataClientFunction() = default;

// Takes the name, replacement and version separately from the row, so that one row can serve two
// names. For TrendOpen the row is that of PlotOpen with id 67, while name is "TrendOpen" and
// replacement is "PlotOpen"; for PlotOpen itself the replacement is null.
void VMMetadataClientFunction::Declare(Declaration const& row, char const* name, char const* replacement,
                                       unsigned version)
{
    // The whole array size is passed, not the number of arguments in use, since DeclareFunction
    // stops at the first null name. A null result name means no result: OpenGraphic gets EN, ENO
    // and GraphicTagName, while MenuOpen gets EN, ENO and an INT named "OUT".
    DeclareFunction(name, replacement, version, row.m_Kind, FUNC_GROUP_CLIENT_ACTIONS, row.m_Id, row.m_pHelpPath,
                    row.m_Arguments, std::size(row.m_Arguments), row.m_Result == ET_UNDEFINED ? nullptr : "OUT",
                    row.m_Result);
}

// The fill step given to the base class. FillOnce calls it with the list's lock held, so neither
// it nor the functions it calls may use FillOnce or AddToScopeStack on this list: the mutex is not
// recursive.
void VMMetadataClientFunction::AddFunctions()
{
    // The null replacement makes each of these an ordinary function, not a deprecated one.
    for (Declaration const& row : g_Functions)
        Declare(row, row.m_pName, nullptr, row.m_Version);
    // The order fixes only the sequence of declaration. The old names are looked up in the
    // constant table and not in the map, so they do not depend on this call having run.
    AddPlotFunctions();
    AddObsoleteTrendFunctions();
}

// Declares the plot functions under their present names; the same rows are read again for the old
// names.
void VMMetadataClientFunction::AddPlotFunctions()
{
    for (Declaration const& row : g_PlotFunctions)
        Declare(row, row.m_pName, nullptr, row.m_Version);
}

// Searches the plot table for each old name's replacement and declares the row it finds a second
// time under the old name. For "TrendAddPen" the search stops matching nowhere but at
// "PlotAddPen", so id 65 with Source and Label is declared again, marked as replaced by
// PlotAddPen.
void VMMetadataClientFunction::AddObsoleteTrendFunctions()
{
    // Each old name stands for its replacement's function: same id,
    // arguments, kind and help page.
    for (ObsoleteName const& old : g_ObsoleteTrendFunctions)
        for (Declaration const& row : g_PlotFunctions)
            if (std::strcmp(row.m_pName, old.m_pReplacement) == 0)
                Declare(row, old.m_pName, old.m_pReplacement, old.m_Version);
}

// Compares in one direction only: a name that the compiler's table holds but this list does not
// declare goes unnoticed. The old trend names are declared too and so must also be known to the
// compiler. The log is used without a test and must not be null.
void VMMetadataClientFunction::CheckFunctionsAreKnownToZV61131Comp(COutputLog* log)
{
    // Fills the list when nothing has used it yet, so the check also works on a newly made object.
    // The lock is released again on return, and the loop below only reads the map.
    CNamedItemMap const* map = FillOnce();
    log->Print("Check Operator Action functions are known to the compiler...");
    for (CNamedItem const* item : map->GetItems()) {
        if (ClientFunctionNames::IsOperatorActionFunction(item->GetName()))
            continue;
        log->PrintError("Operator Action Function '%s' not known to ZV61131Comp.", item->GetName().c_str());
        log->PrintError("Did you forget to update ZV61131Comp\\ClientFunctionNames ?");
    }
}
