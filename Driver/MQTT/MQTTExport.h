#pragma once

// Marks what libdrv_mqtt exports (see ZVPlatformExport.h). A driver plug-in
// is entered through ZVGetDriverType alone.
#define DRV_MQTT_API __attribute__((visibility("default")))
