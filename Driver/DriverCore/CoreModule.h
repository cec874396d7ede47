#pragma once

// The Core driver's resource module: its texts in English (1033), with the
// few that British English (2057) spells differently.
#include "DriverCoreExport.h"

class CZVModule;

// Constant-initialised, so every registration may name it.
extern DRIVER_CORE_API CZVModule const g_CoreModule;
