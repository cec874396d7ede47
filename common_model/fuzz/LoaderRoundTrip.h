#pragma once

// Round-trip check for the loader fuzz targets of this folder: a record that
// loaded from fuzzed bytes must save, load and save again to the same bytes,
// or its reader and writer disagree on the format.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

inline std::vector<unsigned char> BytesOf(BinaryOutputBuffer const& out)
{
    std::vector<unsigned char> bytes(out.GetTotalDataSize());
    unsigned char* array = out.GetAsByteArray();
    if (!bytes.empty())
        std::memcpy(bytes.data(), array, bytes.size());
    delete[] array;
    return bytes;
}

// Saves a loaded record, loads the bytes into a fresh one and aborts unless it
// saves the same bytes again.
template <typename T, typename Save, typename Load> void RoundTrip(T const& loaded, Save save, Load load)
{
    BinaryOutputBuffer first(BinaryStringLength7Bit);
    save(loaded, first);
    std::vector<unsigned char> const bytes = BytesOf(first);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    T again;
    load(again, in);
    BinaryOutputBuffer second(BinaryStringLength7Bit);
    save(again, second);
    if (BytesOf(second) != bytes)
        std::abort();
}
