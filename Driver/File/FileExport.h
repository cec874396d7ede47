#pragma once

// Marks what libdrv_file exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_FILE_API __attribute__((visibility("default")))
