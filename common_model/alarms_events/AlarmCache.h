#pragma once

// The alarms of one alarm-and-event subscription, keyed by (tag name,
// condition name), each with its state, texts, times, attribute values and a
// mask of what changed since the previous update. The tag database fills a
// subscription's cache (AddAlarm, AddDeletedAlarm); the server writes the
// changed alarms to the client (SaveAlarms) and drops the deleted ones
// (RemoveDeletedAlarms); the client reads them (LoadAlarms) and folds them
// into its own cache (MergeAlarmUpdates).
//
// No lock: the subscription's lock guards its cache.
#include "CommonModelExport.h"
#include "Value.h"
#include "ZVColourRGB.h"
#include "ZVTimestamp.h"

#include <map>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CAlarmCache {
public:
    // Bits of an alarm's change mask.
    enum ChangeMaskBits : unsigned short {
        ChangeActive = 0x01,    // the active bit changed; for a new alarm: it is visible
        ChangeAck = 0x02,       // the acknowledged bit changed
        ChangeEnable = 0x04,    // the enabled bit changed
        ChangeQuality = 0x08,
        ChangeSeverity = 0x10,
        ChangeSubCond = 0x20,   // the active sub-condition changed
        ChangeMessage = 0x40,
        ChangeAttribute = 0x80, // reserved: never set here
    };

    // Alarm state bits (the u16 alarm state code).
    enum AlarmStateBits : unsigned short { StateEnabled = 1, StateActive = 2, StateAcknowledged = 4 };

    // Link version from which a record carries its colour.
    static constexpr unsigned short ColourVersion = 17;

    struct COMMON_MODEL_API AlarmKey {
        std::string m_TagName;
        std::string m_ConditionName;
    };
    // Tag name first, then condition name, both byte-wise.
    struct COMMON_MODEL_API CompareAlarmKey {
        bool operator()(AlarmKey const& a, AlarmKey const& b) const;
    };

    // One alarm. Owns its attribute values.
    class COMMON_MODEL_API AlarmData {
    public:
        AlarmData() = default;

        // The record format of the link version: every field in order, the
        // colour from version 17 (below it the reader sets black). Loading
        // frees the old attribute values first; an attribute count the bytes
        // left cannot hold throws std::length_error("too many attributes").
        void SaveAlarm(unsigned short version, CBinaryOutput& out) const;
        void LoadAlarm(unsigned short version, CBinaryInput& in);

        // "State %hu (%s), Change 0x%hX (%s), Attributes [...]".
        void PrintAlarm(CTextOutput& out) const;

        // State 1, 3 or 7 (enabled and cleared, active or acknowledged).
        bool IsAlarmVisible() const;
        // The rank of the state in an alarm list (state & 7: 2 6 3 7 0 4 1 5).
        unsigned int GetDisplayOrder() const;
        void ClearAttributes();

        CZVTimestamp m_UpdateTime;
        std::string m_Message;
        unsigned int m_EventCategory = 0;
        unsigned short m_Severity = 0;
        unsigned char m_SubConditionIndex = 0;  // 0: no active sub-condition
        std::string m_SubConditionName;
        unsigned short m_ChangeMask = 0;        // ChangeMaskBits; 0: unchanged
        unsigned short m_State = 0;             // alarm state code
        unsigned short m_Quality = 0;
        bool m_AcknowledgeRequired = false;
        CZVTimestamp m_ActiveTime;
        unsigned int m_Cookie = 0;
        std::string m_Actor;                    // who acknowledged
        ZVColourRGB m_Colour;
        std::vector<CValue> m_AttributeValues;  // in the order of the selected attributes
        bool m_Deleted = false;                 // erased by RemoveDeletedAlarms
    };

    using MapOfAlarms = std::map<AlarmKey, AlarmData, CompareAlarmKey>;

    CAlarmCache() = default;
    ~CAlarmCache();

    // Adds or updates an alarm and records what changed in its mask. Texts
    // arrive as UTF-16 units, times as logic times in milliseconds. A new
    // alarm's mask is Active when it is visible, else 0; an existing alarm's
    // mask compares the new values with the stored ones. The deleted flag is
    // kept.
    void AddAlarm(std::string const& tagName, std::string const& conditionName, unsigned int eventCategory,
                  unsigned char state, unsigned short severity, bool acknowledgeRequired,
                  unsigned char subConditionIndex, std::string const& subConditionName,
                  unsigned short messageLength, unsigned short const* message, unsigned short quality,
                  ZVColourRGB colour, long long updateTimeMs, long long activeTimeMs, unsigned int cookie,
                  unsigned short actorLength, unsigned short const* actor, unsigned int attributeCount,
                  CValue const* attributeValues);
    // Marks an existing alarm deleted: disabled without alarm (state 4), no
    // sub-condition, no attributes, the mask telling what that changed. An
    // unknown key is ignored; `id` is not used.
    void AddDeletedAlarm(std::string const& tagName, std::string const& conditionName, unsigned int id);
    // Erases every alarm marked deleted.
    void RemoveDeletedAlarms();
    // Takes each alarm of `updates`: visible ones are inserted or replaced,
    // the others erased.
    void MergeAlarmUpdates(CAlarmCache const& updates);
    void Clear();

    // u32 number of alarms with a non-zero mask, then each of them in key
    // order: tag name, condition name, record. Masks are not reset.
    void SaveAlarms(unsigned short version, CBinaryOutput& out) const;
    // Clears the cache and reads what SaveAlarms wrote. A count the bytes left
    // cannot hold throws std::length_error("too many alarms") before
    // anything is read.
    void LoadAlarms(unsigned short version, CBinaryInput& in);
    // "%s.%s: " and PrintAlarm per alarm, one line each: every alarm when
    // `all`, else those with a non-zero mask.
    void PrintAlarms(CTextOutput& out, bool all) const;

    MapOfAlarms const& GetAlarms() const { return m_Alarms; }
    // The alarm of a key, or null.
    AlarmData const* FindAlarm(std::string const& tagName, std::string const& conditionName) const;

private:
    MapOfAlarms m_Alarms;
};
