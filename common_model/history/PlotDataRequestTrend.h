#pragma once

// A trend pen's data: one point per sample interval of a time window, with
// the nearest values just before and after the window. When the window moves
// forward by whole sample intervals only the newest points are read again.
#include "PlotDataRequest.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

#include <vector>

class CValue;

// Why the last update reads what it reads.
enum TrendDiagnosticState : unsigned int {
    TrendInitialState = 0,
    TrendNewTrend = 1,
    TrendTagNameChange = 2,
    TrendSampleCountChange = 3,
    TrendNoDisplayWidth = 4,
    TrendNoExistingData = 5,
    TrendIntervalChange = 6,
    TrendTimeChangeExceedsInterval = 7,
    TrendTimeChangeNotMultipleOfSample = 8,
    TrendDataComplete = 9,
    TrendNoDataAfterMoveForwards = 10,
    TrendUpdateFront = 11,
    TrendUpdateBack = 12,
    TrendUpdateDisabled = 13,
};

// "InitialState", "NewTrend", ... or "Unknown".
COMMON_MODEL_API char const* TrendDiagnosticStateText(TrendDiagnosticState state);

class COMMON_MODEL_API PlotDataRequestTrend : public PlotDataRequest {
public:
    enum ReadMode : unsigned int {
        ReadAll = 0,       // the whole window
        ReadFront = 1,     // only the newest points
        ReadNothing = 2,
    };

    struct COMMON_MODEL_API TrendDataPoint {
        int m_Count = 0;          // values in the interval; 0: no data
        int m_Quality = 0;        // 192 when every value was good, else 88
        double m_First = 0.0;
        double m_Last = 0.0;
        double m_Minimum = 0.0;
        double m_Maximum = 0.0;
        unsigned char m_FirstReason = 0;
        unsigned char m_LastReason = 0;

        double GetValue() const { return (m_Minimum + m_Maximum) / 2; }
        // One value: count 1, all four values and both reasons the same.
        void SetVQC(double value, int quality, unsigned char reason);
        // i32 count; from 1 quality, first value and reason; from 2 the last
        // value and reason, minimum and maximum.
        void SavePoint(CBinaryOutput& out) const;
        void LoadPoint(CBinaryInput& in);
    };

    struct COMMON_MODEL_API BoundaryValue : TrendDataPoint {
        // Lower bound: sample intervals from the value to the window start;
        // upper bound: whole sample intervals from the window end to the value.
        int m_Offset = 0;

        bool IsDefined() const { return m_Count > 0; }
        void Clear()
        {
            m_Count = 0;
            m_Offset = 0;
        }
        // "%g @ offset %d" or "None".
        void Print(CTextOutput& out) const;
        void SaveBound(CBinaryOutput& out) const;
        void LoadBound(CBinaryInput& in);
    };

    explicit PlotDataRequestTrend(unsigned int plotId);
    PlotDataRequestTrend(PlotDataRequestTrend const&) = default;
    PlotDataRequestTrend& operator=(PlotDataRequestTrend const&) = default;
    ~PlotDataRequestTrend() override;

    // A new window: read it all.
    void SetNewRequest(std::string const& tagName, CZVTimestamp const& start, CZVTimestamp const& end,
                       int sampleCount);
    // Decides from the held data what the moved window needs read, then
    // takes the new name, window and sample count.
    void UpdateRequest(std::string const& tagName, CZVTimestamp const& start, CZVTimestamp const& end,
                       int sampleCount, bool updatesDisabled);

    // Server: the sample interval and as many points as are to be read.
    void CalculateResampleIntervalAndAllocateDataPoints();
    int GetSampleReadCount() const;
    CZVTimestamp GetReadStartTimestamp() const;
    // The value before (after) the window, when it converts to LREAL.
    void SetLowerBound(long long time, int quality, CValue& value, unsigned char reason);
    void SetUpperBound(long long time, int quality, CValue& value, unsigned char reason);
    void CalculateDataSummary();
    bool IsDataComplete() const { return m_UpperBound.IsDefined(); }
    // The first point with data from index 0 (after index); null at the end.
    TrendDataPoint const* FirstDataPoint(int& index) const;
    TrendDataPoint const* NextDataPoint(int& index) const;

    TrendDiagnosticState GetDiagnosticState() const { return m_DiagnosticState; }
    unsigned int GetReadMode() const { return m_ReadMode; }
    int GetReadCount() const { return m_ReadCount; }
    int GetShift() const { return m_Shift; }
    CZVTimestamp const& GetStart() const { return m_Start; }
    CZVTimestamp const& GetEnd() const { return m_End; }
    CZVTimeInterval const& GetSampleInterval() const { return m_SampleInterval; }
    BoundaryValue const& GetLowerBound() const { return m_LowerBound; }
    BoundaryValue const& GetUpperBound() const { return m_UpperBound; }
    int GetPointCount() const { return static_cast<int>(m_Points.size()); }
    TrendDataPoint& GetPoint(int index) { return m_Points[static_cast<unsigned>(index)]; }
    TrendDataPoint const& GetPoint(int index) const { return m_Points[static_cast<unsigned>(index)]; }

    void SaveRequest(unsigned short version, CBinaryOutput& out) const override;
    // A partial reply holding more points than are held throws
    // std::length_error before anything is changed.
    void LoadReply(unsigned short version, CBinaryInput& in) override;
    void LoadRequest(CBinaryInput& in) override;
    void SaveReply(unsigned short version, CBinaryOutput& out) const override;
    void PrintPlotDataRequest(bool withTimes, CTextOutput& out) const override;
    // Between points the bounds count as lying offset intervals before index
    // 0 and after the last index + 1.
    bool InterpolateValue(int index, double& value) const override;

private:
    // The read mode a diagnostic state gives.
    void SetState(TrendDiagnosticState state);
    // Index of the last point with data; 0 when none.
    int LastDataIndex() const;
    // Client side of a front update: shift the held points and store the new.
    void LoadPartialReply(CBinaryInput& in);

    TrendDiagnosticState m_DiagnosticState = TrendInitialState;
    CZVTimestamp m_Start;
    CZVTimestamp m_End;
    unsigned int m_ReadMode = ReadAll;
    int m_ReadCount = 0;
    int m_Shift = 0;
    CZVTimeInterval m_SampleInterval;
    BoundaryValue m_LowerBound;
    BoundaryValue m_UpperBound;
    std::vector<TrendDataPoint> m_Points;
};
