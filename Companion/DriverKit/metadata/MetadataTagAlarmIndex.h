#pragma once

// The alarm conditions the tags of the registered drivers can raise, for the
// clients that show alarms and events: each condition once, with its event
// category (the condition's id), its name, the run-time data type that holds
// it and its sub-conditions. Built once at start by the driver manager and
// read only afterwards.
#include "DriverKitExport.h"

#include <vector>

class CBinaryOutput;
class CMetadataTagAlarm;
class CZVLocale;
class MetadataTagType;

class DRIVERKIT_API CMetadataTagAlarmIndex {
public:
    struct Entry {
        CMetadataTagAlarm const* m_pAlarm;
        MetadataTagType const* m_pDataType;   // the run-time data type that registered it
    };

    // Replaces the index with the conditions of every registered tag type
    // that one of creatableTypes' run-time data types is or derives from, in
    // registration order.
    void Build(std::vector<MetadataTagType const*> const& creatableTypes);
    std::vector<Entry> const& GetAlarms() const { return m_Alarms; }

    // The reply part that describes the conditions to a client:
    //   u32 number of conditions, then for each:
    //     u32 event category; string condition name; string data type name;
    //     u32 records per tag; u32 number of sub-conditions, then for each:
    //       string name; string description in locale; string condition
    //       text; string severity property name.
    void SaveAlarmMetadata(CZVLocale const& locale, CBinaryOutput& out) const;

private:
    std::vector<Entry> m_Alarms;
};
