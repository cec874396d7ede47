#pragma once

// The data points reading through one of the plug-in's data sources (a PLC
// or a register block). They run on their own driver's task, whose
// callbacks copy a data point's value to the tag database only after work
// of its own; the source copies them after each of its updates instead, so
// that a scan's values and qualities reach the database at once.
#include <mutex>
#include <vector>

class CBaseTagDataPoint;
class CDriverTask;

class IdecMicroAttachedDataPoints {
public:
    void Add(CBaseTagDataPoint* dataPoint);
    void Remove(CBaseTagDataPoint* dataPoint);
    // Copies the data points that run on another task than sourceTask.
    void SyncToDatabase(CDriverTask const* sourceTask);

private:
    std::mutex m_Mutex;
    std::vector<CBaseTagDataPoint*> m_DataPoints;
};
