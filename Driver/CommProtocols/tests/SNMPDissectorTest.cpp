// Our SNMP v1, v2c and v3 messages decoded by Wireshark's snmp dissector:
// no malformed packet, no expert warning, and the fields we put in.
#include "CommProtocolSNMP.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "PasswordMasterKey.h"
#include "RecordingMessageHandler.h"
#include "SNMPTestMessages.h"
#include "TestClock.h"
#include "ZVSecureWString.h"
#include "ZVTestDissector.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace asn1test;

// Five frames are collected from one protocol: a v1 Get, a v2c Set, a v2c GetBulk, the v3
// discovery request, and the v3 request that goes out again once a Report has supplied an engine
// ID. They are then handed to the dissector in one batch, so the checks below depend on this
// sending order.
TEST(SNMPDissector, OurMessagesDecodeCleanly)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    PasswordMasterKey masterKey;
    ASSERT_TRUE(masterKey.GenerateNew());
    CommProtocolSNMP protocol(&port, &handler, "SNMP", false, nullptr, &masterKey);
    port.SetCommProtocol(&protocol);
    ASN1Bytes const list = SnmpVarBindList("1.3.6.1.2.1.1.5.0", HexBytes("05 00"));
    auto send = [&](int pduType) {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(list.data(), static_cast<unsigned int>(list.size()));
        MessageHintsSend hints;
        hints.SetIntValue(0, pduType);
        // GetBulk (tag 5) has two counts where the other requests carry error status and error
        // index, so it alone gets a non-zero hint here.
        hints.SetIntValue(2, pduType == 5 ? 10 : 0);
        protocol.SendDataMessage(frame, hints);
        port.CompleteAllSends();
    };
    auto configure = [&](int version) {
        SnmpProtocolParams params;
        params.Version = version;
        params.ReadCommunity = "public";
        params.WriteCommunity = "private";
        params.UserName = "shauser";
        params.AuthMethod = SnmpV3AuthSHA1;
        EXPECT_TRUE(params.AuthPassword.SetPassword(masterKey, true, CZVSecureWString("shapassword1")));
        protocol.SetProtocolParams(params);
    };
    configure(0);
    send(0);
    configure(1);
    send(3);
    send(5);
    configure(2);
    send(1);
    // The Report must quote the message ID and request ID of the request just sent. Its usmStats
    // number 4 means unknownEngineIDs, which makes the protocol send the request again with the
    // engine ID.
    SnmpV3Message report;
    report.msgId = protocol.GetLastMsgId();
    // An engine ID of the text format (4).
    report.engineId = Concat({HexBytes("80 00 1F 88 04"), AsciiBytes("zvtest")});
    report.boots = 1;
    report.time = 10;
    report.pduTag = 8;
    report.requestId = protocol.GetLastRequestId();
    report.varBinds = SnmpUsmStatsVarBinds(4);
    unsigned int offset;
    ASSERT_TRUE(port.Deliver(report.Build(offset)));
    // Four calls of send plus the repeated v3 request make five. This is an ASSERT because the
    // checks below index frames 0 to 4.
    ASSERT_EQ(port.GetSends().size(), 5u);

    std::vector<std::vector<unsigned char>> frames;
    for (auto const& s : port.GetSends())
        frames.push_back(s.bytes);
    ZVDissectorResult const r = ZVCheckFramesWithDissector(
        frames, ZVDissectorTransport::Udp, 161, "snmp",
        {"snmp.version", "snmp.msgVersion", "snmp.community", "snmp.msgFlags", "snmp.msgUserName", "snmp.name",
         "snmp.v3.flags.auth"});
    if (r.skipped)
        GTEST_SKIP() << r.error;
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.packets.size(), 5u);
    // These are the version numbers on the wire: settings version 2 is sent as 3. Wireshark shows
    // it as snmp.version for the first three frames and as snmp.msgVersion for the two v3 frames.
    char const* const versions[] = {"0", "1", "1", "3", "3"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.Field(i, i < 3 ? "snmp.version" : "snmp.msgVersion"), versions[i]) << i;
        EXPECT_EQ(r.Field(i, "snmp.name"), "1.3.6.1.2.1.1.5.0") << i;
    }
    EXPECT_EQ(r.Field(0, "snmp.community"), "public");
    EXPECT_EQ(r.Field(1, "snmp.community"), "private");
    EXPECT_EQ(r.Field(3, "snmp.msgUserName"), "shauser");
    // Frame 3 is sent before an engine ID is known, so no key exists and the flag is clear. Frame
    // 4 is the authenticated repeat.
    EXPECT_EQ(r.Field(3, "snmp.v3.flags.auth"), "0");
    EXPECT_EQ(r.Field(4, "snmp.v3.flags.auth"), "1");
}

}  // namespace ZV_TEST_FILE_ID
