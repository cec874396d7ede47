#pragma once

// The Core driver type: the built-in plug-in "Core" whose tag types this
// library registers. One object per process, built on first use.
#include "DriverCoreExport.h"
#include "DriverType.h"

class DRIVER_CORE_API CDriverCore : public CDriverType {
public:
    CDriverCore();

    void OnDeleteDriverInstance(CDriverInstance* instance) const override;
    // Empties the three logic declaration lists: tag-command blocks,
    // tag-database blocks, object functions.
    void CleanupStaticResources() const override;
};

// The singleton; safe against concurrent first calls.
DRIVER_CORE_API CDriverCore const* CoreDriver();
DRIVER_CORE_API CDriverCore const* GetDriverCore();

// The plug-in entry: the driver manager registers what it returns.
extern "C" DRIVER_CORE_API CDriverType* ZVGetDriverType();
