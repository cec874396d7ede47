#pragma once

// An SNMP agent: a channel tag over UDP to one agent that is also the data
// source of the I/O data tags naming it. Each data tag's "IOItemName" is the
// OID of its object. The agent reads the objects of all its data tags with
// GetRequests on its scan timer, when the channel connects and on the
// "Refresh" command, and writes one object per SetRequest.
//
// Configuration (after the active channel's part): ScanInterval and
// ScanOffset (TIME), HostName, PortNumber, SnmpVersion (USINT), the read
// community ("Password" up to version 347, "ReadCommunity" from 348); from
// 348 V3UserName, V3AuthProtocol (USINT), V3AuthPassword (Base64 of the
// stored password value); from 353 WriteCommunity; from 378
// GetRequestMaxObjects (UINT). Run-time data (after the active channel's):
// the "ScanTimer" record.
//
// Communities and the V3 password are secrets: no log line or status text
// of the agent shows them.
#include "BaseTagChannel.h"
#include "DEREncodedOID.h"
#include "IODataSource.h"
#include "SnmpProtocolParams.h"
#include "SnmpValueMap.h"
#include "TimerEntry.h"

#include <cstdint>
#include <string>
#include <vector>

class CTagUpgradeContext;
class MetadataTagType;
class SnmpTransGetRequest;
class TagConfiguration;

MetadataTagType& MetadataSnmpClientTagAgent();
MetadataTagType& MetadataSnmpClientTagAgentData();

class SnmpClientTagAgent : public CBaseTagChannelActive, public IODataSourceVMValue, public CTimerBase {
public:
    // Bytes the agent adds to the active channel's configuration block, by
    // configuration version, and to its run-time data block.
    static unsigned int GetConfigurationPartSize(unsigned int version);
    static constexpr unsigned int DataPartSize = 16;
    static constexpr uint16_t DefaultGetRequestMaxObjects = 10;
    // Priorities of the agent's transactions.
    static constexpr int PriorityScan = 0;
    static constexpr int PriorityRefresh = 1;
    static constexpr int PriorityWrite = 4;
    static constexpr int PriorityConnected = 5;
    // The user right the "Refresh" command needs.
    static constexpr uint32_t RefreshRight = 1;
    // Quality and status of a data point while the agent is offline.
    static constexpr uint16_t OfflineQuality = 24;

    struct Settings {
        int64_t m_ScanIntervalMS = 15000;
        int64_t m_ScanOffsetMS = 0;
        std::string m_HostName;
        std::string m_PortNumber;
        SnmpProtocolParams m_Params;
        uint16_t m_GetRequestMaxObjects = DefaultGetRequestMaxObjects;
    };

    explicit SnmpClientTagAgent(TagCreationContext& context);
    ~SnmpClientTagAgent() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    // The agent's fields of a configuration block; a field the block's
    // version does not have keeps its default.
    static Settings ReadSettings(TagConfiguration const& configuration);
    // The version change of a stored agent: up to 347 its "Password" is the
    // read community, "ReadCommunity" from 348.
    static void UpgradeTag(CTagUpgradeContext& context);
    // Objects per GetRequest: GetRequestMaxObjects for SNMPv2c and SNMPv3,
    // one for SNMPv1.
    static unsigned int GetPollBlockSize(Settings const& settings);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    IODataSource* GetIODataSource() override { return this; }
    // "Refresh" polls now (right 1, a running channel); the command completes
    // with the poll.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void OnChannelConnected() override;
    void OnChannelDisconnected() override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    // Queues a GetRequest of every data point's object (nothing when none
    // has one: the command, when given, completes at once). False when
    // nothing was queued.
    bool BeginPollTransaction(TaskQueueReqTagCommand* request, int priority);

    // Data source.
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    int GetIOItemNameValidationType(CBaseTagDataPoint const* dataPoint) const override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;
    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;

    Settings const& GetSettings() const { return m_Settings; }
    CSnmpValueMap const& GetValueMap() const { return m_ValueMap; }
    CTimerEntry& GetScanTimer() { return m_ScanTimer; }
    // True while the channel is online (the agent can be asked).
    bool IsAgentOnline() const;
    // The OIDs of the data points, in the order they were attached (under
    // the data-source lock).
    std::vector<DEREncodedOID> GetDataPointOIDs() const;

private:
    // The OID of a data point; null when it has none.
    DEREncodedOID const* FindOID(CBaseTagDataPoint const* dataPoint) const;
    // Every data point reads its object again (under the data-source lock).
    void UpdateDataPoints();
    // Copies each data point's value into its data block.

    Settings m_Settings;
    CTimerEntry m_ScanTimer;
    ZVTimerStatus m_TimerState{};
    bool m_bTimerStateChanged = true;
    CTagDataMemoryBlock* m_pDataBlock;
    CSnmpValueMap m_ValueMap;
    std::vector<CBaseTagDataPoint*> m_DataPoints;
};
