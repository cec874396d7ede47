#pragma once

// The Core driver's resource module: its texts in English (1033), with the
// few that British English (2057) spells differently.
#include "DriverCoreExport.h"

class CZVModule;

// Ids of texts of this library's own.
enum CoreMessageId : unsigned {
    CORE_MSG_FUNCTION_BLOCK_NOT_AVAILABLE = 9000,   // "Function block '%s' (group %u, block %u) is not available ..."
};

// Constant-initialised, so every registration may name it.
extern DRIVER_CORE_API CZVModule const g_CoreModule;
