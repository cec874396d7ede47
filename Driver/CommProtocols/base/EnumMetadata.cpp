/*
 * Looks up name table entries in both directions: by value in one step through the index array, by
 * name with a binary search that relies on strcmp order. Both hand out pointers into the table
 * itself, or null.
 */
#include "EnumMetadata.h"

#include <cstring>

namespace EnumMetadata {

Entry const* Metadata::LookupEnumEntry(int value) const
{
    if (value < 0 || value > m_MaxValue)
        return nullptr;
    short const position = m_pValueIndex[value];
    if (position < 0)
        return nullptr;
    return &m_pEntries[position];
}

Entry const* Metadata::FindEnumEntry(char const* name) const
{
    if (name == nullptr)
        return nullptr;
    // The name, if present, lies in [low, high); high is exclusive, so an empty table skips the
    // loop.
    unsigned low = 0;
    unsigned high = m_EntryCount;
    while (low < high) {
        unsigned const middle = low + (high - low) / 2;
        int const order = std::strcmp(m_pEntries[middle].m_pName, name);
        if (order == 0)
            return &m_pEntries[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

} // namespace EnumMetadata
