/*
 * Sends numbered client requests for status, alarms, log files, data logs, table metadata and
 * auto-detection, and checks the replies field by field. Tests that need chosen rights run on a
 * detached link, which keeps a body that could not be read apart from a request that was read and
 * refused. The others use a connected client, so that the work queue, repeated requests on one
 * link and the closing of a link come into play. The retrieving thread's id and the detector gate
 * are shared by the whole process, so a test sets them to a known state before relying on them.
 */
#include <gtest/gtest.h>

#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AutoDetectCommunicationType.h"
#include "AutoDetectParameters.h"
#include "AutoDetectProtocols.h"
#include "ConfigurationLock.h"
#include "DatabaseTableMetadata.h"
#include "FakeDetectDevice.h"
#include "FakePlugin.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RunningTagDatabase.h"
#include "ServerOnFolder.h"
#include "TagAlarmConditionState.h"
#include "TagDataLog.h"
#include "TagGraphicBindingOptions.h"
#include "TagLogFiles.h"
#include "TagManager.h"
#include "TagRequestTestSupport.h"
#include "TagStatusReport.h"
#include "TextOutputString.h"
#include "ZVModule.h"
#include "ZVTestTagTree.h"
#include "ZVThread.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// A small tree without sockets: Plant { Flow (analog), Alarm (digital
// alarm), Table (database table) }, for requests run on a detached link with chosen rights.
struct SmallTree : ::testing::Test {
    // These rights go to the harness's links; Run sets the rights of its detached link itself,
    // Full unless the test passes others.
    TagRequestServer server {CSecuritySettingsAccessRights::Full};

    void SetUp() override
    {
        // The tree is built before Start, which runs the database on whatever has been added by
        // then.
        CDatabaseTagFolder* plant = AddTestFolder(*server.db, *server.db, "Plant");
        AddTestTag(*server.db, *plant, server.Type("InternalAnalog"), "Flow");
        AddTestTag(*server.db, *plant, server.Type("AlarmTagDigital"), "Alarm");
        AddTestTag(*server.db, *plant, server.Type("DatabaseTable"), "Table");
        ASSERT_TRUE(server.Start()) << server.databaseLog.GetOutputLog();
    }

    // Returns a body that holds just the name, so a test can append the request's further fields.
    // The version must be the one given to Run, as it decides how string lengths are written.
    BinaryOutputBuffer Tag(std::string const& name, uint16_t version = 69)
    {
        BinaryOutputBuffer body = BodyAt(version);
        body << name;
        return body;
    }
};

TEST_F(SmallTree, ServerStatusListsServerLinesThenCountersWithoutSuccess)
{
    // An empty tag name asks about the server itself.
    DetachedRun const run = server.Run(35, Tag(""));
    ASSERT_TRUE(run.read);
    ReplyReader in(run.reply, 69);
    std::string errors;
    // False here comes without any message text and with a full report behind it, so the reader
    // has to go on past the success block.
    EXPECT_FALSE(in.Success(errors));
    EXPECT_EQ(errors, "");
    CTagStatusReport report;
    report.LoadTagStatusReport(69, in);
    EXPECT_TRUE(in.AtEnd());
    CTextOutputString text;
    report.PrintTagStatusReport(text);
    std::string const& lines = text.GetString();
    // Offsets into the one printed text stand for the order of the lines. The version line is
    // asserted first, because npos would make the comparisons meaningless.
    size_t const version = lines.find("Server Version");
    size_t const hosts = lines.find("Server Host Names");
    size_t const system = lines.find("Operating System");
    ASSERT_NE(version, std::string::npos) << lines;
    EXPECT_NE(lines.find("3.78 (20211130.3)"), std::string::npos) << lines;
    EXPECT_LT(version, hosts);
    EXPECT_LT(hosts, system);
    // No location argument: no line; the server's counters end the report.
    EXPECT_EQ(lines.find("Location"), std::string::npos);
    EXPECT_NE(lines.find("Login Fails"), std::string::npos) << lines;
}

// The server's location comes from its "-location" argument.
TEST(ServerStatus, LocationLineFromTheLocationArgument)
{
    // The value contains a space, so cutting it at blanks would show in the result.
    ServerOnFolder host({"-location", "Control room"});
    BinaryOutputBuffer body = BodyAt(69);
    body << std::string();
    // The database pointer is null: the status of the server itself is answered without a tag
    // database.
    DetachedRun const run =
        RunDetached(*host.server, host.log, nullptr, CSecuritySettingsAccessRights::Full, 69, 35, BufferBytes(body));
    ASSERT_TRUE(run.read) << run.error;
    ReplyReader in(run.reply, 69);
    std::string errors;
    EXPECT_FALSE(in.Success(errors));
    CTagStatusReport report;
    report.LoadTagStatusReport(69, in);
    // Collects every matching line instead of stopping at the first, so a location reported twice
    // fails as well.
    std::vector<std::string> locations;
    for (CTagStatusReport::StatusLine const& line : report.GetLines())
        if (line.m_Label == "Location")
            locations.push_back(line.m_Value);
    EXPECT_EQ(locations, std::vector<std::string> {"Control room"});
}

TEST_F(SmallTree, TagRequestsAnswerForTagsOrRefuse)
{
    // The rows run in order on one tree. Plant.Flow is still found by the 55, 56 and 76 rows after
    // its successful 73 row, so a successful 73 leaves the tag in place.
    struct Case {
        uint16_t type;
        std::vector<std::string> names; // tag, then the reference tag for 67
        bool success;
        char const* errors;
    } const cases[] = {
        {35, {"Plant.Flow"}, true, ""},
        {35, {"Plant.Nothing"}, false, "Tag 'Plant.Nothing', not found."},
        // The missing reference is named even when the tag is missing too.
        {67, {"Plant.Nothing", "NoReference"}, false, "Tag 'NoReference', not found."},
        {67, {"", ""}, true, ""},
        {71, {"Plant.Flow"}, true, ""},
        {73, {""}, false, "Cannot delete the database root tag."},
        {73, {"Plant.Flow"}, true, ""},
        {37, {"Plant.Nothing"}, false, "Tag 'Plant.Nothing', not found."},
        {55, {"Plant.Flow"}, false, "Tag 'Plant.Flow', does not have a data log."},
        {56, {"Plant.Flow"}, false, "Tag 'Plant.Flow', does not have a data log."},
        {55, {"Plant.Nothing"}, false, "Tag 'Plant.Nothing', not found."},
        {76, {"Plant.Flow"}, false, "Tag 'Plant.Flow', is not a Database Table."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.names[0]);
        BinaryOutputBuffer body = Tag(c.names[0]);
        // Starts at 1 because Tag has already written the first name; only the 67 rows have a
        // second one.
        for (size_t i = 1; i < c.names.size(); ++i)
            body << c.names[i];
        // Request 56 also carries a sequence number after the name, even when the tag turns out to
        // have no data log.
        if (c.type == 56)
            body << uint32_t {0};
        DetachedRun const run = server.Run(c.type, body);
        // A refusal has to arrive as a reply: reading succeeds even for a name that matches no
        // tag.
        ASSERT_TRUE(run.read) << run.error;
        ReplyReader in(run.reply, 69);
        std::string errors;
        EXPECT_EQ(in.Success(errors), c.success);
        // The table holds each message without its line end, which is added here. An empty entry
        // expects no text at all, not a lone newline.
        EXPECT_EQ(errors, *c.errors != '\0' ? std::string(c.errors) + "\n" : std::string());
        if (c.type == 67 && c.success) {
            // The root has no binding options.
            CTagGraphicBindingOptions options;
            options.LoadGraphicBindingOptions(in);
            EXPECT_EQ(options.GetCount(), 0u);
        }
    }
}

// Writes exactly as many attributes as the count says, so the body is well formed even above the
// limit and a refusal can only be about the count.
BinaryOutputBuffer ConditionStateBody(std::string const& tag, uint32_t count)
{
    BinaryOutputBuffer body = BodyAt(69);
    body << tag << std::string("ChangeFromNormal") << count;
    // The same attribute number is repeated; duplicates are accepted, as the request with 4095 of
    // them succeeds.
    for (uint32_t i = 0; i < count; ++i)
        body << uint32_t {6100};
    return body;
}

TEST_F(SmallTree, AlarmConditionsAndStateUpToTheAttributeLimit)
{
    DetachedRun const names = server.Run(37, Tag("Plant.Alarm"));
    ReplyReader in(names.reply, 69);
    std::string errors;
    ASSERT_TRUE(in.Success(errors)) << errors;
    uint32_t count = 0;
    std::string name;
    in >> count >> name;
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(name, "ChangeFromNormal");

    // 4095 is the largest count accepted. One more makes reading throw, so the request is never
    // processed and there is no reply to look at.
    DetachedRun const most = server.Run(38, ConditionStateBody("Plant.Alarm", 4095));
    ASSERT_TRUE(most.read) << most.error;
    ReplyReader state(most.reply, 69);
    EXPECT_TRUE(state.Success(errors)) << errors;
    DetachedRun const tooMany = server.Run(38, ConditionStateBody("Plant.Alarm", 4096));
    EXPECT_FALSE(tooMany.read);
    EXPECT_EQ(tooMany.error, "too many attributes");
}

// The two alarm requests hold the configuration read lock on their thread
// and the database takes it again: with a writer waiting between the two,
// they still complete.
TEST_F(SmallTree, AlarmRequestsReenterTheReadLockWhileAWriterWaits)
{
    CConfigurationLock& lock = server.db->GetTagManager().GetConfigurationLock();
    // Declared outside the block so that it can be joined after the read lock is gone. Joining
    // while the lock is held would never end, as the writer waits for this thread and this thread
    // for the writer.
    std::thread writer;
    {
        // Held on the test's own thread, the one on which Run handles the requests, so their read
        // locks are taken again by a thread that already has one.
        CConfigurationReadLock held(lock);
        writer = std::thread([this] {
            CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
            std::string name;
            std::string fullName;
            LinkedTagChanges changes;
            CErrorLogToString errors;
            server.db->AddNewTag(admin, "Plant", "InternalAnalog", name, fullName, changes, errors);
        });
        // Without this wait the requests could finish before the writer has asked for the lock,
        // and the test would pass without meeting the case.
        lock.WaitForState([](CConfigurationLock::State const& state) { return state.m_WaitingWriters > 0; });
        // A lock that made every new reader queue behind the waiting writer would hang here, since
        // that writer cannot go on until this thread lets go.
        EXPECT_TRUE(server.Run(37, Tag("Plant.Alarm")).read);
        DetachedRun const state = server.Run(38, ConditionStateBody("Plant.Alarm", 2));
        ReplyReader in(state.reply, 69);
        std::string errors;
        EXPECT_TRUE(in.Success(errors)) << errors;
    }
    // The read lock ended with the block, so the new tag can now be added. The join is needed as
    // well because destroying a joinable std::thread ends the process.
    writer.join();
}

TEST_F(SmallTree, ServerLogFilesNeedConfigureInZone0)
{
    for (uint32_t rights : {CSecuritySettingsAccessRights::Full, CSecuritySettingsAccessRights::Refresh}) {
        SCOPED_TRACE(rights);
        // With an empty name the request is for the server's own log files, which is where the
        // right in zone 0 is asked for.
        DetachedRun const run = server.Run(75, Tag(""), 69, rights);
        ReplyReader in(run.reply, 69);
        std::string errors;
        bool const full = rights == CSecuritySettingsAccessRights::Full;
        // Success even when no file matches.
        EXPECT_EQ(in.Success(errors), full);
        EXPECT_EQ(errors, full ? "" : "This request needs the Configure right in rights zone 0.\n");
        TagLogFiles files;
        // The file list follows the success block even when the request is refused, so both
        // replies are read to their end.
        files.LoadTagLogFiles(in);
        EXPECT_TRUE(in.AtEnd());
    }
    // With a tag name the answer depends on the tag: the link has full rights, and the refusal is
    // about the missing data log.
    DetachedRun const tag = server.Run(75, Tag("Plant.Flow"));
    ReplyReader in(tag.reply, 69);
    std::string errors;
    EXPECT_FALSE(in.Success(errors));
    EXPECT_EQ(errors, "Tag 'Plant.Flow', does not have a data log.\n");
}

TEST_F(SmallTree, TableMetadataWrittenWithTheMostColumnsReadsBack)
{
    DatabaseTableMetadata written;
    // Fills the table to the limit, so that the largest allowed table is shown to pass both the
    // write and the read request.
    for (uint32_t i = 0; i < DatabaseTableMetadata::MaxColumns; ++i)
        written.AddNewColumn();
    BinaryOutputBuffer body = Tag("Plant.Table");
    written.SaveDatabaseTableMetadata(69, body);
    DetachedRun const write = server.Run(77, body);
    ASSERT_TRUE(write.read) << write.error;
    ReplyReader done(write.reply, 69);
    std::string errors;
    EXPECT_TRUE(done.Success(errors)) << errors;
    // The reply to a write is the success block alone.
    EXPECT_TRUE(done.AtEnd());

    DetachedRun const read = server.Run(76, Tag("Plant.Table"));
    ReplyReader in(read.reply, 69);
    ASSERT_TRUE(in.Success(errors)) << errors;
    DatabaseTableMetadata metadata;
    metadata.LoadDatabaseTableMetadata(69, in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(metadata.GetColumns().size(), DatabaseTableMetadata::MaxColumns);
    EXPECT_TRUE(metadata == written);
}

TEST_F(SmallTree, TableMetadataWithTooManyColumnsIsNotRead)
{
    BinaryOutputBuffer body = Tag("Plant.Flow");
    // The count is one above the limit and no columns follow it. The error is about the count, so
    // it is raised before any column is read.
    body << uint32_t {0} << uint32_t {DatabaseTableMetadata::MaxColumns + 1};
    DetachedRun const run = server.Run(77, body);
    EXPECT_FALSE(run.read);
    EXPECT_EQ(run.error, "too many columns");

    // Empty metadata can be read, so this time the refusal comes from processing and arrives as a
    // message in the reply, not as an exception while reading.
    BinaryOutputBuffer none = Tag("Plant.Flow");
    DatabaseTableMetadata().SaveDatabaseTableMetadata(69, none);
    DetachedRun const notATable = server.Run(77, none);
    ReplyReader in(notATable.reply, 69);
    std::string errors;
    EXPECT_FALSE(in.Success(errors));
    EXPECT_EQ(errors, "Tag 'Plant.Flow', is not a Database Table.\n");
}

// --- data logs --------------------------------------------------------------------------

// A tag of the fake driver that keeps a data log of three messages, and
// records the thread that asked for its log files.
CZVModule const g_DataLogModule;
// Defined after the module it is given, because objects of one source file are initialised in the
// order of their definitions.
MetadataTagType g_DataLogTagType(g_DataLogModule, "SvDataLogTag", 100, MetadataTagBase(), FakePluginGetDriverType(),
                                 0, nullptr, 0);

// Guards the thread id below, which the work queue's thread writes and the test's thread reads.
std::mutex g_RetrieveThreadMutex;
// Global because the server creates the tag through a factory, which leaves the test no object to
// ask.
pthread_t g_RetrieveThread {};

class DataLogTag : public CFakeTag {
public:
    explicit DataLogTag(TagCreationContext& context) : CFakeTag(context)
    {
        // The messages get the sequence numbers 1 to 3 in this order, which the tests count on.
        // The size leaves out the terminating zero, so a reader must use the size of the entry.
        for (std::string const text : {"first", "second", "third"})
            m_DataLog.LogMessage(static_cast<unsigned>(text.size()), text.c_str());
    }
    MetadataTagType const& GetMetadataTagType() const override { return g_DataLogTagType; }
    bool TagDataLogGetSummary(std::string& summary, uint32_t& lastSequenceNumber) override
    {
        summary = "Three messages";
        lastSequenceNumber = m_DataLog.GetLastSequenceNumber();
        return true;
    }
    // Hands over only messages numbered above the given one: 1 gives "second" and "third", 3 gives
    // nothing and still succeeds.
    bool TagDataLogGetUpdates(uint32_t sequenceNumber, CTagDataLog& log) override
    {
        m_DataLog.CopyNewMessages(sequenceNumber, log);
        return true;
    }
    // Adds no files and reports success; what the test looks at is the thread this runs on.
    bool TagDataLogRetrieveAll(TagLogFiles&) override
    {
        std::lock_guard<std::mutex> lock(g_RetrieveThreadMutex);
        g_RetrieveThread = CZVThread::GetOSCurrentThreadId();
        return true;
    }

private:
    CTagDataLog m_DataLog {8};
};

MetadataTagTypeCreatable g_DataLogTagCreatable(
    g_DataLogTagType, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        // The configuration size is worked out from the type's own layout at the version asked
        // for, while the data size is fixed at 0.
        configuration = MetadataTagMemoryLayout(version, g_DataLogTagType).GetTotalSize();
        data = 0;
    },
    [](TagCreationContext& context) -> CBaseTag* { return new DataLogTag(context); });

// Plant.Logger keeps a data log; reached over a connection, so that the
// requests that may take long go through the work queue.
struct DataLogs : ::testing::Test {
    TagRequestServer server {CSecuritySettingsAccessRights::Full};
    // Declared after the server, so the port exists when it connects and the connection is closed
    // before the server is destroyed.
    TestClient client {server.harness.Port()};

    void SetUp() override
    {
        ASSERT_TRUE(client.connected);
        // The driver is registered before a tag of its type is added. The cast is needed because
        // the getter returns a pointer to const.
        server.harness.drivers.RegisterDriverType(const_cast<CDriverType*>(FakePluginGetDriverType()));
        CDatabaseTagFolder* plant = AddTestFolder(*server.db, *server.db, "Plant");
        AddTestTag(*server.db, *plant, g_DataLogTagType, "Logger");
        ASSERT_TRUE(server.harness.started);
        ASSERT_TRUE(server.Start()) << server.databaseLog.GetOutputLog();
    }

    static BinaryOutputBuffer Logger()
    {
        BinaryOutputBuffer body = BodyFor(69);
        body << std::string("Plant.Logger");
        return body;
    }
};

TEST_F(DataLogs, SummaryAndTheMessagesAfterANumber)
{
    Bytes reply;
    ASSERT_EQ(client.Request(55, Logger(), reply), ReadStatus::Ok);
    ReplyReader summary(reply, 69);
    std::string errors;
    ASSERT_TRUE(summary.Success(errors)) << errors;
    std::string text;
    uint32_t last = 0;
    summary >> text >> last;
    EXPECT_EQ(text, "Three messages");
    EXPECT_EQ(last, 3u);
    EXPECT_TRUE(summary.AtEnd());
    // Waits for the line instead of looking once, since the server writes its log on threads of
    // its own.
    EXPECT_TRUE(server.harness.log.WaitFor("Summary 'Three messages', LastMessageSequenceNumber 3"))
        << server.harness.log.All();

    // The number is the last message the client already has and is itself left out: after 1 come
    // messages 2 and 3.
    struct Case {
        uint32_t after;
        std::vector<std::string> messages;
    } const cases[] = {
        {0, {"first", "second", "third"}},
        {1, {"second", "third"}},
        {3, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.after);
        BinaryOutputBuffer body = Logger();
        body << c.after;
        ASSERT_EQ(client.Request(56, body, reply), ReadStatus::Ok);
        ReplyReader in(reply, 69);
        ASSERT_TRUE(in.Success(errors)) << errors;
        // Created with 0 and yet holds all three messages after loading, so the number given here
        // does not limit what a reply can bring.
        CTagDataLog log(0);
        log.LoadDataLog(in);
        EXPECT_TRUE(in.AtEnd());
        std::vector<std::string> messages;
        for (int i = 0; i < log.GetCount(); ++i) {
            CTagDataLog::LogEntry const& entry = log.GetEntry(i);
            EXPECT_GT(entry.m_SequenceNumber, c.after);
            // Built from pointer and size, as the stored bytes have no terminating zero to rely
            // on.
            messages.emplace_back(reinterpret_cast<char const*>(entry.m_pData), entry.m_Size);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(DataLogs, RetrieveAllOfATagRunsOnTheWorkQueue)
{
    {
        // Starts from the test's own thread id, so a request that never reached the tag could not
        // pass on a value left by an earlier run.
        std::lock_guard<std::mutex> lock(g_RetrieveThreadMutex);
        g_RetrieveThread = CZVThread::GetOSCurrentThreadId();
    }
    Bytes reply;
    ASSERT_EQ(client.Request(75, Logger(), reply), ReadStatus::Ok);
    ReplyReader files(reply, 69);
    std::string errors;
    EXPECT_TRUE(files.Success(errors)) << errors;
    EXPECT_TRUE(server.harness.log.Has("Queue request type 75")) << server.harness.log.All();
    std::lock_guard<std::mutex> lock(g_RetrieveThreadMutex);
    // The reply has arrived by now, so the tag has recorded its thread. The ids go through a
    // helper because pthread_t is not portably comparable with ==.
    EXPECT_TRUE(CZVThread::OSThreadIdEqual(g_RetrieveThread, server.harness.server.GetRequestWorkQueue().GetOSThreadId()));
}

// --- auto-detection ----------------------------------------------------------------------

BinaryOutputBuffer DetectBody(CommunicationTypeEnum type, std::string const& port = "")
{
    CAutoDetectParameters parameters;
    parameters.SetDriverName("FakeDriver");
    parameters.SetDetectorName("FakeDetector");
    parameters.SetCommunicationType(type);
    // Addresses 1 to 3 give the total of 3 and the three devices that the tests expect.
    parameters.SetAddressRange(1, 3);
    if (!port.empty())
        parameters.AddComPort(port);
    BinaryOutputBuffer body = BodyFor(69);
    parameters.SaveParameters(body, 69);
    return body;
}

struct StartReply {
    bool started = false;
    std::string errors;
};

StartReply ReadStart(Bytes const& reply)
{
    ReplyInput in(reply);
    StartReply start;
    in >> start.started;
    COutputLogToRawList list;
    in >> static_cast<COutputLog&>(list);
    list.GetConsolidatedOutputLogText(start.errors);
    return start;
}

// The starting values are ones no test expects, so a field that was not filled from the reply
// shows up in a comparison.
struct QueryReply {
    uint8_t state = 0xFF;
    std::string text;
    int32_t total = -1;
    int32_t progress = -1;
    std::vector<std::string> devices;
    std::string configuration;
};

// State 2 is delivered once: the next query answers state 0, so a caller that needs the devices
// must keep this result.
QueryReply Query(TestClient& client)
{
    Bytes reply;
    EXPECT_EQ(client.Request(47, BodyFor(69), reply), ReadStatus::Ok);
    ReplyInput in(reply);
    QueryReply query;
    in >> query.state >> query.text >> query.total >> query.progress;
    // Only a finished detection is followed by devices and configuration. The end check below also
    // proves that the other states carry nothing more.
    if (query.state == 2) {
        uint32_t count = 0;
        in >> count;
        query.devices.resize(count);
        for (std::string& device : query.devices)
            in >> device;
        in >> query.configuration;
    }
    EXPECT_TRUE(in.IsEOF());
    return query;
}

// Returns whether there was a detection to drop; one that has finished but was not yet read counts
// too.
bool Cancel(TestClient& client)
{
    Bytes reply;
    EXPECT_EQ(client.Request(48, BodyFor(69), reply), ReadStatus::Ok);
    ReplyInput in(reply);
    bool existed = false;
    in >> existed;
    return existed;
}

struct AutoDetect : ::testing::Test, RunningTagDatabase {
    void SetUp() override
    {
        ASSERT_TRUE(harness.started && running) << databaseLog.All();
        // The gate is one object for all tests, so whatever the previous test left is cleared
        // before a detection starts.
        FakeDetectorGate::Get().Reset();
    }
    // Runs before the server is destroyed, so a detector still held at the gate can finish instead
    // of keeping the shutdown waiting.
    void TearDown() override { FakeDetectorGate::Get().Open(); }
};

TEST_F(AutoDetect, ProtocolsAndPortsAreListed)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(44, BodyFor(69), reply), ReadStatus::Ok);
    ReplyInput in(reply);
    CAutoDetectProtocols protocols;
    protocols.LoadAutoDetectProtocols(69, in);
    EXPECT_TRUE(in.IsEOF());
    ASSERT_EQ(protocols.GetDetectors().size(), 1u);
    EXPECT_EQ(protocols.GetDetectors().front().m_DetectorName, "FakeDetector");
    ASSERT_EQ(protocols.GetDetectors().front().m_Protocols.size(), 1u);
    EXPECT_EQ(protocols.GetDetectors().front().m_Protocols[0].m_Name, "FakeProtocol");

    ASSERT_EQ(client.Request(45, BodyFor(69), reply), ReadStatus::Ok);
    ReplyInput ports(reply);
    uint32_t count = 0;
    // The ports depend on the computer, so none at all is accepted and only the form of the names
    // is checked.
    ports >> count;
    for (uint32_t i = 0; i < count; ++i) {
        std::string port;
        ports >> port;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
    }
    EXPECT_TRUE(ports.IsEOF());
}

TEST_F(AutoDetect, StartQueryCompleteOnceThenNotRunning)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    EXPECT_EQ(Query(client).text, "Not Running");
    Bytes reply;
    ASSERT_EQ(client.Request(46, DetectBody(CommunicationTypeTCPIP), reply), ReadStatus::Ok);
    StartReply const first = ReadStart(reply);
    EXPECT_TRUE(first.started) << first.errors;
    // From here the detector is held at the gate, so the second start surely meets a running
    // detection and the progress is still 0.
    FakeDetectorGate::Get().WaitForWaiter();

    ASSERT_EQ(client.Request(46, DetectBody(CommunicationTypeTCPIP), reply), ReadStatus::Ok);
    StartReply const second = ReadStart(reply);
    EXPECT_FALSE(second.started);
    EXPECT_EQ(second.errors, "Auto detect is already running.\n");

    QueryReply const running = Query(client);
    EXPECT_EQ(running.state, 1);
    EXPECT_EQ(running.text, "Searching");
    EXPECT_EQ(running.total, 3);
    EXPECT_EQ(running.progress, 0);

    FakeDetectorGate::Get().Open();
    QueryReply complete = Query(client);
    // Opening the gate does not finish the detection at once, so state 1 may still be seen. The
    // loop keeps the first other answer, because asking again would lose the result.
    while (complete.state == 1)
        complete = Query(client);
    EXPECT_EQ(complete.state, 2);
    EXPECT_EQ(complete.text, "Complete");
    EXPECT_EQ(complete.total, 3);
    EXPECT_EQ(complete.progress, 3);
    EXPECT_EQ(complete.devices, std::vector<std::string>({"Fake device at address 1", "Fake device at address 2",
                                                          "Fake device at address 3"}));
    EXPECT_EQ(complete.configuration, "FakeDevice1\r\nFakeDevice2\r\nFakeDevice3\r\n");

    QueryReply const after = Query(client);
    EXPECT_EQ(after.state, 0);
    EXPECT_EQ(after.text, "Not Running");
    // With nothing running the total is 1, not 0.
    EXPECT_EQ(after.total, 1);
    EXPECT_FALSE(Cancel(client));
}

TEST_F(AutoDetect, CancelDropsAFinishedUnreadDetection)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    EXPECT_FALSE(Cancel(client));
    // Opened before the start, so the detector is not held up at the gate.
    FakeDetectorGate::Get().Open();
    Bytes reply;
    ASSERT_EQ(client.Request(46, DetectBody(CommunicationTypeTCPIP), reply), ReadStatus::Ok);
    EXPECT_TRUE(ReadStart(reply).started);
    // No query is sent before this, because a query could collect the finished result and leave
    // nothing to cancel.
    EXPECT_TRUE(Cancel(client));
    EXPECT_EQ(Query(client).state, 0);
}

TEST_F(AutoDetect, StartRefusals)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(46, DetectBody(CommunicationTypeSerial, "/dev/not-a-serial-port"), reply),
              ReadStatus::Ok);
    StartReply const port = ReadStart(reply);
    EXPECT_FALSE(port.started);
    EXPECT_EQ(port.errors, "Auto detect: serial port '/dev/not-a-serial-port' not found on this computer.\n");
    // A refused start leaves no detection behind on the link.
    EXPECT_EQ(Query(client).state, 0);
}

TEST_F(SmallTree, AutoDetectStartNeedsConfigureInZone0)
{
    // The parameters stay at their defaults, and the answer is still about the missing right and
    // not about them.
    CAutoDetectParameters parameters;
    BinaryOutputBuffer body = BodyAt(69);
    parameters.SaveParameters(body, 69);
    DetachedRun const run = server.Run(46, body, 69, CSecuritySettingsAccessRights::Refresh);
    ReplyReader in(run.reply, 69);
    std::string errors;
    EXPECT_FALSE(in.Success(errors));
    EXPECT_EQ(errors, "This request needs the Configure right in rights zone 0.\n");
}

// A link that closes while its detection runs cancels it and waits for it.
TEST_F(AutoDetect, ClosingTheLinkEndsTheDetection)
{
    {
        // The inner block closes the connection at its end, while the detector is still held at
        // the gate.
        TestClient client(harness.Port());
        ASSERT_TRUE(client.connected);
        Bytes reply;
        ASSERT_EQ(client.Request(46, DetectBody(CommunicationTypeTCPIP), reply), ReadStatus::Ok);
        EXPECT_TRUE(ReadStart(reply).started);
        FakeDetectorGate::Get().WaitForWaiter();
    }
    harness.tcp.StopTcpServer();
    // The gate was never opened in this test, so a count of 0 means that the cancel released the
    // detector. It is read after the server has stopped, as the client's closing does not tell
    // when the server is done with the link.
    EXPECT_EQ(FakeDetectorGate::Get().Waiting(), 0);
}

} // namespace ZV_TEST_FILE_ID
