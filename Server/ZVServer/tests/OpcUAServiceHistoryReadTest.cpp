// HistoryRead through a client link of a running OPC UA server. The history
// is a table of the tag database's history index, reached through a node the
// test registers in namespace 1; the tag database's history reader, run on
// the same table with the same request, says what the values must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "HistoricDataIndex.h"
#include "HistoricDataReadProcessor.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUABrowseDescription.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUAHistoryTestSupport.h"
#include "OpcUAServiceHistoryRead.h"
#include "OpcUASession.h"
#include "OpcUASessionTestClient.h"
#include "OpcUAStandardNodeIds.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

using namespace zvsvrtest;
namespace Status = OpcUAAddressSpaceStatus;
namespace History = OpcUAHistoryStatus;

// Checks history answers as encoded bytes: what a client receives, or what a response saves, must
// equal the data values a history reader makes from the same table. Small builders turn times in
// seconds into requests; Read sends them over the client's session, while Expected runs the reader
// directly, and both sides end up as lists of strings. A limited raw read goes on by handing each
// result's continuation point back with the same details and node. One fixture needs a running
// server, the other only an index in a temporary directory. Further tests cover refusals, spent
// points, the session's request count and browsing the aggregates.
int64_t At(double seconds)
{
    return HistoryAt(seconds);
}

// Without a point the item asks for the first page of a read. With one it asks for the page that
// follows the result the point came with, so the node must be the same as in that request.
OpcUATypeHistoryReadValueId Item(OpcUANodeId node, OpcUAByteString point = OpcUAByteString())
{
    OpcUATypeHistoryReadValueId item;
    item.m_NodeId = std::move(node);
    item.m_ContinuationPoint = std::move(point);
    return item;
}

// A time of 0 leaves that side open: Raw(0, At(5)) reads backwards from 5 s, Raw(At(1), 0)
// forwards from 1 s, and Raw(0, 0) is refused. An end before the start also reads backwards. A
// limit of 0 gives the whole read in one answer, without a continuation point.
OpcUATypeReadRawModifiedDetails Raw(int64_t start, int64_t end, uint32_t limit = 0, bool bounds = false)
{
    OpcUATypeReadRawModifiedDetails raw;
    raw.m_StartTime = start;
    raw.m_EndTime = end;
    raw.m_NumValuesPerNode = limit;
    raw.m_ReturnBounds = bounds;
    return raw;
}

// The interval is in milliseconds although the tests name their times in seconds. Aggregates pair
// with the nodes of the request by position, so the list has to be as long as the list of nodes or
// the whole request is refused.
OpcUATypeReadProcessedDetails Processed(int64_t start, int64_t end, double milliseconds,
                                        std::vector<OpcUANodeId> aggregates)
{
    OpcUATypeReadProcessedDetails processed;
    processed.m_StartTime = start;
    processed.m_EndTime = end;
    processed.m_ProcessingInterval = milliseconds;
    processed.m_AggregateType.assign(aggregates.begin(), aggregates.end());
    return processed;
}

// Comparing encodings covers the value, its type, status and timestamps at once, so a failure can
// come from any of these and not only from the number.
std::string Encoded(OpcUADataValue const& value)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    value.SaveUAItem(out);
    // ToByteArray hands over an array that the caller must delete, which the unique_ptr does.
    std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
    // The length is passed explicitly because the encoding can hold zero bytes, at which a string
    // made from the pointer alone would end.
    return std::string(reinterpret_cast<char const*>(bytes.get()), out.GetTotalDataSize());
}

// Each value's binary encoding, in order.
std::vector<std::string> Encoded(OpcUATypeHistoryData const& data)
{
    std::vector<std::string> values;
    for (OpcUADataValue const& value : data.m_DataValues)
        values.push_back(Encoded(value));
    return values;
}

std::vector<std::string> ValuesOf(OpcUATypeHistoryReadResult const& result)
{
    // A result without history data and one whose data holds no values both come back as an empty
    // list. A caller that expects values has to check the status, or that the expected list is not
    // empty, as well.
    auto const* data = result.m_HistoryData.GetBodyAs<OpcUATypeHistoryData>();
    return data == nullptr ? std::vector<std::string>() : Encoded(*data);
}

// The history and a client with a session.
struct HistoryRead : ::testing::Test, OpcUAServerWithHistory {
    // Base classes are constructed before members, so the harness has its port by the time the
    // client connects, and the client is destroyed before the server it talks to.
    OpcUASessionTestClient client {harness.Port()};

    // A fatal failure here keeps the test body from running, so the tests use the table without
    // checking it again.
    void SetUp() override { ASSERT_NE(table, nullptr); }

    // Details is a template parameter so that a test can also send a structure that is no history
    // read at all. Timestamps is signed to let -1 be sent. The optional is the one client.Call
    // returns, so callers assert on it before they look inside.
    template <class Details>
    std::optional<OpcUAHistoryReadResponse> Read(Details const& details, std::vector<OpcUATypeHistoryReadValueId> items,
                                                 int32_t timestamps = 0, bool release = false)
    {
        OpcUAHistoryReadRequest request;
        request.m_HistoryReadDetails = OpcUAExtensionObject(details);
        request.m_TimestampsToReturn = timestamps;
        request.m_ReleaseContinuationPoints = release;
        request.m_NodesToRead.assign(items.begin(), items.end());
        return client.Call<OpcUAHistoryReadResponse>(request);
    }

    // What the history reader itself gives for the request.
    std::vector<std::string> Expected(auto const& details, uint32_t timestamps, std::optional<uint32_t> aggregate = {})
    {
        // A new reader for each call keeps one request's results out of the next. It works on the
        // table directly, with no server, session or page limit of the service in between.
        HistoricDataReadProcessor processor;
        processor.SetHistoricDataTable(table);
        // Only a processed read takes an aggregate. The choice has to be made at compile time, as
        // the two calls take different arguments and just one of them fits the type of details.
        if constexpr (std::is_same_v<std::decay_t<decltype(details)>, OpcUATypeReadProcessedDetails>)
            processor.ProcessOpcUARequest(details, aggregate.value_or(0));
        else
            processor.ProcessOpcUARequest(details);
        OpcUATypeHistoryData data;
        processor.GetOpcUAHistoryData(timestamps, data);
        // The reader lists a raw read earliest first whatever its direction, so the list is turned
        // round for a backwards one. Raw(0, At(2.5)) over records at 1, 2, 2.5 and 3 s gives 1, 2,
        // 2.5 here and is returned as 2.5, 2, 1. An end of 0 means no end, not an early one, so
        // Raw(At(1), 0) keeps its order.
        std::vector<std::string> values = Encoded(data);
        // A raw read backwards returns the newest first.
        if constexpr (std::is_same_v<std::decay_t<decltype(details)>, OpcUATypeReadRawModifiedDetails>)
            if (details.m_StartTime == 0 || (details.m_EndTime != 0 && details.m_EndTime < details.m_StartTime))
                std::reverse(values.begin(), values.end());
        return values;
    }
};

TEST_F(HistoryRead, Refusals)
{
    Write({1, 2, 3});
    OpcUANodeId const average(0, 2342);
    OpcUATypeHistoryReadValueId xml = Item(flow);
    xml.m_DataEncoding = OpcUAQualifiedName(0, "Default XML");
    OpcUATypeHistoryReadValueId badRange = Item(flow);
    // The range runs from a higher index to a lower one, which makes it invalid before any value
    // is looked at.
    badRange.m_IndexRange = OpcUAString("2:1");
    OpcUATypeReadRawModifiedDetails modified = Raw(At(1), At(3));
    modified.m_IsReadModified = true;
    OpcUAServiceFault notDetails;

    // A request is refused either as a whole or node by node. In the first case serviceResult is
    // bad and statuses is empty, as the response then has no results; in the second serviceResult
    // is Good and statuses has one entry for each node, in request order.
    struct Case {
        char const* what;
        std::optional<OpcUAHistoryReadResponse> response;
        uint32_t serviceResult;
        std::vector<uint32_t> statuses;
    };
    // The requests are sent while this array is initialised, in the order written, and the loop
    // below only checks the answers. In the per-node raw case the times are invalid for all four
    // nodes, yet only the node with history reports that: the node is checked before the times. In
    // the aggregates case the same identifier in namespace 2 is refused, so the namespace counts
    // too.
    Case const cases[] = {
        {"timestampsToReturn Neither", Read(Raw(At(1), At(3)), {Item(flow)}, 3), Status::Bad_TimestampsToReturnInvalid, {}},
        {"timestampsToReturn negative", Read(Raw(At(1), At(3)), {Item(flow)}, -1), Status::Bad_TimestampsToReturnInvalid, {}},
        {"no nodes", Read(Raw(At(1), At(3)), {}), Status::Bad_NothingToDo, {}},
        {"details of another type", Read(notDetails, {Item(flow)}), History::Bad_HistoryOperationInvalid, {}},
        {"one aggregate for two nodes", Read(Processed(At(0), At(4), 1000, {average}), {Item(flow), Item(flow)}),
         History::Bad_AggregateListMismatch, {}},
        {"raw, per node",
         Read(Raw(0, 0), {Item(flow), Item(folder), Item(OpcUANodeId(1, "Nowhere")), Item(OpcUANodeId(9, 1))}),
         Status::Good,
         {History::Bad_InvalidArgument, History::Bad_HistoryOperationUnsupported, Status::Bad_NodeIdUnknown,
          Status::Bad_NodeIdUnknown}},
        {"read modified", Read(modified, {Item(flow)}), Status::Good, {History::Bad_HistoryOperationUnsupported}},
        {"encoding, range, folder beside a good node",
         Read(Raw(At(1), At(3)), {xml, badRange, Item(folder), Item(OpcUANodeId(0, 2253)), Item(flow)}), Status::Good,
         {Status::Bad_DataEncodingInvalid, Status::Bad_IndexRangeInvalid, History::Bad_HistoryOperationUnsupported,
          History::Bad_HistoryOperationUnsupported, Status::Good}},
        {"aggregates",
         Read(Processed(At(0), At(4), 1000, {OpcUANodeId(0, 2343), OpcUANodeId(2, 2342), average}),
              {Item(flow), Item(flow), Item(flow)}),
         Status::Good,
         {History::Bad_AggregateNotSupported, History::Bad_AggregateNotSupported, Status::Good}},
        {"processed with equal start and end", Read(Processed(At(2), At(2), 1000, {average}), {Item(flow)}),
         Status::Good, {History::Bad_InvalidArgument}},
        {"processed without an end", Read(Processed(At(2), 0, 1000, {average}), {Item(flow)}), Status::Good,
         {History::Bad_InvalidArgument}},
        {"a negative processing interval", Read(Processed(At(0), At(4), -1, {average}), {Item(flow)}),
         Status::Good, {History::Bad_InvalidArgument}},
        {"a continuation point on a processed read",
         Read(Processed(At(0), At(4), 1000, {average}), {Item(flow, OpcUAByteString({1, 2, 3}))}), Status::Good,
         {Status::Bad_ContinuationPointInvalid}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.response);
        EXPECT_EQ(c.response->m_ResponseHeader.m_ServiceResult, c.serviceResult);
        // The size must match before the loop indexes m_Results by the positions of statuses.
        ASSERT_EQ(c.response->m_Results.size(), c.statuses.size());
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            EXPECT_EQ(c.response->m_Results[i].m_StatusCode, c.statuses[i]) << "node " << i;
            // Values must be there exactly when the status is Good, so a refused node may not
            // carry data, and a good node may not come back empty beside refused ones.
            EXPECT_EQ(ValuesOf(c.response->m_Results[i]).empty(), c.statuses[i] != Status::Good) << "node " << i;
        }
    }
}

TEST_F(HistoryRead, ValuesAreTheHistoryReadersOwn)
{
    Write({1, 2, 2.5, 3});
    OpcUATypeReadAtTimeDetails atTime;
    // The four times fall before the first record, on a record, between the records at 2 s and 2.5
    // s, and after the last one.
    atTime.m_ReqTimes = {At(0.5), At(2), At(2.25), At(9)};
    // Four intervals of a second from 0.5 s to 3.75 s: the last is short.
    OpcUATypeReadProcessedDetails const average = Processed(At(0.5), At(3.75), 1000, {OpcUANodeId(0, 2342)});
    struct Case {
        char const* what;
        std::optional<OpcUAHistoryReadResponse> response;
        std::vector<std::string> expected;
    };
    // Each row uses the same details and timestamps value for the request and for Expected. Change
    // one without the other and the encodings differ, since they include the timestamps.
    Case const cases[] = {
        {"raw forwards with bounds", Read(Raw(At(0.5), At(2.75), 0, true), {Item(flow)}),
         Expected(Raw(At(0.5), At(2.75), 0, true), 0)},
        {"raw backwards from an end", Read(Raw(0, At(2.5)), {Item(flow)}, 1), Expected(Raw(0, At(2.5)), 1)},
        {"raw, both timestamps", Read(Raw(At(1), At(3)), {Item(flow)}, 2), Expected(Raw(At(1), At(3)), 2)},
        {"average over four intervals", Read(average, {Item(flow)}, 0),
         Expected(average, 0, HistoricDataReadProcessor::AggregateAverage)},
        {"at time", Read(atTime, {Item(flow)}, 2), Expected(atTime, 2)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.response);
        ASSERT_EQ(c.response->m_Results.size(), 1u);
        EXPECT_EQ(c.response->m_Results[0].m_StatusCode, Status::Good);
        EXPECT_TRUE(c.response->m_Results[0].m_ContinuationPoint.IsNull());
        // Two empty lists would compare equal and prove nothing, so the reader must have found
        // something.
        ASSERT_FALSE(c.expected.empty());
        EXPECT_EQ(ValuesOf(c.response->m_Results[0]), c.expected);
    }

    // The loop above shows only that service and reader agree. These checks state the result
    // itself, so a change to the reader that moves both sides together still shows.
    auto bounded = Read(Raw(At(0.5), At(2.75), 0, true), {Item(flow)}, 2);
    ASSERT_TRUE(bounded);
    auto const* data = bounded->m_Results[0].m_HistoryData.GetBodyAs<OpcUATypeHistoryData>();
    ASSERT_NE(data, nullptr);
    // The five values are the missing bound at 0.5 s, the records at 1, 2 and 2.5 s, and the
    // record at 3 s, which serves as the bound for the end at 2.75 s.
    ASSERT_EQ(data->m_DataValues.size(), 5u);
    EXPECT_EQ(data->m_DataValues.front().GetStatus(), OpcUAStatusCode::Bad_BoundNotFound);
    // A bound that was not found carries the requested time, as there is no record whose time it
    // could take.
    EXPECT_EQ(data->m_DataValues.front().GetSourceTimestamp(), At(0.5));
    EXPECT_EQ(data->m_DataValues.back().GetStatus(), Status::Good);
    for (OpcUADataValue const& value : data->m_DataValues) {
        EXPECT_TRUE(value.Has(OpcUADataValue::MaskSourceTimestamp) && value.Has(OpcUADataValue::MaskServerTimestamp));
        EXPECT_EQ(value.GetSourceTimestamp(), value.GetServerTimestamp());
    }
}

// Ten records, six of them at 3 s, read four at a time: each read by its
// continuation point until none comes back. Forwards the pages follow one
// another earliest first; backwards each page is earlier than the one
// before, newest first within it. Either way the pages one after the other
// are the whole read, no value lost or repeated.
TEST_F(HistoryRead, ContinuationPointsPageThroughTheWholeRead)
{
    Write({1, 2, 3, 3, 3, 3, 3, 3, 4, 5});
    struct Case {
        char const* what;
        OpcUATypeReadRawModifiedDetails details;
        std::vector<size_t> pages;
    };
    // Forwards from 1 s to 5 s the pages hold 1, 2, 3, 3, then 3, 3, 3, 3, then 4, 5. The second
    // page starts and ends at the same time, so a time alone could not say where to go on. From
    // 0.5 s to 4.5 s with bounds there are eleven values: a missing bound, nine records and the
    // record at 5 s. One at a time gives ten pages and no empty eleventh, so a full last page
    // comes without a point.
    Case const cases[] = {
        {"forwards", Raw(At(1), At(5), 4), {4, 4, 2}},
        {"backwards", Raw(At(5), At(1), 4), {4, 4, 2}},
        {"backwards from an end", Raw(0, At(5), 4), {4, 4, 2}},
        {"forwards without an end", Raw(At(1), 0, 4), {4, 4, 2}},
        {"forwards with bounds", Raw(At(0.5), At(4.5), 4, true), {4, 4, 3}},
        {"backwards with bounds", Raw(At(4.5), At(0.5), 3, true), {3, 3, 3, 2}},
        {"one at a time", Raw(At(1), At(5), 1), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OpcUATypeReadRawModifiedDetails whole = c.details;
        // A limit of 0 turns the same read into a single answer, which the joined pages must
        // equal.
        whole.m_NumValuesPerNode = 0;
        std::vector<std::string> const expected = Expected(whole, 0);
        std::vector<std::string> paged;
        std::vector<size_t> sizes;
        // A null point makes the first request an ordinary one; after that it holds the point of
        // the page just read.
        OpcUAByteString point;
        do {
            // Each request repeats the details unchanged, because a point sent with other details
            // is refused.
            auto response = Read(c.details, {Item(flow, point)});
            ASSERT_TRUE(response);
            ASSERT_EQ(response->m_Results.size(), 1u);
            ASSERT_EQ(response->m_Results[0].m_StatusCode, Status::Good);
            std::vector<std::string> const page = ValuesOf(response->m_Results[0]);
            sizes.push_back(page.size());
            paged.insert(paged.end(), page.begin(), page.end());
            point = response->m_Results[0].m_ContinuationPoint;
        } while (!point.IsNull() && sizes.size() < 20);
        // Sizes are compared apart from the values: a read cut in the wrong places could still
        // join up to the right list. The loop's stop at 20 pages lies above the ten pages expected
        // at most, so a point that never runs out fails here instead of looping for ever.
        EXPECT_EQ(sizes, c.pages);
        EXPECT_EQ(paged, expected);
    }
}

// The response holds the reader's records and encodes them as it is saved;
// its bytes are those of a response holding the same values as data values,
// the reader's own (GetOpcUAHistoryData), page by page for cut raw reads, and
// so are those of a copy of its HistoryData.
TEST_F(HistoryRead, RecordsEncodeAsTheirDataValues)
{
    Write({1, 2, 3, 3, 3, 4, 5});
    // The second result follows the history data in the buffer, so the comparison also covers what
    // comes after the records and not only the records themselves.
    auto const responseBytes = [](OpcUAExtensionObject const& historyData, OpcUAByteString const& point) {
        OpcUAHistoryReadResponse response;
        response.m_Results.resize(2);
        response.m_Results[0].m_HistoryData = historyData;
        response.m_Results[0].m_ContinuationPoint = point;
        response.m_Results[1].m_StatusCode = History::Bad_HistoryOperationUnsupported;
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        response.SaveUAItem(out);
        std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
        return std::string(reinterpret_cast<char const*>(bytes.get()), out.GetTotalDataSize());
    };
    // No continuation becomes a default byte string, the same as a result without a point, so ends
    // of reads and positions within them can be compared alike.
    auto const pointOf = [](std::optional<OpcUAServiceHistoryRead::RawContinuation> const& next) {
        return next ? OpcUAServiceHistoryRead::SaveContinuationPoint(*next) : OpcUAByteString();
    };
    OpcUATypeReadAtTimeDetails atTime;
    atTime.m_ReqTimes = {At(0.5), At(3), At(4.5), At(9)};
    // The intervals start at 0.5, 1.5, 2.5 and 3.5 s, the last one ending early at 4.25 s. That
    // makes four results, as many as atTime has times, which is why one size check serves both
    // kinds of read.
    OpcUATypeReadProcessedDetails const average = Processed(At(0.5), At(4.25), 1000, {OpcUANodeId(0, 2342)});

    for (uint32_t timestamps : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "timestampsToReturn " << timestamps);
        struct RawCase {
            char const* what;
            OpcUATypeReadRawModifiedDetails details;
        };
        // With both bounds missing, the paged forwards read has nine values for seven records, so
        // at two a page its last page holds one. The backwards read has six values and fills its
        // pages exactly. The range from 7 s to 8 s lies after the last record and covers a body
        // without values.
        RawCase const raws[] = {
            {"raw whole with bounds", Raw(At(0.5), At(6), 0, true)},
            {"raw of nothing", Raw(At(7), At(8))},
            {"raw forwards in pages", Raw(At(0.5), At(6), 2, true)},
            {"raw backwards in pages", Raw(0, At(4), 2)},
        };
        for (RawCase const& c : raws) {
            SCOPED_TRACE(c.what);
            // Empty for the first page, which is passed on as a null pointer; later it holds the
            // position both calls below start from.
            std::optional<OpcUAServiceHistoryRead::RawContinuation> from;
            int pages = 0;
            do {
                OpcUAExtensionObject records;
                std::optional<OpcUAServiceHistoryRead::RawContinuation> next;
                OpcUAServiceHistoryRead::ReadRawPage(c.details, from ? &*from : nullptr, timestamps, table, records,
                                                     next);
                OpcUATypeHistoryData values;
                std::optional<OpcUAServiceHistoryRead::RawContinuation> valuesNext;
                // The same page is read again from the same position, this time into plain data
                // values. Both calls must use from and not next, or they would read different
                // pages.
                OpcUAServiceHistoryRead::ReadRawPage(c.details, from ? &*from : nullptr, timestamps, table, values,
                                                     valuesNext);
                ASSERT_EQ(pointOf(next), pointOf(valuesNext));
                std::string const expected = responseBytes(OpcUAExtensionObject(values), pointOf(valuesNext));
                EXPECT_EQ(responseBytes(records, pointOf(next)), expected) << "page " << pages;
                ASSERT_NE(records.GetBody(), nullptr);
                // Building the extension object from the body itself makes a copy, whose bytes are
                // checked after those of the original have already been saved once.
                EXPECT_EQ(responseBytes(OpcUAExtensionObject(*records.GetBody()), pointOf(next)), expected)
                    << "page " << pages;
                // The position moves on only after both forms of the page have been compared. The
                // page count then ends the loop if a read keeps giving positions.
                from = next;
            } while (from && ++pages < 10);
        }

        // Processed and at-time reads: all the reader's results.
        for (int kind : {0, 1}) {
            SCOPED_TRACE(kind == 0 ? "average" : "at time");
            // Each call makes and runs a new reader, because SetHistoryRecords takes the one it is
            // given: one goes for the data values and another for the records.
            auto read = [&] {
                auto reader = std::make_unique<HistoricDataReadProcessor>();
                reader->SetHistoricDataTable(table);
                if (kind == 0)
                    reader->ProcessOpcUARequest(average, HistoricDataReadProcessor::AggregateAverage);
                else
                    reader->ProcessOpcUARequest(atTime);
                return reader;
            };
            OpcUATypeHistoryData values;
            read()->GetOpcUAHistoryData(timestamps, values);
            ASSERT_EQ(values.m_DataValues.size(), 4u);
            OpcUAExtensionObject records;
            OpcUAServiceHistoryRead::SetHistoryRecords(records, read(), timestamps);
            EXPECT_EQ(responseBytes(records, OpcUAByteString()),
                      responseBytes(OpcUAExtensionObject(values), OpcUAByteString()));
        }
    }
}

// The value comes in as a long long, which ends at 2^63 - 1. The ULINT cases lie above that and
// are therefore built with CValue directly.
CValue Typed(long long value, ElementaryType type)
{
    CValue typed;
    typed.SetInteger(value, type);
    return typed;
}

// The whole response is saved, not just the history data, because records are encoded in the
// course of saving the response that holds them.
std::string SavedResponse(OpcUAExtensionObject const& historyData)
{
    OpcUAHistoryReadResponse response;
    response.m_Results.resize(1);
    response.m_Results[0].m_HistoryData = historyData;
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    response.SaveUAItem(out);
    std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
    return std::string(reinterpret_cast<char const*>(bytes.get()), out.GetTotalDataSize());
}

// A history index of its own, without a server.
struct TypedHistory : ::testing::Test {
    // The order of these members matters. The index keeps its files in dir and is given a pointer
    // to errors, so it is declared last and destroyed first, while both still exist.
    ZVTestTempDir dir;
    HistoricTableErrorSummary errors;
    CHistoricDataIndex index {ZVFileSystem::GetInstance(), &errors, nullptr};

    void SetUp() override { ASSERT_TRUE(index.InitialiseHistoricData(CZVFilePath(dir.Path()))); }
};

// Records of every type history keeps encode as the reader's own data
// values: the fixed-size numbers, which the response writes itself, at their
// extremes, strings and types without a variant of their own, good and bad
// qualities, and missing bounds and times before the history (no value).
TEST_F(TypedHistory, RecordsOfEveryTypeEncodeAsTheirDataValues)
{
    // Results are compared as bytes, so NaN, which as a number is not even equal to itself, can
    // stand among the cases, and -0.0 is told apart from 0.0.
    float const floatNaN = std::numeric_limits<float>::quiet_NaN();
    double const doubleNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* name;
        ElementaryType type;
        std::vector<CValue> values;
    };
    Case const cases[] = {
        {"BOOL", ET_BOOL, {CValue(true), CValue(false), CValue(true)}},
        {"SINT", ET_SINT, {Typed(-128, ET_SINT), Typed(127, ET_SINT), Typed(-1, ET_SINT)}},
        {"USINT", ET_USINT, {Typed(0, ET_USINT), Typed(255, ET_USINT)}},
        {"BYTE", ET_BYTE, {Typed(0xA5, ET_BYTE)}},
        {"INT", ET_INT, {Typed(-32768, ET_INT), Typed(32767, ET_INT), Typed(-2, ET_INT)}},
        {"UINT", ET_UINT, {Typed(65535, ET_UINT), Typed(1, ET_UINT)}},
        {"WORD", ET_WORD, {Typed(0x1234, ET_WORD)}},
        {"DINT", ET_DINT, {Typed(INT32_MIN, ET_DINT), Typed(INT32_MAX, ET_DINT), Typed(-3, ET_DINT)}},
        {"UDINT", ET_UDINT, {Typed(UINT32_MAX, ET_UDINT), Typed(0x80000000LL, ET_UDINT)}},
        {"DWORD", ET_DWORD, {Typed(0xDEADBEEF, ET_DWORD)}},
        {"LINT", ET_LINT, {Typed(INT64_MIN, ET_LINT), Typed(INT64_MAX, ET_LINT), Typed(-4, ET_LINT)}},
        {"ULINT", ET_ULINT, {CValue(~0ULL, ET_ULINT), CValue(1ULL << 63, ET_ULINT)}},
        {"LWORD", ET_LWORD, {CValue(0x0123456789ABCDEFULL, ET_LWORD)}},
        {"REAL", ET_REAL,
         {CValue(-0.0f), CValue(std::numeric_limits<float>::max()), CValue(floatNaN),
          CValue(-std::numeric_limits<float>::infinity()), CValue(std::numeric_limits<float>::denorm_min())}},
        {"LREAL", ET_LREAL,
         {CValue(-0.0), CValue(std::numeric_limits<double>::lowest()), CValue(doubleNaN),
          CValue(std::numeric_limits<double>::infinity()), CValue(std::numeric_limits<double>::denorm_min())}},
        {"STRING", ET_STRING, {CValue("", ET_STRING), CValue("Pump \xC3\xA4 3", ET_STRING)}},
        {"WSTRING", ET_WSTRING, {CValue(std::string("\xE2\x82\xAC rate")), CValue(std::string("x"))}},
        {"DATE_AND_TIME", ET_DATE_AND_TIME, {CValue(1700000000123LL, ET_DATE_AND_TIME)}},
        {"TIME", ET_TIME, {CValue(1500LL, ET_TIME)}},
    };
    // Each type's values at 1, 2, 3 ... s, every second one of bad quality.
    std::vector<CHistoricDataTable*> tables;
    for (Case const& c : cases) {
        uint32_t id = 0;
        // The pointer stays in use after this loop and is given back by the Release at the end of
        // the test. The tables are kept in the order of cases, so the same index finds a type and
        // its table.
        CHistoricDataTable* typed = index.AddHistoricTag(std::string("Typed.") + c.name, c.type, id);
        ASSERT_NE(typed, nullptr) << c.name;
        tables.push_back(typed);
        for (size_t i = 0; i < c.values.size(); ++i) {
            std::vector<unsigned char> record;
            // The quality goes by the zero-based index while the time is one more: the values at 1
            // s and 3 s get 192, the one at 2 s gets 0. A type with a single value therefore has
            // only a good record.
            ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(c.type, c.values[i], i % 2 == 0 ? 192 : 0,
                                                                      At(double(i + 1)), record))
                << c.name;
            typed->WriteNewRecord(At(double(i + 1)), record.data());
        }
    }
    index.FlushData();
    for (size_t n = 0; n < std::size(cases); ++n) {
        Case const& c = cases[n];
        CHistoricDataTable* typed = tables[n];
        SCOPED_TRACE(c.name);
        // One second after the last record: BOOL has records at 1, 2 and 3 s, so this is 4, and a
        // raw read up to it finds no record for its end bound.
        double const after = double(c.values.size()) + 1;
        OpcUATypeReadAtTimeDetails atTime;
        atTime.m_ReqTimes = {At(0.5), At(1), At(1.5), At(after)};
        for (uint32_t timestamps : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "timestampsToReturn " << timestamps);
            for (bool raw : {true, false}) {
                SCOPED_TRACE(raw ? "raw with bounds" : "at time");
                auto reader = std::make_unique<HistoricDataReadProcessor>();
                reader->SetHistoricDataTable(typed);
                if (raw)
                    reader->ProcessOpcUARequest(Raw(At(0.5), At(after), 0, true));
                else
                    reader->ProcessOpcUARequest(atTime);
                OpcUATypeHistoryData values;
                reader->GetOpcUAHistoryData(timestamps, values);
                // A raw read gives every record plus two missing bounds, so BOOL has 3 + 2 = 5
                // values. An at-time read gives one value for each requested time, found or not,
                // hence 4 for every type.
                ASSERT_EQ(values.m_DataValues.size(), raw ? c.values.size() + 2 : 4u);
                OpcUAExtensionObject records;
                // The reader is given away here, so its data values had to be taken before this
                // line, and it must not be used after it.
                OpcUAServiceHistoryRead::SetHistoryRecords(records, std::move(reader), timestamps);
                EXPECT_EQ(SavedResponse(records), SavedResponse(OpcUAExtensionObject(values)));
            }
        }
    }
    // The readers and the record bodies built on these tables have gone out of scope with the
    // loops above, so nothing still reads a table when it is released.
    for (CHistoricDataTable* typed : tables)
        typed->Release();
}

TEST_F(HistoryRead, ContinuationPointsThatDoNotGoOn)
{
    Write({1, 2, 3, 4, 5, 6});
    // Six records at two a page: the first answer holds those at 1 s and 2 s and must come with a
    // point, which the cases below then misuse.
    OpcUATypeReadRawModifiedDetails const details = Raw(At(1), At(6), 2);
    auto first = Read(details, {Item(flow)});
    ASSERT_TRUE(first);
    OpcUAByteString const point = first->m_Results[0].m_ContinuationPoint;
    ASSERT_FALSE(point.IsNull());
    // The top bit of the point's last byte: a point the server never gave.
    std::vector<uint8_t> altered = point.GetBytes();
    altered.back() ^= 0x80;
    std::vector<uint8_t> const cut(point.GetBytes().begin(), point.GetBytes().end() - 1);
    OpcUATypeReadRawModifiedDetails otherLimit = details;
    otherLimit.m_NumValuesPerNode = 3;
    OpcUASessionTestClient other(harness.Port());
    OpcUAHistoryReadRequest fromOtherSession;
    fromOtherSession.m_HistoryReadDetails = OpcUAExtensionObject(details);
    fromOtherSession.m_NodesToRead = {Item(flow, point)};
    // Sent before the point's own session uses it again, so the refusal comes from the session
    // being another one and not from the point being used up.
    auto const otherSession = other.Call<OpcUAHistoryReadResponse>(fromOtherSession);

    struct Case {
        char const* what;
        std::optional<OpcUAHistoryReadResponse> response;
        uint32_t status;
    };
    // The node named with a trailing space is an unknown node, and that is reported rather than
    // the point: the node is checked first. Releasing answers Good for both of its items,
    // including the one without a point, and gives neither values nor a new point.
    Case const cases[] = {
        {"one bit altered", Read(details, {Item(flow, OpcUAByteString(altered))}), Status::Bad_ContinuationPointInvalid},
        {"cut short", Read(details, {Item(flow, OpcUAByteString(cut))}), Status::Bad_ContinuationPointInvalid},
        {"for another node", Read(details, {Item(OpcUANodeId(1, "Plant.Flow.Value "), point)}), Status::Bad_NodeIdUnknown},
        {"with other details", Read(otherLimit, {Item(flow, point)}), Status::Bad_ContinuationPointInvalid},
        {"from another session", otherSession, Status::Bad_ContinuationPointInvalid},
        {"released", Read(details, {Item(flow, point), Item(flow)}, 0, true), Status::Good},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.response);
        EXPECT_EQ(c.response->m_ResponseHeader.m_ServiceResult, Status::Good);
        // Without this check an empty list of results would pass the inner loop unnoticed. The
        // loop is needed because the release case has two results.
        ASSERT_FALSE(c.response->m_Results.empty());
        for (OpcUATypeHistoryReadResult const& result : c.response->m_Results) {
            EXPECT_EQ(result.m_StatusCode, c.status);
            EXPECT_TRUE(ValuesOf(result).empty());
            EXPECT_TRUE(result.m_ContinuationPoint.IsNull());
        }
    }
    // A point is valid once: refused or released, it is used up.
    auto second = Read(details, {Item(flow, point)});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->m_Results[0].m_StatusCode, Status::Bad_ContinuationPointInvalid);
    EXPECT_TRUE(ValuesOf(second->m_Results[0]).empty());
}

// A point made for a node whose history has since gone is checked like a
// request for that node.
TEST_F(HistoryRead, ContinuationPointOfANodeWithoutHistory)
{
    // The point is put together by hand because the server gives none for this node: reads of it
    // are refused. The times and the limit match those of the request, leaving the node as the
    // reason for the refusal.
    OpcUAServiceHistoryRead::RawContinuation made;
    made.m_SessionNumber = 1;
    made.m_NodeId = folder;
    made.m_StartTime = At(1);
    made.m_EndTime = At(6);
    made.m_NumValuesPerNode = 2;
    made.m_LastTime = At(2);
    made.m_CountAtLastTime = 1;
    auto response = Read(Raw(At(1), At(6), 2), {Item(folder, OpcUAServiceHistoryRead::SaveContinuationPoint(made))});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->m_Results[0].m_StatusCode, History::Bad_HistoryOperationUnsupported);
}

TEST_F(HistoryRead, SessionCountsTheRequests)
{
    ASSERT_TRUE(Read(Raw(At(1), At(2)), {Item(flow)}));
    // This request names no nodes and is refused as a whole, but it reached the session and counts
    // like the first, which makes the total 2.
    ASSERT_TRUE(Read(Raw(At(1), At(2)), {}));
    OpcUASession* session = harness.UAServer()->FindSession(client.m_Token);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetSessionDiagnostics().m_HistoryReadCount.m_TotalCount, 2u);
    // FindSession's result has to be given back with Release once the count has been read.
    session->Release();
}

TEST_F(HistoryRead, AggregateFunctionsBrowseToTheSupportedAggregates)
{
    OpcUABrowseRequest browse;
    // Both nodes go into one request, and each must list the same aggregates.
    for (uint32_t node : {2997u, 11201u}) {
        OpcUABrowseDescription description;
        description.m_NodeId = OpcUANodeId(0, node);
        description.m_ReferenceTypeId = OpcUANodeId(0, OpcUAStandardNodeId::HasComponent);
        description.m_BrowseDirection = OpcUABrowseDescription::BrowseForward;
        description.m_ResultMask = 0x3F;
        browse.m_NodesToBrowse.push_back(description);
    }
    auto response = client.Call<OpcUABrowseResponse>(browse);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->m_Results.size(), 2u);
    // The lists are compared in order and not as sets, so a reordered, repeated or extra aggregate
    // fails as much as a lost one. The order is not numeric: 2352 stands before 2346. 2343, which
    // a processed read refuses, is not among them.
    std::vector<uint32_t> const expected {2341, 2342, 2344, 2352, 2346, 2347, 2350, 2357, 2358, 2359};
    for (OpcUABrowseResult const& result : response->m_Results) {
        std::vector<uint32_t> ids;
        for (OpcUAReferenceDescription const& reference : result.GetReferences()) {
            ids.push_back(reference.m_NodeId.GetNumericId());
            EXPECT_EQ(reference.m_TypeDefinition, OpcUANodeId(0, 2340));
            EXPECT_EQ(reference.m_NodeClass, NodeClassObject);
            EXPECT_FALSE(reference.m_BrowseName.GetName().IsNullOrEmpty());
        }
        EXPECT_EQ(ids, expected);
    }
}

} // namespace ZV_TEST_FILE_ID
