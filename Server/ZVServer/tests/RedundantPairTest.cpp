// Two redundant servers on 127.0.0.1, each a native server with its own tag
// database and state manager, partners of each other over TLS with the
// other's certificate pinned. Their state managers share a clock that the
// test moves, so the reconnect and transfer timers fire when the test says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseTagVisitors.h"
#include "RunningDatabaseServer.h"
#include "ServerArguments.h"
#include "ServerStateManager.h"
#include "TextOutputString.h"
#include "ZVCommandArguments.h"
#include "ZVTimeInterval.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// Starts at the current time and moves only when the test says so.
class PairClock : public AsyncServerLinkClock {
public:
    CZVTimestamp Now() const override { return CZVTimestamp(m_Now.load()); }
    void Advance(int seconds) { m_Now += static_cast<long long>(seconds) * CZVTimeInterval::Second; }

private:
    std::atomic<long long> m_Now {CZVTimestamp::UTCNow().GetValue()};
};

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

std::string NewState(char const* state)
{
    return std::string("New State '") + state + "'";
}

struct RedundantPair : ::testing::Test {
    ZVTestTempDir config;
    PairClock clock;
    RunningDatabaseServer main;
    RunningDatabaseServer standby{false};

    void SetUp() override
    {
        ASSERT_TRUE(main.harness.started && standby.harness.started);
        ASSERT_TRUE(TestCertificate::Get().ok) << TestCertificate::Get().error;
        std::string const phrase = config.File("phrase");
        std::ofstream(phrase) << "two of a kind\n";
        ASSERT_EQ(chmod(phrase.c_str(), 0600), 0);
        Configure(main.harness, standby.harness.Port(), phrase);
        Configure(standby.harness, main.harness.Port(), phrase);
    }
    void TearDown() override
    {
        Manager(standby.harness).StopServerStateManager();
        Manager(main.harness).StopServerStateManager();
    }

    static ServerStateManager& Manager(ServerHarness& host) { return host.server.GetServerStateManager(); }

    // Partner at the port, the shared pass phrase, the partner's certificate
    // (both serve the same test certificate).
    void Configure(ServerHarness& host, unsigned short partnerPort, std::string const& phrase)
    {
        std::vector<std::string> words {"scada-host",
                                        "-partner",
                                        "localhost",
                                        "-partnerport",
                                        std::to_string(partnerPort),
                                        "-passphrase-file",
                                        phrase,
                                        "-partner-certificate",
                                        TestCertificate::Get().pemPath};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        CZVCommandArguments command;
        CServerArguments arguments;
        std::string error;
        ASSERT_TRUE(command.ReadArguments(static_cast<int>(argv.size()), argv.data()));
        ASSERT_TRUE(arguments.Parse(command, error)) << error;
        Manager(host).ApplyServerConfiguration(arguments, host.log);
        Manager(host).SetStateManagerClock(&clock);
    }

    // Moves the shared clock and wakes both managers.
    void Advance(int seconds)
    {
        clock.Advance(seconds);
        Manager(main.harness).OnStateManagerClockMoved();
        Manager(standby.harness).OnStateManagerClockMoved();
    }

    // The first server finds its partner running no state manager yet and
    // goes main; the second finds a main partner and goes standby; the main,
    // told of the new partner, connects back 2 s later and transfers
    // everything, which makes the standby synchronised.
    void Synchronise()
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
        Advance(2);
        ASSERT_TRUE(standby.harness.log.WaitFor(NewState("StandbySynchronised")))
            << main.harness.log.All() << standby.harness.log.All();
        ASSERT_TRUE(main.harness.log.WaitFor("Transfer #1 completed")) << main.harness.log.All();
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

// A client of the synchronised standby commands a tag: the command runs on
// the main server, and its reply reaches the client under the client's own
// sequence number.
TEST_F(RedundantPair, TheStandbyRoutesATagCommandToTheMain)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    std::string const level = main.db->FindTagByFullName("Level")->GetFullName();
    auto const before = Blocks(*main.db).at(level);

    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, standby.harness.Port(), RunningLinkVersion));
    BinaryOutputBuffer body = BodyFor(RunningLinkVersion);
    CValue const argument(55.0);
    body << std::string("Level") << std::string("WriteValue") << static_cast<uint8_t>(1);
    argument.SaveValue(RunningLinkVersion, body);
    uint32_t const sequence = 77;
    ASSERT_TRUE(client.SendRequest(sequence, 9, BufferBytes(body)));
    Frame reply;
    int keepAlives = 0;
    ASSERT_EQ(client.ReadReply(reply, sequence, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(reply.type, 9);
    EXPECT_EQ(reply.sequence, sequence);
    ASSERT_TRUE(reply.bodyCrcOk);
    ReplyInput in(reply.body, RunningLinkVersion);
    std::string summary;
    uint8_t code = 255;
    in >> summary >> code;
    EXPECT_EQ(code, 0) << summary << main.harness.log.All();
    EXPECT_NE(Blocks(*main.db).at(level), before);
    EXPECT_EQ(Blocks(*standby.db).at(level), before);
}

// The main going away makes the synchronised standby the main server, with
// its database started on the tree it was sent; the old main comes back as
// standby.
TEST_F(RedundantPair, TheStandbyTakesOverWhenTheMainStops)
{
    ASSERT_NO_FATAL_FAILURE(Synchronise());
    std::string const tree = Tree(*main.db);

    Manager(main.harness).StopServerStateManager();
    main.harness.tcp.StopTcpServer();
    ASSERT_TRUE(standby.harness.log.WaitFor(NewState("MainWithoutStandby"))) << standby.harness.log.All();
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::MainWithoutStandby);
    EXPECT_EQ(standby.db->GetState(), CDatabase::StateRunning) << standby.databaseLog.All();
    EXPECT_EQ(Tree(*standby.db), tree);

    // The old main, started again, finds a main partner and becomes its
    // standby.
    ASSERT_TRUE(Manager(main.harness).StartServerStateManager());
    ASSERT_TRUE(main.harness.log.WaitFor(NewState("StandbySynchronising"))) << main.harness.log.All();
    EXPECT_EQ(Manager(standby.harness).GetState().GetState(), ServerState::MainWithoutStandby);
}

}  // namespace ZV_TEST_FILE_ID
