#pragma once

// A fake device (and, when asked, a register block of it) on a running task
// with a clock the test moves, queuing on a bare transaction queue whose
// link records each request. Finished transactions go to the tag they name
// on the task, as the instance collection hands them over. The test answers
// the request under way (Reply) or fails the link (LoseLink).
#include "ChannelTransactionQueue.h"
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "FakePLCDevice.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "RecordingCollection.h"
#include "TestTaskClock.h"

#include <memory>
#include <string>
#include <vector>

struct FakeDeviceRig {
    static constexpr long long HourTicks = 3600LL * CZVTimeInterval::Second;

    CTestTaskClock clock{CZVTimestamp(1000 * HourTicks)};
    CConfigurationLock lock;
    CDriverTask task{lock, "Channel", &clock};
    CFakeQueueHost link{task};
    CFakeTransactionHost host;
    CRecordingCollection collection;
    std::unique_ptr<ChannelTransactionQueue> queue = std::make_unique<ChannelTransactionQueue>(link, task);
    std::unique_ptr<CFakePLCDevice> device = CFakePLCDevice::Create(collection, "Plant.PLC", {1, 1});
    std::unique_ptr<CFakeRegisterBlock> block;

    FakeDeviceRig()
    {
        device->UseTask(task);
        device->SetTransactionQueue(queue.get(), &host);
        host.SetOnComplete([this](CChannelTrans& transaction) {
            if (block && transaction.GetTagIdentification() == block->GetIdentification())
                block->OnTransactionComplete(&transaction);
            else
                device->OnTransactionComplete(&transaction);
        });
        task.Start();
    }
    ~FakeDeviceRig()
    {
        task.RunAndWait([this] { queue.reset(); });
        task.StopAndWait();
    }

    // A block "Plant.PLC.Block" of the device.
    CFakeRegisterBlock& AddBlock()
    {
        block = CFakeRegisterBlock::Create(collection, "Plant.PLC.Block", {2, 1});
        block->UseTask(task);
        block->AttachToParent("Device", device.get());
        return *block;
    }

    template <typename Fn>
    void OnTask(Fn fn)
    {
        task.RunAndWait(fn);
    }
    void Reply(std::vector<unsigned char> const& bytes)
    {
        OnTask([&] {
            IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
            MessageHintsReceive hints(0);
            queue->ProcessSolicitedReply(hints, frame);
        });
    }
    void LoseLink(std::string const& text)
    {
        OnTask([&] { queue->ProcessConnectionLost(text); });
    }
    // The device on line through a good communication check.
    void BringOnline()
    {
        OnTask([this] { device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
        Reply({0x50});
    }
    std::vector<unsigned char> LastSent() const
    {
        std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
        return sent.empty() ? std::vector<unsigned char>{} : sent.back().m_Bytes;
    }
};
