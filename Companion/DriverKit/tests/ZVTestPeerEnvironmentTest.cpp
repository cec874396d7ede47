// The helpers that decide whether a peer test can run here: tshark's
// dissectors, ports below 1024 and network namespaces.
#include "ZVTestNetNamespace.h"
#include "ZVTestPrivilegedPort.h"
#include "ZVTestTsharkProtocols.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The dissectors the plug-in tests check frames with; each found one is
// recorded as a test property, each missing one gives the message its tests
// skip with.
TEST(ZVTsharkProtocols, ProbeNamesWhatIsMissing)
{
    if (!ZVTestProcess::FindProgram("tshark")) {
        EXPECT_NE(ZVTsharkProtocolMissing("dnp3").find("tshark is not installed"), std::string::npos);
        GTEST_SKIP() << "tshark is not installed";
    }
    for (char const* name : {"mbtcp", "mbrtu", "dnp3", "bvlc", "bacapp", "s7comm", "cotp", "enip", "cip",
                             "cippccc", "omron", "mqtt", "snmp", "opcua", "smtp"}) {
        std::string const missing = ZVTsharkProtocolMissing(name);
        RecordProperty(std::string("dissector_") + name, missing.empty() ? "present" : "missing");
        if (!missing.empty())
            EXPECT_NE(missing.find(name), std::string::npos) << missing;
    }
    EXPECT_EQ(ZVTsharkProtocolMissing("tcp"), "");
    EXPECT_EQ(ZVTsharkProtocolMissing("zvnosuchprotocol"),
              "tshark has no zvnosuchprotocol dissector (not in tshark -G protocols)");
    EXPECT_NE(ZVTsharkProtocolMissing("mbt"), "") << "a part of a name is no dissector";
}

TEST(ZVTestPrivilegedPort, OnlyRootMayUsePortsBelow1024)
{
    bool const root = geteuid() == 0;
    struct Case {
        unsigned short port;
        bool runs;
    };
    Case const cases[] = {{502, root}, {102, root}, {1023, root}, {1024, true}, {15020, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.port);
        std::string const why = ZVTestPrivilegedPortSkip(c.port);
        EXPECT_EQ(why.empty(), c.runs) << why;
        if (!c.runs)
            EXPECT_NE(why.find(std::to_string(c.port)), std::string::npos) << why;
    }
}

// Inside, the loopback is up and is the only interface: nothing the peer
// sends there meets the machine's own.
TEST(ZVTestNetNamespace, PeerGetsItsOwnLoopback)
{
    std::string why;
    if (!ZVTestNetNamespace::Available(why))
        GTEST_SKIP() << why;
    std::string out;
    ASSERT_EQ(ZVTestNetNamespace::Run({"ip", "-o", "link"}, out), 0) << out;
    EXPECT_NE(out.find("1: lo: <LOOPBACK,UP"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n2: "), std::string::npos) << out;

    ZVTestNetNamespace ns;
    std::string error;
    ASSERT_TRUE(ns.Start({"sh", "-c", "echo started; exec cat"}, error)) << error;
    std::string line;
    ASSERT_TRUE(ns.Process().ReadLine(line, 30000));
    EXPECT_EQ(line, "started");
    ns.Process().CloseInput();
    EXPECT_EQ(ns.Process().Wait(30000), 0);
}

}  // namespace ZV_TEST_FILE_ID
