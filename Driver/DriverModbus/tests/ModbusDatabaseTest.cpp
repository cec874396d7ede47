// The plug-in loaded by name into a running tag database: a configuration
// with a channel, a device and a register block loads, the tags find their
// parents, and the channel connects to its peer.
#include "ChannelTask.h"
#include "ConfigurationLock.h"
#include "DriverCore.h"
#include "ModbusTagChannel.h"
#include "ModbusTagPLCDevice.h"
#include "ModbusTagRegisterBlock.h"
#include "TagManager.h"
#include "ZVTestPluginBench.h"
#include "ZVTestScriptedResponder.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

namespace {

template <typename Tag>
Tag* FindTag(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& name)
{
    return dynamic_cast<Tag*>(bench.GetDatabase()->GetTagManager().FindDriverTag(name));
}

} // namespace

TEST(ModbusDatabase, ChannelDeviceAndBlockLoadAndConnect)
{
    ZVTestScriptedResponder peer({}, ZVReplayTransport::Tcp);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    zv_plugin_bench::ZVTestPluginBench bench;
    // The test program links this plug-in as well as the Core driver: both
    // are registered whichever plug-in entry the bench found first.
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_modbus"));
    ASSERT_TRUE(bench.Start("ModbusChannelTCP Line Host:='127.0.0.1' Port:='" + std::to_string(peer.Port()) +
                            "' Protocol:=1;\n"
                            "ModbusDevice PLC Channel:='Line' Unit:=7 WordOrder:=1;\n"
                            "ModbusRegisterBlock Block Device:='PLC' Register:='00001' RegisterCount:=20;"))
        << bench.GetLog();
    EXPECT_TRUE(bench.WaitForChannelState("Line", ChannelStateOnline)) << bench.GetLog();

    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    auto* channel = FindTag<ModbusTagChannel>(bench, "Line");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->IsTCP());
    EXPECT_EQ(channel->GetProtocol(), 1);
    auto* device = FindTag<ModbusTagPLCDevice>(bench, "PLC");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetUnit(), 7);
    EXPECT_FALSE(device->IsHighWordFirst());
    EXPECT_EQ(device->GetModbusChannel(), channel);
    EXPECT_EQ(device->GetProtocol(), 1);
    auto* block = FindTag<ModbusTagRegisterBlock>(bench, "Block");
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsAddressValid());
    EXPECT_EQ(block->GetRegisterBlockSize(), 2u);
    EXPECT_EQ(block->GetModbusDevice(), device);
    EXPECT_FALSE(block->GetRegisterData().IsBigEndian());
}

} // namespace ZV_TEST_FILE_ID
