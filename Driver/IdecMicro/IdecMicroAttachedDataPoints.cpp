/*
 * Keeps a list of data points it does not own, so each must be removed before it is destroyed.
 * Adding one twice has no effect, and removing an unknown one does nothing.
 */
#include "IdecMicroAttachedDataPoints.h"

#include "BaseTagDataPoint.h"

#include <algorithm>

void IdecMicroAttachedDataPoints::Add(CBaseTagDataPoint* dataPoint)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (std::find(m_DataPoints.begin(), m_DataPoints.end(), dataPoint) == m_DataPoints.end())
        m_DataPoints.push_back(dataPoint);
}

void IdecMicroAttachedDataPoints::Remove(CBaseTagDataPoint* dataPoint)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DataPoints.erase(std::remove(m_DataPoints.begin(), m_DataPoints.end(), dataPoint), m_DataPoints.end());
}

void IdecMicroAttachedDataPoints::SyncToDatabase(CDriverTask const* sourceTask)
{
    // Held during the copying, so Remove cannot return while its data point is in use; the copy
    // must not call Add or Remove, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (CBaseTagDataPoint* dataPoint : m_DataPoints)
        if (dataPoint->GetTask() != sourceTask)
            dataPoint->SyncTagDatabaseFromLocalCache();
}
