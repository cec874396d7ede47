/*
 * Constructs five property groups, each tied to g_CoreModule and to one of its text ids, and the
 * three default-constructed logic declaration lists, all with the external linkage that
 * CoreGroups.h announces.
 */
#include "CoreGroups.h"

#include "CoreModule.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"

CZVObjPropertyGroup g_PropGroupUpdateInterval(g_CoreModule, 120, 10, 0);
CZVObjPropertyGroup g_PropGroupCalculation(g_CoreModule, 121, 11, 0);
CZVObjPropertyGroup g_PropGroupDataSource(g_CoreModule, 134, 6, 0);
CZVObjPropertyGroup g_PropGroupInitialValue(g_CoreModule, 135, 6, 0);
CZVObjPropertyGroup g_PropGroupTagCommandMenu(g_CoreModule, 137, 7, 0);

VMMetadataTagCommandFunctionBlocks g_FunctionBlockMetadataTagCommand;
VMMetadataTagDatabaseFunctionBlocks g_FunctionBlockMetadataTagDatabase;
VMMetadataObjectFunctions g_FunctionMetadataObject;
