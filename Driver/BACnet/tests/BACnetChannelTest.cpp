// The BACnet/IP channel: the connection information a channel configures
// (direct network and port, or foreign device), the registration interval's
// limits, the invoke ids, and the foreign-device registration against a
// scripted BBMD on 127.0.0.1.
#include "BACnetDriver.h"
#include "BACnetTagChannel.h"
#include "ChannelTask.h"
#include "CommProtocolBACnetIP.h"
#include "DriverTask.h"
#include "MessageHintsSend.h"
#include "Value.h"
#include "ZVTestPluginChannelRig.h"
#include "ZVTestScriptedResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(BACnetConnectionInformation, DirectConnectionTexts)
{
    struct Case {
        char const* port;
        char const* network;
        bool configured;
        char const* broadcast; // "a.b.c.d:port" when configured
    };
    Case const cases[] = {
        {"47808", "192.168.1.0/24", true, "192.168.1.255:47808"},
        {"47809", "10.1.0.0/16", true, "10.1.255.255:47809"},
        {"1", "192.168.1.7/32", true, "192.168.1.7:1"},
        {"65535", "0.0.0.0/0", true, "255.255.255.255:65535"},
        {"47808x", "192.168.1.0/24", false, ""},
        {"0", "192.168.1.0/24", false, ""},
        {"", "192.168.1.0/24", false, ""},
        {"65536", "192.168.1.0/24", false, ""},
        {"-1", "192.168.1.0/24", false, ""},
        {" 47808", "192.168.1.0/24", false, ""},
        {"47808", "10.0.0/8", false, ""},
        {"47808", "192.168.1.0", false, ""},
        {"47808", "", false, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.network);
        BACnetConnectionInformation info;
        EXPECT_EQ(info.SetDirectConnection(c.port, c.network), c.configured);
        EXPECT_EQ(info.IsConfigured(), c.configured);
        MessageHintsSend hints;
        info.ApplyToSendHints(hints);
        if (!c.configured) {
            // Nothing changed: still the unconfigured default.
            EXPECT_TRUE(info.IsForeign());
            EXPECT_EQ(info.GetPort(), 47808);
            EXPECT_EQ(info.GetBroadcastAddressLength(), 0u);
            EXPECT_EQ(hints.GetBinaryDataLength(), 0u);
            continue;
        }
        EXPECT_FALSE(info.IsForeign());
        ASSERT_EQ(hints.GetIntValue(CommProtocolBACnetIP::SendHintAddressLength), 16);
        ASSERT_EQ(hints.GetBinaryDataLength(), 16u);
        sockaddr_in address{};
        ASSERT_TRUE(hints.ReadFromBinaryDataBlob(0, &address, sizeof address));
        EXPECT_EQ(address.sin_family, AF_INET);
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        EXPECT_EQ(std::string(text) + ":" + std::to_string(ntohs(address.sin_port)), c.broadcast);
    }
}

// A direct connection set before keeps its broadcast address when a later
// text is refused; a foreign device adds nothing to the hints.
TEST(BACnetConnectionInformation, RefusedTextKeepsTheConnectionAndForeignAddsNothing)
{
    BACnetConnectionInformation info;
    ASSERT_TRUE(info.SetDirectConnection("47808", "192.168.1.0/24"));
    EXPECT_FALSE(info.SetDirectConnection("0", "10.0.0.0/8"));
    EXPECT_EQ(info.GetBroadcastAddress().sin_addr.s_addr, htonl(0xC0A801FF));

    BACnetConnectionInformation foreign;
    foreign.SetForeignDevice();
    EXPECT_TRUE(foreign.IsConfigured());
    EXPECT_TRUE(foreign.IsForeign());
    MessageHintsSend hints;
    foreign.ApplyToSendHints(hints);
    EXPECT_EQ(hints.GetBinaryDataLength(), 0u);
    EXPECT_EQ(hints.GetIntValue(CommProtocolBACnetIP::SendHintAddressLength), 0);
}

TEST(BACnetChannel, RegistrationIntervalLimits)
{
    struct Case {
        int64_t configured;
        int64_t used;
    };
    for (Case const c : {Case{10000, 60000}, Case{0, 60000}, Case{-5, 60000}, Case{60000, 60000},
                         Case{300000, 300000}, Case{7200000, 7200000}, Case{3 * 3600000LL, 7200000}})
        EXPECT_EQ(BACnetTagChannelIP::ClampRegistrationInterval(c.configured), c.used) << c.configured;
}

TEST(BACnetChannel, InvokeIdsWrapAfter255)
{
    BACnetInvokeIDCounter counter;
    EXPECT_EQ(counter.GetNextInvokID(), 1);
    for (int i = 2; i <= 255; ++i)
        counter.GetNextInvokID();
    EXPECT_EQ(counter.GetValue(), 255);
    EXPECT_EQ(counter.GetNextInvokID(), 0);
    EXPECT_EQ(counter.GetNextInvokID(), 1);
}

// --- channels of the plug-in's own instance ---------------------------------------------

CValue Text(std::string const& text)
{
    return CValue(text.c_str(), ET_WSTRING);
}

struct ChannelRig : ZVTestPluginChannelRig<BACnetTagChannelIP> {
    ChannelRig() : ZVTestPluginChannelRig(BACnetDriver()) {}

    BACnetTagChannelIP* AddForeign(unsigned short port, long long intervalMs)
    {
        return Add(MetadataBACnetChannelIP(), 378,
                   {{"ConnectionType", CValue(1u, ET_USINT)},
                    {"BBMDAddress", Text("127.0.0.1")},
                    {"BACnetPort", Text(std::to_string(port))},
                    {"RegistrationInterval", Milliseconds(intervalMs)}});
    }
    // Waits (bounded) until the channel's task reports the state.
    static bool WaitForState(BACnetTagChannelIP& channel, int state)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (channel.GetChannelTask() != nullptr && channel.GetChannelTask()->GetChannelState() == state)
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    // The channel's thread logs too.
    bool Logged(std::string const& text) const { return collection.HasLine(text); }
};

// Register-Foreign-Device with the time-to-live in seconds (600 = 0258h);
// the BBMD's result 0000 brings the channel on line, and the timer then
// registers again.
TEST(BACnetForeignDevice, AcceptedRegistrationBringsTheChannelOnline)
{
    ZVTestScriptedResponder bbmd({{"810500060258", "810000060000"}, {"810500060258", "810000060000"}},
                                 ZVReplayTransport::Udp);
    if (!bbmd.Started())
        GTEST_SKIP() << bbmd.Error();
    ChannelRig rig;
    BACnetTagChannelIP* channel = rig.AddForeign(bbmd.Port(), 600000);
    ASSERT_TRUE(channel->IsForeignDevice());
    EXPECT_EQ(channel->GetTimeToLive(), 600);
    EXPECT_TRUE(channel->GetConnectionInfo().IsForeign());
    rig.Start();
    // The channel leaves the kit's on-line state before the request goes,
    // so on line after the request means the registration was accepted.
    ASSERT_TRUE(bbmd.WaitForRequests(1, 30000)) << bbmd.Describe();
    ASSERT_TRUE(ChannelRig::WaitForState(*channel, BACnetTagChannelIP::StateOnline)) << bbmd.Describe();

    // The timer fires on the channel's task, as it would when due.
    channel->GetTask()->RunAndWait(
        [channel] { channel->OnTimeout(&channel->GetRegistrationTimer(), CZVTimestamp(), 0); });
    ASSERT_TRUE(bbmd.WaitForRequests(2, 30000)) << bbmd.Describe();
    EXPECT_TRUE(bbmd.Unexpected().empty()) << bbmd.Describe();
}

// A BBMD's NAK (0030h) fails the registration: state 14, quality 24, the
// code in the text.
TEST(BACnetForeignDevice, RefusedRegistrationFailsTheChannel)
{
    ZVTestScriptedResponder bbmd({{"8105000600F0", "810000060030"}}, ZVReplayTransport::Udp);
    if (!bbmd.Started())
        GTEST_SKIP() << bbmd.Error();
    ChannelRig rig;
    BACnetTagChannelIP* channel = rig.AddForeign(bbmd.Port(), 240000);
    rig.Start();
    ASSERT_TRUE(ChannelRig::WaitForState(*channel, BACnetTagChannelIP::StateRegistrationFailed)) << bbmd.Describe();
    EXPECT_EQ(channel->GetChannelTask()->GetChannelQuality(), BACnetTagChannelIP::QualityRegistrationFailed);
    EXPECT_NE(channel->GetChannelTask()->GetChannelStateText().find("0030"), std::string::npos)
        << channel->GetChannelTask()->GetChannelStateText();
}

// The timer registers only a foreign device that is on line; otherwise it
// says why not.
TEST(BACnetForeignDevice, TimerOffLineOrDirectOnlyLogs)
{
    ChannelRig rig;
    BACnetTagChannelIP* foreign = rig.AddForeign(9, 60000);
    foreign->OnTimeout(&foreign->GetRegistrationTimer(), CZVTimestamp(), 0);
    EXPECT_TRUE(rig.Logged("Timeout with channel offline. Registration transaction not queued."));

    BACnetTagChannelIP* direct = rig.Add(MetadataBACnetChannelIP(), 378,
                                         {{"BACnetNetwork", Text("127.0.0.0/8")}, {"BACnetPort", Text("47999")}});
    EXPECT_FALSE(direct->IsForeignDevice());
    EXPECT_TRUE(direct->GetConnectionInfo().IsConfigured());
    direct->OnTimeout(&direct->GetRegistrationTimer(), CZVTimestamp(), 0);
    EXPECT_TRUE(rig.Logged("Timeout when not registering as a foreign device."));
}

// A channel whose texts do not configure it binds nothing and says why.
TEST(BACnetChannel, InvalidTextsLeaveTheChannelUnconfigured)
{
    struct Case {
        unsigned int type;
        char const* port;
        char const* network;
    };
    for (Case const c : {Case{0, "47808x", "127.0.0.0/8"}, Case{0, "0", "127.0.0.0/8"}, Case{0, "", "127.0.0.0/8"},
                         Case{0, "47999", "10.0.0/8"}, Case{1, "4780x", ""}}) {
        SCOPED_TRACE(std::string(c.port) + " " + c.network);
        ChannelRig rig;
        BACnetTagChannelIP* channel = rig.Add(MetadataBACnetChannelIP(), 378,
                                              {{"ConnectionType", CValue(c.type, ET_USINT)},
                                               {"BACnetNetwork", Text(c.network)},
                                               {"BBMDAddress", Text("127.0.0.1")},
                                               {"BACnetPort", Text(c.port)}});
        EXPECT_FALSE(channel->GetConnectionInfo().IsConfigured());
        ASSERT_NE(channel->GetChannelTask(), nullptr);
        EXPECT_EQ(channel->GetChannelTask()->GetChannelState(), 1);
        EXPECT_NE(channel->GetChannelTask()->GetChannelStateText().find(c.port), std::string::npos);
    }
}

} // namespace ZV_TEST_FILE_ID
