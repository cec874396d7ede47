// The redundancy state manager's tables, driven through its thread's
// time-out and event handlers and its partner link's callbacks on the test's
// thread, with a clock the test moves. Every action on the partner link, the
// tag database and the thread is recorded instead of done.
#include "ServerStateManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "NativeTestSupport.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerReqServerToServerProcessUpdate.h"
#include "ServerReqServerToServerQueryStateManager.h"
#include "ServerReqServerToServerRouteReq.h"
#include "ZVServerArgumentWords.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestKeyPool.h"
#include "ZVTestTextSearch.h"
#include "ZVTimeInterval.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Every CServer, and every state manager, makes a client TLS context for the
// partner link; no test of this program verifies a peer by the system's
// trust store, so none of them loads it (see ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();
// The servers these tests start in this process take their certificates'
// keys from a list made once, each key to one server (see
// ZVTestKeyPool.h).
ZV_TEST_KEY_POOL();

using namespace zvsvrtest;
using Actions = std::vector<std::string>;
using S = ServerState;

constexpr long long kSecond = CZVTimeInterval::Second;
// A time on a 30-second boundary, and well after 0.
constexpr long long kStart = 4200000000LL * kSecond;

class TestClock : public AsyncServerLinkClock {
public:
    CZVTimestamp Now() const override { return CZVTimestamp(now); }
    long long now = kStart;
};

class ScriptedStateManager : public ServerStateManager {
public:
    ScriptedStateManager(CServer* server, TestClock* clock) : ServerStateManager(server)
    {
        SetStateManagerClock(clock);
    }

    // The state set as it stands (as if its road had been taken).
    void Enter(S::ServerStateValues state) { SetStateForTest(state); }
    // The actions since the last call.
    Actions Take()
    {
        Actions taken;
        taken.swap(actions);
        return taken;
    }

    Actions actions;
    std::vector<std::unique_ptr<CServerReq>> queued;
    unsigned localVersion = 5;
    std::string localName = "127.0.0.1:40000";
    std::string remoteName = "127.0.0.1:20295";
    bool connected = true;

protected:
    bool ConnectPartner() override
    {
        actions.push_back("connect");
        return true;
    }
    void DisconnectPartner() override { actions.push_back("disconnect"); }
    bool IsPartnerConnected() const override { return connected; }
    bool CanDisconnectPartner() const override { return connected; }
    bool QueuePartnerRequest(CServerReq* req) override
    {
        std::string text = std::string("queue ") + std::to_string(req->GetType());
        if (auto* update = dynamic_cast<ServerReqServerToServerProcessUpdate*>(req))
            text += "/" + std::to_string(update->GetUpdateType());
        actions.push_back(text);
        queued.emplace_back(req);
        return true;
    }
    void StartTagDatabase() override { actions.push_back("start database"); }
    void StopTagDatabase() override { actions.push_back("stop database"); }
    unsigned GetLocalDatabaseVersion() const override { return localVersion; }
    void GetPartnerSocketNames(std::string& local, std::string& remote) const override
    {
        local = localName;
        remote = remoteName;
    }
    void StopManagerThread() override { actions.push_back("stop thread"); }
    void PostRoutedReply(uint32_t linkId, BinaryOutputBuffer&& reply, bool failed, uint8_t, std::string const&) override
    {
        actions.push_back(std::string(failed ? "routed failure " : "routed reply ") + std::to_string(linkId) +
                          " size " + std::to_string(reply.GetTotalDataSize()));
    }
    void SaveConfiguration() override { actions.push_back("save configuration"); }
    void SaveDatabase() override { actions.push_back("save database"); }
    bool IsPartnerCertificateRefused(std::string& reason) const override
    {
        reason = certificateRefusal;
        return !reason.empty();
    }
    std::string LoadConfigurationErrorMark() override { return storedMark; }
    void StoreConfigurationErrorMark(std::string const& cause) override { storedMark = cause; }

public:
    // The link's refusal of the partner's certificate at its last failure
    // (empty: not refused).
    std::string certificateRefusal;
    // The mark of a configuration error as the server's files keep it.
    std::string storedMark;
};

struct Fixture {
    LockedLog log;
    CDriverManager drivers;
    CServer server {&drivers};
    TestClock clock;
    ScriptedStateManager manager {&server, &clock};

    Fixture() { manager.SetOutputLog(&log); }

    // Puts the manager in the state (from Start) and forgets the actions.
    void From(S::ServerStateValues state)
    {
        manager.Enter(state);
        manager.Take();
    }
    // A pair member (-partner localhost) on the running clock the test moves,
    // in the state given, after its first tick.
    void PairMemberFrom(S::ServerStateValues state)
    {
        CServerArguments arguments;
        std::string error;
        ASSERT_TRUE(ZVParseServerArgumentWords({"scada-host", "-partner", "localhost"}, arguments, error)) << error;
        manager.ApplyServerConfiguration(arguments, log);
        manager.SetRunningClock(&clock);
        From(state);
        manager.OnThreadTimeout();
    }
    void Advance(long long seconds)
    {
        clock.now += seconds * kSecond;
        manager.OnThreadTimeout();
    }
    // Seconds from now to the deadline, -1 when not armed.
    long long In(CZVTimestamp const& deadline) const
    {
        return deadline.GetValue() == CZVTimestamp::Never ? -1 : (deadline.GetValue() - clock.now) / kSecond;
    }
    long long ConnectOrPoll() const { return In(manager.GetConnectOrPollDeadline()); }
    long long Stalled() const { return In(manager.GetTransferStalledDeadline()); }
    long long NextTransfer() const { return In(manager.GetNextTransferDeadline()); }
    S::ServerStateValues State() const { return manager.GetState().GetState(); }
};

// The request takes its partner's challenge, as the link completes it.
testing::AssertionResult TakesChallenge(ServerReqServerToServerAuthenticate& req)
{
    Bytes challenge {32, 0, 0, 0};
    challenge.resize(36, 9);
    ReplyInput in(challenge);
    if (!req.LoadReply(69, 36, in))
        return testing::AssertionFailure() << "the challenge was not read";
    return testing::AssertionSuccess();
}

// The request reads its partner's verdict.
testing::AssertionResult ReadsVerdict(ServerReqServerToServerAuthenticate& req, BinaryOutputBuffer const& verdict)
{
    Bytes const bytes = BufferBytes(verdict);
    ReplyInput in(bytes);
    if (!req.LoadReply(69, static_cast<uint32_t>(bytes.size()), in))
        return testing::AssertionFailure() << "the verdict was not read";
    return testing::AssertionSuccess();
}

// An Authenticate request as the link completes it: challenge taken, then
// the verdict read.
std::unique_ptr<ServerReqServerToServerAuthenticate> AuthenticateReply(uint8_t result, S::ServerStateValues remote,
                                                                       uint32_t version, long long wentMain = 0)
{
    auto req = std::make_unique<ServerReqServerToServerAuthenticate>(CZVSecureWString("p"));
    EXPECT_TRUE(TakesChallenge(*req));
    BinaryOutputBuffer verdict = BodyFor(69);
    verdict << result << version;
    S(remote).SaveServerState(verdict);
    verdict << CZVTimestamp(wentMain);
    EXPECT_TRUE(ReadsVerdict(*req, verdict));
    return req;
}

// The reply of a partner that refused this server and tells why (the
// fields of a current partner up to its verdict, then the cause).
std::unique_ptr<ServerReqServerToServerAuthenticate> RefusedReply(uint8_t result,
                                                                  ServerReqServerToServerAuthenticate::Refusal why)
{
    auto req = std::make_unique<ServerReqServerToServerAuthenticate>(CZVSecureWString("p"));
    EXPECT_TRUE(TakesChallenge(*req));
    BinaryOutputBuffer verdict = BodyFor(69);
    verdict << result << static_cast<uint32_t>(5);
    S(S::MainWithoutStandby).SaveServerState(verdict);
    verdict << CZVTimestamp(0);
    verdict.WriteInt64(7);
    verdict.WriteInt64(1000);
    verdict << static_cast<uint8_t>(1);
    verdict.WriteInt64(7);
    verdict << static_cast<uint8_t>(0) << static_cast<uint8_t>(why);
    EXPECT_TRUE(ReadsVerdict(*req, verdict));
    EXPECT_EQ(req->GetRefusal(), why);
    return req;
}

std::unique_ptr<ServerReqServerToServerQueryStateManager> QueryReply(S::ServerStateValues remote)
{
    auto req = std::make_unique<ServerReqServerToServerQueryStateManager>(0);
    Bytes const bytes {static_cast<uint8_t>(remote)};
    ReplyInput in(bytes);
    EXPECT_TRUE(req->LoadReply(69, 1, in));
    return req;
}

// A lost partner link, from each state: the new state, what is done and the
// reconnect wait (the first failure since a connection: 10 s).
TEST(ServerStateManager, PartnerLinkLostTable)
{
    struct Row {
        S::ServerStateValues from;
        S::ServerStateValues to;
        Actions actions;
        long long reconnect;
    };
    Row const rows[] = {
        {S::FirstPartnerConnect, S::MainWithoutStandby, {"start database"}, 10},
        {S::MainWithoutStandbyConnecting, S::MainWithoutStandby, {}, 10},
        {S::MainWithStandbyWaitingForStandby, S::MainWithoutStandby, {}, 10},
        {S::MainWithStandbyTransferring, S::MainWithoutStandby, {}, 10},
        {S::StandbySynchronising, S::StandbyWaitForMain, {}, 10},
        {S::StandbyWaitForMainConnecting, S::StandbyWaitForMain, {}, 10},
        {S::SingleServer, S::SingleServer, {}, -1},
        {S::FailOverConfigurationError, S::FailOverConfigurationError, {}, -1},
        {S::StandbyVersionError, S::StandbyVersionError, {}, -1},
        {S::Disconnecting, S::Disconnecting, {"stop thread"}, -1},
    };
    for (Row const& row : rows) {
        for (auto change : {AsyncServerLink::ConnectionFailed, AsyncServerLink::ConnectionDisconnected}) {
            Fixture f;
            f.From(row.from);
            f.manager.OnAppConnectionStateChange(change);
            EXPECT_EQ(f.State(), row.to) << S(row.from).ToText();
            EXPECT_EQ(f.manager.Take(), row.actions) << S(row.from).ToText();
            EXPECT_EQ(f.ConnectOrPoll(), row.reconnect) << S(row.from).ToText();
            EXPECT_EQ(f.Stalled(), -1) << S(row.from).ToText();
            EXPECT_EQ(f.NextTransfer(), -1) << S(row.from).ToText();
        }
    }
}

// A standby not yet synchronised whose main is lost, by a lost link or by
// the main's silence, does not take over, and says so and which server to
// start (before, the silent main's road said nothing).
TEST(ServerStateManager, AnUnsynchronisedStandbyThatLosesItsMainSaysWhichServerToStart)
{
    for (bool const silent : {false, true}) {
        SCOPED_TRACE(silent ? "the main went silent" : "the link was lost");
        Fixture f;
        f.PairMemberFrom(S::StandbySynchronising);
        if (silent) {
            // A transfer begins, and nothing more comes.
            f.manager.OnThreadEvent(ServerStateManager::SynchronisationActiveEvent);
            long long const stalled = f.Stalled();
            ASSERT_GT(stalled, 0);
            f.Advance(stalled);
        } else {
            f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        }
        EXPECT_EQ(f.State(), S::StandbyWaitForMain);
        EXPECT_TRUE(f.log.Has("it does not take over with older data")) << f.log.All();
        EXPECT_TRUE(f.log.Has("Start the server that was main (localhost:")) << f.log.All();
    }
}

// A synchronised standby whose link to the main is lost tries a new link
// at once and waits at most 5 s for the main's answer on it. The main
// answering as main keeps it standby: synchronised when the main's updates
// arrived meanwhile (on the main's own link), else synchronising until a
// transfer completes; a failed new link, no answer in time, or a partner
// that is not main make it take over. Updates that keep arriving meanwhile
// prove the main alive: then neither a failed link nor the deadline makes
// it main.
TEST(ServerStateManager, ASynchronisedStandbyTriesANewLinkBeforeTakingOver)
{
    struct Row {
        char const* name;
        bool updateArrives;
        int outcome;  // -1 the new link fails, -2 no answer within 5 s, else the remote state answering
        S::ServerStateValues to;
        Actions actions;
    };
    Row const rows[] = {
        {"main answers", false, S::MainWithStandbyTransferring, S::StandbySynchronising, {}},
        {"main without standby answers", false, S::MainWithoutStandby, S::StandbySynchronising, {}},
        {"main answers, updates arrive", true, S::MainWithStandbyTransferring, S::StandbySynchronised, {}},
        {"partner is no main", false, S::StandbyWaitForMain, S::MainWithoutStandby, {"disconnect", "start database"}},
        {"new link fails", false, -1, S::MainWithoutStandby, {"start database"}},
        {"no answer in time", false, -2, S::MainWithoutStandby, {"disconnect", "start database"}},
        {"new link fails, updates arrive", true, -1, S::StandbySynchronised, {}},
        {"no answer in time, updates arrive", true, -2, S::StandbySynchronised, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.From(S::StandbySynchronised);
        f.manager.connected = false;
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        EXPECT_EQ(f.manager.Take(), Actions {"connect"});
        EXPECT_EQ(f.State(), S::StandbySynchronised);
        EXPECT_TRUE(f.manager.IsTakeOverCheckPending());
        EXPECT_EQ(f.Stalled(), 5);
        if (row.updateArrives) {
            f.clock.now += kSecond;
            f.manager.OnThreadEvent(ServerStateManager::SynchronisationActiveEvent);
            EXPECT_EQ(f.Stalled(), 4);
        }
        if (row.outcome == -1) {
            f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
        } else if (row.outcome == -2) {
            f.Advance(row.updateArrives ? 4 : 5);
        } else {
            f.manager.connected = true;
            auto verdict = AuthenticateReply(0, static_cast<S::ServerStateValues>(row.outcome), 5);
            f.manager.OnAppRequestComplete(verdict.get());
        }
        EXPECT_EQ(f.State(), row.to);
        EXPECT_EQ(f.manager.Take(), row.actions);
        EXPECT_FALSE(f.manager.IsTakeOverCheckPending());
        if (row.to == S::StandbySynchronised || row.to == S::StandbySynchronising) {
            EXPECT_EQ(f.Stalled(), row.to == S::StandbySynchronised ? 20 : 60);
            EXPECT_EQ(f.ConnectOrPoll(), 10);
        }
    }

    // A transfer completed shortly before the link was lost (within the
    // 2-s cycle; a stop's hand-over may have been the main's last): the main
    // answering as main keeps the standby synchronised. It does not prove
    // the main alive: a failed new link still makes it take over at once.
    struct Before {
        char const* name;
        long long secondsBefore;
        int outcome;  // -1 the new link fails, else the remote state answering
        S::ServerStateValues to;
    };
    Before const before[] = {
        {"completed just before, main answers", 0, S::MainWithStandbyTransferring, S::StandbySynchronised},
        {"completed 2 s before, main answers", 2, S::MainWithStandbyTransferring, S::StandbySynchronised},
        {"completed 3 s before, main answers", 3, S::MainWithStandbyTransferring, S::StandbySynchronising},
        {"completed just before, new link fails", 0, -1, S::MainWithoutStandby},
    };
    for (Before const& row : before) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.From(S::StandbySynchronised);
        f.manager.OnThreadEvent(ServerStateManager::SynchronisationCompleteEvent);
        f.clock.now += row.secondsBefore * kSecond;
        f.manager.connected = false;
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        if (row.outcome == -1) {
            f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
        } else {
            f.manager.connected = true;
            auto verdict = AuthenticateReply(0, static_cast<S::ServerStateValues>(row.outcome), 5);
            f.manager.OnAppRequestComplete(verdict.get());
        }
        EXPECT_EQ(f.State(), row.to);
    }

    // A refusal on the new link is a configuration error, not an absent
    // main.
    Fixture f;
    f.From(S::StandbySynchronised);
    f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
    f.manager.Take();
    auto refused = AuthenticateReply(2, S::MainWithStandbyTransferring, 5);
    f.manager.OnAppRequestComplete(refused.get());
    EXPECT_EQ(f.State(), S::FailOverConfigurationError);
    EXPECT_EQ(f.manager.Take(), Actions {"disconnect"});
}

// A main of a pair whose own running clock shows that it did not run for
// longer than its partner's take-over time (here 30 s) confirms nothing
// until it knows its partner's state: it drops the old link, asks over a
// new one and steps down when the partner took over; a partner that is a
// standby, cannot be reached or does not answer within 5 s lets it serve on.
// A request waiting at the gate meanwhile learns the outcome. A short gap
// (or a lease that is only stale until the thread runs) checks nothing.
TEST(ServerStateManager, AMainThatDidNotRunAsksItsPartnerBeforeConfirming)
{
    struct Row {
        char const* name;
        int gapSeconds;
        int outcome;  // -1 the new link fails, -2 no answer within 5 s, else the remote state answering
        S::ServerStateValues to;
        Actions actions;
        bool confirms;
    };
    Row const rows[] = {
        {"partner took over", 30, S::MainWithoutStandby, S::StandbySynchronising, {"stop database"}, false},
        {"partner is standby", 30, S::StandbySynchronised, S::MainWithStandbyWaitingForStandby, {"queue 82"}, true},
        {"new link fails", 30, -1, S::MainWithoutStandby, {}, true},
        {"no answer in time", 30, -2, S::MainWithoutStandbyConnecting, {}, true},
        {"short gap", 3, 0, S::MainWithStandbyTransferring, {}, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.PairMemberFrom(S::MainWithStandbyTransferring);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_TRUE(f.manager.MayConfirmChanges());

        // The clock moves while the thread does not run: the gate holds
        // until the thread has run and looked at the gap.
        f.clock.now += row.gapSeconds * kSecond;
        auto gate = std::async(std::launch::async, [&f] { return f.manager.MayConfirmChanges(); });
        EXPECT_EQ(gate.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        f.manager.OnThreadTimeout();
        if (row.gapSeconds < ServerStateManager::NotRunningLimitSeconds) {
            EXPECT_FALSE(f.manager.IsNotRunningCheckPending());
            EXPECT_EQ(f.manager.Take(), row.actions);
            EXPECT_EQ(f.State(), row.to);
            EXPECT_TRUE(gate.get());
            continue;
        }
        EXPECT_TRUE(f.manager.IsNotRunningCheckPending());
        EXPECT_EQ(f.manager.Take(), Actions {"disconnect"});
        EXPECT_EQ(f.State(), S::MainWithoutStandby);
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        EXPECT_EQ(f.manager.Take(), Actions {"connect"});
        EXPECT_EQ(f.State(), S::MainWithoutStandbyConnecting);
        EXPECT_EQ(gate.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

        if (row.outcome == -1) {
            f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
        } else if (row.outcome == -2) {
            f.Advance(ServerStateManager::NotRunningCheckSeconds);
        } else {
            auto verdict = AuthenticateReply(0, static_cast<S::ServerStateValues>(row.outcome), 5, kStart);
            f.manager.OnAppRequestComplete(verdict.get());
        }
        EXPECT_FALSE(f.manager.IsNotRunningCheckPending());
        EXPECT_EQ(f.State(), row.to);
        EXPECT_EQ(f.manager.Take(), row.actions);
        EXPECT_EQ(gate.get(), row.confirms);
    }
}

// The reconnect wait grows 10, 20, 30, 30 s while the partner stays away,
// each attempt started by the time-out; a connection starts it again at 10.
TEST(ServerStateManager, ReconnectWaitGrowsThroughTimeouts)
{
    Fixture f;
    f.From(S::FirstPartnerConnect);
    f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
    for (long long wait : {10, 20, 30, 30}) {
        EXPECT_EQ(f.State(), S::MainWithoutStandby);
        EXPECT_EQ(f.ConnectOrPoll(), wait);
        f.manager.Take();
        f.Advance(wait - 1);
        EXPECT_EQ(f.manager.Take(), Actions {}) << wait;
        f.Advance(1);
        EXPECT_EQ(f.manager.Take(), Actions {"connect"}) << wait;
        EXPECT_EQ(f.State(), S::MainWithoutStandbyConnecting);
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
    }
    f.Advance(30);
    f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionConnected);
    EXPECT_EQ(f.manager.Take(), (Actions {"connect", "queue 81"}));
    f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
    EXPECT_EQ(f.ConnectOrPoll(), 10);
}

// The verdict of this server's Authenticate, by state and partner.
TEST(ServerStateManager, AuthenticationResultTable)
{
    struct Row {
        S::ServerStateValues from;
        uint8_t result;
        S::ServerStateValues remote;
        uint32_t remoteVersion;
        S::ServerStateValues to;
        Actions actions;
        long long connectOrPoll;
        long long stalled;
    };
    Row const rows[] = {
        // The configuration errors are checked again in 5 s, a standby that
        // cannot read its main's database asks again in 30 s.
        {S::FirstPartnerConnect, 1, S::MainWithoutStandby, 5, S::FailOverConfigurationError, {"disconnect"}, 5, -1},
        {S::FirstPartnerConnect, 2, S::MainWithoutStandby, 5, S::FailOverConfigurationError, {"disconnect"}, 5, -1},
        {S::FirstPartnerConnect, 0, S::MainWithoutStandby, 5, S::StandbySynchronising, {}, 10, 60},
        {S::FirstPartnerConnect, 0, S::SingleServer, 4, S::StandbySynchronising, {}, 10, 60},
        {S::FirstPartnerConnect, 0, S::MainWithoutStandby, 6, S::StandbyVersionError, {"disconnect"}, 30, -1},
        {S::FirstPartnerConnect, 0, S::StandbyWaitForMain, 9, S::MainWithStandbyWaitingForStandby,
         {"start database", "queue 82"}, -1, -1},
        // Neither main nor waiting for one: main, and the link is dropped so
        // that the timer tries again.
        {S::FirstPartnerConnect, 0, S::FirstPartnerConnect, 5, S::MainWithoutStandby,
         {"start database", "disconnect"}, 10, -1},
        {S::MainWithoutStandbyConnecting, 2, S::StandbyWaitForMain, 5, S::MainWithoutStandbyConnecting,
         {"disconnect"}, 30, -1},
        {S::MainWithoutStandbyConnecting, 0, S::StandbySynchronising, 5, S::MainWithStandbyWaitingForStandby,
         {"queue 82"}, -1, -1},
        {S::StandbyWaitForMainConnecting, 1, S::MainWithoutStandby, 5, S::FailOverConfigurationError,
         {"disconnect"}, 5, -1},
        {S::StandbyWaitForMainConnecting, 0, S::MainWithoutStandby, 5, S::StandbySynchronising, {}, 10, 60},
        {S::StandbyWaitForMainConnecting, 0, S::MainWithStandbyTransferring, 7, S::StandbyVersionError,
         {"disconnect"}, 30, -1},
        {S::SingleServer, 0, S::MainWithoutStandby, 5, S::SingleServer, {}, -1, -1},
        {S::StandbySynchronised, 2, S::MainWithoutStandby, 5, S::StandbySynchronised, {}, -1, -1},
    };
    for (Row const& row : rows) {
        Fixture f;
        f.From(row.from);
        auto reply = AuthenticateReply(row.result, row.remote, row.remoteVersion);
        f.manager.OnAppRequestComplete(reply.get());
        std::string const label = std::string(S(row.from).ToText()) + " " + std::to_string(row.result) + " " +
                                  S(row.remote).ToText();
        EXPECT_EQ(f.State(), row.to) << label;
        EXPECT_EQ(f.manager.Take(), row.actions) << label;
        EXPECT_EQ(f.ConnectOrPoll(), row.connectOrPoll) << label;
        EXPECT_EQ(f.Stalled(), row.stalled) << label;
    }
}

// Each error state of the pair and its way out. A configuration error (the
// partner refused this server and said why, an older partner that says
// nothing, or the partner's certificate refused by this server's clock) is
// logged with its cause and what to do, checked again every 5 s (a check
// that finds it again says so), at once when the partner proves its key
// here, and the pair forms once the cause is gone, from the state the error
// was met in. A standby that cannot read its main's database asks again
// every 30 s and synchronises once it can.
TEST(ServerStateManager, EveryErrorStateHasAWayOut)
{
    using Request = ServerReqServerToServerAuthenticate;
    auto refused = [](uint8_t result, Request::Refusal why) {
        return [result, why](Fixture& f) {
            auto reply = RefusedReply(result, why);
            f.manager.OnAppRequestComplete(reply.get());
        };
    };
    auto certificateRefused = [](Fixture& f) {
        f.manager.connected = false;
        f.manager.certificateRefusal = "certificate is not yet valid";
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
        f.manager.certificateRefusal.clear();
    };
    struct Row {
        char const* name;
        S::ServerStateValues from;
        std::function<void(Fixture&)> fail;
        S::ServerStateValues error;
        long long recheck;
        char const* cause;
    };
    Row const rows[] = {
        {"a new key", S::FirstPartnerConnect, refused(2, Request::RefusedKey), S::FailOverConfigurationError, 5,
         "*** Copy this server's certificate (Server/Certificates/ZVServer.cer below its root folder)"},
        {"the pass phrase", S::StandbyWaitForMainConnecting, refused(2, Request::RefusedPassPhrase),
         S::FailOverConfigurationError, 5, "the pass phrase differs between the two servers"},
        {"no pass phrase there", S::FirstPartnerConnect, refused(1, Request::RefusedNoPassPhrase),
         S::FailOverConfigurationError, 5, "the answering server has no pass phrase"},
        {"an older partner", S::StandbyWaitForMainConnecting,
         [](Fixture& f) {
             auto reply = AuthenticateReply(2, S::MainWithoutStandby, 5);
             f.manager.OnAppRequestComplete(reply.get());
         },
         S::FailOverConfigurationError, 5, "*** Check the pass phrase and the partner certificates on both servers"},
        {"the clock", S::FirstPartnerConnect, certificateRefused, S::FailOverConfigurationError, 5,
         "*** It is judged by this machine's clock, which reads "},
        {"the database version", S::StandbyWaitForMainConnecting,
         [](Fixture& f) {
             auto reply = AuthenticateReply(0, S::MainWithoutStandby, 6);
             f.manager.OnAppRequestComplete(reply.get());
         },
         S::StandbyVersionError, 30, "cannot read the main server's database"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.From(row.from);
        row.fail(f);
        EXPECT_EQ(f.State(), row.error);
        EXPECT_TRUE(f.log.Has(row.cause)) << f.log.All();
        EXPECT_EQ(f.ConnectOrPoll(), row.recheck);
        // The refused link ends; the check again makes a new one, in the
        // state the error was met in, and finds the cause again.
        f.manager.connected = false;
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        EXPECT_EQ(f.State(), row.error);
        f.manager.Take();
        f.Advance(row.recheck);
        EXPECT_EQ(f.manager.Take(), Actions {"connect"});
        S::ServerStateValues const checkedFrom = row.from == S::FirstPartnerConnect ? S::FirstPartnerConnect
                                                                                    : S::StandbyWaitForMainConnecting;
        EXPECT_EQ(f.State(), checkedFrom);
        f.manager.connected = true;
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionConnected);
        f.manager.Take();
        row.fail(f);
        EXPECT_EQ(f.State(), row.error);
        f.manager.Take();
        if (row.error == S::FailOverConfigurationError) {
            EXPECT_TRUE(f.log.Has("Checked again: ")) << f.log.All();
            // The partner proved its key here: checked again at once.
            f.manager.OnThreadEvent(ServerStateManager::NewServerAuthorizedEvent);
            EXPECT_EQ(f.ConnectOrPoll(), 2);
        }
        // The cause is gone: the check finds a main partner it can join.
        f.manager.localVersion = 6;
        f.manager.connected = false;
        f.Advance(f.ConnectOrPoll());
        EXPECT_EQ(f.manager.Take(), Actions {"connect"});
        EXPECT_EQ(f.State(), checkedFrom);
        f.manager.connected = true;
        auto joined = AuthenticateReply(0, S::MainWithoutStandby, 6);
        f.manager.OnAppRequestComplete(joined.get());
        EXPECT_EQ(f.State(), S::StandbySynchronising);
    }
}

// Two main servers: the one that went main later wins (it took over from the
// other and holds the work confirmed since); at equal times the
// local address text against the remote one decides, so the two servers of a
// pair (which see the addresses the other way round) decide oppositely.
TEST(ServerStateManager, MainMainResolutionTable)
{
    struct Row {
        long long localWentMain;
        long long remoteWentMain;
        char const* local;
        char const* remote;
        bool wins;
    };
    long long const t = kStart - 100 * kSecond;
    Row const rows[] = {
        {t, t + kSecond, "127.0.0.1:50000", "127.0.0.1:20295", false},
        {t + kSecond, t, "127.0.0.1:20295", "127.0.0.1:50000", true},
        {t, t + 1, "b", "a", false},
        {t, t, "127.0.0.1:20295", "127.0.0.1:50000", true},
        {t, t, "127.0.0.1:50000", "127.0.0.1:20295", false},
        {t, t, "10.0.0.2:1", "10.0.0.10:1", false},
        {t, t, "10.0.0.10:1", "10.0.0.2:1", true},
    };
    for (Row const& row : rows) {
        Fixture f;
        f.clock.now = row.localWentMain;
        f.From(S::MainWithoutStandby);
        f.manager.Enter(S::MainWithoutStandbyConnecting);
        EXPECT_EQ(f.manager.GetTimeWentMain().GetValue(), row.localWentMain);
        f.clock.now = kStart;
        f.manager.localName = row.local;
        f.manager.remoteName = row.remote;
        f.manager.Take();
        auto reply = AuthenticateReply(0, S::MainWithoutStandby, 5, row.remoteWentMain);
        f.manager.OnAppRequestComplete(reply.get());
        std::string const label = std::string(row.local) + " vs " + row.remote;
        EXPECT_TRUE(f.log.Has("Two active servers detected")) << label;
        if (row.wins) {
            EXPECT_EQ(f.State(), S::MainWithStandbyWaitingForStandby) << label;
            EXPECT_EQ(f.manager.Take(), Actions {"queue 82"}) << label;
            EXPECT_TRUE(f.log.Has("Won main main resolution")) << label;
        } else {
            EXPECT_EQ(f.State(), S::StandbySynchronising) << label;
            EXPECT_EQ(f.manager.Take(), Actions {"stop database"}) << label;
            EXPECT_TRUE(f.log.Has("Lost two active servers resolution")) << label;
        }
    }
}

// Two mains holding the same work and tags: the time each has run as main
// decides, and both ends compare the same two numbers - the connecting
// server's time when it sent its request and the partner's when the request
// arrived (which the partner decides with too) - never the connecting
// server's time when the reply came, which has grown meanwhile. On equal
// times the connecting server yields (the partner stays).
TEST(ServerStateManager, AtEqualWorkBothEndsCompareTheSameTimesAsMain)
{
    struct Row {
        uint64_t sent;     // this server's time as main in its request (ms)
        uint64_t remote;   // the partner's at the request's arrival (ms)
        bool wins;
    };
    // The reply comes 100 s after this server went main: more than any
    // time in the rows.
    Row const rows[] = {
        {5000, 4000, true},
        {4000, 5000, false},
        {5000, 5000, false},
    };
    for (Row const& row : rows) {
        Fixture f;
        f.clock.now = kStart - 100 * kSecond;
        f.From(S::MainWithoutStandby);
        f.manager.Enter(S::MainWithoutStandbyConnecting);
        f.clock.now = kStart;
        f.manager.Take();
        auto req = std::make_unique<ServerReqServerToServerAuthenticate>(CZVSecureWString("p"));
        uint64_t const generation = f.manager.GetConfirmedGeneration();
        req->SetSenderWork(S(S::MainWithoutStandbyConnecting), generation, row.sent, true);
        ASSERT_TRUE(TakesChallenge(*req));
        BinaryOutputBuffer verdict = BodyFor(69);
        verdict << uint8_t(0) << uint32_t(5);
        S(S::MainWithoutStandby).SaveServerState(verdict);
        verdict << CZVTimestamp(kStart - 50 * kSecond);
        verdict.WriteInt64(static_cast<long long>(generation));
        verdict.WriteInt64(static_cast<long long>(row.remote));
        verdict << uint8_t(1);
        ASSERT_TRUE(ReadsVerdict(*req, verdict));
        f.manager.OnAppRequestComplete(req.get());
        std::string const label = std::to_string(row.sent) + " vs " + std::to_string(row.remote);
        EXPECT_EQ(f.State(), row.wins ? S::MainWithStandbyWaitingForStandby : S::StandbySynchronising) << label;
        EXPECT_EQ(ServerStateManager::PartnerKeepsThePair(generation, generation, true, true, row.remote, row.sent),
                  row.wins)
            << label << ": the partner's own verdict";
    }
}

// Timers set by thread events and run by the time-out, each at its time and
// not a second earlier.
TEST(ServerStateManager, TimersThroughEventsAndTimeouts)
{
    struct Row {
        S::ServerStateValues from;
        unsigned event;
        long long wait;  // seconds until the action
        S::ServerStateValues to;
        Actions actions;
    };
    Row const rows[] = {
        // A partner authorised against this server: try it in 2 s.
        {S::MainWithoutStandby, 2, 2, S::MainWithoutStandbyConnecting, {"connect"}},
        {S::StandbyWaitForMain, 2, 2, S::StandbyWaitForMainConnecting, {"connect"}},
        // An update re-arms the stalled timer at 20 s; a stalled standby
        // that is still synchronising drops the link. (A synchronised one
        // whose own link is down tries a new link first:
        // ASynchronisedStandbyTriesANewLinkBeforeTakingOver.)
        {S::StandbySynchronising, 3, 20, S::StandbyWaitForMain, {"disconnect"}},
    };
    for (Row const& row : rows) {
        Fixture f;
        // A standby without its own link to the main cannot ask it first.
        f.manager.connected = false;
        f.From(row.from);
        f.manager.OnThreadEvent(row.event);
        std::string const label = std::string(S(row.from).ToText()) + " event " + std::to_string(row.event);
        EXPECT_EQ(f.manager.Take(), Actions {}) << label;
        f.Advance(row.wait - 1);
        EXPECT_EQ(f.manager.Take(), Actions {}) << label;
        EXPECT_NE(f.State(), row.to) << label;
        f.Advance(1);
        EXPECT_EQ(f.State(), row.to) << label;
        EXPECT_EQ(f.manager.Take(), row.actions) << label;
    }

    // A transfer completed on the main's link makes a standby synchronised
    // also while its own link to the main is down (it was lost before the
    // standby was synchronised): it then takes over when the main's
    // transfers stop, as any synchronised standby.
    for (S::ServerStateValues from : {S::StandbySynchronising, S::StandbyWaitForMain}) {
        Fixture f;
        f.manager.connected = false;
        f.From(from);
        f.manager.OnThreadEvent(ServerStateManager::SynchronisationCompleteEvent);
        EXPECT_EQ(f.State(), S::StandbySynchronised) << S(from).ToText();
        EXPECT_EQ(f.Stalled(), 20) << S(from).ToText();
    }

    // Events that arm nothing in other states.
    for (unsigned event : {2u, 3u, 4u}) {
        Fixture f;
        f.From(S::MainWithStandbyTransferring);
        f.manager.OnThreadEvent(event);
        EXPECT_EQ(f.ConnectOrPoll(), -1);
        EXPECT_EQ(f.Stalled(), -1);
        EXPECT_EQ(f.State(), S::MainWithStandbyTransferring);
    }
}

// A synchronised standby that hears nothing for 20 s while its own link to
// the main is up asks the main first. An answer that it is main keeps this
// server standby and makes it synchronise again (the main sends everything
// on a new link); an answer that it is not main makes it take over; an
// update meanwhile cancels the question. No answer within 5 s, or the link
// lost meanwhile, proves nothing: the main is asked on a new link (below),
// whose failure ends in the take-over.
TEST(ServerStateManager, ASilentMainIsAskedBeforeTheStandbyTakesOver)
{
    struct Row {
        char const* name;
        int answer;  // -1 none, -2 the link is lost, -3 an update arrives, else the remote state
        S::ServerStateValues to;
        Actions actions;
    };
    Row const rows[] = {
        {"main answers", S::MainWithStandbyTransferring, S::StandbySynchronising, {}},
        {"main without standby answers", S::MainWithoutStandby, S::StandbySynchronising, {}},
        {"partner is no main", S::StandbyWaitForMain, S::MainWithoutStandby, {"disconnect", "start database"}},
        {"no answer", -1, S::StandbySynchronised, {"disconnect"}},
        {"link lost, no answer on the new link", -2, S::MainWithoutStandby,
         {"connect", "disconnect", "start database"}},
        {"update arrives", -3, S::StandbySynchronised, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.From(S::StandbySynchronised);
        f.manager.OnThreadEvent(ServerStateManager::SynchronisationActiveEvent);
        f.Advance(20);
        EXPECT_EQ(f.manager.Take(), Actions {"queue 82"});
        EXPECT_EQ(f.State(), S::StandbySynchronised);
        EXPECT_EQ(f.Stalled(), 5);
        uint32_t const epoch = f.manager.GetStandbyEpoch();
        if (row.answer >= 0) {
            auto answer = QueryReply(static_cast<S::ServerStateValues>(row.answer));
            f.manager.OnAppRequestComplete(answer.get());
        } else if (row.answer == -2) {
            f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        } else if (row.answer == -3) {
            f.manager.OnThreadEvent(ServerStateManager::SynchronisationActiveEvent);
            EXPECT_EQ(f.Stalled(), 20);
        }
        f.Advance(5);
        EXPECT_EQ(f.State(), row.to);
        EXPECT_EQ(f.manager.Take(), row.actions);
        // Synchronising again: the links authenticated so far send no more.
        EXPECT_EQ(f.manager.GetStandbyEpoch() != epoch, row.to == S::StandbySynchronising);
        if (row.to == S::StandbySynchronising)
            EXPECT_EQ(f.Stalled(), 55);
    }

    // Unanswered on its own link (which may hold packets without closing),
    // the standby closes that link and, once it has closed, asks on a new
    // one; it takes over only when the new link fails, never before it was
    // tried.
    for (bool mainAnswers : {true, false}) {
        SCOPED_TRACE(mainAnswers ? "the main answers on the new link" : "the new link fails");
        Fixture f;
        f.From(S::StandbySynchronised);
        f.manager.OnThreadEvent(ServerStateManager::SynchronisationActiveEvent);
        f.Advance(20);
        f.Advance(5);
        EXPECT_EQ(f.manager.Take(), (Actions {"queue 82", "disconnect"}));
        f.Advance(5);
        EXPECT_EQ(f.State(), S::StandbySynchronised);
        EXPECT_EQ(f.manager.Take(), Actions {});
        f.manager.connected = false;
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        EXPECT_EQ(f.manager.Take(), Actions {"connect"});
        if (mainAnswers) {
            auto const verdict = AuthenticateReply(0, S::MainWithStandbyTransferring, 5);
            f.manager.OnAppRequestComplete(verdict.get());
            EXPECT_EQ(f.State(), S::StandbySynchronising);
            EXPECT_EQ(f.Stalled(), 60);
        } else {
            f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
            EXPECT_EQ(f.State(), S::MainWithoutStandby);
            EXPECT_EQ(f.manager.Take(), Actions {"start database"});
        }
    }
}

// An update the standby refuses (it is not a standby, it became one after
// this link authenticated, or its loader failed) leaves the transfer
// incomplete: nothing of it counts as sent and the link is dropped, so the
// reconnection starts a full transfer session; the refused transfer is not
// reported complete.
TEST(ServerStateManager, ARefusedUpdateIsNotAComplete)
{
    Fixture f;
    f.From(S::MainWithoutStandbyConnecting);
    auto reply = AuthenticateReply(0, S::StandbySynchronising, 5);
    f.manager.OnAppRequestComplete(reply.get());
    auto ready = QueryReply(S::StandbySynchronising);
    f.manager.OnAppRequestComplete(ready.get());
    ASSERT_EQ(f.State(), S::MainWithStandbyTransferring);
    EXPECT_EQ(f.manager.Take(), (Actions {"queue 82", "queue 83/7"}));

    ServerReqServerToServerProcessUpdate refused(7);
    Bytes const no {0};
    ReplyInput in(no);
    ASSERT_TRUE(refused.LoadReply(69, 1, in));
    f.manager.OnAppRequestComplete(&refused);
    EXPECT_FALSE(f.log.Has("completed")) << f.log.All();
    EXPECT_TRUE(f.log.Has("update type 7 refused by the partner, the transfer is not complete")) << f.log.All();
    EXPECT_EQ(f.manager.Take(), Actions {"disconnect"});
    EXPECT_EQ(f.NextTransfer(), -1);
    f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
    EXPECT_EQ(f.State(), S::MainWithoutStandby);
    EXPECT_EQ(f.ConnectOrPoll(), 10);
}

// A new standby has 60 s for its first update and polls its main server
// every 10 s; the poll's reply arms the next poll; once stalled it waits 30 s
// before it connects again.
TEST(ServerStateManager, NewStandbyPollsAndStalls)
{
    Fixture f;
    f.From(S::FirstPartnerConnect);
    auto reply = AuthenticateReply(0, S::MainWithoutStandby, 5);
    f.manager.OnAppRequestComplete(reply.get());
    ASSERT_EQ(f.State(), S::StandbySynchronising);
    f.manager.Take();
    // Polls at 10 to 50 s; the last one is not answered.
    for (int poll = 1; poll <= 5; ++poll) {
        f.Advance(10);
        EXPECT_EQ(f.manager.Take(), Actions {"queue 82"}) << poll;
        if (poll == 5)
            break;
        auto answer = QueryReply(S::MainWithStandbyTransferring);
        f.manager.OnAppRequestComplete(answer.get());
        EXPECT_EQ(f.ConnectOrPoll(), 10);
    }
    f.Advance(9);
    EXPECT_EQ(f.manager.Take(), Actions {});
    f.Advance(1);
    EXPECT_EQ(f.State(), S::StandbyWaitForMain);
    EXPECT_EQ(f.manager.Take(), (Actions {"disconnect"}));
    EXPECT_TRUE(f.log.Has("Standby transfer stalled"));
    EXPECT_EQ(f.ConnectOrPoll(), 30);
}

// The main server's transfers: a waiting standby is queried (every 2 s until
// it synchronises), then each reply triggers the next update, and after a
// complete transfer the next one starts 2 s later.
TEST(ServerStateManager, MainTransfersToItsStandby)
{
    Fixture f;
    f.From(S::MainWithoutStandbyConnecting);
    auto reply = AuthenticateReply(0, S::StandbyWaitForMain, 5);
    f.manager.OnAppRequestComplete(reply.get());
    EXPECT_EQ(f.State(), S::MainWithStandbyWaitingForStandby);
    EXPECT_EQ(f.manager.GetTransferSessionNumber(), 1);
    EXPECT_EQ(f.manager.Take(), Actions {"queue 82"});

    auto waiting = QueryReply(S::StandbyWaitForMain);
    f.manager.OnAppRequestComplete(waiting.get());
    EXPECT_EQ(f.NextTransfer(), 2);
    f.Advance(2);
    EXPECT_EQ(f.manager.Take(), Actions {"queue 82"});
    EXPECT_EQ(f.manager.GetTransferNumber(), 2);

    auto ready = QueryReply(S::StandbySynchronising);
    f.manager.OnAppRequestComplete(ready.get());
    EXPECT_EQ(f.State(), S::MainWithStandbyTransferring);
    EXPECT_EQ(f.manager.Take(), Actions {"queue 83/7"});

    ServerReqServerToServerProcessUpdate complete(7);
    Bytes const ok {1, 0, 0, 0, 0};
    ReplyInput in(ok);
    ASSERT_TRUE(complete.LoadReply(69, 5, in));
    f.manager.OnAppRequestComplete(&complete);
    EXPECT_TRUE(f.log.Has("Transfer #2 completed"));
    EXPECT_EQ(f.manager.Take(), Actions {});
    EXPECT_EQ(f.NextTransfer(), 2);
    f.Advance(2);
    EXPECT_EQ(f.manager.GetTransferNumber(), 3);
    EXPECT_EQ(f.manager.Take(), Actions {"queue 83/7"});

    // A lost link resets the transfer and cancels its timer.
    f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
    EXPECT_EQ(f.State(), S::MainWithoutStandby);
    EXPECT_TRUE(f.log.Has("Reset Transfer State"));

    // An update reply outside a transfer is logged and changes nothing.
    f.manager.OnAppRequestComplete(&complete);
    EXPECT_TRUE(f.log.Has("Transfer request completed when not in MainWithStandbyTransferring mode !!!"));
    EXPECT_EQ(f.NextTransfer(), -1);
}

// Saves: on event 5 at once, the next on the following 30-s boundary, then
// every 30 s through the time-out.
TEST(ServerStateManager, SavesOnBoundariesAndOnRequest)
{
    Fixture f;
    f.From(S::SingleServer);
    f.clock.now = kStart + 7 * kSecond;
    f.manager.OnThreadEvent(ServerStateManager::SaveDatabaseEvent);
    EXPECT_EQ(f.manager.Take(), Actions {"save database"});
    EXPECT_EQ(f.manager.GetNextDatabaseSave().GetValue(), kStart + 30 * kSecond);
    EXPECT_EQ(f.manager.GetThreadEarliestTimeout(CZVTimestamp(f.clock.now)), kStart + 30 * kSecond);
    // The thread waits on the system's clock for what is left on the
    // manager's: 23 s.
    EXPECT_EQ(f.manager.GetThreadEarliestTimeout(CZVTimestamp(1000 * kSecond)), 1023 * kSecond);
    f.Advance(22);
    EXPECT_EQ(f.manager.Take(), Actions {});
    f.Advance(1);
    EXPECT_EQ(f.manager.Take(), Actions {"save database"});
    EXPECT_EQ(f.manager.GetNextDatabaseSave().GetValue(), kStart + 60 * kSecond);
}

// The deadlines run on the manager's clock; the wall clock only places the
// saves on its 30-s boundaries and dates what is recorded. Set back an hour
// it moves no interval: the save falls due when the manager's clock says
// and the time as main is measured on the manager's clock, while the time
// this server went main (told to the partner) is the wall clock's.
TEST(ServerStateManager, AWallClockSetBackMovesNoInterval)
{
    Fixture f;
    TestClock wall;
    f.manager.SetWallClock(&wall);
    f.clock.now = 1000 * kSecond;
    wall.now = kStart + 20 * kSecond;
    f.From(S::SingleServer);
    f.manager.OnThreadEvent(ServerStateManager::SaveDatabaseEvent);
    EXPECT_EQ(f.manager.Take(), Actions {"save database"});
    EXPECT_EQ(f.manager.GetNextDatabaseSave().GetValue(), 1010 * kSecond);
    // Both clocks go on; the wall clock was set back an hour.
    auto const advance = [&](long long seconds) {
        wall.now += seconds * kSecond;
        f.Advance(seconds);
    };
    wall.now -= 3600 * kSecond;
    advance(9);
    EXPECT_EQ(f.manager.Take(), Actions {});
    advance(1);
    EXPECT_EQ(f.manager.Take(), Actions {"save database"});
    EXPECT_EQ(f.manager.GetNextDatabaseSave().GetValue(), 1040 * kSecond);

    Fixture pair;
    pair.manager.SetWallClock(&wall);
    pair.From(S::StandbySynchronised);
    pair.manager.Enter(S::MainWithStandbyTransferring);
    EXPECT_EQ(pair.manager.GetTimeWentMain().GetValue(), wall.now);
    wall.now -= 3600 * kSecond;
    pair.Advance(5);
    EXPECT_EQ(pair.manager.GetMainMilliseconds(), 5000u);
}

// A main sending to its standby learns from the standby's new link that
// the standby lost its link: its own may be lost too, held silent. It
// closes it and connects again as soon as it has closed (not after the
// reconnect wait), so that the transfers resume on a new link.
TEST(ServerStateManager, AMainResumesTransfersOnANewLinkWhenItsStandbyMadeOne)
{
    for (S::ServerStateValues from : {S::MainWithStandbyWaitingForStandby, S::MainWithStandbyTransferring}) {
        SCOPED_TRACE(S(from).ToText());
        Fixture f;
        f.From(from);
        f.manager.OnThreadEvent(ServerStateManager::NewServerAuthorizedEvent);
        EXPECT_EQ(f.manager.Take(), Actions {"disconnect"});
        f.manager.connected = false;
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        EXPECT_EQ(f.manager.Take(), Actions {"connect"});
        EXPECT_EQ(f.State(), S::MainWithoutStandbyConnecting);
        // A later loss of the link waits for the reconnect timer again.
        f.manager.Enter(from);
        f.manager.Take();
        f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
        EXPECT_EQ(f.manager.Take(), Actions {});
        EXPECT_EQ(f.State(), S::MainWithoutStandby);
        EXPECT_GT(f.ConnectOrPoll(), 0);
    }
}

// Shut-down from every state ends in Disconnecting with the tag database
// stopped; the thread stops at once where no partner link can be open, else
// when the link reports the disconnection; the configuration is saved last.
TEST(ServerStateManager, ShutdownFromEveryState)
{
    struct Row {
        S::ServerStateValues from;
        bool stopsAtOnce;
    };
    Row const rows[] = {
        {S::Start, true},
        {S::SingleServer, true},
        {S::FirstPartnerConnect, false},
        {S::MainWithoutStandby, true},
        {S::MainWithoutStandbyConnecting, false},
        {S::MainWithStandbyWaitingForStandby, false},
        {S::MainWithStandbyTransferring, false},
        {S::StandbySynchronising, false},
        {S::StandbyWaitForMain, true},
        {S::StandbyWaitForMainConnecting, false},
        {S::StandbySynchronised, false},
        {S::StandbyVersionError, true},
        {S::FailOverConfigurationError, true},
    };
    for (Row const& row : rows) {
        Fixture f;
        f.From(row.from);
        f.manager.OnThreadEvent(ServerStateManager::NewServerAuthorizedEvent);
        std::string const label = S(row.from).ToText();
        // A main sending to its standby takes the standby's new link as the
        // sign to send on a new link of its own.
        bool const sending = row.from == S::MainWithStandbyWaitingForStandby || row.from == S::MainWithStandbyTransferring;
        EXPECT_EQ(f.manager.Take(), sending ? Actions {"disconnect"} : Actions {}) << label;
        f.manager.OnThreadEvent(ServerStateManager::ShutdownEvent);
        EXPECT_EQ(f.State(), S::Disconnecting) << label;
        Actions expected {"stop database", row.stopsAtOnce ? "stop thread" : "disconnect"};
        EXPECT_EQ(f.manager.Take(), expected) << label;
        EXPECT_EQ(f.ConnectOrPoll(), -1) << label;
        if (!row.stopsAtOnce) {
            f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
            EXPECT_EQ(f.manager.Take(), Actions {"stop thread"}) << label;
        }
        f.manager.OnThreadStop();
        EXPECT_EQ(f.manager.Take(), Actions {"save configuration"}) << label;
        EXPECT_TRUE(f.log.Has(std::string("Current State '") + label + "' -> New State 'Disconnecting'")) << label;
    }

    // A partner link with nothing to close would report nothing: the thread
    // stops at once.
    Fixture f;
    f.From(S::MainWithStandbyTransferring);
    f.manager.connected = false;
    f.manager.OnThreadEvent(ServerStateManager::ShutdownEvent);
    EXPECT_EQ(f.manager.Take(), (Actions {"stop database", "stop thread"}));
}

// Routing: only a synchronised standby with its main server connected takes
// the control types; the main server's reply goes to the client's link.
TEST(ServerStateManager, RoutesControlRequestsOfASynchronisedStandby)
{
    struct Row {
        S::ServerStateValues state;
        uint16_t type;
        bool connected;
        bool routed;
    };
    Row const rows[] = {
        {S::StandbySynchronised, 9, true, true},   {S::StandbySynchronised, 12, true, true},
        {S::StandbySynchronised, 13, true, true},  {S::StandbySynchronised, 14, true, true},
        {S::StandbySynchronised, 72, true, true},  {S::StandbySynchronised, 6, true, false},
        {S::StandbySynchronised, 84, true, false}, {S::StandbySynchronised, 12, false, false},
        {S::StandbySynchronising, 12, true, false}, {S::MainWithoutStandby, 12, true, false},
    };
    for (Row const& row : rows) {
        Fixture f;
        f.From(row.state);
        f.manager.connected = row.connected;
        Bytes const body {1, 2, 3};
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body.data(), 3);
        CClientAccessContext context("10.0.0.5");
        EXPECT_EQ(f.manager.RouteServerRequestToActiveServer(17, context, row.type, in), row.routed)
            << S(row.state).ToText() << " " << row.type;
        EXPECT_EQ(f.manager.Take().size(), row.routed ? 1u : 0u);
    }

    Fixture f;
    f.From(S::StandbySynchronised);
    Bytes const body {1, 2, 3};
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body.data(), 3);
    ASSERT_TRUE(f.manager.RouteServerRequestToActiveServer(17, CClientAccessContext("a"), 12, in));
    ASSERT_EQ(f.manager.queued.size(), 1u);
    auto* route = dynamic_cast<ServerReqServerToServerRouteReq*>(f.manager.queued[0].get());
    ASSERT_NE(route, nullptr);
    Bytes const answer {0, 4, 5};
    ReplyInput answerIn(answer);
    ASSERT_TRUE(route->LoadReply(69, 3, answerIn));
    f.manager.Take();
    f.manager.OnAppRequestComplete(route);
    EXPECT_EQ(f.manager.Take(), Actions {"routed reply 17 size 2"});

    // Requests still out when the partner link goes fail their clients'
    // links, once each; one the link failed does too.
    for (uint32_t linkId : {21u, 22u}) {
        BinaryInputFromReadOnlyData again(BinaryStringLength7Bit, body.data(), 3);
        ASSERT_TRUE(f.manager.RouteServerRequestToActiveServer(linkId, CClientAccessContext("a"), 9, again));
    }
    auto* refused = dynamic_cast<ServerReqServerToServerRouteReq*>(f.manager.queued.back().get());
    refused->FailRequestDueToServerOffline();
    f.manager.OnAppRequestComplete(refused);
    f.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
    Actions const actions = f.manager.Take();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "routed failure 22 size 0"), 1) << actions.size();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "routed failure 21 size 0"), 1) << actions.size();
    // The standby tries a new link before anything else.
    EXPECT_EQ(f.State(), S::StandbySynchronised);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "connect"), 1) << actions.size();
}

// A routed request tells the main how long it may still run: the time the
// standby waits (10 s), counted from the latest reading of the main's clock
// that reached the standby plus the time since (none before one arrived).
// A refusal reaches the client with what happened.
TEST(ServerStateManager, ARoutedRequestCarriesItsTimeLeftAndItsRefusalSaysWhy)
{
    Fixture f;
    f.From(S::StandbySynchronised);
    auto const route = [&](uint32_t linkId) {
        Bytes const body {1, 2, 3};
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body.data(), 3);
        EXPECT_TRUE(f.manager.RouteServerRequestToActiveServer(linkId, CClientAccessContext("a"), 12, in));
        auto* req = dynamic_cast<ServerReqServerToServerRouteReq*>(f.manager.queued.back().get());
        BinaryOutputBuffer out = BodyFor(69);
        EXPECT_TRUE(req->SaveRequest(69, out));
        Bytes const bytes = BufferBytes(out);
        std::vector<long long> tail;
        for (size_t at = bytes.size() - 24; at < bytes.size(); at += 8) {
            long long value = 0;
            for (int i = 7; i >= 0; --i)
                value = (value << 8) | bytes[at + i];
            tail.push_back(value);
        }
        return std::make_pair(req, tail);
    };
    EXPECT_EQ(route(1).second, (std::vector<long long> {10 * kSecond, 0, 0}));
    f.manager.NotePartnerClockReading(777 * kSecond);
    f.clock.now += 3 * kSecond;
    EXPECT_EQ(route(2).second, (std::vector<long long> {10 * kSecond, 777 * kSecond, 3 * kSecond}));

    struct Row {
        uint8_t outcome;
        char const* why;
    } const rows[] = {
        {1, "it reached the main server after the time the standby waits for an answer"},
        {2, "the server it was passed to is no longer main"},
        {3, "the main server confirms no changes now"},
    };
    for (Row const& row : rows) {
        auto* req = route(30 + row.outcome).first;
        Bytes const reply {row.outcome};
        ReplyInput in(reply);
        ASSERT_TRUE(req->LoadReply(69, 1, in));
        f.manager.Take();
        f.manager.OnAppRequestComplete(req);
        EXPECT_EQ(f.manager.Take(), Actions {"routed failure " + std::to_string(30 + row.outcome) + " size 0"});
        EXPECT_TRUE(f.log.Has(std::string("not run by the partner: ") + row.why)) << f.log.All();
    }
}

// The difference of the two servers' wall clocks is logged when it is 1 s
// or more beyond what the measure leaves uncertain, once; again when it has
// changed by that much, and when the clocks agree again.
TEST(ServerStateManager, AClockDifferenceToThePartnerIsLoggedOnceWithItsSize)
{
    struct Step {
        double difference;   // s, the partner ahead positive
        double uncertainty;  // s
        bool measuredHere;
        char const* logged;  // null: nothing
    } const steps[] = {
        {0.4, 0.01, true, nullptr},
        {1.5, 0.8, true, nullptr},
        {30.2, 0.06, true, "The partner's clock is 30.2 s ahead of this server's (measured at the pair's link, "
                           "within 0.1 s)"},
        {30.0, 0.05, true, nullptr},
        {29.4, 0.05, false, nullptr},
        {-3600.0, 0.2, false, "The partner's clock is 3600.0 s behind this server's (measured by the partner"},
        {-3600.5, 6.0, true, nullptr},
        {0.1, 0.05, true, "The partner's clock agrees with this server's again (within 1 s"},
        {0.2, 0.05, true, nullptr},
    };
    Fixture f;
    size_t lines = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.difference);
        f.manager.NotePartnerClockDifference(std::llround(step.difference * kSecond),
                                             std::llround(step.uncertainty * kSecond), step.measuredHere);
        size_t const now = ZVTestCount(f.log.All(), "The partner's clock ");
        EXPECT_EQ(now, lines + (step.logged != nullptr ? 1 : 0)) << f.log.All();
        if (step.logged != nullptr)
            EXPECT_TRUE(f.log.Has(step.logged)) << f.log.All();
        lines = now;
    }
}

// Entering a main state from one that is not main records the time; moving
// between main states keeps it. Every change is logged.
TEST(ServerStateManager, TimeWentMainAndStateLog)
{
    Fixture f;
    f.From(S::StandbySynchronised);
    f.clock.now = kStart + 5 * kSecond;
    f.manager.Enter(S::MainWithoutStandby);
    f.clock.now = kStart + 9 * kSecond;
    f.manager.Enter(S::MainWithStandbyTransferring);
    EXPECT_EQ(f.manager.GetTimeWentMain().GetValue(), kStart + 5 * kSecond);
    EXPECT_TRUE(f.log.Has("SvrStateMgr: Current State 'StandbySynchronised' -> New State 'MainWithoutStandby'"));
    EXPECT_TRUE(
        f.log.Has("SvrStateMgr: Current State 'MainWithoutStandby' -> New State 'MainWithStandbyTransferring'"));
}

// A standby that becomes synchronised saves what it holds at once (a
// rebuilt one holds the main's whole configuration in memory only until
// then); later completed transfers leave saving to the 30-s boundaries.
// One that could not apply part of an update is behind the main until the
// next transfer completes: it says so (synchronising) and no longer counts
// as synchronised.
TEST(ServerStateManager, AStandbySavesOnceSynchronisedAndIsBehindWhenAnUpdateFailsToApply)
{
    struct Row {
        S::ServerStateValues from;
        bool saves;
    };
    for (Row const row : {Row {S::StandbySynchronising, true}, Row {S::StandbyWaitForMain, true},
                          Row {S::StandbySynchronised, false}}) {
        Fixture f;
        f.From(row.from);
        f.manager.OnThreadEvent(ServerStateManager::SynchronisationCompleteEvent);
        EXPECT_EQ(f.State(), S::StandbySynchronised) << S(row.from).ToText();
        EXPECT_EQ(f.manager.Take(), row.saves ? Actions {"save database"} : Actions {}) << S(row.from).ToText();
    }
    for (S::ServerStateValues from : {S::StandbySynchronised, S::StandbySynchronising}) {
        Fixture f;
        f.From(from);
        f.manager.NoteStandbyBehind("a data table");
        f.manager.OnThreadEvent(ServerStateManager::StandbyBehindEvent);
        EXPECT_EQ(f.State(), S::StandbySynchronising) << S(from).ToText();
        f.manager.OnThreadEvent(ServerStateManager::SynchronisationCompleteEvent);
        EXPECT_EQ(f.State(), S::StandbySynchronised) << S(from).ToText();
    }
}

// A main that loses a meeting it decides confirms nothing from that moment:
// a new change is refused, and one under way ends (the step-down waits for
// it before the database stops, so that what it made is counted and kept
// aside) without being confirmed to its client. Once a standby, the server
// lets changes through again (its own handling routes or refuses them).
TEST(ServerStateManager, AMainThatLosesAMeetingConfirmsNoChangeUnderWay)
{
    Fixture f;
    f.PairMemberFrom(S::MainWithoutStandby);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(f.manager.MayConfirmChanges());
    ASSERT_TRUE(f.manager.BeginConfirmedChange());

    ServerStateManager::PairWork const partner {7, 0, true, 0};
    EXPECT_EQ(f.manager.DecideMeeting(S(S::FirstPartnerConnect), partner, 0),
              ServerReqServerToServerAuthenticate::SenderKeeps);
    EXPECT_FALSE(f.manager.MayConfirmChanges());
    EXPECT_FALSE(f.manager.BeginConfirmedChange());
    f.manager.Take();
    auto stepDown =
        std::async(std::launch::async, [&f] { f.manager.OnThreadEvent(ServerStateManager::MeetingLostEvent); });
    EXPECT_EQ(stepDown.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(f.manager.EndConfirmedChange());
    stepDown.get();
    EXPECT_EQ(f.manager.Take(), Actions {"stop database"});
    EXPECT_EQ(f.State(), S::StandbySynchronising);
    EXPECT_TRUE(f.manager.BeginConfirmedChange());
    EXPECT_TRUE(f.manager.EndConfirmedChange());
}

// The reply of a partner that accepted this server and tells its work.
std::unique_ptr<ServerReqServerToServerAuthenticate> WorkReply(S::ServerStateValues remote, uint64_t generation,
                                                               bool holdsTags)
{
    auto req = std::make_unique<ServerReqServerToServerAuthenticate>(CZVSecureWString("p"));
    EXPECT_TRUE(TakesChallenge(*req));
    BinaryOutputBuffer verdict = BodyFor(69);
    verdict << static_cast<uint8_t>(0) << static_cast<uint32_t>(5);
    S(remote).SaveServerState(verdict);
    verdict << CZVTimestamp(0);
    verdict.WriteInt64(static_cast<long long>(generation));
    verdict.WriteInt64(0);
    verdict << static_cast<uint8_t>(holdsTags ? 1 : 0);
    verdict.WriteInt64(0);
    verdict << static_cast<uint8_t>(0) << static_cast<uint8_t>(0);
    EXPECT_TRUE(ReadsVerdict(*req, verdict));
    return req;
}

// A pair member refused by its partner at its first check (the pass phrase
// differs): in FailOverConfigurationError and marked.
void MarkedByAConfigurationError(Fixture& f)
{
    f.PairMemberFrom(S::FirstPartnerConnect);
    auto refused = RefusedReply(2, ServerReqServerToServerAuthenticate::RefusedPassPhrase);
    f.manager.OnAppRequestComplete(refused.get());
    ASSERT_EQ(f.State(), S::FailOverConfigurationError);
    ASSERT_FALSE(f.manager.storedMark.empty());
    f.manager.Take();
}

// The partner is gone for the seconds given: every link the manager starts
// fails unanswered, every link it drops ends; after each step the check
// runs.
void PartnerGoneFor(Fixture& f, int seconds, std::function<void()> const& check)
{
    for (int second = 0; second <= seconds && !testing::Test::HasFailure(); ++second) {
        for (int round = 0; round < 8; ++round) {
            Actions const done = f.manager.Take();
            if (done.empty())
                break;
            for (std::string const& action : done) {
                if (action != "connect" && action != "disconnect")
                    continue;
                f.manager.connected = false;
                f.manager.OnAppConnectionStateChange(action == "connect" ? AsyncServerLink::ConnectionFailed
                                                                         : AsyncServerLink::ConnectionDisconnected);
                check();
            }
        }
        f.clock.now += kSecond;
        f.manager.OnThreadTimeout();
        check();
    }
}

// Every state, marked by a configuration error met outside the main role
// or not, against every way its partner can be gone: out of reach, a link
// that ends, a link that fails during the authentication, time passing
// (checks again, reconnections, the silence a standby waits for), and a
// restart. The rule: a server becomes main only when it was main, or holds
// the newest confirmed work it can know of (a start of its own files, or a
// synchronised standby, neither marked). No state enters main without the
// gate. Before, a marked server's check again, failed link or restart made
// it main on its own data.
TEST(ServerStateManager, EveryRoadIntoMainPassesTheGate)
{
    enum Event { OutOfReach, LinkEnds, AuthenticationLinkFails, TimePasses, Restart };
    char const* const eventNames[] = {"out of reach", "link ends", "authentication link fails", "time passes",
                                      "restart"};
    for (int value = S::Start; value <= S::Disconnecting; ++value) {
        auto const from = static_cast<S::ServerStateValues>(value);
        for (bool const marked : {false, true}) {
            // Combinations no road makes: a configuration error is always
            // marked, and a synchronised standby never is.
            if ((from == S::FailOverConfigurationError && !marked) || (from == S::StandbySynchronised && marked))
                continue;
            for (Event const event : {OutOfReach, LinkEnds, AuthenticationLinkFails, TimePasses, Restart}) {
                std::string const label = std::string(S(from).ToText()) + (marked ? ", marked, " : ", ") +
                                          eventNames[event];
                SCOPED_TRACE(label);
                auto f = std::make_unique<Fixture>();
                if (marked) {
                    MarkedByAConfigurationError(*f);
                    ASSERT_FALSE(testing::Test::HasFatalFailure());
                    f->manager.Enter(from);
                } else {
                    f->PairMemberFrom(from);
                }
                f->manager.Take();
                bool const wasMain = S(from).IsMainState();
                if (event == Restart) {
                    // What it knows now comes from its files.
                    std::string const stored = f->manager.storedMark;
                    f = std::make_unique<Fixture>();
                    f->manager.storedMark = stored;
                    CServerArguments arguments;
                    std::string error;
                    ASSERT_TRUE(
                        ZVParseServerArgumentWords({"scada-host", "-partner", "localhost"}, arguments, error));
                    f->manager.ApplyServerConfiguration(arguments, f->log);
                    f->manager.SetRunningClock(&f->clock);
                    f->manager.connected = false;
                    ASSERT_TRUE(f->manager.OnThreadStart());
                    EXPECT_EQ(f->State(), S::FirstPartnerConnect);
                }
                bool const mayBeMain = (wasMain && event != Restart) ||
                                       (!marked && (event == Restart || from == S::FirstPartnerConnect ||
                                                    from == S::StandbySynchronised));
                unsigned const ungated = f->manager.GetUngatedMainEntries();
                Fixture& g = *f;
                auto const check = [&] {
                    if (!mayBeMain)
                        EXPECT_FALSE(g.manager.GetState().IsMainState()) << g.log.All();
                    EXPECT_EQ(g.manager.GetUngatedMainEntries(), ungated) << g.log.All();
                };
                switch (event) {
                case OutOfReach:
                    g.manager.connected = false;
                    g.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionFailed);
                    break;
                case LinkEnds:
                    g.manager.connected = false;
                    g.manager.OnAppConnectionStateChange(AsyncServerLink::ConnectionDisconnected);
                    break;
                case AuthenticationLinkFails: {
                    g.manager.connected = false;
                    auto failed = AuthenticateReply(0, S::MainWithoutStandby, 5);
                    failed->SetError(1, 0, "the connection was reset");
                    g.manager.OnAppRequestComplete(failed.get());
                    break;
                }
                case TimePasses:
                case Restart:
                    g.manager.connected = false;
                    break;
                }
                check();
                PartnerGoneFor(g, 70, check);
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// A marked server that reaches its partner, accepted and not main, goes
// main only on work no older than the partner's (then its mark goes);
// otherwise it waits for the partner as a standby, marked. A completed
// transfer (synchronised) removes the mark, and a start without a partner
// does too.
TEST(ServerStateManager, AMarkedServerGoesMainOnlyOnWorkNoOlderThanItsPartners)
{
    struct Row {
        S::ServerStateValues remote;
        bool partnerNewer;
        S::ServerStateValues to;
    };
    Row const rows[] = {
        {S::StandbyWaitForMain, false, S::MainWithStandbyWaitingForStandby},
        {S::StandbyWaitForMain, true, S::StandbyWaitForMain},
        {S::FailOverConfigurationError, false, S::MainWithoutStandby},
        {S::FailOverConfigurationError, true, S::StandbyWaitForMain},
        {S::FirstPartnerConnect, true, S::StandbyWaitForMain},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(S(row.remote).ToText()) + (row.partnerNewer ? ", newer" : ", older"));
        Fixture f;
        MarkedByAConfigurationError(f);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        f.manager.Enter(S::FirstPartnerConnect);
        // This server's tree is empty and its generation 0: the partner's
        // is newer with tags and a later generation, older with neither.
        auto reply = WorkReply(row.remote, row.partnerNewer ? 5 : 0, row.partnerNewer);
        f.manager.OnAppRequestComplete(reply.get());
        EXPECT_EQ(f.State(), row.to) << f.log.All();
        EXPECT_EQ(f.manager.storedMark.empty(), !row.partnerNewer) << f.log.All();
        EXPECT_EQ(f.manager.GetUngatedMainEntries(), 0u);
    }

    Fixture f;
    MarkedByAConfigurationError(f);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    f.manager.Enter(S::StandbySynchronising);
    f.manager.OnThreadEvent(ServerStateManager::SynchronisationCompleteEvent);
    EXPECT_EQ(f.State(), S::StandbySynchronised);
    EXPECT_EQ(f.manager.storedMark, "");

    Fixture alone;
    alone.manager.storedMark = "the pass phrase differs";
    ASSERT_TRUE(alone.manager.OnThreadStart());
    EXPECT_EQ(alone.State(), S::SingleServer);
    EXPECT_EQ(alone.manager.storedMark, "");
}

} // namespace ZV_TEST_FILE_ID
