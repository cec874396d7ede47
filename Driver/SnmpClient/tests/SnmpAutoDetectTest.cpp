// The agent detector: an SNMPv1 GetRequest of sysDescr per address, against
// snmpd on its standard port (root only) and against an address where
// nothing answers.
#include "SnmpdPeer.h"

#include "AutoDetectParameters.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "OutputLog.h"
#include "SnmpAutoDetect.h"
#include "ZVTestFreePort.h"
#include "ZVTestPrivilegedPort.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ZV_TEST_FILE_ID {

namespace {

// The four octets packed with the first in the high byte: 0x7F, 0, 0, 1. Used as both ends of the
// range, so a detection probes exactly one address.
constexpr uint32_t Loopback = 0x7F000001;

// A missing property comes back as "(none)", so a comparison fails with readable text instead of
// dereferencing end().
std::string Text(CGeneratedConfigTag const& tag, char const* property)
{
    auto const found = tag.GetProperties().find(property);
    if (found == tag.GetProperties().end())
        return "(none)";
    std::string text;
    found->second.GetStringValue(text);
    return text;
}

// Runs a detection of 127.0.0.1 (port 0: the detector's own) to its end.
SnmpAutoDetect* Detect(unsigned short port)
{
    CAutoDetectParameters parameters;
    parameters.AddProtocol("SNMP");
    parameters.SetIPAddressRange(Loopback, Loopback);
    if (port != 0)
        parameters.SetIPPort(port);
    // The detector is given up through Release(), here when the detection does not start and
    // otherwise by the caller.
    auto* detector = new SnmpAutoDetect(nullptr);
    COutputLogToRawList log;
    if (!detector->StartDetection(parameters, &log)) {
        detector->Release();
        return nullptr;
    }
    // The detection was handed the address of log, a local, so it must be over before this
    // function returns. The caller can then read the results without waiting.
    detector->WaitForDetectionThreadExit();
    return detector;
}

} // namespace

TEST(SnmpAutoDetect, AnAgentBecomesAChannelWithTwoStringTags)
{
    std::string const why = ZVTestPrivilegedPortSkip(161);
    if (!why.empty())
        GTEST_SKIP() << why;
    if (SnmpdPeer::Program().empty())
        GTEST_SKIP() << "snmpd is not installed";
    SnmpdPeer snmpd;
    std::string error;
    ASSERT_TRUE(snmpd.Start(161, "rocommunity kestra 127.0.0.1\nsysDescr Detected Agent\n", error)) << error;

    SnmpAutoDetect* detector = Detect(0);
    ASSERT_NE(detector, nullptr);
    std::list<std::string> const& found = detector->GetDetectedConfiguration().GetDetectedDevices();
    // One address in the range, so one device; its name is the sysDescr text configured above.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front(), "Detected Agent");

    auto const& children = detector->GetGeneratedRoot().GetChildren();
    // A map gives lookup by name. Its size is checked before operator[] is used, because that
    // inserts a null entry for an unknown name, which the ASSERT_NE checks then catch.
    std::map<std::string, CGeneratedConfigTag const*> tags(children.begin(), children.end());
    ASSERT_EQ(tags.size(), 3u);
    CGeneratedConfigTag const* agent = tags["SNMP-Device"];
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetTagType(), "SnmpAgent");
    EXPECT_EQ(Text(*agent, "HostName"), "127.0.0.1");
    EXPECT_EQ(Text(*agent, "PortNumber"), "161");
    struct Row {
        char const* name;
        char const* oid;
    };
    for (Row const& row : {Row{"sysDescr", "1.3.6.1.2.1.1.1.0"}, Row{"sysLocation", "1.3.6.1.2.1.1.6.0"}}) {
        SCOPED_TRACE(row.name);
        CGeneratedConfigTag const* tag = tags[row.name];
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->GetTagType(), "IODataTagString");
        EXPECT_EQ(Text(*tag, "IOItemName"), row.oid);
        std::string reference;
        // The expected source is computed from the two tags, not spelled out, so the check does
        // not depend on how a relative name is written.
        tag->GetRelativeNameTo(agent).GetStringValue(reference);
        EXPECT_EQ(Text(*tag, "IODataSource"), reference);
    }
    // found, children and the tag pointers were all obtained through the detector, so it is
    // released last.
    detector->Release();
}

TEST(SnmpAutoDetect, NoAnswerAddsNothing)
{
    unsigned short const port = static_cast<unsigned short>(ZVTestFreePort());
    // Zero would make Detect leave the port unset and probe the detector's own port instead.
    ASSERT_NE(port, 0);
    SnmpAutoDetect* detector = Detect(port);
    // Silence is not a failed detection: it starts and ends normally, with both results empty.
    ASSERT_NE(detector, nullptr);
    EXPECT_TRUE(detector->GetDetectedConfiguration().GetDetectedDevices().empty());
    EXPECT_TRUE(detector->GetGeneratedRoot().IsEmpty());
    detector->Release();
}

} // namespace ZV_TEST_FILE_ID
