#pragma once

// The property groups the Core driver shares with other tag types, and the
// logic declaration lists every tag's logic is compiled against.
#include "DriverCoreExport.h"
#include "VMMetadataObjectFunctions.h"
#include "VMMetadataTagCommandFunctionBlocks.h"
#include "VMMetadataTagDatabaseFunctionBlocks.h"

class CZVObjPropertyGroup;

extern DRIVER_CORE_API CZVObjPropertyGroup g_PropGroupUpdateInterval;
extern DRIVER_CORE_API CZVObjPropertyGroup g_PropGroupCalculation;
extern DRIVER_CORE_API CZVObjPropertyGroup g_PropGroupDataSource;
extern DRIVER_CORE_API CZVObjPropertyGroup g_PropGroupInitialValue;
extern DRIVER_CORE_API CZVObjPropertyGroup g_PropGroupTagCommandMenu;

extern DRIVER_CORE_API VMMetadataTagCommandFunctionBlocks g_FunctionBlockMetadataTagCommand;
extern DRIVER_CORE_API VMMetadataTagDatabaseFunctionBlocks g_FunctionBlockMetadataTagDatabase;
extern DRIVER_CORE_API VMMetadataObjectFunctions g_FunctionMetadataObject;
