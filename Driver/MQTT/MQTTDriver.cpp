/*
 * Creates the driver type on first call and hands out that same object.
 */
#include "MQTTDriver.h"

#include "DriverType.h"
#include "MQTTModule.h"

CDriverType const& MQTTDriver()
{
    static CDriverType const driver(g_MQTTModule, "MQTT", "MQTT", 0);
    return driver;
}

CDriverType* ZVGetDriverType()
{
    return const_cast<CDriverType*>(&MQTTDriver());
}
