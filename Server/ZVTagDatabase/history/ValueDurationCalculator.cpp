/*
 * Turns time-ordered records into a value-duration curve. The Add methods fill a map ordered by
 * time, and CalculateValueDuration turns neighbouring pairs into durations ordered by value, which
 * it then walks backwards. The records stay in place, so the curve can be calculated again with
 * another start.
 */
#include "ValueDurationCalculator.h"

#include <cmath>

#include "HisdataAggregator.h"
#include "PlotDataRequestValueDuration.h"
#include "Value.h"

void ValueDurationCalculator::AddHistoricDataRecord(int64_t time, CValue& value)
{
    double number = 0.0;
    if (HistoricValueToNumber(value, number))
        m_Values.emplace(time, number);
}

void ValueDurationCalculator::AddHistoricDataNumber(int64_t time, double value)
{
    if (!std::isnan(value))
        m_Values.emplace(time, value);
}

void ValueDurationCalculator::CalculateValueDuration(PlotDataRequestValueDuration& request)
{
    CalculateValueDuration(request.GetStart().GetValue(), request);
}

void ValueDurationCalculator::CalculateValueDuration(int64_t start, PlotDataRequestValueDuration& request)
{
    m_Durations.clear();
    auto previous = m_Values.end();
    for (auto current = m_Values.begin(); current != m_Values.end(); previous = current++) {
        // The first record has no predecessor to measure from, and a pair that ends before start
        // lies outside the period.
        if (previous == m_Values.end() || current->first < start)
            continue;
        if (previous->first >= start) {
            m_Durations.emplace(previous->second, current->first - previous->first);
        } else {
            // The record before the period: its line to the next record,
            // taken at the start. Products in long double: times reach 2^63.
            long double const before = static_cast<long double>(start) - previous->first;
            long double const after = static_cast<long double>(current->first) - start;
            long double const whole = static_cast<long double>(current->first) - previous->first;
            // With records (0, 10) and (100, 20) and start 25, this is (10 * 75 + 20 * 25) / 100 =
            // 12.5, held for 75.
            double const value =
                static_cast<double>((previous->second * after + current->second * before) / whole);
            m_Durations.emplace(value, current->first - start);
        }
    }
    // Highest value first; among equal values the last inserted first.
    long long total = 0;
    for (auto entry = m_Durations.rbegin(); entry != m_Durations.rend(); ++entry) {
        // Passed on before its own duration is added: 20 held for 30 and 10 held for 50 give (20,
        // 0) and (10, 30).
        request.AddValueDuration(entry->first, total);
        total += entry->second;
    }
}
