#pragma once

// One BACnet device ("BACnetDevice", named by its device instance) below a
// BACnet/IP channel. The communication check finds the device with Who-Is,
// reads its supported services and identity, and then checks it by reading
// its system-status. The device's objects (identifier and name) are cached in
// the tag file "ObjectList" and read again only when the device's database
// revision or object count differ from the cache. The I/O tags naming the
// device are read on the device's own tag-scan timer through its
// BACnetIODataSource.
//
// Everything here runs on the device's task; the data source reads the
// device information from the tag database's threads only to copy it into a
// write transaction.
#include "BACnetDeviceObjects.h"
#include "BACnetIODataSource.h"
#include "BaseTagPLCDevice.h"
#include "TimerEntry.h"
#include "ZVTimerStatus.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class BACnetTagChannel;
class BACnetTransCSRQueryDevice;
class BACnetTransCSRQueryObjects;
class BACnetTransUSRWhoIs;
class CTagDataMemoryBlock;
class MetadataTagType;
class TagFileCollection;

MetadataTagType& MetadataBACnetDevice();
MetadataTagType& MetadataBACnetDeviceData();

class BACnetTagDevice : public BaseTagPLCDevice, public BACnetDeviceAccess {
public:
    // "Channel", "DeviceInstance", "TagScanInterval", "TagScanOffset".
    static constexpr unsigned int ConfigurationPartSize = 28;
    // The address text (u16 count, 32 bytes) and the scan timer's status.
    static constexpr unsigned int DataPartSize = 50;
    static constexpr unsigned int AddressTextSize = 32;
    static constexpr int64_t DefaultTagScanIntervalMs = 5000;
    static constexpr int PriorityDiscovery = 2;
    // The user right "Refresh" needs.
    static constexpr uint32_t RefreshRight = 1;
    // The I/O data-source code of the device's addresses.
    static constexpr uint8_t DataSourceAddressKind = 17;
    static constexpr char const* ObjectListFile = "ObjectList";

    explicit BACnetTagDevice(TagCreationContext& context);
    ~BACnetTagDevice() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    // "NET %hu, ADR" and " %02X" per MAC byte, at most 32 bytes.
    static std::string PrintDestinationAddress(BACnetDeviceAddress const& address);

    MetadataTagType const& GetMetadataTagType() const override;
    // The kit's settings, then the instance and the tag scan's timer.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Only a BACnet channel takes the device; the communication check
    // starts at once.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    // The tag scan runs only while the tag is in service.
    void OnChangeInServiceState(bool inService) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    // "Refresh" reads every I/O tag of the device now.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    // The data source sees each transaction first; then the discovery steps.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    // The cached object list, read from the tag file.
    void InitialiseTagsAfterLoadState() override;
    void SyncTagDatabaseFromLocalCache() override;
    IODataSource* GetIODataSource() override;
    unsigned int GetProtocolOverheadEstimate() override;
    // Found: a read of the device's system-status; not found: Who-Is (none
    // while the channel's network is not configured).
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool first) override;
    // The tag scan; other timers go to the kit.
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    // --- BACnetDeviceAccess
    BACnetDeviceInformation GetBACnetDeviceInformation() const override;
    BACnetInvokeIDCounter* GetBACnetInvokeIDCounter() override;
    uint32_t GetBACnetDeviceInstance() const override { return m_DeviceInstance; }
    TransactionHost& GetBACnetTransactionHost() override { return GetTransactionHost(); }
    TagIdentification GetBACnetDeviceIdentification() const override { return GetIdentification(); }
    void QueueBACnetTransaction(CChannelTrans* transaction, int priority) override;
    bool CancelBACnetTransaction(CChannelTrans* transaction) override;

    BACnetIODataSource& GetBACnetDataSource() { return *m_pDataSource; }
    bool IsDeviceFound() const { return m_bFound; }
    BACnetDeviceObjects const& GetCachedObjects() const { return m_Objects; }
    std::string const& GetDestinationAddressText() const { return m_AddressText; }
    CTimerEntry& GetTagScanTimer() { return m_ScanTimer; }
    int64_t GetTagScanIntervalMs() const { return m_ScanIntervalMs; }
    BACnetTagChannel* GetBACnetChannel() const { return m_pBACnetChannel; }

private:
    void QueueDiscoveryStep(CChannelTrans* transaction);
    void FailDiscovery(int state, uint16_t quality, std::string const& text);
    // A failed step after the device was found: communication failure when
    // the device did not answer, else the query-failed state.
    void FailQuery(CChannelTrans const& transaction);
    void OnWhoIsComplete(BACnetTransUSRWhoIs& whoIs);
    void OnQueryDeviceComplete(BACnetTransCSRQueryDevice& query);
    void OnQueryObjectsComplete(BACnetTransCSRQueryObjects& query);
    void GoOffline();
    void ConfigureScanTimer();
    void RefreshTimerStatus();
    void LogObjectList();
    TaskQueueReqTagCommand* CommandOf(CChannelTrans* transaction) const;

    BACnetTagChannel* m_pBACnetChannel = nullptr;
    uint32_t m_DeviceInstance = 0;
    int64_t m_ScanIntervalMs = DefaultTagScanIntervalMs;
    int64_t m_ScanOffsetMs = 0;
    bool m_bFound = false;
    // Written on the device's task under the lock; read there without it.
    mutable std::mutex m_InfoMutex;
    BACnetDeviceInformation m_Info;
    BACnetDeviceObjects m_Objects;
    TagFileCollection* m_pTagFiles;
    CTimerEntry m_ScanTimer;
    ZVTimerStatus m_ScanTimerStatus{};
    std::string m_AddressText;
    bool m_bDataChanged = true;
    CTagDataMemoryBlock* m_pData;
    std::unique_ptr<BACnetIODataSource> m_pDataSource;
};
