#pragma once

// Marks what libdrv_opcua_client exports (see ZVPlatformExport.h). A driver
// plug-in is entered through ZVGetDriverType alone.
#define DRV_OPCUA_CLIENT_API __attribute__((visibility("default")))
