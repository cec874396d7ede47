#pragma once

// Marks the classes and functions that libsql_access exports (see ZVPlatformExport.h).
#define SQL_ACCESS_API __attribute__((visibility("default")))
