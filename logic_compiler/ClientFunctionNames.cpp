/*
 * Looks up names in a fixed sorted table by binary search, ignoring letter case, and offers a
 * separate check that the table is in order.
 */
#include "ClientFunctionNames.h"

#include <cstring>
#include <strings.h>

// A new name goes in at its sorted place, and the 66 here and in the header, the upper index 65
// and the loop bound 66 change with it. Too few names would leave null pointers at the end.
char const* const ClientFunctionNames::m_Names[66] = {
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

bool ClientFunctionNames::IsOperatorActionFunction(std::string const& name)
{
    int low = 0;
    int high = 65;
    while (low <= high) {
        // "tagrun" probes the indexes 32, 49, 57, 53, 51 and 52, where it meets "TagRun". No name
        // needs more than 7 probes.
        int const middle = (low + high) / 2;
        int const order = strcasecmp(name.c_str(), m_Names[middle]);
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
    // The comparison starts at 1 because each name is checked against its predecessor. An equal
    // pair fails too, so duplicates are rejected. Unlike the lookup, this check is case-sensitive.
    for (unsigned i = 1; i < 66; ++i)
        if (std::strcmp(m_Names[i - 1], m_Names[i]) >= 0)
            return false;
    return true;
}
