/*
 * Runs the main loop of the object decoder: read a header into the members, choose a group parser
 * by group and variation, and let it consume the objects that follow. The group parsers take the
 * range, prefix code and read offset from those members, and leave the index, flags and quality
 * there for the output calls. Each field reader moves the shared read offset, so fields must be
 * read in wire order. An error at any depth is thrown and turned into a single report by the Try
 * method.
 */
#include "DNP3ObjectParser.h"

#include "DNP3ObjectParserOutput.h"
#include "IORxFrame.h"
#include "detail/DNP3ParseDetail.h"

#include <cstdarg>
#include <cstring>
#include <stdexcept>

using namespace dnp3detail;

DNP3ObjectParser::DNP3ObjectParser(bool valuesPresent, DNP3ObjectParserOutput* output)
    : m_ValuesPresent(valuesPresent), m_Output(output)
{
}

bool DNP3ObjectParser::TryParseDNP3ObjectData(IORxFrame const& frame)
{
    try {
        ParseDNP3ObjectData(frame);
        return true;
    } catch (std::logic_error const& error) {
        CopyErrorText(error.what(), m_ErrorText);
        m_Output->OnUnsupportedFeature(m_ReadOffset, m_ErrorText);
        return false;
    }
}

void DNP3ObjectParser::ParseDNP3ObjectData(IORxFrame const& frame)
{
    m_ReadOffset = 0;
    uint32_t const length = frame.GetLength();
    while (m_ReadOffset < length) {
        ParseHeader(frame);
        // Must come before the switch: in a request, groups 0, 1 and 10 also have cases there,
        // which would read values that a request does not carry.
        if (IsHeaderOnly()) {
            ParseHeaderItems(frame);
            continue;
        }
        // In this switch, continue means the header is finished and goes on to the next one, while
        // break hands the header to the fixed-size table below.
        switch (m_Group) {
        case 0:
            ParseDeviceAttributes(frame);
            continue;
        case 1:
        case 10:
        case 80:
            // Only variation 1 is bit-packed; other variations of these groups are looked up in
            // the table.
            if (m_Variation == 1) {
                ParsePackedBits(frame);
                continue;
            }
            break;
        case 3:
            if (m_Variation == 1) {
                ParsePackedDoubleBits(frame);
                continue;
            }
            break;
        case 12:
            if (m_Variation == 3)
                ParsePackedBits(frame);
            else
                ParseControlRelayOutputBlocks(frame);
            continue;
        case 13:
            ParseBinaryOutputCommandEvents(frame);
            continue;
        case 41:
            ParseAnalogOutputBlocks(frame);
            continue;
        case 50:
            ParseTimeAndDate(frame);
            continue;
        case 51:
            ParseCommonTime(frame);
            continue;
        case FileControlGroup:
            ParseFileControl(frame);
            continue;
        case 91:
            ParseActivateConfigStatus(frame);
            continue;
        case 110:
        case 111:
        case 112:
        case 113:
            ParseOctetStrings(frame);
            continue;
        default:
            break;
        }
        // A known group with an unlisted variation is accepted as long as its header holds no
        // objects. An unknown group stops the parse even then, because nothing is known about the
        // bytes that follow.
        if (NumericLayout const* layout = FindNumericLayout(m_Group, m_Variation))
            ParseNumericObjects(frame, *layout);
        else if (IsNumericGroup(m_Group) || m_Group == 80)
            CheckNoObjects();
        else
            ReportUnsupportedFeature("Unsupported DNP3 Object Group %d", m_Group);
    }
}

bool DNP3ObjectParser::IsHeaderOnly() const
{
    // Group 60 names event classes and carries no values in either direction; the other four
    // depend on what the constructor was told.
    switch (m_Group) {
    case 60:
        return true;
    case 0:
    case 1:
    case 10:
    case 40:
        return !m_ValuesPresent;
    default:
        return false;
    }
}

bool DNP3ObjectParser::HasEmptyObjects() const
{
    // Octet strings of variation 0 occupy no bytes either.
    return IsHeaderOnly() || (m_Group >= 110 && m_Group <= 113 && m_Variation == 0);
}

uint64_t DNP3ObjectParser::GetItemCount() const { return ItemCount(m_Start, m_Stop); }

void DNP3ObjectParser::ParseHeader(IORxFrame const& frame)
{
    ObjectHeader header;
    uint32_t const next = ReadObjectHeader(frame, m_ReadOffset, header);
    m_Group = header.group;
    m_Variation = header.variation;
    m_PrefixCode = header.prefixCode;
    m_RangeCode = header.rangeCode;
    m_Start = header.start;
    m_Stop = header.stop;
    // HasEmptyObjects reads the members, so they must be set first. The read offset moves only
    // after this check, which makes a refused range point at its header.
    if (HasEmptyObjects())
        CheckHeaderOnlyRange(header);
    m_ReadOffset = next;
}

uint32_t DNP3ObjectParser::ParseIndex(IORxFrame const& frame, uint32_t counter)
{
    // Kept in the member as well as returned, since the group parsers pass m_Index to the output.
    m_Index = ReadIndexPrefix(frame, m_ReadOffset, m_PrefixCode, counter);
    return m_Index;
}

void DNP3ObjectParser::ParseFlags(IORxFrame const& frame, int kind)
{
    // The tests run in order of priority and the first match wins. Flags 0x05 give 0x18 although
    // ONLINE is set, and 0x00 gives 0x1C. Flags 0x21 give 0x54 for an analog object but 0xC0 for a
    // binary or counter one, where bit 0x20 is not tested.
    m_Flags = ReadUint8(frame);
    if (m_Flags & 0x04)          // COMM_LOST
        m_Quality = 0x18;
    else if (!(m_Flags & 0x01))  // not ONLINE
        m_Quality = 0x1C;
    else if (m_Flags & 0x02)     // RESTART
        m_Quality = 0x20;
    else if (kind == FlagsAnalog && (m_Flags & 0x20)) // OVER_RANGE
        m_Quality = 0x54;
    else
        m_Quality = 0xC0;
}

void DNP3ObjectParser::ReportUnsupportedFeature(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    ThrowParseErrorVA(format, args);
}

void DNP3ObjectParser::ReportUnsupportedVariation()
{
    ReportUnsupportedFeature("Unsupported DNP3 Object Group %d, Variation %d", m_Group, m_Variation);
}

void DNP3ObjectParser::CheckNoObjects()
{
    if (GetItemCount() > 0)
        ReportUnsupportedVariation();
}

void DNP3ObjectParser::ParseHeaderItems(IORxFrame const& frame)
{
    // With prefix code 0 the loop consumes no bytes, so the end of the frame cannot stop it; the
    // range limit applied in ParseHeader is what bounds it.
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        m_Output->OnHeaderItem(m_Group, m_Variation, static_cast<int>(m_Index));
    }
}

uint8_t DNP3ObjectParser::ReadUint8(IORxFrame const& frame)
{
    // The check throws before the offset moves, so the error is reported at the field that could
    // not be read. The other readers keep the same order.
    RequireBytes(frame, m_ReadOffset, 1);
    uint8_t const v = frame.GetUint8(m_ReadOffset);
    m_ReadOffset += 1;
    return v;
}

uint16_t DNP3ObjectParser::ReadUint16(IORxFrame const& frame)
{
    RequireBytes(frame, m_ReadOffset, 2);
    uint16_t const v = frame.GetUint16LE(m_ReadOffset);
    m_ReadOffset += 2;
    return v;
}

uint32_t DNP3ObjectParser::ReadUint32(IORxFrame const& frame)
{
    RequireBytes(frame, m_ReadOffset, 4);
    uint32_t const v = frame.GetUint32LE(m_ReadOffset);
    m_ReadOffset += 4;
    return v;
}

float DNP3ObjectParser::ReadFloat(IORxFrame const& frame)
{
    uint32_t const bits = ReadUint32(frame);
    float v;
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0, not
    // 1065353216.0.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double DNP3ObjectParser::ReadDouble(IORxFrame const& frame)
{
    RequireBytes(frame, m_ReadOffset, 8);
    uint64_t const bits = frame.GetUint64LE(m_ReadOffset);
    m_ReadOffset += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

uint64_t DNP3ObjectParser::ReadTime(IORxFrame const& frame)
{
    RequireBytes(frame, m_ReadOffset, 6);
    uint64_t const v = frame.GetUint48LE(m_ReadOffset);
    m_ReadOffset += 6;
    return v;
}
