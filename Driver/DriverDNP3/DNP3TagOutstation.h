#pragma once

// A DNP3 outstation tag: one outstation, addressed by its link address,
// below a DNP3 channel. It registers its address with the channel's path,
// owns its point table (DNP3IODataSource) and takes the unsolicited data the
// channel hands it. On a listening channel it is bound to the accepted link
// whose first unsolicited response carried its address; until then, and
// after that link closes, it waits for a connection.
//
// Running: the communication check brings the outstation on line with the
// restart sequence (DNP3TransRestartComm); class and integrity polls run on
// four timers, timers due together merging into one poll; unsolicited
// reporting is enabled for the classes that want it; the internal
// indications of every response may take the outstation off line (restart),
// set its clock or poll all classes (event buffer overflow). Controls of its
// I/O tags, its commands and a persistent queue of file writes
// ("PendingWrites", restarted whenever the outstation comes on line) go to
// the transaction queue of its link.
//
// Priorities: timer polls 0, polls for the IIN and "PollDataClass" 1,
// everything else 4.
#include "BaseTagPLCDevice.h"
#include "DNP3ObjectParserOutput.h"
#include "FileTransferQueue.h"
#include "TimerEntry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDriverTaskClock;
class CTagDataMemoryBlock;
class CValue;
class ChannelTransactionQueue;
class DNP3IODataSource;
class DNP3TagChannel;
class DNP3TransClassNDataPoll;
class DNP3TransSetClock;
class IORxFrame;
class MetadataTagType;

// Tag types of the outstation and its run-time data (built on first use).
MetadataTagType& MetadataDNP3TagDevice();
MetadataTagType& MetadataDNP3TagDeviceData();

class DNP3TagOutstation : public BaseTagPLCDevice, public DNP3ObjectParserOutput {
public:
    // Sizes of the outstation's part of the configuration and data blocks.
    static constexpr unsigned int ConfigurationPartSize = 81;
    static constexpr unsigned int DataPartSize = 68;
    static constexpr uint8_t ControlTypeDirectOperate = 1;
    // Class modes ("ClassNDataPoll").
    static constexpr uint32_t ClassModeSolicited = 0;
    static constexpr uint32_t ClassModeUnsolicited = 1;
    // Transaction priorities.
    static constexpr int PriorityTimerPoll = 0;
    static constexpr int PriorityIINPoll = 1;
    static constexpr int PriorityOther = 4;
    // Class masks: bit n is class n (class 0: the static data).
    static constexpr unsigned AllClasses = 15;

    struct ClassPollConfig {
        uint32_t m_Mode = 0;         // 0 solicited, 1 unsolicited, 2 both
        int64_t m_IntervalMs = 0;
        int64_t m_OffsetMs = 0;
    };
    struct Settings {
        uint16_t m_Address = 1;
        uint8_t m_ControlType = 0;
        ClassPollConfig m_Class[3];
        int64_t m_IntegrityIntervalMs = 3600000;
        int64_t m_IntegrityOffsetMs = 0;
        bool m_IntegrityClass[3] = {true, true, true};
    };

    explicit DNP3TagOutstation(TagCreationContext& context);
    ~DNP3TagOutstation() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // A "Channel" that is a DNP3 channel: the outstation registers its
    // address with it.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    bool IsInService() const override { return m_bInService; }
    void OnChangeInServiceState(bool inService) override;
    void OnParentChange(TagConfigChangeReason reason) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void InitialiseTagsAfterLoadState() override;
    void SyncTagDatabaseFromLocalCache() override;
    IODataSource* GetIODataSource() override;
    void OnChangeOnlineState(bool online) override;
    unsigned int GetProtocolOverheadEstimate() override { return 16; }
    // An outstation that is not on line is checked with the restart sequence.
    bool BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first, std::string const& reason) override;
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool restart) override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    // Values parsed from a response go to the point table.
    void OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality) override;
    void OnEventValue(int group, int variation, int index, CValue& value, unsigned short quality,
                      CZVTimestamp const& time) override;
    void OnUnsupportedFeature(unsigned int offset, char const* text) override;

    uint16_t GetOutstationAddress() const { return m_Settings.m_Address; }
    Settings const& GetSettings() const { return m_Settings; }
    // Select-before-operate unless the stored control type is 1.
    bool UsesDirectOperate() const { return m_Settings.m_ControlType == ControlTypeDirectOperate; }
    DNP3IODataSource& GetDNP3DataSource() { return *m_pDataSource; }
    unsigned GetUnsolicitedEnabledMask() const { return m_UnsolicitedEnabled; }
    unsigned GetIntegrityMask() const { return m_IntegrityMask; }
    FileTransferQueue const& GetFileQueue() const { return m_FileQueue; }
    // The timers: 0-2 classes 1-3, 3 the integrity poll.
    CTimerEntry& GetPollTimer(int n) { return m_Timers[n]; }

    // Object data of an unsolicited response (iin: the internal
    // indications): its values go to the point table, then the IIN is acted on.
    virtual void ProcessUnsolicitedData(uint16_t iin, IORxFrame const& frame);

    // Controls of the outstation's points: true when the request finished at
    // once (refused), false when it completes with its transaction.
    virtual bool SendBinaryControl(uint32_t pointNumber, bool value, TaskQueueReqTagCommand* request);
    virtual bool SendAnalogControl(uint32_t pointNumber, CValue const& value, TaskQueueReqTagCommand* request);

    // A class poll of the mask unless polls in progress cover it.
    void StartClassNPollTransaction(unsigned mask);
    // Restart, need time and event buffer overflow of a response's IIN.
    void ProcessIINForAdditionalWork(uint16_t iin);

    // Where the set-clock transactions take the time from (the system's by
    // default); for tests.
    void SetClockSource(CDriverTaskClock const* clock) { m_pClock = clock; }

    // --- binding to an accepted link of a listening channel (under the
    // channel's child lock)
    // True when the outstation is bound to a link other than queue's.
    bool IsBoundToOtherConnection(ChannelTransactionQueue const* queue) const;
    std::string const& GetBoundPeer() const { return m_BoundPeer; }
    // Its transactions go to the link's queue from now on.
    void BindToConnection(ChannelTransactionQueue* queue, std::string const& peer);
    // The link went: no queue, waiting for a connection, off line.
    void WaitForConnection();

private:
    // Off line, the points taking the outstation's state and quality.
    void OutstationNowOffline();
    // The comm check completing now ran on a listening channel's link that
    // has gone since (the outstation waits for a connection or is bound to
    // another link): its end leaves the state as it is.
    bool IsLinkGone() const;
    void Register();
    void Unregister();
    void ConfigureAllTimers();
    void RefreshTimerState(int n);
    void StartSetClock();
    void StartEnableUnsolicited();
    unsigned WantedUnsolicitedMask() const;
    void ParseResponse(unsigned char const* data, size_t length);
    void LogFileEvent(TaskQueueReqTagCommand const* request, unsigned id, ...);
    void QueueFileWrite(FileTransferQueue::PendingFile const& file);
    void SetPendingCount();
    bool CommandPollDataClass(TaskQueueReqTagCommand* request, bool trigger);
    bool CommandWriteFile(TaskQueueReqTagCommand* request, bool activate);
    bool CommandReadFile(TaskQueueReqTagCommand* request);
    bool CommandActivateConfiguration(TaskQueueReqTagCommand* request);
    bool CommandWriteFileCancel(TaskQueueReqTagCommand* request);

    Settings m_Settings;
    bool m_bUnsolicitedWanted[3] = {};
    std::unique_ptr<DNP3IODataSource> m_pDataSource;
    // Counts the links bound and lost on a listening channel; the comm
    // check in progress keeps the count it started under.
    std::atomic<unsigned> m_Link{0};
    unsigned m_CommCheckLink = 0;
    // The channel the address is registered with, and the address.
    DNP3TagChannel* m_pRegisteredChannel = nullptr;
    uint16_t m_RegisteredAddress = 0;
    ChannelTransactionQueue* m_pBoundQueue = nullptr;
    std::string m_BoundPeer;
    bool m_bInService = true;

    unsigned m_UnsolicitedEnabled = 0;
    unsigned m_IntegrityMask = AllClasses;
    DNP3TransSetClock* m_pSetClock = nullptr;
    std::vector<DNP3TransClassNDataPoll*> m_PollsInProgress;
    // file id -> the write under way
    std::vector<std::pair<uint32_t, CChannelTrans*>> m_FileWrites;
    FileTransferQueue m_FileQueue;
    CTimerEntry m_Timers[4];
    CDriverTaskClock const* m_pClock = nullptr;

    CTagDataMemoryBlock* m_pData;
    bool m_bDataChanged = true;
    unsigned char m_Data[DataPartSize] = {};
};
