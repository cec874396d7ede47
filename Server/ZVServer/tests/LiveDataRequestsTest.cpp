/*
 * Runs live data requests of the native protocol against a server in the test process: data
 * subscriptions, tag browsing, server state and tag-type metadata. The fixture builds a small tag
 * database and lends it to the server; a test then connects a framing client, sends a request body
 * under its type number and checks the reply, field by field or as raw bytes. Values are written
 * straight into the tags' data blocks, so a test decides exactly what changes between two reads.
 * Connect has to come before the first request on a client.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "DataSubscriptionClient.h"
#include "DataSubscriptionServer.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "TagConfigurationAndData.h"
#include "DriverCore.h"
#include "InternalTags.h"
#include "NativeTestSupport.h"
#include "OutputLog.h"
#include "ServerState.h"
#include "ServerStateManager.h"
#include "TagDatabaseSummary.h"
#include "TagList.h"
#include "ValueQualityStatus.h"
#include "ZVTagReferenceFilter.h"
#include "ZVTestTagTree.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The version negotiated on the link also selects how string lengths are coded in the bodies, so
// this one constant goes into Connect, Body, Input and the Load and Save calls. If they differed,
// fields would be read at the wrong places.
constexpr uint16_t LinkVersion = 69;

// A native server over a small tag database: folder "Area" with the
// internal tags Flow and Level (analog) and Pump (digital).
struct LiveData : ::testing::Test {
    // Declared before db, which is constructed with the harness's drivers and the settings and log
    // below. Members are destroyed in reverse order, so these outlive it.
    ServerHarness harness;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString databaseLog;
    std::unique_ptr<CDatabase> db;
    // One counter for the whole fixture, also when a test has two links open.
    uint32_t sequence = 10;

    LiveData()
    {
        // Registered before the database is built on the same drivers object: the tags added below
        // are of this driver's types.
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &databaseLog);
        CDatabaseTagFolder* area = AddTestFolder(*db, *db, "Area");
        AddTestTag(*db, *area, g_InternalAnalog, "Flow");
        AddTestTag(*db, *area, g_InternalAnalog, "Level");
        AddTestTag(*db, *area, g_InternalDigital, "Pump");
        // Set before the server gets the database, so the first read already finds 1.5 and 7.0.
        // Pump gets no value.
        SetAnalog("Area.Flow", 1.5);
        SetAnalog("Area.Level", 7.0);
        // The server gets a plain pointer; the fixture keeps ownership and takes the pointer back
        // in its destructor.
        harness.server.SetTagDatabase(db.get());
    }
    ~LiveData() override
    {
        // The order matters: first the links stop, so that no request is still using the database,
        // then the server lets go of its pointer, and only then is the database destroyed.
        harness.tcp.StopTcpServer();
        harness.server.SetTagDatabase(nullptr);
        db.reset();
    }

    // The value block of an analog tag: time, quality 192, value.
    void SetAnalog(std::string const& name, double value)
    {
        // The name has to be the full name of an existing tag, as the lookup's result is
        // dereferenced directly.
        auto& block = db->FindTagByFullName(name)->GetTagConfigurationAndData().GetData();
        uint16_t const quality = 192;
        // The time fills bytes 0 to 7 and is left as it is. The 2-byte quality follows at 8, so
        // the 8-byte value starts at 10 and ends at 17.
        block.UpdateData(8, reinterpret_cast<uint8_t const*>(&quality), sizeof quality);
        block.UpdateData(10, reinterpret_cast<uint8_t const*>(&value), sizeof value);
    }

    Bytes Request(FramingClient& client, uint16_t type, Bytes const& body)
    {
        return RequestReply(client, sequence, type, body);
    }

    void Connect(FramingClient& client)
    {
        // Fatal assertions need a function returning void, so there is no result to check. A
        // failure here leaves only Connect, not the test that called it.
        ASSERT_TRUE(harness.started);
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port(), LinkVersion));
    }
};

BinaryOutputBuffer Body()
{
    return BinaryOutputBuffer(CClientLink::StringLengthModeForVersion(LinkVersion));
}

struct Input : BinaryInputFromReadOnlyData {
    explicit Input(Bytes const& bytes)
        : BinaryInputFromReadOnlyData(CClientLink::StringLengthModeForVersion(LinkVersion), bytes.data(),
                                      static_cast<unsigned>(bytes.size()))
    {
    }
};

// One Data Subscription Read: the client's request, the ids the reply
// carries (property id -> value), the reply handed back to the client.
std::map<unsigned, CValueQualityStatus> ReadSubscription(LiveData& test, FramingClient& client,
                                                         CDataSubscriptionClient& subscription)
{
    BinaryOutputBuffer out = Body();
    // The subscription id leads the body, ahead of what the client object writes about its
    // properties.
    out << static_cast<uint32_t>(subscription.GetSubscriptionId());
    subscription.SaveSubscriptionRequest(LinkVersion, out);
    Bytes const reply = test.Request(client, 53, BufferBytes(out));
    std::map<unsigned, CValueQualityStatus> values;
    Input in(reply);
    // The reply is a run of pairs, property id then value, closed by the id 0. With nothing to
    // report the 0 comes first and the map stays empty.
    for (;;) {
        unsigned id = 0;
        in >> id;
        if (id == 0)
            break;
        values[id].LoadVQS(LinkVersion, in);
    }
    // The loop has used up the first reader, so the client object gets a new one that starts at
    // the beginning of the same reply.
    Input again(reply);
    subscription.LoadSubscriptionReply(LinkVersion, again);
    return values;
}

TEST_F(LiveData, ASubscriptionSendsItsValuesThenOnlyWhatChanged)
{
    FramingClient client;
    Connect(client);
    CDataSubscriptionClient subscription(7);
    unsigned const flow = subscription.AddAbsoluteProperty("Area.Flow", nullptr, 0);
    unsigned const level = subscription.AddAbsoluteProperty("Area.Level", nullptr, 0);
    // A name without a tag is still given a property id, and the first reply has to carry an entry
    // for it with the status not located.
    unsigned const missing = subscription.AddAbsoluteProperty("Area.Nothing", nullptr, 0);

    auto first = ReadSubscription(*this, client, subscription);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[flow].m_Status, CValueQualityStatus::StatusValid);
    EXPECT_EQ(first[flow].m_Quality, 192);
    EXPECT_EQ(first[flow].m_Value.GetLREAL(), 1.5);
    EXPECT_EQ(first[level].m_Value.GetLREAL(), 7.0);
    EXPECT_EQ(first[missing].m_Status, CValueQualityStatus::StatusNotLocated);

    // Nothing was written since the last read, so not even the missing tag is reported again.
    EXPECT_TRUE(ReadSubscription(*this, client, subscription).empty());

    // Level goes from 7.0 to 8.25 while Flow stays at 1.5: the next reply holds one entry, not
    // three.
    SetAnalog("Area.Level", 8.25);
    auto third = ReadSubscription(*this, client, subscription);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[level].m_Value.GetLREAL(), 8.25);
}

TEST_F(LiveData, LinksKeepTheirOwnSubscriptionsUnderTheSameId)
{
    FramingClient one;
    FramingClient two;
    Connect(one);
    Connect(two);
    // Both links use id 1 on purpose, with different tags, so a mix-up would show as the wrong
    // value.
    CDataSubscriptionClient first(1);
    CDataSubscriptionClient second(1);
    unsigned const flow = first.AddAbsoluteProperty("Area.Flow", nullptr, 0);
    unsigned const level = second.AddAbsoluteProperty("Area.Level", nullptr, 0);
    auto a = ReadSubscription(*this, one, first);
    auto b = ReadSubscription(*this, two, second);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[flow].m_Value.GetLREAL(), 1.5);
    EXPECT_EQ(b[level].m_Value.GetLREAL(), 7.0);

    // Deleting on one link leaves the other's in place: the other link sees
    // only its own change afterwards.
    BinaryOutputBuffer id = Body();
    id << 1u;
    // The reply is one byte: 1 when the subscription was there to delete, 0 the second time, when
    // it is already gone.
    EXPECT_EQ(Request(one, 54, BufferBytes(id)), Bytes {1});
    EXPECT_EQ(Request(one, 54, BufferBytes(id)), Bytes {0});
    // Both tags change, but the second link subscribes only to Level, so Flow's 2.0 must not
    // appear in its reply.
    SetAnalog("Area.Level", 9.0);
    SetAnalog("Area.Flow", 2.0);
    auto changed = ReadSubscription(*this, two, second);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[level].m_Value.GetLREAL(), 9.0);
}

// Links close with subscriptions left (the leak check at exit sees any
// that outlive them), and the link's own operations keep ids apart.
TEST_F(LiveData, AClosingLinkDeletesItsSubscriptions)
{
    {
        // The inner scope ends the client while the server still holds subscriptions 1, 2 and 3:
        // no delete request (type 54) is sent for them.
        FramingClient client;
        Connect(client);
        for (unsigned id : {1u, 2u, 3u}) {
            CDataSubscriptionClient subscription(id);
            subscription.AddAbsoluteProperty("Area.Flow", nullptr, 0);
            ReadSubscription(*this, client, subscription);
        }
    }

    // Here the link's methods are called directly, without a connection. The same id finds the
    // same object again, another id creates a second one.
    DetachedLink detached;
    CDataSubscriptionServer* one = detached.link->FindCreateDataSubscription(1);
    EXPECT_EQ(detached.link->FindCreateDataSubscription(1), one);
    EXPECT_NE(detached.link->FindCreateDataSubscription(2), one);
    // From here on the pointer in one must not be used. Deleting either id then returns false,
    // which shows that both were removed.
    detached.link->ClearAllDataSubscriptions();
    EXPECT_FALSE(detached.link->DeleteDataSubscription(1));
    EXPECT_FALSE(detached.link->DeleteDataSubscription(2));
}

struct BrowseReply {
    bool result = false;
    COutputLogToRawList messages;
    std::vector<std::string> names;
};

BrowseReply Browse(LiveData& test, FramingClient& client, std::string const& folder, char const* type)
{
    BinaryOutputBuffer out = Body();
    out.WriteWString(folder);
    CZVTagReferenceFilter(type, 0).SaveFilter(LinkVersion, out);
    Bytes const reply = test.Request(client, 66, BufferBytes(out));
    BrowseReply browse;
    // Fields are read in the order sent: result, messages, tag list. The list is read whatever the
    // result says.
    Input in(reply);
    in >> browse.result >> browse.messages;
    CTagList list;
    list.Load(LinkVersion, in);
    for (CTagList::TagInformation const& tag : list.GetTags())
        browse.names.push_back(tag.m_Name);
    return browse;
}

TEST_F(LiveData, BrowseTagsListsTheTagsOfATypeBelowAFolder)
{
    FramingClient client;
    Connect(client);
    BrowseReply const analogs = Browse(*this, client, "Area", "InternalAnalog");
    EXPECT_TRUE(analogs.result);
    // Pump is left out because it is digital. The names come without their folder: "Flow", not
    // "Area.Flow".
    EXPECT_EQ(analogs.names, (std::vector<std::string> {"Flow", "Level"}));

    BrowseReply const unknown = Browse(*this, client, "Nowhere", "InternalAnalog");
    EXPECT_FALSE(unknown.result);
    ASSERT_NE(unknown.messages.GetFirstEntry(), nullptr);
    EXPECT_NE(unknown.messages.GetFirstEntry()->m_Text.find("Tag 'Nowhere', not found."), std::string::npos);

    // The folder name is limited to 254 characters: one more ends the link.
    BinaryOutputBuffer out = Body();
    out.WriteWString(std::string(255, 'F'));
    CZVTagReferenceFilter("InternalAnalog", 0).SaveFilter(LinkVersion, out);
    // Sent without Request, which would wait for a reply; here the link's end is the expected
    // answer, so the sequence number is advanced by hand.
    ASSERT_TRUE(client.SendRequest(++sequence, 66, BufferBytes(out)));
    ReadStatus const end = client.WaitClosed();
    // TCP can report the end as an orderly close or as a reset, so both count.
    EXPECT_TRUE(end == ReadStatus::Closed || end == ReadStatus::Reset);
}

TEST_F(LiveData, DbiGetStateSendsTheStateAndOnRequestTheCounters)
{
    FramingClient client;
    Connect(client);
    // Taken from the server itself, so the test does not depend on which state the harness leaves
    // it in.
    uint8_t const state = static_cast<uint8_t>(harness.server.GetServerStateManager().GetState().GetState());
    EXPECT_EQ(Request(client, 6, Bytes {0}), Bytes {state});

    // With 1 in the body the same state comes first and the summary follows it, so one reader is
    // passed on from the first load to the second.
    Bytes const reply = Request(client, 6, Bytes {1});
    Input in(reply);
    ServerState read;
    read.LoadServerState(in);
    EXPECT_EQ(static_cast<uint8_t>(read.GetState()), state);
    TagDatabaseSummary summary;
    summary.LoadTagDatabaseSummary(LinkVersion, in);
    std::vector<std::string> names;
    for (TagDatabaseSummary::SampleValue const& sample : summary.GetSamples())
        names.push_back(sample.m_Name);
    // The database's counters first, then the server's. The native link
    // counters come from the host's own TCP server, which this harness
    // replaces (the host's summary is checked by the Python client).
    std::vector<std::string> const server {"OPC UA Server", "Login Fails"};
    // Two names are the server's, so at least three are needed for the first to be a database
    // counter. It also keeps the range and the index below from reaching before the start.
    ASSERT_GT(names.size(), server.size());
    EXPECT_EQ(names.front(), "Total Tags");
    EXPECT_EQ(std::vector<std::string>(names.end() - server.size(), names.end()), server);
    // The second sample from the end is "OPC UA Server", followed only by "Login Fails".
    EXPECT_EQ(summary.GetSamples()[names.size() - 2].m_Value, "Not running");
}

// The tag-type metadata as a client reads it, field by field.
struct TagTypeEntry {
    // The type of a member decides how many bytes the reader takes for it, so changing one, such
    // as menuGroup from uint8_t to int32_t, would shift the fields after it.
    std::string name, second, third;
    int32_t flags = 0, value = 0;
    bool creatable = false;
    uint8_t menuGroup = 0;
    std::string fourth, menuText, category;
};
struct DriverEntry {
    std::string name;
    uint32_t value = 0;
    std::string displayName;
    std::vector<TagTypeEntry> types;
};

// Reads two nested lists, each with its count in front: the drivers, and within each driver its
// tag types of ten fields. It stops right after the last field, so the caller can check that
// nothing is left over.
std::vector<DriverEntry> DecodeMetadata(CBinaryInput& in)
{
    std::vector<DriverEntry> drivers;
    uint32_t count = 0;
    in >> count;
    for (uint32_t d = 0; d < count; ++d) {
        DriverEntry driver;
        uint32_t types = 0;
        in >> driver.name >> driver.value >> driver.displayName >> types;
        for (uint32_t t = 0; t < types; ++t) {
            TagTypeEntry type;
            in >> type.name >> type.second >> type.third >> type.flags >> type.value >> type.creatable >>
                type.menuGroup >> type.fourth >> type.menuText >> type.category;
            driver.types.push_back(type);
        }
        drivers.push_back(driver);
    }
    return drivers;
}

TEST_F(LiveData, GetMetadataIsSentUnlessTheClientsCopyIsCurrent)
{
    FramingClient client;
    Connect(client);
    // The version and start time go into the body only when the client claims a cached copy;
    // otherwise the body is the single flag.
    auto ask = [&](bool cached, uint16_t version, CZVTimestamp const& start) {
        BinaryOutputBuffer out = Body();
        out << cached;
        if (cached)
            out << version << start;
        return Request(client, 21, BufferBytes(out));
    };

    Bytes const full = ask(false, 0, {});
    Input in(full);
    bool changed = false;
    uint16_t version = 0;
    CZVTimestamp start;
    in >> changed >> version >> start;
    // Fatal, because the metadata decoded below is present only in a reply that says changed.
    ASSERT_TRUE(changed);
    EXPECT_EQ(version, LinkVersion);
    EXPECT_TRUE(start == harness.server.GetServerStartTimestamp());
    std::vector<DriverEntry> const drivers = DecodeMetadata(in);
    // Every byte must be accounted for, so a field added to the reply without a matching one in
    // DecodeMetadata shows up here.
    EXPECT_TRUE(in.IsEOF());
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].name, "Core");
    std::map<std::string, TagTypeEntry> types;
    for (TagTypeEntry const& type : drivers[0].types)
        types[type.name] = type;
    for (char const* creatable : {"TagFolder", "InternalAnalog", "InternalDigital", "Program", "GUIGraphic"}) {
        // Checked before the entry is used, since operator[] on the map would quietly create an
        // empty one for a missing type.
        ASSERT_EQ(types.count(creatable), 1u) << creatable;
        EXPECT_TRUE(types[creatable].creatable) << creatable;
        EXPECT_EQ(types[creatable].menuText, types[creatable].second) << creatable;
        EXPECT_FALSE(types[creatable].menuText.empty()) << creatable;
    }
    // A program feeds data points (a data source); a page opens in the
    // operator interface through its category.
    EXPECT_NE(types["Program"].flags & 0x80, 0);
    EXPECT_EQ(types["InternalAnalog"].flags & 0x80, 0);
    EXPECT_EQ(types["GUIGraphic"].category, "Graphic");
    EXPECT_EQ(types["InternalAnalog"].menuGroup, 1);
    EXPECT_EQ(types["TagFolder"].menuGroup, 0);

    // Version and start time both match, so the reply is just the flag 0.
    EXPECT_EQ(ask(true, LinkVersion, start), Bytes {0});
    // Version 68 with the right start time is already out of date. The reply equals the first one
    // byte for byte, as the start time in it has not changed yet.
    EXPECT_EQ(ask(true, LinkVersion - 1, start), full);
    // Now the version matches but the start time does not. Only the leading flag is compared,
    // because the new reply carries the new start time and so differs from the first.
    harness.server.TouchServerStartTimestamp();
    Bytes const again = ask(true, LinkVersion, start);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0], 1);
}

} // namespace ZV_TEST_FILE_ID
