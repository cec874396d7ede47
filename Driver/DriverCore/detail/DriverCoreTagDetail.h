#pragma once

// Constants and helpers shared by the tag sources of the driver core (not
// installed, not exported).
#include <cstdint>
#include <cstring>

namespace DriverCoreTagDetail {

// Qualities the tags set themselves.
constexpr uint16_t GoodQuality = 192;
constexpr uint16_t ErrorQuality = 4;   // configuration error

// Version of the tag files that hold logic code, and the files' extensions.
constexpr unsigned int CodeVersion = 378;
constexpr char SourceCodeFile[] = "SourceCode";
constexpr char ListingFile[] = "Listing";

// Stores a field into a tag's data block.
template <typename T> void Put(uint8_t* block, unsigned offset, T value)
{
    std::memcpy(block + offset, &value, sizeof value);
}

// Reads a field of a tag's data block (the caller checked the size).
template <typename T> T Get(uint8_t const* block, unsigned offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

} // namespace DriverCoreTagDetail
