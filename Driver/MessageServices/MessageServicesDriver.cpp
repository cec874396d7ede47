/*
 * Keeps the driver type in a function-local static, so both functions give out the same object,
 * initialised once.
 */
#include "MessageServicesDriver.h"

#include "DriverType.h"
#include "MessageServicesModule.h"

CDriverType const& MessageServicesDriver()
{
    static CDriverType const driver(g_MessageServicesModule, "MessageServices", "Message Services", 0);
    return driver;
}

CDriverType* ZVGetDriverType()
{
    return const_cast<CDriverType*>(&MessageServicesDriver());
}
