#pragma once

// Tags that serve values to I/O data tags by item name: a logic program's
// variables, a device's registers, a data file. The source keeps, for each
// data point attached to it, the address it parsed from the data point's
// item name; the data point reads its value through the source's typed read
// operations (IODataSourceVMValue for sources whose items are logic values).
//
// Attaching, detaching and reads run on the source's task.
#include "DriverKitExport.h"

#include <memory>
#include <string>
#include <vector>

class CBaseTagDataPoint;
class CValue;
class CValueQualityTimestampStatus;
class DataAddress;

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
    // (UpdateValueFromDataSource(false)), in the order they were attached.
    void UpdateTagsAfterGoodScan();

    // Notifications after the bookkeeping; the defaults do nothing.
    virtual void OnAddIODataTag(CBaseTagDataPoint* dataPoint);
    virtual void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint);
    virtual void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint);
    // The address an item name stands for (owned by the caller), or null.
    virtual DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) = 0;
    // The text of a configuration error code the source reports; null when
    // the source has none for the code.
    virtual char const* TranslateTagConfigurationErrorCode(int code) const;

private:
    struct Attached {
        CBaseTagDataPoint* m_pDataPoint;
        std::unique_ptr<DataAddress> m_pAddress;
    };
    std::vector<Attached>::iterator Find(CBaseTagDataPoint const* dataPoint);
    std::vector<Attached>::const_iterator Find(CBaseTagDataPoint const* dataPoint) const;

    std::vector<Attached> m_Attached;
};

// A source whose items are logic values.
class DRIVERKIT_API IODataSourceVMValue : public IODataSource {
public:
    // The read outcomes of IOReadVMValue: 0 the value was read; otherwise the
    // configuration error code the data point reports (6: the item name has
    // no address; other codes are the source's, see
    // TranslateTagConfigurationErrorCode).
    static constexpr int ReadOk = 0;
    static constexpr int ReadNoAddress = 6;

    // The item of an attached data point, with the quality and timestamp the
    // source gives it (status, quality and timestamp are set in every case).
    virtual int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) = 0;
};
