#pragma once

// A MELSEC PLC device (and, when asked, a register block of it) on a running
// task with a clock the test moves, queuing on a bare transaction queue
// whose link records each request frame. The device starts on an Ethernet
// channel's framing; the test answers the request under way. Sent
// acknowledgements (requests without a reply) are completed by the rig.
#include "ChannelTransactionQueue.h"
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecTagPLCDevice.h"
#include "MelsecWordRegisters.h"
#include "MessageHintsReceive.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TestTaskClock.h"
#include "Value.h"

#include <map>
#include <memory>
#include <string>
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

struct MelsecDeviceRig {
    static constexpr long long HourTicks = 3600LL * CZVTimeInterval::Second;

    CTestTaskClock clock{CZVTimestamp(1000 * HourTicks)};
    CConfigurationLock lock;
    CDriverTask task{lock, "Channel", &clock};
    CFakeQueueHost link{task};
    CFakeTransactionHost host;
    CRecordingCollection collection;
    std::unique_ptr<ChannelTransactionQueue> queue = std::make_unique<ChannelTransactionQueue>(link, task);
    std::unique_ptr<TestDevice> device;
    std::unique_ptr<TestBlock> block;
    size_t completedSends = 0;

    explicit MelsecDeviceRig(unsigned int plcType, MelsecProtocolParameters const& protocol = {false, 0, false})
    {
        TagCreationContext context{collection, MetadataMelsecDevice(), "Plant.PLC"};
        context.m_Identification = {1, 1};
        device = std::make_unique<TestDevice>(context);
        device->UseTask(task);
        device->SetTransactionQueue(queue.get(), &host);
        device->SetProtocolParameters(protocol);
        host.SetOnComplete([this](CChannelTrans& transaction) {
            if (block && transaction.GetTagIdentification() == block->GetIdentification())
                block->OnTransactionComplete(&transaction);
            else
                device->OnTransactionComplete(&transaction);
        });
        task.Start();
        SetPLCType(plcType);
    }
    ~MelsecDeviceRig()
    {
        task.RunAndWait([this] { queue.reset(); });
        task.StopAndWait();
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
        TagConfiguration const configuration = MelsecConfiguration(type, values);
        OnTask([&] { tag.ChangeConfiguration(TagConfigChangeClientEdit, configuration); });
    }

    // A block "Plant.PLC.Block" of the device, at the default scan interval.
    TestBlock& AddBlock(std::string const& address, unsigned int count)
    {
        TagCreationContext context{collection, MetadataMelsecRegisterBlock(), "Plant.PLC.Block"};
        context.m_Identification = {2, 1};
        block = std::make_unique<TestBlock>(context);
        block->UseTask(task);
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

    template <typename Fn>
    void OnTask(Fn fn)
    {
        task.RunAndWait(fn);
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
        OnTask([&] {
            IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
            MessageHintsReceive hints(0);
            queue->ProcessSolicitedReply(hints, frame);
        });
        Settle();
    }
    void Advance(long long ms)
    {
        clock.AdvanceMs(ms);
        Settle();
    }
    void StartPoll()
    {
        OnTask([this] { device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
        Settle();
    }
    size_t SentCount() const { return link.GetSent().size(); }
    std::vector<unsigned char> LastSent() const
    {
        std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
        return sent.empty() ? std::vector<unsigned char>{} : sent.back().m_Bytes;
    }
};

} // namespace melsec_test
