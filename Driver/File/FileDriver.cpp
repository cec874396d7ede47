/*
 * Hands the driver manager one shared driver type, built on the first call.
 */
#include "FileDriver.h"

#include "DriverType.h"
#include "FileModule.h"

CDriverType const& CSVFileDriver()
{
    static CDriverType const driver(g_FileModule, "File", "File Driver", 0);
    return driver;
}

CDriverType* ZVGetDriverType()
{
    // The exported entry returns a non-const pointer, so the shared object's const is cast away.
    return const_cast<CDriverType*>(&CSVFileDriver());
}
