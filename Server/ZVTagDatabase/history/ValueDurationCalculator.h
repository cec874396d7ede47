#pragma once

// A value-duration curve from the records of a period: how long the value
// stayed at each level, handed to the request from the highest value down
// with the time already spent at higher values. A value that does not
// convert to LREAL, and a NaN, is skipped, so the value map never holds a
// NaN key (whose order would be undefined).
#include "ZVTagDatabaseExport.h"

#include <cstdint>
#include <map>

class CValue;
class PlotDataRequestValueDuration;

class TAG_DATABASE_API ValueDurationCalculator {
public:
    // Adds (time, value) unless the time is already held: the first record
    // of a time wins.
    void AddHistoricDataRecord(int64_t time, CValue& value);
    void AddHistoricDataNumber(int64_t time, double value);
    // Durations from start on go to the request: each record holds its value
    // until the next one; a record before start (the one read as the lower
    // bound) counts from start with the value interpolated there. The value
    // after the last record is not counted.
    void CalculateValueDuration(int64_t start, PlotDataRequestValueDuration& request);
    // The same with the request's own start.
    void CalculateValueDuration(PlotDataRequestValueDuration& request);

    std::map<int64_t, double> const& GetValues() const { return m_Values; }
    std::multimap<double, int64_t> const& GetDurations() const { return m_Durations; }

private:
    std::map<int64_t, double> m_Values;
    std::multimap<double, int64_t> m_Durations;
};
