/*
 * Passes a block to the derived sink's AddByte, byte by byte.
 */
#include "ZVDataSink.h"

void ZVDataSink::AddBytes(unsigned char const* data, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        AddByte(data[i]);
}
