#pragma once

// Marks what libdrv_s7 exports (see ZVPlatformExport.h). A driver plug-in is
// entered through ZVGetDriverType alone.
#define DRV_S7_API __attribute__((visibility("default")))
