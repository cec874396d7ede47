/*
 * Remembers the array handed to its read-only base, to free it on destruction.
 */
#include "BinaryInputData.h"

BinaryInputData::BinaryInputData(BinaryStringLength mode, unsigned char* data, unsigned length)
    : BinaryInputFromReadOnlyData(mode, data, length), m_Array(data)
{
}

BinaryInputData::~BinaryInputData()
{
    delete[] m_Array;
}
