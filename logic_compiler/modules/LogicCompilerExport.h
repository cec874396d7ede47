#pragma once

// Marks the classes and functions that liblogic_compiler exports (see ZVPlatformExport.h).
#define LOGIC_COMPILER_API __attribute__((visibility("default")))
