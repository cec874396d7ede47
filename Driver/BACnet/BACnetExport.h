#pragma once

// Marks what libdrv_bacnet exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_BACNET_API __attribute__((visibility("default")))
