#pragma once

// A MELSEC PLC device (and, when asked, a register block of it) on a running
// task with a clock the test moves, queuing on a bare transaction queue
// whose link records each request frame. The device starts on an Ethernet
// channel's framing; the test answers the request under way. Sent
// acknowledgements (requests without a reply) are completed by the rig.
#include "DeviceRig.h"
#include "FakeChannel.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecTagPLCDevice.h"
#include "MelsecWordRegisters.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace melsec_test {

class TestDevice : public CMelsecTagPLCDevice {
public:
    using CMelsecTagPLCDevice::CMelsecTagPLCDevice;
    using CMelsecTagPLCDevice::SetDeviceIdentity;
    using CMelsecTagPLCDevice::SetProtocolParameters;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

class TestBlock : public CMelsecWordRegisters {
public:
    using CMelsecWordRegisters::CMelsecWordRegisters;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

inline TagConfiguration MelsecConfiguration(MetadataTagType const& type, std::map<std::string, CValue> const& values)
{
    MetadataTagMemoryLayout layout(101, type);
    return BuildTagConfiguration(layout, 0, values);
}

struct MelsecDeviceRig : TDeviceRig<TestDevice, TestBlock> {
    size_t completedSends = 0;

    explicit MelsecDeviceRig(unsigned int plcType, MelsecProtocolParameters const& protocol = {false, 0, false})
    {
        std::unique_ptr<TestDevice> made = MakeTag<TestDevice>(MetadataMelsecDevice(), "Plant.PLC", {1, 1});
        made->SetProtocolParameters(protocol);
        Wire(std::move(made));
        SetPLCType(plcType);
    }

    // The device's type; no timers of its own.
    void SetPLCType(unsigned int plcType)
    {
        Configure(*device, MetadataMelsecDevice(),
                  {{"PLCType", CValue(static_cast<long long>(plcType), ET_USINT)},
                   {"CommCheckInterval", CValue(0LL, ET_TIME)},
                   {"ScanInterval", CValue(0LL, ET_TIME)}});
    }

    template <typename Tag>
    void Configure(Tag& tag, MetadataTagType const& type, std::map<std::string, CValue> const& values)
    {
        ApplyConfiguration(tag, MelsecConfiguration(type, values));
    }

    // A block "Plant.PLC.Block" of the device, at the default scan interval.
    TestBlock& AddBlock(std::string const& address, unsigned int count)
    {
        UseBlock(MakeTag<TestBlock>(MetadataMelsecRegisterBlock(), "Plant.PLC.Block", {2, 1}));
        ConfigureBlock(address, count);
        OnTask([&] {
            block->AttachToParent("Device", device.get());
            block->OnParentChange(TagConfigChangeClientEdit);
        });
        return *block;
    }
    void ConfigureBlock(std::string const& address, unsigned int count)
    {
        Configure(*block, MetadataMelsecRegisterBlock(),
                  {{"Address", CValue(address.c_str(), ET_WSTRING)},
                   {"WordCount", CValue(static_cast<long long>(count), ET_UINT)}});
    }

    // Runs what the task has posted and completes sent acknowledgements.
    void Settle()
    {
        for (int round = 0; round < 8; ++round) {
            OnTask([] {});
            std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
            if (sent.size() > completedSends && sent.back().m_bNoReply) {
                completedSends = sent.size();
                OnTask([this] { queue->ProcessTxComplete(); });
            }
        }
    }
    void Reply(std::vector<unsigned char> const& bytes)
    {
        Answer(bytes);
        Settle();
    }
    void Advance(long long ms)
    {
        clock.AdvanceMs(ms);
        Settle();
    }
    void StartPoll()
    {
        BeginCommCheck();
        Settle();
    }
};

} // namespace melsec_test
