// The Ethernet channel against a scripted EtherNet/IP peer on 127.0.0.1: the
// connection opens the session (RegisterSession), whose handle every later
// request carries; a refused session fails the connection over.
#include "AllenBradleyScriptedController.h"
#include "AllenBradleyTagChannelTCP.h"
#include "AllenBradleyTransPoll.h"
#include "AllenBradleyTransactionRunner.h"
#include "ChannelTaskActive.h"
#include "DriverAllenBradley.h"
#include "ZVTestPluginChannelRig.h"
#include "ZVTestScriptedResponder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace ZV_TEST_FILE_ID {

using namespace ab_test;

// Bytes 12 to 19, the sender context, are left open, so the script does not depend on what the
// driver puts there. The command 0x0065, the length 4 and the session 0 are fixed.
std::string const RegisterSessionRequest = "65 00 04 00 00 00 00 00 00 00 00 00 ?? ?? ?? ?? ?? ?? ?? ?? 00 00 00 00 "
                                           "01 00 00 00";

std::string RegisterSessionReply(char const* status)
{
    // The status fills bytes 8 to 11, low byte first. The handle in bytes 4 to 7 reads 0x12345678
    // whatever the status, so a refusal differs from a success by the status alone.
    return std::string("65 00 04 00 78 56 34 12 ") + status + " 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00";
}

// Waits (bounded) until the channel holds a session handle.
bool WaitForSession(CAllenBradleyTagChannelTCP& channel)
{
    // 500 rounds of 10 ms give the connection about five seconds.
    for (int i = 0; i < 500; ++i) {
        AllenBradleyProtocolParameters parameters;
        channel.GetChannelProtocolParameters(parameters);
        if (parameters.GetEIPSessionHandle() != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits (bounded) until the channel's state is the one expected.
bool WaitForChannelState(CAllenBradleyTagChannelTCP& channel, int state)
{
    for (int i = 0; i < 500; ++i) {
        // The task is fetched anew in each round, since it may still be null early on.
        CChannelTaskActive* task = channel.GetActiveChannelTask();
        if (task != nullptr && task->GetChannelState() == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// An Ethernet channel to 127.0.0.1 on the peer's port, started.
struct EthernetRig : PortOverride, ZVTestPluginChannelRig<CAllenBradleyTagChannelTCP> {
    // The bases are built in the order declared, so the port override is in place before the
    // channel is added and started, and it outlives the rig on destruction.
    explicit EthernetRig(unsigned short peerPort)
        : PortOverride(peerPort), ZVTestPluginChannelRig(AllenBradleyDriver()),
          channel(Add(MetadataAllenBradleyChannelTCP(), 104, {{"Host", CValue("127.0.0.1", ET_WSTRING)}}))
    {
        Start();
    }

    CAllenBradleyTagChannelTCP* const channel;
};

TEST(AllenBradleySession, RegisteredSessionCarriesTheHandle)
{
    // Session, then the identity poll on session 0x12345678.
    Bytes identity{0x81, 0, 0, 0, 1, 0, 0x0E, 0, 0x36, 0, 0x14, 0x0B, 0x60, 0x31, 1, 2, 3, 4, 8};
    // The last byte so far, 8, is the length of the name appended here.
    for (char c : std::string("1756-L61"))
        identity.push_back(static_cast<unsigned char>(c));
    Bytes reply = EipReply(identity);
    // EipReply leaves the session at 0, so the handle is patched in, low byte first.
    reply[4] = 0x78;
    reply[5] = 0x56;
    reply[6] = 0x34;
    reply[7] = 0x12;
    // The poll's pattern stops after the handle. Its length 0x16 is 22: 16 bytes up to the end of
    // the item headers and 6 of CIP request.
    ZVTestScriptedResponder peer({{RegisterSessionRequest, RegisterSessionReply("00 00 00 00")},
                                  {"6F 00 16 00 78 56 34 12", Hex(reply), true}},
                                 ZVReplayTransport::Tcp);
    // A peer that cannot listen says nothing about the driver, so the test is skipped, not failed.
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    EthernetRig rig(peer.Port());
    ASSERT_TRUE(WaitForSession(*rig.channel)) << peer.Describe();
    EXPECT_EQ(rig.channel->GetActiveChannelTask()->GetChannelState(), 15);

    // Copied after the wait, so the poll below is built with the handle and not with 0.
    AllenBradleyProtocolParameters parameters;
    rig.channel->GetChannelProtocolParameters(parameters);
    EXPECT_EQ(parameters.m_LinkKind, ABLinkEthernetIP);
    EXPECT_EQ(parameters.m_Tries, 1u);
    EXPECT_EQ(parameters.GetEIPSessionHandle(), 0x12345678u);
    EXPECT_EQ(parameters.GetPeerIPv4Address(), 0x7F000001u);
    auto const done =
        rig.Run(*rig.channel, new AllenBradleyTransPollCIP(rig.host, {40, 2}, parameters, *rig.channel, nullptr));
    EXPECT_EQ(done.m_Code, 0) << done.m_Text << peer.Describe();
    ASSERT_TRUE(peer.WaitForRequests(2, 30000)) << peer.Describe();
    EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
}

TEST(AllenBradleySession, RefusedSessionFailsOver)
{
    // No second exchange is scripted, as a refused session must not lead to a poll.
    ZVTestScriptedResponder peer({{RegisterSessionRequest, RegisterSessionReply("69 00 00 00")}},
                                 ZVReplayTransport::Tcp);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    EthernetRig rig(peer.Port());
    ASSERT_TRUE(WaitForChannelState(*rig.channel, CAllenBradleyTagChannelTCP::SessionFailedState)) << peer.Describe();
    EXPECT_EQ(rig.channel->GetActiveChannelTask()->GetChannelStateText(), "Register EIP Session failed");
}

} // namespace ZV_TEST_FILE_ID
