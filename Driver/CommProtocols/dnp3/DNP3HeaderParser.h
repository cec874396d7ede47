#pragma once

// Walks the object headers of a DNP3 application fragment that names objects
// without values (a read request) and reports every addressed index to a
// DNP3HeaderParserOutput. The fragment is untrusted: the parse stops at the
// first thing it cannot read and reports it, keeping the items already
// reported.
#include "CommProtocolsExport.h"

#include <cstdint>

class DNP3HeaderParserOutput;
class IORxFrame;

class COMMPROTOCOLS_API DNP3HeaderParser {
public:
    // The output is not owned and must outlive the parser.
    explicit DNP3HeaderParser(DNP3HeaderParserOutput* output);

    // Runs ParseDNP3Header. True when the whole fragment was read; false after
    // an error, which goes to the output's OnUnsupportedFeature with the read
    // offset where the parse stopped.
    bool TryParseDNP3Header(IORxFrame const& frame);
    // Every header from offset 0 to the end of the frame: ParseHeader, then
    // for every index from start to stop inclusive, ParseIndex and an item
    // report. Throws std::logic_error (std::out_of_range for a fragment that
    // ends early) at the first problem.
    void ParseDNP3Header(IORxFrame const& frame);
    // Group, variation, qualifier and range fields at the read offset; steps
    // the read offset over them. Range code 11 has no fields to step over and
    // stops the parse with the range message, as do 10 and 12-15; a range of
    // more than 65,536 items is refused with the same message.
    void ParseHeader(IORxFrame const& frame);
    // The index of one item: the counter (prefix code 0) or an 8-, 16- or
    // 32-bit index read at the read offset and stepped over (codes 1-3).
    uint32_t ParseIndex(IORxFrame const& frame, uint32_t counter);
    // Formats the message into at most 80 characters and throws it as a
    // std::logic_error.
    [[noreturn]] void ReportUnsupportedFeature(char const* format, ...) __attribute__((format(printf, 2, 3)));

    uint32_t GetReadOffset() const { return m_ReadOffset; }

private:
    DNP3HeaderParserOutput* m_Output;
    uint32_t m_ReadOffset = 0;
    uint8_t m_Group = 0;
    uint8_t m_Variation = 0;
    uint8_t m_PrefixCode = 0;
    uint8_t m_RangeCode = 0;
    uint32_t m_Start = 0;
    uint32_t m_Stop = 0;
    uint32_t m_Index = 0;
    char m_ErrorText[80] = {};
};
