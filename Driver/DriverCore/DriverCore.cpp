/*
 * Builds the Core driver type as one function-local static, so CoreDriver, GetDriverCore and
 * ZVGetDriverType return the same object whichever is called first.
 */
#include "DriverCore.h"

#include "CoreGroups.h"
#include "CoreModule.h"
#include "ZVModule.h"

CDriverCore::CDriverCore() : CDriverType(g_CoreModule, "Core", "Core", 0) {}

void CDriverCore::OnDeleteDriverInstance(CDriverInstance*) const {}

void CDriverCore::CleanupStaticResources() const
{
    g_FunctionBlockMetadataTagCommand.Clear();
    g_FunctionBlockMetadataTagDatabase.Clear();
    g_FunctionMetadataObject.Clear();
}

CDriverCore const* CoreDriver()
{
    static CDriverCore const core;
    return &core;
}

CDriverCore const* GetDriverCore()
{
    return CoreDriver();
}

CDriverType* ZVGetDriverType()
{
    return const_cast<CDriverCore*>(CoreDriver());
}
