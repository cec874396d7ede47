#pragma once

// The server half of a live-data subscription, one per client link and
// subscription id: every subscribed property with its current and last-sent
// value, the plots of the latest request and the alarm summary. A reply
// carries only the values that changed since the previous reply.
#include "AlarmListSummary.h"
#include "CommonModelExport.h"
#include "IndirectProperty.h"
#include "ValueQualityStatus.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class ClientTagPropertyHost;
class PlotDataRequest;

class COMMON_MODEL_API CDataSubscriptionServer {
public:
    class COMMON_MODEL_API Property {
    public:
        Property();
        Property(Property&&) noexcept;
        Property& operator=(Property&&) noexcept;
        ~Property();

        // The parsed name replaces the previous one and is located at the next
        // read; the values stay.
        void SetPropertyName(std::string const& name);
        // Locates the name when it was never located or force is set, then
        // reads the current value; an unlocated name reads status 33,
        // quality 0 and no value.
        void ReadServerValue(bool forceLocate, ClientTagPropertyHost const* host);

        IndirectProperty const* GetReference() const { return m_pReference.get(); }
        bool IsLocated() const { return m_Located; }
        CValueQualityStatus const& GetCurrent() const { return m_Current; }
        CValueQualityStatus const& GetLastSent() const { return m_LastSent; }

    private:
        friend class CDataSubscriptionServer;

        std::unique_ptr<IndirectProperty> m_pReference;
        bool m_NeedsLocation = true;
        bool m_Located = false;
        CValueQualityStatus m_Current;
        CValueQualityStatus m_LastSent;
    };

    using PropertyMap = std::map<unsigned int, Property>;
    using PlotRequestList = std::vector<std::unique_ptr<PlotDataRequest>>;

    CDataSubscriptionServer();
    CDataSubscriptionServer(CDataSubscriptionServer const&) = delete;
    CDataSubscriptionServer& operator=(CDataSubscriptionServer const&) = delete;
    ~CDataSubscriptionServer();

    int GetDatababseInstanceId() const { return m_DatabaseInstanceId; }
    void SetDatabaseInstanceId(int id) { m_DatabaseInstanceId = id; }
    PropertyMap& GetProperties() { return m_Properties; }
    PlotRequestList& GetPlotDataRequests() { return m_PlotRequests; }
    bool ReadAlarmSummary() const { return m_AlarmSummaryWanted; }
    CAlarmListSummary& GetAlarmListSummary() { return m_AlarmSummary; }

    // Adds a property for a new id with the parsed name.
    void AddProperty(unsigned int id, char const* name);
    // Takes ownership.
    void AddPlotDataRequest(PlotDataRequest* request);
    void ClearTrendRequests();

    // New properties, deleted properties, this request's plots, the alarm
    // summary flag. An unknown plot type throws std::logic_error
    // "Unsupported plot type"; plots that together need more than
    // PlotDataRequest::MaxSampleCount points throw std::length_error.
    void LoadSubscriptionRequest(unsigned short version, CBinaryInput& in);
    // The changed values (each becomes the last sent), the plots and the
    // alarm summary.
    void SaveSubscriptionReply(unsigned short version, CBinaryOutput& out);
    void PrintSubscription(CTextOutput& out) const;

private:
    int m_DatabaseInstanceId = 0;
    PropertyMap m_Properties;
    PlotRequestList m_PlotRequests;
    bool m_AlarmSummaryWanted = false;
    CAlarmListSummary m_AlarmSummary;
};
