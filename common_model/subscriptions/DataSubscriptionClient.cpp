/*
 * Keeps the client's list of wanted properties and plots in step with a server by sending only the
 * differences. A cycle runs BeginClientUpdate, the Add methods, SaveSubscriptionRequest,
 * LoadSubscriptionReply and then PropagateValuesToTagReferenceList. Beginning marks entries as
 * deleted, adding revives or creates them, and the reply erases those still marked. m_Hosts owns
 * the properties by host and relative name, while m_PropertiesById points into it for the lookups
 * by id.
 */
#include "DataSubscriptionClient.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "PlotDataRequestTrend.h"
#include "PlotDataRequestValueDuration.h"
#include "TagName.h"
#include "TagReferenceList.h"
#include "TextOutput.h"

#include <stdexcept>

CDataSubscriptionClient::CDataSubscriptionClient(unsigned int subscriptionId) : m_SubscriptionId(subscriptionId) {}

// Defined here because destroying the plots needs the complete PlotDataRequest, which the header
// only declares.
CDataSubscriptionClient::~CDataSubscriptionClient() = default;

// Entries are only marked, not erased, so that adding them again finds the old id and value.
// Without resetProperties the listeners stay, and adding the same listener again would register it
// twice.
void CDataSubscriptionClient::BeginClientUpdate(bool resetProperties)
{
    if (resetProperties) {
        for (auto& host : m_Hosts) {
            for (auto& entry : host.second) {
                entry.second.m_State = StateDeleted;
                entry.second.m_Listeners.clear();
            }
        }
    }
    for (auto& plot : m_Plots)
        plot.second.m_State = StateDeleted;
    m_AlarmSummaryWanted = false;
}

unsigned int CDataSubscriptionClient::AddRelativeProperty(std::string const& host, std::string const& relativeName,
                                                          CTagReferenceList* listener, unsigned int listenerId)
{
    auto& properties = m_Hosts[host];
    auto found = properties.find(relativeName);
    if (found == properties.end()) {
        DataProperty property;
        // Properties and plots draw from one counter, so no id is shared between them. It starts
        // at 1 because 0 ends the lists in the request and reply.
        property.m_Id = ++m_LastId;
        // The map key stays the relative name, while the server is sent the absolute one.
        CTagName absolute(relativeName);
        absolute.ToAbsolute(host);
        property.m_AbsoluteName = absolute.TagName();
        found = properties.emplace(relativeName, std::move(property)).first;
        // A std::map never moves its elements, so this pointer holds until the entry itself is
        // erased.
        m_PropertiesById[found->second.m_Id] = &found->second;
    } else if (found->second.m_State == StateDeleted) {
        // The entry still has its id and last value, so it returns to use without being announced
        // again.
        found->second.m_State = StateCurrent;
    }
    if (listener != nullptr)
        found->second.m_Listeners.push_back(ClientTagReference{listener, listenerId});
    return found->second.m_Id;
}

// Absolute names live under the empty host name, which is also the host to pass when looking them
// up.
unsigned int CDataSubscriptionClient::AddAbsoluteProperty(std::string const& name, CTagReferenceList* listener,
                                                          unsigned int listenerId)
{
    return AddRelativeProperty(std::string(), name, listener, listenerId);
}

// An id that is unknown, or that belongs to another kind of plot, leads to a new plot under a new
// id. The caller must therefore keep the returned id, not the one it passed.
unsigned int CDataSubscriptionClient::AddTrend(unsigned int plotId, std::string const& tagName,
                                               CZVTimestamp const& start, CZVTimestamp const& end, int sampleCount,
                                               bool updatesDisabled)
{
    auto found = m_Plots.find(plotId);
    if (found != m_Plots.end()) {
        if (found->second.m_pRequest->GetRequestType() == PlotDataRequest::RequestTrend) {
            auto* trend = static_cast<PlotDataRequestTrend*>(found->second.m_pRequest.get());
            trend->UpdateRequest(tagName, start, end, sampleCount, updatesDisabled);
            // If the trend has nothing to read, it becomes Current and stays out of the next
            // request. Either state also lifts the deleted mark from BeginClientUpdate.
            found->second.m_State =
                trend->GetReadMode() == PlotDataRequestTrend::ReadNothing ? StateCurrent : StateNew;
            return plotId;
        }
        m_Plots.erase(found);
    }
    unsigned int const id = ++m_LastId;
    auto trend = std::make_unique<PlotDataRequestTrend>(id);
    trend->SetNewRequest(tagName, start, end, sampleCount);
    m_Plots[id] = PlotRequest{StateNew, std::move(trend)};
    return id;
}

// Follows the pattern of AddTrend, except that ConfigureRequest itself reports whether data must
// be fetched.
unsigned int CDataSubscriptionClient::AddValueDuration(unsigned int plotId, std::string const& tagName,
                                                       CZVTimestamp const& start, CZVTimestamp const& end,
                                                       int sampleCount)
{
    auto found = m_Plots.find(plotId);
    if (found != m_Plots.end()) {
        if (found->second.m_pRequest->GetRequestType() == PlotDataRequest::RequestValueDuration) {
            auto* request = static_cast<PlotDataRequestValueDuration*>(found->second.m_pRequest.get());
            found->second.m_State =
                request->ConfigureRequest(tagName, start, end, sampleCount) ? StateNew : StateCurrent;
            return plotId;
        }
        m_Plots.erase(found);
    }
    unsigned int const id = ++m_LastId;
    auto request = std::make_unique<PlotDataRequestValueDuration>(id);
    // The result does not matter here, as a fresh plot is always requested.
    request->ConfigureRequest(tagName, start, end, sampleCount);
    m_Plots[id] = PlotRequest{StateNew, std::move(request)};
    return id;
}

// Writes three lists, each ended by a 0. With property 5 new, property 3 deleted and no plots, the
// stream holds 5, its name, 0, 3, 0, 0 and then the alarm flag if the version has it. No state
// changes here, so a second call before the reply writes the same again.
void CDataSubscriptionClient::SaveSubscriptionRequest(unsigned short version, CBinaryOutput& out) const
{
    for (auto const& host : m_Hosts)
        for (auto const& entry : host.second)
            if (entry.second.m_State == StateNew)
                out << entry.second.m_Id << entry.second.m_AbsoluteName;
    out << 0u;
    for (auto const& host : m_Hosts)
        for (auto const& entry : host.second)
            if (entry.second.m_State == StateDeleted)
                out << entry.second.m_Id;
    out << 0u;
    for (auto const& plot : m_Plots) {
        if (plot.second.m_State != StateNew)
            continue;
        PlotDataRequest const& request = *plot.second.m_pRequest;
        if (version >= PlotTypeVersion) {
            out << plot.first << request.GetRequestType();
        } else {
            // Without a type byte the other side could not tell the kinds apart, so older versions
            // are sent trends only.
            if (request.GetRequestType() != PlotDataRequest::RequestTrend)
                continue;
            out << plot.first;
        }
        request.SaveRequest(version, out);
    }
    out << 0u;
    if (version >= AlarmSummaryVersion)
        out << m_AlarmSummaryWanted;
}

// The order of the steps matters: deleted properties and plots go only after their part of the
// reply has been read, because the reply may still mention them.
void CDataSubscriptionClient::LoadSubscriptionReply(unsigned short version, CBinaryInput& in)
{
    for (;;) {
        unsigned int id = 0;
        in >> id;
        if (id == 0)
            break;
        auto found = m_PropertiesById.find(id);
        if (found == m_PropertiesById.end()) {
            // The value of an unknown id must still be read, or the next id would be taken from
            // the middle of it.
            CValueQualityStatus dropped;
            dropped.LoadVQS(version, in);
            continue;
        }
        found->second->m_Value.LoadVQS(version, in);
        // A property already given up stays given up: the server has
        // forgotten it, so it must still be removed below.
        if (found->second->m_State == StateNew)
            found->second->m_State = StateCurrent;
    }

    for (auto host = m_Hosts.begin(); host != m_Hosts.end();) {
        for (auto entry = host->second.begin(); entry != host->second.end();) {
            if (entry->second.m_State == StateDeleted) {
                // The index entry goes first, since its id is read from the property that the next
                // line destroys.
                m_PropertiesById.erase(entry->second.m_Id);
                entry = host->second.erase(entry);
            } else {
                ++entry;
            }
        }
        // A host without properties is dropped as well, so PrintSubscription shows no empty hosts.
        host = host->second.empty() ? m_Hosts.erase(host) : std::next(host);
    }

    for (;;) {
        unsigned int plotId = 0;
        in >> plotId;
        if (plotId == 0)
            break;
        // Older replies carry no type byte; their plots are taken to be trends.
        unsigned char type = PlotDataRequest::RequestTrend;
        if (version >= PlotTypeVersion)
            in >> type;
        auto found = m_Plots.find(plotId);
        // Unlike an unknown property, an unknown plot cannot be skipped, because only its request
        // object knows how to read the data.
        if (found == m_Plots.end())
            throw std::logic_error("Invalid plot id");
        if (found->second.m_pRequest->GetRequestType() != type)
            throw std::logic_error("Unexpected plot type");
        found->second.m_pRequest->LoadReply(version, in);
    }

    // An exception above skips this step, so deleted plots then remain until a later reply is read
    // in full.
    for (auto plot = m_Plots.begin(); plot != m_Plots.end();)
        plot = plot->second.m_State == StateDeleted ? m_Plots.erase(plot) : std::next(plot);

    if (version >= AlarmSummaryVersion) {
        bool present = false;
        in >> present;
        if (present)
            m_AlarmSummary.LoadAlarmListSummary(in);
        else
            m_AlarmSummary.ResetAlarmListSummary();
    }
}

// Also finds properties marked as deleted, as long as no reply has removed them. The pointer leads
// into the map and ends with the entry.
CValueQualityStatus const* CDataSubscriptionClient::FindRelativeProperty(std::string const& host,
                                                                         std::string const& relativeName) const
{
    auto properties = m_Hosts.find(host);
    if (properties == m_Hosts.end())
        return nullptr;
    auto found = properties->second.find(relativeName);
    return found == properties->second.end() ? nullptr : &found->second.m_Value;
}

// The stored type is checked before the cast, which makes the static_cast valid. The client keeps
// ownership of the plot.
PlotDataRequestTrend* CDataSubscriptionClient::GetTrendData(unsigned int plotId) const
{
    auto found = m_Plots.find(plotId);
    if (found == m_Plots.end() || found->second.m_pRequest->GetRequestType() != PlotDataRequest::RequestTrend)
        return nullptr;
    return static_cast<PlotDataRequestTrend*>(found->second.m_pRequest.get());
}

PlotDataRequestValueDuration* CDataSubscriptionClient::GetValueDurationData(unsigned int plotId) const
{
    auto found = m_Plots.find(plotId);
    if (found == m_Plots.end() ||
        found->second.m_pRequest->GetRequestType() != PlotDataRequest::RequestValueDuration)
        return nullptr;
    return static_cast<PlotDataRequestValueDuration*>(found->second.m_pRequest.get());
}

// An unknown id gives 3, one more than the last real state.
unsigned int CDataSubscriptionClient::GetPropertyState(unsigned int id) const
{
    auto found = m_PropertiesById.find(id);
    return found == m_PropertiesById.end() ? StateDeleted + 1 : found->second->m_State;
}

unsigned int CDataSubscriptionClient::GetPlotState(unsigned int plotId) const
{
    auto found = m_Plots.find(plotId);
    return found == m_Plots.end() ? StateDeleted + 1 : found->second.m_State;
}

void CDataSubscriptionClient::PopulateTagReferenceList(std::string const& host, CTagReferenceList* list) const
{
    list->Clear();
    auto properties = m_Hosts.find(host);
    if (properties != m_Hosts.end())
        for (auto const& entry : properties->second)
            if (entry.second.m_State != StateDeleted)
                list->AddTagReference(entry.first, entry.second.m_Id);
    // Runs once, after all references are added, and also for an unknown host, whose list stays
    // empty.
    list->AllocateTagData();
}

// The argument is unused: each listener names its own list, so every registered list is served.
// Those lists must still exist when this runs.
void CDataSubscriptionClient::PropagateValuesToTagReferenceList(CTagReferenceList*) const
{
    for (auto const& host : m_Hosts)
        for (auto const& entry : host.second)
            for (ClientTagReference const& listener : entry.second.m_Listeners)
                listener.m_pList->SetTagReferenceVQS(listener.m_Id, entry.second.m_Value);
}

void CDataSubscriptionClient::PrintSubscription(CTextOutput& out) const
{
    // Indexed by the state value, so the order must follow the State enum.
    static char const* const states[] = {"New ", "Current ", "Deleted "};
    for (auto const& host : m_Hosts) {
        out.PrintLine("Host '%s'", host.first.c_str());
        out.AdjustIndent(1);
        for (auto const& entry : host.second) {
            out.Print("Property %u '%s' ", entry.second.m_Id, entry.first.c_str());
            if (entry.second.m_State <= StateDeleted)
                out.Print("%s", states[entry.second.m_State]);
            else
                out.Print("State %d ??? ", static_cast<int>(entry.second.m_State));
            entry.second.m_Value.PrintVQS(out);
            out.PrintLine();
        }
        out.AdjustIndent(-1);
    }
    for (auto const& plot : m_Plots) {
        plot.second.m_pRequest->PrintPlotDataRequest(false, out);
        out.PrintLine();
    }
    if (m_AlarmSummaryWanted)
        out.PrintLine("Get Alarm Summary");
}
