// Two hosts as a main/standby pair, as an operator runs them: each on its
// own root and port on 127.0.0.1, partners of each other (or one with a
// mistyped partner port), sharing a pass phrase and a certificate. What
// decides which one is main when they meet: the confirmed work each holds
// (counted only from changes made), then which one serves; a standby on
// its partner's link stays standby while the transfers arrive.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DataSubscriptionClient.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ValueQualityStatus.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestPartnerRelay.h"
#include "ZVTestReopeningFlood.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

constexpr char kPlant[] = "TagDatabase Version:=378;\n"
                          "FOLDER \"Plant\";\n"
                          "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n"
                          "END_FOLDER\n"
                          "End_TagDatabase\n";

// A guest's WriteValue of value to the tag; true when the host confirmed it.
bool GuestWrites(std::string const& root, int port, char const* tag, double value)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    CValue const argument(value);
    ServerReqTagCommand write(tag, "WriteValue", 1, &argument);
    EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
    return write.RequestSucceeded();
}

double ReadLevel(std::string const& root, int port)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty("Plant.Level", nullptr, 0);
    auto values = ZVTestPollSubscription(client.Link(), subscription);
    return values.count(id) != 0 ? values[id].m_Value.GetLREAL() : -1.0;
}

// The last state a server's log names: the last "New State '<letters>'".
// Searched from the end without a regular expression: the waits below call
// it every 50 ms on both logs, and std::regex, compiled into the sanitized
// test at -O0, kept a core busy for the whole wait.
std::string LastState(std::string const& root)
{
    std::string const log = ZVTestServerLog(root);
    std::string const prefix = "New State '";
    for (size_t at = log.rfind(prefix); at != std::string::npos;
         at = at == 0 ? std::string::npos : log.rfind(prefix, at - 1)) {
        size_t const begin = at + prefix.size();
        size_t end = begin;
        while (end < log.size() && std::isalpha(static_cast<unsigned char>(log[end])))
            ++end;
        if (end > begin && end < log.size() && log[end] == '\'')
            return log.substr(begin, end - begin);
    }
    return {};
}

bool IsMain(std::string const& state)
{
    return state.rfind("Main", 0) == 0;
}

// Two roots, a and b, holding the same certificate and password key (each
// the other's partner certificate), and the pass-phrase file.
struct PairRoots {
    ZVTestTempDir dir;
    std::string program = HostWith(dir, {"driver_base"});
    std::string a = dir.File("a");
    std::string b = dir.File("b");
    std::string phrase = dir.File("phrase");
    int portA = ZVTestFreePort();
    int portB = ZVTestFreePort();
    // A port nothing listens on: a mistyped partner port.
    int nowhere = ZVTestFreePort();
    RunningHost hostA;
    RunningHost hostB;

    PairRoots()
    {
        fs::create_directories(dir.File("defaults"));
        ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), kPlant);
        ZVTestWriteFile(phrase, "two of a kind\n");
        fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
    }
    ~PairRoots()
    {
        if (hostA.port != 0)
            hostA.Stop();
        if (hostB.port != 0)
            hostB.Stop();
    }
    // The root with the plant's configuration, written by a guest to value
    // when value is not negative, then stopped (its certificate made).
    void Plant(std::string const& root, double value, bool newInstall = true)
    {
        fs::create_directories(root + "/Security");
        ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
        RunningHost host;
        std::vector<std::string> extra {"-guest"};
        if (newInstall)
            extra.insert(extra.end(), {"-newinstall", "-defaults", dir.File("defaults")});
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, extra))) << host.error;
        if (value >= 0)
            EXPECT_TRUE(GuestWrites(root, host.port, "Plant.Level", value));
        EXPECT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
    }
    // a planted with value (see Plant) and b a copy of it, neither's log
    // holding more than its next run's.
    void PlantAAndCopyToB(double value)
    {
        ASSERT_NO_FATAL_FAILURE(Plant(a, value));
        fs::copy(a, b, fs::copy_options::recursive);
        ClearLogs(a);
        ClearLogs(b);
    }
    // b gets a's certificate and password key (over what it had).
    void ShareKeys()
    {
        fs::create_directories(b + "/Server");
        fs::create_directories(b + "/Security");
        fs::copy(a + "/Server/Certificates", b + "/Server/Certificates",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(a + "/Security/SecureFieldKey.zvdat", b + "/Security/SecureFieldKey.zvdat",
                      fs::copy_options::overwrite_existing);
        ZVTestWriteFile(b + "/Security/user-rights.conf", "Guest: World=Full;\n");
    }
    std::vector<std::string> Line(std::string const& root, int port, int partnerPort)
    {
        return {program, "-folder", root, "-port", std::to_string(port), "-pamfolder", dir.File("pam"), "-guest",
                "-partner", "localhost", "-partnerport", std::to_string(partnerPort), "-passphrase-file", phrase,
                "-partner-certificate", a + "/Server/Certificates/ZVServer.cer"};
    }
    bool StartA(int partnerPort, std::vector<std::string> const& extra = {})
    {
        std::vector<std::string> line = Line(a, portA, partnerPort);
        line.insert(line.end(), extra.begin(), extra.end());
        return hostA.Start(line);
    }
    bool StartB(int partnerPort) { return hostB.Start(Line(b, portB, partnerPort)); }
    // Waits until the condition on the two last states holds (bounded).
    bool WaitForStates(bool (*done)(std::string const&, std::string const&), int seconds = 90)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done(LastState(a), LastState(b))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Waits until the log of root holds the text (bounded).
    static bool WaitForLog(std::string const& root, std::string const& text, int seconds = 90)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (ZVTestServerLog(root).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    std::string Logs() { return "a:\n" + ZVTestServerLog(a) + "\nb:\n" + ZVTestServerLog(b); }
    // The logs of a root that does not run: its next run's log alone.
    static void ClearLogs(std::string const& root)
    {
        if (fs::exists(root + "/Logs"))
            for (auto const& entry : fs::directory_iterator(root + "/Logs"))
                fs::remove_all(entry.path());
    }
};

bool ASynchronisesB(std::string const& a, std::string const& b)
{
    return a == "MainWithStandbyTransferring" && b == "StandbySynchronised";
}

bool BSynchronisesA(std::string const& a, std::string const& b)
{
    return b == "MainWithStandbyTransferring" && a == "StandbySynchronised";
}

bool OneSynchronisesTheOther(std::string const& a, std::string const& b)
{
    return ASynchronisesB(a, b) || BSynchronisesA(a, b);
}

// The main A confirmed 222 while B was down; B comes back from an older
// copy of the root with a mistyped partner port and goes main on its own
// files (where, when asked, clients' writes are refused: a tag that does
// not exist). Up to the point where A reaches B.
void MeetAServerOnAMistypedPort(PairRoots& pair, int refusedWrites)
{
    ASSERT_NO_FATAL_FAILURE(pair.PlantAAndCopyToB(111));
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", 222));

    ASSERT_TRUE(pair.StartB(pair.nowhere)) << pair.hostB.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "New State 'MainWithoutStandby'")) << pair.Logs();
    // Before A reaches B (A's first retry is 10 s after its first try).
    for (int i = 0; i < refusedWrites; ++i)
        EXPECT_FALSE(GuestWrites(pair.b, pair.portB, "Plant.Missing", 1000 + i));
    EXPECT_EQ(LastState(pair.a).rfind("MainWithoutStandby", 0), 0u) << pair.Logs();
}

// Refused requests change nothing and count no work: when A reaches B, A
// (holding the newer confirmed work) stays main and B is synchronised over
// A's link.
TEST(HostPair, RefusedRequestsCountNoConfirmedWork)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(MeetAServerOnAMistypedPort(pair, 5));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    EXPECT_EQ(ReadLevel(pair.a, pair.portA), 222.0);
    EXPECT_EQ(ZVTestServerLog(pair.a).find("Lost two active servers resolution"), std::string::npos) << pair.Logs();
}

// B, synchronised over A's link, tries its own (mistyped) address of A on
// its poll 10 s later and is refused: B says so once and stays standby
// while A's transfers arrive.
TEST(HostPair, AStandbyOnItsPartnersLinkStaysStandbyWhenItsOwnLinkFails)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(MeetAServerOnAMistypedPort(pair, 0));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "does not answer")) << pair.Logs();
    std::string const logB = ZVTestServerLog(pair.b);
    EXPECT_EQ(logB.find("take over"), std::string::npos) << pair.Logs();
    EXPECT_EQ(LastState(pair.b), "StandbySynchronised") << pair.Logs();
    EXPECT_TRUE(IsMain(LastState(pair.a))) << pair.Logs();
    EXPECT_EQ(ReadLevel(pair.b, pair.portB), 222.0);
}

// A stopped first holding 111; B took over and confirmed 222, then
// stopped; both start at the same moment (services after a power cycle).
// Whichever reaches the other first, B holds the newer work and is main;
// A is synchronised with 222.
TEST(HostPair, BothStartedAtOnceTheNewerWorkIsMain)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(pair.Plant(pair.a, 111));
    fs::copy(pair.a, pair.b, fs::copy_options::recursive);
    PairRoots::ClearLogs(pair.b);
    // B alone (its partner not running) confirms 222 as main.
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 222));
    EXPECT_EQ(pair.hostB.Stop(), 0);
    pair.hostB.port = 0;
    fs::remove(pair.b + "/scada-host.lock");
    PairRoots::ClearLogs(pair.a);
    PairRoots::ClearLogs(pair.b);

    std::thread startB([&] { EXPECT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error; });
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    startB.join();
    ASSERT_TRUE(pair.WaitForStates(BSynchronisesA)) << pair.Logs();
    EXPECT_EQ(ReadLevel(pair.b, pair.portB), 222.0);
}

// A from a new installation, confirmed nothing yet (generation 0, as every
// root of an older build until its first change); B a blank root started
// with a mistyped partner port. At the same work, the running main A keeps
// the pair, and B, which serves an empty tree, is synchronised from it.
TEST(HostPair, AtEqualWorkTheRunningMainKeepsThePair)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(pair.Plant(pair.a, -1));
    ASSERT_NO_FATAL_FAILURE(pair.Plant(pair.b, -1, false));
    pair.ShareKeys();
    PairRoots::ClearLogs(pair.a);
    PairRoots::ClearLogs(pair.b);
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(pair.StartB(pair.nowhere)) << pair.hostB.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    EXPECT_EQ(ReadLevel(pair.a, pair.portA), 42.0);
    EXPECT_EQ(ReadLevel(pair.b, pair.portB), 42.0);
}

// The main A's native port is held at its limit of links that have not
// logged on by idle links from 16 addresses, reopened as A closes them.
// B, started then, is not refused by A: it finds A as main and is
// synchronised, and never goes main itself.
TEST(HostPair, APortFullOfIdleLinksStillTakesTheStandby)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(pair.PlantAAndCopyToB(111));
    ASSERT_TRUE(pair.StartA(pair.portB, {"-links-before-logon", "96", "-links-before-logon-per-address", "8"}))
        << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ZVTestReopeningFlood flood({static_cast<unsigned short>(pair.portA)}, 16, 8);
    ASSERT_TRUE(flood.WaitUntilTurnedAway()) << flood.Connections() << " connections";
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "links have not logged on (limit 96): closing the oldest"))
        << pair.Logs();

    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    std::string const logB = ZVTestServerLog(pair.b);
    EXPECT_EQ(logB.find("New State 'Main"), std::string::npos) << pair.Logs();
    std::string const logA = ZVTestServerLog(pair.a);
    EXPECT_EQ(logA.find("Refusing connections from 127.0.0.1"), std::string::npos) << pair.Logs();
    EXPECT_EQ(logA.find("Refusing connections from ::1"), std::string::npos) << pair.Logs();
    EXPECT_EQ(ReadLevel(pair.b, pair.portB), 111.0);
}

// A's link to its synchronised standby B (through a relay) ends, and the
// relay refuses A's new links for a while: A, main alone, confirms 333.
// Then the relay passes again and A is stopped in order (SIGTERM) before
// its reconnect timer: A links B again and hands it 333 before it exits,
// and B takes over with it (before, A exited at once: B, told by A on its
// own link that A was main, waited to be synchronised and took no
// take-over, or took over without 333).
TEST(HostPair, AnOrderlyStopRightAfterTheStandbysLinkEndedHandsOver)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(pair.PlantAAndCopyToB(111));
    ZVTestPartnerRelay toB(static_cast<unsigned short>(pair.portB));
    ASSERT_NE(toB.Port(), 0);
    ASSERT_TRUE(pair.StartA(toB.Port())) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();

    toB.DropExisting(true);
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "'MainWithStandbyTransferring' -> New State 'MainWithoutStandby'"))
        << pair.Logs();
    ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", 333));
    toB.Accept();
    EXPECT_EQ(pair.hostA.Stop(), 0);
    pair.hostA.port = 0;
    std::string const logA = ZVTestServerLog(pair.a);
    EXPECT_NE(logA.find("completed before the stop"), std::string::npos) << pair.Logs();
    // B takes over, or says why it does not.
    auto decided = [](std::string const&, std::string const& b) {
        return IsMain(b) || b == "StandbyWaitForMain";
    };
    ASSERT_TRUE(pair.WaitForStates(decided)) << pair.Logs();
    ASSERT_TRUE(IsMain(LastState(pair.b))) << pair.Logs();
    EXPECT_EQ(ReadLevel(pair.b, pair.portB), 333.0);
}

}  // namespace ZV_TEST_FILE_ID
