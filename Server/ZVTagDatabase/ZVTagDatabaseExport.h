#pragma once

// Marks the classes and functions that libtag_store exports (see ZVPlatformExport.h).
#define TAG_DATABASE_API __attribute__((visibility("default")))
