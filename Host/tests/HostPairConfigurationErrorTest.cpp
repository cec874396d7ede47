// A pair whose partner check fails (a new key, a clock behind, a pass
// phrase that differs, a partner certificate option that names no
// certificate), as an operator meets it: the cause is named in the logs,
// a server in a configuration error checks again on its own and the pair
// forms once the cause is gone; an option that can never work ends the
// start. And a start whose clock is past the certificate's end: the key
// and certificate it replaces are kept aside, and the log names the clock.
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostPairRoots.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "HostWallClock.h"
#include "ZVTestFileText.h"
#include "ZVTestServerLog.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

bool LogHas(std::string const& root, std::string const& text)
{
    return ZVTestServerLog(root).find(text) != std::string::npos;
}

std::string BothLogs(GuidePair const& pair)
{
    return "a:\n" + ZVTestServerLog(pair.a) + "\nb:\n" + ZVTestServerLog(pair.b);
}

// The standby comes back with a new key (its key removed, as a renewal that
// makes one does): the main refuses it and both logs say why; the standby
// checks again on its own, and once its new certificate is copied to the
// main's -partner-certificate file the pair forms without a restart, and
// the standby takes over when the main is killed (before, it stayed in
// FailOverConfigurationError for good, serving nothing, and nothing took
// over).
TEST(HostPairConfigurationError, AStandbyWithANewKeyJoinsOnceItsCertificateIsCopied)
{
    GuidePair pair;
    ASSERT_NO_FATAL_FAILURE(pair.MakeAndStart(kLevelPlant));
    ASSERT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    fs::remove(pair.b + "/Server/Certificates/ZVServer.key");
    fs::remove(pair.b + "/Server/Certificates/ZVServer.cer");
    fs::remove_all(pair.b + "/Logs");
    ASSERT_TRUE(pair.standby.Start(pair.Line(pair.b, pair.portB, pair.portA))) << pair.standby.error;

    ASSERT_TRUE(WaitUntil([&] { return LogHas(pair.b, "*** Checked again: the partner 'localhost' refused"); }))
        << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.b, "the connecting server's key differs from the certificate the answering server "
                               "holds for it"))
        << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.b, "*** Copy this server's certificate")) << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.a, "refused, result 2: the connecting server's key differs")) << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.a, "copy its new certificate to '" + pair.a + "/partner.cer'")) << BothLogs(pair);

    fs::copy_file(pair.b + "/Server/Certificates/ZVServer.cer", pair.a + "/partner.cer",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(WaitUntil([&] { return MainSynchronisesStandby(pair.a, pair.b); })) << BothLogs(pair);
    pair.main.process.Kill();
    pair.main.port = 0;
    EXPECT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(pair.b)); })) << ZVTestServerLog(pair.b);
}

// A standby whose clock is a day behind refuses the main's certificate as
// not yet valid, and its log names its clock and the certificate's dates;
// once its clock is set right it joins the main on its own (before, it
// stayed in FailOverConfigurationError until restarted).
TEST(HostPairConfigurationError, AStandbyWhoseClockWasBehindJoinsOnceItIsSetRight)
{
    GuidePair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Make(kLevelPlant));
    ASSERT_NO_FATAL_FAILURE(pair.StartMain());
    HostWallClock clockB(pair.dir.File("clock-b"));
    clockB.Set(-86400);
    ASSERT_TRUE(pair.standby.Start(clockB.Around(pair.Line(pair.b, pair.portB, pair.portA)))) << pair.standby.error;
    ASSERT_TRUE(WaitUntil([&] { return LogHas(pair.b, "*** Checked again: the partner 'localhost' answered"); }))
        << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.b, "certificate is not yet valid")) << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.b, "*** It is judged by this machine's clock, which reads ")) << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.b, "*** The partner certificate '" + pair.b + "/partner.cer' is valid from "))
        << BothLogs(pair);
    EXPECT_EQ(LastPairState(pair.b).rfind("Main", 0), std::string::npos) << BothLogs(pair);
    // The refused side names what it can know: its certificate's dates and
    // its own clock.
    EXPECT_TRUE(LogHas(pair.a, "*** This server's certificate is valid from ")) << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.a, ", and this machine's clock reads ")) << BothLogs(pair);

    clockB.Set(0);
    EXPECT_TRUE(WaitUntil([&] { return MainSynchronisesStandby(pair.a, pair.b); })) << BothLogs(pair);
}

// Wrong partner options: a -partner-certificate that cannot be read or
// holds no certificate (the key file named in its place) ends the start
// with exit 2 naming the option; a pass phrase that differs between the two
// is named in both logs, and the standby started again with the right one
// joins.
TEST(HostPairConfigurationError, WrongPartnerOptionsEndTheStartOrAreNamed)
{
    GuidePair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Make(kLevelPlant));
    struct Case {
        std::string certificate;
        char const* message;
    };
    Case const cases[] = {
        {pair.b + "/partner.crt", "Cannot read the certificate file '"},
        {pair.b + "/Server/Certificates/ZVServer.key", "holds no certificate (PEM, \"BEGIN CERTIFICATE\"): it holds a "
                                                       "private key"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> line = pair.Line(pair.b, pair.portB, pair.portA);
        line.back() = c.certificate;
        std::string out;
        EXPECT_EQ(RunBoth(line, out), 2) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("(option '-partner-certificate')"), std::string::npos) << out;
    }

    ASSERT_NO_FATAL_FAILURE(pair.StartMain());
    std::string const otherPhrase = pair.dir.File("other-phrase");
    ZVTestWriteFile(otherPhrase, "two of another kind\n");
    fs::permissions(otherPhrase, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> line = pair.Line(pair.b, pair.portB, pair.portA);
    for (std::string& word : line)
        if (word == pair.dir.File("phrase"))
            word = otherPhrase;
    ASSERT_TRUE(pair.standby.Start(line)) << pair.standby.error;
    EXPECT_TRUE(WaitUntil([&] {
        return LogHas(pair.b, "refused this server (result 2): the pass phrase differs between the two servers") &&
               LogHas(pair.a, "refused, result 2: the pass phrase differs between the two servers");
    })) << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.b, "*** Give both servers the same pass phrase")) << BothLogs(pair);
    ASSERT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    fs::remove_all(pair.b + "/Logs");
    ASSERT_NO_FATAL_FAILURE(pair.StartStandby());
    EXPECT_TRUE(WaitUntil([&] { return MainSynchronisesStandby(pair.a, pair.b); })) << BothLogs(pair);
}

// The standby is started with a pass phrase that differs: refused, it is in
// FailOverConfigurationError and says at each check that a mended pass
// phrase needs a start again. The main stops: the standby's checks find
// nobody, and it stays out of the main role, also when it is started again
// while the main is down (before, it went main on its blank configuration
// within seconds and served "Tag 'Plant.Level' not found"). The main comes
// back and meets the same cause; the standby started with the right pass
// phrase makes the pair form with the main's data.
TEST(HostPairConfigurationError, AServerInAConfigurationErrorNeverGoesMainOnItsOwnData)
{
    GuidePair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Make(kLevelPlant));
    ASSERT_NO_FATAL_FAILURE(pair.StartMain());
    std::string const otherPhrase = pair.dir.File("other-phrase");
    ZVTestWriteFile(otherPhrase, "two of another kind\n");
    fs::permissions(otherPhrase, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> wrong = pair.Line(pair.b, pair.portB, pair.portA);
    for (std::string& word : wrong)
        if (word == pair.dir.File("phrase"))
            word = otherPhrase;
    ASSERT_TRUE(pair.standby.Start(wrong)) << pair.standby.error;
    ASSERT_TRUE(WaitUntil([&] { return LogHas(pair.b, "*** Checked again: the partner 'localhost' refused"); }))
        << BothLogs(pair);
    EXPECT_EQ(LastPairState(pair.b), "FailOverConfigurationError") << BothLogs(pair);
    EXPECT_TRUE(LogHas(pair.b, "*** A pass phrase is read only when a server starts")) << BothLogs(pair);

    // Each check of the standby ends as main or finding nobody; the second
    // that finds nobody shows that checks go on without making it main.
    auto const checkedUnreached = [&](size_t times) {
        return [&pair, times] {
            std::string const log = ZVTestServerLog(pair.b);
            return IsMainState(LastPairStateIn(log)) ||
                   ZVTestCount(log, "cannot be reached, and the configuration error met before") >= times;
        };
    };
    ASSERT_EQ(pair.main.Stop(), 0);
    pair.main.port = 0;
    ASSERT_TRUE(WaitUntil(checkedUnreached(2))) << ZVTestServerLog(pair.b);
    EXPECT_EQ(LastPairState(pair.b), "FailOverConfigurationError") << ZVTestServerLog(pair.b);

    // Started again while the main is down: its files keep the mark.
    ASSERT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    fs::remove(pair.b + "/scada-host.lock");
    fs::remove_all(pair.b + "/Logs");
    ASSERT_TRUE(pair.standby.Start(wrong)) << pair.standby.error;
    ASSERT_TRUE(WaitUntil(checkedUnreached(1))) << ZVTestServerLog(pair.b);
    EXPECT_EQ(LastPairState(pair.b), "FailOverConfigurationError") << ZVTestServerLog(pair.b);
    EXPECT_TRUE(LogHas(pair.b, "*** This server met a configuration error before it stopped")) << ZVTestServerLog(pair.b);

    // The main comes back and meets the same cause; the standby, mended and
    // started again, waits for it, and the main takes the pair.
    fs::remove(pair.a + "/scada-host.lock");
    ASSERT_TRUE(pair.main.Start(pair.Line(pair.a, pair.portA, pair.portB))) << pair.main.error;
    ASSERT_TRUE(WaitUntil([&] { return LastPairState(pair.a) == "FailOverConfigurationError"; })) << BothLogs(pair);
    ASSERT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    fs::remove(pair.b + "/scada-host.lock");
    ASSERT_NO_FATAL_FAILURE(pair.StartStandby());
    EXPECT_TRUE(WaitUntil([&] { return MainSynchronisesStandby(pair.a, pair.b); })) << BothLogs(pair);
    EXPECT_EQ(ReadLrealValue(pair.b, pair.portB, "Plant.Level", 192), 42.0) << BothLogs(pair);
}

unsigned FileMode(std::string const& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A server started once with its clock three years ahead finds its
// certificate expired and makes a new key and certificate: the old ones are
// kept aside (owner only) and the log says why, with the dates and the
// clock. Started again with the clock right, its new certificate is not yet
// valid, and the log says so naming the clock (before, the old key was lost
// and the log said nothing).
TEST(HostCertificateClock, AKeyReplacedAtAStartIsKeptAsideAndTheClockNamed)
{
    GuidePair roots;
    ASSERT_NO_FATAL_FAILURE(roots.MakeRoot(roots.a, kLevelPlant));
    std::string const folder = roots.a + "/Server/Certificates";
    std::string const oldKey = Read(folder + "/ZVServer.key");
    std::string const oldCertificate = Read(folder + "/ZVServer.cer");
    HostWallClock clock(roots.dir.File("clock-a"));
    long const threeYears = 3L * 366 * 86400;
    clock.Set(threeYears);
    std::vector<std::string> const line = HostLine(roots.program, roots.dir, roots.a);
    RunningHost host;
    ASSERT_TRUE(host.Start(clock.Around(line))) << host.error;
    EXPECT_EQ(host.Stop(), 0);
    host.port = 0;

    std::string log = ZVTestServerLog(roots.a);
    time_t const ahead = std::time(nullptr) + threeYears;
    struct tm parts {};
    gmtime_r(&ahead, &parts);
    EXPECT_NE(log.find("Public key has expired"), std::string::npos) << log;
    EXPECT_NE(log.find("is replaced: its end of validity has passed by this machine's clock"), std::string::npos)
        << log;
    EXPECT_NE(log.find("This machine's clock reads " + std::to_string(parts.tm_year + 1900) + "-"), std::string::npos)
        << log;
    std::vector<std::string> const kept = FilesStartingWith(folder, "ZVServer-replaced-");
    ASSERT_EQ(kept.size(), 2u) << log;
    for (std::string const& file : kept) {
        EXPECT_EQ(Read(file), file.ends_with(".key") ? oldKey : oldCertificate) << file;
        EXPECT_EQ(FileMode(file), 0600u) << file;
        EXPECT_NE(log.find(file), std::string::npos) << log;
    }
    EXPECT_NE(Read(folder + "/ZVServer.key"), oldKey);

    fs::remove_all(roots.a + "/Logs");
    clock.Set(0);
    ASSERT_TRUE(host.Start(clock.Around(line))) << host.error;
    EXPECT_EQ(host.Stop(), 0);
    host.port = 0;
    log = ZVTestServerLog(roots.a);
    EXPECT_NE(log.find("The certificate is not valid before " + std::to_string(parts.tm_year + 1900)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("by this machine's clock, which reads "), std::string::npos) << log;
}

}  // namespace ZV_TEST_FILE_ID
