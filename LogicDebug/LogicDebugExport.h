#pragma once

// Marks the classes and functions that liblogic_debug exports (see ZVPlatformExport.h).
#define LOGIC_DEBUG_API __attribute__((visibility("default")))
