#pragma once

// Marks the classes and functions that libdriver_base exports (see ZVPlatformExport.h).
#define DRIVER_CORE_API __attribute__((visibility("default")))
