#pragma once

// Channel tags of a plug-in's own driver instance, made as the tag database
// makes them, with their tasks on the system clock; transactions queued on a
// channel complete into a fake host. Needs the kit's test harness
// (driver_kit_testing).
//
//     ZVTestPluginChannelRig<MyChannel> rig(MyDriver());
//     MyChannel* channel = rig.Add(MetadataMyChannelTCP(), 101, {{"Host", ...}});
//     rig.Start();
//     auto done = rig.Run(*channel, new MyTransRead(rig.host, ...));
#include "BaseTagChannel.h"
#include "ConfigurationLock.h"
#include "DriverInstanceCollection.h"
#include "FakeChannel.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <map>
#include <string>

template <typename Channel>
struct ZVTestPluginChannelRig {
    explicit ZVTestPluginChannelRig(CDriverType const& driver) : instance(collection.FindCreateDriverInstance(&driver))
    {}
    ~ZVTestPluginChannelRig()
    {
        if (started)
            collection.StopDriverInstances(log);
    }

    static CValue Milliseconds(long long ms)
    {
        CValue value(ET_TIME);
        value.SetInteger(ms, ET_TIME);
        return value;
    }

    // A channel "Line" of the type at the configuration version; a reply
    // time-out of 5 s and a reconnect delay of 50 ms unless values set them.
    Channel* Add(MetadataTagType const& type, unsigned int version, std::map<std::string, CValue> values)
    {
        values.emplace("ReplyTimeout", Milliseconds(5000));
        values.emplace("ReconnectDelay", Milliseconds(50));
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(version, type), 1, values);
        TagCreationContext context(collection, type, "Line");
        context.m_pDriverInstance = instance;
        context.m_Identification = {40, 1};
        auto* channel = static_cast<Channel*>(type.GetCreatable()->CreateTag(context));
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, channel, TagConfigChangeClientCreate, configuration);
        return channel;
    }
    void Start()
    {
        collection.StartTasks(0, log);
        started = true;
    }
    // Queues the transaction on the channel and waits for it (code 255 and
    // "timed out" when it does not complete within the host's wait).
    CFakeTransactionHost::Completed Run(Channel& channel, CChannelTrans* transaction)
    {
        size_t const before = host.GetCompleted().size();
        channel.AddTransactionToChannelTaskTransactionQueue(transaction, 4);
        if (!host.WaitForCompleted(before + 1))
            return {"", 255, "timed out", 0, {}};
        return host.GetCompleted().back();
    }

    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance;
    CFakeTransactionHost host;
    bool started = false;
};
