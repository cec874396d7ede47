#pragma once

// The Modbus part of a tag's configuration block: packed little-endian
// fields at fixed offsets after the kit's part. A field beyond the end of
// the block reads as zero or empty, so an old or short block never reads
// past its end.
#include <cstdint>
#include <string>

class TagConfiguration;

class ModbusConfigurationPart {
public:
    // start: where the Modbus part begins in the block (the kit's size for
    // the block's version).
    ModbusConfigurationPart(TagConfiguration const& configuration, unsigned int start)
        : m_Configuration(configuration), m_Start(start)
    {}

    uint8_t Uint8(unsigned int offset) const;
    uint16_t Uint16(unsigned int offset) const;
    int64_t Int64(unsigned int offset) const;
    // A WSTRING or STRING text held by reference.
    std::string Text(unsigned int offset) const;
    std::string String(unsigned int offset) const;

private:
    bool Read(unsigned int offset, void* out, unsigned int size) const;

    TagConfiguration const& m_Configuration;
    unsigned int m_Start;
};
