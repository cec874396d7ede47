#pragma once

// Marks what libdrv_omron exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_OMRON_API __attribute__((visibility("default")))
