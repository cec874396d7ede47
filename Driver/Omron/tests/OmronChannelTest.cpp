// The FINS/TCP channel against a scripted PLC on 127.0.0.1: the node address
// exchange when the connection comes up, and what follows from it.
#include "ConfigurationLock.h"
#include "MetadataTagType.h"
#include "OmronDriver.h"
#include "OmronTagChannels.h"
#include "OmronTagDevices.h"
#include "OmronTagTypes.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVTestPluginChannelRig.h"
#include "ZVTestScriptedResponder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <string>

namespace ZV_TEST_FILE_ID {

CValue Byte(long long value)
{
    return CValue(value, ET_USINT);
}

struct TCPRig : ZVTestPluginChannelRig<COmronTagChannelTCP> {
    TCPRig() : ZVTestPluginChannelRig(OmronDriver()) {}

    COmronTagChannelTCP* AddChannel(unsigned short port)
    {
        return Add(MetadataOmronChannelTCP(), 302,
                   {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                    {"Port", CValue(std::to_string(port).c_str(), ET_WSTRING)},
                    {"FINSSourceNetworkAddress", Byte(0)},
                    {"FINSSourceNodeAddress", Byte(0)},
                    {"ReplyTimeout", Milliseconds(100)}});
    }
    // A FINS device "PLC" (node 1) on the channel, without timers of its own.
    COmronTagDevice* AddDevice(COmronTagChannelTCP* channel)
    {
        MetadataTagType const& type = MetadataOmronDeviceFINS();
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(100, type), 1,
                                  {{"BridgeMode", CValue(true)},
                                   {"NetworkNumber", Byte(0)},
                                   {"NodeNumber", Byte(1)},
                                   {"UnitNumber", Byte(0)},
                                   {"CommCheckInterval", Milliseconds(0)},
                                   {"ScanInterval", Milliseconds(0)}});
        TagCreationContext context(collection, type, "PLC");
        context.m_pDriverInstance = instance;
        context.m_Identification = {41, 1};
        auto* device = static_cast<COmronTagDevice*>(type.GetCreatable()->CreateTag(context));
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, device, TagConfigChangeClientCreate, configuration);
        device->AttachToParent("Line", channel);
        return device;
    }
    // Log lines come from the channel's thread too.
    bool WaitForLine(std::string const& text) { return collection.WaitForLine(text); }
    bool Logged(std::string const& text) { return collection.HasLine(text); }
};

// "FINS", length 12, command 0, error 0, client node 0 (assign one).
std::string const InitRequest = "46494E53" "0000000C" "00000000" "00000000" "00000000";

// The exchange assigns node 0x22: it becomes the channel's FINS source node,
// the exchange is logged, and the device on the channel gets its
// communication check at once, addressed from that node.
TEST(OmronChannelTCP, NodeAddressExchangeThenDeviceCheck)
{
    ZVTestScriptedResponder peer(
        {{InitRequest, "46494E53" "00000010" "00000001" "00000000" "00000022" "00000001"},
         // FINS/TCP frame (command 2) with the full header to node 1 from
         // node 0x22, then a controller data read.
         {"46494E53 ???????? 00000002 00000000 80 00 07 00 01 00 00 22 00 ?? 06 01", "", true, 0,
          ZVReplayAction::NoReply}},
        ZVReplayTransport::Tcp);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    TCPRig rig;
    COmronTagChannelTCP* channel = rig.AddChannel(peer.Port());
    rig.AddDevice(channel);
    rig.Start();
    ASSERT_TRUE(peer.WaitForRequests(2, 30000)) << peer.Describe();
    EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
    OmronFINSEndPoint host;
    channel->GetFINSHostAddress(host);
    EXPECT_EQ(host.m_Node, 0x22);
    EXPECT_TRUE(rig.Logged("FINS/TCP Initialised.  ClientNodeAddress = 34, ServerNodeAddress = 1"));
}

// A refused exchange drops the connection; the channel never counts as
// initialised.
TEST(OmronChannelTCP, RefusedExchangeFailsOver)
{
    ZVTestScriptedResponder peer({{InitRequest, "46494E53" "00000008" "00000001" "00000003"}},
                                 ZVReplayTransport::Tcp);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    TCPRig rig;
    rig.AddChannel(peer.Port());
    rig.Start();
    ASSERT_TRUE(peer.WaitForRequests(1, 30000)) << peer.Describe();
    ASSERT_TRUE(rig.WaitForLine("Channel is now disconnected"));
    EXPECT_TRUE(rig.Logged("FINS/TCP Init failed"));
    EXPECT_FALSE(rig.Logged("FINS/TCP Initialised"));
}

} // namespace ZV_TEST_FILE_ID
