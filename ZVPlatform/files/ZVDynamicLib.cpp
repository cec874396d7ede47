#include "ZVDynamicLib.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstring>
#include <string>

#include "ZVString.h"

namespace {

void SetErrorText(char* errorText, unsigned int size, char const* text)
{
    if (errorText != nullptr && size > 0)
        zv_strcpy(errorText, size, text != nullptr ? text : "");
}

} // namespace

ZVDynamicLib::ZVDynamicLib() : m_pHandle(nullptr) {}

ZVDynamicLib::~ZVDynamicLib() = default;

bool ZVDynamicLib::CheckName(char const* name, char* errorText, unsigned int size)
{
    // The name becomes part of a file name; a "/" would let it pick a library
    // from anywhere.
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) {
        SetErrorText(errorText, size, "invalid library name");
        return false;
    }
    if (m_pHandle != nullptr) {
        SetErrorText(errorText, size, "a library is already loaded");
        return false;
    }
    return true;
}

bool ZVDynamicLib::LoadZVLibrary(char const* name, char* errorText, unsigned int size)
{
    SetErrorText(errorText, size, "");
    if (!CheckName(name, errorText, size))
        return false;
    std::string fileName = std::string("lib") + name + ".so";

    CZVFilePath program;
    program.SetToModuleFileName();
    CZVFilePath folder;
    program.GetDirectory(folder);
    if (folder.IsEmpty()) {
        // Without the program's folder the candidates would be relative to the
        // working folder, which may be anyone's.
        m_Path.Clear();
        SetErrorText(errorText, size, "the program's folder is unknown");
        return false;
    }

    char const* const subFolders[] = {"../lib/velmarck-scada", "../lib", ""};
    char const* lastError = nullptr;
    for (char const* sub : subFolders) {
        CZVFilePath candidate(folder);
        if (*sub != '\0')
            candidate.AppendFileName(sub);
        candidate.AppendFileName(fileName);
        void* handle = dlopen(candidate.GetPathCStr(), RTLD_LAZY);
        if (handle != nullptr) {
            m_pHandle = handle;
            m_Path = candidate;
            return true;
        }
        lastError = dlerror();
    }
    m_Path.Clear();
    SetErrorText(errorText, size, lastError);
    return false;
}

bool ZVDynamicLib::LoadOSLibrary(char const* name, int version, char* errorText, unsigned int size)
{
    SetErrorText(errorText, size, "");
    if (!CheckName(name, errorText, size))
        return false;
    std::string fileName = std::string("lib") + name + ".so";
    void* handle = dlopen(fileName.c_str(), RTLD_LAZY);
    if (handle == nullptr) {
        fileName += "." + std::to_string(version);
        handle = dlopen(fileName.c_str(), RTLD_LAZY);
    }
    if (handle == nullptr) {
        SetErrorText(errorText, size, dlerror());
        return false;
    }
    m_pHandle = handle;
    // The loader writes up to PATH_MAX bytes of the origin folder.
    char origin[PATH_MAX + 1];
    if (dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0) {
        m_Path.SetFromString(origin);
        m_Path.AppendFileName(fileName);
    } else {
        m_Path.SetFromString(fileName);
    }
    return true;
}

void ZVDynamicLib::UnloadLibrary()
{
    if (m_pHandle == nullptr)
        return;
    // dlclose fails only for a handle the loader does not know; the handle is
    // given up either way.
    if (dlclose(m_pHandle) != 0)
        dlerror();
    m_pHandle = nullptr;
    m_Path.Clear();
}

void* ZVDynamicLib::FindFunction(char const* symbol)
{
    if (m_pHandle == nullptr || symbol == nullptr)
        return nullptr;
    return dlsym(m_pHandle, symbol);
}
