/*
 * Drives the history requests of a running server: type 50 resolves tag names to history ids, 51
 * reads records by id and 52 replaces a tag's history. Helpers build the request bodies and parse
 * the replies field by field, so their order of fields has to match what the server reads and
 * writes. Some tests send over a FramingClient connection, others run the handler on a direct
 * link, where the read error, the result and the rights of the user can be checked. Reads need an
 * id, so a test first validates the name "Energy" and then reads with the id it got.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "ClientReq.h"
#include "HisdataReadRequest.h"
#include "HisdataValidateNameReply.h"
#include "NativeTestSupport.h"
#include "RunningDatabaseServer.h"
#include "SecuritySettingsAccessRights.h"
#include "Value.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// Timestamp ticks in one second, so one tick is 100 ns. Times are kept as long long ticks and
// become CZVTimestamp only in a request.
constexpr long long Second = 10000000;

struct Vqt {
    CValue value;
    uint16_t quality;
    long long time;
};

// A record of a read reply.
struct ReadRecord {
    long long time = 0;
    uint16_t quality = 0;
    double value = 0;

    bool operator==(ReadRecord const& other) const
    {
        return time == other.time && quality == other.quality && value == other.value;
    }
};

// What one read of a request was answered with. When valid is false the reply carries nothing more
// for that read, so available and records keep their defaults, which the tests compare against.
struct ReadResult {
    uint32_t callIndex = 0;
    bool valid = false;
    // The records the read could have given, not those it sent: a read limited to 2 of 3 stored
    // values has 3 here and two records.
    uint32_t available = 0;
    std::vector<ReadRecord> records;
};

// Body of a load: name, type, number of values, then value, quality and time of each. With no
// values the body ends in the four bytes of the count, which the limits test cuts off to put in a
// count of its own.
Bytes LoadBody(std::string const& name, uint8_t type, std::vector<Vqt> const& values)
{
    BinaryOutputBuffer out = RequestBody();
    out << name << type << static_cast<uint32_t>(values.size());
    for (Vqt const& vqt : values) {
        vqt.value.SaveValue(RunningLinkVersion, out);
        out << vqt.quality << CZVTimestamp(vqt.time);
    }
    return BufferBytes(out);
}

Bytes ReadBody(std::vector<CHisdataReadRequest> const& requests)
{
    BinaryOutputBuffer out = RequestBody();
    out << static_cast<uint32_t>(requests.size());
    for (CHisdataReadRequest const& request : requests)
        request.SaveReadRequest(RunningLinkVersion, out);
    return BufferBytes(out);
}

// Takes a read reply apart. The number of results comes from the reply itself, so callers check
// the size before they index. The kind of each record is read only to get past it, and values are
// taken as LREAL, which fits the loads of these tests.
std::vector<ReadResult> ParseRead(Bytes const& reply)
{
    ReplyInput in(reply);
    uint32_t count = 0;
    in >> count;
    std::vector<ReadResult> results(count);
    for (ReadResult& result : results) {
        in >> result.callIndex >> result.valid;
        if (!result.valid)
            continue;
        uint32_t sent = 0;
        in >> result.available >> sent;
        for (uint32_t i = 0; i < sent; ++i) {
            ReadRecord record;
            uint16_t kind = 0;
            CValue value;
            CZVTimestamp time;
            in >> time >> record.quality >> kind;
            record.time = time.GetValue();
            value.LoadValue(RunningLinkVersion, in);
            record.value = value.GetLREAL();
            result.records.push_back(record);
        }
    }
    // Bytes left over would mean that the layout read here is not the one the server wrote.
    EXPECT_TRUE(in.IsEOF());
    return results;
}

struct HistoryRequests : ::testing::Test, RunningDatabaseServer {
    uint32_t sequence = 10;
    // A whole second, one hour back, so that the offsets of up to 100 s used below still lie in
    // the past. At a clock of 36005.7 s the division drops the fraction to 36005 s, and base is
    // 32405 s.
    long long const base = CZVTimestamp::UTCNow().GetValue() / Second * Second - 3600 * Second;

    std::vector<CHisdataValidateNameReply> Validate(FramingClient& client, std::list<std::string> const& names)
    {
        BinaryOutputBuffer out = RequestBody();
        out << names;
        Bytes const reply = Request(client, sequence, 50, BufferBytes(out));
        ReplyInput in(reply);
        uint32_t count = 0;
        in >> count;
        std::vector<CHisdataValidateNameReply> replies(count);
        for (CHisdataValidateNameReply& one : replies)
            one.LoadValidateNameReply(RunningLinkVersion, in);
        EXPECT_TRUE(in.IsEOF());
        return replies;
    }

    // The id reads have to name, or 0 if there is not exactly one reply. A name without history
    // also has id 0, so a caller need only test for 0.
    uint32_t EnergyId(FramingClient& client)
    {
        std::vector<CHisdataValidateNameReply> const replies = Validate(client, {"Energy"});
        return replies.size() == 1 ? replies[0].m_ServerHistoricId : 0;
    }

    // A read of the 100 s from base, the window that holds the values the tests load. numValues 0
    // sets no limit.
    CHisdataReadRequest Raw(uint32_t callIndex, uint32_t id, unsigned numValues, bool reverse) const
    {
        return CHisdataReadRequest(callIndex, id, CZVTimestamp(base), CZVTimestamp(base + 100 * Second), numValues,
                                   reverse, false);
    }

    // The records expected for values loaded at these seconds after base, with the quality 192 the
    // loads use. seconds needs at least as many entries as values.
    std::vector<ReadRecord> Records(std::vector<double> const& values, std::vector<int> const& seconds) const
    {
        std::vector<ReadRecord> records;
        for (size_t i = 0; i < values.size(); ++i)
            records.push_back({base + seconds[i] * Second, 192, values[i]});
        return records;
    }
};

TEST_F(HistoryRequests, ValidateNamesResolvesHistoricTagsAndOnlyThem)
{
    FramingClient client;
    Connect(client);
    std::vector<CHisdataValidateNameReply> const replies = Validate(client, {"Energy", "Nothing", "Level"});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].m_Status, CHisdataValidateNameReply::StatusHistoricItem);
    EXPECT_NE(replies[0].m_ServerHistoricId, 0u);
    EXPECT_EQ(replies[0].m_DataType, ET_LREAL);
    // The replies keep the order of the names asked for, and a name that does not resolve still
    // takes its place.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(replies[i].m_Status, CHisdataValidateNameReply::StatusNotHistoricItem) << i;
        EXPECT_EQ(replies[i].m_ServerHistoricId, 0u) << i;
    }
}

// A load replaces the history and is flushed before the reply: the reads
// that follow at once see exactly the loaded values, forward oldest first,
// reverse newest first, each limited to the count asked for.
TEST_F(HistoryRequests, ALoadIsReadBackAtOnceForwardAndReverse)
{
    FramingClient client;
    Connect(client);
    uint32_t const id = EnergyId(client);
    ASSERT_NE(id, 0u);
    // Lies inside the window read below: had the second load added to the history instead of
    // replacing it, the reads would find four values, not three.
    std::vector<Vqt> const first {{CValue(9.0), 192, base + 5 * Second}};
    EXPECT_TRUE(Request(client, sequence, 52, LoadBody("Energy", ET_LREAL, first)).empty());
    std::vector<Vqt> const values {{CValue(1.5), 192, base + 10 * Second},
                                   {CValue(2.5), 192, base + 20 * Second},
                                   {CValue(3.5), 192, base + 30 * Second}};
    EXPECT_TRUE(Request(client, sequence, 52, LoadBody("Energy", ET_LREAL, values)).empty());

    // Four reads in one request, told apart by callIndex. The last names an id that has no
    // history, and must come back as not valid without spoiling the other three.
    std::vector<ReadResult> const results = ParseRead(Request(
        client, sequence, 51,
        ReadBody({Raw(7, id, 0, false), Raw(8, id, 0, true), Raw(9, id, 2, true), Raw(10, id + 1000, 0, false)})));
    ASSERT_EQ(results.size(), 4u);
    struct Expected {
        uint32_t callIndex;
        bool valid;
        uint32_t available;
        std::vector<ReadRecord> records;
    } const expected[] = {
        {7, true, 3, Records({1.5, 2.5, 3.5}, {10, 20, 30})},
        {8, true, 3, Records({3.5, 2.5, 1.5}, {30, 20, 10})},
        {9, true, 3, Records({3.5, 2.5}, {30, 20})},
        {10, false, 0, {}},
    };
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].callIndex, expected[i].callIndex);
        EXPECT_EQ(results[i].valid, expected[i].valid) << i;
        EXPECT_EQ(results[i].available, expected[i].available) << i;
        EXPECT_EQ(results[i].records, expected[i].records) << i;
    }

    // A load without values empties the history but keeps the tag's id: the read stays valid and
    // has no records.
    EXPECT_TRUE(Request(client, sequence, 52, LoadBody("Energy", ET_LREAL, {})).empty());
    std::vector<ReadResult> const emptied = ParseRead(Request(client, sequence, 51, ReadBody({Raw(1, id, 0, false)})));
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_TRUE(emptied[0].valid);
    EXPECT_TRUE(emptied[0].records.empty());
}

TEST_F(HistoryRequests, RequestsBeyondTheirLimitsCannotBeRead)
{
    CClientLink* link = DirectLink("anna", CSecuritySettingsAccessRights::Full);
    auto count = [](uint32_t n) {
        BinaryOutputBuffer out = RequestBody();
        out << n;
        return BufferBytes(out);
    };
    Bytes typeOnly = LoadBody("Energy", ET_LREAL, {});
    // Drops the count of zero, leaving name and type, so that another count can follow.
    typeOnly.resize(typeOnly.size() - 4);
    Bytes tooManyValues = typeOnly;
    // No values follow this count, so the refusal has to come from the number alone.
    for (uint8_t byte : count(1048576))
        tooManyValues.push_back(byte);
    // The count here is zero, which leaves the type as the only thing to refuse.
    Bytes composite = LoadBody("Energy", ET_COMPOSITE, {});
    struct Case {
        uint16_t type;
        Bytes body;
        char const* error;
    } const cases[] = {
        {50, count(65536), "too many strings"},
        {51, count(4096), "too many items"},
        {52, tooManyValues, "too many VQT values"},
        {52, composite, "invalid data type"},
    };
    for (Case const& c : cases) {
        HandledRequest const handled = RunHandler(link, c.type, c.body);
        EXPECT_FALSE(handled.read) << c.error;
        EXPECT_EQ(handled.readError, c.error);
    }

    // At the limit: 4,095 reads, each answered (no table: not valid).
    std::vector<CHisdataReadRequest> const reads(4095, Raw(1, 99999, 0, false));
    // One read fewer than the 4,096 refused above.
    HandledRequest const served = RunHandler(link, 51, ReadBody(reads));
    ASSERT_EQ(served.result, ClientRequestComplete);
    EXPECT_EQ(ParseRead(served.reply).size(), 4095u);
}

TEST_F(HistoryRequests, ATooLargeReadClosesTheConnection)
{
    FramingClient client;
    Connect(client);
    BinaryOutputBuffer out = RequestBody();
    out << 4096u;
    // Sent without waiting for a reply, as the server closes the link instead of answering.
    ASSERT_TRUE(client.SendRequest(++sequence, 51, BufferBytes(out)));
    ReadStatus const status = client.WaitClosed();
    // The end of a TCP connection can reach the client as an orderly close or as a reset, so both
    // pass.
    EXPECT_TRUE(status == ReadStatus::Closed || status == ReadStatus::Reset);
    EXPECT_TRUE(harness.log.Has("too many items"));
}

// Replacing history takes the Configure right: a client without it is
// refused (the link closes with the reason logged) and the history stays.
// So does a load of a type history cannot store, as the reply could not
// tell the client that nothing was loaded.
TEST_F(HistoryRequests, ARefusedLoadClosesTheLinkAndErasesNothing)
{
    CClientLink* configurer = DirectLink("anna", CSecuritySettingsAccessRights::Full);
    // Every right but Configure, so a refusal can only be due to that one.
    CClientLink* operatorLink =
        DirectLink("bob", CSecuritySettingsAccessRights::Full & ~CSecuritySettingsAccessRights::Configure);
    std::vector<Vqt> const kept {{CValue(4.0), 192, base + 10 * Second}};
    ASSERT_EQ(RunHandler(configurer, 52, LoadBody("Energy", ET_LREAL, kept)).result, ClientRequestComplete);

    for (char const* name : {"Energy", "NoSuchTag"}) {
        // An empty load would erase the history if it were carried out. The body itself is well
        // formed, so it is read, and the refusal comes when the request is handled.
        HandledRequest const refused = RunHandler(operatorLink, 52, LoadBody(name, ET_LREAL, {}));
        EXPECT_TRUE(refused.read);
        EXPECT_EQ(refused.result, ClientRequestFailure) << name;
        EXPECT_TRUE(harness.log.Has(std::string("Hisdata Load of '") + name + "' refused")) << harness.log.All();
    }
    // Sent by the user who may configure, so it is the type that fails. Its value at 20 s would
    // show in the read below if it were stored.
    std::vector<Vqt> const generic {{CValue(1.0), 192, base + 20 * Second}};
    EXPECT_EQ(RunHandler(configurer, 52, LoadBody("Energy", ET_ANY_ELEMENTARY, generic)).result,
              ClientRequestFailure);
    EXPECT_TRUE(harness.log.Has("Hisdata Load of 'Energy': history cannot keep values of type"));

    FramingClient client;
    Connect(client);
    uint32_t const id = EnergyId(client);
    std::vector<ReadResult> const results =
        ParseRead(Request(client, sequence, 51, ReadBody({Raw(1, id, 0, false)})));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].records, Records({4.0}, {10}));
    std::vector<CHisdataValidateNameReply> const names = Validate(client, {"NoSuchTag"});
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].m_Status, CHisdataValidateNameReply::StatusNotHistoricItem) << "no history was made";
}

} // namespace ZV_TEST_FILE_ID
