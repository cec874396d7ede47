/*
 * Runs the client and server halves of a data subscription against each other through byte
 * buffers, with a fake host supplying the tag values. The client saves a request, the server loads
 * it and reads its properties from the host, and the reply goes back into the client, which passes
 * values on to tag reference lists. The two sides share only the ids the client hands out, so each
 * step relies on the one before it. Several tests also build the expected bytes by hand to pin the
 * layout at versions 16, 17, 61 and 62.
 */
#include "DataSubscriptionClient.h"
#include "DataSubscriptionServer.h"
#include "EventAlarmTestSupport.h"
#include "FakeTagPropertyHost.h"
#include "PlotDataRequestTrend.h"
#include "PlotDataRequestValueDuration.h"
#include "TagReferenceList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Default for the helpers below. At 62 both trend and value-duration plots travel; tests pass 16,
// 17 or 61 explicitly to get the older layouts.
constexpr unsigned short Version = 62;
constexpr long long T0 = 132000000000000000LL;
constexpr long long Hour = CZVTimeInterval::Hour;

// The client is const here, so a test can inspect the request bytes and then build them again to
// send.
Bytes Request(CDataSubscriptionClient const& client, unsigned short version = Version)
{
    return Written([&](auto& out) { client.SaveSubscriptionRequest(version, out); });
}

Bytes Reply(CDataSubscriptionServer& server, unsigned short version = Version)
{
    return Written([&](auto& out) { server.SaveSubscriptionReply(version, out); });
}

// The property ids a reply carries.
std::vector<unsigned> IdsIn(Bytes const& reply, unsigned short version = Version)
{
    std::vector<unsigned> ids;
    auto in = ReaderOf(reply);
    // An entry is a four-byte id followed by its value, quality and status. The value has to be
    // decoded just to find where the next id starts. Id 0 ends the list, and the plots and alarm
    // summary behind it stay unread.
    for (;;) {
        unsigned id = 0;
        *in >> id;
        if (id == 0)
            return ids;
        ids.push_back(id);
        CValueQualityStatus vqs;
        vqs.LoadVQS(version, *in);
    }
}

// One poll of the client's subscription: request, server reads every
// property from the host, reply back into the client and its listeners.
struct Link {
    CDataSubscriptionClient m_Client{1};
    CDataSubscriptionServer m_Server;
    FakeTagPropertyHost m_Host;

    // Returns the ids the server sent, so a test can tell a silent poll from one that carried
    // changes. With forceLocate set, properties look up their tags again instead of using the
    // earlier result.
    std::vector<unsigned> Poll(bool forceLocate = false)
    {
        // Must come before the loop: loading the request is what creates new properties on the
        // server and removes deleted ones.
        m_Server.LoadSubscriptionRequest(Version, *ReaderOf(Request(m_Client)));
        for (auto& entry : m_Server.GetProperties())
            entry.second.ReadServerValue(forceLocate, &m_Host);
        // Saved once and used twice, so the returned ids are exactly those the client has loaded.
        Bytes const reply = Reply(m_Server);
        m_Client.LoadSubscriptionReply(Version, *ReaderOf(reply));
        m_Client.PropagateValuesToTagReferenceList(nullptr);
        return IdsIn(reply);
    }
};

// Sets all eight exponent bits of a float, so a nonzero mantissa makes it a NaN; zero would give
// infinity. The mantissa must fit in 23 bits. Different mantissas, such as 1 and 0x400123, give
// NaNs with different bit patterns.
CValue RealNaN(uint32_t mantissa)
{
    uint32_t bits = 0x7f800000u | mantissa;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return CValue(f);
}

using Ids = std::vector<unsigned>;

} // namespace

TEST(DataSubscription, EmptyRequestAndReply)
{
    CDataSubscriptionClient client(1);
    // Twelve bytes are three zero ids, ending the lists of new properties, deleted properties and
    // plots. Version 17 adds one byte, the alarm summary flag. A reply has only two lists, values
    // and plots, hence 8 and 9.
    EXPECT_EQ(Request(client, 16), Bytes(12, 0));
    EXPECT_EQ(Request(client, 17), Bytes(13, 0));
    CDataSubscriptionServer server;
    server.LoadSubscriptionRequest(17, *ReaderOf(Bytes(13, 0)));
    EXPECT_EQ(Reply(server, 16), Bytes(8, 0));
    EXPECT_EQ(Reply(server, 17), Bytes(9, 0));
}

TEST(DataSubscription, IdsComeFromOneCounter)
{
    CDataSubscriptionClient client(1);
    CTagReferenceList list("Plant.Tank1");
    // Properties and plots draw on the same counter: property 1, trend 2, property 3. Adding the
    // same host and name again returns the existing id 1 and uses up no new one.
    EXPECT_EQ(client.AddRelativeProperty("Plant.Tank1", ".Level", &list, 7), 1u);
    EXPECT_EQ(client.AddTrend(0, "Plant.Level", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 10, false), 2u);
    EXPECT_EQ(client.AddAbsoluteProperty("Plant.Flow", nullptr, 0), 3u);
    EXPECT_EQ(client.AddRelativeProperty("Plant.Tank1", ".Level", &list, 8), 1u);

    // Both registrations of the one property are listeners.
    list.AddTagReference(".Level", 7);
    list.AddTagReference(".Level", 8);
    list.AllocateTagData();
    Bytes reply;
    PutU32(reply, 1);
    // The entry for property 1: status 0, the type, DINT 5 in four bytes with the lowest first,
    // and quality 192 in two. The zeros after it end the value and plot lists and leave the alarm
    // summary out.
    reply.insert(reply.end(), {0, ET_DINT, 5, 0, 0, 0, 192, 0});
    PutU32(reply, 0);
    PutU32(reply, 0);
    reply.push_back(0);
    client.LoadSubscriptionReply(Version, *ReaderOf(reply));
    client.PropagateValuesToTagReferenceList(nullptr);
    EXPECT_EQ(list.FindTagReference(7)->m_VQS.m_Value.GetDINT(), 5);
    EXPECT_EQ(list.FindTagReference(8)->m_VQS.m_Value.GetDINT(), 5);
    EXPECT_EQ(client.GetPropertyState(1), CDataSubscriptionClient::StateCurrent);
    // Id 3 was not in the reply, so it stays New while id 1 became Current.
    EXPECT_EQ(client.GetPropertyState(3), CDataSubscriptionClient::StateNew);
    EXPECT_EQ(client.FindRelativeProperty("Plant.Tank1", ".Level")->m_Quality, 192);
    EXPECT_EQ(client.FindRelativeProperty("Plant.Tank1", ".Flow"), nullptr);
}

TEST(DataSubscription, PlotEntriesByVersion)
{
    CDataSubscriptionClient client(1);
    unsigned const trend = client.AddTrend(0, "A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 10, false);
    unsigned const duration = client.AddValueDuration(0, "B", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 10);

    Bytes const v61 = Request(client, 61);
    Bytes const v62 = Request(client, 62);
    PlotDataRequestTrend body(trend);
    body.SetNewRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 10);
    Bytes const trendBody = Written([&](auto& out) { body.SaveRequest(61, out); });
    // Eight zero bytes end the two property lists. At 61 a plot entry is the id followed directly
    // by the trend body, with no type byte to tell plot kinds apart, so the value-duration plot is
    // left out.
    Bytes expected(8, 0);
    PutU32(expected, trend);
    expected.insert(expected.end(), trendBody.begin(), trendBody.end());
    PutU32(expected, 0);
    expected.push_back(0);
    EXPECT_EQ(v61, expected);

    CDataSubscriptionServer server;
    server.LoadSubscriptionRequest(61, *ReaderOf(v61));
    ASSERT_EQ(server.GetPlotDataRequests().size(), 1u);
    server.LoadSubscriptionRequest(62, *ReaderOf(v62));
    // The trend was already known from the first request; loading it again must not add a second
    // copy, so only the duration plot is new.
    ASSERT_EQ(server.GetPlotDataRequests().size(), 2u);
    EXPECT_EQ(server.GetPlotDataRequests()[1]->GetRequestType(), PlotDataRequest::RequestValueDuration);
    EXPECT_EQ(server.GetPlotDataRequests()[1]->GetSubscriptionId(), duration);

    // Below 62 the server answers the trend only; the client reads both forms.
    for (auto const& request : server.GetPlotDataRequests())
        request->ReportValidDataSource();
    Bytes const reply61 = Reply(server, 61);
    Bytes const reply62 = Reply(server, 62);
    EXPECT_LT(reply61.size(), reply62.size());
    client.LoadSubscriptionReply(61, *ReaderOf(reply61));
    EXPECT_TRUE(client.GetTrendData(trend)->IsDataSourceValid());
    // The reply at 61 had no entry for the duration plot, so the client must leave it without
    // valid data until the reply at 62 arrives.
    EXPECT_FALSE(client.GetValueDurationData(duration)->IsDataSourceValid());
    client.LoadSubscriptionReply(62, *ReaderOf(reply62));
    EXPECT_TRUE(client.GetValueDurationData(duration)->IsDataSourceValid());
    // The typed getters return null for the id of another plot kind, so a caller never gets an
    // object of the wrong type.
    EXPECT_EQ(client.GetTrendData(duration), nullptr);
    EXPECT_EQ(client.GetValueDurationData(trend), nullptr);
}

TEST(DataSubscription, RefusedPlotEntries)
{
    Bytes request(8, 0);
    PutU32(request, 5);
    request.push_back(1);
    PlotDataRequestTrend trend(5);
    trend.SetNewRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 10);
    Bytes const body = Written([&](auto& out) { trend.SaveRequest(Version, out); });
    request.insert(request.end(), body.begin(), body.end());
    // Plot 5 before this is a complete trend entry of type 1. Plot 6 has type 3, which the server
    // does not know, and it needs no body because loading stops at the type byte.
    PutU32(request, 6);
    request.push_back(3);
    CDataSubscriptionServer server;
    try {
        server.LoadSubscriptionRequest(Version, *ReaderOf(request));
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        EXPECT_STREQ(e.what(), "Unsupported plot type");
    }
    // Entries loaded before the failure are kept: plot 5 is there, plot 6 is not.
    EXPECT_EQ(server.GetPlotDataRequests().size(), 1u);

    CDataSubscriptionClient client(1);
    client.AddAbsoluteProperty("A", nullptr, 0);
    unsigned const plot = client.AddTrend(0, "A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 10, false);
    struct Case {
        unsigned m_PlotId;
        unsigned char m_Type;
        char const* m_pText;
    };
    // Id 77 was never handed out. The second case uses the real id of a trend, whose type is 1,
    // but claims type 2.
    Case const cases[] = {{77, 1, "Invalid plot id"}, {plot, 2, "Unexpected plot type"}};
    for (Case const& c : cases) {
        Bytes reply;
        PutU32(reply, 1);
        // Status 33 travels alone, so no value or quality follows it and the next four bytes are
        // the closing zero id.
        reply.push_back(33);
        PutU32(reply, 0);
        PutU32(reply, c.m_PlotId);
        reply.push_back(c.m_Type);
        try {
            client.LoadSubscriptionReply(Version, *ReaderOf(reply));
            FAIL() << "no exception";
        } catch (std::logic_error const& e) {
            EXPECT_STREQ(e.what(), c.m_pText);
        }
        EXPECT_EQ(client.FindRelativeProperty("", "A")->m_Status, 33);   // stored before the failure
    }
}

TEST(DataSubscription, AlarmSummaryByVersion)
{
    CDataSubscriptionClient client(1);
    client.AddAlarmSummary();
    CDataSubscriptionServer server;
    server.LoadSubscriptionRequest(17, *ReaderOf(Request(client, 17)));
    EXPECT_TRUE(server.ReadAlarmSummary());
    server.GetAlarmListSummary().AddAlarm(3, CZVTimestamp(50));
    client.LoadSubscriptionReply(17, *ReaderOf(Reply(server, 17)));
    EXPECT_EQ(client.GetAlarmListSummary().m_EnabledActiveUnacknowledged, 1u);

    Bytes const v16 = Reply(server, 16);
    // Version 16 has no field for the summary. Loading such a reply leaves the client's earlier
    // count of 1 as it was instead of clearing it.
    EXPECT_EQ(v16, Bytes(8, 0));
    client.LoadSubscriptionReply(16, *ReaderOf(v16));
    EXPECT_EQ(client.GetAlarmListSummary().m_EnabledActiveUnacknowledged, 1u);

    // A new cycle drops the summary request unless AddAlarmSummary is called again. The flag at
    // the end of the request turns 0, and the next reply at 17 resets the client's summary to its
    // default.
    client.BeginClientUpdate(false);
    EXPECT_EQ(Request(client, 17).back(), 0);
    server.LoadSubscriptionRequest(17, *ReaderOf(Request(client, 17)));
    client.LoadSubscriptionReply(17, *ReaderOf(Reply(server, 17)));
    EXPECT_EQ(client.GetAlarmListSummary(), CAlarmListSummary());
}

TEST(DataSubscription, OnlyChangesAreSent)
{
    Link link;
    link.m_Host.SetValue("Plant.Level", CValue(1.5));
    link.m_Host.SetValue("Plant.Flow", RealNaN(1));
    unsigned const level = link.m_Client.AddAbsoluteProperty("Plant.Level", nullptr, 0);
    unsigned const flow = link.m_Client.AddAbsoluteProperty("Plant.Flow", nullptr, 0);

    EXPECT_EQ(link.Poll(), (Ids{level, flow}));
    // Plant.Flow holds a NaN, which never compares equal to itself. With a plain comparison it
    // would be sent again on each poll, so two NaNs have to count as unchanged, whatever their
    // bits.
    EXPECT_EQ(link.Poll(), Ids{});
    link.m_Host.SetValue("Plant.Flow", RealNaN(0x400123));   // still NaN
    EXPECT_EQ(link.Poll(), Ids{});
    link.m_Host.SetValue("Plant.Flow", CValue(1.0f));
    EXPECT_EQ(link.Poll(), Ids{flow});
    EXPECT_EQ(link.m_Client.FindRelativeProperty("", "Plant.Flow")->m_Value.GetREAL(), 1.0f);

    // 0 to 33 travels as the status byte alone; then another value with the
    // same status is not sent.
    link.m_Host.SetStatus("Plant.Level", 33, CValue(9.0));
    // The steps of Poll are written out here because the test needs the raw reply bytes.
    link.m_Server.LoadSubscriptionRequest(Version, *ReaderOf(Request(link.m_Client)));
    for (auto& entry : link.m_Server.GetProperties())
        entry.second.ReadServerValue(false, &link.m_Host);
    Bytes expected;
    PutU32(expected, level);
    expected.push_back(33);
    PutU32(expected, 0);
    PutU32(expected, 0);
    expected.push_back(0);
    Bytes const reply = Reply(link.m_Server);
    EXPECT_EQ(reply, expected);
    link.m_Client.LoadSubscriptionReply(Version, *ReaderOf(reply));
    // The status byte brought no value, so the client still holds 1.5 from the first poll and not
    // the host's 9.0.
    EXPECT_EQ(link.m_Client.FindRelativeProperty("", "Plant.Level")->m_Value.GetLREAL(), 1.5);
    link.m_Host.SetStatus("Plant.Level", 33, CValue(10.0));
    EXPECT_EQ(link.Poll(), Ids{});
}

TEST(DataSubscription, NeverReadPropertyIsNotSent)
{
    CDataSubscriptionClient client(1);
    client.AddAbsoluteProperty("Plant.Level", nullptr, 0);
    CDataSubscriptionServer server;
    server.LoadSubscriptionRequest(Version, *ReaderOf(Request(client)));
    EXPECT_EQ(server.GetProperties().size(), 1u);
    // The server knows the property but has not read it from the host, so there is nothing to
    // report yet.
    EXPECT_EQ(IdsIn(Reply(server)), Ids{});
    // Still New on the client, so the next request names it again.
    client.LoadSubscriptionReply(Version, *ReaderOf(Reply(server)));
    EXPECT_EQ(client.GetPropertyState(1), CDataSubscriptionClient::StateNew);
    unsigned first = 0;
    *ReaderOf(Request(client)) >> first;
    EXPECT_EQ(first, 1u);
}

TEST(DataSubscription, PropertiesNotAddedAgainAreDropped)
{
    Link link;
    CTagReferenceList list("Plant.Display");
    link.m_Host.SetValue("Plant.Level", CValue(1.5));
    link.m_Host.SetValue("Plant.Flow", CValue(2.5));
    // A name with a leading dot is resolved beside the host tag, not below it: Plant.Display with
    // .Level reads Plant.Level.
    unsigned const level = link.m_Client.AddRelativeProperty("Plant.Display", ".Level", &list, 1);
    unsigned const flow = link.m_Client.AddRelativeProperty("Plant.Display", ".Flow", &list, 2);
    // Gives the list entries that are found by property id. Here Level is 1 and Flow is 2, the
    // same numbers as the listener references passed above, so propagated values land in these
    // entries.
    link.m_Client.PopulateTagReferenceList("Plant.Display", &list);
    link.Poll();

    // Starts a new cycle in which the client must add again what it still wants. Level keeps its
    // id and its Current state; Flow is not added and shows as Deleted.
    link.m_Client.BeginClientUpdate(true);
    EXPECT_EQ(link.m_Client.AddRelativeProperty("Plant.Display", ".Level", &list, 1), level);
    EXPECT_EQ(link.m_Client.GetPropertyState(level), CDataSubscriptionClient::StateCurrent);
    EXPECT_EQ(link.m_Client.GetPropertyState(flow), CDataSubscriptionClient::StateDeleted);
    Bytes deleted(4, 0);   // no new properties
    PutU32(deleted, flow);
    PutU32(deleted, 0);
    PutU32(deleted, 0);
    deleted.push_back(0);
    EXPECT_EQ(Request(link.m_Client), deleted);

    link.m_Host.SetValue("Plant.Level", CValue(3.5));
    // This poll carries the deletion. After it both sides have forgotten Flow, and the changed
    // Level is the only value sent.
    EXPECT_EQ(link.Poll(), Ids{level});
    EXPECT_EQ(link.m_Client.FindRelativeProperty("Plant.Display", ".Flow"), nullptr);
    EXPECT_EQ(link.m_Server.GetProperties().count(flow), 0u);
    EXPECT_EQ(list.FindTagReference(1)->m_VQS.m_Value.GetLREAL(), 3.5);

    link.m_Client.PopulateTagReferenceList("Plant.Display", &list);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.FindTagReference(level)->m_Name, ".Level");
}

TEST(DataSubscription, LocatedOnceUntilForced)
{
    Link link;
    link.m_Host.SetValue("Plant.Level", CValue(1.5));
    link.m_Client.AddAbsoluteProperty("Plant.Level", nullptr, 0);
    link.m_Client.AddAbsoluteProperty("Plant.Missing", nullptr, 0);
    link.Poll();
    // One lookup for each of the two properties. The failed one is remembered as well, so the
    // second poll does not search for Plant.Missing again.
    EXPECT_EQ(link.m_Host.m_Lookups, 2u);
    link.Poll();
    EXPECT_EQ(link.m_Host.m_Lookups, 2u);
    CValueQualityStatus const* missing = link.m_Client.FindRelativeProperty("", "Plant.Missing");
    EXPECT_EQ(missing->m_Status, 33);

    // The tag appears; only a forced location (a new database instance) finds it.
    link.m_Host.SetValue("Plant.Missing", CValue(4.0));
    link.Poll();
    EXPECT_EQ(link.m_Client.FindRelativeProperty("", "Plant.Missing")->m_Status, 33);
    link.Poll(true);
    // Forcing applies to found and missing tags alike: two more lookups on top of the first two.
    EXPECT_EQ(link.m_Host.m_Lookups, 4u);
    EXPECT_EQ(link.m_Client.FindRelativeProperty("", "Plant.Missing")->m_Value.GetLREAL(), 4.0);

    // A property that was never given a name must still read cleanly to status 33, quality 0 and
    // no value.
    CDataSubscriptionServer::Property unnamed;
    unnamed.ReadServerValue(false, &link.m_Host);
    EXPECT_EQ(unnamed.GetCurrent().m_Status, 33);
    EXPECT_EQ(unnamed.GetCurrent().m_Quality, 0);
    EXPECT_FALSE(unnamed.GetCurrent().m_Value.IsDefined());
}

TEST(DataSubscription, TrendsAreSentOnlyWhenTheyNeedData)
{
    Link link;
    unsigned const plot = link.m_Client.AddTrend(0, "A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 4, false);
    link.m_Server.LoadSubscriptionRequest(Version, *ReaderOf(Request(link.m_Client)));
    // The cast is unchecked and holds because the only plot in this request is a trend. The server
    // keeps ownership of the object.
    auto* served = static_cast<PlotDataRequestTrend*>(link.m_Server.GetPlotDataRequests()[0].get());
    // Allocates the points that the loop below fills, so it has to run first.
    served->CalculateResampleIntervalAndAllocateDataPoints();
    for (int i = 0; i < 4; ++i)
        served->GetPoint(i).SetVQC(i, 192, 0);
    CValue upper(9.0);
    // The bound lies at two hours, past the end of the one-hour window.
    served->SetUpperBound(T0 + 2 * Hour, 192, upper, 0);
    served->ReportValidDataSource();
    link.m_Client.LoadSubscriptionReply(Version, *ReaderOf(Reply(link.m_Server)));

    link.m_Client.BeginClientUpdate(false);
    EXPECT_EQ(link.m_Client.AddTrend(plot, "A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 4, false), plot);
    EXPECT_EQ(link.m_Client.GetTrendData(plot)->GetDiagnosticState(), TrendDataComplete);
    EXPECT_EQ(link.m_Client.GetPlotState(plot), CDataSubscriptionClient::StateCurrent);
    // A complete trend added again with the same range asks for nothing: three zero ids and the
    // summary flag make 13 bytes.
    EXPECT_EQ(Request(link.m_Client), Bytes(13, 0));

    // Not added in the next cycle: gone after the reply.
    link.m_Client.BeginClientUpdate(false);
    link.Poll();
    EXPECT_EQ(link.m_Client.GetTrendData(plot), nullptr);

    // A plot id of another kind is replaced by a new plot.
    unsigned const duration = link.m_Client.AddValueDuration(0, "A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 4);
    unsigned const replaced = link.m_Client.AddTrend(duration, "A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 4, false);
    EXPECT_NE(replaced, duration);
    // The old plot is gone from the client at once, without waiting for a reply.
    EXPECT_EQ(link.m_Client.GetValueDurationData(duration), nullptr);
}

TEST(DataSubscription, Printing)
{
    Link link;
    link.m_Host.SetValue("Plant.Level", CValue(1.5));
    link.m_Client.AddRelativeProperty("Plant.Display", ".Level", nullptr, 0);
    link.m_Client.AddAlarmSummary();
    link.Poll();
    link.m_Client.AddAbsoluteProperty("A.<B>", nullptr, 0);
    // A.<B> was added after the poll, so it is still New and Undefined. It prints first although
    // its id is 2, because its host name is empty and hosts come out in name order.
    EXPECT_EQ(Printed([&](auto& out) { link.m_Client.PrintSubscription(out); }),
              "Host ''\n\tProperty 2 'A.<B>' New Undefined, Quality 0 (Bad)\n"
              "Host 'Plant.Display'\n\tProperty 1 '.Level' Current LREAL#1.5, Quality 192 (Good)\n"
              "Get Alarm Summary\n");
    // The server has not seen a request since A.<B> was added, so it lists property 1 alone, under
    // its resolved name.
    EXPECT_EQ(Printed([&](auto& out) { link.m_Server.PrintSubscription(out); }),
              "Property 1 TagRef 'Plant.Level' (Tag 1, Data:0)\nGet Alarm Summary\n");
}

// Every plot is within the limit, all of them together are not.
TEST(DataSubscription, PlotsOfOneRequestShareTheSampleLimit)
{
    CDataSubscriptionClient client(1);
    // Two plots of half the limit still fit together; the third takes the sum over it.
    int const each = PlotDataRequest::MaxSampleCount / 2;
    for (int i = 0; i < 3; ++i)
        client.AddValueDuration(0, "A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), each);
    Bytes const request = Request(client);
    CDataSubscriptionServer server;
    EXPECT_THROW(server.LoadSubscriptionRequest(Version, *ReaderOf(request)), std::length_error);
    // The plot that breaks the limit is already in the list when the exception is thrown, so all
    // three are counted.
    EXPECT_EQ(server.GetPlotDataRequests().size(), 3u);
}

}  // namespace ZV_TEST_FILE_ID
