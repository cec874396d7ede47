/*
 * Fades the running total by the time since the last sample and then adds the new count, so the
 * value moves only when a sample arrives.
 */
#include "RateCalculator.h"

#include "ZVMonotonicClock.h"

RateCalculator::RateCalculator(CZVTimeInterval const& period)
    : m_Period(period), m_bFirstSample(true), m_Value(0.0)
{
}

void RateCalculator::AddSample(unsigned int count)
{
    AddSample(count, CZVMonotonicClock::Now());
}

void RateCalculator::AddSample(unsigned int count, CZVTimestamp const& now)
{
    if (m_bFirstSample) {
        m_bFirstSample = false;
        m_Value = count;
        m_LastSampleTime = now;
        return;
    }
    long long elapsed = (now - m_LastSampleTime).GetValue();
    // A clock stepped back must not make the old total grow.
    if (elapsed < 0)
        elapsed = 0;
    long long period = m_Period.GetValue();
    // A zero period also ends here, before the division. With period 1000, elapsed 250 and total
    // 80, count 10 gives 70.
    if (elapsed >= period)
        m_Value = count;
    else
        m_Value = m_Value * (static_cast<double>(period - elapsed) / static_cast<double>(period)) + count;
    m_LastSampleTime = now;
}
