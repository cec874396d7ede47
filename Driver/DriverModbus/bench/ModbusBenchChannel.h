#pragma once

// A Modbus channel of the plug-in's own driver instance, made as the tag
// database makes it, its task running on the system clock; reads queued on
// it complete into a recording transaction host.
#include "ConfigurationLock.h"
#include "DataAddressRegsModbus.h"
#include "DriverModbus.h"
#include "FakeChannel.h"
#include "MetadataTagType.h"
#include "ModbusTagChannel.h"
#include "ModbusTransReadMultipleRegisters.h"
#include "ModbusTransaction.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <map>
#include <string>

struct ModbusBenchChannel {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(&ModbusDriver());
    CFakeTransactionHost host;
    ModbusTagChannel* channel = nullptr;

    ModbusBenchChannel(MetadataTagType const& type, std::map<std::string, CValue> values)
    {
        CValue timeout(ET_TIME);
        timeout.SetInteger(5000, ET_TIME);
        values.emplace("ReplyTimeout", timeout);
        TagConfiguration const configuration = BuildTagConfiguration(MetadataTagMemoryLayout(378, type), 1, values);
        TagCreationContext context(collection, type, "Line");
        context.m_pDriverInstance = instance;
        context.m_Identification = {40, 1};
        channel = static_cast<ModbusTagChannel*>(type.GetCreatable()->CreateTag(context));
        {
            CConfigurationWriteLock write(collection.GetConfigurationLock());
            collection.AddNewDriverTag(instance, channel, TagConfigChangeClientCreate, configuration);
        }
        collection.StartTasks(0, log);
    }
    ~ModbusBenchChannel() { collection.StopDriverInstances(log); }
    ModbusBenchChannel(ModbusBenchChannel const&) = delete;
    ModbusBenchChannel& operator=(ModbusBenchChannel const&) = delete;

    // Queues a read of count holding registers from 40001 of unit 1,
    // completing into the recording host or the one given.
    void Read(unsigned int count) { Read(host, count); }
    void Read(TransactionHost& into, unsigned int count)
    {
        DataAddressRegsModbus address;
        ParseModbusAddress("40001", address);
        channel->AddTransactionToChannelTaskTransactionQueue(
            new ModbusTransReadMultipleRegisters(into, {41, 1}, channel->GetProtocol(), 1, address, count), 0);
    }
};
