/*
 * Tests the server's alarm requests, from metadata and subscription polling to summaries and
 * acknowledgements. Some tests use a running database with a real LevelAlarm tag, one uses a
 * detached link with only the drivers registered, and the last group uses a server that records
 * acknowledgements and lets the test complete them. Each builds a request body by hand, sends it
 * over a link or straight to the handler, and decodes the reply in the order it was written.
 * Request types appear as their numbers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AlarmCache.h"
#include "AlarmConditionList.h"
#include "AlarmFilter.h"
#include "AlarmManager.h"
#include "AlarmNewlyActiveReport.h"
#include "AlarmSummary.h"
#include "AlarmTags.h"
#include "ClientReq.h"
#include "EventQueue.h"
#include "MetadataTagAlarmIndex.h"
#include "NativeTestSupport.h"
#include "RunningDatabaseServer.h"
#include "TagFieldType.h"
#include "ZVAlarmData.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// Bounds the wait for an alarm state, so that a state which never comes fails the test instead of
// hanging it.
constexpr auto StepLimit = std::chrono::seconds(60);

// Fixture for tests that need a live alarm. The running database and its log come from the base,
// and the helpers below raise the alarm and poll or steer subscriptions.
struct AlarmRequests : ::testing::Test, RunningDatabaseServer {
    uint32_t sequence = 10;

    // LevelAlarm's record once its state is the one given.
    ZVAlarmData WaitForAlarmState(uint8_t state)
    {
        auto const deadline = std::chrono::steady_clock::now() + StepLimit;
        ZVAlarmData record;
        for (;;) {
            {
                // Held for the lookup and the copy of the record, and released with this inner
                // block, so the test never yields while holding the configuration.
                CConfigurationReadLock lock(db->GetTagManager().GetConfigurationLock());
                record.Read(db->FindTagByFullName("LevelAlarm")->GetTagConfigurationAndData().GetData().GetData(),
                            CAlarmTagAnalogLevel::AlarmDataOffset);
            }
            // Past the deadline the loop also ends, and the last record read goes on to the check
            // below.
            if (record.m_NewState == state || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::yield();
        }
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers get the record even after a failure.
        EXPECT_EQ(record.m_NewState, state) << databaseLog.All();
        return record;
    }

    // Writes a level that raises LevelAlarm and returns its record. A result of 0 only says that
    // the write went through, so the state is waited for separately. Tests take the cookie, active
    // time and sequence number from this record.
    ZVAlarmData RaiseAlarm()
    {
        EXPECT_EQ(WriteLevel(85.0), 0);
        return WaitForAlarmState(3);
    }

    // The two parts of one poll's reply, decoded.
    struct Updates {
        CAlarmCache alarms;
        CEventQueue events;
    };

    // One Get Updates poll of the subscription.
    Updates GetUpdates(FramingClient& client, uint32_t id, bool refresh, CAlarmFilter const* filter = nullptr)
    {
        BinaryOutputBuffer out = RequestBody();
        // The second flag tells the server whether a filter follows. It has to agree with the
        // block below, or the rest of the body would be read out of step.
        out << id << refresh << (filter != nullptr);
        if (filter != nullptr)
            filter->SaveFilter(out);
        out << false;
        Bytes const reply = Request(client, sequence, 39, BufferBytes(out));
        Updates updates;
        ReplyInput in(reply);
        // Alarms come before events in the reply, and neither part can be found without reading
        // the one before it.
        updates.alarms.LoadAlarms(RunningLinkVersion, in);
        updates.events.Load(in);
        // Shows that the two loads together used up the whole reply.
        EXPECT_TRUE(in.IsEOF());
        return updates;
    }

    // Sends one action for a subscription and returns the reply's single byte as a bool. In the
    // tests below, action 2 makes the subscription collect events, 7 stops that and 1 deletes it.
    bool Subscription(FramingClient& client, uint32_t id, uint8_t action)
    {
        BinaryOutputBuffer out = RequestBody();
        out << id << action;
        Bytes const reply = Request(client, sequence, 40, BufferBytes(out));
        EXPECT_EQ(reply.size(), 1u);
        // The size check above does not stop the helper, so an empty reply is ruled out again
        // before it is indexed.
        return !reply.empty() && reply[0] != 0;
    }

    // A simple event stored in the event log, as the historian's thread
    // hands it on to the subscriptions.
    void StoreEvent(char const* message)
    {
        CEventQueue stored;
        stored.AddSimpleEvent(CZVTimestamp::UTCNow(), 500, 16, "Server", message,
                              static_cast<unsigned>(std::string(message).size()));
        // Handing the event over and forwarding it are separate steps. Both are done here on the
        // test's own thread, and the tests poll straight afterwards without waiting.
        db->GetAlarmManager().OnNewEventsStored(stored);
        db->GetAlarmManager().ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();
    }
};

// Turns a cache into strings such as "LevelAlarm/AnalogLevel", in the cache's own order, so that a
// whole poll can be compared at once.
std::vector<std::string> Keys(CAlarmCache const& cache)
{
    std::vector<std::string> keys;
    for (auto const& [key, alarm] : cache.GetAlarms())
        keys.push_back(key.m_TagName + "/" + key.m_ConditionName);
    return keys;
}

TEST(AlarmGetMetadata, DescribesTheCategoriesTheirTagFieldsAndTheDriversAlarms)
{
    DetachedLink detached(3);
    detached.drivers.RegisterDriverType(ZVGetDriverType());
    // Built after the driver type is registered, so that the index can take in that driver's
    // alarms.
    detached.drivers.BuildAlarmIndex();
    detached.link->SetLinkVersion(RunningLinkVersion);
    HandledRequest const handled = RunHandler(detached.link, 36, {});
    ASSERT_EQ(handled.result, ClientRequestComplete);

    struct Category {
        uint16_t id;
        char const* name;
        uint32_t kind;
        bool fields;
    } const categories[] = {
        {1, "Analog", 4, true},      {2, "Digital", 4, true},        {3, "Channel", 4, true},
        {4, "Device", 4, true},      {5, "Report", 3, false},        {16, "Velmarck SCADA Server", 1, false},
        {17, "Tag Command", 2, false}, {18, "Configuration", 2, false}, {19, "Security", 3, false},
        {20, "LogMessage", 1, false},
    };
    struct Field {
        uint32_t id;
        char const* name;
        char const* description;
        ElementaryType type;
    } const fields[] = {
        {5099, "FullName", "Full name", ET_WSTRING},
        {5011, "Name", "Name of the tag or folder", ET_WSTRING},
        {5012, "DriverName", "The name of the driver", ET_WSTRING},
        {5013, "TypeName", "The type name of the tag", ET_WSTRING},
        {5014, "TypeLabel", "The type description of the tag", ET_WSTRING},
        {101, "Description", "Descriptive tag label", ET_WSTRING},
        {5022, "UserField1", "Application defined tag #1", ET_WSTRING},
        {5023, "UserField2", "Application defined tag #2", ET_WSTRING},
        {5024, "UserRightsZone", "The User Rights Zone of this tag", ET_USINT},
    };

    ReplyInput in(handled.reply);
    uint16_t version = 0;
    uint32_t count = 0;
    in >> version >> count;
    EXPECT_EQ(version, 1);
    // Fatal, because the loop below reads one entry for each expected category and would decode
    // the wrong bytes if the reply held fewer.
    ASSERT_EQ(count, std::size(categories));
    for (Category const& expected : categories) {
        uint16_t id = 0;
        std::string name;
        uint32_t kind = 0;
        uint32_t fieldCount = 0;
        in >> id >> name >> kind >> fieldCount;
        EXPECT_EQ(id, expected.id);
        EXPECT_EQ(name, expected.name);
        EXPECT_EQ(kind, expected.kind) << name;
        // Categories marked with fields carry all nine, and the others carry 0. Fatal again, since
        // fieldCount is the bound for indexing the table.
        ASSERT_EQ(fieldCount, expected.fields ? std::size(fields) : 0u) << name;
        for (uint32_t i = 0; i < fieldCount; ++i) {
            uint32_t fieldId = 0;
            std::string fieldName;
            std::string description;
            CTagFieldType type;
            in >> fieldId >> fieldName >> description;
            type.LoadFieldType(in);
            EXPECT_EQ(fieldId, fields[i].id);
            EXPECT_EQ(fieldName, fields[i].name);
            EXPECT_EQ(description, fields[i].description);
            EXPECT_EQ(type.GetFieldType(), fields[i].type) << fieldName;
        }
    }
    // The rest is the drivers' alarm conditions, as the kit writes them.
    BinaryOutputBuffer index = RequestBody();
    detached.drivers.GetAlarmIndex().SaveAlarmMetadata(CZVLocale(), index);
    Bytes const expected = BufferBytes(index);
    // With an empty index the comparison below would prove nothing about the drivers' conditions.
    ASSERT_FALSE(detached.drivers.GetAlarmIndex().GetAlarms().empty());
    // What is left after the categories must match in length before the bytes are compared.
    ASSERT_EQ(handled.reply.size() - in.Tell(), expected.size());
    EXPECT_EQ(Bytes(handled.reply.begin() + in.Tell(), handled.reply.end()), expected);
}

// A subscription polled over a link: what changed since the previous poll,
// everything again on a refresh, only what a new filter passes, and events
// only while it is active.
TEST_F(AlarmRequests, GetUpdatesSendsChangesRefreshesFiltersAndQueuesEventsWhileActive)
{
    FramingClient client;
    Connect(client);
    // No request creates subscription 1 beforehand: this poll is its first use, and the later
    // polls and actions refer to the same id.
    Updates first = GetUpdates(client, 1, false);
    EXPECT_TRUE(first.alarms.GetAlarms().empty()) << "the alarm is cleared and acknowledged";

    ZVAlarmData const raised = RaiseAlarm();
    // The alarm was raised between two polls, so this one has to bring it as a change, with the
    // cookie of the record itself.
    Updates raisedUpdate = GetUpdates(client, 1, false);
    ASSERT_EQ(Keys(raisedUpdate.alarms), std::vector<std::string> {"LevelAlarm/AnalogLevel"});
    CAlarmCache::AlarmData const& alarm = raisedUpdate.alarms.GetAlarms().begin()->second;
    EXPECT_EQ(alarm.m_Cookie, raised.m_Cookie);
    EXPECT_NE(alarm.m_ChangeMask & CAlarmCache::ChangeActive, 0);
    EXPECT_TRUE(raisedUpdate.events.IsEmpty());

    EXPECT_TRUE(GetUpdates(client, 1, false).alarms.GetAlarms().empty()) << "nothing changed";
    // Nothing has changed since the last poll, so the alarm comes back only because a refresh was
    // asked for.
    EXPECT_EQ(Keys(GetUpdates(client, 1, true).alarms), std::vector<std::string> {"LevelAlarm/AnalogLevel"});

    CAlarmFilter digitalOnly;
    // Category 2 is "Digital" in the metadata test above, while LevelAlarm is an analog alarm and
    // so falls outside the filter.
    unsigned const digital = 2;
    digitalOnly.SetEventCategories(1, &digital);
    EXPECT_TRUE(GetUpdates(client, 1, false, &digitalOnly).alarms.GetAlarms().empty());
    CAlarmFilter all;
    // A filter left as constructed passes the alarm. It is sent again although its state is
    // unchanged, because the filter is new.
    EXPECT_EQ(Keys(GetUpdates(client, 1, false, &all).alarms), std::vector<std::string> {"LevelAlarm/AnalogLevel"});

    // Three events are stored: before activation, while active, and after deactivation. Only the
    // middle one may reach the client, and only in one poll.
    StoreEvent("while inactive");
    EXPECT_TRUE(GetUpdates(client, 1, false).events.IsEmpty()) << "an inactive subscription collects nothing";
    EXPECT_TRUE(Subscription(client, 1, 2));
    StoreEvent("while active");
    Updates withEvent = GetUpdates(client, 1, false);
    ASSERT_EQ(withEvent.events.GetCount(), 1u);
    EXPECT_TRUE(GetUpdates(client, 1, false).events.IsEmpty()) << "sent events leave the queue";
    EXPECT_TRUE(Subscription(client, 1, 7));
    StoreEvent("inactive again");
    EXPECT_TRUE(GetUpdates(client, 1, false).events.IsEmpty());

    EXPECT_TRUE(Subscription(client, 1, 1));
    // The reply byte tells whether there was something to delete, so repeating the action gives
    // false.
    EXPECT_FALSE(Subscription(client, 1, 1)) << "already deleted";
    EXPECT_TRUE(harness.log.Has("Subscription 1, bRefresh True, bNewFilter False"));
    EXPECT_TRUE(harness.log.Has("Subscription 1, bRefresh False, bNewFilter True"));
}

TEST_F(AlarmRequests, AClosedLinkLeavesNoSubscriptionBehind)
{
    // Declared outside the block because it is needed after the client, and with it the
    // connection, is gone.
    unsigned linkId = 0;
    {
        FramingClient client;
        Connect(client);
        // Leaves two subscriptions on the link, number 5 through a poll and number 6 through an
        // action, so that both ways of starting one are covered.
        GetUpdates(client, 5, false);
        EXPECT_TRUE(Subscription(client, 6, 2));
        linkId = harness.tcp.OnlyLinkId();
        ASSERT_NE(linkId, 0u);
    }
    std::string const deleted = "for client link " + std::to_string(linkId);
    // The server handles the closed connection in its own time, so the test waits for two matching
    // log lines, one for each subscription.
    ASSERT_TRUE(databaseLog.WaitForCount(deleted, 2)) << databaseLog.All();
    // False shows that the subscription was already gone and was not removed by this call.
    EXPECT_FALSE(db->GetAlarmManager().DeleteAlarmSubscription(linkId, 5));
    EXPECT_FALSE(db->GetAlarmManager().DeleteAlarmSubscription(linkId, 6));
}

TEST_F(AlarmRequests, NewActiveAlarmsAreReportedOnceAndOnlyToClientsThatMayAcknowledge)
{
    ZVAlarmData const raised = RaiseAlarm();
    // Asks for alarms that became active after the sequence number given. It returns their names
    // and the report's own last number, which a client passes on in its next request.
    auto newActive = [&](CClientLink* link, uint32_t last) {
        BinaryOutputBuffer out = RequestBody();
        out << last;
        CAlarmFilter().SaveFilter(out);
        HandledRequest const handled = RunHandler(link, 85, BufferBytes(out));
        EXPECT_EQ(handled.result, ClientRequestComplete);
        AlarmNewlyActiveReport report;
        ReplyInput in(handled.reply);
        report.LoadNewlyActiveAlarms(RunningLinkVersion, in);
        std::vector<std::string> names;
        for (auto const& alarm : report.GetAlarms())
            names.push_back(alarm.m_Source + "/" + alarm.m_ConditionName);
        return std::make_pair(names, report.GetLastSequenceNumber());
    };
    CClientLink* operatorLink = DirectLink("anna", CSecuritySettingsAccessRights::Full);
    // Starts one below the alarm's number. Were that number 40, asking from 39 would return the
    // alarm and 40, and asking from 40 would return nothing.
    auto const reported = newActive(operatorLink, raised.m_SequenceNumber - 1);
    EXPECT_EQ(reported.first, std::vector<std::string> {"LevelAlarm/AnalogLevel"});
    EXPECT_EQ(reported.second, raised.m_SequenceNumber);
    EXPECT_TRUE(newActive(operatorLink, reported.second).first.empty());

    CClientLink* viewer =
        DirectLink("bob", CSecuritySettingsAccessRights::Full & ~CSecuritySettingsAccessRights::Acknowledge);
    // The viewer asks exactly what the operator asked and has every right but Acknowledge, so the
    // empty answer can only come from that right.
    EXPECT_TRUE(newActive(viewer, raised.m_SequenceNumber - 1).first.empty());
}

TEST_F(AlarmRequests, SummaryOfAConditionOrTheDatabasesMessage)
{
    ZVAlarmData const raised = RaiseAlarm();
    CClientLink* link = DirectLink("anna", CSecuritySettingsAccessRights::Full);
    struct Case {
        char const* tag;
        char const* condition;
        bool success;
        char const* errors;
    } const cases[] = {
        {"LevelAlarm", "AnalogLevel", true, ""},
        {"Nothing", "AnalogLevel", false, "Tag 'Nothing', not found.\n"},
        {"LevelAlarm", "Leve", false, "Alarm condition 'Leve', not found.\n"},
    };
    for (Case const& c : cases) {
        BinaryOutputBuffer out = RequestBody();
        out << c.tag << c.condition;
        HandledRequest const handled = RunHandler(link, 65, BufferBytes(out));
        ASSERT_EQ(handled.result, ClientRequestComplete);
        ReplyInput in(handled.reply);
        // The error text comes before the success flag in the reply, and the summary follows only
        // on success.
        COutputLogToString errors;
        bool success = false;
        in >> errors >> success;
        EXPECT_EQ(success, c.success) << c.tag;
        EXPECT_EQ(errors.GetOutputLog(), c.errors) << c.tag;
        if (success) {
            CAlarmSummary summary;
            summary.LoadAlarmSummary(in);
            EXPECT_EQ(summary.m_State, 3);
            EXPECT_EQ(summary.m_Cookie, raised.m_Cookie);
        }
        // Checked for failures too, where it shows that nothing follows the success flag.
        EXPECT_TRUE(in.IsEOF()) << c.tag;
        EXPECT_TRUE(harness.log.Has(std::string("AlarmGetSummary: ") + c.tag + "." + c.condition + "..."));
    }
}

// The acknowledgement goes to the alarm's task and the reply waits for it;
// a stopped database answers at once with its message.
TEST_F(AlarmRequests, AckConditionRepliesWithTheCompletionOfTheTagsTask)
{
    ZVAlarmData const raised = RaiseAlarm();
    FramingClient client;
    Connect(client);
    auto ack = [&] {
        BinaryOutputBuffer out = RequestBody();
        CZVTimestamp active;
        // The active time and the cookie come from the raised record, so the acknowledgement names
        // this very occurrence of the alarm.
        active.SetVMTimeMS(raised.m_ActiveTime);
        out << "LevelAlarm" << "AnalogLevel" << active << raised.m_Cookie << "seen" << "";
        Bytes const reply = Request(client, sequence, 13, BufferBytes(out));
        ReplyInput in(reply);
        // Starts at a value other than 0, so that a code which was never read cannot pass for
        // success.
        uint8_t code = 0xFF;
        std::string text;
        in >> code >> text;
        EXPECT_TRUE(in.IsEOF());
        return std::make_pair(code, text);
    };
    EXPECT_EQ(ack(), std::make_pair(uint8_t {0}, std::string()));
    EXPECT_TRUE(harness.log.Has("Async tag request 'LevelAlarm' completed, CompletionCode = 0"));

    // The client stays connected, so the second call shows what an existing connection gets once
    // the database has stopped.
    db->ShutdownDatabaseInstance();
    auto const stopped = ack();
    EXPECT_EQ(stopped.first, 1);
    EXPECT_EQ(stopped.second, "The database is not in the Run state.\n");
}

// A server that records the acknowledgements it is asked for and leaves
// their completion to the test.
struct RecordingServer : CServer {
    struct Ack {
        std::string tag;
        std::string condition;
        int64_t activeTimeMs;
        uint32_t cookie;
        std::string comment;
        std::string user;
    };
    std::vector<Ack> acks;

    using CServer::CServer;
    void DoAckCondition(CClientAccessContext const&, std::string const& tagName, std::string const& conditionName,
                        CZVTimestamp const& activeTime, uint32_t cookie, std::string const& comment,
                        std::string const& userName, CTagRequestCallback*, TagRequestCallbackArg const&) override
    {
        // The callback is not kept or called, so an acknowledgement stays open until the test
        // calls SetAsyncReply itself.
        acks.push_back({tagName, conditionName, activeTime.GetVMTimeMS(), cookie, comment, userName});
    }
};

// Runs acknowledgement requests on a link without a socket or a database. The test plays the part
// of the tag's task: it looks at what the server recorded and then delivers the completion.
struct Acknowledgements : ::testing::Test {
    LockedLog log;
    // Declared before the server, which is given its address, so it is constructed first and
    // destroyed last.
    CDriverManager drivers;
    RecordingServer server {&drivers};
    CClientLink* link = nullptr;
    CClientReqAsync* request = nullptr;

    Acknowledgements()
    {
        server.SetServerLog(&log);
        TcpServerLinkCreateContext context;
        context.m_pLog = &log;
        context.m_pszLinkName = "Acks";
        context.m_nLinkId = 3;
        context.m_Socket = -1;
        context.m_LogLevel = 3;
        link = new CClientLink(context, nullptr, &server, &server, nullptr);
        // The fixture's own reference keeps the link alive until the destructor gives it back.
        link->AddRef();
        link->SetLinkVersion(RunningLinkVersion);
        link->PushClientAccessContext(CClientAccessContext("anna", CSecuritySettingsAccessRights::Full));
    }
    ~Acknowledgements() override
    {
        // Still null if a test ended before Start. The request goes before the link it was created
        // with.
        if (request != nullptr)
            request->Release();
        link->Release();
    }

    // Reads and runs the request; it stays for SetAsyncReply.
    ClientRequestResult Start(uint16_t type, Bytes const& body)
    {
        // The factory creates the request from its type number, as for a real client. The cast
        // fails for a type that is not asynchronous, and such a type could not be completed by
        // these tests.
        request = dynamic_cast<CClientReqAsync*>(
            CClientRequestFactory::GetMetadataForRequestType(type)->CreateClientRequest(link, RunningLinkVersion));
        EXPECT_NE(request, nullptr);
        // Keeps the request alive after processing, because its completion and reply are examined
        // later.
        request->AddRef();
        ReplyInput in(body);
        request->ReadClientRequest(static_cast<uint32_t>(body.size()), in);
        return request->ProcessRequestAndBuildClientReply();
    }
    Bytes Reply() const { return BufferBytes(request->GetReplyBuffer()); }
};

TEST_F(Acknowledgements, AckConditionRecordsTheLoggedOnUserNotTheOneTheRequestNames)
{
    BinaryOutputBuffer out = RequestBody();
    CZVTimestamp active;
    active.SetVMTimeMS(4000);
    // The last string names a user other than the one logged on to the link. The recorded user
    // must be "anna", so a client cannot acknowledge in another's name.
    out << "Area.Tank" << "Level" << active << 77u << "checked" << "mallory";
    ASSERT_EQ(Start(13, BufferBytes(out)), ClientRequestIncomplete);
    ASSERT_EQ(server.acks.size(), 1u);
    RecordingServer::Ack const& ack = server.acks[0];
    EXPECT_EQ(ack.tag, "Area.Tank");
    EXPECT_EQ(ack.condition, "Level");
    EXPECT_EQ(ack.activeTimeMs, 4000);
    EXPECT_EQ(ack.cookie, 77u);
    EXPECT_EQ(ack.comment, "checked");
    EXPECT_EQ(ack.user, "anna");
    EXPECT_TRUE(log.Has("AckCondition: Area.Tank.Level( "));
    EXPECT_TRUE(Reply().empty()) << "no reply before the completion";

    // True means that the reply is ready. It holds just the completion code and its text.
    EXPECT_TRUE(request->SetAsyncReply("Area.Tank", 3, "denied", nullptr));
    BinaryOutputBuffer expected = RequestBody();
    expected << uint8_t {3} << "denied";
    EXPECT_EQ(Reply(), BufferBytes(expected));
}

TEST_F(Acknowledgements, AckMultipleAcknowledgesOneAfterTheOtherAndRepliesOnce)
{
    CAlarmConditionList list;
    for (char const* tag : {"A", "B", "C"})
        list.AddCondition(tag, "Level", CZVTimestamp(), 1);
    BinaryOutputBuffer out = RequestBody();
    list.SaveAlarmConditionsRequest(out);
    ASSERT_EQ(Start(72, BufferBytes(out)), ClientRequestIncomplete);

    // Each item starts only when the previous one completed; the second
    // fails and the third is acknowledged all the same.
    struct Step {
        uint8_t code;
        char const* text;
    } const steps[] = {{0, ""}, {5, "Tag 'B', not found."}, {0, ""}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        // Checked before each completion: at i = 0 one acknowledgement has been asked for and at i
        // = 1 two, so no item starts ahead of its turn.
        ASSERT_EQ(server.acks.size(), i + 1);
        EXPECT_EQ(server.acks[i].tag, std::string(1, static_cast<char>('A' + i)));
        EXPECT_EQ(server.acks[i].user, "anna");
        EXPECT_EQ(server.acks[i].comment, "");
        bool const last = i + 1 == std::size(steps);
        // Only the third completion returns true and fills the reply; the first two start the next
        // item and leave it empty.
        EXPECT_EQ(request->SetAsyncReply(server.acks[i].tag, steps[i].code, steps[i].text, nullptr), last);
        EXPECT_EQ(Reply().empty(), !last);
    }
    EXPECT_EQ(server.acks.size(), 3u);
    Bytes const reply = Reply();
    ReplyInput in(reply);
    // The reply is loaded into the list the request was made from, and the results are then
    // checked by index against the steps.
    list.LoadAlarmConditionsReply(in);
    EXPECT_TRUE(in.IsEOF());
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(list.GetConditions()[i].m_Result, steps[i].code);
        EXPECT_EQ(list.GetConditions()[i].m_ResultMessage, steps[i].text);
    }
    EXPECT_TRUE(log.Has("Acknowledge: B:Level..."));
}

TEST_F(Acknowledgements, AnEmptyAckMultipleIsAnsweredAtOnce)
{
    BinaryOutputBuffer out = RequestBody();
    CAlarmConditionList().SaveAlarmConditionsRequest(out);
    // Nothing is passed to the server, so no completion could arrive later to finish the request.
    EXPECT_EQ(Start(72, BufferBytes(out)), ClientRequestComplete);
    EXPECT_TRUE(server.acks.empty());
    EXPECT_TRUE(Reply().empty());
}

} // namespace ZV_TEST_FILE_ID
