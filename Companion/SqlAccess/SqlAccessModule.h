#pragma once

// The SQL access library's resource module and the ids of its messages.
#include "SqlAccessExport.h"

class CZVModule;

enum SqlAccessMessageId : unsigned {
    SQL_MSG_EXECUTOR_NOT_AVAILABLE = 1,   // "SQL statements cannot be run: this build has no SQL executor."
    SQL_MSG_UPDATE_REFUSED = 2,           // "The table does not allow its rows to be changed."
    SQL_MSG_INSERT_REFUSED = 3,           // "The table does not allow rows to be added."
    SQL_MSG_DELETE_REFUSED = 4,           // "The table does not allow rows to be deleted."
};

// The library's one module: English (1033) only. Constant-initialised.
extern SQL_ACCESS_API CZVModule const g_SqlAccessModule;
