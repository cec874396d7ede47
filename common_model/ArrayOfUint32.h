#pragma once

// A counted array of 32-bit numbers that records embed and transmit (event
// category lists, selected attribute ids).
#include "CommonModelExport.h"

#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API ArrayOfUint32 {
public:
    ArrayOfUint32() = default;
    // A copy of the first `count` values.
    ArrayOfUint32(unsigned int count, unsigned int const* values);
    ArrayOfUint32(ArrayOfUint32 const& other) = default;
    ArrayOfUint32& operator=(ArrayOfUint32 const& other);

    // Frees the values; the count becomes 0.
    void Clear();
    // Replaces the contents with a copy of the first `count` values.
    void SetArray(unsigned int count, unsigned int const* values);

    bool IsNotEmpty() const { return !m_Values.empty(); }
    // True when `value` is one of the elements.
    bool ValueInArray(unsigned int value) const;

    unsigned int GetCount() const { return static_cast<unsigned int>(m_Values.size()); }
    // The values, or null when the array is empty.
    unsigned int const* GetArray() const { return m_Values.empty() ? nullptr : m_Values.data(); }
    unsigned int GetAt(unsigned int index) const { return m_Values.at(index); }

    // u32 count, then each value as a raw u32.
    void Save(CBinaryOutput& out) const;
    // Clears, then reads the count and the values. A count that the bytes
    // left in the stream cannot hold throws std::length_error("too many
    // values") before anything is allocated.
    void Load(CBinaryInput& in);

    // "[1 2 3]"; "[]" when empty.
    void PrintArray(CTextOutput& out) const;

private:
    std::vector<unsigned int> m_Values;
};
