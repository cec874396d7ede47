#pragma once

// Marks the classes and functions that libdriver_kit exports (see ZVPlatformExport.h).
#define DRIVERKIT_API __attribute__((visibility("default")))
