#pragma once

// One plot of a live-data subscription: a tag, a time window and a number of
// samples that the server fills from history and sends back with the
// subscription's reply. The client keeps the object between polls.
#include "CommonModelExport.h"
#include "TagScale.h"
#include "TrendPenSQLQuery.h"
#include "ZVTimestamp.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLogToRawList;
class CTextOutput;
class CZVLocale;
class CZVModule;

class COMMON_MODEL_API PlotDataRequest {
public:
    enum RequestType : unsigned char {
        RequestTrend = 1,
        RequestValueDuration = 2,
    };
    // The most samples a reader accepts in a request, and in all plots of one
    // subscription request together: more points than any display draws,
    // few enough that the server can always allocate them.
    static constexpr int MaxSampleCount = 1000000;
    // Link version from which an invalid trend reply carries its error text.
    static constexpr unsigned short TrendErrorTextVersion = 60;

    struct RequestMetadata {
        unsigned char m_RequestType;
    };

    // The raw values behind the points: how many, their minimum and maximum.
    struct COMMON_MODEL_API PlotDataSummary {
        int m_Count = 0;
        double m_Minimum = 0.0;
        double m_Maximum = 0.0;

        void Reset() { *this = PlotDataSummary(); }
        // Ignored when count is 0; the first non-empty call takes the values,
        // later ones add the count and widen the range.
        void AddTrendDataPoint(int count, double minimum, double maximum);
        // "%d Samples (Min <min>, Max <max>)".
        void PrintTrendDataSummary(CTextOutput& out) const;
    };

    // A trend (type 1) or a value-duration request (type 2) with that plot
    // id; null for any other type. The caller owns it.
    static PlotDataRequest* CreatePlotDataRequest(unsigned char type, unsigned int plotId);

    virtual ~PlotDataRequest();

    unsigned char GetRequestType() const { return m_pMetadata->m_RequestType; }
    unsigned int GetSubscriptionId() const { return m_PlotId; }
    std::string const& GetTagName() const { return m_TagName; }
    int GetSampleCount() const { return m_SampleCount; }
    bool IsDataSourceValid() const { return m_DataSourceValid; }
    std::string const& GetErrorText() const { return m_ErrorText; }
    CTagScale const& GetTagScale() const { return m_TagScale; }
    TrendPenSQLQuery const& GetSQLQuery() const { return m_SQLQuery; }
    PlotDataSummary const& GetDataSummary() const { return m_Summary; }

    void ReportValidDataSource();
    // The module's text id in that locale formatted with the arguments (at
    // most 255 characters) becomes the error text.
    void ReportDataSourceError(CZVLocale const& locale, CZVModule const& module, unsigned int id, ...);
    // The log's first message, or "Unknown reason" for an empty log.
    void ReportDataSourceError(COutputLogToRawList const& log);
    void SetTagScale(CTagScale const& scale) { m_TagScale = scale; }
    void SetDataSourceSQLQuery(char const* table, unsigned int length, std::string const& valueColumn);
    void SetDataSourceSQLQuery(std::string const& table, std::string const& timestampColumn,
                               std::string const& valueColumn);
    void SetNoDataSourceSQLQuery() { m_SQLQuery.SetNoSQLTable(); }

    // Request body (client to server), after the plot id and type.
    virtual void SaveRequest(unsigned short version, CBinaryOutput& out) const = 0;
    // Reply body (server to client).
    virtual void LoadReply(unsigned short version, CBinaryInput& in) = 0;
    virtual void LoadRequest(CBinaryInput& in) = 0;
    virtual void SaveReply(unsigned short version, CBinaryOutput& out) const = 0;
    virtual void PrintPlotDataRequest(bool withTimes, CTextOutput& out) const = 0;
    // The value at a point index, from its data or interpolated from its
    // neighbours; false when there is nothing to give.
    virtual bool InterpolateValue(int index, double& value) const = 0;

protected:
    PlotDataRequest(RequestMetadata const* metadata, unsigned int plotId) : m_pMetadata(metadata), m_PlotId(plotId) {}
    PlotDataRequest(PlotDataRequest const&) = default;
    PlotDataRequest& operator=(PlotDataRequest const&) = default;

    // Reads a sample count of a request, refusing one above MaxSampleCount.
    static int LoadSampleCount(CBinaryInput& in);
    // Reads a request's start and end. A time before 1601 (negative) is no
    // time a client can mean and would overflow the window arithmetic:
    // refused with std::invalid_argument.
    static void LoadRequestTimes(CBinaryInput& in, CZVTimestamp& start, CZVTimestamp& end);
    // "Valid, TagScale <scale>" or "Invalid, Reason '<text>'" lead-in shared
    // by the two kinds; returns the validity.
    bool PrintValidity(CTextOutput& out) const;

    // m_Summary anew from points that each hold m_Count, m_Minimum and
    // m_Maximum.
    template <class Point> void SummarisePoints(std::vector<Point> const& points)
    {
        m_Summary.Reset();
        for (Point const& point : points)
            m_Summary.AddTrendDataPoint(point.m_Count, point.m_Minimum, point.m_Maximum);
    }
    // The first point after index (-1: from the start) that holds values,
    // with index set to its place; null when none is left.
    template <class Point> static Point const* NextPointWithValues(std::vector<Point> const& points, int& index)
    {
        for (size_t i = index < 0 ? 0 : static_cast<size_t>(index) + 1; i < points.size(); ++i) {
            if (points[i].m_Count > 0) {
                index = static_cast<int>(i);
                return &points[i];
            }
        }
        return nullptr;
    }

    RequestMetadata const* m_pMetadata;
    unsigned int m_PlotId;
    std::string m_TagName;
    int m_SampleCount = 0;
    bool m_DataSourceValid = false;
    std::string m_ErrorText;
    CTagScale m_TagScale;
    TrendPenSQLQuery m_SQLQuery;
    PlotDataSummary m_Summary;
};
