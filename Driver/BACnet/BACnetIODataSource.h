#pragma once

// The I/O data source of a BACnet device: each I/O tag's item name is a
// BACnet data address (an object and one of its properties), resolved against
// the device's object list. A scan reads the properties of every resolved tag
// in one transaction; writes become WriteProperty requests.
//
// The source's maps and values are guarded by its recursive lock
// (GetIODataSourceLock): tags attach and read on the tag database's threads,
// transactions complete on the device's task.
#include "BACnetDeviceObjects.h"
#include "BACnetTransactions.h"
#include "IODataSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class BACnetInvokeIDCounter;
class DataAddressBACnet;
class TransactionHost;
struct TagIdentification;

// What the data source needs of its device.
class BACnetDeviceAccess {
public:
    virtual ~BACnetDeviceAccess() = default;

    // A copy: the device changes it on its own task while a tag's write may
    // be asking on another.
    virtual BACnetDeviceInformation GetBACnetDeviceInformation() const = 0;
    // Null while the device has no channel.
    virtual BACnetInvokeIDCounter* GetBACnetInvokeIDCounter() = 0;
    virtual uint32_t GetBACnetDeviceInstance() const = 0;
    virtual TransactionHost& GetBACnetTransactionHost() = 0;
    virtual TagIdentification GetBACnetDeviceIdentification() const = 0;
    // Queues (and owns from then on) a transaction of the device.
    virtual void QueueBACnetTransaction(CChannelTrans* transaction, int priority) = 0;
    // Removes a transaction still on the queue; false when it is not there.
    virtual bool CancelBACnetTransaction(CChannelTrans* transaction) = 0;
};

// An I/O tag's address as resolved against the object list.
class BACnetIODataPointTag {
public:
    static constexpr int ErrorNone = 0;
    static constexpr int ErrorMissingFromMap = 20;
    static constexpr int ErrorItemNameFormat = 21;
    static constexpr int ErrorObjectNotFound = 22;
    static constexpr int ErrorObjectType = 23;
    static constexpr int ErrorPropertyName = 24;
    static constexpr int ErrorPropertyNotSupported = 25;

    // Resolves the address (null: the item name did not parse).
    void SetFromDataPoint(DataAddressBACnet const* address, BACnetDeviceObjects const& objects);

    int GetErrorCode() const { return m_Error; }
    uint32_t GetObjectIdentifier() const { return BACnetDeviceObjects::MakeObjectIdentifier(m_ObjectType, m_Instance); }
    unsigned int GetObjectType() const { return m_ObjectType; }
    unsigned int GetInstance() const { return m_Instance; }
    uint32_t GetProperty() const { return m_Property; }
    uint32_t GetBitNumber() const { return m_BitNumber; }

private:
    int m_Error = ErrorItemNameFormat;
    unsigned int m_ObjectType = 0;
    unsigned int m_Instance = 0;
    uint32_t m_Property = 0;
    uint32_t m_BitNumber = 0xFFFFFFFF;
};

class BACnetIODataSource : public IODataSourceVMValue {
public:
    static constexpr int PriorityScan = 0;
    static constexpr int PriorityCommandScan = 1;
    static constexpr int PriorityWrite = 4;
    // Status and quality of a property not read yet (the read answers
    // ReadNoValueYet: no value, no configuration error).
    static constexpr int ReadNotYetRead = 32;
    static constexpr uint16_t QualityNotYetRead = 32;
    static constexpr uint16_t QualityConfigError = 4;
    // The editor checks a typed item name as a BACnet address.
    static constexpr int ValidationBACnetAddress = 17;

    explicit BACnetIODataSource(BACnetDeviceAccess& device);
    ~BACnetIODataSource() override;

    // A new object list: every tag is resolved again and updated as after
    // a good scan.
    void UpdateDeviceObjectList(BACnetDeviceObjects const& objects);
    // One quality on every stored value, then on every tag.
    void UpdateTagQuality(uint16_t quality);

    // --- IODataSource
    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint) override;
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    bool GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                           CTagPropertyEnumeration& entries) override;
    int GetIOItemNameValidationType(CBaseTagDataPoint const* dataPoint) const override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    int GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;
    unsigned int GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const override;
    unsigned int StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request) override;
    bool ProcessIODataSourceCompletedTransaction(CChannelTrans* transaction) override;
    void CancelIODataSourceReadTransactions() override;
    void GetIODataSourceTagStatusReport(CTagStatusReport& report) override;
    bool ValidateIODataSource(COutputLog& log) override;
    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;

    // For the device's status report and the tests.
    uint8_t GetLastReadCompletionCode() const { return m_LastCompletion; }
    unsigned int GetLastReadDeviceErrorCode() const { return m_LastDeviceError; }
    std::string GetLastReadErrorText() const;
    BACnetPropertyValues GetValuesCopy() const;
    BACnetDeviceObjects GetObjectsCopy() const;
    bool IsReadInProgress() const;

private:
    void Resolve(CBaseTagDataPoint* dataPoint);
    // The browse path of an address: the object's name, then the property.
    // Nothing for an address that does not parse or an object the browse
    // tree cannot reach. Called with the source's lock held.
    void GetBrowsePathToObject(std::string const& text, CTagPropertyEnumeration& entries) const;
    // The scan's read of every resolved tag; null when there is nothing to
    // read or a read is under way.
    BACnetTransCSRReadProperties* BuildScanLocked(TaskQueueReqTagCommand* request, BACnetInvokeIDCounter* invokeIds);
    bool Write(CBaseTagDataPoint* dataPoint, BACnetValue const& value, TaskQueueReqTagCommand* request);
    // The BACnet type a write of the tag's property takes: the type it last
    // read as, else its standard type. False when neither is known.
    bool GetPropertyValueType(CBaseTagDataPoint const* dataPoint, int& type) const;

    BACnetDeviceAccess& m_Device;
    BACnetDeviceObjects m_Objects;
    std::map<CBaseTagDataPoint const*, BACnetIODataPointTag> m_Tags;
    BACnetPropertyValues m_Values;
    CChannelTrans* m_pReadInProgress = nullptr;
    uint8_t m_LastCompletion = 0;
    unsigned int m_LastDeviceError = 0;
    std::string m_LastErrorText;
};
