/*
 * Provides the plug-in's single driver type object, hands it to the driver manager through the
 * exported entry, and creates a driver instance when a collection asks for one.
 */
#include "DriverOpcClient.h"

#include "DriverOpcClientModule.h"

CDriverOpcClient::CDriverOpcClient() : CDriverType(g_DriverOpcClientModule, "OpcClient", "OPC Client", 0) {}

CDriverInstance* CDriverOpcClient::CreateDriverInstance(CDriverInstanceCollection& collection, CDriverManager&) const
{
    return new COpcClientDriverInstance(collection, *this);
}

CDriverOpcClient const& OpcClientDriver()
{
    static CDriverOpcClient const driver;
    return driver;
}

CDriverType* ZVGetDriverType()
{
    return const_cast<CDriverOpcClient*>(&OpcClientDriver());
}
