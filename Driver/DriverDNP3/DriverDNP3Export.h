#pragma once

// Marks what libdrv_dnp3 exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_DNP3_API __attribute__((visibility("default")))
