/*
 * Keeps the list that ties each attached data point to the address parsed from its item name, and
 * tells the derived source about changes through the On... hooks. Attaching and renaming both go
 * through the derived ParseDataAddress and then call their hook with the new address in place.
 * Detaching calls its hook first, while the address can still be looked up. Lookups are linear
 * searches by pointer.
 */
#include "IODataSource.h"

#include "BaseTagDataPoint.h"
#include "DataAddress.h"

#include <algorithm>

IODataSource::~IODataSource() = default;

std::vector<IODataSource::Attached>::iterator IODataSource::Find(CBaseTagDataPoint const* dataPoint)
{
    return std::find_if(m_Attached.begin(), m_Attached.end(),
                        [dataPoint](Attached const& entry) { return entry.m_pDataPoint == dataPoint; });
}

std::vector<IODataSource::Attached>::const_iterator IODataSource::Find(CBaseTagDataPoint const* dataPoint) const
{
    return std::find_if(m_Attached.begin(), m_Attached.end(),
                        [dataPoint](Attached const& entry) { return entry.m_pDataPoint == dataPoint; });
}

void IODataSource::AttachIODataTag(CBaseTagDataPoint* dataPoint, std::string const& itemName)
{
    std::unique_ptr<DataAddress> address(ParseDataAddress(dataPoint, itemName));
    // Attaching a point again replaces its address in place, so it keeps its position in the scan
    // order. OnAddIODataTag still runs, so an override must accept a point it already knows.
    auto const it = Find(dataPoint);
    if (it != m_Attached.end())
        it->m_pAddress = std::move(address);
    else
        m_Attached.push_back({dataPoint, std::move(address)});
    OnAddIODataTag(dataPoint);
}

void IODataSource::DetachIODataTag(CBaseTagDataPoint* dataPoint)
{
    if (!IsAttached(dataPoint))
        return;
    OnRemoveIODataTag(dataPoint);
    // Searched only after the hook, because an override may change m_Attached and an iterator
    // taken earlier could then be invalid.
    auto const it = Find(dataPoint);
    if (it != m_Attached.end())
        m_Attached.erase(it);
}

void IODataSource::ChangeIOItemName(CBaseTagDataPoint* dataPoint, std::string const& itemName)
{
    auto const it = Find(dataPoint);
    if (it == m_Attached.end())
        return;
    it->m_pAddress.reset(ParseDataAddress(dataPoint, itemName));
    OnIODataTagIOItemNameChange(dataPoint);
}

bool IODataSource::IsAttached(CBaseTagDataPoint const* dataPoint) const
{
    return Find(dataPoint) != m_Attached.end();
}

DataAddress const* IODataSource::GetDataAddress(CBaseTagDataPoint const* dataPoint) const
{
    auto const it = Find(dataPoint);
    return it != m_Attached.end() ? it->m_pAddress.get() : nullptr;
}

void IODataSource::UpdateTagsAfterGoodScan()
{
    // By index: a data point's read may attach or detach another one.
    for (size_t i = 0; i < m_Attached.size(); ++i)
        m_Attached[i].m_pDataPoint->UpdateValueFromDataSource(false);
}

void IODataSource::OnAddIODataTag(CBaseTagDataPoint*) {}

void IODataSource::OnRemoveIODataTag(CBaseTagDataPoint*) {}

void IODataSource::OnIODataTagIOItemNameChange(CBaseTagDataPoint*) {}

char const* IODataSource::TranslateTagConfigurationErrorCode(int) const
{
    return nullptr;
}
