// The Omron devices and register block on a running task with a clock the
// test moves, queuing on a bare transaction queue whose link records each
// request; the channels are made as the tag database makes them (no driver
// instance, so no task of their own).
#include "DeviceRig.h"
#include "FakeChannel.h"
#include "FakeConfiguredTag.h"
#include "MetadataTagType.h"
#include "OmronTagChannels.h"
#include "OmronTagDevices.h"
#include "OmronTagRegisterBlock.h"
#include "OmronTagTypes.h"
#include "OmronTestRun.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

using namespace omron_test;

template <typename Tag>
class OnTask : public Tag {
public:
    using Tag::Tag;
    void UseTask(CDriverTask& task) { this->SetOwnTask(&task); }
};

TagConfiguration Configuration(MetadataTagType const& type, std::map<std::string, CValue> const& values,
                               unsigned int version = 302)
{
    return BuildTagConfiguration(MetadataTagMemoryLayout(version, type), 0, values);
}

CValue Byte(long long value)
{
    return CValue(value, ET_USINT);
}

struct DeviceRig : TDeviceRig<COmronTagDevice, OnTask<COmronTagRegisterBlock>> {
    std::unique_ptr<COmronTagChannel> channel;

    // A channel "Plant.Line" of the type with FINS source network 0, node 7.
    explicit DeviceRig(MetadataTagType const& channelType)
    {
        TagCreationContext context{collection, channelType, "Plant.Line"};
        context.m_Identification = {3, 1};
        channel.reset(static_cast<COmronTagChannel*>(channelType.GetCreatable()->CreateTag(context)));
        channel->ChangeConfiguration(TagConfigChangeClientCreate,
                                     Configuration(channelType, {{"FINSSourceNetworkAddress", Byte(0)},
                                                                 {"FINSSourceNodeAddress", Byte(7)},
                                                                 {"Host", CValue("127.0.0.1", ET_WSTRING)}}));
        RouteAndStart();
    }
    ~DeviceRig()
    {
        Stop();
        if (device)
            device->RemoveFromParent(TagConfigChangeClientEdit);
        // The tags go before the channel they hang from.
        block.reset();
        device.reset();
    }

    // A device "Plant.PLC" of the type on the channel; no timers of its own.
    template <typename Device>
    Device& AddDevice(MetadataTagType const& type, std::map<std::string, CValue> values)
    {
        TagCreationContext context{collection, type, "Plant.PLC"};
        context.m_Identification = {1, 1};
        auto* made = new ::ZV_TEST_FILE_ID::OnTask<Device>(context);
        device.reset(made);
        made->UseTask(task);
        made->SetTransactionQueue(queue.get(), &host);
        values.emplace("CommCheckInterval", CValue(0LL, ET_TIME));
        values.emplace("ScanInterval", CValue(0LL, ET_TIME));
        TagConfiguration const configuration = Configuration(type, values, 100);
        Run([&] {
            made->ChangeConfiguration(TagConfigChangeClientEdit, configuration);
            made->AttachToParent("Line", channel.get());
        });
        return *made;
    }

    template <typename Fn>
    void Run(Fn fn)
    {
        OnTask(fn);
    }
    void Settle() { RunPosted(3); }
    void Reply(Bytes const& bytes)
    {
        Answer(bytes);
        Settle();
    }
    void StartPoll()
    {
        BeginCommCheck();
        Settle();
    }
    // A FINS/UDP status poll answered: RUN mode with the message.
    void BringOnline(std::string const& message = "")
    {
        StartPoll();
        Bytes status(26, 0);
        status[1] = 0x04;
        std::copy(message.begin(), message.end(), status.begin() + 10);
        Reply(Concat({{0x06, 0x01, 0x00, 0x00}, status}));
    }
    std::string LastText() const
    {
        Bytes const bytes = LastSent();
        return std::string(bytes.begin(), bytes.end());
    }
};

std::map<std::string, CValue> FINS(bool bridge)
{
    return {{"BridgeMode", CValue(bridge)},
            {"CModeUnit", Byte(3)},
            {"NetworkNumber", Byte(1)},
            {"NodeNumber", Byte(2)},
            {"UnitNumber", Byte(0)}};
}

// How a FINS device's requests are carried: inside Host Link with the short
// header unless "BridgeMode" asks for the full one on a serial channel; the
// full header over UDP whatever the device says.
TEST(OmronDevice, FINSHeaderByChannel)
{
    struct Row {
        char const* name;
        MetadataTagType& (*channel)();
        bool bridge;
        uint8_t kind;
        bool networkHeader;
        std::string requestStart;
    } const rows[] = {
        {"serial, no bridge", MetadataOmronChannelSerial, false, OmronFINSInHostLink, false, "@03FA0" "000000"},
        {"serial, bridge", MetadataOmronChannelSerial, true, OmronFINSInHostLink, true, "@03FA0" "800007010200000700"},
        {"UDP, no bridge", MetadataOmronChannelUDP, false, OmronFINSUdp, true, "\x80"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceRig r(row.channel());
        auto& device = r.AddDevice<COmronTagDeviceFins>(MetadataOmronDeviceFINS(), FINS(row.bridge));
        COmronPLCAddress plc;
        device.GetPLCAddress(plc);
        EXPECT_EQ(plc.m_ProtocolKind, row.kind);
        EXPECT_EQ(plc.m_bNetworkHeader, row.networkHeader);
        EXPECT_EQ(plc.m_HostLinkUnit, 3);
        EXPECT_EQ(plc.m_Destination, OmronFINSEndPoint(1, 2, 0));
        EXPECT_EQ(plc.m_Source, OmronFINSEndPoint(0, 7, 0));
        r.StartPoll();
        std::string const sent = r.LastText();
        EXPECT_EQ(sent.substr(0, row.requestStart.size()), row.requestStart) << sent;
        if (row.kind == OmronFINSUdp) {
            Bytes const bytes = r.LastSent();
            ASSERT_GE(bytes.size(), 12u);
            EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), (Bytes{0x80, 0, 7, 1, 2, 0, 0, 7, 0}));
        }
    }
}

// Each request gets a service id of its own, so that a late reply to an
// earlier request cannot pass for the answer to the current one.
TEST(OmronDevice, EachRequestGetsANewServiceId)
{
    DeviceRig r(MetadataOmronChannelUDP());
    auto& device = r.AddDevice<COmronTagDeviceFins>(MetadataOmronDeviceFINS(), FINS(true));
    COmronPLCAddress first;
    COmronPLCAddress second;
    device.GetPLCAddress(first);
    device.GetPLCAddress(second);
    EXPECT_EQ(static_cast<uint8_t>(first.m_ServiceId + 1), second.m_ServiceId);
}

// A poll that fails leaves the device waiting for its connection with
// quality 4; one that succeeds brings it on line with the PLC's message.
TEST(OmronDevice, PollFailureAndSuccess)
{
    DeviceRig r(MetadataOmronChannelUDP());
    auto& device = r.AddDevice<COmronTagDeviceFins>(MetadataOmronDeviceFINS(), FINS(true));
    r.StartPoll();
    ASSERT_EQ(r.LastSent().at(10), 0x06);
    // End code 0x0401: the command is not supported.
    r.Reply(Bytes{0x06, 0x01, 0x04, 0x01});
    EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateWaitForConnection);
    EXPECT_EQ(device.GetDeviceQuality(), PLCDeviceQualityConfigError);
    EXPECT_FALSE(device.IsDeviceOnline());

    r.BringOnline("Tank low");
    std::string const message = "Tank low";
    EXPECT_TRUE(device.IsDeviceOnline()) << device.GetDeviceStateText();
    std::array<uint8_t, COmronTagDevice::MessageCacheSize> const cache = device.GetMessageCache();
    EXPECT_EQ(cache[0] | cache[1] << 8, 8);
    EXPECT_EQ(std::string(cache.begin() + 2, cache.begin() + 10), message);
}

// A Host Link device in RUN mode with "UseMonitorMode" is put into MONITOR
// mode after each status poll; without it the poll ends with the status.
TEST(OmronDevice, HostLinkMonitorModeAfterEachStatusPoll)
{
    for (bool monitor : {true, false}) {
        SCOPED_TRACE(monitor);
        DeviceRig r(MetadataOmronChannelSerial());
        auto& device = r.AddDevice<COmronTagDeviceHostLink>(
            MetadataOmronDeviceCMode(), {{"UnitNumber", Byte(4)}, {"UseMonitorMode", CValue(monitor)}});
        for (int poll = 0; poll < 2; ++poll) {
            r.StartPoll();
            EXPECT_EQ(r.LastText(), "@04MS");
            r.Reply(Text("@04MS000200"));
            if (monitor) {
                EXPECT_EQ(r.LastText(), "@04SC02");
                r.Reply(Text("@04SC00"));
            } else {
                EXPECT_EQ(r.LastText(), "@04MS");
            }
            EXPECT_TRUE(device.IsDeviceOnline()) << device.GetDeviceStateText();
        }
    }
}

// The data-source text of a device configured with values whose channel
// reference names a tag of channelType (none: no channel tag).
std::string DataSourceText(MetadataTagType const& type, std::map<std::string, CValue> const& values,
                           MetadataTagType const* channelType = nullptr)
{
    TagConfiguration configuration = Configuration(type, values, 100);
    configuration.SetFullName("Plant.PLC");
    return DataSourceTextOfTag(type, configuration, channelType);
}

// The devices' data-source texts: the Host Link unit of a FINS device only
// where FINS travels inside Host Link (the channel it names is serial).
TEST(OmronDevice, DataSourceTexts)
{
    std::map<std::string, CValue> bridged = FINS(true);
    bridged.emplace("Channel", CValue("Line", ET_WSTRING));
    std::map<std::string, CValue> unbridged = FINS(false);
    unbridged["UnitNumber"] = Byte(5);
    unbridged.emplace("Channel", CValue("Line", ET_WSTRING));
    EXPECT_EQ(DataSourceText(MetadataOmronDeviceFINS(), bridged, &MetadataOmronChannelSerial()),
              "HostLink 3 FINS Net 1 Node 2 Unit 0, Channel 'Line'");
    EXPECT_EQ(DataSourceText(MetadataOmronDeviceFINS(), unbridged, &MetadataOmronChannelSerial()),
              "HostLink 3 FINS Unit 5, Channel 'Line'");
    EXPECT_EQ(DataSourceText(MetadataOmronDeviceFINS(), bridged, &MetadataOmronChannelUDP()),
              "FINS Net 1 Node 2 Unit 0, Channel 'Line'");
    // A channel name that names no tag, and a device without a channel.
    EXPECT_EQ(DataSourceText(MetadataOmronDeviceFINS(), bridged), "FINS Net 1 Node 2 Unit 0, Channel 'Line'");
    EXPECT_EQ(DataSourceText(MetadataOmronDeviceFINS(), FINS(true)), "FINS Net 1 Node 2 Unit 0, No Channel");
    EXPECT_EQ(DataSourceText(MetadataOmronDeviceCMode(), {{"UnitNumber", Byte(4)}}), "HostLink 4, No Channel");
}

// A block whose address does not parse says so and never scans; a valid one
// reads its words on its timer.
TEST(OmronRegisterBlock, InvalidAddressNeverScans)
{
    DeviceRig r(MetadataOmronChannelUDP());
    r.AddDevice<COmronTagDeviceFins>(MetadataOmronDeviceFINS(), FINS(true));
    r.BringOnline();
    ASSERT_TRUE(r.device->IsDeviceOnline());
    struct Row {
        char const* address;
        bool valid;
    } const rows[] = {{"DM100", true}, {"QQ12", false}, {"", false}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.address);
        TagCreationContext context{r.collection, MetadataOmronRegisterBlock(), "Plant.PLC.Block"};
        context.m_Identification = {2, 1};
        r.block = std::make_unique<OnTask<COmronTagRegisterBlock>>(context);
        r.block->UseTask(r.task);
        TagConfiguration const configuration = Configuration(
            MetadataOmronRegisterBlock(), {{"MemoryAddress", CValue(row.address, ET_WSTRING)},
                                           {"WordCount", CValue(4LL, ET_UINT)},
                                           {"ScanInterval", CValue(1000LL, ET_TIME)}});
        size_t const before = r.link.GetSent().size();
        r.Run([&] {
            r.block->ChangeConfiguration(TagConfigChangeClientEdit, configuration);
            r.block->AttachToParent("Device", r.device.get());
        });
        r.clock.AdvanceMs(2500);
        r.Settle();
        EXPECT_EQ(r.block->IsAddressValid(), row.valid);
        EXPECT_EQ(r.block->GetInvalidAddressReport().empty(), row.valid);
        if (!row.valid)
            EXPECT_NE(r.block->GetInvalidAddressReport().find("MemoryAddress"), std::string::npos)
                << r.block->GetInvalidAddressReport();
        EXPECT_EQ(r.link.GetSent().size() > before, row.valid) << "scanned";
        r.Run([&] { r.block->RemoveFromParent(TagConfigChangeClientEdit); });
        r.block.reset();
    }
}

} // namespace ZV_TEST_FILE_ID
