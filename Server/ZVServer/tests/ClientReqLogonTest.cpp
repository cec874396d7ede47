// Logon, logoff and the access rights of native links, through the framing
// client against a server object on a temporary folder. Password logons go
// through PAM with a throw-away account and service (root only).
#include "ClientReqLogon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "ClientLinkMessages.h"
#include "DriverManager.h"
#include "EventRecord.h"
#include "EventQueue.h"
#include "GuessesBesideRoundTrips.h"
#include "LogonCheckPool.h"
#include "NativeLogonSupport.h"
#include "NativeTestSupport.h"
#include "SecuritySettings.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerOnFolder.h"
#include "TcpServer.h"
#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestPamAccount.h"
#include "ZVTestPamGate.h"
#include "ZVTestTempDir.h"
#include "ZVUserIdentity.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using namespace zvsvrtest::logon;
using Rights = CSecuritySettingsAccessRights;

namespace {

struct LoggedEvent {
    uint16_t severity;
    uint8_t category;
    std::string user;
    std::string message;
};

// Takes every event queued so far.
std::vector<LoggedEvent> TakeEvents(CDriverManager& drivers)
{
    CEventQueue taken;
    drivers.GetEventLogQueue().GetAllEvents(taken);
    std::vector<LoggedEvent> events;
    for (auto const& event : taken.GetEvents()) {
        EventRecord const& r = event.m_Record;
        events.push_back({r.m_Severity, r.m_EventCategoryId,
                          std::string(reinterpret_cast<char const*>(r.m_UserName), r.m_UserNameLength),
                          std::string(reinterpret_cast<char const*>(r.m_Message), r.m_MessageLength)});
    }
    return events;
}

std::vector<std::string> Messages(std::vector<LoggedEvent> const& events)
{
    std::vector<std::string> messages;
    for (auto const& event : events)
        messages.push_back(event.message);
    return messages;
}

// Waits (at most 15 s) until count events are queued, and takes them.
std::vector<LoggedEvent> WaitForEvents(CDriverManager& drivers, size_t count)
{
    std::vector<LoggedEvent> events;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
        for (auto& event : TakeEvents(drivers))
            events.push_back(std::move(event));
        if (events.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return events;
}

// The reply of Query Client Access, "" when there is none.
std::string QueryAccess(FramingClient& client, uint32_t sequence = 3)
{
    Frame frame;
    if (!client.SendRequest(sequence, 70) || client.ReadFrame(frame) != ReadStatus::Ok || frame.type != 70)
        return "";
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, frame.body.data(),
                                   static_cast<unsigned>(frame.body.size()));
    std::string access;
    in >> access;
    return access;
}

bool Logoff(FramingClient& client, uint32_t sequence = 4)
{
    Frame frame;
    return client.SendRequest(sequence, 58) && client.ReadFrame(frame) == ReadStatus::Ok && frame.type == 58 &&
           frame.length == 0;
}

std::string Replace(std::string text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The tests that log a throw-away account on through PAM: skipped, with the
// reason, where that cannot run.
class ClientReqLogonWithPam : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZV_PAM_OR_SKIP();
        m_pAccount = std::make_unique<ZVTestPamAccount>();
        ASSERT_TRUE(m_pAccount->CreateUser());
    }

    std::unique_ptr<ZVTestPamAccount> m_pAccount;
};

// One logon request on a fresh link per row, against the server settings of
// the row: the reply, the messages, the events, the log and the rights the
// link then has. "%u" stands for the account's user name, "%p" for its
// password; a message code of -1 is the code PAM gave (not a message id).
TEST_F(ClientReqLogonWithPam, PasswordGuestAndRefusedLogons)
{
    ZVTestPamAccount const& account = *m_pAccount;

    struct Case {
        char const* name;
        // Server settings.
        bool passwords;
        bool guest;
        std::vector<std::string> arguments;
        // Link and request.
        bool tls;
        char const* application;
        bool loggedOnBefore;
        char const* user;
        char const* password;
        // Outcome.
        bool success;
        std::vector<int32_t> codes;
        std::vector<std::string> events;
        uint16_t severity;
        char const* access;
    };
    std::string const userRights = "%u\r\nWorld=Refresh+Write, ZoneB=Force";
    std::string const failed = "An attempt to login failed: User '%u'";
    std::vector<Case> const cases = {
        {"good password", true, false, {}, true, "", false, "%u", "%p", true, {}, {"User logged on"}, 500,
         userRights.c_str()},
        {"good password, application name", true, false, {}, true, "Panel\t7", false, "%u", "%p", true, {},
         {"User logged on (Panel?7)"}, 500, userRights.c_str()},
        {"wrong password", true, false, {}, true, "", false, "%u", "%p-", false, {-1}, {failed}, 1000,
         "\r\nWorld=None"},
        {"control characters in the name", true, false, {}, true, "", false, "op\r\n* forged", "%p", false, {-1},
         {"An attempt to login failed: User 'op??* forged'"}, 1000, "\r\nWorld=None"},
        {"wrong password keeps the user", true, false, {}, true, "", true, "%u", "wrong", false, {-1}, {failed}, 1000,
         userRights.c_str()},
        {"wrong password, password recorded", true, false, {"-recordfailedpassword"}, true, "", false, "%u", "%p-",
         false, {-1}, {failed + ", Password '********'"}, 1000, "\r\nWorld=None"},
        {"empty name", true, true, {}, true, "", false, "", "%p", false, {923},
         {"A login attempt was blocked because no user name was provided"}, 1000, "Guest\r\nWorld=Refresh"},
        {"guest", true, true, {}, true, "", false, "Guest", "", true, {}, {"User logged on"}, 500,
         "Guest\r\nWorld=Refresh"},
        {"guest not allowed", true, false, {}, true, "", false, "Guest", "", false, {924},
         {"A login attempt as a guest user was blocked because login as guest is not enabled"}, 1000,
         "\r\nWorld=None"},
        {"Guest with a password is a user", true, true, {}, true, "", false, "Guest", "%p", false, {-1},
         {"An attempt to login failed: User 'Guest'"}, 1000, "Guest\r\nWorld=Refresh"},
        {"guest in other case is a user", true, true, {}, true, "", false, "guest", "", false, {-1},
         {"An attempt to login failed: User 'guest'"}, 1000, "Guest\r\nWorld=Refresh"},
        {"passwords not checked", false, false, {}, true, "", false, "%u", "%p", false, {922},
         {"A login attempt using a user name and password was blocked because it is not supported by the host "
          "OS"},
         1000, "Guest\r\nWorld=None"},
        {"no TLS", true, false, {}, false, "", false, "%u", "%p", false, {937},
         {"A logon with a user name and password needs a secure link."}, 1000, "\r\nWorld=None"},
        {"no TLS, cleartext allowed", true, false, {"-allow-cleartext-logon"}, false, "", false, "%u", "%p", true, {},
         {"User logged on"}, 500, userRights.c_str()},
    };
    auto const fill = [&](std::string const& text) {
        return Replace(Replace(text, "%u", account.m_User), "%p", account.m_Password);
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogonServer s(c.arguments, &account, c.passwords, c.guest);
        ASSERT_TRUE(s.started);
        FramingClient client;
        ASSERT_TRUE(Open(client, s.Port(), c.tls, 69, c.application));
        if (c.loggedOnBefore) {
            ASSERT_TRUE(Logon(client, account.m_User, account.m_Password, 9).success);
            TakeEvents(s.drivers);
        }
        int const failsBefore = s.server->GetLogonFailCount();

        LogonReply const reply = Logon(client, fill(c.user), fill(c.password));
        ASSERT_TRUE(reply.read);
        EXPECT_EQ(reply.success, c.success);
        EXPECT_FALSE(reply.reserved);
        ASSERT_EQ(reply.messages.size(), c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_FALSE(reply.messages[i].text.empty());
            if (c.codes[i] >= 0) {
                EXPECT_EQ(reply.messages[i].code, c.codes[i]);
                EXPECT_TRUE(s.log.Has("Error " + std::to_string(c.codes[i]) + ", ")) << s.log.All();
            } else {
                EXPECT_TRUE(reply.messages[i].code < 920 || reply.messages[i].code > 937) << reply.messages[i].code;
            }
        }
        std::vector<LoggedEvent> const events = TakeEvents(s.drivers);
        std::vector<std::string> expected;
        for (std::string const& event : c.events)
            expected.push_back(fill(event));
        EXPECT_EQ(Messages(events), expected);
        for (LoggedEvent const& event : events) {
            EXPECT_EQ(event.severity, c.severity);
            EXPECT_EQ(event.category, 19);
        }
        if (c.success)
            EXPECT_EQ(events.at(0).user, fill(c.user));
        EXPECT_EQ(s.log.Has("Logon failed:"), !c.success);
        EXPECT_EQ(s.server->GetLogonFailCount(), failsBefore + (c.success ? 0 : 1));
        EXPECT_EQ(QueryAccess(client), fill(c.access));
        if (c.success)
            EXPECT_TRUE(s.log.Has("User Rights: " + fill(c.access).substr(fill(c.access).find('\n') + 1)))
                << s.log.All();
        EXPECT_FALSE(s.log.Has(account.m_Password)) << s.log.All();
    }
}

// A wrong password keeps its link waiting for the authentication's fail
// delay; another link of the same worker thread is served all the while,
// and the waiting link goes on with its next request once it is answered.
TEST_F(ClientReqLogonWithPam, WrongPasswordsStallNoOtherLink)
{
    ZVTestPamAccount const& account = *m_pAccount;
    ASSERT_TRUE(m_pAccount->SetFailDelay(300000));
    LogonServer s({}, &account, true, false);
    ASSERT_TRUE(s.started);
    FramingClient reader;
    FramingClient guesser;
    ASSERT_TRUE(Open(reader, s.Port(), true));
    ASSERT_TRUE(Open(guesser, s.Port(), true));

    // Every round trip of the other link is an access query.
    uint32_t sequence = 100;
    GuessesBesideRoundTrips const timed = TimeRoundTripsDuringGuesses(
        5,
        [&](int i) {
            LogonReply const reply = Logon(guesser, account.m_User, "wrong", 10 + static_cast<uint32_t>(i));
            return reply.read && !reply.success;
        },
        [&] { return !QueryAccess(reader, sequence++).empty(); });
    EXPECT_EQ(timed.refused, 5);
    // The fail delay did apply: five checks took their time.
    EXPECT_GT(timed.guessSeconds, 0.75);
    EXPECT_TRUE(RoundTripsStayedShort(timed));
    EXPECT_EQ(s.server->GetLogonFailCount(), 5);

    // The right password on the same link logs its user on.
    ASSERT_TRUE(Logon(guesser, account.m_User, account.m_Password, 20).success);
    EXPECT_EQ(QueryAccess(guesser, 21), account.m_User + "\r\nWorld=Refresh+Write, ZoneB=Force");
}

// Opens guessers links to the port, link g from address(g) (with TLS), and
// the right user's link from 127.0.0.1.
bool OpenGuessersAndUser(unsigned short port, int guessers, std::function<std::string(int)> const& address,
                         std::vector<std::unique_ptr<FramingClient>>& links, FramingClient& user, bool tls = true)
{
    for (int g = 0; g < guessers; ++g) {
        links.push_back(std::make_unique<FramingClient>());
        links.back()->sourceAddress = address(g);
        if (!Open(*links.back(), port, tls))
            return false;
    }
    return Open(user, port, tls);
}

// Each guesser sends one wrong password; once the server has queued them
// all, the user logs on with the right one while reader threads take the
// guessers' answers. Order and outcome, never a duration.
struct RightLogonAfterGuesses {
    bool loggedOn = false;
    // Guesses answered after the right logon was.
    int answeredLater = 0;
    int refused = 0;
};

RightLogonAfterGuesses LogOnAfterGuesses(LogonServer& s, ZVTestPamAccount const& account,
                                         std::vector<std::unique_ptr<FramingClient>>& guessers, FramingClient& user)
{
    RightLogonAfterGuesses result;
    int const count = static_cast<int>(guessers.size());
    for (auto& guesser : guessers)
        if (!SendLogon(*guesser, account.m_User, "wrong"))
            return result;
    if (!s.log.WaitForCount("Queue request type 57", count, 120000))
        return result;
    std::atomic<int> answers {0};
    std::vector<int> order(guessers.size(), 0);
    std::vector<char> refused(guessers.size(), 0);
    std::vector<std::thread> readers;
    for (size_t g = 0; g < guessers.size(); ++g)
        readers.emplace_back([&, g] {
            LogonReply const reply = ReadLogonReply(*guessers[g]);
            order[g] = ++answers;
            refused[g] = reply.read && !reply.success;
        });
    result.loggedOn = Logon(user, account.m_User, account.m_Password, 3).success;
    int const rightAt = ++answers;
    for (std::thread& reader : readers)
        reader.join();
    for (size_t g = 0; g < guessers.size(); ++g) {
        result.answeredLater += order[g] > rightAt ? 1 : 0;
        result.refused += refused[g];
    }
    return result;
}

// Wrong passwords hold up only their own links: a right password sent after
// the guesses of 32 or 128 addresses (or of eight links of one address) is
// answered while they still wait for their refusal, and every guess is
// refused in the end. Checked with the fail delay waited on the check
// threads, the right password would wait behind the guesses: every guess but
// the few running beside it would be answered first.
TEST_F(ClientReqLogonWithPam, WrongPasswordsHoldUpOnlyTheirOwnLinks)
{
    ZVTestPamAccount const& account = *m_pAccount;
    ASSERT_TRUE(m_pAccount->UseCheapHash());
    ASSERT_TRUE(m_pAccount->SetFailDelay(OrderFailDelayMicroseconds));
    struct Case {
        int guessers;
        bool ownAddresses;
        // At least this many guesses were answered after the right logon.
        int answeredLater;
    };
    Case const cases[] = {
        {8, false, 1},
        {32, true, int(CLogonCheckPool::ThreadCount) + 1},
        {128, true, int(CLogonCheckPool::ThreadCount) + 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.guessers) + (c.ownAddresses ? " addresses" : " links of one address"));
        LogonServer s({}, &account, true, false);
        ASSERT_TRUE(s.started);
        std::vector<std::unique_ptr<FramingClient>> guessers;
        FramingClient user;
        ASSERT_TRUE(OpenGuessersAndUser(
            s.Port(), c.guessers, [&](int g) { return c.ownAddresses ? GuesserAddressOf(g) : GuesserAddress; },
            guessers, user));

        RightLogonAfterGuesses const result = LogOnAfterGuesses(s, account, guessers, user);
        EXPECT_TRUE(result.loggedOn);
        EXPECT_GE(result.answeredLater, c.answeredLater);
        EXPECT_EQ(result.refused, c.guessers);
        EXPECT_EQ(QueryAccess(user), account.m_User + "\r\nWorld=Refresh+Write, ZoneB=Force");
    }
}

// Addresses that keep failing wait behind one that has not: 128 addresses
// have had a password refused and each sends another wrong one; the right
// password sent after them, from an address without refusals, is checked
// before most of their checks (with the system's password hash most still
// wait). Served address by address in turn, it would wait for a check of
// every one of them.
TEST_F(ClientReqLogonWithPam, AnAddressWithoutRefusalsIsCheckedBeforeGuessingAddresses)
{
    ZVTestPamAccount const& account = *m_pAccount;
    ASSERT_TRUE(m_pAccount->SetFailDelay(FailDelayMicroseconds));
    // The first refusals only make the addresses guessing ones: checked
    // with a cheap hash. The checks the right password is sent behind cost
    // what the system's hash costs.
    ASSERT_TRUE(m_pAccount->UseCheapHash());
    constexpr int Guessers = 128;
    // Without TLS: the order of the checks is the same, and 129 handshakes
    // cost CPU time the order does not need.
    LogonServer s({"-allow-cleartext-logon"}, &account, true, false);
    ASSERT_TRUE(s.started);
    std::vector<std::unique_ptr<FramingClient>> guessers;
    FramingClient user;
    ASSERT_TRUE(OpenGuessersAndUser(s.Port(), Guessers, GuesserAddressOf, guessers, user, false));
    for (auto& guesser : guessers)
        ASSERT_TRUE(SendLogon(*guesser, account.m_User, "wrong", 2));
    for (auto& guesser : guessers) {
        LogonReply const reply = ReadLogonReply(*guesser, 2);
        ASSERT_TRUE(reply.read && !reply.success);
    }
    EXPECT_GE(s.server->GetLogonQueue().PenaltyLevel(GuesserAddressOf(0)), 1u);
    EXPECT_EQ(s.server->GetLogonQueue().PenaltyLevel("127.0.0.1"), 0u);

    ASSERT_TRUE(m_pAccount->UseSystemHash());
    for (auto& guesser : guessers)
        ASSERT_TRUE(SendLogon(*guesser, account.m_User, "wrong", 3));
    ASSERT_TRUE(s.log.WaitForCount("Queue request type 57", 2 * Guessers, 120000));
    int const failsBefore = s.server->GetLogonFailCount();
    ASSERT_TRUE(Logon(user, account.m_User, account.m_Password, 4).success);
    int const checkedBefore = s.server->GetLogonFailCount() - failsBefore;
    EXPECT_LT(checkedBefore, Guessers / 2);
    // The guesses still waiting are refused as well with the cheap hash,
    // which each check reads when it runs.
    ASSERT_TRUE(m_pAccount->UseCheapHash());
    for (auto& guesser : guessers)
        EXPECT_FALSE(ReadLogonReply(*guesser, 3).success);
}

// When as many checks wait as may wait in all (three here), a check that
// would run before the last of them takes its place, and the link of that
// one is closed; one that would not is not taken, and its own link closed:
// a user at a known address still gets in beside guessers from new
// addresses who fill the queue, and the guessers cannot push it out.
TEST_F(ClientReqLogonWithPam, AKnownAddressTakesThePlaceOfTheLastWaitingCheck)
{
    ZVTestTempDir dir;
    ZVTestPamGate gate(dir.Path(), m_pAccount->m_Tag);
    ASSERT_TRUE(gate.Ready());
    LogonServer s({"-allow-cleartext-logon"}, m_pAccount.get(), true, false);
    ASSERT_TRUE(s.started);
    ASSERT_TRUE(s.server->GetUserAuthenticationAPI().SetServiceName(gate.Service().c_str()));
    s.server->GetLogonQueue().SetWaitingBounds(8, 3);
    constexpr char const* kKnown = "127.9.8.1";
    {
        FramingClient first;
        first.sourceAddress = kKnown;
        ASSERT_TRUE(gate.Open(1));
        ASSERT_TRUE(Open(first, s.Port(), false));
        ASSERT_TRUE(Logon(first, m_pAccount->m_User, m_pAccount->m_Password).success);
    }
    auto const waiting = [&](size_t count) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (s.server->GetLogonQueue().WaitingChecks() != count)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    };
    // One guess at the gate, three waiting, one more.
    std::vector<std::unique_ptr<FramingClient>> guessers;
    for (int g = 0; g < 5; ++g) {
        guessers.push_back(std::make_unique<FramingClient>());
        guessers.back()->sourceAddress = "127.1.4." + std::to_string(g + 1);
        ASSERT_TRUE(Open(*guessers.back(), s.Port(), false));
        ASSERT_TRUE(SendLogon(*guessers.back(), "zvguesser", "wrong"));
        if (g == 0)
            ASSERT_TRUE(gate.WaitForEntered(2));
        else
            ASSERT_TRUE(waiting(static_cast<size_t>(std::min(g, 3))));
    }
    // The fifth would run last: not taken.
    EXPECT_NE(guessers[4]->WaitClosed(10000), ReadStatus::Timeout);

    FramingClient user;
    user.sourceAddress = kKnown;
    ASSERT_TRUE(Open(user, s.Port(), false));
    ASSERT_TRUE(SendLogon(user, m_pAccount->m_User, m_pAccount->m_Password));
    // The newest guess gives up its place.
    EXPECT_NE(guessers[3]->WaitClosed(10000), ReadStatus::Timeout);
    ASSERT_TRUE(gate.Open(1));
    ASSERT_TRUE(gate.WaitForEntered(3));
    EXPECT_EQ(gate.Entered()[2], m_pAccount->m_User);
    ASSERT_TRUE(gate.Open(3));
    EXPECT_TRUE(ReadLogonReply(user, 2, 10000).success);
    for (int g = 0; g < 3; ++g) {
        LogonReply const reply = ReadLogonReply(*guessers[g], 2, 10000);
        EXPECT_TRUE(reply.read && !reply.success) << g;
    }
    EXPECT_EQ(gate.Entered().size(), 5u);
}

// The logon checks count clients by what one client is given: an IPv4
// address, or an IPv6 /64; an IPv4 client on an IPv6 socket is the IPv4
// client; a text that is no address stays as it is.
TEST(LogonCheckPool, ClientsCountByTheirAddressOrTheirIPv6Subnet)
{
    struct Case {
        char const* address;
        char const* key;
    };
    Case const cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"192.168.10.20", "192.168.10.20"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::99", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"::ffff:10.1.2.3", "10.1.2.3"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"Unknown address", "Unknown address"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CLogonCheckPool::ClientKey(c.address), c.key) << c.address;
}

// Known addresses kept from an earlier run, by the system's clock: each is
// known until seven days after its time (one older is left out, one ahead
// of the clock counts from now), an IPv6 /64 for all its addresses; what is
// known is given back for the next save, which they do not make due.
TEST(LogonCheckPool, KnownAddressesOfAnEarlierRunCountFromTheirTime)
{
    CLogonCheckPool pool("Test");
    auto const now = std::chrono::system_clock::now();
    std::chrono::hours const day(24);
    pool.RestoreKnownAddresses({{"127.0.0.1", now - 6 * day},
                                {"127.0.0.2", now - 8 * day},
                                {"2001:db8:1:2::/64", now + day}});
    EXPECT_TRUE(pool.IsKnownAddress("127.0.0.1"));
    EXPECT_FALSE(pool.IsKnownAddress("127.0.0.2"));
    EXPECT_TRUE(pool.IsKnownAddress("2001:db8:1:2::99"));
    EXPECT_FALSE(pool.IsKnownAddress("2001:db8:1:3::1"));
    CLogonCheckPool::KnownAddresses const known = pool.GetKnownAddresses();
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].m_Address, "127.0.0.1");
    EXPECT_EQ(known[1].m_Address, "2001:db8:1:2::/64");
    EXPECT_LE(known[1].m_At, std::chrono::system_clock::now());
    EXPECT_EQ(pool.KnownAddressesChanges(), 0u);
}

// A logon whose check (or the refusal's fail delay) outlasts the bound of
// links that have not logged on is answered: the bound waits for the check.
TEST_F(ClientReqLogonWithPam, AQueuedLogonIsNotCutByTheLogonBound)
{
    ZVTestPamAccount const& account = *m_pAccount;
    ASSERT_TRUE(m_pAccount->UseCheapHash());
    ASSERT_TRUE(m_pAccount->SetFailDelay(OrderFailDelayMicroseconds));
    LogonServer s({}, &account, true, false);
    CZVTcpServer::LogonLimits limits;
    limits.m_nBoundMs = 500;
    s.tcp.SetLogonLimits(limits);
    ASSERT_TRUE(s.started);
    FramingClient client;
    ASSERT_TRUE(Open(client, s.Port(), true));
    LogonReply const refused = Logon(client, account.m_User, "wrong");
    ASSERT_TRUE(refused.read) << "the link was closed while its logon was checked\n" << s.log.All();
    EXPECT_FALSE(refused.success);
}

// Checks of links that closed never run: 128 addresses send a wrong
// password each and close; a right password sent after that does not wait
// behind their checks. The system's password hash costs a check enough CPU
// time that most of them still wait when the links close; checked anyway,
// nearly all would have failed before the right password was answered.
TEST_F(ClientReqLogonWithPam, ChecksOfClosedLinksAreDropped)
{
    ZVTestPamAccount const& account = *m_pAccount;
    LogonServer s({}, &account, true, false);
    ASSERT_TRUE(s.started);
    constexpr int Guessers = 128;
    std::vector<std::unique_ptr<FramingClient>> guessers;
    FramingClient user;
    ASSERT_TRUE(OpenGuessersAndUser(s.Port(), Guessers, GuesserAddressOf, guessers, user));
    for (auto& guesser : guessers)
        ASSERT_TRUE(SendLogon(*guesser, account.m_User, "wrong"));
    ASSERT_TRUE(s.log.WaitForCount("Queue request type 57", Guessers, 60000)) << s.log.All();
    for (auto& guesser : guessers)
        guesser->Close();

    ASSERT_TRUE(Logon(user, account.m_User, account.m_Password).success);
    EXPECT_LT(s.server->GetLogonFailCount(), Guessers - int(CLogonCheckPool::ThreadCount));
}

// A stop while 128 addresses keep guessing drops their checks and answers:
// it ends, with the final save, without waiting for the guesses' fail
// delays (checked one after another, they would take minutes).
TEST_F(ClientReqLogonWithPam, StopWhileManyAddressesGuessEndsWithTheFinalSave)
{
    ZVTestPamAccount const& account = *m_pAccount;
    ASSERT_TRUE(m_pAccount->UseCheapHash());
    ASSERT_TRUE(m_pAccount->SetFailDelay(2 * OrderFailDelayMicroseconds));
    ServerOnFolder s({"-allow-cleartext-logon"});
    ZVUserAuthentication& pam = s.server->GetUserAuthenticationAPI();
    ASSERT_TRUE(pam.SetServiceName(account.m_Service.c_str()));
    ASSERT_TRUE(pam.InitialiseUserAuthentication(&s.log));
    s.server->SetUserAuthenticationAvailableForTest(true);
    ASSERT_TRUE(s.server->StartServer()) << s.log.All();
    constexpr int Guessers = 128;
    std::vector<std::unique_ptr<FramingClient>> guessers;
    FramingClient user;
    ASSERT_TRUE(OpenGuessersAndUser(s.server->GetNativeServer()->GetPort(), Guessers, GuesserAddressOf, guessers,
                                    user, false));
    std::vector<uint32_t> sequences(size_t(Guessers), 10);
    GuessingLinks links(Guessers, [&](int g) {
        LogonReply const reply = Logon(*guessers[size_t(g)], account.m_User, "wrong", sequences[size_t(g)]++);
        return reply.read && !reply.success;
    });
    ASSERT_TRUE(links.WaitUntilBusy());

    auto stopped = std::async(std::launch::async, [&] { s.server->StopAndDeleteServer(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the stop waits for the guesses";
    links.Stop();
    EXPECT_TRUE(s.server->GetFailedSavesAtStop().empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(s.dir.File("root") + "/Configuration/Server.zvdbc"));
}

// The owner of the links goes while their password checks run: the native
// server stops and goes, then the server object with its logon threads.
// Nothing of a check reaches the links' server after it has gone (under the
// sanitizers a use after free, otherwise a lock of a destroyed mutex).
TEST_F(ClientReqLogonWithPam, OwnerStoppedWhileChecksRunLeavesNothingBehind)
{
    ZVTestPamAccount const& account = *m_pAccount;
    ASSERT_TRUE(m_pAccount->SetFailDelay(FailDelayMicroseconds));
    constexpr int Guessers = 32;
    // The clients outlive the server: it goes while they wait.
    std::vector<std::unique_ptr<FramingClient>> guessers;
    FramingClient user;
    auto s = std::make_unique<LogonServer>(std::vector<std::string> {}, &account, true, false);
    ASSERT_TRUE(s->started);
    ASSERT_TRUE(OpenGuessersAndUser(s->Port(), Guessers, GuesserAddressOf, guessers, user));
    for (auto& guesser : guessers)
        ASSERT_TRUE(SendLogon(*guesser, account.m_User, "wrong"));
    ASSERT_TRUE(s->log.WaitForCount("Queue request type 57", Guessers, 60000)) << s->log.All();
    ASSERT_TRUE(s->log.WaitFor("Logon failed:", 60000));
    s.reset();
    for (auto& guesser : guessers)
        EXPECT_FALSE(ReadLogonReply(*guesser).read);
}

// The reserved field follows success at link versions 18 to 58 only; a
// refusal never has it.
TEST(ClientReqLogon, ReservedFieldOfTheReplyByLinkVersion)
{
    struct Case {
        uint16_t version;
        bool guest;
        bool reserved;
    };
    Case const cases[] = {{17, true, false}, {18, true, true},   {58, true, true},
                          {59, true, false}, {69, true, false},  {40, false, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        LogonServer s({}, nullptr, true, c.guest);
        ASSERT_TRUE(s.started);
        FramingClient client;
        ASSERT_TRUE(Open(client, s.Port(), false, c.version));
        LogonReply const reply = Logon(client, "Guest", "");
        ASSERT_TRUE(reply.read);
        EXPECT_EQ(reply.success, c.guest);
        EXPECT_EQ(reply.reserved, c.reserved);
        if (!c.guest) {
            ASSERT_EQ(reply.messages.size(), 1u);
            EXPECT_EQ(reply.messages[0], (Message {924, "Guest login is not allowed on this Velmarck SCADA server."}));
        }
    }
}

// A refusal's text is the message in the client's language, cut to 80 bytes.
TEST(ClientReqLogon, RefusalTextIsCutTo80Bytes)
{
    LogonServer s({}, nullptr, false, false);
    ASSERT_TRUE(s.started);
    FramingClient client;
    ASSERT_TRUE(Open(client, s.Port(), false));
    LogonReply const reply = Logon(client, "operator", "secret");
    ASSERT_TRUE(reply.read);
    ASSERT_EQ(reply.messages.size(), 1u);
    EXPECT_EQ(reply.messages[0],
              (Message {922, std::string("This Velmarck SCADA server does not suppot authentication with a user name "
                                         "and password.")
                                 .substr(0, 80)}));
}

// A new logon logs the previous user off first; Logoff records the logoff
// and leaves the rights of a link without a user; a second Logoff does
// nothing; closing the link logs its user off.
TEST(ClientReqLogon, LogoffEventsInOrder)
{
    LogonServer s({}, nullptr, true, true);
    ASSERT_TRUE(s.started);
    FramingClient client;
    ASSERT_TRUE(Open(client, s.Port(), false, 69, "Panel"));
    ASSERT_TRUE(Logon(client, "Guest", "", 2).success);
    ASSERT_TRUE(Logon(client, "Guest", "", 3).success);
    std::vector<LoggedEvent> events = TakeEvents(s.drivers);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].message, "User logged on (Panel)");
    EXPECT_EQ(events[1].message.rfind("User logged off, time online 00:", 0), 0u) << events[1].message;
    EXPECT_EQ(events[1].user, "Guest");
    EXPECT_EQ(events[1].severity, 500);
    EXPECT_EQ(events[2].message, "User logged on (Panel)");

    ASSERT_TRUE(Logoff(client, 4));
    events = TakeEvents(s.drivers);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message.rfind("User logged off, time online ", 0), 0u);
    EXPECT_EQ(QueryAccess(client, 5), "Guest\r\nWorld=Refresh");

    ASSERT_TRUE(Logoff(client, 6));
    EXPECT_TRUE(TakeEvents(s.drivers).empty());

    ASSERT_TRUE(Logon(client, "Guest", "", 7).success);
    TakeEvents(s.drivers);
    client.Close();
    events = WaitForEvents(s.drivers, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message.rfind("User logged off, time online ", 0), 0u);
}

// A link that never logged on acts as the guest while guest logon is
// allowed, with no rights otherwise.
TEST(ClientReqLogon, LinkWithoutUserHasGuestRightsOnlyWhileGuestIsAllowed)
{
    struct Case {
        bool guest;
        char const* access;
    };
    Case const cases[] = {{true, "Guest\r\nWorld=Refresh"}, {false, "\r\nWorld=None"}};
    for (Case const& c : cases) {
        LogonServer s({}, nullptr, true, c.guest);
        ASSERT_TRUE(s.started);
        FramingClient client;
        ASSERT_TRUE(Open(client, s.Port(), false));
        EXPECT_EQ(QueryAccess(client), c.access);
    }
}

// Test Link Mode and Test Work Queue run for a client holding Configure in
// zone A (or the world) and close the link of any other.
TEST(ClientReqLogon, TestRequestsNeedConfigureInZoneA)
{
    struct Case {
        char const* name;
        uint32_t world;
        uint32_t zone;
        uint32_t zoneRights;
        bool runs;
    };
    Case const cases[] = {
        {"refresh only", Rights::Refresh, 0, 0, false},
        {"configure in zone B", Rights::Refresh, 1, Rights::Configure, false},
        {"configure in zone A", Rights::Refresh, 0, Rights::Configure, true},
        {"configure in the world", Rights::Configure, 0, 0, true},
    };
    struct Request {
        uint16_t type;
        Bytes body;
    };
    Request const requests[] = {{4, {6}}, {10, {0, 0, 0, 0}}};
    for (Case const& c : cases) {
        for (Request const& request : requests) {
            SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(request.type));
            ServerHarness harness;
            ASSERT_TRUE(harness.started);
            harness.GrantLinksWithoutUser(c.world);
            harness.server.GetSecuritySettings().UpdateUserZoneRights(GuestIdentity(), c.zone, c.zoneRights);
            FramingClient client;
            ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
            ASSERT_TRUE(client.SendRequest(2, request.type, request.body));
            Frame reply;
            int keepAlives = 0;
            if (c.runs) {
                ASSERT_EQ(client.ReadReply(reply, 2, keepAlives), ReadStatus::Ok);
                EXPECT_EQ(reply.type, request.type);
            } else {
                ReadStatus const end = client.WaitClosed();
                EXPECT_TRUE(end == ReadStatus::Closed || end == ReadStatus::Reset);
                EXPECT_TRUE(harness.log.WaitFor("needs the Configure right in zone A")) << harness.log.All();
            }
        }
    }
}

// After the rights file changes, a logged-on user's rights come from the
// token again and a link without a user follows the guest setting.
TEST_F(ClientReqLogonWithPam, SecurityChangeRecomputesTheRights)
{
    ZVTestPamAccount const& account = *m_pAccount;
    LogonServer s({}, &account, true, true);
    ASSERT_TRUE(s.started);
    FramingClient user;
    FramingClient nobody;
    ASSERT_TRUE(Open(user, s.Port(), true));
    ASSERT_TRUE(Open(nobody, s.Port(), false));
    ASSERT_TRUE(Logon(user, account.m_User, account.m_Password).success);
    EXPECT_EQ(QueryAccess(user), account.m_User + "\r\nWorld=Refresh+Write, ZoneB=Force");
    EXPECT_EQ(QueryAccess(nobody), "Guest\r\nWorld=Refresh");

    // The user gets Full; the guest goes, so guest logon is no longer allowed.
    CSecuritySettings changed;
    changed.AddNewUser(Identity(UserIdentityType::User, account.m_User), Rights::Full);
    ASSERT_TRUE(changed.SaveTextFile(
        CZVFilePath(s.server->GetSecurityFolder() + "/" + CSecuritySettings::FileName), nullptr));
    s.server->ProcessChangeInSecuritySettings();
    EXPECT_EQ(s.server->GetServerAuthMethods() & CServer::AuthGuest, 0);
    // The server posts to the native server it runs; these links are on the
    // test server.
    std::list<CZVTcpServerLink*> links;
    s.tcp.GetAllLinks(links);
    for (CZVTcpServerLink* link : links) {
        s.tcp.PostLinkMessage(new CClientLinkMessageSecurityChange(link->GetLinkId()));
        link->Release();
    }
    ASSERT_TRUE(s.log.WaitForCount("Security settings changed", 2));
    EXPECT_EQ(QueryAccess(user, 5), account.m_User + "\r\nWorld=Full");
    EXPECT_EQ(QueryAccess(nobody, 5), "\r\nWorld=None");
}

// With argument 5 the failed-logon event has the password field, masked; no
// log file and no event-log file holds a password, whatever the log levels.
TEST_F(ClientReqLogonWithPam, PasswordsReachNeitherLogFilesNorEvents)
{
    ZVTestPamAccount const& account = *m_pAccount;
    ServerOnFolder s({"-recordfailedpassword", "-allow-cleartext-logon", "-loglevel", "9", "-driverloglevel", "9"},
                     true);
    ZVUserAuthentication& pam = s.server->GetUserAuthenticationAPI();
    ASSERT_TRUE(pam.SetServiceName(account.m_Service.c_str()));
    ASSERT_TRUE(pam.InitialiseUserAuthentication(&s.log));
    s.server->SetUserAuthenticationAvailableForTest(true);
    ASSERT_TRUE(s.server->StartServer());
    {
        FramingClient client;
        ASSERT_TRUE(Open(client, s.server->GetNativeServer()->GetPort(), false));
        EXPECT_FALSE(Logon(client, account.m_User, account.m_Password + "-wrong", 2).success);
        EXPECT_TRUE(Logon(client, account.m_User, account.m_Password, 3).success);
    }
    s.server->StopAndDeleteServer();
    s.server->CloseServerLogFile();

    bool masked = false;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(s.dir.File("root"))) {
        if (!entry.is_regular_file())
            continue;
        std::string const content = ZVTestReadFile(entry.path().string());
        EXPECT_EQ(content.find(account.m_Password), std::string::npos) << entry.path();
        if (entry.path().string().rfind(s.server->GetEventLogFolder(), 0) == 0)
            masked = masked || content.find("Password '********'") != std::string::npos;
    }
    EXPECT_TRUE(masked) << "no masked failed-logon event in the event log";
}

// Logons on links of two worker threads at the same time each succeed.
TEST_F(ClientReqLogonWithPam, LogonsOnTwoWorkerThreadsAtOnce)
{
    ZVTestPamAccount const& account = *m_pAccount;
    LogonServer s({}, &account, true, false, 1);
    ASSERT_TRUE(s.started);
    constexpr int Rounds = 4;
    int succeeded[2] = {0, 0};
    auto const run = [&](int index) {
        FramingClient client;
        if (!Open(client, s.Port(), true))
            return;
        for (int round = 0; round < Rounds; ++round)
            succeeded[index] += Logon(client, account.m_User, account.m_Password, 2 + round).success ? 1 : 0;
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(succeeded[0], Rounds);
    EXPECT_EQ(succeeded[1], Rounds);
}

} // namespace ZV_TEST_FILE_ID
