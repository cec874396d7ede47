#pragma once

// The MQTT driver type: subscribes to and publishes on MQTT brokers through
// MQTT connection tags. The plug-in's entry ZVGetDriverType hands it to the
// driver manager.
#include "MQTTExport.h"

class CDriverType;

// The one driver type ("MQTT", "MQTT"), built on first use so that every
// registration of the library may name it.
CDriverType const& MQTTDriver();

extern "C" DRV_MQTT_API CDriverType* ZVGetDriverType();
