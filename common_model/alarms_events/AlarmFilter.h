#pragma once

// Which alarms and events a client or an alarm router wants: a severity
// range, an event-type mask (1 simple, 2 tracking, 4 condition events),
// event categories, source name patterns and area name patterns. Empty lists
// accept anything.
#include "ArrayOfUint32.h"
#include "ArrayOfWString.h"
#include "CommonModelExport.h"

#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CAlarmFilter {
public:
    // Event-type bits of the mask: 1 << event type.
    enum EventTypeBits : unsigned int { SimpleEvents = 1, TrackingEvents = 2, ConditionEvents = 4 };

    static constexpr unsigned short DefaultMinimumSeverity = 1;
    static constexpr unsigned short DefaultMaximumSeverity = 1000;
    static constexpr unsigned int DefaultEventTypeMask = 7;

    CAlarmFilter() = default;
    CAlarmFilter(CAlarmFilter const&) = default;
    // Copies every field and sets the changed flag.
    CAlarmFilter& operator=(CAlarmFilter const& other);

    // Back to the defaults; sets the changed flag.
    void Reset();
    // Each setter sets one field and the changed flag.
    void SetSeverityRange(unsigned short minimum, unsigned short maximum);
    void SetEventCategories(unsigned int count, unsigned int const* categories);
    void SetSourceNames(unsigned int count, char const* const* names);
    void SetAreaNames(unsigned int count, char const* const* names);
    void SetEventTypeMask(unsigned int mask);

    // The mask takes simple or tracking events.
    bool IncludesSimpleOrTrackingEvents() const;
    // Conditions of any source, area and severity 1-1000 (categories are not
    // considered).
    bool IsAllALarms() const;
    // Whether an event of type bit `typeBit` from `source` with the category
    // and severity passes: severity range, type mask, categories, source
    // patterns, then area patterns tried on "" and on each leading part of
    // the source before a '.', shortest first (not on the whole source).
    bool EventMatchesFilter(unsigned int typeBit, std::string const& source, unsigned int category,
                            unsigned short severity) const;
    // Makes this filter a copy of `filter` (changed flag included) whose
    // source and area patterns keep only those below `prefix`, each without
    // the prefix and the character after it. True when both lists were empty
    // in `filter` or kept at least one element.
    bool ExtractSubFilter(std::string const& prefix, CAlarmFilter const& filter);

    // u32 mask, u16 minimum, u16 maximum, source names, area names,
    // categories. Loading leaves the changed flag alone.
    void SaveFilter(CBinaryOutput& out) const;
    void LoadFilter(CBinaryInput& in);
    // "Severity %hu-%hu, EventTypeMask %u, EventCategories [...],
    // SourceNames [...], AreaNames [...]".
    void PrintFilter(CTextOutput& out) const;

    unsigned short GetMinimumSeverity() const { return m_MinimumSeverity; }
    unsigned short GetMaximumSeverity() const { return m_MaximumSeverity; }
    ArrayOfUint32 const& GetEventCategories() const { return m_EventCategories; }
    CArrayOfWString const& GetSourceNames() const { return m_SourceNames; }
    CArrayOfWString const& GetAreaNames() const { return m_AreaNames; }
    unsigned int GetEventTypeMask() const { return m_EventTypeMask; }
    bool IsChanged() const { return m_Changed; }
    void SetChanged(bool changed) { m_Changed = changed; }

private:
    unsigned short m_MinimumSeverity = DefaultMinimumSeverity;
    unsigned short m_MaximumSeverity = DefaultMaximumSeverity;
    ArrayOfUint32 m_EventCategories;
    CArrayOfWString m_SourceNames;
    CArrayOfWString m_AreaNames;
    unsigned int m_EventTypeMask = DefaultEventTypeMask;
    bool m_Changed = false;
};
