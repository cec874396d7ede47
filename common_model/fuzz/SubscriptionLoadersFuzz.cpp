// libFuzzer target for the live-data loaders: the server's reading of a
// subscription request (the one message here that arrives from outside the
// server), the client's reading of a reply, the plot requests and replies,
// value records, indirect property names, the tag reference list and its
// companions, property locations, field types and file commands. The first
// input byte chooses the loader, the second the link version; the rest is
// the message. Hostile input may only end in the stream's end-of-data or in a
// refused count, length, kind or plot; a record that loaded must print, and
// the symmetric ones must save what loads back the same.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AlarmListSummary.h"
#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ClientTagPropertyHost.h"
#include "ClientTagPropertyLocation.h"
#include "DataSubscriptionClient.h"
#include "DataSubscriptionServer.h"
#include "IndirectProperty.h"
#include "LinkedTagChanges.h"
#include "PlotDataRequestTrend.h"
#include "PlotDataRequestValueDuration.h"
#include "TagCrossReferenceList.h"
#include "TagFieldType.h"
#include "TagFileCommandList.h"
#include "TagReferenceList.h"
#include "TextOutputString.h"
#include "TrendPenSQLQuery.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVTagReferenceFilter.h"
#include "VersionedLoaderInput.h"
#include "ZVFuzzMallocLimit.h"

#include "LoaderRoundTrip.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// A tag database in which every name of an even length exists and reads as
// its own length.
class EvenNameHost : public ClientTagPropertyHost {
public:
    bool FindClientTagPropertyLocation(std::string const& name, ClientTagPropertyLocation* location,
                                       PointerValue* pointer, DirectlyLocatedType*) const override
    {
        if (name.size() % 2 != 0)
            return false;
        location->m_Kind = ClientTagPropertyLocation::KindData;
        location->m_Tag = static_cast<uint32_t>(name.size());
        pointer->m_Area = PointerValue::Tag;
        pointer->m_Offset = location->m_Tag;
        return true;
    }
    bool DeReferenceDirectlyLocatedAddress(PointerValue const*, CMemoryRef&) const override { return false; }
    void GetVQSFromClientTagPropertyLocation(ClientTagPropertyLocation const* location, DirectlyLocatedType const&,
                                             CValueQualityStatus& out) const override
    {
        out.m_Status = 0;
        out.m_Quality = 192;
        out.m_Value = CValue(static_cast<int>(location->m_Tag));
    }
    bool WriteValueToClientTagPropertyLocation(CClientAccessContext const&, ClientTagPropertyLocation const*,
                                               CValue const&, CErrorLog&) const override
    {
        return false;
    }
};

// A client holding properties 1 and 2, a full-read trend 3, a front-update
// trend 4 (moved one sample over held data) and a value-duration plot 5.
void PrepareClient(CDataSubscriptionClient& client)
{
    long long const t0 = 132000000000000000LL;
    long long const hour = CZVTimeInterval::Hour;
    client.AddAbsoluteProperty("Plant.Level", nullptr, 0);
    client.AddRelativeProperty("Plant.Display", ".Flow", nullptr, 0);
    client.AddTrend(0, "Plant.Level", CZVTimestamp(t0), CZVTimestamp(t0 + hour), 10, false);
    unsigned const moving = client.AddTrend(0, "Plant.Flow", CZVTimestamp(t0), CZVTimestamp(t0 + hour), 100, false);
    PlotDataRequestTrend* trend = client.GetTrendData(moving);
    trend->CalculateResampleIntervalAndAllocateDataPoints();
    for (int i = 0; i < trend->GetPointCount(); ++i)
        trend->GetPoint(i).SetVQC(i, 192, 0);
    trend->CalculateDataSummary();
    client.AddTrend(moving, "Plant.Flow", CZVTimestamp(t0 + 36 * CZVTimeInterval::Second),
                    CZVTimestamp(t0 + 36 * CZVTimeInterval::Second + hour), 100, false);
    client.AddValueDuration(0, "Plant.Level", CZVTimestamp(t0), CZVTimestamp(t0 + hour), 10);
}

void Run(unsigned selector, unsigned short version, CBinaryInput& in, CTextOutputString& text)
{
    switch (selector) {
    case 0: {
        // The server's handler: read the request, read every property, reply.
        CDataSubscriptionServer server;
        server.LoadSubscriptionRequest(version, in);
        EvenNameHost host;
        for (auto& entry : server.GetProperties())
            entry.second.ReadServerValue(false, &host);
        for (auto const& request : server.GetPlotDataRequests()) {
            if (request->GetRequestType() == PlotDataRequest::RequestTrend)
                static_cast<PlotDataRequestTrend*>(request.get())->CalculateResampleIntervalAndAllocateDataPoints();
            else
                static_cast<PlotDataRequestValueDuration*>(request.get())->CalculateResampleIntervalAndAllocateDataPoints();
            request->ReportValidDataSource();
        }
        server.PrintSubscription(text);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        server.SaveSubscriptionReply(version, out);
        break;
    }
    case 1: {
        CDataSubscriptionClient client(1);
        PrepareClient(client);
        client.LoadSubscriptionReply(version, in);
        client.PrintSubscription(text);
        break;
    }
    case 2: {
        PlotDataRequestTrend trend(1);
        trend.LoadRequest(in);
        trend.CalculateResampleIntervalAndAllocateDataPoints();
        trend.ReportValidDataSource();
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        trend.SaveReply(version, out);
        break;
    }
    case 3: {
        PlotDataRequestTrend trend(1);
        trend.LoadReply(version, in);
        trend.PrintPlotDataRequest(true, text);
        double value = 0;
        for (int i = 0; i < trend.GetPointCount() && i < 16; ++i)
            trend.InterpolateValue(i, value);
        break;
    }
    case 4: {
        PlotDataRequestValueDuration request(1);
        request.LoadRequest(in);
        request.CalculateResampleIntervalAndAllocateDataPoints();
        request.AddValueDuration(1.0, 0);
        request.LoadReply(version, in);
        request.PrintPlotDataRequest(true, text);
        double value = 0;
        for (int i = 0; i < request.GetPointCount() && i < 16; ++i)
            request.InterpolateValue(i, value);
        break;
    }
    case 5: {
        TrendPenSQLQuery query;
        query.LoadQuery(version, in);
        query.GenerateSelectColumns(text);
        query.GenerateFrom(text);
        break;
    }
    case 6: {
        CValueQualityTimestampStatus vqts;
        vqts.LoadVQTS(version, in);
        vqts.PrintVQTS(text);
        CValueQualityStatus vqs;
        vqs.LoadVQS(version, in);
        vqs.PrintVQS(text);
        break;
    }
    case 7: {
        CAlarmListSummary summary;
        summary.LoadAlarmListSummary(in);
        RoundTrip(summary, [](auto& r, auto& o) { r.SaveAlarmListSummary(o); },
                  [](auto& r, auto& i) { r.LoadAlarmListSummary(i); });
        break;
    }
    case 8: {
        ClientTagPropertyLocation location;
        if (location.LoadLocation(version, in) != 0)
            break;
        location.PrintLocation(text);
        RoundTrip(location, [version](auto& r, auto& o) { r.SaveLocation(version, o); },
                  [version](auto& r, auto& i) { r.LoadLocation(version, i); });
        break;
    }
    case 9: {
        CTagFieldType type;
        type.LoadFieldType(in);
        char buffer[CTagFieldType::TextSize];
        type.ToText(buffer);
        CTagFileCommandList commands;
        commands.LoadCommands(version, in);
        commands.PrintCommands(text);
        RoundTrip(commands, [version](auto& r, auto& o) { r.SaveCommands(version, o); },
                  [version](auto& r, auto& i) { r.LoadCommands(version, i); });
        break;
    }
    case 10: {
        LinkedTagChanges changes;
        changes.LoadLinkedTagChanges(in);
        changes.PrintLinkedTagChanges(text);
        RoundTrip(changes, [](auto& r, auto& o) { r.SaveLinkedTagChanges(o); },
                  [](auto& r, auto& i) { r.LoadLinkedTagChanges(i); });
        break;
    }
    case 11: {
        CTagReferenceList list("Plant.Display");
        list.LoadTagReferenceList((version & 1) != 0, in);
        CDataSubscriptionClient client(1);
        list.AddToDataSubscription(&client);
        client.PopulateTagReferenceList("Plant.Display", &list);
        CValue value;
        for (unsigned slot = 0; slot <= list.GetCount() && slot < 16; ++slot)
            list.GetValueAtOffset(slot, ET_LREAL, 8, value);
        break;
    }
    case 12: {
        CTagCrossReferenceList references;
        references.LoadCrossReferenceList(in);
        CZVTagReferenceFilter filter;
        filter.LoadFilter(version, in);
        filter.PrintFilter(text);
        break;
    }
    default: {
        // The rest of the input is a subscribed property name.
        std::string name;
        unsigned char c = 0;
        while (in.TryRead(&c, 1))
            name.push_back(static_cast<char>(c));
        std::unique_ptr<IndirectProperty> property(IndirectProperty::ParseNewIndirectProperty(name));
        EvenNameHost host;
        property->FindIndirectPropertyLocation(&host);
        CValueQualityStatus vqs;
        property->GetIndirectPropertyVQS(&host, vqs);
        property->DumpIndirectProperty(text);
        break;
    }
    }
}

ZV_FUZZ_INITIALIZE(SubscriptionLoadersFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(SubscriptionLoadersFuzz)(uint8_t const* data, size_t size)
{
    // std::logic_error: refused counts and lengths (std::length_error),
    // versions and kinds (std::invalid_argument) and plots ("Unsupported plot
    // type", ...).
    return RunVersionedLoaderInput<std::logic_error>(data, size, 14, Run);
}

} // namespace ZV_TEST_FILE_ID
