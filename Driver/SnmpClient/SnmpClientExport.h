#pragma once

// Marks what libdrv_snmp exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_SNMP_API __attribute__((visibility("default")))
