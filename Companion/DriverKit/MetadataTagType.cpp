/*
 * Holds the process-wide registry of tag types and the small registration objects that attach
 * things to a type: creation, aliases, run-time data type, timers, alarms, files and binding
 * options. Each registers itself in its constructor and withdraws in its destructor, so a
 * registration lasts as long as its object. Lookups by name go through the registry, while lookups
 * of inherited properties walk the base class chain. Nothing here owns the registered objects; the
 * lists hold plain pointers.
 */
#include "MetadataTagType.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <algorithm>
#include <mutex>

namespace {

// The process-wide list of tag types and aliases. A function-local static, so
// it exists before the first static registration of any library that uses it,
// whatever the order of static initialisation.
struct TagTypeRegistry {
    // Guards m_Types and also the alias lists of all types, which FindTagType reads under the same
    // lock.
    std::mutex m_Lock;
    std::vector<MetadataTagType const*> m_Types;

    static TagTypeRegistry& Get()
    {
        // First used inside a type's constructor, so it is complete before that static type is and
        // is destroyed after it; the type's destructor can still reach it.
        static TagTypeRegistry registry;
        return registry;
    }
    void Add(MetadataTagType const* type)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Types.push_back(type);
    }
    void Remove(MetadataTagType const* type)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Searched from the end because static types are destroyed in reverse order of
        // construction, which puts the match near the back.
        auto const found = std::find(m_Types.rbegin(), m_Types.rend(), type);
        // The base of a reverse iterator points one element further on. In A, B, C with B found,
        // found.base() is C, and stepping once more before taking the base gives B, the element to
        // erase.
        if (found != m_Types.rend())
            m_Types.erase(std::next(found).base());
    }
};

} // namespace

MetadataTagType::MetadataTagType(CZVModule const& module, char const* name, unsigned int version,
                                 CZVObjectType& base, CDriverType const* driver, unsigned int descriptionId,
                                 char const* helpLink, unsigned int flags)
    : CZVObjectType(module, name, helpLink, version, base), m_pDriver(driver), m_DescriptionId(descriptionId),
      m_Flags(flags)
{
    AddToBaseClassDerivedTypes();
    // Registered last, when name, driver and flags are set, because other threads can find the
    // type from here on.
    TagTypeRegistry::Get().Add(this);
}

// For a root type: with no base given, there is no derived-type list to join.
MetadataTagType::MetadataTagType(CZVModule const& module, char const* name, unsigned int version,
                                 unsigned int descriptionId, char const* helpLink, unsigned int flags)
    : CZVObjectType(module, name, helpLink, version), m_DescriptionId(descriptionId), m_Flags(flags)
{
    TagTypeRegistry::Get().Add(this);
}

MetadataTagType::~MetadataTagType()
{
    TagTypeRegistry::Get().Remove(this);
}

// Compares object identity along the base chain, starting with the type itself, so a type counts
// as a type of itself.
bool MetadataTagType::IsTypeOf(CZVObjectType const& type) const
{
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass())
        if (t == &type)
            return true;
    return false;
}

MetadataTagType const* MetadataTagType::GetRuntimeDataType(bool inherited) const
{
    if (!inherited)
        return m_pRuntimeDataType;
    // The nearest type that has one wins, so a derived type's own data type hides that of its
    // base. Bases that are not tag types are passed over.
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass()) {
        auto const* tagType = dynamic_cast<MetadataTagType const*>(t);
        if (tagType != nullptr && tagType->m_pRuntimeDataType != nullptr)
            return tagType->m_pRuntimeDataType;
    }
    return nullptr;
}

std::string MetadataTagType::GetDisplayName(CZVLocale const& locale) const
{
    std::string text;
    GetModule().LoadResourceString(locale, m_DescriptionId, text);
    return text;
}

MetadataTagType const* MetadataTagType::FindTagType(std::string const& name)
{
    TagTypeRegistry& registry = TagTypeRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    // Real names are tried over the whole list before any alias, so an old name kept as an alias
    // cannot hide a type that now carries it. Among equals the earliest registration wins.
    for (MetadataTagType const* type : registry.m_Types)
        if (type->GetTypeName() == name)
            return type;
    for (MetadataTagType const* type : registry.m_Types)
        if (std::find(type->m_Aliases.begin(), type->m_Aliases.end(), name) != type->m_Aliases.end())
            return type;
    return nullptr;
}

std::vector<MetadataTagType const*> MetadataTagType::GetTagTypes()
{
    TagTypeRegistry& registry = TagTypeRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    // Returns a copy made under the lock, so the caller can iterate while other types register.
    // The pointers stay valid only as long as the types do.
    return registry.m_Types;
}

MetadataTagTypeCreatable::MetadataTagTypeCreatable(MetadataTagType& type, TagIcon icon, SizeFunction sizes,
                                                   Factory factory)
    : m_Type(type), m_Icon(icon), m_Sizes(sizes), m_Factory(factory)
{
    // A later registration for the same type replaces this one.
    type.m_pCreatable = this;
}

MetadataTagTypeCreatable::~MetadataTagTypeCreatable()
{
    // Clears the link only if it is still this object's, so destroying a replaced registration
    // leaves the newer one in place.
    if (m_Type.m_pCreatable == this)
        m_Type.m_pCreatable = nullptr;
}

void MetadataTagTypeCreatable::GetSizes(unsigned int version, unsigned int& configurationSize,
                                        unsigned int& dataSize) const
{
    // Zeroed first, so an output that the size function leaves untouched for this version reads as
    // 0.
    configurationSize = 0;
    dataSize = 0;
    m_Sizes(version, configurationSize, dataSize);
}

MetadataTagTypeAlias::MetadataTagTypeAlias(MetadataTagType& type, char const* oldName) : m_Type(type), m_Name(oldName)
{
    std::lock_guard<std::mutex> lock(TagTypeRegistry::Get().m_Lock);
    type.m_Aliases.push_back(m_Name);
}

MetadataTagTypeAlias::~MetadataTagTypeAlias()
{
    std::lock_guard<std::mutex> lock(TagTypeRegistry::Get().m_Lock);
    auto& aliases = m_Type.m_Aliases;
    // Removes one entry only; if the same old name was registered twice for the type, the other
    // registration stays in effect.
    auto const found = std::find(aliases.rbegin(), aliases.rend(), m_Name);
    if (found != aliases.rend())
        aliases.erase(std::next(found).base());
}

CMetadataTagRuntimeDataType::CMetadataTagRuntimeDataType(MetadataTagType& type, MetadataTagType const& dataType)
    : m_Type(type)
{
    // Keeps the address of dataType, which must therefore outlive this registration.
    type.m_pRuntimeDataType = &dataType;
}

CMetadataTagRuntimeDataType::~CMetadataTagRuntimeDataType()
{
    m_Type.m_pRuntimeDataType = nullptr;
}

namespace {

// Removes the latest occurrence of the item, as registrations usually end in reverse order; an
// item not in the list is ignored.
template <class T> void RemoveLast(std::vector<T const*>& list, T const* item)
{
    auto const found = std::find(list.rbegin(), list.rend(), item);
    if (found != list.rend())
        list.erase(std::next(found).base());
}

} // namespace

CMetadataTagTimer::CMetadataTagTimer(MetadataTagType& type, unsigned int version, char const* name, int options)
    : m_Type(type), m_Version(version), m_Name(name), m_Options(options)
{
    type.m_Timers.push_back(this);
}

CMetadataTagTimer::~CMetadataTagTimer()
{
    RemoveLast(m_Type.m_Timers, this);
}

CMetadataTagAlarm::CMetadataTagAlarm(MetadataTagType& type, unsigned int id, char const* name, unsigned int count,
                                     std::vector<SubCondition> subConditions)
    : m_Type(type), m_Id(id), m_Name(name), m_Count(count), m_SubConditions(std::move(subConditions))
{
    type.m_Alarms.push_back(this);
}

CMetadataTagAlarm::~CMetadataTagAlarm()
{
    RemoveLast(m_Type.m_Alarms, this);
}

CMetadataTagFile::CMetadataTagFile(MetadataTagType& type, char const* name, unsigned int stringLengthMode,
                                   unsigned int version, unsigned int flags, unsigned int descriptionId)
    : m_Type(type), m_Name(name), m_StringLengthMode(stringLengthMode), m_Version(version), m_Flags(flags),
      m_DescriptionId(descriptionId)
{
    type.m_Files.push_back(this);
}

CMetadataTagFile::~CMetadataTagFile()
{
    RemoveLast(m_Type.m_Files, this);
}

// Looks in the type itself first, then in its bases, so a derived type's file hides a base's file
// of the same name. Files newer than the version asked for are passed over: one of version 200 is
// not found for 150. Within a type the earlier registration wins.
CMetadataTagFile const* MetadataTagType::FindTagFile(std::string const& name, unsigned int version) const
{
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            for (CMetadataTagFile const* file : tagType->m_Files)
                if (file->GetName() == name && file->GetVersion() <= version)
                    return file;
    return nullptr;
}

MetadataTagTypeBindingOptions::MetadataTagTypeBindingOptions(MetadataTagType& type, Callback callback)
    : m_Type(type), m_Callback(callback)
{
    // Follows the same rule as MetadataTagTypeCreatable: the latest registration counts, and a
    // replaced one does not clear it on destruction.
    type.m_pBindingOptions = this;
}

MetadataTagTypeBindingOptions::~MetadataTagTypeBindingOptions()
{
    if (m_Type.m_pBindingOptions == this)
        m_Type.m_pBindingOptions = nullptr;
}
