#pragma once

// Marks what libdrv_idec exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_IDEC_API __attribute__((visibility("default")))
