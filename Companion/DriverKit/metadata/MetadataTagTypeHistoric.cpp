/*
 * Keeps a process-wide, mutex-guarded list of historic entries, which each object joins in its
 * constructor and leaves in its destructor. Look-ups scan that list by the address of the tag
 * type.
 */
#include "MetadataTagTypeHistoric.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct HistoricRegistry {
    std::mutex m_Lock;
    std::vector<MetadataTagTypeHistoric const*> m_Entries;

    static HistoricRegistry& Get()
    {
        // Built on first use, so static entries in other source files can register whatever the
        // initialization order; it also outlives them, because it is complete before their
        // constructors finish.
        static HistoricRegistry registry;
        return registry;
    }
};

} // namespace

MetadataTagTypeHistoric::MetadataTagTypeHistoric(MetadataTagType const& type, ElementaryType historicType,
                                                 unsigned int flags, char const* enableProperty,
                                                 char const* sampleCountProperty)
    : m_Type(type), m_HistoricType(historicType), m_Flags(flags), m_EnableProperty(enableProperty),
      m_SampleCountProperty(sampleCountProperty)
{
    HistoricRegistry& registry = HistoricRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    // Comes after the member initializers, so a concurrent look-up never meets a half-filled
    // entry.
    registry.m_Entries.push_back(this);
}

MetadataTagTypeHistoric::~MetadataTagTypeHistoric()
{
    HistoricRegistry& registry = HistoricRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    auto const found = std::find(registry.m_Entries.begin(), registry.m_Entries.end(), this);
    if (found != registry.m_Entries.end())
        registry.m_Entries.erase(found);
}

MetadataTagTypeHistoric const* MetadataTagTypeHistoric::FindHistoric(MetadataTagType const& type)
{
    HistoricRegistry& registry = HistoricRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    // Compares identity, not ancestry: a derived type does not find its base's entry. With two
    // entries for one type, the earlier registered wins.
    for (MetadataTagTypeHistoric const* entry : registry.m_Entries)
        if (&entry->m_Type == &type)
            return entry;
    return nullptr;
}
