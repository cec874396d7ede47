#pragma once

// Marks what libdrv_messaging exports (see ZVPlatformExport.h). A driver
// plug-in is entered through ZVGetDriverType alone.
#define DRV_MESSAGING_API __attribute__((visibility("default")))
