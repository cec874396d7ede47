#pragma once

// PLC devices: a device tag stands for one device (a slave, an outstation, a
// PLC) reached over a channel. The kit keeps the device's state, checks the
// communication with it on a timer, runs the direct-write commands and hands
// its transactions to the channel's queue; a plug-in supplies the
// transactions (the Create* slots) and the address syntax.
//
// BaseTagPLCDevice: the state and the communication check ("CommCheckInterval",
// "CommCheckOffset" after the base configuration).
// BaseTagPLCDeviceScanned: also reads, on a scan timer ("ScanInterval",
// "ScanOffset"), the I/O tags that name the device as their data source,
// grouped into block reads by the device's data source.
// BaseTagPLCDeviceWithSetClock: also sets the device's clock ("SetClock").
//
// Device states and their qualities:
//   15 online (192)            2 communication failed (24)
//    5 waiting for connection (32)   8 not checked yet (12)
//    9 configuration error (4)      14 error (28)
//
// Threads: everything runs on the device's task; the state may be read from
// any thread.
#include "BaseTag.h"
#include "DriverKitExport.h"
#include "TimerEntry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CBaseTagChannel;
class CTextInput;
class CTextOutput;
class ChannelTransactionQueue;
class DataAddressRegs;
class IODataSource;
class IODataSourceGroupedRegisters;
class MetadataTagMemoryLayout;
class TransactionHost;
struct TagFunctionConfiguration;

enum PLCDeviceState : uint8_t {
    PLCDeviceStateCommFailed = 2,
    PLCDeviceStateWaitForConnection = 5,
    PLCDeviceStateNotChecked = 8,
    PLCDeviceStateConfigError = 9,
    PLCDeviceStateError = 14,
    PLCDeviceStateOnline = 15,
};

constexpr uint16_t PLCDeviceQualityGood = 192;
constexpr uint16_t PLCDeviceQualityWaiting = 32;
constexpr uint16_t PLCDeviceQualityError = 28;
constexpr uint16_t PLCDeviceQualityCommFailure = 24;
constexpr uint16_t PLCDeviceQualityNotChecked = 12;
// The device answered and refused (an exception, an error status): the same
// quality bits as not checked, a device failure (over OPC UA
// Bad_DeviceFailure, as a write the device refuses says).
constexpr uint16_t PLCDeviceQualityDeviceFailure = 12;
constexpr uint16_t PLCDeviceQualityConfigError = 4;

// How a device's reads are made (GetReadTransactionType).
enum PLCReadType : int {
    PLCReadBytes = 1,   // CreateReadByteTransaction, counts in bytes
    PLCReadWords = 2,   // CreateReadWordTransaction, counts in words
    // CreateReadWordTransaction; a bit address counts bits, packed 16 to a
    // word from bit 0 of the first word.
    PLCReadWordsOrBits = 3,
};

// Transaction priorities of the kit's own transactions.
enum PLCDevicePriority : int {
    PLCDevicePriorityScan = 0,
    PLCDevicePriorityCommandScan = 1,
    PLCDevicePriorityCommCheck = 2,
    PLCDevicePriorityWrite = 4,
};

class DRIVERKIT_API BaseTagPLCDevice : public CBaseTag, public CTimerBase {
public:
    explicit BaseTagPLCDevice(TagCreationContext& context);
    ~BaseTagPLCDevice() override;

    // Bytes of the configuration before the plug-in's part, and of the
    // run-time data before the plug-in's data.
    static unsigned int GetPLCDeviceConfigSize(unsigned int version);
    static unsigned int GetPLCDeviceDataSize();

    // --- tag slots the device uses
    // The base configuration and the communication check's timer.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Leaves the channel: no queue, state "waiting for connection".
    void RemoveFromParent(TagConfigChangeReason reason) override;
    // A device on a channel that is on line checks the communication now.
    void OnParentChange(TagConfigChangeReason reason) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    // "DirectWriteBit", "DirectWriteWord", "DirectWriteByte"; others go to
    // the tag base.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    // A communication check's result sets the state; reads of the device's
    // data source go to it.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void SyncTagDatabaseFromLocalCache() override;
    IODataSource* GetIODataSource() override;

    // --- device slots, in this order after the tag's
    // The device went on line (true) or off line. Base: nothing.
    virtual void OnChangeOnlineState(bool online);
    // Bytes of framing a request costs; a gap between two items cheaper than
    // this is read rather than split into two requests. Base: 16.
    virtual unsigned int GetProtocolOverheadEstimate();
    // Queues the communication check (CreateCommCheckTransaction) at
    // priority 2; false when none was queued (the request, if any, was told
    // why).
    virtual bool BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first, std::string const& reason);
    // The transaction that checks the communication; null: none. Base: null.
    virtual CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool first);
    // The timers of the device: the communication check (and the scan).
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;
    // The address scheme of the device's addresses. Base: 2.
    virtual int GetPLCAddressSchemeType();
    // A new address parsed from the text (null when it does not parse).
    // Base: an address of the scheme type.
    virtual DataAddressRegs* ParsePLCDataAddress(CTextInput& in);
    // Multi-register values are high word first. Base: true.
    virtual bool MultiRegisterDataIsBigEndian();
    // A PLCReadType. Base: words or bits (3).
    virtual int GetReadTransactionType();
    // Transaction factories: null when the device cannot make one, after
    // logging why into the request (when there is one). Base: null.
    virtual CChannelTrans* CreateReadByteTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                                     int count, TaskQueueReqTagCommand* request);
    virtual CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                                     int count, TaskQueueReqTagCommand* request);
    virtual CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                                     bool value, TaskQueueReqTagCommand* request);
    virtual CChannelTrans* CreateWriteByteTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                                      unsigned int count, uint8_t const* data,
                                                      TaskQueueReqTagCommand* request);
    virtual CChannelTrans* CreateWriteWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                                      unsigned int words, uint16_t const* data,
                                                      TaskQueueReqTagCommand* request);
    // timeKind 0: UTC, 1: the driver's local time. Base: null.
    virtual CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind);
    // The most one read may cover: words of a register area, bits of a bit
    // area (bytes of a byte area are twice the words). Base: 125 and 2000.
    virtual unsigned int GetMaxReadWords();
    virtual unsigned int GetMaxReadBits();
    // A read of the device or of one of its blocks failed: the quality its
    // tags take. Base: a read the device answered with a refusal (completion
    // TagCompletionDeviceError) gives the device failure quality (12), the
    // reason a write of the same item gives, and leaves the device on line;
    // any other failure 24 (communication failure).
    virtual uint16_t OnReadTransactionFailed(CChannelTrans const& transaction);

    // --- the channel
    // Takes the channel as the device's parent (false for none): its
    // transactions go to the channel's queue from now on.
    bool SetDeviceChannel(std::string const& name, CBaseTagChannel* channel);
    CBaseTagChannel* GetDeviceChannel() const { return m_pChannel; }
    bool IsAttachedToOnlineChannel() const;
    // The queue the device's transactions go to and the host they complete
    // through (null host: the instance collection). Set by SetDeviceChannel;
    // a test may give a queue of its own, which stands for an online channel.
    void SetTransactionQueue(ChannelTransactionQueue* queue, TransactionHost* host = nullptr);
    TransactionHost& GetTransactionHost() const;
    // The queue the device's transactions go to now (null: none).
    ChannelTransactionQueue* GetTransactionQueue() const { return m_pQueue; }
    // Queues a transaction of the device (or of one of its blocks); without
    // a queue it is failed and handed back at once.
    void AddTransaction(CChannelTrans* transaction, int priority);

    // --- state
    void SetDeviceState(int state, uint16_t quality, std::string const& text);
    void SetDeviceStateOffline();
    void SetDeviceStateWaitForConnection();
    void SetDeviceStateTransactionFailed(std::string const& text);
    // On line: state 15 with quality 192.
    void DeviceNowOnline();
    // Off line: the state stays as set; the data points of the device's
    // data source take its quality.
    void DeviceNowOffline();
    bool IsDeviceOnline() const;
    int GetDeviceState() const;
    uint16_t GetDeviceQuality() const;
    std::string GetDeviceStateText() const;
    void SetConnectedModelName(std::string const& name);
    std::string GetConnectedModelName() const;
    // A configuration fault: logged, state 9 with quality 4.
    void ReportConfigError(std::string const& text);

    // A communication check unless one is queued or running; false when
    // none was started.
    bool BeginCommCheckTransactionIfNotAlreadyInProgress(TaskQueueReqTagCommand* request,
                                                         std::string const& reason);
    bool IsCommCheckInProgress() const { return m_pCommCheck != nullptr; }
    // For a device that decides the state from its communication check
    // itself: true when the transaction was the check under way, which is
    // then over (OnTransactionComplete leaves the state alone for it).
    bool TakeCompletedCommCheck(CChannelTrans const* transaction)
    {
        if (transaction == nullptr || transaction != m_pCommCheck)
            return false;
        m_pCommCheck = nullptr;
        return true;
    }

    // Whether a command can run: the device must be on line (CanProcess) or
    // have a queue to wait in (CanQueue). A refusal is logged into the
    // request.
    bool CanProcessTagCommand(TaskQueueReqTagCommand* request) const;
    bool CanQueueTagCommand(TaskQueueReqTagCommand* request) const;
    bool CanProcessWriteTagCommand(TaskQueueReqTagCommand* request) const;

    // "Channel '<name>'" of a device's configuration (its "Channel"
    // reference), for the plug-ins' data-source texts.
    static void GetChannelDataSourceText(MetadataTagMemoryLayout const& layout,
                                         TagConfiguration const& configuration, CTextOutput& out);
    // True when the configured tag's "Channel" reference names a tag of
    // channelType (or a type derived from it); false without the tag's
    // object, as when only a configuration is at hand.
    static bool IsChannelOfType(TagFunctionConfiguration const& tag, MetadataTagMemoryLayout const& layout,
                                MetadataTagType const& channelType);

    // The timer of the communication check from the configuration (also
    // when the device goes out of and back into service).
    void ConfigureCommCheckTimer();
    CTimerEntry& GetCommCheckTimer() { return m_CommCheckTimer; }

protected:
    // The device's data source; the device owns it.
    void SetDeviceIODataSource(std::unique_ptr<IODataSourceGroupedRegisters> source);
    IODataSourceGroupedRegisters* GetDeviceIODataSource() const { return m_pGroupedDataSource; }
    // A data source of another kind (no grouped register reads): it is read
    // on the scan timer, takes the device's quality and its transactions as
    // the grouped one does; GetDeviceIODataSource() then answers null.
    void SetDeviceOtherIODataSource(std::unique_ptr<IODataSource> source);
    // The address of an argument text, or null after logging into the request.
    std::unique_ptr<DataAddressRegs> ParseCommandAddress(TaskQueueReqTagCommand* request);
    // Queues a transaction a command asked for (priority 4); false when the
    // factory gave none: the request completes with what it logged.
    bool QueueCommandTransaction(TaskQueueReqTagCommand* request, CChannelTrans* transaction);

private:
    bool DirectWrite(TaskQueueReqTagCommand* request, int kind);

    CBaseTagChannel* m_pChannel = nullptr;
    ChannelTransactionQueue* m_pQueue = nullptr;
    TransactionHost* m_pHost = nullptr;
    bool m_bOwnQueue = false;
    CTagDataMemoryBlock* m_pData;
    std::unique_ptr<IODataSource> m_pDataSource;
    IODataSourceGroupedRegisters* m_pGroupedDataSource = nullptr;

    mutable std::mutex m_StateMutex;
    int m_State = PLCDeviceStateNotChecked;
    uint16_t m_Quality = PLCDeviceQualityNotChecked;
    std::string m_StateText = "Not checked";
    std::string m_ModelName;
    CZVTimestamp m_StateTime;
    bool m_bOnline = false;
    bool m_bDataChanged = true;

    CChannelTrans* m_pCommCheck = nullptr;
    CTimerEntry m_CommCheckTimer;
    int64_t m_CommCheckIntervalMs = 10000;
    int64_t m_CommCheckOffsetMs = 0;
};

class DRIVERKIT_API BaseTagPLCDeviceScanned : public BaseTagPLCDevice {
public:
    explicit BaseTagPLCDeviceScanned(TagCreationContext& context);
    ~BaseTagPLCDeviceScanned() override;

    static unsigned int GetPLCDeviceScannedConfigSize(unsigned int version);

    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // The scan timer reads the device's data source while the device is on
    // line.
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    // Interval 0: no scan.
    void ConfigureScanTimer(int64_t intervalMs, int64_t offsetMs);
    CTimerEntry& GetScanTimer() { return m_ScanTimer; }

private:
    CTimerEntry m_ScanTimer;
};

class DRIVERKIT_API BaseTagPLCDeviceWithSetClock : public BaseTagPLCDeviceScanned {
public:
    explicit BaseTagPLCDeviceWithSetClock(TagCreationContext& context);
    ~BaseTagPLCDeviceWithSetClock() override;

    // "SetClock" (optional BOOL argument: the driver's local time rather
    // than UTC) through CreateSetClockTransaction; others as the base.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
};
