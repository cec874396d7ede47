/*
 * Looks a name up in a fixed table of operator actions by binary search, ignoring letter case, and
 * offers a separate check that the table is in order. The search relies on that order without
 * testing it, so a name inserted in the wrong place can stay unfound with no other sign.
 */
#include "ClientFunctionNames.h"

#include <cstring>
#include <strings.h>

namespace {

// Ascending by byte value, which for these names is also the order ignoring case.
char const* const g_Names[] = {
    "ConfigureTag", "ConfirmActionDialog", "CurrentPageDescription", "DialogAddLabel", "DialogAddNumericKeyPad",
    "DialogAddTextEditor", "DialogAddValue", "DialogNew", "DialogOpen", "MenuAddCheckedEntry", "MenuAddEntry",
    "MenuAddSeparator", "MenuAddSubMenu", "MenuNew", "MenuOpen", "MessageDialog", "NavigateBack",
    "NavigateBackDescription", "NavigateBackIsAvailable", "NavigateForwards", "NavigateForwardsDescription",
    "NavigateForwardsIsAvailable", "NavigateHome", "NavigateHomeDescription", "NewAlarmsAvailable", "OpenAlarmList",
    "OpenFile", "OpenGraphic", "OpenSqlList", "OpenTagFile", "OpenTrend", "OpenTrendForTag", "PlotAddPen",
    "PlotAddPenEx", "PlotNewTrend", "PlotNewValueDuration", "PlotOpen", "PlotPenSetFixedAnalogScale",
    "PlotSetFixedXAxis", "PlotSetMovingXAxis", "PlotSetTitle", "SQLCommandFromODBC", "SQLCommandFromTagDB",
    "StandardTagMenu", "TagAcknowledgeAlarms", "TagCommand", "TagDisableAlarms", "TagEnableAlarms", "TagForceValue",
    "TagRefresh", "TagRemoveForce", "TagResetStatistics", "TagRun", "TagSendMessageTo", "TagWriteValue",
    "TagWriteValueQuality", "TextDocFromTagFile", "TextEditorDialog", "TrendAddPen", "TrendAddPenEx", "TrendNew",
    "TrendOpen", "TrendSetFixedXAxis", "TrendSetMovingXAxis", "TrendSetTitle", "ValueDialog",
};

constexpr int g_Count = static_cast<int>(sizeof g_Names / sizeof g_Names[0]);
// A name added or removed must change this number too, or the build stops.
static_assert(g_Count == 66);

} // namespace

bool ClientFunctionNames::IsOperatorActionFunction(std::string const& name)
{
    // Both bounds are inclusive, so the loop ends once they cross. With 66 names the first probe
    // is index 32, "PlotAddPen"; "tagrun" sorts after it and continues from 33.
    int low = 0, high = g_Count - 1;
    while (low <= high) {
        int const middle = (low + high) / 2;
        int const order = strcasecmp(name.c_str(), g_Names[middle]);
        if (order == 0)
            return true;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return false;
}

bool ClientFunctionNames::ValidateClientFunctionNames()
{
    // Equal neighbours fail as well, so a duplicate is reported. The comparison is by byte while
    // the search ignores case, so a new name must keep both orders the same.
    for (int i = 1; i < g_Count; ++i)
        if (std::strcmp(g_Names[i - 1], g_Names[i]) >= 0)
            return false;
    return true;
}
