/*
 * Keeps the list of registered driver types and answers questions about tag types by filtering the
 * process-wide list of MetadataTagType against it. The manager stores plain pointers and deletes
 * none of them. m_Lock guards the look-ups and changes made here; it is not recursive, so nothing
 * that holds it may call IsRegistered or FindDriverType. The alarm index is built from the types
 * that are creatable at that moment, so drivers registered later are not in it until it is built
 * again.
 */
#include "DriverManager.h"

#include "ClientAccessContext.h"
#include "DriverType.h"
#include "MetadataTagType.h"
#include "ZVTimestamp.h"

#include <algorithm>
#include <utility>

CDriverManager::CDriverManager() = default;

CDriverManager::~CDriverManager()
{
    // Calls into plug-in code, so the libraries must still be loaded; LoadDriverPlugin keeps them
    // open for that reason.
    for (CDriverType* driverType : m_DriverTypes)
        driverType->CleanupStaticResources();
}

bool CDriverManager::RegisterDriverType(CDriverType* driverType)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (driverType == nullptr ||
        std::find(m_DriverTypes.begin(), m_DriverTypes.end(), driverType) != m_DriverTypes.end())
        return false;
    m_DriverTypes.push_back(driverType);
    return true;
}

CDriverType* CDriverManager::FindDriverType(std::string const& name) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (CDriverType* driverType : m_DriverTypes)
        if (driverType->GetDriverName() == name)
            return driverType;
    return nullptr;
}

bool CDriverManager::IsRegistered(CDriverType const* driverType) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return driverType != nullptr &&
           std::find(m_DriverTypes.begin(), m_DriverTypes.end(), driverType) != m_DriverTypes.end();
}

MetadataTagType const* CDriverManager::FindTagType(std::string const& name) const
{
    return MetadataTagType::FindTagType(name);
}

MetadataTagType const* CDriverManager::FindCreatableTagType(std::string const& name) const
{
    MetadataTagType const* type = FindTagType(name);
    // A type that names no driver is refused too, because IsRegistered gives false for null.
    return type != nullptr && type->GetCreatable() != nullptr && IsRegistered(type->GetDriverType()) ? type
                                                                                                     : nullptr;
}

std::vector<MetadataTagType const*> CDriverManager::GetCreatableTagTypes() const
{
    std::vector<MetadataTagType const*> types;
    for (MetadataTagType const* type : MetadataTagType::GetTagTypes())
        if (type->GetCreatable() != nullptr && IsRegistered(type->GetDriverType()))
            types.push_back(type);
    return types;
}

std::vector<MetadataTagType const*> CDriverManager::GetBaseTagTypesWithData() const
{
    std::vector<MetadataTagType const*> const creatable = GetCreatableTagTypes();
    std::vector<MetadataTagType const*> bases;
    for (MetadataTagType const* type : MetadataTagType::GetTagTypes()) {
        if (type->GetCreatable() != nullptr)
            continue;
        // A base with presentation columns of its own is listed whether or
        // not a creatable type derives from it yet: standard queries name it.
        if (!type->GetTagFunctions().empty()) {
            // Here a null driver is accepted: it marks a type of the kit itself, which needs no
            // registration.
            if (type->GetDriverType() == nullptr || IsRegistered(type->GetDriverType()))
                bases.push_back(type);
            // Leaves the type out for good when its driver is not registered; the derivation test
            // below is not tried for it.
            continue;
        }
        if (type->GetRuntimeDataType(true) == nullptr)
            continue;
        // The creatable list holds registered drivers' types only, so a base used solely by an
        // unregistered driver is dropped.
        bool const isBase = std::any_of(creatable.begin(), creatable.end(), [type](MetadataTagType const* c) {
            return c != type && c->IsTypeOf(*type);
        });
        if (isBase)
            bases.push_back(type);
    }
    return bases;
}

void CDriverManager::BuildAlarmIndex()
{
    m_AlarmIndex.Build(GetCreatableTagTypes());
}

void CDriverManager::LogSimpleEvent(uint16_t severity, uint8_t category, char const* source, char const* text,
                                    unsigned length)
{
    // A null text forces the length to 0, so that a length of 12, say, is not applied to the empty
    // literal put in its place.
    m_Events.AddSimpleEvent(CZVTimestamp::UTCNow(), severity, category, source != nullptr ? source : "",
                            text != nullptr ? text : "", text != nullptr ? length : 0);
}

void CDriverManager::LogTrackingEvent(uint16_t severity, uint8_t category, CClientAccessContext const& client,
                                      char const* source, char const* text, unsigned length)
{
    m_Events.AddTrackingEvent(severity, category, client.GetCurrentUserName(), client.GetClientAddress(),
                              source != nullptr ? source : "", text != nullptr ? text : "",
                              text != nullptr ? length : 0);
}
