#pragma once

// Loads one shared library at run time and looks up its functions. Companion
// libraries of the system are found beside the running program; platform
// libraries by their standard names through the system's search path. The
// object does not unload on destruction: the owner calls UnloadLibrary.
#include "ZVFilePath.h"
#include "ZVPlatformExport.h"

class ZVPLATFORM_API ZVDynamicLib {
public:
    ZVDynamicLib();
    virtual ~ZVDynamicLib();
    ZVDynamicLib(ZVDynamicLib const&) = delete;
    ZVDynamicLib& operator=(ZVDynamicLib const&) = delete;

    // Loads "lib<name>.so" from the program's folder + "../lib/velmarck-scada",
    // + "../lib", or the program's folder itself, the first that loads. On
    // failure errorText (size bytes, terminated) gets the loader's text.
    bool LoadZVLibrary(char const* name, char* errorText, unsigned int size);
    // Loads "lib<name>.so", else "lib<name>.so.<version>", through the system's
    // library search. On failure errorText gets the loader's text.
    bool LoadOSLibrary(char const* name, int version, char* errorText, unsigned int size);
    // Unloads; afterwards nothing is loaded and the path is empty.
    void UnloadLibrary();
    // Address of the symbol, or null (also when nothing is loaded).
    void* FindFunction(char const* symbol);
    // The loader's handle, null when nothing is loaded.
    void* GetDynamicLibAddress() const { return m_pHandle; }
    // The file that was loaded; empty when nothing is loaded.
    CZVFilePath const& GetLibraryPath() const { return m_Path; }

private:
    // Refuses an empty name or one that would leave the intended folder.
    bool CheckName(char const* name, char* errorText, unsigned int size);

    void* m_pHandle;
    CZVFilePath m_Path;
};
