// The alarm tags of the collection by tag id, for the tags that watch alarms
// (alarm routers): each entry names where the tag's alarm records lie.
#include "BaseTagAlarm.h"
#include "DriverInstanceCollection.h"
#include "MetadataTagType.h"

#include <algorithm>
#include <stdexcept>

CDriverInstanceCollection::AlarmTagList CDriverInstanceCollection::GetAlarmTagsIndexedByTagId()
{
    std::lock_guard<std::mutex> lock(m_AlarmTagsMutex);
    if (m_pAlarmTags != nullptr && m_AlarmTagsGeneration == m_TagsGeneration)
        return m_pAlarmTags;
    auto tags = std::make_shared<std::vector<AlarmTagEntry>>();
    for (auto const& [name, entry] : m_Tags) {
        auto const* tag = dynamic_cast<CBaseTagAlarm const*>(entry.m_pTag.get());
        if (tag == nullptr || tag->GetAlarmDataBlock() == nullptr)
            continue;
        MetadataTagType const* const dataType = tag->GetMetadataTagType().GetRuntimeDataType(true);
        if (dataType == nullptr)
            continue;
        MetadataTagDataLayout const* layout = nullptr;
        try {
            layout = &m_Layouts.GetDataLayoutForMetadataTagType(tag->GetAlarmDataVersion(), *dataType);
        } catch (std::exception const&) {
            continue; // a data type no block could be laid out for holds no records either
        }
        if (!layout->GetAlarmsInOrder().empty())
            tags->push_back({tag->GetIdentification().m_TagId, tag, tag->GetAlarmDataBlock(), layout});
    }
    std::sort(tags->begin(), tags->end(),
              [](AlarmTagEntry const& a, AlarmTagEntry const& b) { return a.m_TagId < b.m_TagId; });
    m_pAlarmTags = std::move(tags);
    m_AlarmTagsGeneration = m_TagsGeneration;
    return m_pAlarmTags;
}
