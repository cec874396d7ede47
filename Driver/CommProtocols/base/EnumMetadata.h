#pragma once

// The lookup structure behind the enumeration name tables: name/value entries
// sorted by name (byte order) for a binary search, and an index from each value
// to its entry for printing.
#include "CommProtocolsExport.h"

namespace EnumMetadata {

struct Entry {
    char const* m_pName;
    int m_Value;
};

struct COMMPROTOCOLS_API Metadata {
    Entry const* m_pEntries;     // sorted by name, byte order
    unsigned m_EntryCount;
    short const* m_pValueIndex;  // one slot per value 0..m_MaxValue: entry position or -1
    int m_MaxValue;

    // The entry of value; null for a negative value, one above the highest
    // or a value without a name.
    Entry const* LookupEnumEntry(int value) const;
    // The entry named exactly name (case-sensitive); null when there is none.
    Entry const* FindEnumEntry(char const* name) const;
};

} // namespace EnumMetadata
