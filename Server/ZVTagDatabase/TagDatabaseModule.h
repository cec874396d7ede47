#pragma once

// The tag database's resource module: the numbered messages its operations
// report, in English (1033).
#include "ZVTagDatabaseExport.h"

class CZVModule;

// Constant-initialised, so every static object may name it.
extern TAG_DATABASE_API CZVModule const g_TagDatabaseModule;
