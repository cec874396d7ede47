#pragma once

// Marks what libdrv_melsec exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_MELSEC_API __attribute__((visibility("default")))
