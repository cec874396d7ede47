#pragma once

// Which attribute properties a client wants reported with the alarms of each
// event category: a map from category id to a list of property ids, and a
// flag telling that the selection changed.
#include "ArrayOfUint32.h"
#include "CommonModelExport.h"

#include <map>

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CAlarmSelectedAttributes {
public:
    CAlarmSelectedAttributes() = default;

    // Sets (inserts or replaces) a category's attribute ids and sets the
    // changed flag.
    void SelectAttributes(unsigned int category, unsigned int count, unsigned int const* ids);
    // The category's attribute ids, or null when it has none selected.
    ArrayOfUint32 const* LookupSelectedAttributes(unsigned int category) const;
    // Empties the map; the changed flag stays.
    void Reset();

    // u32 count, then per category in id order its id and its id list.
    void SaveSelectedAttributes(CBinaryOutput& out) const;
    // Empties the map, then reads what Save wrote (a repeated category is
    // read into the same entry). The changed flag is not touched. A count
    // the bytes left cannot hold throws std::length_error("too many
    // categories") before anything is read.
    void LoadSelectedAttributes(CBinaryInput& in);

    bool IsChanged() const { return m_Changed; }
    void SetChanged(bool changed) { m_Changed = changed; }
    std::map<unsigned int, ArrayOfUint32> const& GetSelections() const { return m_Selections; }

private:
    std::map<unsigned int, ArrayOfUint32> m_Selections;
    bool m_Changed = false;
};
