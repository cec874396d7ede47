#pragma once

// A value-duration curve: the values of a window sorted by how long the tag
// stayed at or above them, one point per sample interval of duration.
#include "PlotDataRequest.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

#include <vector>

class COMMON_MODEL_API PlotDataRequestValueDuration : public PlotDataRequest {
public:
    struct COMMON_MODEL_API DataPoint {
        int m_Count = 0;
        double m_First = 0.0;
        double m_Last = 0.0;
        double m_Minimum = 0.0;
        double m_Maximum = 0.0;

        // The first value sets all four; later ones the last and the range.
        void AddValue(double value);
        // The middle of the range from two values on, else the first value.
        double GetValue() const { return m_Count >= 2 ? (m_Minimum + m_Maximum) / 2 : m_First; }
        // i32 count; from 1 the first value; from 2 last, minimum, maximum.
        void SavePoint(CBinaryOutput& out) const;
        void LoadPoint(CBinaryInput& in);
    };

    explicit PlotDataRequestValueDuration(unsigned int plotId);
    PlotDataRequestValueDuration(PlotDataRequestValueDuration const&) = default;
    PlotDataRequestValueDuration& operator=(PlotDataRequestValueDuration const&) = default;
    ~PlotDataRequestValueDuration() override;

    // Stores the four and answers true when any of them changed.
    bool ConfigureRequest(std::string const& tagName, CZVTimestamp const& start, CZVTimestamp const& end,
                          int sampleCount);
    // Server: the sample interval and one point per sample.
    void CalculateResampleIntervalAndAllocateDataPoints();
    // The value goes to the point duration / interval when there is one.
    // With an interval of 0 only a duration of 0 lands (on point 0).
    void AddValueDuration(double value, long long duration);
    void CalculateDataSummary();
    DataPoint const* FirstDataPoint(int& index) const;
    DataPoint const* NextDataPoint(int& index) const;

    CZVTimestamp const& GetStart() const { return m_Start; }
    CZVTimestamp const& GetEnd() const { return m_End; }
    CZVTimeInterval const& GetSampleInterval() const { return m_SampleInterval; }
    int GetPointCount() const { return static_cast<int>(m_Points.size()); }
    DataPoint const& GetPoint(int index) const { return m_Points[static_cast<unsigned>(index)]; }

    void SaveRequest(unsigned short version, CBinaryOutput& out) const override;
    void LoadReply(unsigned short version, CBinaryInput& in) override;
    void LoadRequest(CBinaryInput& in) override;
    void SaveReply(unsigned short version, CBinaryOutput& out) const override;
    void PrintPlotDataRequest(bool withTimes, CTextOutput& out) const override;
    bool InterpolateValue(int index, double& value) const override;

private:
    CZVTimestamp m_Start;
    CZVTimestamp m_End;
    CZVTimeInterval m_SampleInterval;
    std::vector<DataPoint> m_Points;
};
