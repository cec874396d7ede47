/*
 * Keeps a list of 32-bit numbers in a vector. Construction and assignment both go through
 * SetArray, and Load rebuilds the list from the layout that Save writes.
 */
#include "ArrayOfUint32.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

ArrayOfUint32::ArrayOfUint32(unsigned int count, unsigned int const* values)
{
    SetArray(count, values);
}

ArrayOfUint32& ArrayOfUint32::operator=(ArrayOfUint32 const& other)
{
    // SetArray hands vector::assign a range of the source, which must not lie inside the vector
    // being assigned.
    if (this != &other)
        SetArray(other.GetCount(), other.GetArray());
    return *this;
}

void ArrayOfUint32::Clear()
{
    m_Values.clear();
    // clear() alone would keep the capacity.
    m_Values.shrink_to_fit();
}

void ArrayOfUint32::SetArray(unsigned int count, unsigned int const* values)
{
    if (count == 0 || values == nullptr) {
        Clear();
        return;
    }
    m_Values.assign(values, values + count);
}

bool ArrayOfUint32::ValueInArray(unsigned int value) const
{
    return std::find(m_Values.begin(), m_Values.end(), value) != m_Values.end();
}

void ArrayOfUint32::Save(CBinaryOutput& out) const
{
    out << GetCount();
    for (unsigned int value : m_Values)
        out << value;
}

void ArrayOfUint32::Load(CBinaryInput& in)
{
    Clear();
    unsigned int count = 0;
    in >> count;
    uint64_t const left = InputBytesLeft(in);
    // Widened before multiplying: a count of 0x40000000 needs 4294967296 bytes, which would wrap
    // to 0 in 32 bits and pass the check.
    if (static_cast<uint64_t>(count) * 4 > left)
        throw std::length_error("too many values");
    m_Values.resize(count);
    for (unsigned int& value : m_Values)
        in >> value;
}

void ArrayOfUint32::PrintArray(CTextOutput& out) const
{
    out.Print("[");
    for (size_t i = 0; i < m_Values.size(); ++i)
        out.Print(i == 0 ? "%u" : " %u", m_Values[i]);
    out.Print("]");
}
