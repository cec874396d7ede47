// Two redundant servers on 127.0.0.1, each a native server with its own tag
// database and state manager, partners of each other over TLS with the
// other's certificate pinned. Their state managers share a clock that the
// test moves, so the reconnect and transfer timers fire when the test says.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <iostream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AlarmConditionList.h"
#include "BaseTagDataPoint.h"
#include "ConfigurationLock.h"
#include "DatabaseTagVisitors.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "HistoricDataTable.h"
#include "InternalTags.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAServer.h"
#include "OpcUAServiceWrite.h"
#include "OpcUASessionTestClient.h"
#include "ZVTestPartnerRelay.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "TagFilesFolder.h"
#include "RedundantPairSupport.h"
#include "RunningDatabaseServer.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerModule.h"
#include "ServerOnFolder.h"
#include "ServerStateManager.h"
#include "TagCommandList.h"
#include "TagConfiguration.h"
#include "TagCompletionCodes.h"
#include "TextOutputString.h"
#include "ZVServerArgumentWords.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestReopeningFlood.h"
#include "ZVAlarmData.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"
#include "ZVFilePath.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The tree of a database as text, and the data block of each of its tags.
std::string Tree(CDatabase& database)
{
    CTextOutputString out;
    database.DumpHierarchy(out);
    return out.GetString();
}

std::map<std::string, std::vector<uint8_t>> Blocks(CDatabase& database)
{
    struct Collect : DatabaseTagOperation {
        std::map<std::string, std::vector<uint8_t>> blocks;
        void DoOperation(CDatabaseTag* tag, bool) override
        {
            blocks[tag->GetFullName()] = tag->GetTagConfigurationAndData().GetData().GetData();
        }
    } collect;
    database.ForEachDriverTag(collect, false);
    return collect.blocks;
}

// The value of an internal analog tag of the running database.
double RunTimeValue(CDatabase& database, std::string const& name)
{
    CConfigurationReadLock lock(database.GetTagManager().GetConfigurationLock());
    auto const* tag = dynamic_cast<CBaseTagDataPointAnalog const*>(database.GetTagManager().FindDriverTag(name));
    return tag != nullptr ? tag->GetValue() : -1.0;
}

double RunTimeLevel(CDatabase& database)
{
    return RunTimeValue(database, "Level");
}

// What a server started on the files the host saved in its folder holds:
// its configuration and data files, copied, loaded into a fresh database
// and started; the Level value there and whether the tag given exists.
struct StartedFromFiles {
    double level = -1.0;
    bool hasTag = false;
    uint64_t generation = 0;
};

StartedFromFiles StartFromSavedFiles(RunningDatabaseServer& host, std::string const& tag)
{
    ZVTestTempDir copy;
    for (char const* name : {"Server.zvdbc", "Data.zvdat", "ReceivedData.zvdat"})
        if (std::filesystem::exists(host.folder.File(name)))
            std::filesystem::copy_file(host.folder.File(name), copy.File(name));
    LockedLog log;
    CDatabase database(host.harness.drivers, nullptr, host.formats, host.parameters, &log);
    database.SetTestWorkingFolder(copy.Path(), log);
    StartedFromFiles started;
    if (!database.InitialiseDatabaseInstance("Active Configuration", CZVFilePath(copy.File("Server.zvdbc")), false) ||
        !database.StartDatabaseInstance(4096)) {
        ADD_FAILURE() << log.All();
        return started;
    }
    started.level = RunTimeValue(database, "Level");
    started.hasTag = database.FindTagByFullName(tag) != nullptr;
    started.generation = database.GetTagManager().GetConfirmedGeneration();
    database.ShutdownDatabaseInstance();
    return started;
}

// LevelAlarm's record in the database, once its state is the one given:
// the alarm follows its source on the tag's own task.
ZVAlarmData WaitForAlarmState(CDatabase& database, uint8_t state)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ZVAlarmData record;
    for (;;) {
        {
            CConfigurationReadLock lock(database.GetTagManager().GetConfigurationLock());
            record.Read(database.FindTagByFullName("LevelAlarm")->GetTagConfigurationAndData().GetData().GetData(),
                        CAlarmTagAnalogLevel::AlarmDataOffset);
        }
        if (record.m_NewState == state || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::yield();
    }
    EXPECT_EQ(record.m_NewState, state);
    return record;
}

// The acknowledgement body of the alarm instance in the record.
BinaryOutputBuffer AckBody(ZVAlarmData const& record)
{
    BinaryOutputBuffer body = BodyFor(RunningLinkVersion);
    CZVTimestamp active;
    active.SetVMTimeMS(record.m_ActiveTime);
    body << "LevelAlarm" << "AnalogLevel" << active << record.m_Cookie << "seen" << "";
    return body;
}

std::string NewState(char const* state)
{
    return std::string("New State '") + state + "'";
}

// Ends this process's connections to the port from the connecting side, as
// an operator's "ss -K" does: the connecting server sees its link fail, the
// other end sees it closed. Returns how many were ended.
int DropConnectionsTo(unsigned short port)
{
    // The connections of this moment: the new link a server starts as soon
    // as it sees one end is not among them.
    std::vector<int> ends;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int const fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer {};
        sockaddr_in local {};
        socklen_t peerLength = sizeof peer;
        socklen_t localLength = sizeof local;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
            continue;
        if (ntohs(peer.sin_port) == port && ntohs(local.sin_port) != port)
            ends.push_back(fd);
    }
    int dropped = 0;
    for (int fd : ends)
        if (shutdown(fd, SHUT_RDWR) == 0)
            ++dropped;
    return dropped;
}

// A new internal analog at the top of the tree (keeping history when asked):
// a change of its structure, marked as the editing operations mark it.
void AddTopLevelTag(RunningDatabaseServer& host, char const* name, bool keepsHistory = false)
{
    CConfigurationWriteLock lock(host.db->GetTagManager().GetConfigurationLock());
    CDatabaseTagDriver* tag = host.Insert(g_InternalAnalog, name);
    ASSERT_NE(tag, nullptr);
    if (keepsHistory) {
        EXPECT_EQ(tag->SetConfigurationProperty("HistoricEnable", CValue(true)), CZVObject::SetChanged);
        tag->SetAndConfigureHistoricStorage();
    }
    host.db->SetConfigurationModifiedButNotSaved(true);
    host.db->GetDatabaseHierarchyState().SetModified();
    CErrorLogToString errors;
    host.db->PropagateNewTagsToTheTagManager({tag}, TagConfigChangeClientCreate, errors);
    EXPECT_EQ(errors.GetErrorLog(), "");
}

// A request sent by a client of the standby; its reply frame.
Frame Roundtrip(FramingClient& client, uint32_t sequence, uint16_t type, BinaryOutputBuffer const& body)
{
    Frame reply;
    int keepAlives = 0;
    EXPECT_TRUE(client.SendRequest(sequence, type, BufferBytes(body)));
    EXPECT_EQ(client.ReadReply(reply, sequence, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(reply.type, type);
    EXPECT_EQ(reply.sequence, sequence);
    EXPECT_TRUE(reply.bodyCrcOk);
    return reply;
}

BinaryOutputBuffer CommandBody(std::string const& tag, double value)
{
    BinaryOutputBuffer body = BodyFor(RunningLinkVersion);
    body << tag << std::string("WriteValue") << static_cast<uint8_t>(1);
    CValue(value).SaveValue(RunningLinkVersion, body);
    return body;
}

BinaryOutputBuffer LevelCommandBody(double value)
{
    return CommandBody("Level", value);
}

// The completion code of a Tag Function or Tag Command reply.
uint8_t CommandCode(Frame const& reply)
{
    ReplyInput in(reply.body, RunningLinkVersion);
    std::string summary;
    uint8_t code = 255;
    in >> summary >> code;
    return code;
}

struct RedundantPair : ::testing::Test {
    ZVTestTempDir config;
    PairClock clock;
    // A test that gives the main a clock of its own (its state manager's and
    // its running clock) moves it with the shared one unless the main is
    // frozen: then only the standby's time passes.
    PairClock mainClock;
    bool mainOwnClock = false;
    bool mainFrozen = false;
    // The same for the standby.
    PairClock standbyClock;
    bool standbyOwnClock = false;
    bool standbyFrozen = false;
    // The pair's connections of some moment are held silent (by relays):
    // what waits on them waits for the clock (a transfer for the link's
    // watchdog, a question for its answer's deadline).
    bool linksStalled = false;
    // A stopped server's port refuses its partner (the schedule explorer's
    // relays): nothing waits on it for the clock, frozen as it is.
    bool stoppedPortsRefuse = false;
    // See AwaitPair.
    bool patientClock = false;
    RunningDatabaseServer main;
    RunningDatabaseServer standby{false};

    void SetUp() override
    {
        ASSERT_TRUE(main.harness.started && standby.harness.started);
        ASSERT_TRUE(TestCertificate::Get().ok) << TestCertificate::Get().error;
        std::string const phrase = PhraseFile("phrase", "two of a kind");
        Configure(main.harness, standby.harness.Port(), phrase);
        Configure(standby.harness, main.harness.Port(), phrase);
    }
    void TearDown() override
    {
        Manager(standby.harness).StopServerStateManager();
        Manager(main.harness).StopServerStateManager();
    }

    // A pass-phrase file of mode 0600 in the test's folder.
    std::string PhraseFile(char const* name, char const* phrase)
    {
        std::string const path = config.File(name);
        std::ofstream(path) << phrase << "\n";
        EXPECT_EQ(chmod(path.c_str(), 0600), 0);
        return path;
    }

    static ServerStateManager& Manager(ServerHarness& host) { return PairManager(host); }

    // Partner at the port, the shared pass phrase, the partner's certificate
    // (both serve the same test certificate).
    void Configure(ServerHarness& host, unsigned short partnerPort, std::string const& phrase,
                   std::string const& certificate = TestCertificate::Get().pemPath,
                   std::string const& partnerName = "localhost")
    {
        std::string error;
        ASSERT_TRUE(ConfigurePartner(host, partnerPort, phrase, certificate, clock, error, partnerName)) << error;
        // The partner says it listens where this server reaches it (a relay
        // the test controls, say), so that no link bypasses that path.
        ServerHarness& partner = &host == &main.harness ? standby.harness : main.harness;
        PairManager(partner).SetListeningPortForTest(partnerPort);
    }

    // Writes the level on the main, which raises its alarm, and acknowledges
    // the alarm there as "Operator"; the alarm's record once acknowledged.
    void RaiseAndAcknowledgeOnTheMain(double level, ZVAlarmData& acknowledged)
    {
        EXPECT_EQ(main.WriteLevel(level), 0);
        ZVAlarmData const raised = WaitForAlarmState(*main.db, 3);
        driver_kit_testing::RecordingCallback callback;
        CZVTimestamp active;
        active.SetVMTimeMS(raised.m_ActiveTime);
        main.db->AcknowledgeAlarmCondition(CClientAccessContext("Operator", CSecuritySettingsAccessRights::Full),
                                           "LevelAlarm", "AnalogLevel", active, std::to_string(raised.m_Cookie),
                                           "seen", "", &callback, {});
        ASSERT_EQ(callback.WaitForCount(1).front().m_Code, 0);
        acknowledged = WaitForAlarmState(*main.db, 7);
    }

    // The main goes (its manager and its listening socket stop) and the
    // standby takes over; the standby's alarm record once acknowledged.
    void StandbyTakesOver(ZVAlarmData& taken)
    {
        Manager(main.harness).StopServerStateManager();
        main.harness.tcp.StopTcpServer();
        ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << standby.harness.log.All();
        taken = WaitForAlarmState(*standby.db, 7);
    }

    // Moves the shared clock and wakes both managers.
    void Advance(int seconds)
    {
        clock.Advance(seconds);
        if (mainOwnClock && !mainFrozen)
            mainClock.Advance(seconds);
        if (standbyOwnClock && !standbyFrozen)
            standbyClock.Advance(seconds);
        Manager(main.harness).OnStateManagerClockMoved();
        Manager(standby.harness).OnStateManagerClockMoved();
    }
    // The same, and returns once both managers have acted on the deadlines
    // that passed (what they started on the links goes on meanwhile); a
    // frozen or gone one is not waited for.
    void AdvanceAndSettle(int seconds)
    {
        unsigned const mainMoves = Manager(main.harness).GetClockMovesHandled();
        unsigned const standbyMoves = Manager(standby.harness).GetClockMovesHandled();
        Advance(seconds);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (((!mainFrozen && Manager(main.harness).GetClockMovesHandled() == mainMoves) ||
                (!standbyFrozen && Manager(standby.harness).GetClockMovesHandled() == standbyMoves)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a state manager did not act on the clock";
    }
    bool BothMain()
    {
        return Manager(main.harness).GetState().IsMainState() && Manager(standby.harness).GetState().IsMainState();
    }
    std::string Logs() { return "main:\n" + main.harness.log.All() + "\nstandby:\n" + standby.harness.log.All(); }

    // Nothing of the server is under way that does not wait for the clock:
    // it waits for a deadline of its own, or for its partner. A frozen (or
    // gone) server does nothing, and whatever checks a frozen partner waits
    // for the clock: the deadlines of the check and of its links.
    bool WaitsForTheClock(RunningDatabaseServer& server)
    {
        bool const frozen = &server == &main ? mainFrozen : standbyFrozen;
        bool const partnerFrozen = (&server == &main ? standbyFrozen : mainFrozen) && !stoppedPortsRefuse;
        ServerStateManager& manager = Manager(server.harness);
        if (frozen)
            return true;
        switch (manager.GetState().GetState()) {
        case ServerState::MainWithoutStandby:
        case ServerState::StandbyWaitForMain:
            return !manager.GetConnectOrPollDeadline().IsNever();
        case ServerState::MainWithStandbyWaitingForStandby:
        case ServerState::MainWithStandbyTransferring:
            // A transfer unanswered on a silent link waits for the link's
            // watchdog or the standby's new link.
            return !manager.GetNextTransferDeadline().IsNever() || manager.IsTransferUnconfirmed() || linksStalled;
        case ServerState::StandbySynchronising:
        case ServerState::StandbySynchronised:
            // While links are stalled a new link may be among them: its
            // answer's deadline is on the clock too.
            // A check with no link under way waits for its deadlines.
            return !manager.IsTakeOverCheckPending() || partnerFrozen || linksStalled ||
                   !manager.IsPartnerLinkUnderWay();
        case ServerState::FailOverConfigurationError:
        case ServerState::StandbyVersionError:
            return true;
        default:
            return false;
        }
    }
    // Waits until the condition holds or both servers wait for the clock.
    // With patientClock, a pair not at rest within a few seconds counts as
    // waiting for the clock all the same: what a link waits for on its own
    // (an answer that will not come) ends at a deadline of the clock, as
    // time passes for servers in the world; the schedules' invariants
    // judge what comes of it.
    void AwaitPair(std::function<bool()> const& done)
    {
        auto const started = std::chrono::steady_clock::now();
        while (!done() && !(WaitsForTheClock(main) && WaitsForTheClock(standby)))
        {
            auto const waited = std::chrono::steady_clock::now() - started;
            if (patientClock && waited > std::chrono::seconds(3))
                return;
            ASSERT_LT(waited, std::chrono::seconds(15)) << "the pair does not come to rest\n" << Logs();
            std::this_thread::yield();
        }
    }
    // Moves the clock in steps of 2 s, letting the pair act on each, until
    // the condition holds (at most the seconds given); fails at any moment
    // with two main servers unless they are allowed.
    void RunUntil(int seconds, std::function<bool()> const& done, bool twoMainsAllowed = false)
    {
        ASSERT_NO_FATAL_FAILURE(AwaitPair(done));
        for (int passed = 0; !done(); passed += 2) {
            ASSERT_LT(passed, seconds) << Logs();
            ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
            ASSERT_NO_FATAL_FAILURE(AwaitPair(done));
            if (!twoMainsAllowed)
                ASSERT_FALSE(BothMain()) << Logs();
        }
    }
    // one is the main of the pair and other its synchronised standby.
    static bool Synchronised(RunningDatabaseServer& one, RunningDatabaseServer& other)
    {
        return Manager(one.harness).GetState().GetState() == ServerState::MainWithStandbyTransferring &&
               Manager(other.harness).GetState().GetState() == ServerState::StandbySynchronised;
    }
    // RunUntil the pair has a main and a synchronised standby, whichever way
    // round (two mains allowed meanwhile); which is which in settledMain and
    // settledStandby.
    void RunUntilSynchronised(int seconds, RunningDatabaseServer*& settledMain, RunningDatabaseServer*& settledStandby)
    {
        ASSERT_NO_FATAL_FAILURE(RunUntil(
            seconds,
            [&] {
                for (auto [one, other] : {std::pair {&main, &standby}, std::pair {&standby, &main}}) {
                    if (Synchronised(*one, *other)) {
                        settledMain = one;
                        settledStandby = other;
                        return true;
                    }
                }
                return false;
            },
            true));
    }
    // Waits for the main's next two completed transfers, the second started
    // after this call: what was changed before it has reached the standby.
    void TransferEverything(RunningDatabaseServer& from)
    {
        for (int round = 0; round < 2; ++round) {
            ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
            int const completed = from.harness.log.Count(" completed");
            ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
            ASSERT_TRUE(from.harness.log.WaitForCount(" completed", completed + 1)) << Logs();
        }
    }

    // Both partner connections go through relays that the test silences
    // (what a firewall or NAT that lost its state does: packets are held,
    // nothing is closed) while new connections pass, and a client of the
    // main writes Level (500 plus the write's number) at every step.
    struct SilentLinks {
        RedundantPair& pair;
        ZVTestPartnerRelay toStandby;
        ZVTestPartnerRelay toMain;
        FramingClient client;
        uint32_t sequence = 0;
        double lastConfirmed = -1.0;
        int confirmed = 0;

        explicit SilentLinks(RedundantPair& pair)
            : pair(pair), toStandby(pair.standby.harness.Port()), toMain(pair.main.harness.Port())
        {
            EXPECT_NE(toStandby.Port(), 0);
            EXPECT_NE(toMain.Port(), 0);
            std::string const phrase = pair.config.File("phrase");
            pair.Configure(pair.main.harness, toStandby.Port(), phrase);
            pair.Configure(pair.standby.harness, toMain.Port(), phrase);
        }
        // The connections carried now go silent.
        void Stall()
        {
            EXPECT_EQ(toStandby.StallExisting(), 1);
            EXPECT_EQ(toMain.StallExisting(), 1);
            ASSERT_TRUE(ConnectAndNegotiate(client, pair.main.harness.Port(), RunningLinkVersion));
        }
        // The confirmed writes the database does not hold (they are
        // written in ascending order).
        int LostOn(CDatabase& database) const
        {
            double const level = RunTimeLevel(database);
            return level < 500.0 ? confirmed : static_cast<int>(lastConfirmed - level);
        }
        void Write()
        {
            double const value = 500.0 + sequence;
            if (CommandCode(Roundtrip(client, ++sequence, 12, LevelCommandBody(value))) == 0) {
                lastConfirmed = value;
                ++confirmed;
            }
        }
        // A write, then 2 s. What waits on a silent link waits for the
        // link's watchdog, its closing or the check's deadline (on the
        // clock); a new link must have its answer before the clock moves on.
        void WriteAndStep()
        {
            Write();
            ASSERT_NO_FATAL_FAILURE(pair.AdvanceAndSettle(2));
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (Manager(pair.standby.harness).IsTakeOverCheckOnANewLink() ||
                   !Manager(pair.main.harness).GetState().IsMainState()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair does not come to rest\n"
                                                                      << pair.Logs();
                std::this_thread::yield();
            }
            ASSERT_FALSE(pair.BothMain()) << pair.Logs();
        }
    };

    // The first server finds its partner running no state manager yet and
    // goes main; the second finds a main partner and goes standby; the main,
    // told of the new partner, connects back 2 s later and transfers
    // everything, which makes the standby synchronised.
    void Synchronise()
    {
        ASSERT_NO_FATAL_FAILURE(StartPair());
        ASSERT_NO_FATAL_FAILURE(FirstTransfer());
    }
    // The pair synchronised with the standby's links to the main through
    // the relay toMain; then the relay resets them and refuses new ones,
    // and the standby waits on the main's own link.
    void SynchroniseThenRefuseTheStandbysLinks(ZVTestPartnerRelay& toMain)
    {
        ASSERT_NE(toMain.Port(), 0);
        Configure(standby.harness, toMain.Port(), config.File("phrase"));
        ASSERT_NO_FATAL_FAILURE(Synchronise());
        toMain.DropExisting(true);
        ASSERT_TRUE(standby.harness.log.WaitFor("no take-over while they arrive")) << Logs();
    }
    // Up to the standby synchronising, the main about to connect back.
    void StartPair()
    {
        ASSERT_TRUE(Manager(main.harness).StartServerStateManager());
        ASSERT_TRUE(main.harness.log.WaitFor(NewState("MainWithoutStandby"))) << main.harness.log.All();
        ASSERT_TRUE(Manager(standby.harness).StartServerStateManager());
        ASSERT_TRUE(standby.harness.log.WaitFor(NewState("StandbySynchronising"))) << standby.harness.log.All();
        // The main's reconnect timer: 10 s after the first try, then 2 s
        // once the partner authorised itself.
        ASSERT_TRUE(main.harness.log.WaitFor("MainWithoutStandby, new server authorized")) << main.harness.log.All();
        ASSERT_TRUE(main.harness.log.WaitForCount("New connection timeout", 2)) << main.harness.log.All();
        EXPECT_EQ(standby.harness.log.Count(NewState("StandbySynchronised")), 0);
    }
    // Ends once the main has started its next-transfer timer: a test that
    // moves the clock before that would only push the deadline along.
    void FirstTransfer()
    {
        int const timers = main.harness.log.Count("Next transfer timeout");
        Advance(2);
        ASSERT_TRUE(standby.harness.log.WaitFor(NewState("StandbySynchronised")))
            << main.harness.log.All() << standby.harness.log.All();
        ASSERT_TRUE(main.harness.log.WaitFor("Transfer #1 completed")) << main.harness.log.All();
        ASSERT_TRUE(main.harness.log.WaitForCount("Next transfer timeout", timers + 1)) << main.harness.log.All();
    }
};

TEST_F(RedundantPair, TheSecondServerBecomesAStandbyHoldingTheMainsTreeAndValues)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    EXPECT_EQ(Manager(main.harness).GetState().GetState(), ServerState::MainWithStandbyTransferring);
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::StandbySynchronised);
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateStopped);
    EXPECT_EQ(Tree(*standby.db), Tree(*main.db));
    EXPECT_EQ(Blocks(*standby.db), Blocks(*main.db));
    // Every update of a transfer signals activity; the standby wakes for at
    // most one signal a second.
    EXPECT_EQ(standby.harness.log.Count("synchronisation active"), 1);

    // A value changed on the main reaches the standby in the next transfer.
    std::string const name = main.db->FindTagByFullName("Level")->GetFullName();
    EXPECT_EQ(main.WriteLevel(42.5), 0);
    std::vector<uint8_t> const level = Blocks(*main.db).at(name);
    ASSERT_NE(Blocks(*standby.db).at(name), level);
    Advance(2);
    ASSERT_TRUE(main.harness.log.WaitFor("Transfer #2 completed")) << main.harness.log.All();
    EXPECT_EQ(Blocks(*standby.db).at(name), level);
    ASSERT_TRUE(standby.harness.log.WaitForCount("synchronisation complete", 2));
    EXPECT_EQ(standby.harness.log.Count("synchronisation active"), 2);
}

// The main's native port is held at its limit of links that have not
// logged on by idle links from 16 addresses, reopened as the main closes
// them. The standby that starts then is not refused: it finds the main,
// authorises itself and synchronises; there is never a second main.
TEST_F(RedundantPair, APortFullOfIdleLinksStillTakesThePartner)
{
    CZVTcpServer::LogonLimits limits;
    limits.m_nMaxLinks = 64;
    limits.m_nMaxLinksPerAddress = 8;
    main.harness.tcp.SetLogonLimits(limits);
    ZVTestReopeningFlood flood({main.harness.Port()}, 16, 8);
    ASSERT_TRUE(flood.WaitUntilTurnedAway()) << flood.Connections() << " connections";
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    EXPECT_GE(main.harness.log.Count("links have not logged on (limit 64): closing the oldest"), 1);
    EXPECT_FALSE(BothMain()) << Logs();
    EXPECT_EQ(main.harness.log.Count("Refusing connections from 127.0.0.1"), 0);
    EXPECT_EQ(main.harness.log.Count("Refusing connections from ::1"), 0);
}

// One partner connection ended while both servers run on. The main
// reconnects 10 s later and resumes the transfers to the standby, which
// therefore never hears 20 s of silence; or, when the silence comes first,
// the standby asks the main, finds it running and synchronises again
// instead of taking over. Either way there is never a moment with two main
// servers, and the standby catches up with the main.
struct DroppedLink {
    char const* name;
    int firstStep;  // seconds before the main's reconnection is looked at
};

struct RedundantPairDroppedLink : RedundantPair, ::testing::WithParamInterface<DroppedLink> {};

TEST_P(RedundantPairDroppedLink, TheMainsDroppedConnectionDoesNotMakeTwoMains)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    ASSERT_EQ(DropConnectionsTo(standby.harness.Port()), 1);
    ASSERT_TRUE(main.harness.log.WaitFor("'MainWithStandbyTransferring' -> New State 'MainWithoutStandby'")) << Logs();

    ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(GetParam().firstStep));
    EXPECT_FALSE(BothMain()) << Logs();
    ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
    EXPECT_FALSE(BothMain()) << Logs();
    ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
        return Synchronised(main, standby);
    }));
    // The standby hears 40 s of a healthy pair and stays standby.
    EXPECT_EQ(main.WriteLevel(61.5), 0);
    for (int step = 0; step < 20; ++step) {
        ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
        ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
        ASSERT_FALSE(BothMain()) << Logs();
    }
    ASSERT_NO_FATAL_FAILURE(TransferEverything(main));
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::StandbySynchronised) << Logs();
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateStopped);
    EXPECT_EQ(Tree(*standby.db), Tree(*main.db));
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    EXPECT_EQ(Blocks(*standby.db).at(level), Blocks(*main.db).at(level));
}

INSTANTIATE_TEST_SUITE_P(
    Pair, RedundantPairDroppedLink,
    ::testing::Values(DroppedLink {"MainReconnectsWithinTheSilence", 10},
                      DroppedLink {"StandbyHearsTwentySecondsOfSilence", 20}),
    [](::testing::TestParamInfo<DroppedLink> const& info) { return std::string(info.param.name); });

// Only the standby's own connection to the main ends, both servers healthy.
// A lost link is no proof that the main is gone: the standby tries a new
// link, finds the main answering and stays standby, holding a database that
// is not running; there is never a moment with two main servers. Its
// commands reach the main over the new link, and the main's changes keep
// arriving.
// The standby's own link ends and its new one hangs (a relay passes
// nothing on it), so its take-over check waits; a transfer of the main's
// arrives meanwhile on the main's link, within the same second as the one
// before (a stop's hand-over comes right after a regular transfer), and
// then the main is frozen. The check counts that transfer: when its
// deadline passes the standby stays standby, since the main's updates
// arrived (it once counted at most one a second, took the main for gone
// and went main beside it).
TEST_F(RedundantPair, UpdatesWithinASecondDuringATakeOverCheckKeepTheStandby)
{
    mainOwnClock = true;
    Manager(main.harness).SetStateManagerClock(&mainClock);
    Manager(main.harness).SetRunningClock(&mainClock);
    ZVTestPartnerRelay toMain(main.harness.Port());
    ASSERT_NE(toMain.Port(), 0);
    Configure(standby.harness, toMain.Port(), config.File("phrase"));
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    toMain.Freeze();
    toMain.DropExisting(false);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!Manager(standby.harness).IsTakeOverCheckOnANewLink())
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Logs();
    // A transfer right away, the clock standing still: what the stop sends.
    ASSERT_TRUE(Manager(main.harness).HandOverToStandby()) << Logs();
    mainFrozen = true;
    for (int step = 0; step < 11; ++step)
        ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
    EXPECT_FALSE(Manager(standby.harness).GetState().IsMainState()) << Logs();
    EXPECT_TRUE(standby.harness.log.Has("its updates arrive: no take-over")) << Logs();
    toMain.Thaw();
}

TEST_F(RedundantPair, TheStandbysOwnDroppedConnectionLeavesItStandby)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    ASSERT_EQ(DropConnectionsTo(main.harness.Port()), 1);
    ASSERT_TRUE(standby.harness.log.WaitFor("The main server answers on a new link")) << Logs();
    // It is synchronised again once a transfer completed, which the main
    // sends on a new link of its own.
    ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
        return Manager(standby.harness).GetState().GetState() == ServerState::StandbySynchronised;
    }));
    EXPECT_FALSE(standby.harness.log.Has(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateStopped);
    EXPECT_FALSE(BothMain()) << Logs();

    // A command given to the standby runs on the main.
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, standby.harness.Port(), RunningLinkVersion));
    Roundtrip(client, 7, 12, LevelCommandBody(73.0));
    EXPECT_EQ(RunTimeLevel(*main.db), 73.0);

    // 40 s of a healthy pair: the standby stays standby and catches up.
    for (int step = 0; step < 20; ++step) {
        ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
        ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
        ASSERT_FALSE(BothMain()) << Logs();
    }
    ASSERT_NO_FATAL_FAILURE(TransferEverything(main));
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::StandbySynchronised) << Logs();
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateStopped);
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    EXPECT_EQ(Blocks(*standby.db).at(level), Blocks(*main.db).at(level));
}

// Both partner connections go silent while both servers run (a firewall or
// NAT between them lost its state: packets are held, nothing is closed) and
// new connections pass. A client writes to the main every 2 s throughout.
// The standby's question to the silent main goes unanswered and its old link
// may fail, but it asks again on a new link, finds the main and stays
// standby: never two main servers, and every write the main confirmed is on
// the main and, once the main reconnects, on the standby.
TEST_F(RedundantPair, SilentPartnerLinksMakeNoTakeOverWhileNewLinksPass)
{
    SilentLinks silent(*this);
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    ASSERT_NO_FATAL_FAILURE(silent.Stall());
    // 60 s of silence on the old links, a write every 2 s.
    for (int step = 0; step < 30; ++step)
        ASSERT_NO_FATAL_FAILURE(silent.WriteAndStep());
    EXPECT_FALSE(standby.harness.log.Has(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_TRUE(standby.harness.log.Has("try a new link before taking over")) << Logs();
    EXPECT_GT(silent.toMain.Accepted(), 1) << Logs();
    ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
        return Synchronised(main, standby);
    }));
    silent.Write();
    ASSERT_NO_FATAL_FAILURE(TransferEverything(main));
    EXPECT_EQ(silent.confirmed, 31);
    EXPECT_EQ(RunTimeLevel(*main.db), silent.lastConfirmed);
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateStopped);
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    EXPECT_EQ(Blocks(*standby.db).at(level), Blocks(*main.db).at(level));
}

// The partner connections are silent for 28 s while new ones pass and a
// client writes to the main every 2 s; the standby finds the main on a new
// link. From then on the standby says it is synchronised only once a
// transfer has reached it: the main that goes at that moment without a
// hand-over (as under kill -9) leaves the standby that takes over short of
// at most the write of the last transfer interval, not of the whole
// silence.
TEST_F(RedundantPair, AfterSilentLinksTheStandbyIsSynchronisedOnlyByATransfer)
{
    SilentLinks silent(*this);
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    ASSERT_NO_FATAL_FAILURE(silent.Stall());
    for (int step = 0; step < 14; ++step)
        ASSERT_NO_FATAL_FAILURE(silent.WriteAndStep());
    ASSERT_TRUE(standby.harness.log.WaitFor("The main server answers on a new link")) << Logs();
    // The network is back; the pair runs on until the standby says it is
    // synchronised.
    ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
        return Manager(standby.harness).GetState().GetState() == ServerState::StandbySynchronised &&
               Manager(main.harness).GetState().IsMainState();
    }));
    silent.Write();
    ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
    ASSERT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::StandbySynchronised) << Logs();

    Manager(main.harness).StopServerStateManager();
    main.harness.tcp.StopTcpServer();
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_LE(silent.LostOn(*standby.db), 1) << Logs();
}

// While the standby confirms no transfer (the partner links silent, before
// anything notices), the main does not say that it transfers to a standby:
// once a transfer has gone unconfirmed for longer than the transfer
// interval and a margin, it reports the standby as waited for, and it says
// it transfers again once a transfer has completed.
TEST_F(RedundantPair, TheMainDoesNotReportTransfersWhileNoneIsConfirmed)
{
    SilentLinks silent(*this);
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    ASSERT_NO_FATAL_FAILURE(silent.Stall());
    // 28 s of silence; 10 s in, the transfer under way is long unanswered.
    for (int step = 0; step < 14; ++step) {
        ASSERT_NO_FATAL_FAILURE(silent.WriteAndStep());
        if (step == 4)
            EXPECT_EQ(Manager(main.harness).GetState().GetState(), ServerState::MainWithStandbyWaitingForStandby)
                << Logs();
    }
    ASSERT_TRUE(standby.harness.log.WaitFor("The main server answers on a new link")) << Logs();
    ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
        return Synchronised(main, standby);
    }));
}

// The main (A) goes without a word, as under kill -9; the standby (B) takes
// over and confirms a write and a new tag. A comes back as B's standby and
// is sent them. A standby saves what it holds as a main does: on the 30-s
// boundary (what a kill leaves) and when it stops. Stopped A first, then
// B, either one started first on its files holds B's confirmed work.
TEST_F(RedundantPair, AStandbySavesWhatItHoldsSoEitherStartsWithTheNewestWork)
{
    EXPECT_EQ(main.WriteLevel(11.0), 0);
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    Manager(main.harness).StopServerStateManager();
    DropConnectionsTo(main.harness.Port());
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    ASSERT_EQ(standby.db->GetState(), CDatabase::StateRunning);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, standby.harness.Port(), RunningLinkVersion));
    ASSERT_EQ(CommandCode(Roundtrip(client, 1, 12, LevelCommandBody(222.0))), 0);
    ASSERT_NO_FATAL_FAILURE(AddTopLevelTag(standby, "AddedOnB"));

    ASSERT_TRUE(Manager(main.harness).StartServerStateManager());
    ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
        return Synchronised(standby, main);
    }));
    ASSERT_NO_FATAL_FAILURE(TransferEverything(standby));
    ASSERT_EQ(main.db->GetState(), CDatabase::StateStopped);

    // The periodic save, with both running.
    ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(static_cast<int>(ServerStateManager::SaveIntervalSeconds)));
    StartedFromFiles const saved = StartFromSavedFiles(main, "AddedOnB");
    EXPECT_EQ(saved.level, 222.0) << main.databaseLog.All();
    EXPECT_TRUE(saved.hasTag);

    // Stopped standby first, then main.
    Manager(main.harness).StopServerStateManager();
    Manager(standby.harness).StopServerStateManager();
    for (RunningDatabaseServer* server : {&main, &standby}) {
        SCOPED_TRACE(server == &main ? "A, the standby" : "B, the main");
        StartedFromFiles const started = StartFromSavedFiles(*server, "AddedOnB");
        EXPECT_EQ(started.level, 222.0) << server->databaseLog.All();
        EXPECT_TRUE(started.hasTag);
    }
}

// An orderly stop of a main server with a synchronised standby: the writes
// it confirmed after its last transfer reach the standby before it goes, so
// the standby that takes over holds them all. Once the stop began, a
// change is refused, not confirmed and lost: a write with its refusal (also
// one the standby passes on), and a configuration or property edit with the
// refusal of its own type, the link staying open.
TEST_F(RedundantPair, AnOrderlyStopOfTheMainHandsEveryConfirmedWriteToTheStandby)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, main.harness.Port(), RunningLinkVersion));
    double lastConfirmed = -1.0;
    for (uint32_t sequence = 1; sequence <= 5; ++sequence) {
        double const value = 300.0 + sequence;
        if (CommandCode(Roundtrip(client, sequence, 12, LevelCommandBody(value))) == 0)
            lastConfirmed = value;
    }
    ASSERT_EQ(lastConfirmed, 305.0);

    // The first step of the host's stop.
    EXPECT_TRUE(Manager(main.harness).HandOverToStandby());
    BinaryOutputBuffer edit = BodyFor(RunningLinkVersion);
    edit << std::string("") << static_cast<int32_t>(2) << std::string("Late");
    BinaryOutputBuffer property = BodyFor(RunningLinkVersion);
    property << std::string("Level") << static_cast<int32_t>(1) << std::string("MaxScale");
    CValue(250.0).SaveValue(RunningLinkVersion, property);
    uint32_t sequence = 10;
    for (auto const& [type, body] : {std::pair<uint16_t, BinaryOutputBuffer const*> {23, &edit}, {27, &property}}) {
        SCOPED_TRACE(type);
        Frame const reply = Roundtrip(client, ++sequence, type, *body);
        ReplyInput in(reply.body, RunningLinkVersion);
        bool success = true;
        COutputLogToRawList messages;
        ASSERT_NO_THROW(in >> success >> static_cast<COutputLog&>(messages));
        std::string text;
        messages.GetConsolidatedOutputLogText(text);
        EXPECT_FALSE(success);
        EXPECT_NE(text.find("did not run"), std::string::npos) << text;
    }
    EXPECT_NE(CommandCode(Roundtrip(client, ++sequence, 12, LevelCommandBody(999.0))), 0);
    EXPECT_EQ(Tree(*main.db).find("Late"), std::string::npos);
    // Nor a write the standby passes on: the main does not run it.
    FramingClient viaStandby;
    ASSERT_TRUE(ConnectAndNegotiate(viaStandby, standby.harness.Port(), RunningLinkVersion));
    EXPECT_NE(CommandCode(Roundtrip(viaStandby, 1, 12, LevelCommandBody(888.0))), 0);
    EXPECT_EQ(RunTimeLevel(*main.db), lastConfirmed);

    // What the host does on SIGTERM; its port closes as the process ends.
    main.harness.server.StopAndDeleteServer();
    EXPECT_NE(main.db->GetState(), CDatabase::StateRunning);
    main.harness.tcp.StopTcpServer();
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_EQ(RunTimeLevel(*standby.db), lastConfirmed) << Logs();
    EXPECT_TRUE(main.harness.log.Has("completed before the stop")) << Logs();
}

// The values in the history of a tag of the database, in time order.
std::vector<double> HistoryValues(CDatabase& database, std::string const& name)
{
    std::vector<double> values;
    CHistoricDataTable* table = database.GetHistoricDataStore().GetIndex().GetHistoricTable(name);
    if (table == nullptr)
        return values;
    CHistoricTable::ReadContext context;
    table->GetLock().LockRead();
    for (bool more = table->BeginRead(LLONG_MIN, LLONG_MAX, context); more; more = table->NextRecord(context)) {
        CValue value;
        EXPECT_TRUE(CHistoricDataIndex::GetValueFromHistoricDataRecord(ET_LREAL, context.m_pRecord,
                                                                       table->GetRecordSize(), value));
        values.push_back(value.GetLREAL());
    }
    table->EndRead(context);
    table->GetLock().UnLockRead();
    table->Release();
    return values;
}

// An orderly stop of a main whose tag keeps history: the standby that takes
// over holds a history record of every write the main confirmed, also of
// those the main's history thread had not yet written to its files (the
// thread is held here so that none of them is: what the 200 ms between its
// passes leave to chance).
TEST_F(RedundantPair, AnOrderlyStopHandsTheHistoryOfEveryConfirmedWriteToTheStandby)
{
    ASSERT_NO_FATAL_FAILURE(AddTopLevelTag(main, "Logged", true));
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    main.db->GetHistoricDataStore().ShutdownHistoricDataStore();
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, main.harness.Port(), RunningLinkVersion));
    std::vector<double> confirmed;
    for (uint32_t sequence = 1; sequence <= 5; ++sequence) {
        double const value = 400.0 + sequence;
        if (CommandCode(Roundtrip(client, sequence, 12, CommandBody("Logged", value))) == 0)
            confirmed.push_back(value);
    }
    ASSERT_EQ(confirmed.size(), 5u);

    // What the host does on SIGTERM, at once after the last confirmation.
    EXPECT_TRUE(Manager(main.harness).HandOverToStandby()) << Logs();
    main.harness.server.StopAndDeleteServer();
    main.harness.tcp.StopTcpServer();
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_EQ(RunTimeValue(*standby.db, "Logged"), confirmed.back());
    EXPECT_EQ(HistoryValues(*standby.db, "Logged"), confirmed) << Logs();
    // The main's own history has them as well.
    EXPECT_EQ(HistoryValues(*main.db, "Logged"), confirmed);
}

// The value and quality of Level on a server started on its folder's files.
struct ServedLevel {
    double value = -1.0;
    uint16_t quality = 0;
    bool IsGood(double expected) const { return value == expected && quality == 192; }
};

ServedLevel StartAndReadLevel(ServerOnFolder& host)
{
    ServedLevel served;
    EXPECT_TRUE(host.server->StartServer()) << host.log.All();
    CDatabase* database = host.server->GetTagDatabase();
    if (database == nullptr) {
        ADD_FAILURE() << host.log.All();
        return served;
    }
    CConfigurationReadLock lock(database->GetTagManager().GetConfigurationLock());
    auto const* tag = dynamic_cast<CBaseTagDataPointAnalog const*>(database->GetTagManager().FindDriverTag("Level"));
    if (tag == nullptr) {
        ADD_FAILURE() << host.log.All();
        return served;
    }
    served.value = tag->GetValue();
    served.quality = tag->GetQuality();
    return served;
}

// A server started on a standby's files: its own older data file (Level 11,
// Good when saved) and the data received from the main since (Level 222).
// It serves the received value; a received-data file cut short, emptied or
// with one bit flipped is kept aside, and the older value is not served as
// Good in its place, neither then nor by a start on what that server left
// before its first save (as after kill -9).
TEST_F(RedundantPair, ADamagedReceivedDataFileNeverServesOlderValuesAsGood)
{
    EXPECT_EQ(main.WriteLevel(11.0), 0);
    ASSERT_TRUE(main.db->SaveDatabaseConfiguration()) << main.databaseLog.All();
    ASSERT_TRUE(main.db->SaveDatabaseData()) << main.databaseLog.All();
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    EXPECT_EQ(main.WriteLevel(222.0), 0);
    ASSERT_NO_FATAL_FAILURE(TransferEverything(main));
    // A standby saves what it was sent when it stops.
    Manager(standby.harness).StopServerStateManager();
    std::string const received = ZVTestReadFile(standby.folder.File("ReceivedData.zvdat"));
    ASSERT_GT(received.size(), 16u) << standby.databaseLog.All();

    enum Damage { None, CutShort, Emptied, BitFlipped };
    for (Damage const damage : {None, CutShort, Emptied, BitFlipped}) {
        SCOPED_TRACE(damage);
        std::string content = received;
        if (damage == CutShort)
            content.resize(content.size() / 2);
        else if (damage == Emptied)
            content.clear();
        else if (damage == BitFlipped)
            content[content.size() / 2] ^= 0x04;
        ServerOnFolder host;
        std::string const folder = host.server->GetConfigurationFolder();
        std::filesystem::create_directories(folder);
        for (char const* name : {"Server.zvdbc", "Data.zvdat"})
            std::filesystem::copy_file(main.folder.File(name), folder + "/" + name);
        ZVTestWriteFile(folder + "/ReceivedData.zvdat", content);
        ServedLevel const served = StartAndReadLevel(host);
        if (damage == None) {
            EXPECT_TRUE(served.IsGood(222.0)) << served.value << " " << served.quality << "\n" << host.log.All();
            continue;
        }
        EXPECT_FALSE(served.IsGood(11.0)) << host.log.All();
        std::vector<std::string> kept;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind("ReceivedData.zvdat.corrupt-", 0) == 0)
                kept.push_back(entry.path().string());
        ASSERT_EQ(kept.size(), 1u) << host.log.All();
        EXPECT_EQ(ZVTestReadFile(kept[0]), content);
        EXPECT_TRUE(host.log.Has("kept as '" + kept[0] + "'")) << host.log.All();

        // The files as that server leaves them without a stop.
        ServerOnFolder again;
        std::filesystem::copy(folder, again.server->GetConfigurationFolder(),
                              std::filesystem::copy_options::recursive);
        EXPECT_FALSE(StartAndReadLevel(again).IsGood(11.0)) << again.log.All();
    }
}

// The main does not run for 30 s (as under SIGSTOP: its clock stands still,
// its worker, held on its configuration lock, answers nobody, and nothing
// passes on the standby's links to it, old or new). The
// standby takes over and confirms writes and an edit. When the old main runs
// again its own clock shows the gap: it confirms nothing until it knows its
// partner's state, finds that the partner took over and steps down, and the
// pair settles with every change the new main confirmed on both servers.
TEST_F(RedundantPair, WorkConfirmedByTheNewMainSurvivesTheFrozenMainsReturn)
{
    std::vector<std::string> const tags {"W1", "W2", "W3", "W4", "W5", "Spare"};
    for (std::string const& tag : tags)
        ASSERT_NO_FATAL_FAILURE(AddTopLevelTag(main, tag.c_str()));
    mainOwnClock = true;
    Manager(main.harness).SetStateManagerClock(&mainClock);
    Manager(main.harness).SetRunningClock(&mainClock);
    // What the standby sends the main passes a relay that stops with it.
    ZVTestPartnerRelay partnerPath(main.harness.Port());
    Configure(standby.harness, partnerPath.Port(), config.File("phrase"));
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    FramingClient toMain;
    FramingClient holder;
    FramingClient toStandby;
    ASSERT_TRUE(ConnectAndNegotiate(toMain, main.harness.Port(), RunningLinkVersion));
    ASSERT_TRUE(ConnectAndNegotiate(holder, main.harness.Port(), RunningLinkVersion));
    ASSERT_TRUE(ConnectAndNegotiate(toStandby, standby.harness.Port(), RunningLinkVersion));

    std::map<std::string, double> confirmed;
    {
        mainFrozen = true;
        partnerPath.Freeze();
        CConfigurationWriteLock hold(main.db->GetTagManager().GetConfigurationLock());
        BinaryOutputBuffer read = BodyFor(RunningLinkVersion);
        read << std::string("Level");
        ASSERT_TRUE(holder.SendRequest(1, 37, BufferBytes(read)));
        // The holder's link shares its worker thread with the partner link:
        // once its request waits on the lock, that worker answers nobody.
        ASSERT_TRUE(main.harness.log.WaitFor("Processing request type 37")) << Logs();
        // 20 s without updates, the question to the main unanswered for 5 s,
        // then the old link closed and a new one unanswered too.
        ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(20));
        ASSERT_TRUE(standby.harness.log.WaitFor("ask whether it is still main")) << Logs();
        ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(5));
        ASSERT_TRUE(standby.harness.log.WaitFor("try a new link before taking over")) << Logs();
        // The old link's close and the new link run on the link's own
        // thread, which a busy machine may run long after the clock steps:
        // the standby waits for them (its check's deadline moves on), so the
        // clock may run far ahead before it takes over.
        ASSERT_NO_FATAL_FAILURE(
            RunUntil(1200, [&] { return standby.harness.log.Has(NewState("MainWithoutStandby")); }, true));
        ASSERT_TRUE(BothMain()) << Logs();

        uint32_t sequence = 10;
        for (std::size_t i = 0; i + 1 < tags.size(); ++i) {
            double const value = 100.0 + static_cast<double>(i);
            if (CommandCode(Roundtrip(toStandby, ++sequence, 12, CommandBody(tags[i], value))) == 0)
                confirmed[tags[i]] = value;
        }
        EXPECT_EQ(confirmed.size(), tags.size() - 1) << standby.harness.log.All();
        CErrorLogToString errors;
        std::string name, fullName;
        LinkedTagChanges changes;
        ASSERT_TRUE(standby.db->AddNewFolder(CClientAccessContext("admin", CSecuritySettingsAccessRights::Full), "",
                                             false, "TakenOver", name, fullName, changes, errors))
            << errors.GetErrorLog();

        // The main runs again, its clock 30 s on.
        mainClock.Advance(30);
        mainFrozen = false;
        partnerPath.Thaw();
    }
    Frame reply;
    int keepAlives = 0;
    ASSERT_EQ(holder.ReadReply(reply, 1, keepAlives), ReadStatus::Ok);
    // A write given to the old main right away: it does not confirm it
    // before it knows what its partner did.
    uint8_t const late = CommandCode(Roundtrip(toMain, 2, 12, CommandBody("Spare", 7.0)));
    EXPECT_NE(late, 0) << Logs();
    if (late == 0)
        confirmed["Spare"] = 7.0;

    RunningDatabaseServer* settledMain = nullptr;
    RunningDatabaseServer* settledStandby = nullptr;
    ASSERT_NO_FATAL_FAILURE(RunUntilSynchronised(60, settledMain, settledStandby));
    EXPECT_EQ(settledMain, &standby) << Logs();
    EXPECT_TRUE(main.harness.log.Has("the partner keeps the pair: join it as standby")) << Logs();
    ASSERT_NO_FATAL_FAILURE(TransferEverything(*settledMain));
    for (auto const& [tag, value] : confirmed) {
        EXPECT_EQ(RunTimeValue(*settledMain->db, tag), value) << tag;
        std::string const full = settledMain->db->FindTagByFullName(tag)->GetFullName();
        EXPECT_EQ(Blocks(*settledStandby->db).at(full), Blocks(*settledMain->db).at(full)) << tag;
    }
    EXPECT_NE(Tree(*settledMain->db).find("TakenOver"), std::string::npos);
    EXPECT_EQ(Tree(*settledStandby->db), Tree(*settledMain->db));
}

// B, the standby, is stopped in order (or has never run) and A, the main,
// confirms a write; B comes back alone, its partner port mistyped so that it
// reaches nobody, and goes main on what it holds: what it was sent before it
// stopped, or nothing. When A's link reaches it, the two main servers settle
// on the work each holds, not on which went main later: A keeps the pair and
// what it confirmed, B steps down and is synchronised from A.
struct ComeBackAlone {
    char const* name;
    bool synchronisedBefore;
};

struct RedundantPairComeBackAlone : RedundantPair, ::testing::WithParamInterface<ComeBackAlone> {};

TEST_P(RedundantPairComeBackAlone, TheMainHoldingTheNewerConfirmedWorkKeepsThePair)
{
    ComeBackAlone const& c = GetParam();
    FramingClient client;
    if (c.synchronisedBefore) {
        ASSERT_NO_FATAL_FAILURE(Synchronise());
        ASSERT_TRUE(ConnectAndNegotiate(client, main.harness.Port(), RunningLinkVersion));
        ASSERT_EQ(CommandCode(Roundtrip(client, 1, 12, LevelCommandBody(111.0))), 0);
        ASSERT_NO_FATAL_FAILURE(TransferEverything(main));
        Manager(standby.harness).StopServerStateManager();
        // B's files hold the work it was sent, and how much that was.
        StartedFromFiles const saved = StartFromSavedFiles(standby, "Level");
        EXPECT_EQ(saved.level, 111.0);
        EXPECT_EQ(saved.generation, Manager(main.harness).GetConfirmedGeneration());
        EXPECT_NE(saved.generation, 0u);
    } else {
        ASSERT_TRUE(Manager(main.harness).StartServerStateManager());
        ASSERT_TRUE(ConnectAndNegotiate(client, main.harness.Port(), RunningLinkVersion));
    }
    ASSERT_TRUE(main.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    ASSERT_EQ(CommandCode(Roundtrip(client, 2, 12, LevelCommandBody(222.0))), 0);
    // B goes main later than A.
    Advance(2);

    Configure(standby.harness, static_cast<unsigned short>(ZVTestFreePort()), config.File("phrase"));
    int const wentMain = standby.harness.log.Count(NewState("MainWithoutStandby"));
    ASSERT_TRUE(Manager(standby.harness).StartServerStateManager());
    ASSERT_TRUE(standby.harness.log.WaitForCount(NewState("MainWithoutStandby"), wentMain + 1)) << Logs();

    RunningDatabaseServer* settledMain = nullptr;
    RunningDatabaseServer* settledStandby = nullptr;
    ASSERT_NO_FATAL_FAILURE(RunUntilSynchronised(120, settledMain, settledStandby));
    EXPECT_TRUE(main.harness.log.Has("Two servers met")) << Logs();
    ASSERT_EQ(settledMain, &main) << Logs();
    EXPECT_EQ(RunTimeLevel(*main.db), 222.0);
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    EXPECT_EQ(Blocks(*standby.db).at(level), Blocks(*main.db).at(level));
    EXPECT_EQ(Tree(*standby.db), Tree(*main.db));
}

INSTANTIATE_TEST_SUITE_P(
    Pair, RedundantPairComeBackAlone,
    ::testing::Values(ComeBackAlone {"StoppedStandbyHoldingOlderWork", true},
                      ComeBackAlone {"EmptyServer", false}),
    [](::testing::TestParamInfo<ComeBackAlone> const& info) { return std::string(info.param.name); });

// The standby does not run (as under SIGSTOP: its clock stands still and
// nothing passes on the pair's connections, old or new) and the main,
// which confirmed a write since its last transfer, is stopped in order:
// its last transfer cannot reach the standby. The standby that runs again
// finds the main gone, but its own clock shows the changes it missed: it
// does not take over with older data, it says why and which server to
// start, and that server's files hold every write it confirmed.
TEST_F(RedundantPair, AStandbyThatMissedTheMainsLastChangesDoesNotTakeOver)
{
    ZVTestPartnerRelay toStandby(standby.harness.Port());
    ZVTestPartnerRelay toMain(main.harness.Port());
    std::string const phrase = config.File("phrase");
    Configure(main.harness, toStandby.Port(), phrase);
    Configure(standby.harness, toMain.Port(), phrase);
    standbyOwnClock = true;
    Manager(standby.harness).SetStateManagerClock(&standbyClock);
    Manager(standby.harness).SetRunningClock(&standbyClock);
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, main.harness.Port(), RunningLinkVersion));
    ASSERT_EQ(CommandCode(Roundtrip(client, 1, 12, LevelCommandBody(301.0))), 0);
    ASSERT_NO_FATAL_FAILURE(TransferEverything(main));

    standbyFrozen = true;
    toStandby.Freeze();
    toMain.Freeze();
    ASSERT_EQ(CommandCode(Roundtrip(client, 2, 12, LevelCommandBody(302.0))), 0);
    // What the host does on SIGTERM; its port closes as the process ends.
    // Its link to the silent standby closes without an answer once the
    // clock has passed the link's disconnection time: the clock moves on
    // until the stop has ended.
    auto stopping = std::async(std::launch::async, [this] { main.harness.server.StopAndDeleteServer(); });
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stopping.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        Advance(1);
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(0)), std::future_status::ready) << Logs();
    main.harness.tcp.StopTcpServer();

    // The standby runs again, its clock 40 s on.
    standbyClock.Advance(40);
    standbyFrozen = false;
    toStandby.Thaw();
    toMain.Thaw();
    // The main is gone: it does nothing more.
    mainFrozen = true;
    ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
        return Manager(standby.harness).GetState().GetState() == ServerState::StandbyWaitForMain ||
               Manager(standby.harness).GetState().IsMainState();
    }));
    EXPECT_TRUE(standby.harness.log.Has("it does not take over")) << Logs();
    EXPECT_TRUE(standby.harness.log.Has("Start the server that was main (localhost:" +
                                        std::to_string(toMain.Port()) + ")"))
        << Logs();
    EXPECT_FALSE(standby.harness.log.Has(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_NE(standby.db->GetState(), CDatabase::StateRunning);
    EXPECT_EQ(StartFromSavedFiles(main, "Level").level, 302.0) << main.databaseLog.All();
}

// The standby's connection ends and the main does not answer a new one (it
// is gone, its port closed): the standby takes over without waiting for
// the clock.
TEST_F(RedundantPair, TheStandbyTakesOverWhenTheMainDoesNotAnswerANewLink)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    Manager(main.harness).StopServerStateManager();
    main.harness.tcp.StopTcpServer();
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_TRUE(standby.harness.log.Has("try a new link before taking over")) << Logs();
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateRunning);
}

// Only the path of the standby's own links to the main fails: it resets
// them and refuses new ones (a relay here), while the main's transfers go
// on arriving on the main's own link. The standby stays standby for as long
// as they arrive (before, its refused new link made it main at once beside
// the main). When the main goes, its link closes too and the standby takes
// over at its next try of a link.
TEST_F(RedundantPair, RefusedNewLinksMakeNoTakeOverWhileTheMainsTransfersArrive)
{
    ZVTestPartnerRelay toMain(main.harness.Port());
    ASSERT_NO_FATAL_FAILURE(SynchroniseThenRefuseTheStandbysLinks(toMain));
    EXPECT_EQ(main.WriteLevel(64.5), 0);
    for (int step = 0; step < 20; ++step) {
        ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
        ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
        ASSERT_FALSE(BothMain()) << Logs();
    }
    EXPECT_EQ(standby.harness.log.Count(NewState("MainWithoutStandby")), 0) << Logs();

    Manager(main.harness).StopServerStateManager();
    main.harness.tcp.StopTcpServer();
    mainFrozen = true;
    // Each link the standby tries is refused at once: its end is awaited
    // before the clock moves on.
    ServerStateManager& manager = Manager(standby.harness);
    for (int passed = 0; !manager.GetState().IsMainState(); passed += 2) {
        ASSERT_LT(passed, 12) << Logs();
        ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (manager.IsPartnerLinkUnderWay() && !manager.GetState().IsMainState())
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Logs();
    }
    EXPECT_EQ(RunTimeLevel(*standby.db), 64.5);
}

// As above, the standby waits on the main's own link after its new link was
// refused; then the main goes (as with a crash, its link to the standby
// closes too): the standby takes over at once, with no deadline passed.
TEST_F(RedundantPair, AStandbyWaitingOnTheMainsLinkTakesOverWhenThatLinkCloses)
{
    ZVTestPartnerRelay toMain(main.harness.Port());
    ASSERT_NO_FATAL_FAILURE(SynchroniseThenRefuseTheStandbysLinks(toMain));
    Manager(main.harness).StopServerStateManager();
    main.harness.tcp.StopTcpServer();
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    EXPECT_TRUE(standby.harness.log.Has("closed too: take over")) << Logs();
}

// A split that resets the pair's connections and refuses new ones: the
// standby B takes over at once. The main A confirms two changes, B one. B
// reaches A first and loses; while A's verdict is on its way, B confirms
// one more change. B keeps its files aside under the generation it holds as
// it steps down, and A's split line names exactly those files and changes
// (before, A named the generation B told at the meeting: one short).
TEST_F(RedundantPair, TheWinnersSplitLineNamesTheFilesTheLoserKeeps)
{
    ZVTestPartnerRelay toStandby(standby.harness.Port());
    ZVTestPartnerRelay toMain(main.harness.Port());
    std::string const phrase = config.File("phrase");
    Configure(main.harness, toStandby.Port(), phrase);
    Configure(standby.harness, toMain.Port(), phrase);
    // B's lease runs on the test's clock: held below, it still confirms.
    Manager(standby.harness).SetRunningClock(&clock);
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    toStandby.DropExisting(true);
    toMain.DropExisting(true);
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
    unsigned long long const common = Manager(standby.harness).GetCommonPoint();
    FramingClient toA;
    FramingClient toB;
    ASSERT_TRUE(ConnectAndNegotiate(toA, main.harness.Port(), RunningLinkVersion));
    ASSERT_TRUE(ConnectAndNegotiate(toB, standby.harness.Port(), RunningLinkVersion));
    ASSERT_EQ(CommandCode(Roundtrip(toA, 1, 12, LevelCommandBody(201.0))), 0);
    ASSERT_EQ(CommandCode(Roundtrip(toA, 2, 12, LevelCommandBody(202.0))), 0);
    ASSERT_EQ(CommandCode(Roundtrip(toB, 1, 12, LevelCommandBody(301.0))), 0);

    // Only B's links pass: B's thread stops once A's reply is in.
    standby.harness.log.HoldAt("ProcessAuthenticateRequest()");
    toMain.Accept();
    for (int passed = 0; !standby.harness.log.WaitHeld(200); passed += 2) {
        ASSERT_LT(passed, 60) << Logs();
        Advance(2);
    }
    ASSERT_EQ(CommandCode(Roundtrip(toB, 2, 12, LevelCommandBody(302.0))), 0);
    standby.harness.log.Release();
    ASSERT_TRUE(standby.harness.log.WaitFor("the partner keeps the pair: join it as standby")) << Logs();
    toStandby.Accept();
    RunningDatabaseServer* settledMain = nullptr;
    RunningDatabaseServer* settledStandby = nullptr;
    ASSERT_NO_FATAL_FAILURE(RunUntilSynchronised(60, settledMain, settledStandby));
    ASSERT_EQ(settledMain, &main) << Logs();

    std::string const files = "Split-from-" + std::to_string(common) + "-to-" + std::to_string(common + 2);
    EXPECT_TRUE(standby.harness.log.Has("/" + files + "-")) << Logs();
    EXPECT_TRUE(main.harness.log.Has("Configuration/" + files + "-*")) << Logs();
    EXPECT_TRUE(main.harness.log.Has("the partner's 2 change(s) confirmed since the two parted")) << Logs();
    EXPECT_FALSE(main.harness.log.Has("Split-from-" + std::to_string(common) + "-to-" + std::to_string(common + 1)))
        << Logs();
}

// Fail-over rounds: after changes that one transfer cycle has carried, one
// server goes away (its state manager stops and its connections end, as
// with a crash) and comes back. A standby that comes back catches up with
// the main; when the main goes, the standby takes over holding those
// changes and the old main comes back as its standby. At the end both hold
// the same tree and values. (A server goes main at most once here: a tag
// database stopped and started again in one process does not run its tag
// tasks again, which a restarted process does not meet.)
TEST_F(RedundantPair, RepeatedFailOversLoseNoTransferredChange)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    RunningDatabaseServer* current = &main;
    RunningDatabaseServer* other = &standby;
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        std::string const name = "Round" + std::to_string(round);
        ASSERT_NO_FATAL_FAILURE(AddTopLevelTag(*current, name.c_str()));
        EXPECT_EQ(current->WriteLevel(100.0 + round), 0);
        ASSERT_NO_FATAL_FAILURE(TransferEverything(*current));

        bool const mainGoes = round == 4;
        RunningDatabaseServer& gone = mainGoes ? *current : *other;
        RunningDatabaseServer& stays = mainGoes ? *other : *current;
        int const takeOvers = stays.harness.log.Count(NewState("MainWithoutStandby"));
        std::string const standbyLost = "'MainWithStandbyTransferring' -> New State 'MainWithoutStandby'";
        int const losses = stays.harness.log.Count(standbyLost);
        Manager(gone.harness).StopServerStateManager();
        DropConnectionsTo(gone.harness.Port());
        if (mainGoes) {
            ASSERT_TRUE(stays.harness.log.WaitForCount(NewState("MainWithoutStandby"), takeOvers + 1)) << Logs();
            ASSERT_EQ(stays.db->GetState(), CDatabase::StateRunning);
            std::swap(current, other);
        } else {
            ASSERT_TRUE(stays.harness.log.WaitForCount(standbyLost, losses + 1)) << Logs();
        }
        // What the last transfer carried is on the main.
        EXPECT_EQ(RunTimeLevel(*current->db), 100.0 + round);
        EXPECT_NE(Tree(*current->db).find(name), std::string::npos);

        ASSERT_TRUE(Manager(gone.harness).StartServerStateManager());
        ASSERT_NO_FATAL_FAILURE(RunUntil(60, [&] {
            return Synchronised(*current, *other);
        }));
        ASSERT_NO_FATAL_FAILURE(TransferEverything(*current));
        EXPECT_EQ(other->db->GetState(), CDatabase::StateStopped);
        EXPECT_EQ(Tree(*other->db), Tree(*current->db));
        EXPECT_EQ(Blocks(*other->db).at(level), Blocks(*current->db).at(level));
    }
}

// Structural edits on the main send the tree again. The standby's merge
// keeps the data blocks of the tags it keeps: the values and the raised and
// acknowledged alarm stay as the main shows them, after the merge and after
// the data transfer that follows it, and the standby takes over with them.
TEST_F(RedundantPair, StructuralEditsOnTheMainKeepTheStandbysValuesAndAlarms)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    ZVAlarmData acknowledged;
    ASSERT_NO_FATAL_FAILURE(RaiseAndAcknowledgeOnTheMain(90.0, acknowledged));
    int transfer = 1;
    auto const transferOnce = [&] {
        int const timers = main.harness.log.Count("Next transfer timeout");
        Advance(2);
        ++transfer;
        ASSERT_TRUE(main.harness.log.WaitFor("Transfer #" + std::to_string(transfer) + " completed"))
            << main.harness.log.All();
        ASSERT_TRUE(main.harness.log.WaitForCount("Next transfer timeout", timers + 1)) << main.harness.log.All();
    };
    ASSERT_NO_FATAL_FAILURE(transferOnce());
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    std::string const alarm = main.db->FindTagByFullName("LevelAlarm")->GetFullName();
    std::map<std::string, std::vector<uint8_t>> const shown = Blocks(*main.db);
    ASSERT_EQ(Blocks(*standby.db).at(level), shown.at(level));
    ASSERT_EQ(Blocks(*standby.db).at(alarm), shown.at(alarm));

    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    struct Row {
        char const* what;
        std::function<bool(CDatabase&, CErrorLog&)> edit;
    } const rows[] = {
        {"a top-level folder added",
         [&](CDatabase& db, CErrorLog& errors) {
             std::string name, fullName;
             LinkedTagChanges changes;
             return db.AddNewFolder(admin, "", false, "Area", name, fullName, changes, errors);
         }},
        {"a tag added",
         [&](CDatabase& db, CErrorLog& errors) {
             std::string name, fullName;
             LinkedTagChanges changes;
             return db.AddNewTag(admin, "", "InternalAnalog", name, fullName, changes, errors);
         }},
        {"a tag renamed",
         [&](CDatabase& db, CErrorLog& errors) {
             CTagFileList files;
             LinkedTagChanges changes;
             return db.RenameTag(admin, "Energy", "Meter", files, changes, errors);
         }},
        {"a folder added and deleted",
         [&](CDatabase& db, CErrorLog& errors) {
             std::string name, fullName;
             LinkedTagChanges changes;
             return db.AddNewFolder(admin, "", false, "Spare", name, fullName, changes, errors) &&
                    db.DeleteTag(admin, fullName, changes, errors);
         }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        CErrorLogToString errors;
        ASSERT_TRUE(row.edit(*main.db, errors)) << errors.GetErrorLog();
        ASSERT_NO_FATAL_FAILURE(transferOnce());
        std::map<std::string, std::vector<uint8_t>> const blocks = Blocks(*standby.db);
        EXPECT_EQ(blocks.at(level), shown.at(level));
        EXPECT_EQ(blocks.at(alarm), shown.at(alarm));
        EXPECT_EQ(blocks, Blocks(*main.db));
    }

    // The standby takes over with the main's values and its alarm.
    ZVAlarmData taken;
    ASSERT_NO_FATAL_FAILURE(StandbyTakesOver(taken));
    EXPECT_EQ(taken.m_Cookie, acknowledged.m_Cookie);
    EXPECT_EQ(taken.m_ActiveTime, acknowledged.m_ActiveTime);
    EXPECT_EQ(taken.m_AckTime, acknowledged.m_AckTime);
    EXPECT_EQ(RunTimeLevel(*standby.db), 90.0);
}

// A synchronising standby answers a Tag Command itself (its database does
// not run); once synchronised, the control requests of its clients run on
// the main server and each reply reaches the client under the client's own
// sequence number, with keep-alives while the main works on it.
TEST_F(RedundantPair, TheStandbyRoutesControlRequestsToTheMain)
{
    ASSERT_NO_FATAL_FAILURE(StartPair());
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    auto const before = Blocks(*main.db).at(level);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, standby.harness.Port(), RunningLinkVersion));
    EXPECT_EQ(CommandCode(Roundtrip(client, 5, 12, LevelCommandBody(11.0))), 1) << "answered by the stopped standby";
    EXPECT_EQ(Blocks(*main.db).at(level), before);
    ASSERT_NO_FATAL_FAILURE(FirstTransfer());

    // Tag Function: the main's database is held, so the client sees
    // keep-alives before the reply.
    standby.harness.server.SetClientKeepAliveIntervalMs(20);
    {
        CConfigurationWriteLock hold(main.db->GetTagManager().GetConfigurationLock());
        BinaryOutputBuffer function = BodyFor(RunningLinkVersion);
        function << std::string("Level") << std::string("WriteValue");
        CValue(55.0).SaveValue(RunningLinkVersion, function);
        ASSERT_TRUE(client.SendRequest(77, 9, BufferBytes(function)));
        Frame keepAlive;
        ASSERT_EQ(client.ReadFrame(keepAlive), ReadStatus::Ok);
        EXPECT_EQ(keepAlive.type, 1000);
        EXPECT_EQ(keepAlive.sequence, 77u);
    }
    Frame reply;
    int keepAlives = 0;
    ASSERT_EQ(client.ReadReply(reply, 77, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(reply.type, 9);
    EXPECT_EQ(CommandCode(reply), 0) << main.harness.log.All();
    EXPECT_EQ(RunTimeLevel(*main.db), 55.0);
    EXPECT_EQ(Blocks(*standby.db).at(level), before) << "the standby's own copy waits for a transfer";

    // Tag Command and Tag Multi Command change the main's Level.
    EXPECT_EQ(CommandCode(Roundtrip(client, 78, 12, LevelCommandBody(56.0))), 0);
    EXPECT_EQ(RunTimeLevel(*main.db), 56.0);
    CTagCommandList list;
    CValue const value(57.0);
    list.AddTagCommand("Level", "WriteValue", &value);
    BinaryOutputBuffer multi = BodyFor(RunningLinkVersion);
    list.SaveTagCommandListRequest(RunningLinkVersion, multi);
    Frame const multiReply = Roundtrip(client, 79, 14, multi);
    ReplyInput multiIn(multiReply.body, RunningLinkVersion);
    list.LoadTagCommandListReply(multiIn);
    EXPECT_EQ(list.GetTagCommand(0).m_Result, 0) << list.GetTagCommand(0).m_Message;
    EXPECT_EQ(RunTimeLevel(*main.db), 57.0);

    // Acknowledgements run on the main.
    BinaryOutputBuffer ack = BodyFor(RunningLinkVersion);
    ack << "LevelAlarm" << "AnalogLevel" << CZVTimestamp() << 0u << "seen" << "";
    Frame const ackReply = Roundtrip(client, 80, 13, ack);
    ReplyInput ackIn(ackReply.body, RunningLinkVersion);
    uint8_t ackCode = 255;
    std::string ackText;
    ackIn >> ackCode >> ackText;
    EXPECT_EQ(ackCode, 0) << ackText;
    EXPECT_TRUE(main.harness.log.Has("AckCondition: LevelAlarm.AnalogLevel(")) << main.harness.log.All();
    CAlarmConditionList conditions;
    conditions.AddCondition("LevelAlarm", "AnalogLevel", CZVTimestamp(), 1);
    BinaryOutputBuffer multiAck = BodyFor(RunningLinkVersion);
    conditions.SaveAlarmConditionsRequest(multiAck);
    Roundtrip(client, 81, 72, multiAck);
    EXPECT_TRUE(main.harness.log.Has("Acknowledge: LevelAlarm:AnalogLevel...")) << main.harness.log.All();
    EXPECT_FALSE(standby.harness.log.Has("AckCondition: LevelAlarm")) << standby.harness.log.All();
    EXPECT_FALSE(standby.harness.log.Has("Acknowledge: LevelAlarm")) << standby.harness.log.All();
}

// A command routed while the main server cannot answer (its database held,
// as a frozen server would leave it): the standby answers the client after
// the routing time-out with a reply of the command's own type whose error
// says the outcome is unknown, and the client's link lives on.
TEST_F(RedundantPair, ARoutedCommandTheMainDoesNotAnswerEndsWithAnUnknownOutcome)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    standby.harness.server.SetClientKeepAliveIntervalMs(20);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, standby.harness.Port(), RunningLinkVersion));
    CTagCommandList list;
    CValue const value(5.0);
    list.AddTagCommand("Level", "WriteValue", &value);
    BinaryOutputBuffer multi = BodyFor(RunningLinkVersion);
    list.SaveTagCommandListRequest(RunningLinkVersion, multi);
    struct Case {
        uint16_t type;
        BinaryOutputBuffer const& body;
    } const cases[] = {{12, LevelCommandBody(5.0)}, {14, multi}};
    uint32_t sequence = 40;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        Frame reply;
        int keepAlives = 0;
        {
            CConfigurationWriteLock hold(main.db->GetTagManager().GetConfigurationLock());
            ASSERT_TRUE(client.SendRequest(++sequence, c.type, BufferBytes(c.body)));
            // A keep-alive: the standby has routed the request.
            Frame keepAlive;
            ASSERT_EQ(client.ReadFrame(keepAlive), ReadStatus::Ok);
            ASSERT_EQ(keepAlive.type, 1000);
            Advance(ServerStateManager::RoutedRequestTimeoutSeconds);
            ASSERT_EQ(client.ReadReply(reply, sequence, keepAlives), ReadStatus::Ok) << Logs();
        }
        EXPECT_EQ(reply.type, c.type);
        ReplyInput in(reply.body, RunningLinkVersion);
        std::string text;
        uint8_t code = 255;
        if (c.type == 12) {
            in >> text >> code;
        } else {
            CTagCommandList answered;
            answered.AddTagCommand("Level", "WriteValue", &value);
            answered.LoadTagCommandListReply(in);
            code = answered.GetTagCommand(0).m_Result;
            text = answered.GetTagCommand(0).m_Message;
        }
        EXPECT_EQ(code, TagCompletionNoResponse);
        EXPECT_NE(text.find("whether the request ran is unknown"), std::string::npos) << text;
    }
    // The link still serves the client (the standby, left without updates
    // for 20 s meanwhile, synchronises again and answers it itself).
    Roundtrip(client, 99, 12, LevelCommandBody(6.0));
}

// A routed request reaching a server that is not main, or the main after
// the time the standby waits for an answer (a main frozen meanwhile, the
// request waiting unread), does not run: the reply's outcome says which.
// The time left is counted from a reading of the main's own clock plus the
// time since it reached the standby; a reading ahead of the main's clock is
// not its clock's, and the time left counts from when the request is taken
// up. (One in time runs: TheStandbyRoutesControlRequestsToTheMain.)
TEST_F(RedundantPair, ARoutedRequestRunsOnlyOnAMainBeforeItsDeadline)
{
    ASSERT_NO_FATAL_FAILURE(StartPair());
    constexpr long long kSecond = CZVTimeInterval::Second;
    struct Case {
        char const* name;
        bool toMain;
        long long timeLeft;
        long long readingAgo;   // the main's clock reading, this long before now (0: none)
        long long sinceReading;
        uint8_t outcome;
        char const* logged;
    } const cases[] = {
        {"main, reading 12 s ago, 10 s left from it", true, 10 * kSecond, 12 * kSecond, 0, 1,
         "it reached this server after the time the standby waits for an answer"},
        {"main, reading 6 s ago, 5 s left half a second after it", true, 5 * kSecond, 6 * kSecond, kSecond / 2, 1,
         "it reached this server after the time the standby waits for an answer"},
        {"main, no reading, none left", true, -kSecond, 0, 0, 1,
         "it reached this server after the time the standby waits for an answer"},
        {"standby", false, 5 * kSecond, kSecond, 0, 2, "this server is not main"},
    };
    double const before = RunTimeLevel(*main.db);
    double level = 20.0;
    auto const routed = [&](long long timeLeft, long long reading, long long since) {
        BinaryOutputBuffer body = BodyFor(RunningLinkVersion);
        CClientAccessContext("Operator", CSecuritySettingsAccessRights::Full).SaveAccessContext(RunningLinkVersion, body);
        Bytes const command = BufferBytes(LevelCommandBody(++level));
        body << static_cast<uint16_t>(12) << static_cast<uint32_t>(command.size());
        body.Write(command.data(), static_cast<unsigned>(command.size()));
        body.WriteInt64(timeLeft);
        body.WriteInt64(reading);
        body.WriteInt64(since);
        return BufferBytes(body);
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RunningDatabaseServer& to = c.toMain ? main : standby;
        CClientLink* link = to.DirectLink("partner", CSecuritySettingsAccessRights::Full);
        link->GetPartnerAuthentication().m_bAuthorised = true;
        long long const reading = c.readingAgo == 0 ? 0 : clock.Now().GetValue() - c.readingAgo;
        HandledRequest const handled = RunHandler(link, 84, routed(c.timeLeft, reading, c.sinceReading));
        ASSERT_TRUE(handled.read) << handled.readError;
        EXPECT_EQ(handled.result, ClientRequestComplete);
        EXPECT_EQ(handled.reply, Bytes {c.outcome});
        EXPECT_TRUE(to.harness.log.Has(std::string("*** Routed request 'Tag Command' not run: ") + c.logged))
            << to.harness.log.All();
    }
    EXPECT_EQ(RunTimeLevel(*main.db), before);

    // A reading ahead of the main's clock (the standby had it from before
    // the main's machine started): 10 s from now, the request runs.
    CClientLink* link = main.DirectLink("partner", CSecuritySettingsAccessRights::Full);
    link->GetPartnerAuthentication().m_bAuthorised = true;
    HandledRequest const handled =
        RunHandler(link, 84, routed(10 * kSecond, clock.Now().GetValue() + 3600 * kSecond, 0));
    ASSERT_TRUE(handled.read) << handled.readError;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (RunTimeLevel(*main.db) != level && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(RunTimeLevel(*main.db), level) << main.harness.log.All();
}

// Process Update on a link that passed Authenticate: a standby applies it,
// a main refuses it and keeps its tree.
TEST_F(RedundantPair, ProcessUpdateIsAppliedOnlyOnAStandby)
{
    ASSERT_NO_FATAL_FAILURE(StartPair());
    auto hierarchyUpdate = [](CDatabase& from) {
        BinaryOutputBuffer payload(BinaryStringLength7Bit);
        from.SaveDatabaseHierarchyForMerge(RunningLinkVersion, payload);
        from.SaveDatabaseHierarchyForMergeCompleted(false);
        Bytes const bytes = BufferBytes(payload);
        Bytes body {1};
        PutLE(body, bytes.size(), 4);
        body.insert(body.end(), bytes.begin(), bytes.end());
        return body;
    };
    auto partnerLink = [](RunningDatabaseServer& host) {
        CClientLink* link = host.DirectLink("partner", CSecuritySettingsAccessRights::Full);
        link->GetPartnerAuthentication().m_bAuthorised = true;
        return link;
    };
    std::string const mainTree = Tree(*main.db);
    std::string const blankTree = Tree(*standby.db);
    ASSERT_NE(mainTree, blankTree);

    HandledRequest const applied = RunHandler(partnerLink(standby), 83, hierarchyUpdate(*main.db));
    ASSERT_TRUE(applied.read) << applied.readError;
    EXPECT_EQ(applied.result, ClientRequestComplete);
    EXPECT_EQ(applied.reply, Bytes({1, 0, 0, 0, 0}));
    EXPECT_EQ(Tree(*standby.db), mainTree);

    HandledRequest const refused = RunHandler(partnerLink(main), 83, hierarchyUpdate(*standby.db));
    ASSERT_TRUE(refused.read) << refused.readError;
    EXPECT_EQ(refused.result, ClientRequestComplete);
    EXPECT_EQ(refused.reply, Bytes({0}));
    EXPECT_EQ(Tree(*main.db), mainTree);
    EXPECT_TRUE(main.harness.log.Has("*** Update type 1 refused: this server is MainWithoutStandby, not a standby"))
        << main.harness.log.All();
}

// A third process with the pass phrase, but not the key of the certificate
// each server pinned for its partner, is no partner: its Authenticate is
// refused and the link closes, so what it sends next never runs: no write
// routed to the main, no empty tree merged into the standby, no state
// query answered. The pair itself, which proves its keys, stays as it was.
TEST_F(RedundantPair, APeerWithThePassPhraseButNotThePartnersKeyIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    TestCertificate other;
    ASSERT_TRUE(other.ok) << other.error;
    double const level = RunTimeLevel(*main.db);
    std::string const tree = Tree(*standby.db);

    BinaryOutputBuffer routed = BodyFor(RunningLinkVersion);
    CClientAccessContext("Intruder", CSecuritySettingsAccessRights::Full).SaveAccessContext(RunningLinkVersion, routed);
    Bytes const command = BufferBytes(LevelCommandBody(level + 1));
    routed << static_cast<uint16_t>(12) << static_cast<uint32_t>(command.size());
    routed.Write(command.data(), static_cast<unsigned>(command.size()));
    Bytes const emptyTree {1, 4, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        char const* name;
        EVP_PKEY* key;
    } const cases[] = {{"no signature", nullptr},
                       {"another key", SSL_CTX_get0_privatekey(other.server.GetContext())}};
    for (Case const& c : cases) {
        for (RunningDatabaseServer* to : {&main, &standby}) {
            SCOPED_TRACE(std::string(c.name) + (to == &main ? " to the main" : " to the standby"));
            FramingClient client;
            ASSERT_TRUE(ConnectAndNegotiate(client, to->harness.Port(), RunningLinkVersion));
            ServerReqServerToServerAuthenticate authenticate(CZVSecureWString("two of a kind"), c.key);
            for (uint32_t round = 1; round <= 2; ++round) {
                BinaryOutputBuffer body = BodyFor(RunningLinkVersion);
                ASSERT_TRUE(authenticate.SaveRequest(RunningLinkVersion, body));
                Frame const reply = Roundtrip(client, round, 81, body);
                ReplyInput in(reply.body, RunningLinkVersion);
                ASSERT_TRUE(authenticate.LoadReply(RunningLinkVersion, static_cast<uint32_t>(reply.body.size()), in));
            }
            EXPECT_EQ(authenticate.GetAuthenticationResult(), 2);
            // The reply says why, for the refused server's log.
            using Request = ServerReqServerToServerAuthenticate;
            EXPECT_EQ(authenticate.GetRefusal(),
                      c.key != nullptr ? Request::RefusedKey : Request::RefusedNoSignature);
            // Whatever follows gets no answer: the link is closed.
            client.SendRequest(3, 84, BufferBytes(routed));
            client.SendRequest(4, 83, emptyTree);
            client.SendRequest(5, 82);
            Frame frame;
            int keepAlives = 0;
            EXPECT_NE(client.ReadReply(frame, 3, keepAlives), ReadStatus::Ok);
        }
    }
    EXPECT_EQ(RunTimeLevel(*main.db), level);
    EXPECT_EQ(Tree(*standby.db), tree);
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::StandbySynchronised);
    EXPECT_EQ(Manager(main.harness).GetState().GetState(), ServerState::MainWithStandbyTransferring);
    EXPECT_TRUE(main.harness.log.Has(
        "the connecting server's key differs from the certificate the answering server holds for it"));
}

// An OPC UA client of a synchronised standby writes a tag's value: the
// write runs on the main server, as a native client's Tag Command would,
// and the client gets the main's outcome: Good when the main wrote it, and
// the main's refusal when it refuses (here a tag the main has deleted and
// the standby, not yet told, still offers).
TEST_F(RedundantPair, AnOpcUaWriteToTheStandbyRunsOnTheMain)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    std::filesystem::create_directories(config.File("ua"));
    // The host's names, which the OPC UA certificate carries, as the started
    // server reads them.
    const_cast<DriverHostInformation&>(standby.harness.server.GetHostInformation()).ReadAll(&standby.harness.log);
    OpcUAServer ua(&standby.harness.log, 0, false, &standby.harness.server);
    ASSERT_TRUE(ua.InitialiseOpcUAServer(CZVFilePath(config.File("ua"))) && ua.StartTcpServer())
        << standby.harness.log.All();
    OpcUASessionTestClient client(ua.GetPort());
    auto writeLevel = [&client](double level) {
        OpcUATypeWriteValue item;
        item.m_NodeId = OpcUANodeId(1, "Level.Value");
        item.m_AttributeId = OpcUANodeInterface::AttributeValue;
        OpcUAVariant value;
        value.SetDouble(level);
        item.m_Value.SetValue(value);
        OpcUAWriteRequest request;
        request.m_NodesToWrite = {item};
        return client.Call<OpcUAWriteResponse>(request);
    };

    std::optional<OpcUAWriteResponse> const written = writeLevel(33.5);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->m_ResponseHeader.m_ServiceResult, OpcUAAddressSpaceStatus::Good);
    EXPECT_EQ(written->m_Results, (OpcUAArray<uint32_t> {OpcUAAddressSpaceStatus::Good})) << Logs();
    EXPECT_EQ(RunTimeLevel(*main.db), 33.5);

    // The main's refusal of the same write, asked of the main directly.
    CClientAccessContext const admin("Admin", CSecuritySettingsAccessRights::Full);
    LinkedTagChanges changes;
    CErrorLogToString errors;
    ASSERT_TRUE(main.db->DeleteTag(admin, "Level", changes, errors)) << errors.GetErrorLog();
    driver_kit_testing::RecordingCallback callback;
    CValue const value(34.5);
    main.db->ExecuteTagCommand(admin, "Level", "WriteValue", 1, &value, &callback, {});
    uint8_t const refusal = callback.WaitForCount(1).front().m_Code;
    ASSERT_NE(refusal, TagCompletionSuccess);

    std::optional<OpcUAWriteResponse> const refused = writeLevel(34.5);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->m_Results, (OpcUAArray<uint32_t> {OpcUAServiceWrite::GetCompletionStatus(refusal)}))
        << Logs();
    ua.StopTcpServer();
}

// The main going away makes the synchronised standby the main server, with
// its database started on the tree it was sent; the old main comes back as
// standby.
TEST_F(RedundantPair, TheStandbyTakesOverWhenTheMainStops)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    // A value changed on the main after the first transfer goes with the next.
    EXPECT_EQ(main.WriteLevel(42.5), 0);
    Advance(2);
    ASSERT_TRUE(main.harness.log.WaitFor("Transfer #2 completed")) << main.harness.log.All();
    std::string const tree = Tree(*main.db);

    Manager(main.harness).StopServerStateManager();
    main.harness.tcp.StopTcpServer();
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << standby.harness.log.All();
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::MainWithoutStandby);
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateRunning) << standby.databaseLog.All();
    EXPECT_EQ(Tree(*standby.db), tree);
    EXPECT_EQ(RunTimeLevel(*standby.db), 42.5) << standby.databaseLog.All();

    // The old main, started again, finds a main partner and becomes its
    // standby.
    ASSERT_TRUE(Manager(main.harness).StartServerStateManager());
    ASSERT_TRUE(main.harness.log.WaitFor(NewState("StandbySynchronising"))) << main.harness.log.All();
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::MainWithoutStandby);
}

// A routed acknowledgement acts as the standby's client: the main records
// that client's user as the one who acknowledged, not the partner link's.
TEST_F(RedundantPair, ARoutedAcknowledgementRecordsTheClientsUser)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    EXPECT_EQ(main.WriteLevel(85.0), 0);
    ZVAlarmData const raised = WaitForAlarmState(*main.db, 3);
    Bytes const body = BufferBytes(AckBody(raised));
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body.data(), static_cast<unsigned>(body.size()));
    ASSERT_TRUE(Manager(standby.harness).RouteServerRequestToActiveServer(
        4711, CClientAccessContext("Night Shift", CSecuritySettingsAccessRights::Full), 13, in));
    ZVAlarmData const acknowledged = WaitForAlarmState(*main.db, 7);
    EXPECT_EQ(acknowledged.GetActorIDText(), "Night Shift");
    EXPECT_NE(acknowledged.m_AckTime, 0);
    EXPECT_EQ(acknowledged.m_Cookie, raised.m_Cookie);
}

// The main's alarm as it stood goes with the standby that takes over:
// raised and acknowledged, the same instance with its sequence number, not
// raised anew from its source.
TEST_F(RedundantPair, TheStandbyTakingOverKeepsTheMainsAlarmState)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    ZVAlarmData acknowledged;
    ASSERT_NO_FATAL_FAILURE(RaiseAndAcknowledgeOnTheMain(85.0, acknowledged));
    Advance(2);
    ASSERT_TRUE(main.harness.log.WaitFor("Transfer #2 completed")) << main.harness.log.All();

    ZVAlarmData taken;
    ASSERT_NO_FATAL_FAILURE(StandbyTakesOver(taken));
    EXPECT_EQ(taken.m_ActiveTime, acknowledged.m_ActiveTime);
    EXPECT_EQ(taken.m_AckTime, acknowledged.m_AckTime);
    EXPECT_EQ(taken.m_Cookie, acknowledged.m_Cookie);
    EXPECT_EQ(taken.m_SequenceNumber, acknowledged.m_SequenceNumber);
    EXPECT_EQ(taken.GetActorIDText(), "Operator");
    EXPECT_TRUE(standby.databaseLog.Has("1 alarm tags took the main server's data")) << standby.databaseLog.All();
}

// What a second server does with a partner it must not pair with: the
// partner keeps the state it had. A refused pass phrase closes the link
// right after the verdict; the connecting server reads the verdict before
// the close and stays in FailOverConfigurationError once the link is gone,
// and the answering server counted the refusal. A partner that answers with
// a certificate the second server cannot verify (not the pinned one, or not
// issued for the partner name configured) is the same configuration error:
// the second server must not start its database as a second main server.
struct Refusal {
    char const* name;
    bool wrongPhraseOnStandby;
    bool wrongPhraseOnMain;
    bool newerMain;
    bool otherCertificate;
    char const* standbyState;
    char const* standbyLogged;
    bool refusedByMain;
    char const* partnerName = "localhost";
};

struct RedundantPairRefusal : RedundantPair, ::testing::WithParamInterface<Refusal> {};

TEST_P(RedundantPairRefusal, TheSecondServerRefusesThePartnerWhichKeepsItsState)
{
    Refusal const& c = GetParam();
    TestCertificate other;
    ASSERT_TRUE(other.ok) << other.error;
    std::string const wrong = PhraseFile("wrong", "one of a kind");
    if (c.wrongPhraseOnMain)
        Configure(main.harness, standby.harness.Port(), wrong);
    if (c.wrongPhraseOnStandby || c.otherCertificate || std::string(c.partnerName) != "localhost")
        Configure(standby.harness, main.harness.Port(), c.wrongPhraseOnStandby ? wrong : config.File("phrase"),
                  c.otherCertificate ? other.pemPath : TestCertificate::Get().pemPath, c.partnerName);
    if (c.newerMain)
        Manager(standby.harness).SetLocalDatabaseVersionForTest(main.db->GetVersion() - 1);
    std::string const decided = "Current State 'FirstPartnerConnect' -> New State";

    ASSERT_TRUE(Manager(main.harness).StartServerStateManager());
    ASSERT_TRUE(main.harness.log.WaitFor(decided)) << main.harness.log.All();
    ServerState::ServerStateValues const mainState = Manager(main.harness).GetState().GetState();
    unsigned const refusedBefore = Manager(main.harness).GetRefusedPartnerAuthenticationCount();
    ASSERT_TRUE(Manager(standby.harness).StartServerStateManager());
    ASSERT_TRUE(standby.harness.log.WaitFor(decided)) << standby.harness.log.All();
    EXPECT_TRUE(standby.harness.log.Has(decided + " '" + c.standbyState + "'")) << standby.harness.log.All();
    EXPECT_TRUE(standby.harness.log.Has(c.standbyLogged)) << standby.harness.log.All();
    if (c.refusedByMain) {
        // The close that follows the verdict leaves the state as it is.
        ASSERT_TRUE(standby.harness.log.WaitFor("FailOverConfigurationError, partner disconnected"))
            << standby.harness.log.All();
        EXPECT_EQ(Manager(main.harness).GetRefusedPartnerAuthenticationCount(), refusedBefore + 1);
    }
    if (c.otherCertificate || std::string(c.partnerName) != "localhost") {
        // Both sides tell why.
        EXPECT_TRUE(standby.harness.log.Has("answered but its certificate was refused")) << standby.harness.log.All();
        EXPECT_TRUE(main.harness.log.WaitFor("The peer refused this server's certificate")) << main.harness.log.All();
    }
    ServerState const standbyState = Manager(standby.harness).GetState();
    EXPECT_STREQ(standbyState.ToText(), c.standbyState);
    EXPECT_EQ(Manager(main.harness).GetState().GetState(), mainState) << main.harness.log.All();
    EXPECT_EQ(standby.db->GetState() == CDatabase::StateRunning,
              standbyState.GetState() == ServerState::MainWithoutStandby);
}

INSTANTIATE_TEST_SUITE_P(
    Partners, RedundantPairRefusal,
    ::testing::Values(Refusal {"WrongPhraseOnTheStandby", true, false, false, false, "FailOverConfigurationError",
                               "refused this server (result 2): the pass phrase differs between the two servers", true},
                      Refusal {"WrongPhraseOnTheMain", false, true, false, false, "FailOverConfigurationError",
                               "refused this server (result 2): the pass phrase differs between the two servers", true},
                      Refusal {"NewerMain", false, false, true, false, "StandbyVersionError",
                               "Standby not possible.  Remote server version is 378, this server version is 377.",
                               false},
                      Refusal {"OtherCertificate", false, false, false, true, "FailOverConfigurationError",
                               "certificate verify failed", false},
                      // The certificate names localhost, not the address.
                      Refusal {"PartnerNameNotOnTheCertificate", false, false, false, false,
                               "FailOverConfigurationError", "IP address mismatch", false, "127.0.0.1"}),
    [](::testing::TestParamInfo<Refusal> const& info) { return std::string(info.param.name); });

// A driver of a tag type with a password (a broker connection's, say),
// which a test registers on both servers.
CDriverType const g_StationDriver(g_ServerModule, "PairStationDriver", "Pair station driver", 0);
MetadataTagType g_Station(g_ServerModule, "PairStationTestTag", 100, MetadataTagBase(), &g_StationDriver, 0, nullptr,
                          0);
CZVObjPropertyTypePassword g_StationPassword(g_Station, "Password", 100, nullptr, 0, 0x1);
MetadataTagTypeCreatable g_StationCreatable(
    g_Station, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        configuration = MetadataTagMemoryLayout(version, g_Station).GetTotalSize();
        data = 0;
    },
    [](TagCreationContext&) -> CBaseTag* { return nullptr; });

// The standby was given a password key of its own, not the main's: the
// passwords it is sent cannot be decrypted, and it would find out only
// when it takes over. The main learns it from the standby's reply to the
// transfer and says so at once, naming the key file to copy; once, however
// many transfers follow.
TEST_F(RedundantPair, TheMainSaysWhenTheStandbyCannotDecryptThePasswords)
{
    ZVTestTempDir mainKey;
    ZVTestTempDir standbyKey;
    for (auto [server, keyFolder] : {std::pair {&main, &mainKey}, std::pair {&standby, &standbyKey}}) {
        server->harness.drivers.RegisterDriverType(const_cast<CDriverType*>(&g_StationDriver));
        CConfigurationWriteLock lock(server->db->GetTagManager().GetConfigurationLock());
        server->db->GetTagManager().InitialisePasswordMasterKey(CZVFilePath(keyFolder->Path()));
    }
    {
        CConfigurationWriteLock lock(main.db->GetTagManager().GetConfigurationLock());
        CDatabaseTagDriver* station = main.Insert(g_Station, "Station");
        ASSERT_NE(station, nullptr);
        PasswordValue password;
        ASSERT_TRUE(password.SetPassword(*main.db->GetTagManager().GetPasswordMasterKey(), true,
                                         CZVSecureWString("broker-secret")));
        CTextOutputString text;
        password.ToBase64String(text);
        ASSERT_EQ(station->SetConfigurationProperty("Password", CValue(text.GetString().c_str(), ET_WSTRING)),
                  CZVObject::SetChanged);
    }
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    std::string const said = "The standby server cannot decrypt 1 password(s) sent to it (the first: 'Station.Password')";
    EXPECT_TRUE(main.databaseLog.Has(said)) << Logs() << main.databaseLog.All();
    EXPECT_TRUE(main.databaseLog.Has("copy this server's Security/SecureFieldKey.zvdat into the standby's"))
        << main.databaseLog.All();
    ASSERT_NO_FATAL_FAILURE(TransferEverything(main));
    EXPECT_EQ(main.databaseLog.Count(said), 1) << main.databaseLog.All();
}

// The schedule explorer: schedules over the pair, random from a seed or
// fixed, each step one of writes to the main or (routed) to the standby,
// writes that are refused (a tag that does not exist), reads, SQL SELECTs,
// steps of the clock, dropped partner connections (either side's), quiet
// stretches, orderly stops and crashes of either server (a crash: it ends
// without handing over, keeping what it held, as its files do after the
// last save), and restarts of a stopped server (alone, on a mistyped
// partner port, or both at once). A stopped server does nothing, its port
// refuses its partner, and it is sent nothing; a main stopped in order
// leaves its running standby main. After every step: two mains are met
// only after an event that may make them (a drop, a restart), once per
// event, and end within 32 s of the clock. After every schedule, once the
// pair has settled again (every stopped server restarted): the final main
// holds the tags, every write the pair confirmed to a client is on it,
// except those a documented window allows to be lost (confirmed by a main
// that crashed after its standby's last completed transfer, confirmed from
// the first time two mains were seen, or from a server's start alone on
// older work than its stopped partner's), and the final main's generation of confirmed work grew
// by the writes confirmed outside those windows at least and by no more
// than the writes confirmed or of unknown outcome (refused writes, reads
// and SELECTs count nothing). A few seeds and fixed schedules run here;
// set ZV_PAIR_SCHEDULES to run that many more seeds (from 1000 up), and
// ZV_PAIR_SCHEDULE_STEPS for longer schedules.
enum class PairStep {
    WriteToMain,
    WriteToStandby,
    RefusedWrite,
    Read,
    Select,
    Drop,
    Stall,          // both partner connections silent for a while, new ones passing
    Tick,
    Quiet,
    StopMain,       // orderly: the standby is handed what it lacks
    StopStandby,
    CrashMain,
    CrashStandby,
    RestartA,       // the server started first (a stopped one; else it crashes first)
    RestartB,
    RestartAMistyped,
    RestartBMistyped,
    RestartBothAFirst,
    RestartBothBFirst,
    DropMainsLink,  // the main's own link to its standby ends (fixed schedules)
    SetCalculation, // Calc's formula set in its configuration text (code 6)
    SetSource,      // Prog's source set in its configuration text (code 6)
    ReCreate,       // Calc or Prog deleted and pasted again without a file
    // The standby stopped in order, Calc and Prog deleted and pasted again
    // without files on the main, the standby started again as a new
    // process starts: from the configuration it saved, its tag files on
    // disk only (fixed schedules)
    ReCreateWhileStandbyDown,
};

// How a schedule begins: the pair synchronised, or A (the configured one)
// main alone and B (blank) not started yet.
enum class PairOpening { Synchronised, MainAlone };

struct RedundantPairSchedule : RedundantPair, ::testing::WithParamInterface<uint32_t> {
    double nextValue = 1000.0;
    uint64_t confirmed = 0;
    uint64_t uncertain = 0;
    uint32_t sequence = 0;
    // Every value confirmed, and whether a documented window allows it to be lost.
    std::vector<std::pair<double, bool>> confirmedValues;
    // Two mains were seen.
    bool split = false;
    // The confirmed values up to here were confirmed while the pair last
    // stood as a main and its synchronised standby (at a step's end).
    std::size_t settledAt = 0;
    // How many times a standby has gone main so far (both servers' logs).
    int takeOvers = 0;
    // An event that may make two mains happened and they have not been met since.
    bool twoMainsArmed = false;
    bool down[2] = {false, false};
    // Started on a mistyped partner port, not restarted since.
    bool mistyped[2] = {false, false};
    std::string trace;
    // The partner connections to each server pass a relay that can hold them silent.
    std::unique_ptr<ZVTestPartnerRelay> relay[2];
    // The calculation Calc and the program Prog, made on the main at the
    // start: each change of their files confirmed to a client (or of
    // unknown outcome), in order, with the file's content ("" for a tag
    // without the file, kGone for a tag deleted) and whether a documented
    // window allows it to be lost, as for values.
    struct FileChange {
        std::string tag;
        std::string content;
        bool allowed = false;
    };
    static constexpr char kGone[] = "(deleted)";
    std::vector<FileChange> fileChanges;
    std::size_t fileSettledAt = 0;
    int nextFormula = 500;

    void TearDown() override
    {
        // A schedule that failed during a stall: the links pass again, so
        // that the servers' links close.
        for (auto& one : relay)
            if (one)
                one->Thaw();
        RedundantPair::TearDown();
    }

    RunningDatabaseServer& Server(int which) { return which == 0 ? main : standby; }
    int Index(RunningDatabaseServer& server) { return &server == &main ? 0 : 1; }
    bool& Frozen(int which) { return which == 0 ? mainFrozen : standbyFrozen; }
    bool Up(RunningDatabaseServer& server) { return !down[Index(server)]; }
    bool IsMain(RunningDatabaseServer& server) { return Up(server) && Manager(server.harness).GetState().IsMainState(); }
    // The running main (null when none runs).
    RunningDatabaseServer* MainNow()
    {
        return IsMain(standby) ? &standby : IsMain(main) ? &main : nullptr;
    }
    RunningDatabaseServer& Other(RunningDatabaseServer& one) { return &one == &main ? standby : main; }
    bool TwoMains() { return IsMain(main) && IsMain(standby); }

    // A client's write of value (to Level, or to a tag that does not
    // exist) sent to the server; what came of it is counted.
    void Write(RunningDatabaseServer& to, bool missing)
    {
        if (!Up(to))
            return;
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, to.harness.Port(), RunningLinkVersion));
        double const value = missing ? -5.0 : nextValue++;
        Frame reply;
        int keepAlives = 0;
        ASSERT_TRUE(client.SendRequest(++sequence, 12, BufferBytes(CommandBody(missing ? "Missing" : "Level", value))));
        ASSERT_EQ(client.ReadReply(reply, sequence, keepAlives), ReadStatus::Ok) << Logs();
        uint8_t const code = CommandCode(reply);
        if (code == TagCompletionSuccess) {
            ASSERT_FALSE(missing) << "a write to a tag that does not exist was confirmed";
            confirmedValues.emplace_back(value, split);
            ++confirmed;
        } else if (code != TagCompletionTagNotFound && code != TagCompletionFailed &&
                   code != TagCompletionNotRunning) {
            ++uncertain;
        }
    }
    // A configuration change (Tag Config Change, or a paste into the root)
    // sent to the main; true when confirmed. One of unknown outcome counts
    // as uncertain and its change may or may not be held.
    enum class Sent { Confirmed, Refused, Unknown };
    Sent SendEdit(RunningDatabaseServer& to, uint16_t type, BinaryOutputBuffer const& body)
    {
        FramingClient client;
        if (!ConnectAndNegotiate(client, to.harness.Port(), RunningLinkVersion))
            return Sent::Refused;
        Frame reply;
        int keepAlives = 0;
        if (!client.SendRequest(++sequence, type, BufferBytes(body)) ||
            client.ReadReply(reply, sequence, keepAlives) != ReadStatus::Ok) {
            ++uncertain;
            return Sent::Unknown;
        }
        ReplyInput in(reply.body, RunningLinkVersion);
        bool ok = false;
        in >> ok;
        if (!ok)
            return Sent::Refused;
        ++confirmed;
        return Sent::Confirmed;
    }
    Sent ConfigChange(RunningDatabaseServer& to, std::string const& tag, int32_t code, std::string const& parameter)
    {
        BinaryOutputBuffer body = BodyFor(RunningLinkVersion);
        body << tag << code << parameter;
        return SendEdit(to, 23, body);
    }
    Sent PasteAtTheTop(RunningDatabaseServer& to, std::string const& text)
    {
        BinaryOutputBuffer body = BodyFor(RunningLinkVersion);
        body << std::string() << static_cast<uint8_t>(1) << static_cast<uint32_t>(378) << std::string("clipboard");
        body.Write(text.data(), static_cast<unsigned>(text.size()));
        return SendEdit(to, 41, body);
    }
    static std::string FileEntry(std::string const& file, std::string const& content)
    {
        TagFileContent entry;
        entry.SetNewContent(content.c_str(), static_cast<unsigned>(content.size()));
        CTextOutputString out;
        entry.ExportFileContent(out);
        return file + ":=" + out.GetString();
    }
    static char const* FileOf(std::string const& tag) { return tag == "Calc" ? "Calculation" : "SourceCode"; }
    static std::string TagText(std::string const& tag)
    {
        return tag == "Calc" ? "CalculatedAnalog \"Calc\";\n" : "Program \"Prog\" Interval:=10;\n";
    }
    void NoteFileChange(Sent sent, std::string const& tag, std::string const& content)
    {
        if (sent != Sent::Refused)
            fileChanges.push_back({tag, content, sent == Sent::Unknown || split});
    }
    // A new file for the tag by code 6 on the main: a calculation of a
    // number of its own (its value then), a program that does nothing but
    // names its number.
    void SetFile(std::string const& tag)
    {
        RunningDatabaseServer* to = MainNow();
        if (to == nullptr)
            return;
        int const number = nextFormula++;
        std::string const content = tag == "Calc" ? std::to_string(number) + ".0"
                                                  : "PROGRAM MAIN\n(* " + std::to_string(number) + " *)\nEND_PROGRAM\n";
        NoteFileChange(ConfigChange(*to, tag, 6, FileEntry(FileOf(tag), content)), tag, content);
    }
    // The tag deleted and pasted again under its name, without its file.
    void ReCreate(std::string const& tag)
    {
        RunningDatabaseServer* to = MainNow();
        if (to == nullptr)
            return;
        Sent const deleted = ConfigChange(*to, tag, 3, "");
        NoteFileChange(deleted, tag, kGone);
        if (deleted != Sent::Refused)
            NoteFileChange(PasteAtTheTop(*to, TagText(tag)), tag, "");
    }
    // A stopped server's tree as a new process of it loads it: from the
    // configuration file it saved, with ids of its own and no tag file read
    // yet (they are on disk only).
    void LoadAsANewProcess(RunningDatabaseServer& server)
    {
        CConfigurationWriteLock lock(server.db->GetTagManager().GetConfigurationLock());
        ASSERT_EQ(server.db->LoadConfigurationFromBinaryFile(CZVFilePath(server.db->GetConfigurationFilePath())),
                  CDatabase::LoadLoaded)
            << Logs();
    }
    // The tag files on a server's disk (full name and file), in order.
    static std::vector<std::pair<std::string, std::string>> StoredFiles(RunningDatabaseServer& server)
    {
        std::vector<std::pair<std::string, std::string>> files;
        server.db->GetTagFilesFolder()->ListTagFiles(files);
        std::sort(files.begin(), files.end());
        return files;
    }
    // The tag's file as the server holds it: kGone without the tag.
    static std::string HeldFile(RunningDatabaseServer& server, std::string const& tag)
    {
        CConfigurationReadLock lock(server.db->GetTagManager().GetConfigurationLock());
        CDatabaseTag const* held = server.db->FindTagByFullName(tag);
        if (held == nullptr)
            return kGone;
        TagFile const* file = held->GetTagFiles() != nullptr ? held->GetTagFiles()->FindTagFile(FileOf(tag)) : nullptr;
        std::string text;
        if (file != nullptr && !file->GetContent().IsEmpty())
            file->GetContent().GetFileContentAsTextString(text);
        return text;
    }

    // A read on the server: the value of Level (a Tag Function that changes
    // nothing is not at hand; a property read is).
    void Read(RunningDatabaseServer& from)
    {
        if (Up(from) && from.db->GetState() == CDatabase::StateRunning)
            (void)RunTimeLevel(*from.db);
    }
    // A client's SQL SELECT on the server, prepared and run.
    void Select(RunningDatabaseServer& on)
    {
        if (!Up(on))
            return;
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, on.harness.Port(), RunningLinkVersion));
        BinaryOutputBuffer prepare = BodyFor(RunningLinkVersion);
        prepare << std::string("SELECT FullName, Value FROM InternalAnalog") << int32_t(0) << true;
        (void)Roundtrip(client, ++sequence, 15, prepare);
        // The first statement a link prepares is number 1.
        BinaryOutputBuffer execute = BodyFor(RunningLinkVersion);
        execute << uint32_t(1) << uint32_t(10) << uint32_t(0);
        (void)Roundtrip(client, ++sequence, 16, execute);
    }
    // Ends the server: in order (a main hands its standby what it lacks
    // first) or crashed. Its partner link and the partner's connections to
    // it end; it keeps what it held. The confirmed writes that a main which
    // crashed, or stopped without handing over (its standby had confirmed
    // no recent transfer: a silent link), leaves its synchronised standby
    // without are in the documented window; and
    // since the two servers' work parted there, they meet again as after a
    // split: the one holding more confirmed work stays main, and the other's
    // changes since are lost.
    void Stop(RunningDatabaseServer& server, bool orderly)
    {
        if (!Up(server))
            return;
        RunningDatabaseServer& other = Other(server);
        bool const wasMain = IsMain(server);
        bool const handedOver = orderly && Manager(server.harness).HandOverToStandby();
        if (!handedOver && wasMain && Up(other) &&
            Manager(other.harness).GetState().GetState() == ServerState::StandbySynchronised) {
            double const held = RunTimeLevel(*other.db);
            for (auto& [value, allowed] : confirmedValues)
                if (value > held) {
                    allowed = true;
                    split = true;
                }
            // A tag's file changes after the last one the standby holds.
            for (std::string const tag : {"Calc", "Prog"}) {
                std::string const standbyHolds = HeldFile(other, tag);
                std::size_t from = 0;
                for (std::size_t i = 0; i < fileChanges.size(); ++i)
                    if (fileChanges[i].tag == tag && fileChanges[i].content == standbyHolds)
                        from = i + 1;
                for (std::size_t i = from; i < fileChanges.size(); ++i)
                    if (fileChanges[i].tag == tag && !fileChanges[i].allowed) {
                        fileChanges[i].allowed = true;
                        split = true;
                    }
            }
        }
        Manager(server.harness).StopServerStateManager();
        down[Index(server)] = true;
        Frozen(Index(server)) = true;
        DropConnectionsTo(server.harness.Port());
        // Its port refuses its partner from now on, as a stopped process's
        // does (the test's server keeps listening for the restart).
        relay[Index(server)]->DropExisting(true);
        ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
        if (wasMain && handedOver && Up(other)) {
            // Handed everything, the standby takes over: at once when its
            // own link to the stopped main is refused, or (one on its
            // partner's link) once the main's transfers stop.
            ASSERT_NO_FATAL_FAILURE(RunUntil(40, [&] { return IsMain(other); }))
                << "the standby did not take over from a main stopped in order\n" << Logs();
        }
    }
    // Starts the stopped servers given (a running one is crashed first),
    // with the partner port right or mistyped, one right after the other.
    void Restart(std::vector<int> const& which, bool mistyped)
    {
        for (int one : which)
            if (Up(Server(one)))
                ASSERT_NO_FATAL_FAILURE(Stop(Server(one), false));
        for (int one : which) {
            RunningDatabaseServer& server = Server(one);
            // Both addresses wrong is a split no rule settles: one at most.
            this->mistyped[one] = mistyped && !this->mistyped[1 - one];
            unsigned short const port =
                this->mistyped[one] ? static_cast<unsigned short>(ZVTestFreePort()) : relay[1 - one]->Port();
            Configure(server.harness, port, config.File("phrase"));
        }
        // Each tells its partner the relay's port, where the partner reaches
        // it (also when the partner's own address of it is mistyped).
        for (int one : {0, 1})
            Manager(Server(one).harness).SetListeningPortForTest(relay[one]->Port());
        // One started alone while its partner, holding more confirmed
        // work, is stopped serves older data: what it confirms until the
        // two meet is lost when they do, as after a split (the guide: start
        // the server stopped last first).
        if (which.size() == 1 && down[1 - which[0]] &&
            Server(which[0]).db->GetTagManager().GetConfirmedGeneration() <
                Server(1 - which[0]).db->GetTagManager().GetConfirmedGeneration())
            split = true;
        // Both at once: the second starts as soon as the first has decided
        // what it is (the first reached its partner check first).
        for (int one : which) {
            down[one] = false;
            Frozen(one) = false;
            relay[one]->Accept();
            ServerStateManager& manager = Manager(Server(one).harness);
            ASSERT_TRUE(manager.StartServerStateManager());
            ASSERT_NO_FATAL_FAILURE(AwaitPair([&] {
                return manager.GetState().IsMainState() || ServerStateManager::IsStandbyState(manager.GetState());
            }));
        }
        twoMainsArmed = true;
        ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
    }
    void Quiet(int times)
    {
        for (int i = 0; i < times; ++i) {
            ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2));
            ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
        }
    }

    // Draws a step: the kinds of the first round four times as often as
    // stops, crashes and restarts, so that most schedules hold a few of them.
    static PairStep Draw(std::mt19937& random)
    {
        static constexpr PairStep common[] = {PairStep::WriteToMain, PairStep::WriteToMain, PairStep::WriteToStandby,
                                              PairStep::RefusedWrite, PairStep::Read, PairStep::Select,
                                              PairStep::Drop, PairStep::Stall, PairStep::Tick, PairStep::Quiet};
        static constexpr PairStep rare[] = {PairStep::StopMain, PairStep::StopStandby, PairStep::CrashMain,
                                            PairStep::CrashStandby, PairStep::RestartA, PairStep::RestartB,
                                            PairStep::RestartAMistyped, PairStep::RestartBMistyped,
                                            PairStep::RestartBothAFirst, PairStep::RestartBothBFirst};
        uint32_t const pick = random() % 5;
        return pick < 4 ? common[random() % std::size(common)] : rare[random() % std::size(rare)];
    }

    void RunStep(PairStep step, std::mt19937& random)
    {
        RunningDatabaseServer* mainNow = MainNow();
        RunningDatabaseServer& target = mainNow != nullptr ? *mainNow : main;
        switch (step) {
        case PairStep::WriteToMain:
            ASSERT_NO_FATAL_FAILURE(Write(target, false));
            break;
        case PairStep::WriteToStandby:
            // Routed by a synchronised standby; refused by one that is not.
            ASSERT_NO_FATAL_FAILURE(Write(Other(target), false));
            break;
        case PairStep::RefusedWrite:
            ASSERT_NO_FATAL_FAILURE(Write(random() % 2 == 0 ? target : Other(target), true));
            break;
        case PairStep::Read:
            Read(random() % 2 == 0 ? target : Other(target));
            break;
        case PairStep::Select:
            ASSERT_NO_FATAL_FAILURE(Select(random() % 2 == 0 ? target : Other(target)));
            break;
        case PairStep::Drop:
            // One side's partner connection ends (from its connecting end).
            DropConnectionsTo(random() % 2 == 0 ? main.harness.Port() : standby.harness.Port());
            twoMainsArmed = true;
            ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
            break;
        case PairStep::Stall: {
            // The connections of this moment go silent (a firewall or NAT
            // that lost its state) for 2 to 40 s, then pass again (the
            // network returns); connections made meanwhile pass.
            relay[0]->StallExisting();
            relay[1]->StallExisting();
            linksStalled = true;
            twoMainsArmed = true;
            int const ticks = 1 + static_cast<int>(random() % 20);
            for (int i = 0; i < ticks && !TwoMains(); ++i)
                ASSERT_NO_FATAL_FAILURE(Quiet(1));
            relay[0]->Thaw();
            relay[1]->Thaw();
            linksStalled = false;
            ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
            break;
        }
        case PairStep::DropMainsLink:
            DropConnectionsTo(Other(target).harness.Port());
            twoMainsArmed = true;
            ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; }));
            break;
        case PairStep::Tick:
            ASSERT_NO_FATAL_FAILURE(Quiet(1));
            break;
        case PairStep::Quiet:
            // A quiet stretch: the timers of polls and checks pass.
            ASSERT_NO_FATAL_FAILURE(Quiet(5));
            break;
        case PairStep::StopMain:
        case PairStep::CrashMain:
            ASSERT_NO_FATAL_FAILURE(Stop(target, step == PairStep::StopMain));
            break;
        case PairStep::StopStandby:
        case PairStep::CrashStandby:
            ASSERT_NO_FATAL_FAILURE(Stop(Other(target), step == PairStep::StopStandby));
            break;
        case PairStep::RestartA:
        case PairStep::RestartAMistyped:
            ASSERT_NO_FATAL_FAILURE(Restart({0}, step == PairStep::RestartAMistyped));
            break;
        case PairStep::RestartB:
        case PairStep::RestartBMistyped:
            ASSERT_NO_FATAL_FAILURE(Restart({1}, step == PairStep::RestartBMistyped));
            break;
        case PairStep::RestartBothAFirst:
            ASSERT_NO_FATAL_FAILURE(Restart({0, 1}, false));
            break;
        case PairStep::RestartBothBFirst:
            ASSERT_NO_FATAL_FAILURE(Restart({1, 0}, false));
            break;
        case PairStep::SetCalculation:
            ASSERT_NO_FATAL_FAILURE(SetFile("Calc"));
            break;
        case PairStep::SetSource:
            ASSERT_NO_FATAL_FAILURE(SetFile("Prog"));
            break;
        case PairStep::ReCreate:
            ASSERT_NO_FATAL_FAILURE(ReCreate(random() % 2 == 0 ? "Calc" : "Prog"));
            break;
        case PairStep::ReCreateWhileStandbyDown: {
            if (mainNow == nullptr)
                break;
            RunningDatabaseServer& standbyNow = Other(*mainNow);
            if (Up(standbyNow))
                ASSERT_NO_FATAL_FAILURE(Stop(standbyNow, true));
            ASSERT_NO_FATAL_FAILURE(ReCreate("Calc"));
            ASSERT_NO_FATAL_FAILURE(ReCreate("Prog"));
            ASSERT_NO_FATAL_FAILURE(LoadAsANewProcess(standbyNow));
            ASSERT_NO_FATAL_FAILURE(Restart({Index(standbyNow)}, false));
            break;
        }
        }
        // A standby that went main in this step while its partner runs
        // made two mains for a while, also when they met and settled before
        // the step ended.
        int const tookOver = TakeOversLogged();
        bool const parted = tookOver > takeOvers && Up(main) && Up(standby);
        takeOvers = tookOver;
        if (TwoMains()) {
            // Two mains, as in a split, after a drop (two in a row can end
            // the standby's new link as well, which looks to it like a main
            // that does not answer) or a restart (both at once, or alone on
            // a mistyped port): until they meet (the reconnect timer, at
            // most 30 s), once per such event.
            ASSERT_TRUE(twoMainsArmed) << "two mains with nothing that makes them\n" << Logs();
            twoMainsArmed = false;
            PartedSinceSettled();
            ASSERT_NO_FATAL_FAILURE(RunUntil(32, [&] { return !TwoMains(); }, true))
                << "two mains for longer than 32 s";
        } else if (parted) {
            PartedSinceSettled();
        }
        if (Synchronised(main, standby) || Synchronised(standby, main)) {
            settledAt = confirmedValues.size();
            fileSettledAt = fileChanges.size();
        }
    }
    // Standby-to-main changes in both servers' logs so far.
    int TakeOversLogged()
    {
        int count = 0;
        for (RunningDatabaseServer* server : {&main, &standby})
            for (char const* change : {"Synchronised' -> New State 'MainWithoutStandby'",
                                       "WaitForMain' -> New State 'MainWithoutStandby'"})
                count += server->harness.log.Count(change);
        return count;
    }
    // Two mains: the servers' work parted after the pair last stood
    // settled. What either confirmed since may be lost when they meet (the
    // newer work wins), as in a split; what it confirmed before may not.
    void PartedSinceSettled()
    {
        for (std::size_t i = settledAt; i < confirmedValues.size(); ++i)
            confirmedValues[i].second = true;
        for (std::size_t i = fileSettledAt; i < fileChanges.size(); ++i)
            fileChanges[i].allowed = true;
        split = true;
    }

    // The files either server kept aside at a split.
    std::vector<std::string> KeptAside()
    {
        std::vector<std::string> files;
        for (RunningDatabaseServer* server : {&main, &standby}) {
            std::filesystem::path const folder = std::filesystem::path(server->db->GetDataFilePath()).parent_path();
            for (auto const& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().filename().string().rfind("Split-", 0) == 0)
                    files.push_back(entry.path().string());
        }
        return files;
    }
    static bool FileHoldsDouble(std::string const& path, double value)
    {
        std::ifstream in(path, std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.find(std::string(reinterpret_cast<char const*>(&value), sizeof value)) != std::string::npos;
    }

    // Runs the steps (next gives them, nullopt at the end) and checks the invariant.
    void RunSchedule(std::string const& name, PairOpening opening, std::function<std::optional<PairStep>()> const& next)
    {
        SCOPED_TRACE(name);
        std::mt19937 random(static_cast<uint32_t>(std::hash<std::string> {}(name)));
        stoppedPortsRefuse = true;
        patientClock = true;
        for (int one : {0, 1}) {
            relay[one] = std::make_unique<ZVTestPartnerRelay>(Server(one).harness.Port());
            ASSERT_NE(relay[one]->Port(), 0);
        }
        Configure(main.harness, relay[1]->Port(), config.File("phrase"));
        Configure(standby.harness, relay[0]->Port(), config.File("phrase"));
        if (opening == PairOpening::Synchronised) {
            ASSERT_NO_FATAL_FAILURE(Synchronise());
        } else {
            ASSERT_TRUE(Manager(main.harness).StartServerStateManager());
            ASSERT_TRUE(main.harness.log.WaitFor(NewState("MainWithoutStandby"))) << Logs();
            down[1] = true;
            standbyFrozen = true;
        }
        // The tags whose files the schedule changes, made through the main
        // (their creation is not counted: the generation starts after it).
        ASSERT_EQ(PasteAtTheTop(main, TagText("Calc") + TagText("Prog")), Sent::Confirmed) << Logs();
        confirmed = 0;
        fileChanges = {{"Calc", "", false}, {"Prog", "", false}};
        fileSettledAt = 0;
        uint64_t const startGeneration = main.db->GetTagManager().GetConfirmedGeneration();
        while (std::optional<PairStep> const step = next()) {
            trace += std::to_string(static_cast<int>(*step)) + " ";
            ASSERT_NO_FATAL_FAILURE(RunStep(*step, random)) << trace;
        }
        // Every stopped server starts, and one on a mistyped port is
        // started again on the right one (the operator's correction: a main
        // that does not reach its standby's address sends it nothing).
        std::vector<int> stopped;
        for (int one : {0, 1})
            if (down[one] || mistyped[one])
                stopped.push_back(one);
        if (!stopped.empty())
            ASSERT_NO_FATAL_FAILURE(Restart(stopped, false)) << trace;
        // Settled: a main and its synchronised standby through two
        // completed transfers in a row (a drop of the last step may still
        // be on its way when the pair first looks synchronised).
        RunningDatabaseServer* settledMain = nullptr;
        RunningDatabaseServer* settledStandby = nullptr;
        int transfers = 0;
        for (int round = 0; transfers < 2; ++round) {
            ASSERT_LT(round, 30) << trace << "\n" << Logs();
            ASSERT_NO_FATAL_FAILURE(RunUntilSynchronised(120, settledMain, settledStandby)) << trace;
            int const completed = settledMain->harness.log.Count(" completed");
            ASSERT_NO_FATAL_FAILURE(AdvanceAndSettle(2)) << trace;
            ASSERT_NO_FATAL_FAILURE(AwaitPair([] { return false; })) << trace;
            bool const moved = Synchronised(*settledMain, *settledStandby) &&
                               settledMain->harness.log.WaitForCount(" completed", completed + 1);
            transfers = moved ? transfers + 1 : 0;
        }
        ASSERT_NE(settledMain->db->FindTagByFullName("Level"), nullptr)
            << trace << ": the pair is served by the empty tree\n" << Logs();
        double kept = -1.0;
        uint64_t keptCount = 0;
        for (auto const& [value, allowed] : confirmedValues)
            if (!allowed) {
                kept = std::max(kept, value);
                ++keptCount;
            }
        double const level = RunTimeLevel(*settledMain->db);
        EXPECT_GE(level, kept) << trace << "\n" << Logs();
        // A confirmed value the final main does not hold was kept aside: a
        // server that lost a meeting keeps its files, which hold its newest
        // value then (the lost one or a later one).
        std::vector<std::string> const aside = KeptAside();
        for (auto const& [value, allowed] : confirmedValues) {
            if (value <= level)
                continue;
            bool found = false;
            for (auto const& [later, ignored] : confirmedValues)
                for (std::string const& file : aside)
                    found = found || (later >= value && FileHoldsDouble(file, later));
            EXPECT_TRUE(found) << trace << ": " << value << " was confirmed, is not on the main and was not kept aside\n"
                               << Logs();
        }
        if (confirmed > 0)
            EXPECT_LT(level, nextValue) << trace;
        // Each tag's file on the final main: the last change that may not be
        // lost or one after it; the standby holds exactly the same; and the
        // main runs it (a calculation's value is its number).
        for (std::string const tag : {"Calc", "Prog"}) {
            std::vector<std::string> possible;
            for (FileChange const& change : fileChanges)
                if (change.tag == tag) {
                    if (!change.allowed)
                        possible.clear();
                    possible.push_back(change.content);
                }
            std::string const held = HeldFile(*settledMain, tag);
            EXPECT_NE(std::find(possible.begin(), possible.end(), held), possible.end())
                << trace << ": " << tag << " holds '" << held << "', the last confirmed file kept is '"
                << (possible.empty() ? std::string("?") : possible.front()) << "'\n" << Logs();
            EXPECT_EQ(HeldFile(*settledStandby, tag), held) << trace << ": the standby's " << tag;
            if (tag == "Calc" && held != kGone && !held.empty()) {
                // It calculates on its task's timer, every second of real
                // time.
                double const number = std::stod(held);
                auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (RunTimeValue(*settledMain->db, "Calc") != number && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_EQ(RunTimeValue(*settledMain->db, "Calc"), number) << trace << ": the main's Calc";
            }
        }
        // The standby's disk holds exactly the main's tag files: none of a
        // tag the main deleted, or made again without it, while the standby
        // was down (it would run them once it took over).
        EXPECT_EQ(StoredFiles(*settledStandby), StoredFiles(*settledMain)) << trace << ": the standby's tag files";
        for (FileChange const& change : fileChanges)
            if (!change.allowed && &change - fileChanges.data() >= 2)
                ++keptCount;
        uint64_t const generation = settledMain->db->GetTagManager().GetConfirmedGeneration();
        EXPECT_GE(generation, startGeneration + keptCount) << trace;
        if (!split)
            EXPECT_LE(generation, startGeneration + confirmed + uncertain) << trace;
        EXPECT_EQ(settledStandby->db->GetTagManager().GetConfirmedGeneration(), generation) << trace;
    }
    void RunSeed(uint32_t seed, int steps)
    {
        std::mt19937 random(seed);
        // The file steps come from a stream of their own, between the
        // others: a seed keeps the schedule it had without them.
        std::mt19937 files(seed ^ 0x7a6f1e5u);
        static constexpr PairStep fileSteps[] = {PairStep::SetCalculation, PairStep::SetSource, PairStep::ReCreate};
        int step = 0;
        ASSERT_NO_FATAL_FAILURE(RunSchedule("seed " + std::to_string(seed), PairOpening::Synchronised,
                                            [&]() -> std::optional<PairStep> {
                                                if (files() % 3 == 0)
                                                    return fileSteps[files() % std::size(fileSteps)];
                                                if (step++ == steps)
                                                    return std::nullopt;
                                                return Draw(random);
                                            }));
    }
};

// Environment numbers for the longer run (0 when not set).
int ScheduleEnvironment(char const* name, int otherwise)
{
    char const* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : otherwise;
}

constexpr int kScheduleSteps = 12;

TEST_P(RedundantPairSchedule, ConfirmedWritesSurviveAndOnlyChangesCount)
{
    ASSERT_NO_FATAL_FAILURE(RunSeed(GetParam(), ScheduleEnvironment("ZV_PAIR_SCHEDULE_STEPS", kScheduleSteps)));
}

// Seeds 11 and 19 send refused writes to the main among confirmed ones (a
// main that counted refused requests as work fails them); all four mix
// writes with dropped connections and quiet stretches. Seed 1002 stops the
// main and restarts both at once: a first connection that failed during
// its authentication once left a server in a configuration error for good.
INSTANTIATE_TEST_SUITE_P(Seeds, RedundantPairSchedule, ::testing::Values(3u, 7u, 11u, 19u, 1002u));

// Fixed schedules, run by the same explorer: each is a fault the pair had.
struct FixedSchedule {
    char const* name;
    PairOpening opening;
    std::vector<PairStep> steps;
};

struct RedundantPairFixedSchedule : RedundantPairSchedule {
    void RunFixed(FixedSchedule const& fixed)
    {
        std::size_t at = 0;
        ASSERT_NO_FATAL_FAILURE(RunSchedule(fixed.name, fixed.opening, [&]() -> std::optional<PairStep> {
            if (at == fixed.steps.size())
                return std::nullopt;
            return fixed.steps[at++];
        }));
    }
};

using S = PairStep;

// A stopped in order, B (its standby) took over and confirmed a write.
// When A's first meeting finds B main, the newer work decides, not
// which server reached its check first.
TEST_F(RedundantPairFixedSchedule, BothStartedAtOnceTheNewerWorkIsMain)
{
    ASSERT_NO_FATAL_FAILURE(RunFixed({"both at once", PairOpening::Synchronised,
                                      {S::WriteToMain, S::Tick, S::StopMain, S::Quiet, S::WriteToMain, S::StopMain,
                                       S::RestartBothAFirst, S::Quiet, S::Quiet}}));
}

// B stopped, A confirmed a write; B back on a mistyped partner port goes
// main alone, steps down when A reaches it and is synchronised over A's
// link: its own link failing does not make it take over again.
TEST_F(RedundantPairFixedSchedule, AStandbyOnItsPartnersLinkDoesNotTakeOverAgain)
{
    ASSERT_NO_FATAL_FAILURE(RunFixed({"mistyped standby", PairOpening::Synchronised,
                                      {S::WriteToMain, S::StopStandby, S::WriteToMain, S::RestartBMistyped,
                                       S::Quiet, S::Quiet, S::Quiet, S::WriteToMain, S::Quiet, S::Quiet, S::Quiet}}));
}

// A configured, no change yet (generation 0); B blank, started alone on a
// mistyped port: the tie leaves the pair to the running main with tags.
TEST_F(RedundantPairFixedSchedule, AnEmptyServerNeverTakesThePairAtEqualWork)
{
    ASSERT_NO_FATAL_FAILURE(RunFixed({"empty beside new installation", PairOpening::MainAlone,
                                      {S::Tick, S::RestartBMistyped, S::Quiet, S::Quiet, S::Quiet}}));
}

// The main's link to its standby ended a moment ago and the main confirmed
// a write alone; stopped in order before its reconnect timer, it links the
// standby again and hands it over, so the standby takes over with it (and
// a write it confirms then is not lost when the old main returns).
TEST_F(RedundantPairFixedSchedule, AnOrderlyStopRightAfterTheStandbysLinkEndedHandsOver)
{
    ASSERT_NO_FATAL_FAILURE(RunFixed({"stop right after a drop", PairOpening::Synchronised,
                                      {S::DropMainsLink, S::WriteToMain, S::WriteToMain, S::StopMain,
                                       S::WriteToMain, S::Quiet}}));
}

// Calc and Prog given files, then deleted and made again without them on
// the main while the standby was down: the standby, started as a new
// process, holds none of the old files, and neither does it as main after
// the old main stopped.
TEST_F(RedundantPairFixedSchedule, AStandbyDownWhileTagsAreMadeAgainKeepsNoneOfTheirOldFiles)
{
    ASSERT_NO_FATAL_FAILURE(RunFixed({"tags made again while the standby was down", PairOpening::Synchronised,
                                      {S::SetCalculation, S::SetSource, S::Quiet, S::ReCreateWhileStandbyDown,
                                       S::Quiet, S::StopMain, S::Quiet}}));
}

// The long run: ZV_PAIR_SCHEDULES schedules from seed 1000 (or
// ZV_PAIR_SCHEDULE_FIRST) up, one pair each.
TEST(RedundantPairScheduleLongRun, ManySeeds)
{
    int const count = ScheduleEnvironment("ZV_PAIR_SCHEDULES", 0);
    if (count <= 0)
        GTEST_SKIP() << "set ZV_PAIR_SCHEDULES to run more schedules";
    int failing = 0;
    int run = 0;
    int const steps = ScheduleEnvironment("ZV_PAIR_SCHEDULE_STEPS", kScheduleSteps);
    auto const started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i, ++run) {
        struct One : RedundantPairSchedule {
            void TestBody() override {}
        };
        auto one = std::make_unique<One>();
        one->SetUp();
        if (::testing::Test::HasFatalFailure())
            break;
        uint32_t const seed = static_cast<uint32_t>(ScheduleEnvironment("ZV_PAIR_SCHEDULE_FIRST", 1000) + i);
        one->RunSeed(seed, steps);
        one->TearDown();
        if (::testing::Test::HasFailure()) {
            ++failing;
            std::cout << "schedule " << seed << " failing" << std::endl;
            ++run;
            break;
        }
    }
    std::cout << "schedules run: " << run << ", steps: " << run * steps << ", failing: " << failing << ", "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
              << " s" << std::endl;
}

}  // namespace ZV_TEST_FILE_ID
