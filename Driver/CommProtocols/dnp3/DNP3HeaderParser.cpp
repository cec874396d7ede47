/*
 * Alternates between two steps until the read offset reaches the frame's length: decode a header
 * into the members, then report the indexes in its range. The read offset is the only position
 * kept, so a header and its index prefixes must be consumed in wire order. Failures travel as
 * exceptions and become one output call in the Try method.
 */
#include "DNP3HeaderParser.h"

#include "DNP3HeaderParserOutput.h"
#include "IORxFrame.h"
#include "detail/DNP3ParseDetail.h"

#include <cstdarg>
#include <stdexcept>

using namespace dnp3detail;

DNP3HeaderParser::DNP3HeaderParser(DNP3HeaderParserOutput* output) : m_Output(output) {}

bool DNP3HeaderParser::TryParseDNP3Header(IORxFrame const& frame)
{
    try {
        ParseDNP3Header(frame);
        return true;
    } catch (std::logic_error const& error) {
        // The text is copied into a member because the exception's own text ends with this
        // handler.
        CopyErrorText(error.what(), m_ErrorText);
        m_Output->OnUnsupportedFeature(m_ReadOffset, m_ErrorText);
        return false;
    }
}

void DNP3HeaderParser::ParseDNP3Header(IORxFrame const& frame)
{
    m_ReadOffset = 0;
    uint32_t const length = frame.GetLength();
    while (m_ReadOffset < length) {
        ParseHeader(frame);
        // A 64-bit counter: a stop of 0xFFFFFFFF ends the loop instead of
        // wrapping round.
        for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
            // With prefix code 0 this consumes nothing and the counter is the index; otherwise the
            // counter only says how many prefixes to read.
            m_Index = ParseIndex(frame, static_cast<uint32_t>(counter));
            m_Output->OnHeaderItem(m_Group, m_Variation, static_cast<int>(m_Index));
        }
    }
}

void DNP3HeaderParser::ParseHeader(IORxFrame const& frame)
{
    ObjectHeader header;
    uint32_t const next = ReadObjectHeader(frame, m_ReadOffset, header);
    // A header-only fragment has no file-control objects: their count and
    // sizes belong to the object parser.
    if (header.rangeCode == RangeFreeFormat)
        ReportUnsupportedFeature("Unsupported DNP3 Object Header Range Specified %d", header.rangeCode);
    CheckHeaderOnlyRange(header);
    m_Group = header.group;
    m_Variation = header.variation;
    m_PrefixCode = header.prefixCode;
    m_RangeCode = header.rangeCode;
    m_Start = header.start;
    m_Stop = header.stop;
    // Stepped last, so a header refused above is reported at its own start.
    m_ReadOffset = next;
}

uint32_t DNP3HeaderParser::ParseIndex(IORxFrame const& frame, uint32_t counter)
{
    return ReadIndexPrefix(frame, m_ReadOffset, m_PrefixCode, counter);
}

void DNP3HeaderParser::ReportUnsupportedFeature(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    ThrowParseErrorVA(format, args);
}
