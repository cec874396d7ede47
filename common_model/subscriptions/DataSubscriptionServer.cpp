/*
 * Turns a client's subscription request into a set of watched properties and plots, and answers it
 * with what changed. LoadSubscriptionRequest updates the property map by id and replaces the plot
 * list; ReadServerValue fills a property's current value, and SaveSubscriptionReply compares that
 * with the last one sent. Saving reads no property itself, so the reads must come before it. In
 * both directions an id of 0 ends a list, so no property or plot can use it.
 */
#include "DataSubscriptionServer.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataSubscriptionClient.h"
#include "PlotDataRequestTrend.h"
#include "TextOutput.h"

#include <stdexcept>

namespace {

// The points the tag database allocates to answer the request.
uint64_t PointsToAllocate(PlotDataRequest const& request)
{
    // A trend counts as the larger of its sample and read counts, and every request as at least
    // one point: 100 samples with 500 reads give 500, and 0 gives 1. A negative count also gives
    // 1, so it never wraps in the unsigned cast.
    int count = request.GetSampleCount();
    if (request.GetRequestType() == PlotDataRequest::RequestTrend) {
        int const readCount = static_cast<PlotDataRequestTrend const&>(request).GetReadCount();
        if (readCount > count)
            count = readCount;
    }
    return count > 1 ? static_cast<uint64_t>(count) : 1;
}

} // namespace

CDataSubscriptionServer::Property::Property() = default;
CDataSubscriptionServer::Property::Property(Property&&) noexcept = default;
CDataSubscriptionServer::Property& CDataSubscriptionServer::Property::operator=(Property&&) noexcept = default;
CDataSubscriptionServer::Property::~Property() = default;

void CDataSubscriptionServer::Property::SetPropertyName(std::string const& name)
{
    m_pReference.reset(IndirectProperty::ParseNewIndirectProperty(name));
    // The new reference has never been located: the next read locates it.
    m_NeedsLocation = true;
}

void CDataSubscriptionServer::Property::ReadServerValue(bool forceLocate, ClientTagPropertyHost const* host)
{
    if (m_NeedsLocation || forceLocate) {
        m_Located = m_pReference != nullptr && m_pReference->FindIndirectPropertyLocation(host);
        // Cleared even when the search fails, so a missing name is searched for again only when
        // forced or renamed, not on each read.
        m_NeedsLocation = false;
    }
    if (m_Located) {
        m_pReference->GetIndirectPropertyVQS(host, m_Current);
        return;
    }
    m_Current.m_Quality = 0;
    m_Current.m_Status = CValueQualityStatus::StatusNotLocated;
    m_Current.m_Value.SetUndefined();
}

// Defined here because the header only declares PlotDataRequest, and destroying the list's
// unique_ptrs needs the complete type.
CDataSubscriptionServer::CDataSubscriptionServer() = default;

CDataSubscriptionServer::~CDataSubscriptionServer()
{
    ClearTrendRequests();
}

void CDataSubscriptionServer::AddProperty(unsigned int id, char const* name)
{
    // A known id keeps its name here, whereas LoadSubscriptionRequest renames it.
    auto inserted = m_Properties.try_emplace(id);
    if (inserted.second)
        inserted.first->second.SetPropertyName(name);
}

void CDataSubscriptionServer::AddPlotDataRequest(PlotDataRequest* request)
{
    m_PlotRequests.emplace_back(request);
}

void CDataSubscriptionServer::ClearTrendRequests()
{
    m_PlotRequests.clear();
}

void CDataSubscriptionServer::LoadSubscriptionRequest(unsigned short version, CBinaryInput& in)
{
    for (;;) {
        unsigned int id = 0;
        in >> id;
        if (id == 0)
            break;
        // The name is read before the property exists, so that a request
        // cut short leaves no property without a name.
        std::string name;
        in >> name;
        m_Properties[id].SetPropertyName(name);
    }
    for (;;) {
        unsigned int id = 0;
        in >> id;
        if (id == 0)
            break;
        // Deletions follow additions, so an id in both lists ends up removed; an unknown id is
        // ignored.
        m_Properties.erase(id);
    }
    ClearTrendRequests();
    uint64_t points = 0;
    for (;;) {
        unsigned int plotId = 0;
        in >> plotId;
        if (plotId == 0)
            break;
        // Older links send no type byte, and their plots are then taken as trends.
        unsigned char type = PlotDataRequest::RequestTrend;
        if (version >= CDataSubscriptionClient::PlotTypeVersion)
            in >> type;
        PlotDataRequest* request = PlotDataRequest::CreatePlotDataRequest(type, plotId);
        if (request == nullptr)
            throw std::logic_error("Unsupported plot type");
        m_PlotRequests.emplace_back(request);
        request->LoadRequest(in);
        // One request may not make the server hold more points than one
        // plot may have, however many plots it names.
        points += PointsToAllocate(*request);
        // Checked after each plot, so loading stops at the first one that takes the total over the
        // limit.
        if (points > static_cast<uint64_t>(PlotDataRequest::MaxSampleCount))
            throw std::length_error("too many samples");
    }
    if (version >= CDataSubscriptionClient::AlarmSummaryVersion)
        in >> m_AlarmSummaryWanted;
}

void CDataSubscriptionServer::SaveSubscriptionReply(unsigned short version, CBinaryOutput& out)
{
    for (auto& entry : m_Properties) {
        Property& property = entry.second;
        // Both values start as not read, so a property is left out until its first read. After
        // that, reads of 5, 5 and 6 with unchanged quality, each followed by a reply, send 5,
        // nothing and 6.
        if (!property.m_LastSent.IsDifferentTo(property.m_Current))
            continue;
        out << entry.first;
        property.m_Current.SaveVQS(version, out);
        property.m_LastSent = property.m_Current;
    }
    out << 0u;
    for (auto const& request : m_PlotRequests) {
        if (version >= CDataSubscriptionClient::PlotTypeVersion) {
            out << request->GetSubscriptionId() << request->GetRequestType();
        } else {
            // This layout has no type field to tell another kind from a trend, so other kinds are
            // left out.
            if (request->GetRequestType() != PlotDataRequest::RequestTrend)
                continue;
            out << request->GetSubscriptionId();
        }
        request->SaveReply(version, out);
    }
    out << 0u;
    if (version >= CDataSubscriptionClient::AlarmSummaryVersion) {
        out << m_AlarmSummaryWanted;
        if (m_AlarmSummaryWanted)
            m_AlarmSummary.SaveAlarmListSummary(out);
    }
}

void CDataSubscriptionServer::PrintSubscription(CTextOutput& out) const
{
    for (auto const& entry : m_Properties) {
        out.Print("Property %u ", entry.first);
        if (entry.second.m_pReference != nullptr)
            entry.second.m_pReference->DumpIndirectProperty(out);
        else
            out.PrintLine();
    }
    for (auto const& request : m_PlotRequests) {
        request->PrintPlotDataRequest(false, out);
        out.PrintLine();
    }
    if (m_AlarmSummaryWanted)
        out.PrintLine("Get Alarm Summary");
}
