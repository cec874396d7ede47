#pragma once

// The client half of a live-data subscription: the properties, plots and
// alarm summary the client wants, the request that tells the server what
// changed in those wishes, and the reply that brings the changed values.
#include "AlarmListSummary.h"
#include "CommonModelExport.h"
#include "ValueQualityStatus.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTagReferenceList;
class CTextOutput;
class CZVTimestamp;
class PlotDataRequest;
class PlotDataRequestTrend;
class PlotDataRequestValueDuration;

class COMMON_MODEL_API CDataSubscriptionClient {
public:
    enum State : unsigned int {
        StateNew = 0,       // to be announced to the server
        StateCurrent = 1,
        StateDeleted = 2,   // no longer wanted; removed after the next reply
    };
    // Link versions from which the request and reply carry the alarm
    // summary, and every plot entry its type byte.
    static constexpr unsigned short AlarmSummaryVersion = 17;
    static constexpr unsigned short PlotTypeVersion = 62;

    // A tag reference list to inform of a property's value, and the id of
    // the entry in that list.
    struct ClientTagReference {
        CTagReferenceList* m_pList;
        unsigned int m_Id;
    };

    struct DataProperty {
        unsigned int m_Id = 0;
        std::string m_AbsoluteName;
        std::vector<ClientTagReference> m_Listeners;   // in registration order
        unsigned int m_State = StateNew;
        CValueQualityStatus m_Value;
    };

    struct PlotRequest {
        unsigned int m_State = StateNew;
        std::unique_ptr<PlotDataRequest> m_pRequest;
    };

    explicit CDataSubscriptionClient(unsigned int subscriptionId);
    CDataSubscriptionClient(CDataSubscriptionClient const&) = delete;
    CDataSubscriptionClient& operator=(CDataSubscriptionClient const&) = delete;
    ~CDataSubscriptionClient();

    unsigned int GetSubscriptionId() const { return m_SubscriptionId; }

    // A new cycle of wishes: every plot (and with resetProperties every
    // property, losing its listeners) becomes Deleted until added again;
    // the alarm summary is no longer wanted.
    void BeginClientUpdate(bool resetProperties);
    // The id of the property name relative to host (found or new); a
    // listener, when given, is appended to the property's listeners.
    unsigned int AddRelativeProperty(std::string const& host, std::string const& relativeName,
                                     CTagReferenceList* listener, unsigned int listenerId);
    unsigned int AddAbsoluteProperty(std::string const& name, CTagReferenceList* listener, unsigned int listenerId);
    // Updates the trend with that id in place, or makes a new one; returns
    // the plot id to use from now on.
    unsigned int AddTrend(unsigned int plotId, std::string const& tagName, CZVTimestamp const& start,
                          CZVTimestamp const& end, int sampleCount, bool updatesDisabled);
    unsigned int AddValueDuration(unsigned int plotId, std::string const& tagName, CZVTimestamp const& start,
                                  CZVTimestamp const& end, int sampleCount);
    void AddAlarmSummary() { m_AlarmSummaryWanted = true; }

    // New properties, deleted properties, plots to read, alarm summary flag.
    void SaveSubscriptionRequest(unsigned short version, CBinaryOutput& out) const;
    // Stores the changed values, drops the deleted properties, reads the
    // plots, drops the deleted plots, then the alarm summary. A plot id or
    // type the client does not hold throws std::logic_error; the values
    // read before it stay stored.
    void LoadSubscriptionReply(unsigned short version, CBinaryInput& in);

    // The property's value, or null.
    CValueQualityStatus const* FindRelativeProperty(std::string const& host, std::string const& relativeName) const;
    // The plot when it exists and is of that kind, else null.
    PlotDataRequestTrend* GetTrendData(unsigned int plotId) const;
    PlotDataRequestValueDuration* GetValueDurationData(unsigned int plotId) const;
    CAlarmListSummary const& GetAlarmListSummary() const { return m_AlarmSummary; }
    bool IsAlarmSummaryWanted() const { return m_AlarmSummaryWanted; }
    unsigned int GetPropertyState(unsigned int id) const;   // StateDeleted + 1 when unknown
    unsigned int GetPlotState(unsigned int plotId) const;   // StateDeleted + 1 when unknown

    // Fills the list with the host's wanted properties (relative name, id).
    void PopulateTagReferenceList(std::string const& host, CTagReferenceList* list) const;
    // Gives every listener of every property the property's value.
    void PropagateValuesToTagReferenceList(CTagReferenceList* list) const;
    void PrintSubscription(CTextOutput& out) const;

private:
    unsigned int m_SubscriptionId;
    unsigned int m_LastId = 0;
    std::map<std::string, std::map<std::string, DataProperty>> m_Hosts;
    std::map<unsigned int, DataProperty*> m_PropertiesById;
    std::map<unsigned int, PlotRequest> m_Plots;
    bool m_AlarmSummaryWanted = false;
    CAlarmListSummary m_AlarmSummary;
};
