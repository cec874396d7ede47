#pragma once

// A Modbus device on a running task with a clock the test moves; the
// device's queue goes to a link that records each request, and the test
// answers the request under way or lets its reply time run out. Finished
// transactions go back to the device (or to the register block that made
// them) on the task. The device's run-time data block is the rig's.
#include "DeviceRig.h"
#include "MetadataTagType.h"
#include "ModbusTagPLCDevice.h"
#include "ModbusTransactionRunner.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace modbus_test {

template <typename Tag>
class OnTestTask : public Tag {
public:
    explicit OnTestTask(TagCreationContext& context) : Tag(context) {}
    void UseTask(CDriverTask& task) { this->SetOwnTask(&task); }
};

struct ModbusDeviceRig : QueueRig {
    using Bytes = std::vector<unsigned char>;
    using Properties = std::map<std::string, CValue>;

    CTagDataMemoryBlock data{ModbusTagPLCDevice::GetPLCDeviceDataSize() + ModbusTagPLCDevice::DataPartSize};
    std::unique_ptr<OnTestTask<ModbusTagPLCDevice>> device;
    // Where finished transactions of other tags go (a register block).
    std::function<bool(CChannelTrans&)> m_OtherTags;

    // The device at the configuration version with the properties (unit 3
    // and no timer of its own unless they say otherwise).
    explicit ModbusDeviceRig(Properties properties = {}, unsigned int version = 378)
    {
        TagCreationContext context(collection, MetadataModbusDevice(), "Plant.PLC");
        context.m_Identification = {1, 1};
        context.m_pData = &data;
        device = std::make_unique<OnTestTask<ModbusTagPLCDevice>>(context);
        device->UseTask(task);
        host.SetOnComplete([this](CChannelTrans& transaction) {
            if (!m_OtherTags || !m_OtherTags(transaction))
                device->OnTransactionComplete(&transaction);
        });
        task.Start();
        properties.emplace("Unit", CValue(static_cast<unsigned char>(3)));
        properties.emplace("CommCheckInterval", Milliseconds(0));
        OnTask([&] {
            device->ChangeConfiguration(
                TagConfigChangeClientCreate,
                BuildTagConfiguration(MetadataTagMemoryLayout(version, MetadataModbusDevice()), 1, properties));
            device->SetTransactionQueue(queue.get(), &host);
        });
    }
    ~ModbusDeviceRig() { Stop(); }

    // Moves the clock by ms and lets the task fire what is due.
    void Advance(long long ms)
    {
        clock.AdvanceMs(ms);
        OnTask([] {});
    }
    // The requests sent since the last call; the queue sends on a later turn
    // of the task than the one that queued.
    std::vector<Bytes> TakeSent()
    {
        OnTask([] {});
        return TakeNewSent();
    }
    void Reply(Bytes const& bytes) { Answer(bytes); }
};

} // namespace modbus_test
