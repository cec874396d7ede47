/*
 * Decodes single fields of the Modbus part straight from the tag's block, without keeping a
 * decoded copy. The numeric getters share one bounds check, and the wider ones are assembled byte
 * by byte, so neither alignment nor the host's byte order matters. The text getters instead find
 * an 8-byte reference in the block and let the configuration resolve it.
 */
#include "ModbusConfigurationPart.h"

#include "PointerValue.h"
#include "TagConfiguration.h"

#include <cstring>

bool ModbusConfigurationPart::Read(unsigned int offset, void* out, unsigned int size) const
{
    // The sum is taken in 64 bits, so a large offset cannot wrap round and pass the check.
    unsigned long long const at = static_cast<unsigned long long>(m_Start) + offset;
    if (at + size > m_Configuration.GetSize())
        return false;
    std::memcpy(out, m_Configuration.GetTagConfiguration() + at, size);
    return true;
}

uint8_t ModbusConfigurationPart::Uint8(unsigned int offset) const
{
    uint8_t value = 0;
    Read(offset, &value, sizeof value);
    return value;
}

uint16_t ModbusConfigurationPart::Uint16(unsigned int offset) const
{
    uint8_t bytes[2] = {};
    if (!Read(offset, bytes, sizeof bytes))
        return 0;
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

int64_t ModbusConfigurationPart::Int64(unsigned int offset) const
{
    uint8_t bytes[8] = {};
    // A field cut off by the end counts as absent: with 5 of its 8 bytes present the result is 0,
    // not a partial number.
    if (!Read(offset, bytes, sizeof bytes))
        return 0;
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return static_cast<int64_t>(value);
}

std::string ModbusConfigurationPart::Text(unsigned int offset) const
{
    std::string text;
    if (m_Start + offset + 8 <= m_Configuration.GetSize())
        m_Configuration.LookupWString(m_Configuration.GetPointerAt(m_Start + offset), text);
    return text;
}

std::string ModbusConfigurationPart::String(unsigned int offset) const
{
    std::string text;
    if (m_Start + offset + 8 <= m_Configuration.GetSize())
        m_Configuration.LookupString(m_Configuration.GetPointerAt(m_Start + offset), text);
    return text;
}
