#pragma once

// Marks what libdrv_gefanuc exports (see ZVPlatformExport.h). A driver
// plug-in is entered through ZVGetDriverType alone.
#define DRV_GEFANUC_API __attribute__((visibility("default")))
