#pragma once

// Marks what libdrv_modbus exports (see ZVPlatformExport.h). A driver
// plug-in is entered through ZVGetDriverType alone.
#define DRV_MODBUS_API __attribute__((visibility("default")))
