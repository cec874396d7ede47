#pragma once

// Marks the classes and functions that libutility exports (see ZVPlatformExport.h).
#define ZVLIB_API __attribute__((visibility("default")))
