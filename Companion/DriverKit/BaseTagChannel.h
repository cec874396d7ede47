#pragma once

// Channel tags: a driver's communication path (a serial port, a connection,
// a socket) with the tags below it (devices and their blocks), which run on
// the channel's task.
//
// CBaseTagChannel is the common part: the channel's task, its children (the
// tags that took it as parent, read under the child lock), the slots the
// task calls and the channel's state as the tag shows it. CBaseTagChannelActive
// owns an active task (CChannelTaskActive: a transaction queue over an I/O
// object). Plug-ins derive their channel tags from these; a channel reads the
// kit's common settings through ChangeActiveChannelConfiguration and builds
// its I/O object while the task does not run (SetIOHandler).
//
// The configuration block of an active channel: the base configuration, then
// the kit's channel fields ("ReplyTimeout" TIME, "Retries" USINT,
// "ReconnectDelay" TIME), then the plug-in's part, which starts at
// GetTagChannelActiveConfigSize(version).
#include "BaseTagAlarm.h"
#include "DriverKitExport.h"
#include "MetadataTagKinds.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class CChannelTask;
class CChannelTaskActive;
class CChannelTrans;
class CDriverInstance;
class CTagDataMemoryBlock;
class CTagPropertyEnumeration;
class CTagStatusReport;
class ChannelIO;
class CClientAccessContext;
class IORxFrame;
class MessageHintsReceive;
class MetadataTagType;
class OpenSSLContext;


class DRIVERKIT_API CBaseTagChannel : public CBaseTagAlarm {
public:
    explicit CBaseTagChannel(TagCreationContext& context);
    ~CBaseTagChannel() override;

    // Serial ports of the host, in name order: "/dev/ttyS0", "/dev/ttyUSB0"
    // ... (those /sys/class/tty lists with a device behind them, else the
    // matching names in /dev).
    static void EnumerateComPorts(CTagPropertyEnumeration& enumeration);
    // Answers a request for the choices of a "Port" property with the
    // serial ports, the current one first when it is not among them.
    static bool ProcessGetPropertyEnumCommPorts(std::string const& currentPort,
                                                TaskQueueReqTagGetPropertyEnum* request);

    // Channel slots, in this order after the tag's.
    // True for a channel that waits for its peers to connect. Base: false.
    virtual bool IsListeningChannel() const;
    // A message no transaction waited for. Base: logs and drops it.
    virtual void ProcessUnsolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame);
    // The link came up / went down. Base: logs it; a new link also clears
    // the duplicate references (see ReportDuplicateChannelReference).
    virtual void OnChannelConnected();
    virtual void OnChannelDisconnected();
    // A link that never came up failed again. Base: nothing.
    virtual void OnChannelTimeoutWhenFailed();
    // The channel's lines of a status report: state, its text, encryption,
    // transactions.
    virtual void GetChannelTagStateReport(CTagStatusReport& report) const;
    // Zeroes the channel's transaction counters.
    virtual void ResetStatistics(CClientAccessContext const& context);
    // False for a channel that goes on line only once a session over its
    // link is open (it sets the state itself); the link coming up then shows
    // state 4. Base: true.
    virtual bool IsOnlineWhenLinkIsUp() const { return true; }

    void GetTagStatusReport(CTagStatusReport& report) const override;
    // "ResetStatistics" resets the counters (ResetStatistics); every other
    // command goes to the base.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    // Copies the channel's state and encryption into the data block.
    void SyncTagDatabaseFromLocalCache() override;

    // The channel's task (null before it is made).
    CChannelTask* GetChannelTask() const { return m_pChannelTask.get(); }
    bool IsChannelTaskRunning() const;
    // Asks the task to drop and reopen its path on the next start (a change
    // a running path cannot take).
    void RestartChannelDueToConfigurationChange();
    // The link opens now when it is down.
    void ConnectNow();
    // A tag below the channel that the channel cannot serve because another
    // one already holds its path (one device per connection): logged on both
    // and listed in the channel's status report ("Duplicate reference") until
    // the link comes up again or the tag leaves the channel.
    void ReportDuplicateChannelReference(CBaseTag* duplicate);
    std::set<std::string> GetDuplicateChannelReferences() const;

    // The tags below the channel (devices); read and change them under the
    // child lock. The collection tells the channel of them through
    // AttachChild / DetachChild.
    std::recursive_mutex& GetChildLock() const { return m_ChildLock; }
    std::set<CBaseTag*> const& GetChildren() const { return m_Children; }
    void AttachChild(CBaseTag* child);
    void DetachChild(CBaseTag* child);
    // Calls fn for each child under the child lock.
    template <typename Fn>
    void ForEachChild(Fn fn) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
        for (CBaseTag* child : m_Children)
            fn(child);
    }

    // What encrypts the link ("TLS 1.3 ..."; empty: none); shown in the
    // data block's "Encryption" at once.
    void SetEncryption(std::string const& text);
    std::string GetEncryption() const;

    // The task, on its thread, reports a new state. Base: the data block
    // takes it ("ChannelState", "ChannelStateText", the quality and the
    // time of the change); an override calls the base.
    virtual void OnChannelStateChange(int state, uint16_t quality, std::string const& text);

    // The kit's part of the run-time data block: the header (time in ms at
    // 0, quality at 8), "ChannelState" (USINT), "ChannelStateText"
    // (WSTRING(80)), "Encryption" (WSTRING(32)). A plug-in's part follows.
    static constexpr unsigned int DataTimeOffset = 0;
    static constexpr unsigned int DataQualityOffset = 8;
    static constexpr unsigned int DataStateOffset = 10;
    static constexpr unsigned int DataStateTextOffset = 11;
    static constexpr unsigned int DataStateTextUnits = 80;
    static constexpr unsigned int DataEncryptionOffset = DataStateTextOffset + 2 + 2 * DataStateTextUnits;
    static constexpr unsigned int DataEncryptionUnits = 32;
    static constexpr unsigned int ChannelDataSize = DataEncryptionOffset + 2 + 2 * DataEncryptionUnits;

protected:
    // The channel's task; the channel owns it. Made by the derived class.
    void SetChannelTask(std::unique_ptr<CChannelTask> task);
    // The tag's requests run on the channel's task from now on.
    void RunOnChannelTask();
    // Writes the kit's part of the data block again (the database clears
    // the block when it rebuilds the tag's configuration).
    void RewriteChannelData();

private:
    // Under m_TextMutex: copies the local data into the block.
    void WriteChannelDataLocked();

    std::unique_ptr<CChannelTask> m_pChannelTask;
    mutable std::recursive_mutex m_ChildLock;
    std::set<CBaseTag*> m_Children;
    // The database's block; it stays for the tag's life (null: none).
    CTagDataMemoryBlock* m_pData;
    // Guards the texts and the local data; the block's own lock is taken
    // inside it.
    mutable std::mutex m_TextMutex;
    std::string m_Encryption;
    std::set<std::string> m_Duplicates;
    std::array<uint8_t, ChannelDataSize> m_ChannelData{};
};

class DRIVERKIT_API CBaseTagChannelActive : public CBaseTagChannel {
public:
    explicit CBaseTagChannelActive(TagCreationContext& context);
    ~CBaseTagChannelActive() override;

    // Bytes of the configuration block before the plug-in's part at a
    // configuration version: the base configuration and the kit's channel
    // fields (17 bytes from version 100).
    static unsigned int GetTagChannelActiveConfigSize(unsigned int version);
    // Bytes of the run-time data block before the plug-in's part: the header
    // and "ChannelState", "ChannelStateText", "Encryption".
    static unsigned int GetTagChannelActiveDataSize();

    // Makes the channel's task on the driver instance's task (a channel of no
    // instance gets none). Called by the constructor of the plug-in's channel.
    void CreateActiveChannelTask(CDriverInstance* instance);
    CChannelTaskActive* GetActiveChannelTask() const;
    // Reads the common settings into the task.
    void ChangeActiveChannelConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration);
    // Hands the I/O object to the task (see CChannelTaskActive::SetIOHandler)
    // and starts the task when the driver's tasks run.
    void SetIOHandler(ChannelIO* io, std::string const& name);
    void AddTransactionToChannelTaskTransactionQueue(CChannelTrans* transaction, int priority);

    void OnRxRoutedData(uint8_t const* data, unsigned int size) override;
};
