#pragma once

// Tags that serve values to I/O data tags by item name: a logic program's
// variables, a device's registers, a data file. The source keeps, for each
// data point attached to it, the address it parsed from the data point's
// item name; the data point reads its value through the source's typed read
// operations (IODataSourceVMValue for sources whose items are logic values).
//
// Attaching, detaching and reads run on the source's task.
//
// When the source has new data (UpdateTagsAfterGoodScan) or a new quality
// (UpdateTagQuality), each attached data point takes it on its own task: a
// data point on another running task gets one queued update there (reading
// its item under the source's lock, then the quality, then the sync to the
// tag database); further scans before that task reaches it only add to the
// queued update. A data point on the caller's task is updated at once; one
// whose task is not running is updated at once and synced.
#include "DriverKitExport.h"
#include "ElementaryType.h"
#include "TagPropertyEnumeration.h"
#include "ZVCriticalSection.h"
#include "ZVTimestamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CBaseTagDataPoint;
class CDataFormatSettings;
class CTagShowMenuList;
class CZVObject;
class CChannelTrans;
class COutputLog;
class CTagStatusReport;
class TaskQueueReqTagGetPropertyEnum;
class CTagPropertyEnumeration;
class CValue;
class CValueQualityTimestampStatus;
class CZVLocale;
class DataAddress;
class MetadataTagType;
class TagConfiguration;
class TaskQueueReqTagCommand;

// The quality and time a source gives the item it read, and the source's own
// status word (0 when it has none to add).
struct IOQualityTimestampStatus {
    uint16_t m_Quality = 0;
    CZVTimestamp m_Timestamp;
    uint32_t m_Status = 0;
};

class DRIVERKIT_API IODataSource {
public:
    IODataSource() = default;
    IODataSource(IODataSource const&) = delete;
    IODataSource& operator=(IODataSource const&) = delete;
    virtual ~IODataSource();

    // Attaches the data point with its item name (parsed with
    // ParseDataAddress; a name that does not parse leaves it attached without
    // an address), then OnAddIODataTag. Attaching again replaces the address.
    void AttachIODataTag(CBaseTagDataPoint* dataPoint, std::string const& itemName);
    // OnRemoveIODataTag, then forgets the data point and its address.
    void DetachIODataTag(CBaseTagDataPoint* dataPoint);
    // A new item name: the address is parsed again, then
    // OnIODataTagIOItemNameChange.
    void ChangeIOItemName(CBaseTagDataPoint* dataPoint, std::string const& itemName);
    bool IsAttached(CBaseTagDataPoint const* dataPoint) const;
    // The parsed address of an attached data point; null when none.
    DataAddress const* GetDataAddress(CBaseTagDataPoint const* dataPoint) const;
    // New data is available: every attached data point reads its item again
    // (UpdateValueFromDataSource(false)), in the order they were attached,
    // on its own task (see above).
    void UpdateTagsAfterGoodScan();
    // The same for those of the data points that are attached (a source
    // whose new data concerns only some of its items), in the list's order.
    void UpdateTagsAfterGoodScan(std::vector<CBaseTagDataPoint*> const& dataPoints);

    // What an editor needs to know of a source's addresses before any run-time
    // tag exists: a source tag type registers a function that reads an
    // address kind and address flags from a source's configuration (their
    // meaning is the type's). Registering a type again replaces its function.
    using AddressMetadataFunction = bool (*)(TagConfiguration const& sourceConfiguration, uint8_t& addressKind,
                                             uint8_t& addressFlags);
    static void RegisterAddressMetadata(MetadataTagType const& sourceType, AddressMetadataFunction function);
    // False when the type registered no function or its function does not
    // answer for the configuration.
    static bool GetIODataSourceAddressMetadata(MetadataTagType const& sourceType,
                                               TagConfiguration const& sourceConfiguration, uint8_t& addressKind,
                                               uint8_t& addressFlags);

    // The data-point list of a source's show menu (IODataSourceTagDataPointQuery.cpp): one SELECT
    // per creatable data point type with an "IODataSource" reference and an "IOItemName", joined
    // by UNION ALL, of the points whose source is the tag of that full name (letter case aside):
    // full name, item, value, units, time, type label, "#RowColor" and "#RowMenu"; headings in
    // the locale's language. The name is a quoted SQL literal. Without such types, the same over
    // every data point, without the item.
    static std::string GetTagDataPointQuery(CZVLocale const& locale, std::string const& sourceFullName);
    // The show-menu entry "Data Points" over that query, in the client's language (settings null:
    // the defaults); a source type registers it as its show-menu callback.
    static void AddTagDataPointShowMenu(CDataFormatSettings const* settings, unsigned short linkVersion,
                                        std::string const& fullName, CZVObject const* tag, CTagShowMenuList& list);

    // Notifications after the bookkeeping; the defaults do nothing.
    virtual void OnAddIODataTag(CBaseTagDataPoint* dataPoint);
    virtual void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint);
    virtual void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint);
    // The address an item name stands for (owned by the caller), or null.
    virtual DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) = 0;
    // The text of a configuration error code the source reports; null when
    // the source has none for the code.
    virtual char const* TranslateTagConfigurationErrorCode(int code) const;
    // The configuration error of an attached data point as the source sees
    // it: 6 when its item name gave no address, else 0.
    virtual int GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const;
    // The items an editor may choose for the data point's item name, below
    // position (empty: the top level); true when the list is complete. The
    // default offers none.
    virtual bool GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                                   CTagPropertyEnumeration& entries);
    // Answers an editor's item-name request by its browse type: 0 lists the
    // items below the request's current text, 1 gives the path of the item
    // the text names (both through GetIOItemNameEnum above, the text as
    // position), 2 tells the editor how to check a typed name
    // (GetIOItemNameValidationType). Any other type adds nothing; always
    // true, as the answer is complete.
    static constexpr int BrowseItems = 0;
    static constexpr int BrowsePath = 1;
    static constexpr int BrowseValidation = 2;
    bool GetIOItemNameEnum(CBaseTagDataPoint* dataPoint, TagIcon icon, TaskQueueReqTagGetPropertyEnum* request);
    // Browse types 0 and 1 of the request above; true when the answer is
    // complete. The default answers through GetIOItemNameEnum at once; a
    // source that asks its device or server answers false and completes the
    // request when the answer came.
    virtual bool RequestIOItemNameEnum(CBaseTagDataPoint* dataPoint, int browseType, std::string const& position,
                                       TagIcon icon, TaskQueueReqTagGetPropertyEnum* request);
    // The validation type an editor applies to a typed item name; 0: none.
    virtual int GetIOItemNameValidationType(CBaseTagDataPoint const* dataPoint) const;

    // Reads of the source's items made through the device or channel: queue
    // them now (a command, when given, completes with them; null for a timer
    // scan). The number queued; 0 when the source reads nothing or every
    // read is already under way. The default queues none.
    virtual unsigned int StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request);
    // A finished transaction; true when it was one of the source's reads and
    // it took it. The default takes none.
    virtual bool ProcessIODataSourceCompletedTransaction(CChannelTrans* transaction);
    // Forgets the reads under way (the channel went away); the default has
    // none.
    virtual void CancelIODataSourceReadTransactions();

    // Checks the source's bookkeeping: every attached data point is attached
    // to this source. Each finding is logged as an error; false when there
    // was one. Sources with their own maps check them after this.
    virtual bool ValidateIODataSource(COutputLog& log);
    // Adds the source's lines to its tag's status report: the number of data
    // points attached and of those whose item name gave no address.
    virtual void GetIODataSourceTagStatusReport(CTagStatusReport& report);

    // Guards the source's attached list and a derived source's own maps
    // between the source's task and the threads that report or validate.
    // Recursive: a notification may attach or read again while held.
    CZVCriticalSection& GetIODataSourceLock() const { return m_Lock; }

    // Bits a string item holds (the default: 160 UTF-16 units).
    virtual unsigned int GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const;
    // Every attached data point takes the quality at the time (a scan
    // failed), keeping its value; on its own task, as the scan's update.
    void UpdateTagQuality(uint16_t quality, CZVTimestamp const& time);
    // The same for those of the data points that are attached.
    void UpdateTagQuality(std::vector<CBaseTagDataPoint*> const& dataPoints, uint16_t quality,
                          CZVTimestamp const& time);
    // Those of the data points that are attached took a new value and
    // quality into their local copies themselves (pushed by the source):
    // each brings its copy to the tag database on its own task. A quality
    // still queued for one of them is dropped, the pushed one being newer.
    void SyncPushedDataPoints(std::vector<CBaseTagDataPoint*> const& dataPoints);

    // Typed reads of an attached data point's item: 0 with the value, or the
    // configuration error code the data point reports (status set in every
    // case). A source that keeps no items of a type answers 5 with quality 4.
    // An item that has no value yet (the source awaits its initial data)
    // answers ReadNoValueYet: the data point keeps its value and takes the
    // status's quality, with no configuration error.
    static constexpr int ReadOk = 0;
    static constexpr int ReadNoValueYet = -1;
    static constexpr int ReadNotConvertible = 5;
    static constexpr int ReadNoAddress = 6;
    // The item holds a number the data point's item type cannot hold.
    static constexpr int ReadOutOfRange = 8;
    virtual int IOReadBOOL(CBaseTagDataPoint* dataPoint, bool& value, IOQualityTimestampStatus& status);
    virtual int IOReadWORD(CBaseTagDataPoint* dataPoint, uint16_t& value, IOQualityTimestampStatus& status);
    virtual int IOReadDWORD(CBaseTagDataPoint* dataPoint, uint32_t& value, IOQualityTimestampStatus& status);
    virtual int IOReadLWORD(CBaseTagDataPoint* dataPoint, uint64_t& value, IOQualityTimestampStatus& status);
    virtual int IOReadREAL(CBaseTagDataPoint* dataPoint, float& value, IOQualityTimestampStatus& status);
    virtual int IOReadLREAL(CBaseTagDataPoint* dataPoint, double& value, IOQualityTimestampStatus& status);
    // The text as UTF-8.
    virtual int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status);
    // Reads of a signed item (the analog tag's signed 16- and 32-bit
    // formats). The base reads the bit pattern with IOReadWORD and
    // IOReadDWORD (a register holds the bits); a source of typed values
    // (IODataSourceVMValue) reads the number as INT or DINT.
    virtual int IOReadINT(CBaseTagDataPoint* dataPoint, int16_t& value, IOQualityTimestampStatus& status);
    virtual int IOReadDINT(CBaseTagDataPoint* dataPoint, int32_t& value, IOQualityTimestampStatus& status);

    // Typed writes of an attached data point's item: true when the write
    // finished at once (a failure is logged into the request), false when a
    // transaction completes it later. A source that keeps no items of a type
    // refuses the write (code 2).
    virtual bool IOWriteBOOL(CBaseTagDataPoint* dataPoint, bool value, TaskQueueReqTagCommand* request);
    virtual bool IOWriteWORD(CBaseTagDataPoint* dataPoint, uint16_t value, TaskQueueReqTagCommand* request);
    virtual bool IOWriteDWORD(CBaseTagDataPoint* dataPoint, uint32_t value, TaskQueueReqTagCommand* request);
    virtual bool IOWriteLWORD(CBaseTagDataPoint* dataPoint, uint64_t value, TaskQueueReqTagCommand* request);
    virtual bool IOWriteREAL(CBaseTagDataPoint* dataPoint, float value, TaskQueueReqTagCommand* request);
    virtual bool IOWriteLREAL(CBaseTagDataPoint* dataPoint, double value, TaskQueueReqTagCommand* request);
    virtual bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                TaskQueueReqTagCommand* request);
    // Writes of a signed item (the analog tag's signed 16- and 32-bit
    // formats). The base passes the bit pattern to IOWriteWORD and
    // IOWriteDWORD (a register source writes the bits); a source of typed
    // values (IODataSourceVMValue) keeps the sign.
    virtual bool IOWriteINT(CBaseTagDataPoint* dataPoint, int16_t value, TaskQueueReqTagCommand* request);
    virtual bool IOWriteDINT(CBaseTagDataPoint* dataPoint, int32_t value, TaskQueueReqTagCommand* request);
    // A write transaction of the data point's item (address) succeeded. The
    // default does nothing.
    virtual void OnWriteTransactionComplete(CBaseTagDataPoint* dataPoint, DataAddress const* address,
                                            CChannelTrans* transaction);

protected:
    // Refuses a write the source cannot make: logged into the request, code 2.
    static bool RefuseWrite(CBaseTagDataPoint* dataPoint, TaskQueueReqTagCommand* request);

private:
    // The update queued for an attached data point on its task; shared with
    // the queued function, which finds it emptied when the data point was
    // detached or the source went away before the task reached it.
    struct PendingUpdate;
    struct Attached {
        CBaseTagDataPoint* m_pDataPoint;
        std::unique_ptr<DataAddress> m_pAddress;
        std::shared_ptr<PendingUpdate> m_pPending;
    };
    // Hands each attached data point the scan's read (read) and/or quality
    // (hasQuality) as described above.
    void UpdateAttached(std::vector<CBaseTagDataPoint*> const* dataPoints, bool read, bool hasQuality,
                        uint16_t quality, CZVTimestamp const& time);
    static void UpdateDataPoint(CBaseTagDataPoint* dataPoint, std::shared_ptr<PendingUpdate> pending, bool read,
                                bool hasQuality, uint16_t quality, CZVTimestamp const& time);
    // Runs on the data point's task.
    static void RunPendingUpdate(std::shared_ptr<PendingUpdate> const& pending);

    std::vector<Attached>::iterator Find(CBaseTagDataPoint const* dataPoint);
    std::vector<Attached>::const_iterator Find(CBaseTagDataPoint const* dataPoint) const;

    std::vector<Attached> m_Attached;
    // The pending update of each attached data point, to find one quickly.
    std::unordered_map<CBaseTagDataPoint const*, std::shared_ptr<PendingUpdate>> m_Pending;
    mutable CZVCriticalSection m_Lock;
};

// A source whose items are logic values: the typed reads and writes go
// through IOReadVMValue and IOWriteVMValue with the value converted.
class DRIVERKIT_API IODataSourceVMValue : public IODataSource {
public:
    // The item of an attached data point, with the quality and timestamp the
    // source gives it (status, quality and timestamp are set in every case).
    // 0: the value was read; otherwise the configuration error code the data
    // point reports (6: the item name has no address; other codes are the
    // source's, see TranslateTagConfigurationErrorCode).
    virtual int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) = 0;
    // Writes the item; as the typed writes. The default refuses.
    virtual bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request);

    // A value that does not convert to the type reads as 5 with quality 4, a
    // number the type cannot hold as 8 with quality 4 (ReadAs).
    int IOReadBOOL(CBaseTagDataPoint* dataPoint, bool& value, IOQualityTimestampStatus& status) override;
    int IOReadWORD(CBaseTagDataPoint* dataPoint, uint16_t& value, IOQualityTimestampStatus& status) override;
    int IOReadDWORD(CBaseTagDataPoint* dataPoint, uint32_t& value, IOQualityTimestampStatus& status) override;
    int IOReadLWORD(CBaseTagDataPoint* dataPoint, uint64_t& value, IOQualityTimestampStatus& status) override;
    int IOReadREAL(CBaseTagDataPoint* dataPoint, float& value, IOQualityTimestampStatus& status) override;
    int IOReadLREAL(CBaseTagDataPoint* dataPoint, double& value, IOQualityTimestampStatus& status) override;
    int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status) override;
    int IOReadINT(CBaseTagDataPoint* dataPoint, int16_t& value, IOQualityTimestampStatus& status) override;
    int IOReadDINT(CBaseTagDataPoint* dataPoint, int32_t& value, IOQualityTimestampStatus& status) override;

    bool IOWriteBOOL(CBaseTagDataPoint* dataPoint, bool value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWORD(CBaseTagDataPoint* dataPoint, uint16_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteDWORD(CBaseTagDataPoint* dataPoint, uint32_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteLWORD(CBaseTagDataPoint* dataPoint, uint64_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteREAL(CBaseTagDataPoint* dataPoint, float value, TaskQueueReqTagCommand* request) override;
    bool IOWriteLREAL(CBaseTagDataPoint* dataPoint, double value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;
    // A signed item's value goes as INT or DINT, so that the source converts
    // or sends the number, not its bit pattern as an unsigned word.
    bool IOWriteINT(CBaseTagDataPoint* dataPoint, int16_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteDINT(CBaseTagDataPoint* dataPoint, int32_t value, TaskQueueReqTagCommand* request) override;

    // Reads the item and converts it to type exactly (IOItemValue::Convert);
    // 5 when it does not convert, 8 when it is a number type cannot hold.
    int ReadAs(CBaseTagDataPoint* dataPoint, ElementaryType type, CValue& value, IOQualityTimestampStatus& status);
};
