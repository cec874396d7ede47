#pragma once

// A resolved property path: which value of which tag a path such as
// "Area.Pump", "Area.Pump.Level.Severity" or "Area.Pump.<Configuration>.Units"
// names, with pointers into the layouts of the tag's block. Kept only while
// the configuration lock is held; subscriptions keep the compact
// ClientTagPropertyLocation made from it.
#include "ZVTagDatabaseExport.h"

#include "TagConfiguration.h"
#include "TagDataRecords.h"

#include <cstdint>

class CMetadataTagFunction;
class ClientTagPropertyLocation;
struct DirectlyLocatedType;
struct PointerValue;

class TAG_DATABASE_API CTagPropertyLocation {
public:
    enum Kind : uint32_t {
        KindUndefined = 0,
        KindConfiguration = 1,
        // A configuration field named through "<Configuration>".
        KindConfigurationFolder = 2,
        KindData = 3,
        KindTagFunction = 4,
        KindAlarm = 5,
        KindTimer = 6,
    };
    // The members clients name an alarm or timer by alone.
    static constexpr unsigned kCanonicalAlarmMember = 0;  // Message
    static constexpr unsigned kCanonicalTimerMember = 2;  // NextEventTime

    // Back to the undefined, read-only location.
    void Clear() { *this = CTagPropertyLocation(); }
    bool IsConfiguration() const { return m_Kind == KindConfiguration || m_Kind == KindConfigurationFolder; }

    // The compact form: configuration fields by property id, data fields by
    // index in the data layout, alarms and timers by index and member row.
    void GetClientPropertyLocation(ClientTagPropertyLocation& out) const;
    // Tag area; the offset within the block in the 16-bit part, tag id x 4
    // (+1 for the configuration block) in the 32-bit part. False for a tag
    // function, an undefined location and an offset or id the pointer cannot
    // hold.
    bool GetDirectlyLocatedAddress(PointerValue& out) const;
    // The host flag carries the in-template state.
    void GetDirectlyLocatedType(DirectlyLocatedType& out) const;

    uint32_t m_Kind = KindUndefined;
    uint32_t m_TagId = 0;
    bool m_bInTemplate = false;
    MetadataTagMemoryLayout::Field const* m_pField = nullptr;   // kinds 1-3
    uint32_t m_FieldIndex = 0;                                   // kind 3: index in the data layout
    CMetadataTagFunction const* m_pFunction = nullptr;          // kind 4
    MetadataTagDataLayout::Alarm const* m_pAlarm = nullptr;     // kind 5
    MetadataTagDataLayout::Timer const* m_pTimer = nullptr;     // kind 6
    uint32_t m_RecordIndex = 0;                                  // the alarm's or timer's index
    TagDataRecords::Member const* m_pMember = nullptr;          // kinds 5 and 6
    uint32_t m_MemberNumber = 0;
    bool m_bCanonical = false;
    bool m_bReadOnly = true;
    bool m_bHasArrayElement = false;
    uint32_t m_ArrayIndex = 0;
};
