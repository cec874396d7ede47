#pragma once

// The bounded blob and string fields shared by the send and receive hints
// (not exported).
#include "ZVString.h"

#include <cstddef>
#include <cstring>

namespace zv_detail {

// Appends count bytes at length when they fit in capacity; false and
// nothing changed otherwise.
inline bool AppendToBlob(unsigned char* blob, unsigned int capacity, unsigned int& length, void const* data,
                         size_t count)
{
    if (count > capacity - length)
        return false;
    if (count != 0)
        std::memcpy(blob + length, data, count);
    length += static_cast<unsigned int>(count);
    return true;
}

// Copies count bytes from offset when the range lies within capacity.
inline bool ReadFromBlob(unsigned char const* blob, unsigned int capacity, unsigned int offset, void* destination,
                         unsigned int count)
{
    if (offset > capacity || count > capacity - offset)
        return false;
    if (count != 0)
        std::memcpy(destination, blob + offset, count);
    return true;
}

// A bounded copy of text (null for empty) into a fixed field.
inline void CopyHintString(char* field, unsigned int size, char const* text)
{
    zv_sbccpy(field, size, text != nullptr ? text : "");
}

} // namespace zv_detail
