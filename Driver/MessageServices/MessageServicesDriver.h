#pragma once

// The message-services driver type: sends e-mail through SMTP connector
// tags, routes alarms to e-mail recipients and runs text reports. The
// plug-in's entry ZVGetDriverType hands it to the driver manager.
#include "MessageServicesExport.h"

class CDriverType;

// The one driver type ("MessageServices", "Message Services"), built on first
// use so that every registration of the library may name it.
CDriverType const& MessageServicesDriver();

extern "C" DRV_MESSAGING_API CDriverType* ZVGetDriverType();
