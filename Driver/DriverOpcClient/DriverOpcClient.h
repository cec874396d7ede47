#pragma once

// The OPC UA client driver type: reads and writes variables of OPC UA
// servers through OPC UA connection tags. The plug-in's entry
// ZVGetDriverType hands it to the driver manager.
#include "DriverInstance.h"
#include "DriverOpcClientExport.h"
#include "DriverType.h"

class CDriverOpcClient : public CDriverType {
public:
    CDriverOpcClient();
    CDriverInstance* CreateDriverInstance(CDriverInstanceCollection& collection,
                                          CDriverManager& manager) const override;
};

// The driver's instance: the kit's, nothing added.
class COpcClientDriverInstance : public CDriverInstance {
public:
    using CDriverInstance::CDriverInstance;
};

// The one driver type ("OpcClient", "OPC Client"), built on first use so
// that every registration of the library may name it.
CDriverOpcClient const& OpcClientDriver();

extern "C" DRV_OPCUA_CLIENT_API CDriverType* ZVGetDriverType();
