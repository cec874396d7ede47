/*
 * Holds a driver's identity and gives each virtual method a default that does nothing or returns
 * null, so a driver overrides only what it supports and callers must expect null.
 */
#include "DriverType.h"

// Both names are copied into strings and must not be null.
CDriverType::CDriverType(CZVModule const& module, char const* name, char const* displayName, int options)
    : m_Module(module), m_Name(name), m_DisplayName(displayName), m_Options(options)
{
}

CDriverType::~CDriverType() = default;

CDriverInstance* CDriverType::CreateDriverInstance(CDriverInstanceCollection&, CDriverManager&) const
{
    return nullptr;
}

void CDriverType::OnDeleteDriverInstance(CDriverInstance*) const {}

void CDriverType::EnumerateAutoDetectProtocols(CZVLocale const&, unsigned short, CAutoDetectProtocols&) const {}

CDetectDevice* CDriverType::CreateDeviceDetector(char const*, CDriverInstance*) const
{
    return nullptr;
}

CDeviceIORecipeTable const* CDriverType::GetDetectDeviceRecipeTable() const
{
    return nullptr;
}

void CDriverType::CleanupStaticResources() const {}
