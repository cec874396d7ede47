// A pair's certificates renewed as the operator's guide renews a server's:
// the server stopped, its certificates removed and the server started again
// as it runs (a new certificate, its key kept), then the new certificate
// copied to the partner's -partner-certificate file. The partner runs on.
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "GuideShell.h"
#include "HostPairRoots.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ZVTestFileText.h"
#include "ZVTestServerLog.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

// The standby B renewed by the guide's block, started again as it runs
// (its partner options in place of the guide's lone server): B links to
// the main A, whose link to B is refused while A trusts B's old
// certificate. Once B's new certificate is copied over A's partner
// certificate file, A takes it at its next refused link, says so in its
// log, and the pair synchronises again while A runs on (before, A read the
// file only at its start: B stayed StandbySynchronising until A was
// restarted).
TEST(HostPairCertificate, ARenewedCertificateCopiedToTheRunningPartnerIsTaken)
{
    GuidePair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Make(kLevelPlant));
    ASSERT_NO_FATAL_FAILURE(pair.StartMain());
    ASSERT_NO_FATAL_FAILURE(pair.StartStandby());
    ASSERT_TRUE(WaitUntil([&] { return MainSynchronisesStandby(pair.a, pair.b); })) << ZVTestServerLog(pair.a);
    ASSERT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    std::string const oldCertificate = ZVTestReadFile(pair.b + "/Server/Certificates/ZVServer.cer");

    std::string const guideStart = "scada-host -folder /srv/scada/plant -port 20295 -opcua -opcuaport 20296";
    std::string block = guide_shell::GuideShellBlockHolding("-checkend 2592000");
    ASSERT_NE(block.find(guideStart), std::string::npos) << block;
    block.replace(block.find(guideStart), guideStart.size(),
                  "scada-host -folder /srv/scada/plant -port 22295 -partner localhost -partnerport 21295 "
                  "-passphrase-file " +
                      pair.dir.File("phrase") + " -partner-certificate /srv/scada/plant/partner.cer");
    block = std::regex_replace(block, std::regex("/srv/scada/plant"), "/srv/scada/b");
    std::map<std::string, int> ports {{"21295", pair.portA}, {"22295", pair.portB}};
    guide_shell::ShellPlace const pasted {pair.dir.Path(), pair.dir.Path(), {"-guest"}, true};
    guide_shell::GuideShellRun renewal;
    ASSERT_TRUE(renewal.Start(block, pasted, ports, pair.dir.File("bin"))) << block << renewal.Output();
    EXPECT_EQ(renewal.BlockStatus(), 0) << renewal.Output();
    std::string const newCertificate = ZVTestReadFile(pair.b + "/Server/Certificates/ZVServer.cer");
    ASSERT_FALSE(newCertificate.empty());
    ASSERT_NE(newCertificate, oldCertificate);

    // The guide's next step: the new certificate to the partner.
    fs::copy_file(pair.b + "/Server/Certificates/ZVServer.cer", pair.a + "/partner.cer",
                  fs::copy_options::overwrite_existing);
    EXPECT_TRUE(WaitUntil([&] { return MainSynchronisesStandby(pair.a, pair.b); }))
        << "a:\n" << ZVTestServerLog(pair.a) << "\nb:\n" << ZVTestServerLog(pair.b);
    EXPECT_NE(ZVTestServerLog(pair.a).find("holds another certificate than the one this server started with"),
              std::string::npos)
        << ZVTestServerLog(pair.a);
    EXPECT_EQ(renewal.Finish(), 0) << renewal.Output();
}

}  // namespace ZV_TEST_FILE_ID
