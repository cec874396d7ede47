#include "DriverManager.h"

#include <list>
#include <mutex>

#include "OutputLog.h"
#include "ZVDynamicLib.h"

namespace {

using GetDriverTypeFunction = CDriverType* (*)();

// Plug-ins are never unloaded while the process runs: the driver types and
// the tag-type metadata they registered point into them. The list is never
// destroyed, so no library is closed at exit before its types are released.
std::mutex g_PluginsLock;
std::list<ZVDynamicLib>* g_pPlugins = new std::list<ZVDynamicLib>;

}  // namespace

bool CDriverManager::LoadDriverPlugin(char const* name, COutputLog& log)
{
    GetDriverTypeFunction get = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_PluginsLock);
        ZVDynamicLib& library = g_pPlugins->emplace_back();
        char error[256] = {};
        if (!library.LoadZVLibrary(name, error, sizeof error)) {
            g_pPlugins->pop_back();
            log.PrintWarning("Driver plug-in '%s' not loaded: %s", name, error);
            return false;
        }
        get = reinterpret_cast<GetDriverTypeFunction>(library.FindFunction("ZVGetDriverType"));
    }
    if (get == nullptr) {
        log.PrintWarning("Driver plug-in '%s' has no ZVGetDriverType", name);
        return false;
    }
    CDriverType* const driverType = get();
    if (driverType == nullptr) {
        log.PrintWarning("Driver plug-in '%s' gave no driver type", name);
        return false;
    }
    // The same library loaded again (or linked into the program as well)
    // gives the type registered already: that is no error.
    RegisterDriverType(driverType);
    return true;
}
