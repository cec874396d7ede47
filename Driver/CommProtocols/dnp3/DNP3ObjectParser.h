#pragma once

// Decodes the object data of one DNP3 application message (the bytes after
// the application header) and reports every object, one call per index, to a
// DNP3ObjectParserOutput. Every response and unsolicited message of an
// outstation passes through it, so the bytes are untrusted: the parse stops
// at the first thing it does not understand or that runs past the fragment,
// reports it with the read offset, and leaves what it reported before.
#include "CommProtocolsExport.h"
#include "DNP3OutputCommandCROB.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <cstdint>

class DNP3ObjectParserOutput;
class IORxFrame;

class COMMPROTOCOLS_API DNP3ObjectParser {
public:
    // The kinds of object whose flags ParseFlags turns into a quality.
    enum FlagsKind { FlagsBinary = 0, FlagsAnalog = 1, FlagsCounter = 2 };

    // valuesPresent: true when the objects carry values (responses), false
    // when headers only name them (read requests). The output is not owned
    // and must outlive the parser.
    DNP3ObjectParser(bool valuesPresent, DNP3ObjectParserOutput* output);

    // Runs ParseDNP3ObjectData. True when the whole frame was parsed; false
    // after a parse error, whose text (at most 79 characters) goes to the
    // output's OnUnsupportedFeature with the read offset. Reports made before
    // the error stand.
    bool TryParseDNP3ObjectData(IORxFrame const& frame);
    // Every header from offset 0 while the read offset is below the frame's
    // length: ParseHeader, then the group's objects. Throws std::logic_error
    // (std::out_of_range for data that end early) at the first problem.
    void ParseDNP3ObjectData(IORxFrame const& frame);
    // Group, variation, qualifier and range fields at the read offset; steps
    // the read offset over them. Range codes 10 and 12-15, and 11 outside
    // group 70, raise "Unsupported DNP3 Object Header Range Specified %d", as
    // does a range of more than 65,536 items whose objects occupy no bytes
    // (header items, empty octet strings).
    void ParseHeader(IORxFrame const& frame);
    // The index of one object: the counter (prefix code 0) or an 8-, 16- or
    // 32-bit index read at the read offset and stepped over (codes 1-3);
    // others raise "Unsupported DNP3 object prefix %d".
    uint32_t ParseIndex(IORxFrame const& frame, uint32_t counter);
    // Reads the flags byte at the read offset and sets the quality from it.
    void ParseFlags(IORxFrame const& frame, int kind);
    // Formats the message into at most 80 characters and throws it as a
    // std::logic_error.
    [[noreturn]] void ReportUnsupportedFeature(char const* format, ...) __attribute__((format(printf, 2, 3)));

    uint32_t GetReadOffset() const { return m_ReadOffset; }

    // The layout of a fixed-size value object; opaque outside the parser.
    struct NumericLayout;

private:
    // The layout of a group and variation of fixed-size values (binary,
    // counter and analog objects), null when the table has none.
    static NumericLayout const* FindNumericLayout(uint8_t group, uint8_t variation);
    // True when the table has any variation of the group.
    static bool IsNumericGroup(uint8_t group);

    // True when the current header's objects are reported as header items.
    bool IsHeaderOnly() const;
    // True when the current header's objects occupy no bytes after their
    // index prefix, so that a huge range would be reported item by item.
    bool HasEmptyObjects() const;
    uint64_t GetItemCount() const;
    // Raises the unsupported-variation message when the header holds objects.
    void CheckNoObjects();
    [[noreturn]] void ReportUnsupportedVariation();

    // Group parsers; each walks the indexes of the current header.
    void ParseHeaderItems(IORxFrame const& frame);
    void ParseDeviceAttributes(IORxFrame const& frame);
    void ParsePackedBits(IORxFrame const& frame);
    void ParsePackedDoubleBits(IORxFrame const& frame);
    void ParseNumericObjects(IORxFrame const& frame, NumericLayout const& layout);
    void ParseControlRelayOutputBlocks(IORxFrame const& frame);
    void ParseBinaryOutputCommandEvents(IORxFrame const& frame);
    void ParseAnalogOutputBlocks(IORxFrame const& frame);
    void ParseTimeAndDate(IORxFrame const& frame);
    void ParseCommonTime(IORxFrame const& frame);
    void ParseFileControl(IORxFrame const& frame);
    void ParseActivateConfigStatus(IORxFrame const& frame);
    void ParseOctetStrings(IORxFrame const& frame);

    // Field readers at the read offset; each checks the bytes are there and
    // steps over them.
    uint8_t ReadUint8(IORxFrame const& frame);
    uint16_t ReadUint16(IORxFrame const& frame);
    uint32_t ReadUint32(IORxFrame const& frame);
    float ReadFloat(IORxFrame const& frame);
    double ReadDouble(IORxFrame const& frame);
    // A 48-bit DNP3 time: milliseconds since 1970.
    uint64_t ReadTime(IORxFrame const& frame);

    bool m_ValuesPresent;
    DNP3ObjectParserOutput* m_Output;
    uint32_t m_ReadOffset = 0;
    uint8_t m_Group = 0;
    uint8_t m_Variation = 0;
    uint8_t m_PrefixCode = 0;
    uint8_t m_RangeCode = 0;
    uint32_t m_Start = 0;
    uint32_t m_Stop = 0;
    uint32_t m_Index = 0;
    uint8_t m_Flags = 0;
    uint16_t m_Quality = 0;
    // The last common time of occurrence (milliseconds since 1970).
    uint64_t m_CommonTime = 0;
    CValue m_Value;
    CZVTimestamp m_Time;
    DNP3OutputCommandCROB m_ControlBlock;
    uint8_t m_ControlStatus = 0;
    uint8_t m_OutputStatus = 0;
    char m_ErrorText[80] = {};
};
