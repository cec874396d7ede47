/*
 * Decodes a copy of a channel's data block into plain values for tests. The time and quality come
 * from fixed places in the header, while the state and texts are found by field name through the
 * registered layout. A malformed text comes back as a message in angle brackets instead of an
 * exception, but an unknown field name throws.
 */
#include "ChannelTagData.h"

#include "MetadataTagKinds.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "ZVUtf8.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

MetadataTagMemoryLayout::Field const& FieldOf(MetadataTagDataLayout const& layout, char const* name)
{
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
        if (field.m_Name == name)
            return field;
    throw std::logic_error(std::string("no data field ") + name);
}

std::string ReadWString(std::vector<uint8_t> const& bytes, MetadataTagMemoryLayout::Field const& field)
{
    if (field.m_Offset + field.m_Size > bytes.size())
        return "<outside the block>";
    uint16_t count;
    std::memcpy(&count, bytes.data() + field.m_Offset, sizeof count);
    // The field starts with a 16-bit count, followed by the UTF-16 units: 66 bytes hold 32 units.
    unsigned int const capacity = (field.m_Size - 2) / 2;
    if (count > capacity)
        return "<count " + std::to_string(count) + " beyond the field>";
    if (count == 0)
        return "";
    std::vector<uint16_t> units(count);
    std::memcpy(units.data(), bytes.data() + field.m_Offset + 2, 2u * count);
    // Four bytes a unit is always enough for UTF-8; the returned length then trims the text.
    std::string text(4u * count, '\0');
    text.resize(zv_zvchar_from_utf16(units.data(), count, text.data(), static_cast<unsigned>(text.size())));
    return text;
}

} // namespace

ChannelTagData ChannelTagData::Read(CTagDataMemoryBlock const& block)
{
    MetadataTagDataLayout const layout(100, MetadataTagChannelActiveData());
    std::vector<uint8_t> const bytes = block.GetData();
    ChannelTagData data;
    // Too short a block gives the defaults, recognisable by state -1.
    if (bytes.size() < layout.GetTotalSize())
        return data;
    std::memcpy(&data.m_TimeMS, bytes.data(), sizeof data.m_TimeMS);
    std::memcpy(&data.m_Quality, bytes.data() + 8, sizeof data.m_Quality);
    data.m_State = bytes[FieldOf(layout, "ChannelState").m_Offset];
    data.m_StateText = ReadWString(bytes, FieldOf(layout, "ChannelStateText"));
    data.m_Encryption = ReadWString(bytes, FieldOf(layout, "Encryption"));
    return data;
}
