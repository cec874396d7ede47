/*
 * Keeps an object's properties in two indexes, by name and by description id, and runs lookups,
 * changes and whole-object operations through them. The indexes hold plain pointers and do not own
 * the properties, so a property must be removed before it is destroyed. Several properties may
 * share a name, and the version passed in selects among them. A configuration change is looked up,
 * validated, converted, stored and then announced. The remaining operations walk the name index
 * and forward to each property.
 */
#include "ZVObject.h"

#include "ErrorLog.h"
#include "LogicIdGenerator.h"
#include "LogicParseContext.h"
#include "PropertyMetadata.h"
#include "PropertyModelModule.h"
#include "PropertySet.h"
#include "Value.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjectType.h"
#include "ZVProperty.h"

#include <cmath>

namespace {

// Change detection: equal values, and a NaN equals a NaN of the same type.
bool IsSameValue(CValue const& a, CValue const& b)
{
    if (a.IsEqual(b))
        return true;
    // The types must match before the typed getters below are used.
    if (a.GetType() != b.GetType())
        return false;
    // A NaN never compares equal to itself, so without this case two objects both holding NaN
    // would be shown as having different values.
    if (a.GetType() == ET_REAL)
        return std::isnan(a.GetREAL()) && std::isnan(b.GetREAL());
    if (a.GetType() == ET_LREAL)
        return std::isnan(a.GetLREAL()) && std::isnan(b.GetLREAL());
    return false;
}

} // namespace

CZVObject::CZVObject(CZVObjectType const* type) : m_pObjectType(type) {}

// A null file name becomes an empty string, because constructing a std::string from null is
// undefined.
CZVObject::CZVObject(CZVObjectType const* type, std::string const& hostTagName, char const* fileName)
    : m_pObjectType(type), m_HostTagName(hostTagName), m_FileName(fileName != nullptr ? fileName : "")
{
}

CZVObject::~CZVObject() = default;

int CZVObject::GetPropertyLinkStatus(CZVProperty const* /*property*/) const
{
    return LinkNone;
}

CZVObject const* CZVObject::LookupReference(CValue const& /*value*/) const
{
    return nullptr;
}

void CZVObject::OnPropertyValueChange(char const* /*name*/, CValue const& /*value*/) {}

// Accepts every change. SetConfigurationProperty calls it before conversion, so an implementation
// sees the value as the caller supplied it.
bool CZVObject::ValidatePropertyChange(CZVProperty* /*property*/, CValue const& /*value*/)
{
    return true;
}

void CZVObject::AddProperty(CZVProperty* property)
{
    m_PropertiesByName.emplace(property->GetName(), property);
    m_PropertiesById.emplace(property->GetPropertyType()->GetDescResourceId(), property);
}

void CZVObject::RemoveProperty(CZVProperty* property)
{
    // Entries are matched by pointer, which leaves other properties of the same name in place.
    // This must come before the id index is repaired, or the search below could find the removed
    // property again.
    for (auto it = m_PropertiesByName.begin(); it != m_PropertiesByName.end();)
        it = it->second == property ? m_PropertiesByName.erase(it) : std::next(it);
    auto const byId = m_PropertiesById.find(property->GetPropertyType()->GetDescResourceId());
    // When another property holds the id, this one was never in the id index and nothing needs
    // repair.
    if (byId != m_PropertiesById.end() && byId->second == property) {
        m_PropertiesById.erase(byId);
        // The id index keeps the first property of each id: another value of
        // the same id takes the place.
        for (auto const& [name, other] : m_PropertiesByName)
            if (other->GetPropertyType()->GetDescResourceId() == property->GetPropertyType()->GetDescResourceId()) {
                // The successor is the first match in name order, which need not be the order in
                // which properties were added.
                m_PropertiesById.emplace(other->GetPropertyType()->GetDescResourceId(), other);
                break;
            }
    }
}

void CZVObject::GetHostDocumentLink(std::string& link) const
{
    // With tag T1, file Main and object id 7 the link is T1?File=Main&Item=7.
    link = m_HostTagName + "?File=" + m_FileName + "&Item=" + std::to_string(m_HostObjectId);
}

// Returns the first property of that name which the version supports, or null when the name is
// unknown or no candidate fits.
CZVProperty* CZVObject::FindProperty(unsigned int version, std::string const& name)
{
    auto const range = m_PropertiesByName.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->GetPropertyType()->IsSupportedOnVersion(version))
            return it->second;
    return nullptr;
}

CZVProperty const* CZVObject::FindProperty(unsigned int version, std::string const& name) const
{
    // The search modifies nothing, so casting away const only lets both overloads share one
    // implementation.
    return const_cast<CZVObject*>(this)->FindProperty(version, name);
}

// The id index has a single candidate for each id. If the version does not support it, the result
// is null and no other property is tried.
CZVProperty* CZVObject::FindPropertyById(unsigned int version, unsigned int id)
{
    auto const it = m_PropertiesById.find(id);
    if (it == m_PropertiesById.end() || !it->second->GetPropertyType()->IsSupportedOnVersion(version))
        return nullptr;
    return it->second;
}

CZVProperty const* CZVObject::FindPropertyById(unsigned int version, unsigned int id) const
{
    return const_cast<CZVObject*>(this)->FindPropertyById(version, id);
}

// The text is left untouched when the property is not found, so a caller can preset a default. The
// other overloads follow the same rule.
void CZVObject::GetPropertyValue(unsigned int version, char const* name, std::string& text) const
{
    if (CZVProperty const* property = FindProperty(version, name))
        property->GetTextValue(text);
}

void CZVObject::GetPropertyValue(unsigned int version, char const* name, CValue& value) const
{
    if (CZVProperty const* property = FindProperty(version, name))
        property->GetValue(value);
}

void CZVObject::GetPropertyValue(unsigned int version, char const* name, double& value) const
{
    CValue v;
    GetPropertyValue(version, name, v);
    switch (v.GetType()) {
    case ET_SINT: value = v.GetSINT(); break;
    case ET_USINT: value = v.GetUSINT(); break;
    case ET_INT: value = v.GetINT(); break;
    case ET_UINT: value = v.GetUINT(); break;
    case ET_DINT: value = v.GetDINT(); break;
    case ET_UDINT: value = v.GetUDINT(); break;
    case ET_REAL: value = v.GetREAL(); break;
    case ET_LREAL: value = v.GetLREAL(); break;
    // A missing property or a type not listed above leaves the caller's number unchanged.
    default: break;
    }
}

void CZVObject::GetPropertyValue(unsigned int version, char const* name, unsigned int& value) const
{
    CValue v;
    GetPropertyValue(version, name, v);
    switch (v.GetType()) {
    // Signed values are widened with their sign first, so a SINT of -1 becomes 0xFFFFFFFF and not
    // 255. REAL and LREAL are not accepted in this overload.
    case ET_SINT: value = static_cast<unsigned int>(static_cast<int>(v.GetSINT())); break;
    case ET_USINT: value = v.GetUSINT(); break;
    case ET_INT: value = static_cast<unsigned int>(static_cast<int>(v.GetINT())); break;
    case ET_UINT: value = v.GetUINT(); break;
    case ET_DINT: value = static_cast<unsigned int>(v.GetDINT()); break;
    case ET_UDINT: value = v.GetUDINT(); break;
    default: break;
    }
}

int CZVObject::SetConfigurationProperty(unsigned int version, ErrorLocation const& where, char const* name,
                                        CValue const& value, CErrorLog& errors)
{
    CZVProperty* property = FindProperty(version, name);
    if (property == nullptr) {
        errors.LogError(g_PropertyModelModule, PM_MSG_PROPERTY_NOT_FOUND, name);
        return SetNotFound;
    }
    // A refusal here logs nothing itself; the caller learns of it from SetRejected.
    if (!ValidatePropertyChange(property, value))
        return SetRejected;
    CValue converted;
    if (!property->ConvertValue(where, value, converted, errors))
        return SetRejected;
    int const result = property->SetPropertyValue(converted, errors);
    // The notification runs after the value is stored, only for a real change, and carries the
    // converted value and not the one passed in.
    if (result == SetChanged)
        OnPropertyValueChange(name, converted);
    return result;
}

// Messages are thrown away here, so the return code is the only sign of failure.
int CZVObject::SetConfigurationProperty(char const* name, CValue const& value)
{
    CErrorLogToNull discard;
    return SetConfigurationProperty(name, value, discard);
}

int CZVObject::SetConfigurationProperty(char const* name, CValue const& value, CErrorLog& errors)
{
    return SetConfigurationProperty(CurrentVersion, ErrorLocationNull(), name, value, errors);
}

bool CZVObject::HasPropertyErrors() const
{
    for (auto const& [name, property] : m_PropertiesByName)
        if (property->HasErrors())
            return true;
    return false;
}

bool CZVObject::ReadTrailingSemicolon(CLogicParseContext& context)
{
    CLogicToken token;
    if (context.GetNextLogicTokenAfterWhitespace(token) == ';')
        return true;
    context.LogUnexpectedTokenError(token, ";");
    return false;
}

// Values go straight to SetPropertyValue, so ValidatePropertyChange, ConvertValue and
// OnPropertyValueChange do not run, and errors are discarded. Properties that cannot be edited or
// that the current version does not support are skipped.
void CZVObject::CopyPropertiesFrom(CZVObject const* source)
{
    CErrorLogToNull discard;
    for (auto const& [sourceName, sourceProperty] : source->m_PropertiesByName) {
        CZVObjPropertyType const* type = sourceProperty->GetPropertyType();
        if (!type->CanEdit() || !type->IsSupportedOnVersion(CurrentVersion))
            continue;
        CValue value;
        sourceProperty->GetValue(value);
        auto const range = m_PropertiesByName.equal_range(sourceName);
        for (auto it = range.first; it != range.second; ++it) {
            // The range follows the map's own comparison; this test additionally demands identical
            // spelling.
            if (it->first != sourceName)
                continue;
            if (source->GetPropertyLinkStatus(it->second) != LinkLocal)
                it->second->SetPropertyValue(value, discard);
        }
    }
}

// Can be called for several objects with the same set, which merges their properties by group and
// name.
void CZVObject::GetPropertySet(CZVLocale const& locale, unsigned int version, CPropertySet& set) const
{
    set.SetHelpLink(GetZVObjectType()->GetHelpLink());
    for (auto const& [name, property] : m_PropertiesByName) {
        CZVObjPropertyType const* type = property->GetPropertyType();
        CZVObjPropertyGroup const* group = type->GetGroup();
        // A visible property without a group is a registration fault; the
        // editor could not place it.
        if (!type->IsSupportedOnVersion(version) || type->IsHidden() || group == nullptr)
            continue;
        CPropertySetGroup& setGroup =
            set.FindCreateGroup(locale, group->GetOrder(), group->GetResourceModule(),
                                group->GetGroupNameResourceId(), group->GetShowExpanded(), group->GetOrderById());
        CPropertySetGroup::Property& entry = setGroup.FindCreateProperty(name);
        // A count of zero marks an entry just created. The first object supplies its metadata,
        // value, errors and link status.
        if (entry.m_ObjectCount == 0) {
            entry.m_pMetadata = property->GetPropertyMetadata(locale, version);
            property->GetValue(entry.m_Value);
            property->GetErrors(entry.m_ErrorText, entry.m_ErrorLog);
            entry.m_LinkStatus = static_cast<uint8_t>(GetPropertyLinkStatus(property));
        } else {
            CValue value;
            property->GetValue(value);
            // Later objects are compared with the first one's value, which stays in the entry.
            // Values 5, 5 and 7 leave 5 there, set the flag at the third object and end with a
            // count of 3.
            if (!IsSameValue(value, entry.m_Value))
                entry.m_ValuesDiffer = true;
        }
        ++entry.m_ObjectCount;
    }
}

void CZVObject::AllocateUniqueIdsToDataAndCodeBindings(unsigned int firstId)
{
    // One generator serves all properties, so numbering continues from one to the next in name
    // order and does not restart.
    CLogicIdGenerator ids(firstId);
    for (auto const& [name, property] : m_PropertiesByName)
        property->AllocateUniqueIdsToDataAndCodeBindings(ids);
}

void CZVObject::AddTagReferencesToDataSubscription(CDataSubscriptionClient* client)
{
    for (auto const& [name, property] : m_PropertiesByName)
        property->AddTagReferencesToDataSubscription(m_HostTagName, client);
}

void CZVObject::PropagateSubscriptionResultToTagReferences(CDataSubscriptionClient const* client)
{
    // Uses the same host tag name as AddTagReferencesToDataSubscription, which has to run first so
    // that the client has results for these references.
    for (auto const& [name, property] : m_PropertiesByName)
        property->PropagateSubscriptionResultToTagReferences(m_HostTagName, client);
}

void CZVObject::AddDataAndCodeToModuleMap(CLogicModuleMap& map)
{
    for (auto const& [name, property] : m_PropertiesByName)
        property->AddDataAndCodeBindingsToModuleMap(map);
}

void CZVObject::PrintCodeErrors(CTextOutput& out) const
{
    for (auto const& [name, property] : m_PropertiesByName)
        property->PrintCodeErrors(out);
}
