#include "IODataSource.h"

#include "DataAddress.h"

IODataSource::~IODataSource() = default;

void IODataSource::AttachIODataTag(CBaseTagDataPoint* dataPoint, std::string const& itemName)
{
    m_Attached[dataPoint].reset(ParseDataAddress(dataPoint, itemName));
    OnAddIODataTag(dataPoint);
}

void IODataSource::DetachIODataTag(CBaseTagDataPoint* dataPoint)
{
    if (!IsAttached(dataPoint))
        return;
    OnRemoveIODataTag(dataPoint);
    m_Attached.erase(dataPoint);
}

void IODataSource::ChangeIOItemName(CBaseTagDataPoint* dataPoint, std::string const& itemName)
{
    auto const it = m_Attached.find(dataPoint);
    if (it == m_Attached.end())
        return;
    it->second.reset(ParseDataAddress(dataPoint, itemName));
    OnIODataTagIOItemNameChange(dataPoint);
}

bool IODataSource::IsAttached(CBaseTagDataPoint const* dataPoint) const
{
    return m_Attached.count(dataPoint) != 0;
}

DataAddress const* IODataSource::GetDataAddress(CBaseTagDataPoint const* dataPoint) const
{
    auto const it = m_Attached.find(dataPoint);
    return it != m_Attached.end() ? it->second.get() : nullptr;
}

void IODataSource::OnAddIODataTag(CBaseTagDataPoint*) {}

void IODataSource::OnRemoveIODataTag(CBaseTagDataPoint*) {}

void IODataSource::OnIODataTagIOItemNameChange(CBaseTagDataPoint*) {}

char const* IODataSource::TranslateTagConfigurationErrorCode(int) const
{
    return nullptr;
}
