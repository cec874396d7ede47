/*
 * Keeps the registrations in one list guarded by a mutex. Constructing a registration adds it and
 * destroying it takes it out, so an entry found under the lock is still alive. A lookup matches
 * the type by address, so a derived or equal type does not count, and the first match wins.
 */
#include "MetadataTagTypeShowMenuList.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct ShowMenuRegistry {
    std::mutex m_Lock;
    std::vector<MetadataTagTypeShowMenuList const*> m_Entries;

    static ShowMenuRegistry& Get()
    {
        // Built on first use, so a registration that is a static object of another source file can
        // be constructed before this file's statics.
        static ShowMenuRegistry registry;
        return registry;
    }
};

} // namespace

MetadataTagTypeShowMenuList::MetadataTagTypeShowMenuList(MetadataTagType const& type, Callback callback)
    : m_Type(type), m_Callback(callback)
{
    ShowMenuRegistry& registry = ShowMenuRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    registry.m_Entries.push_back(this);
}

MetadataTagTypeShowMenuList::~MetadataTagTypeShowMenuList()
{
    ShowMenuRegistry& registry = ShowMenuRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    auto const found = std::find(registry.m_Entries.begin(), registry.m_Entries.end(), this);
    if (found != registry.m_Entries.end())
        registry.m_Entries.erase(found);
}

void MetadataTagTypeShowMenuList::GetShowMenuList(MetadataTagType const& type, CDataFormatSettings const* settings,
                                                  unsigned short linkVersion, std::string const& fullName,
                                                  CZVObject const* tag, CTagShowMenuList& list)
{
    // Copied under the lock and called after it, so a callback may itself look up or register
    // without deadlocking on the mutex.
    Callback callback = nullptr;
    {
        ShowMenuRegistry& registry = ShowMenuRegistry::Get();
        std::lock_guard<std::mutex> lock(registry.m_Lock);
        for (MetadataTagTypeShowMenuList const* entry : registry.m_Entries)
            if (&entry->m_Type == &type) {
                callback = entry->m_Callback;
                break;
            }
    }
    if (callback != nullptr)
        callback(settings, linkVersion, fullName, tag, list);
}
