#pragma once

// The rig a device test builds around its device: a running task with a
// clock the test moves, a bare transaction queue whose link records each
// request, and the device (and, when asked, a register block of it) wired to
// that queue. Finished transactions go to the tag they name, as the instance
// collection hands them over. A plug-in's rig derives from this one, makes
// its device (and block) and hands it over with Wire / UseBlock; the test
// answers the request under way (Answer) or fails the link (LoseLink).
#include "BaseTag.h"
#include "ChannelTransactionQueue.h"
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TestTaskClock.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The task, its clock and the queue, for a rig whose tags route their own
// finished transactions.
struct QueueRig {
    static constexpr long long HourTicks = 3600LL * CZVTimeInterval::Second;

    CTestTaskClock clock{CZVTimestamp(1000 * HourTicks)};
    CConfigurationLock lock;
    CDriverTask task{lock, "Channel", &clock};
    CFakeQueueHost link{task};
    CFakeTransactionHost host;
    CRecordingCollection collection;
    std::unique_ptr<ChannelTransactionQueue> queue = std::make_unique<ChannelTransactionQueue>(link, task);

    QueueRig() = default;
    QueueRig(QueueRig const&) = delete;
    QueueRig& operator=(QueueRig const&) = delete;
    ~QueueRig() { Stop(); }

    // Drops the queue on the task and stops the task; again, it does nothing.
    // A rig that must take its tags apart after the task has stopped calls
    // it first.
    void Stop()
    {
        if (task.IsRunning())
            task.RunAndWait([this] { queue.reset(); });
        task.StopAndWait();
    }

    // A tag of the given type made the way the instance collection makes it.
    template <typename Tag>
    std::unique_ptr<Tag> MakeTag(MetadataTagType const& type, std::string const& name,
                                 TagIdentification const& identification)
    {
        TagCreationContext context{collection, type, name};
        context.m_Identification = identification;
        return std::make_unique<Tag>(context);
    }

    template <typename Fn>
    void OnTask(Fn fn)
    {
        task.RunAndWait(fn);
    }
    // Runs the configuration change on the task, as the server does.
    template <typename Tag>
    void ApplyConfiguration(Tag& tag, TagConfiguration const& configuration)
    {
        OnTask([&] { tag.ChangeConfiguration(TagConfigChangeClientEdit, configuration); });
    }
    // Hands the bytes to the queue as the reply to the request under way.
    void Answer(std::vector<unsigned char> const& bytes)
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
    // Lets the task run what its callbacks posted, `rounds` times over.
    void RunPosted(int rounds)
    {
        for (int i = 0; i < rounds; ++i)
            OnTask([] {});
    }
    // The requests sent since the last call.
    std::vector<std::vector<unsigned char>> TakeNewSent()
    {
        std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
        std::vector<std::vector<unsigned char>> fresh;
        for (size_t i = m_Taken; i < sent.size(); ++i)
            fresh.push_back(sent[i].m_Bytes);
        m_Taken = sent.size();
        return fresh;
    }
    size_t SentCount() const { return link.GetSent().size(); }
    std::vector<unsigned char> LastSent() const
    {
        std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
        return sent.empty() ? std::vector<unsigned char>{} : sent.back().m_Bytes;
    }

    size_t m_Taken = 0;
};

// A rig with one device (and, when asked, a register block of it). Block
// defaults to the device type: a rig whose device has no block.
template <typename Device, typename Block = Device>
struct TDeviceRig : QueueRig {
    std::unique_ptr<Device> device;
    std::unique_ptr<Block> block;

    TDeviceRig() = default;
    // The task stops before the device and block go.
    ~TDeviceRig() { Stop(); }

    // Puts the device on the task and the queue, routes finished
    // transactions and starts the task.
    void Wire(std::unique_ptr<Device> made)
    {
        device = std::move(made);
        device->UseTask(task);
        device->SetTransactionQueue(queue.get(), &host);
        RouteAndStart();
    }
    // Routes finished transactions to the block or the device and starts the
    // task: for a rig that wires its device later itself.
    void RouteAndStart()
    {
        host.SetOnComplete([this](CChannelTrans& transaction) {
            if (block && transaction.GetTagIdentification() == block->GetIdentification())
                block->OnTransactionComplete(&transaction);
            else
                device->OnTransactionComplete(&transaction);
        });
        task.Start();
    }
    // Takes the block and puts it on the task; attaching it to the device is
    // left to the caller, as plug-ins configure it first.
    Block& UseBlock(std::unique_ptr<Block> made)
    {
        block = std::move(made);
        block->UseTask(task);
        return *block;
    }

    // Starts the device's communication check (its poll).
    void BeginCommCheck()
    {
        OnTask([this] { device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    }
};
