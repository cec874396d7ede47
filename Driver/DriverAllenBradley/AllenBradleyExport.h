#pragma once

// Marks what libdrv_ablogix exports (see ZVPlatformExport.h). A driver
// plug-in is entered through ZVGetDriverType alone.
#define DRV_ABLOGIX_API __attribute__((visibility("default")))
