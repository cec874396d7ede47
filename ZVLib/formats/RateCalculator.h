#pragma once

// A decaying total of counts reported at irregular moments: the total of the
// last period, with older counts fading out linearly over one period. With
// steady counts the value approaches the number of counts per period.
// No lock: it belongs to one thread or is guarded by its owner.
#include "ZVLibExport.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

class ZVLIB_API RateCalculator {
public:
    explicit RateCalculator(CZVTimeInterval const& period);

    // Adds count now, on the monotonic clock (CZVMonotonicClock).
    void AddSample(unsigned int count);
    // Adds count at the given time (the same rule; lets a caller that
    // already has the time, or a test, supply it). Every sample of one
    // calculator comes from the same clock.
    void AddSample(unsigned int count, CZVTimestamp const& now);
    double GetSampleValue() const { return m_Value; }

private:
    CZVTimeInterval m_Period;
    bool m_bFirstSample;
    double m_Value;
    CZVTimestamp m_LastSampleTime;
};
