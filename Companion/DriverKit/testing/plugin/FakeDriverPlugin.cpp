// The fake driver, its timer tag and its channel type as a plug-in that a
// driver manager loads by name: the only symbol it exports is the plug-in
// entry.
#include "DriverType.h"
#include "FakePlugin.h"

extern "C" __attribute__((visibility("default"))) CDriverType* ZVGetDriverType()
{
    return const_cast<CDriverType*>(FakePluginGetDriverType());
}
