// Two hosts as a main/standby pair, as an operator runs them: each on its
// own root and port on 127.0.0.1, partners of each other (or one with a
// mistyped partner port), sharing a pass phrase and a certificate. What
// decides which one is main when they meet: the confirmed work each did
// since they parted (counted only from changes made), decided once and
// applied by both, the loser's changes kept aside in split files (served
// by a copy of its root made as the guide says); then which one serves. A
// server whose address of its partner is mistyped links to the port the
// partner tells it; a stop hands over on a new link when its last
// transfer loses its link.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataSubscriptionClient.h"
#include "GuideShell.h"
#include "HostAlarmAck.h"
#include "HostDataTableText.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReq.h"
#include "ServerReqTagCommand.h"
#include "ValueQualityStatus.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestPartnerRelay.h"
#include "ZVTestReopeningFlood.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

// The plant: a level, its alarm and a data table (Name, Qty) of one row.
std::string PlantText()
{
    return "TagDatabase Version:=378;\n"
           "FOLDER \"Plant\";\n"
           "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n"
           "    AlarmTagAnalogLevel \"LevelAlarm\" SourceTag:='.Level' HighLimit:=900 HighSeverity:=500;\n" +
           host_tables::NameQtyTableTag("Batches", {{"planted", 1}}) +
           "END_FOLDER\n"
           "End_TagDatabase\n";
}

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

bool GuestAcknowledgesTheFirstInstance(std::string const& root, int port)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    // The instance that has never been active: answered OK, and it changes
    // nothing.
    host_alarms::AckCondition ack("Plant.LevelAlarm", "AnalogLevel", 0, 0, "seen");
    EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(&ack)) << client.Log();
    return ack.m_Code == 0;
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
        ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), PlantText());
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
        while (!done(LastPairState(a), LastPairState(b))) {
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
        while (!ZVTestContains(ZVTestServerLog(root), text)) {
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
// A planted with 111 and B its copy; A's partner link goes through toB (a
// relay to B's port); B is started once A is main and synchronised.
void StartSynchronisedThroughRelay(PairRoots& pair, ZVTestPartnerRelay& toB)
{
    ASSERT_NO_FATAL_FAILURE(pair.PlantAAndCopyToB(111));
    ASSERT_NE(toB.Port(), 0);
    ASSERT_TRUE(pair.StartA(toB.Port())) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
}

// A process held stopped (SIGSTOP) for a scope: while B starts and is
// written to, so that A reaches B only afterwards, however slowly B starts
// on a busy machine.
struct HeldStopped {
    ZVTestProcess& process;
    explicit HeldStopped(ZVTestProcess& p) : process(p) { process.Signal(SIGSTOP); }
    ~HeldStopped() { process.Signal(SIGCONT); }
};

// B started alone (its partner port mistyped), main on its own files.
void StartBAlone(PairRoots& pair)
{
    ASSERT_TRUE(pair.StartB(pair.nowhere)) << pair.hostB.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "New State 'MainWithoutStandby'")) << pair.Logs();
}

void MeetAServerOnAMistypedPort(PairRoots& pair, int refusedWrites)
{
    ASSERT_NO_FATAL_FAILURE(pair.PlantAAndCopyToB(111));
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", 222));
    HeldStopped const frozenA(pair.hostA.process);
    ASSERT_NO_FATAL_FAILURE(StartBAlone(pair));
    for (int i = 0; i < refusedWrites; ++i)
        EXPECT_FALSE(GuestWrites(pair.b, pair.portB, "Plant.Missing", 1000 + i));
    EXPECT_EQ(LastPairState(pair.a).rfind("MainWithoutStandby", 0), 0u) << pair.Logs();
}

// B's own link to the port A told it stands: B said where A listens and
// connected after that.
void WaitForOwnLinkToTheToldPort(PairRoots& pair)
{
    std::string const linked = "listens on port";
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, linked, 30)) << pair.Logs();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::string const log = ZVTestServerLog(pair.b);
        if (log.find("partner connected", log.find(linked)) != std::string::npos)
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << pair.Logs();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Refused requests change nothing and count no work: when A reaches B, A
// (holding the newer confirmed work) stays main and B is synchronised over
// A's link.
TEST(HostPair, RefusedRequestsCountNoConfirmedWork)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(MeetAServerOnAMistypedPort(pair, 5));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 222.0);
    EXPECT_EQ(ZVTestServerLog(pair.a).find("Lost two active servers resolution"), std::string::npos) << pair.Logs();
}

// B, synchronised over A's link, tries its own (mistyped) address of A and
// is refused: B says so once, links to the port A told it, and stays
// standby while A's transfers arrive. Its clients' writes then pass to A,
// as a standby's on the right port do (before, every one was refused as
// the database does not run).
TEST(HostPair, AStandbyOnItsPartnersLinkStaysStandbyWhenItsOwnLinkFails)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(MeetAServerOnAMistypedPort(pair, 0));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "does not answer")) << pair.Logs();
    std::string const logB = ZVTestServerLog(pair.b);
    EXPECT_EQ(logB.find("take over"), std::string::npos) << pair.Logs();
    EXPECT_EQ(LastPairState(pair.b), "StandbySynchronised") << pair.Logs();
    EXPECT_TRUE(IsMain(LastPairState(pair.a))) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.portB), 222.0);
    // Passed on once B's own link to A stands: B links to the port A told
    // it and says so.
    ASSERT_NO_FATAL_FAILURE(WaitForOwnLinkToTheToldPort(pair));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    EXPECT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 555)) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 555.0);
}

// Resets the connections this machine's processes made to the port (their
// client sides; the server sides see a reset), as a path that resets one
// connection does. Needs root (the kernel's socket destruction).
bool ResetConnectionsToPort(int port)
{
    std::string const command =
        "ss -K -t state established dst 127.0.0.1 dport = :" + std::to_string(port) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// B, on a mistyped partner port, is synchronised over A's link and has its
// own link to the port A told it. That link alone is reset while A's
// transfers go on arriving on A's link: B links to the told port again and
// stays standby (before, B's new link went to the mistyped port, was
// refused, and B took over while A's transfers still arrived: two mains).
TEST(HostPair, AStandbyWhoseOwnLinkIsResetStaysStandbyWhileTheMainsTransfersArrive)
{
    if (geteuid() != 0 || !ZVTestProcess::FindProgram("ss"))
        GTEST_SKIP() << "resetting another process's connection needs root and ss";
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(MeetAServerOnAMistypedPort(pair, 0));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    ASSERT_NO_FATAL_FAILURE(WaitForOwnLinkToTheToldPort(pair));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();

    std::size_t const before = ZVTestServerLog(pair.b).size();
    ASSERT_TRUE(ResetConnectionsToPort(pair.portA));
    // B notices (a kernel without socket destruction resets nothing) and
    // decides: it takes over, or A answers its new link.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string since;
    for (;;) {
        since = ZVTestServerLog(pair.b).substr(before);
        if (since.find(": take over") != std::string::npos ||
            since.find("The main server answers on a new link") != std::string::npos)
            break;
        if (since.find("try a new link before taking over") == std::string::npos &&
            std::chrono::steady_clock::now() > deadline - std::chrono::seconds(20))
            GTEST_SKIP() << "ss -K did not reset B's link";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << pair.Logs();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(since.find(": take over"), std::string::npos) << pair.Logs();
    EXPECT_EQ(since.find("New State 'Main"), std::string::npos) << pair.Logs();
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    EXPECT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 555)) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 555.0);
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
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.portB), 222.0);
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
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 42.0);
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.portB), 42.0);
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
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.portB), 111.0);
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
    ZVTestPartnerRelay toB(static_cast<unsigned short>(pair.portB));
    ASSERT_NO_FATAL_FAILURE(StartSynchronisedThroughRelay(pair, toB));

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
    ASSERT_TRUE(IsMain(LastPairState(pair.b))) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.portB), 333.0);
}


// Stops a host of the pair in order and frees its root for the next start.
void StopHost(RunningHost& host, std::string const& root)
{
    EXPECT_EQ(host.Stop(), 0);
    host.port = 0;
    fs::remove(root + "/scada-host.lock");
}

// The files a server kept aside at a split (Configuration/Split-*) that
// its log (since it was cleared) names.
std::vector<std::string> SplitFiles(std::string const& root)
{
    std::string const log = ZVTestServerLog(root);
    std::vector<std::string> named;
    for (std::string const& file : FilesStartingWith(root + "/Configuration", "Split-"))
        if (log.find("kept aside as '" + file + "'") != std::string::npos)
            named.push_back(file);
    return named;
}

// True when the file holds the value as the data file stores a double.
bool FileHoldsDouble(std::string const& path, double value)
{
    std::string const bytes(reinterpret_cast<char const*>(&value), sizeof value);
    return Read(path).find(bytes) != std::string::npos;
}

// A guest's INSERT of the row (name, quantity) into Plant.Batches; true when
// the host confirmed it.
bool GuestInsertsRow(std::string const& root, int port, std::string const& name, int quantity)
{
    host_tables::SqlOutcome const insert =
        host_tables::GuestRunsSql(root, port, "INSERT INTO DatabaseTable.Batches (Name, Qty) VALUES ('" + name +
                                                  "', " + std::to_string(quantity) + ")");
    EXPECT_TRUE(insert.ok && insert.modified == 1) << insert.messages;
    return insert.ok && insert.modified == 1;
}

// A (planted with 111, B a copy of it) main, B its synchronised standby;
// then B is stopped, A left running alone.
void ASynchronisesBThenBStops(PairRoots& pair)
{
    ASSERT_NO_FATAL_FAILURE(pair.PlantAAndCopyToB(111));
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    StopHost(pair.hostB, pair.b);
}

// A main, B its synchronised standby; B is stopped, A confirms 333 (or the
// values given, then an INSERT of each row given into Plant.Batches) and is
// stopped; B is started alone (its partner not running) and goes main on
// what A had sent it. The two servers' work parted at B's last transfer.
void PartAfterATransfer(PairRoots& pair, std::vector<double> const& confirmedByA = {333},
                        std::vector<std::string> const& rowsByA = {})
{
    ASSERT_NO_FATAL_FAILURE(ASynchronisesBThenBStops(pair));
    for (double value : confirmedByA)
        ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", value));
    for (std::string const& row : rowsByA)
        ASSERT_TRUE(GuestInsertsRow(pair.a, pair.portA, row, 3));
    StopHost(pair.hostA, pair.a);
    PairRoots::ClearLogs(pair.a);
    PairRoots::ClearLogs(pair.b);
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "New State 'MainWithoutStandby'")) << pair.Logs();
}

// A main, B synchronised with 222 and then 333 (the last transfer between
// them at A's generation 2); B crashes, and its files are still those saved
// before any transfer reached it (generation 0, as a crash before its 30-s
// save leaves them). A confirms 444 alone. B starts alone (its partner
// address mistyped) and confirms 555 and 666 on its old files: its
// generation reaches 2 again, but with changes A never had. When A reaches
// B, the two remember different last transfers: the earlier one (the point
// both are known to share) counts, so both moved since it, A with more
// changes keeps the pair and B's two are kept aside in its split files
// (before, the later point counted, B seemed to have done nothing since,
// and 555 and 666 were overwritten without a trace).
TEST(HostPair, ChangesOnFilesOlderThanTheLastTransferAreKeptAside)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(pair.PlantAAndCopyToB(-1));
    std::string const older = pair.dir.File("b-configuration");
    fs::copy(pair.b + "/Configuration", older, fs::copy_options::recursive);
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    for (double value : {222.0, 333.0}) {
        ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", value));
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GuestReadsLevel(pair.b, pair.portB) != value) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << pair.Logs();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    pair.hostB.process.Kill();
    pair.hostB.port = 0;
    fs::remove(pair.b + "/scada-host.lock");
    fs::remove_all(pair.b + "/Configuration");
    fs::copy(older, pair.b + "/Configuration", fs::copy_options::recursive);
    PairRoots::ClearLogs(pair.b);
    ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", 444)) << pair.Logs();

    {
        HeldStopped const frozenA(pair.hostA.process);
        ASSERT_NO_FATAL_FAILURE(StartBAlone(pair));
        ASSERT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 555)) << pair.Logs();
        ASSERT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 666)) << pair.Logs();
    }
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 444.0);
    bool kept = false;
    for (std::string const& file : SplitFiles(pair.b))
        kept = kept || FileHoldsDouble(file, 666);
    EXPECT_TRUE(kept) << pair.Logs();
    EXPECT_NE(ZVTestServerLog(pair.b).find("2 change(s) confirmed here since the two parted"), std::string::npos)
        << pair.Logs();
}

// After PartAfterATransfer, B confirms 444: both servers did work since
// they parted. When A starts and meets B, one of them keeps the pair and
// the other's change is kept aside in a split file its log names, never
// overwritten silently.
TEST(HostPair, WorkDoneOnBothSidesSinceTheyPartedIsKeptAside)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(PartAfterATransfer(pair));
    ASSERT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 444));
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(pair.WaitForStates(OneSynchronisesTheOther)) << pair.Logs();

    // Each kept the other's change or its own: the main holds one value,
    // the loser's split file the other, and both logs say so.
    bool const bKeeps = BSynchronisesA(LastPairState(pair.a), LastPairState(pair.b));
    std::string const& loser = bKeeps ? pair.a : pair.b;
    std::string const& winner = bKeeps ? pair.b : pair.a;
    double const kept = bKeeps ? 444 : 333;
    double const asideValue = bKeeps ? 333 : 444;
    EXPECT_EQ(GuestReadsLevel(winner, winner == pair.a ? pair.portA : pair.portB), kept);
    std::vector<std::string> const aside = SplitFiles(loser);
    ASSERT_FALSE(aside.empty()) << pair.Logs();
    bool held = false;
    for (std::string const& file : aside) {
        EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        held = held || FileHoldsDouble(file, asideValue);
    }
    EXPECT_TRUE(held) << pair.Logs();
    EXPECT_NE(ZVTestServerLog(loser).find("1 change(s) confirmed here since the two parted"), std::string::npos)
        << pair.Logs();
    EXPECT_NE(ZVTestServerLog(winner).find("the partner's 1 change(s) confirmed since the two parted"),
              std::string::npos)
        << pair.Logs();
    for (std::string const& file : SplitFiles(winner))
        ADD_FAILURE() << "the winner kept " << file << " aside\n" << pair.Logs();
}


// What a copy of B's root made by the guide's split block serves: the block
// run with the name of the kept files that B's log gives last, the copy
// started alone on a port of its own, its Level and its rows of Plant.Batches
// read, the copy stopped.
struct SplitCopy {
    double level = -1.0;
    std::vector<std::string> rows;
};

void ServeBsKeptWorkTheGuidesWay(PairRoots& pair, SplitCopy& served)
{
    std::string const logB = ZVTestServerLog(pair.b);
    std::regex const without(R"(without '(Split-from-\d+-to-\d+(-\d+)?)-')");
    std::string name;
    for (std::sregex_iterator match(logB.begin(), logB.end(), without), end; match != end; ++match)
        name = (*match)[1].str();
    ASSERT_FALSE(name.empty()) << pair.Logs();
    std::string const block = guide_shell::GuideShellBlockHolding("kept=Split-from-");
    ASSERT_FALSE(block.empty());
    std::string const followed =
        std::regex_replace(block, std::regex(R"(kept=Split-from-\d+-to-\d+)"), "kept=" + name);
    std::map<std::string, int> ports;
    guide_shell::ShellPlace const place {pair.dir.Path(), pair.dir.Path(), {"-guest"}, true};
    guide_shell::GuideShellRun shell;
    ASSERT_TRUE(shell.Start(followed, place, ports, pair.dir.File("bin"))) << followed << shell.Output();
    ASSERT_EQ(ports.size(), 1u) << followed;
    std::string const copy = pair.dir.File("b-split");
    served.level = GuestReadsLevel(copy, ports.begin()->second);
    host_tables::SqlOutcome const rows =
        host_tables::GuestRunsSql(copy, ports.begin()->second, "SELECT Name, Qty FROM DatabaseTable.Batches");
    EXPECT_TRUE(rows.ok) << rows.messages << shell.Output();
    served.rows = rows.rows;
    EXPECT_EQ(shell.Finish(), 0) << shell.Output();
}

// After PartAfterATransfer with A's 333 and 334 and its row 'a', B confirms
// 444 and its row 'b': A, with more changes since they parted, keeps the
// pair and B keeps its work aside. B, now A's standby, saves what A sent
// it (334, in ReceivedData.zvdat, which a start takes before Data.zvdat)
// at its stop, and takes A's rows into its own table file. An operator
// then follows the guide with the name B's log gives: a copy of B's root,
// started alone, serves 444 and B's rows (before, the copy served the
// main's 334, then, with the received file left out, A's rows: the split
// kept no table file); with a name no kept file has, the guide's lines
// make nothing.
TEST(HostPair, ASplitsKeptWorkIsServedTheGuidesWayAfterTheLoserSavedAsStandby)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(PartAfterATransfer(pair, {333, 334}, {"a"}));
    ASSERT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 444));
    ASSERT_TRUE(GuestInsertsRow(pair.b, pair.portB, "b", 4));
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    EXPECT_NE(ZVTestServerLog(pair.b).find("2 change(s) confirmed here since the two parted"), std::string::npos)
        << pair.Logs();
    StopHost(pair.hostB, pair.b);
    ASSERT_TRUE(FileHoldsDouble(pair.b + "/Configuration/ReceivedData.zvdat", 334)) << pair.Logs();
    // The kept tag files, as the others, are the owner's alone.
    size_t keptFiles = 0;
    for (std::string const& kept : FilesStartingWith(pair.b + "/Configuration", "Split-from-1-")) {
        if (!fs::is_directory(kept))
            continue;
        EXPECT_EQ(fs::status(kept).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        for (auto const& entry : fs::recursive_directory_iterator(kept)) {
            keptFiles += entry.is_regular_file() ? 1 : 0;
            EXPECT_EQ(entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
                << entry.path();
        }
    }
    EXPECT_GE(keptFiles, 1u) << pair.Logs();

    // A name no kept file has makes no copy and starts nothing.
    {
        std::string const block = guide_shell::GuideShellBlockHolding("kept=Split-from-");
        ASSERT_FALSE(block.empty());
        std::map<std::string, int> ports;
        guide_shell::ShellPlace const place {pair.dir.Path(), pair.dir.Path(), {"-guest"}, true};
        guide_shell::GuideShellRun mistyped;
        ASSERT_TRUE(mistyped.Start(std::regex_replace(block, std::regex(R"(kept=Split-from-\d+-to-\d+)"),
                                                      "kept=Split-from-0-to-0"),
                                   place, ports, pair.dir.File("bin")))
            << mistyped.Output();
        EXPECT_FALSE(fs::exists(pair.dir.File("b-split"))) << mistyped.Output();
        EXPECT_EQ(mistyped.Output().find("did not start listening"), std::string::npos) << mistyped.Output();
        EXPECT_EQ(mistyped.Finish(), 0) << mistyped.Output();
    }
    SplitCopy served;
    ASSERT_NO_FATAL_FAILURE(ServeBsKeptWorkTheGuidesWay(pair, served));
    EXPECT_EQ(served.level, 444.0);
    EXPECT_EQ(served.rows, (std::vector<std::string> {"'b'|4", "'planted'|1"}));
}

// As above up to B's stop as A's standby: B holds A's values in
// ReceivedData.zvdat and its own 444 in Data.zvdat (a standby never saves
// that file). A is then started again on its files from before that
// meeting (its last transfer with B older than B's, as after a crash
// before its save) and confirms 555 alone; when B starts, the two count
// from A's older point, and B, with fewer changes since, loses again and
// keeps its files aside before it joins (its database not started in this
// run): the guide's copy of that split serves B's own 444, not the main's
// 334 that the received file holds (before, the split kept the received
// file and the guide's block copied it into place, where the start took
// it). B keeps its Logs on another disk through a link: the copy gets a
// Logs folder of its own and B's is left as it was (before, the block
// copied the link, and the copy rewrote B's start summary and appended to
// B's log).
TEST(HostPair, ASplitOfAStandbysFilesIsServedTheGuidesWayWithoutTheReceivedValues)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(PartAfterATransfer(pair, {333, 334}, {"a"}));
    std::string const older = pair.dir.File("a-configuration");
    fs::copy(pair.a + "/Configuration", older, fs::copy_options::recursive);
    ASSERT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 444));
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    StopHost(pair.hostB, pair.b);
    StopHost(pair.hostA, pair.a);
    ASSERT_TRUE(FileHoldsDouble(pair.b + "/Configuration/ReceivedData.zvdat", 334)) << pair.Logs();
    ASSERT_TRUE(FileHoldsDouble(pair.b + "/Configuration/Data.zvdat", 444)) << pair.Logs();

    fs::remove_all(pair.a + "/Configuration");
    fs::copy(older, pair.a + "/Configuration", fs::copy_options::recursive);
    PairRoots::ClearLogs(pair.a);
    // B keeps its logs on another disk, through a link (as the guide allows).
    std::string const logsB = pair.dir.File("b-logs-elsewhere");
    fs::create_directories(logsB);
    fs::remove_all(pair.b + "/Logs");
    fs::create_directory_symlink(logsB, pair.b + "/Logs");
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "New State 'MainWithoutStandby'")) << pair.Logs();
    ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", 555));
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "Split: to read them")) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 555.0);
    StopHost(pair.hostB, pair.b);

    // The copy's logs are its own: B's folder elsewhere is left as B left it.
    std::map<std::string, std::string> logged;
    for (auto const& entry : fs::directory_iterator(logsB))
        logged[entry.path().filename().string()] = ZVTestReadFile(entry.path().string());
    ASSERT_FALSE(logged.empty());
    SplitCopy served;
    ASSERT_NO_FATAL_FAILURE(ServeBsKeptWorkTheGuidesWay(pair, served));
    EXPECT_EQ(served.level, 444.0);
    std::string const copyLogs = pair.dir.File("b-split/Logs");
    EXPECT_FALSE(fs::is_symlink(copyLogs));
    EXPECT_TRUE(fs::exists(copyLogs + "/ServerStartSummary.log"));
    std::map<std::string, std::string> after;
    for (auto const& entry : fs::directory_iterator(logsB))
        after[entry.path().filename().string()] = ZVTestReadFile(entry.path().string());
    EXPECT_TRUE(after == logged) << "B's logs changed by the copy's run";
}

// After PartAfterATransfer, B's clients acknowledge an alarm that has never
// been active, five times: answered OK, they change nothing and count no
// work. When A starts, its 333 (the only change since the two parted) keeps
// the pair and nothing is kept aside.
TEST(HostPair, AcknowledgementsThatChangeNothingCountNoWork)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(PartAfterATransfer(pair));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(GuestAcknowledgesTheFirstInstance(pair.b, pair.portB)) << pair.Logs();
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(pair.WaitForStates(OneSynchronisesTheOther)) << pair.Logs();
    EXPECT_TRUE(ASynchronisesB(LastPairState(pair.a), LastPairState(pair.b))) << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 333.0);
    for (std::string const& root : {pair.a, pair.b})
        for (std::string const& file : SplitFiles(root))
            ADD_FAILURE() << file << " was kept aside\n" << pair.Logs();
}

// A main on the right partner port, B started alone on a mistyped one (both
// main). A is stopped in order before its reconnect timer reached B: its
// stop links B, B steps down for A's newer work, and A hands it everything
// before it exits; B then takes over holding 222 (before, A's stop left B
// demoted with no main).
TEST(HostPair, AnOrderlyStopBeforeMeetingAPartnerOnAMistypedPortLeavesAMain)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(MeetAServerOnAMistypedPort(pair, 0));
    StopHost(pair.hostA, pair.a);
    ASSERT_TRUE(pair.WaitForStates([](std::string const&, std::string const& b) { return IsMain(b); }, 60))
        << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.portB), 222.0);
}

// B, on a mistyped partner port, was synchronised over A's link; A stops in
// order and B takes over, confirming 333. A starts again (right port) and
// joins B: B, whose own address of A does not answer, links to the port A
// told it and synchronises A. A kill -9 of B then leaves A main with 333.
// Before, A went between StandbySynchronising and StandbyWaitForMain, and B's
// crash left no main. B's clients' writes, once it is standby again, pass
// to the main too.
TEST(HostPair, AMainOnAMistypedPortSynchronisesItsStandby)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(MeetAServerOnAMistypedPort(pair, 0));
    ASSERT_TRUE(pair.WaitForStates(ASynchronisesB)) << pair.Logs();
    StopHost(pair.hostA, pair.a);
    ASSERT_TRUE(pair.WaitForStates([](std::string const&, std::string const& b) { return IsMain(b); }, 60))
        << pair.Logs();
    ASSERT_TRUE(GuestWrites(pair.b, pair.portB, "Plant.Level", 333));
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    ASSERT_TRUE(pair.WaitForStates(BSynchronisesA, 60)) << pair.Logs();
    pair.hostB.process.Kill();
    pair.hostB.port = 0;
    ASSERT_TRUE(pair.WaitForStates([](std::string const& a, std::string const&) { return IsMain(a); }, 60))
        << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.a, pair.portA), 333.0);
}

// A's link to its synchronised standby B (through a relay) goes silent, A
// confirms 333 and is stopped in order: its last transfer is held. The link
// then resets while A waits for that transfer (as a reset arriving within
// milliseconds of the stop does): A links B again and hands 333 over on the
// new link before it exits, and B takes over with it (before, A logged that
// the last transfer did not complete and exited, and B took over without
// 333).
TEST(HostPair, AStopWhoseLastTransferLosesItsLinkHandsOverOnANewOne)
{
    PairRoots pair;
    ZVTestPartnerRelay toB(static_cast<unsigned short>(pair.portB));
    ASSERT_NO_FATAL_FAILURE(StartSynchronisedThroughRelay(pair, toB));

    ASSERT_EQ(toB.StallExisting(), 1);
    ASSERT_TRUE(GuestWrites(pair.a, pair.portA, "Plant.Level", 333));
    pair.hostA.process.Signal(SIGTERM);
    ASSERT_TRUE(PairRoots::WaitForLog(pair.a, "Stop: send the standby what it has not been sent", 30)) << pair.Logs();
    toB.DropExisting(false);
    EXPECT_EQ(pair.hostA.process.Wait(kWaitMs), 0);
    pair.hostA.port = 0;
    fs::remove(pair.a + "/scada-host.lock");
    EXPECT_NE(ZVTestServerLog(pair.a).find("completed before the stop"), std::string::npos) << pair.Logs();
    ASSERT_TRUE(pair.WaitForStates([](std::string const&, std::string const& b) { return IsMain(b); }, 60))
        << pair.Logs();
    EXPECT_EQ(GuestReadsLevel(pair.b, pair.portB), 333.0);
}

// After PartAfterATransfer, B's clients write without pause while A starts
// and meets B. Whichever keeps the pair, the decision holds from the
// meeting on: A's 333 and B's last confirmed write are each on the final
// main or in the split file of the server that lost (before, A won the
// count and went main, B kept confirming until A's next authentication 2 s
// later, overtook it and A stepped down: 333 was lost).
TEST(HostPair, AMeetingIsDecidedOnceWhileClientsWrite)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(PartAfterATransfer(pair));
    std::atomic<bool> writing {true};
    std::atomic<double> lastConfirmed {0.0};
    std::thread writer([&] {
        for (double value = 1000; writing; ++value)
            if (GuestWrites(pair.b, pair.portB, "Plant.Level", value))
                lastConfirmed = value;
    });
    ASSERT_TRUE(pair.StartA(pair.portB)) << pair.hostA.error;
    bool const settled = pair.WaitForStates(OneSynchronisesTheOther);
    writing = false;
    writer.join();
    ASSERT_TRUE(settled) << pair.Logs();
    bool const bKeeps = BSynchronisesA(LastPairState(pair.a), LastPairState(pair.b));
    double const level = bKeeps ? GuestReadsLevel(pair.b, pair.portB) : GuestReadsLevel(pair.a, pair.portA);
    // What the loser confirmed since the two parted is in its split file.
    auto keptAside = [](std::string const& root, double value) {
        for (std::string const& file : SplitFiles(root))
            if (FileHoldsDouble(file, value))
                return true;
        return false;
    };
    EXPECT_TRUE(level == 333.0 || keptAside(pair.a, 333.0)) << pair.Logs();
    if (lastConfirmed > 0)
        EXPECT_TRUE(level >= lastConfirmed || keptAside(pair.b, lastConfirmed)) << lastConfirmed << "\n" << pair.Logs();
}

// Files under the folder (at any depth) named name.
std::vector<std::string> FilesNamed(std::string const& folder, std::string const& name)
{
    std::vector<std::string> found;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() == name)
            found.push_back(entry.path().string());
    return found;
}

// A main, B its synchronised standby; B is stopped and A confirms count
// writes of Plant.Level over one link and is stopped; B is started alone
// and goes main on what A had sent it.
void PartAfterManyChangesOfA(PairRoots& pair, int count)
{
    ASSERT_NO_FATAL_FAILURE(ASynchronisesBThenBStops(pair));
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(pair.a, pair.portA)) << client.Log();
        for (int i = 0; i < count; ++i) {
            CValue const argument(static_cast<double>(1000 + i));
            ServerReqTagCommand write("Plant.Level", "WriteValue", 1, &argument);
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
            ASSERT_TRUE(write.RequestSucceeded()) << write.GetErrorText();
        }
    }
    StopHost(pair.hostA, pair.a);
    PairRoots::ClearLogs(pair.a);
    PairRoots::ClearLogs(pair.b);
    ASSERT_TRUE(pair.StartB(pair.portA)) << pair.hostB.error;
    ASSERT_TRUE(PairRoots::WaitForLog(pair.b, "New State 'MainWithoutStandby'")) << pair.Logs();
}

// Test Work Queue (type 10): the host's work queue, which runs the SQL
// statements, sleeps for the milliseconds given, as a slow statement holds
// it.
class HoldWorkQueue : public CServerReq {
public:
    explicit HoldWorkQueue(uint32_t milliseconds) : m_Milliseconds(milliseconds) {}
    uint16_t GetType() const override { return 10; }
    char const* GetTypeName() const override { return "Test Work Queue"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_Milliseconds;
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput&) override
    {
        m_bComplete = true;
        return true;
    }

private:
    uint32_t m_Milliseconds;
};

// After A confirmed 5,000 changes that B lacks, B runs alone and sixteen
// clients of B insert rows into Plant.Batches without pause (their SQL
// queued on B's work queue, which a slow request holds 1.5 s at a time)
// while A starts and meets B; A, with more changes since the two parted, keeps the pair.
// Every row B acknowledged is on A (passed on to A once B is its standby)
// or in the table file B kept aside, and the split A names is one B kept
// (before, B still ran a few INSERTs while it stepped down: acknowledged,
// then in no file, and A named a split file B did not have).
TEST(HostPair, AServerLosingAMeetingConfirmsNothingMore)
{
    PairRoots pair;
    ASSERT_NO_FATAL_FAILURE(PartAfterManyChangesOfA(pair, 5000));
    std::atomic<bool> writing {true};
    std::mutex acknowledgedLock;
    std::vector<std::string> acknowledged;
    auto writer = [&](int number) {
        std::unique_ptr<ZVTestNativeClient> client;
        for (int i = 1; writing && i <= 150; ++i) {
            if (client == nullptr) {
                client = std::make_unique<ZVTestNativeClient>();
                if (!client->ConnectAsGuest(pair.b, pair.portB)) {
                    client.reset();
                    continue;
                }
            }
            std::string const name = "b" + std::to_string(number) + "_" + std::to_string(i) + "x";
            host_tables::SqlOutcome const insert = host_tables::RunSql(
                *client, "INSERT INTO DatabaseTable.Batches (Name, Qty) VALUES ('" + name + "', 7)");
            if (insert.ok) {
                std::lock_guard<std::mutex> lock(acknowledgedLock);
                acknowledged.push_back(name);
            } else if (!insert.answered) {
                client.reset();
            }
        }
    };
    std::vector<std::thread> writers;
    for (int number = 1; number <= 16; ++number)
        writers.emplace_back(writer, number);
    WaitUntil([&] {
        std::lock_guard<std::mutex> lock(acknowledgedLock);
        return acknowledged.size() >= 50;
    });
    std::thread holder([&] {
        ZVTestNativeClient client;
        if (!client.ConnectAsGuest(pair.b, pair.portB))
            return;
        for (bool linked = true; writing && linked;) {
            HoldWorkQueue hold(1500);
            linked = client.Link().ProcessRequestUntilComplete(&hold);
        }
    });
    bool const started = pair.StartA(pair.portB);
    bool const settled = started && pair.WaitForStates(ASynchronisesB);
    writing = false;
    holder.join();
    for (std::thread& thread : writers)
        thread.join();
    ASSERT_TRUE(started) << pair.hostA.error;
    ASSERT_TRUE(settled) << pair.Logs();
    ASSERT_FALSE(acknowledged.empty());

    // The split A names is one B kept.
    std::smatch named;
    std::string const logA = ZVTestServerLog(pair.a);
    ASSERT_TRUE(std::regex_search(logA, named, std::regex(R"(keeps them aside in its Configuration/(Split-from-\d+-to-\d+)-\*)")))
        << pair.Logs();
    EXPECT_FALSE(FilesStartingWith(pair.b + "/Configuration", named[1].str() + "-").empty())
        << named[1].str() << "\n" << pair.Logs();
    // Every acknowledged row: on A, or in a table file B kept aside.
    host_tables::SqlOutcome const onA =
        host_tables::GuestRunsSql(pair.a, pair.portA, "SELECT Name FROM DatabaseTable.Batches");
    ASSERT_TRUE(onA.ok) << onA.messages;
    std::string kept;
    for (std::string const& split : FilesStartingWith(pair.b + "/Configuration", "Split-"))
        if (fs::is_directory(split))
            for (std::string const& file : FilesNamed(split, "Batches~.zvdata"))
                kept += Read(file);
    size_t lost = 0;
    std::string first;
    for (std::string const& name : acknowledged) {
        bool const onMain = std::find(onA.rows.begin(), onA.rows.end(), "'" + name + "'") != onA.rows.end();
        if (!onMain && kept.find(name) == std::string::npos && lost++ == 0)
            first = name;
    }
    EXPECT_EQ(lost, 0u) << lost << " of " << acknowledged.size() << " acknowledged rows are in no file, the first "
                        << first << "\n" << pair.Logs();
}

}  // namespace ZV_TEST_FILE_ID
