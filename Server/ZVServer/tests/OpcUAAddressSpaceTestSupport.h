#pragma once

// Namespaces 0 (the compiled-in standard model, without a server) and 1 (a
// small tag tree: a folder "Area" with an analog and a digital internal tag)
// as one client with every right sees them, for the address-space tests and
// fuzz targets. ok is false when the tree could not be built.
#include <memory>

#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "OpcUAAddressSpace.h"
#include "OpcUANamespaceServer.h"
#include "OpcUANamespaceTagDatabase.h"
#include "SecuritySettingsAccessRights.h"
#include "ZVTestTagTree.h"

namespace zvsvrtest {

struct TestAddressSpace {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<CDatabase> database;
    std::unique_ptr<OpcUANamespaceServer> standard;
    std::unique_ptr<OpcUANamespaceTagDatabase> tags;
    CClientAccessContext client {"ua-tester", CSecuritySettingsAccessRights::Full};
    std::unique_ptr<OpcUAAddressSpace> space;
    bool ok = false;

    TestAddressSpace()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, nullptr);
        database->InitialiseBlankDatabase();
        ok = AddTestAreaOfTypes(*database, drivers, {"InternalAnalog", "InternalDigital"});
        standard = std::make_unique<OpcUANamespaceServer>(nullptr);
        tags = std::make_unique<OpcUANamespaceTagDatabase>(*database);
        space = std::make_unique<OpcUAAddressSpace>(
            [this](uint16_t index) -> OpcUANamespace* {
                return index == 0 ? standard.get() : index == 1 ? static_cast<OpcUANamespace*>(tags.get()) : nullptr;
            },
            client);
    }
};

} // namespace zvsvrtest
