/*
 * Turns the callbacks of the DNP3 object and header parsers into lines of text, so a test can
 * compare a whole parse, in order, with a list of expected strings. Input is written as hex and
 * converted to bytes; a recorder serves as the parser's output, and each callback appends one line
 * built by Format. Details that do not fit the line are copied into vectors beside it. Nothing
 * clears the lines between parses, so a recorder used twice holds those of both.
 */
#pragma once

// Test helpers for the DNP3 parsers: outputs that record every report as one
// line of text, and fragments written as hex.
#include "DNP3ActivateConfigStatus.h"
#include "DNP3FileCommand.h"
#include "DNP3FileCommandStatus.h"
#include "DNP3FileTransport.h"
#include "DNP3FileTransportStatus.h"
#include "DNP3HeaderParserOutput.h"
#include "DNP3ObjectParserOutput.h"
#include "DNP3OutputCommandCROB.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace dnp3test {

// "01 02 0A" (blanks optional) as bytes.
inline std::vector<unsigned char> BytesFromHex(std::string const& text)
{
    std::vector<unsigned char> bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    // Digits are paired after the blanks are gone, so "0 1" is the byte 01, and a last digit
    // without a partner is dropped: "01 020" gives 01 02. A pair such as ZZ makes std::stoul throw
    // std::invalid_argument.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The text names the type along with the value, as in DINT#5, so a comparison also catches a value
// of the wrong type.
inline std::string Declaration(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

inline std::string TimeText(CZVTimestamp const& time)
{
    char text[24];
    time.ToText(text, ' ');
    return text;
}

// Declared apart from its definition because GCC does not accept the attribute in this place on a
// definition; it makes the compiler check the arguments against the format.
inline std::string Format(char const* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(char const* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters and still ends in a null byte.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Every report of the object parser as a line:
//   "H g60v2[0]", "S g30v1[0] DINT#-1 q=0xC0", "E ... q=0xC0 t=<time>",
//   "CROB g12v1[0] 3 1 100 200 0", "BOCE g13v2[0] 4 t=<time>",
//   "AOB g41v1[0] DINT#5 0", "FileCommand g70v3 n=1" (records kept),
//   "ActivateConfigStatus 10 2", "ERR @3 <text>".
class ObjectRecorder : public DNP3ObjectParserOutput {
public:
    void OnHeaderItem(int group, int variation, int index) override
    {
        lines.push_back(Format("H g%dv%d[%d]", group, variation, index));
    }
    void OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality) override
    {
        lines.push_back(Format("S g%dv%d[%d] %s q=0x%X", group, variation, index, Declaration(value).c_str(), quality));
    }
    void OnEventValue(int group, int variation, int index, CValue& value, unsigned short quality,
                      CZVTimestamp const& time) override
    {
        lines.push_back(Format("E g%dv%d[%d] %s q=0x%X t=%s", group, variation, index, Declaration(value).c_str(),
                               quality, TimeText(time).c_str()));
    }
    void OnCROBValue(int group, int variation, int index, DNP3OutputCommandCROB const& crob) override
    {
        lines.push_back(Format("CROB g%dv%d[%d] %u %u %u %u %u", group, variation, index, crob.ControlCode, crob.Count,
                               static_cast<unsigned>(crob.OnTime), static_cast<unsigned>(crob.OffTime), crob.Status));
    }
    void OnBinaryOutputCommandEvent(int group, int variation, int index, unsigned char status,
                                    CZVTimestamp const& time) override
    {
        lines.push_back(Format("BOCE g%dv%d[%d] %u", group, variation, index, status));
        // The time is kept in times and not in the line, so a test compares it as a CZVTimestamp.
        times.push_back(time);
    }
    void OnAOBValue(int group, int variation, int index, CValue const& value, unsigned char status) override
    {
        lines.push_back(Format("AOB g%dv%d[%d] %s %u", group, variation, index, Declaration(value).c_str(), status));
    }
    void OnFileCommand(int group, int variation, unsigned char count, DNP3FileCommand const* items) override
    {
        lines.push_back(Format("FileCommand g%dv%d n=%u", group, variation, count));
        // Copied, so a test can look at the records after the parser has returned. assign replaces
        // the records of an earlier report while lines keeps growing; a count of 0 leaves the
        // vector empty.
        fileCommands.assign(items, items + count);
    }
    void OnFileCommandStatus(int group, int variation, unsigned char count, DNP3FileCommandStatus const* items) override
    {
        lines.push_back(Format("FileCommandStatus g%dv%d n=%u", group, variation, count));
        fileCommandStatuses.assign(items, items + count);
    }
    void OnFileTransport(int group, int variation, unsigned char count, DNP3FileTransport const* items) override
    {
        lines.push_back(Format("FileTransport g%dv%d n=%u", group, variation, count));
        fileTransports.assign(items, items + count);
    }
    void OnFileTransportStatus(int group, int variation, unsigned char count,
                               DNP3FileTransportStatus const* items) override
    {
        lines.push_back(Format("FileTransportStatus g%dv%d n=%u", group, variation, count));
        fileTransportStatuses.assign(items, items + count);
    }
    void OnActivateConfigStatus(DNP3ActivateConfigStatus const* status) override
    {
        // The second number is how many items the status has; the items themselves are in the copy
        // below, which is appended and does not replace an earlier one.
        lines.push_back(Format("ActivateConfigStatus %u %u", status->m_TimeDelay,
                               static_cast<unsigned>(status->m_Items.size())));
        activateConfigStatuses.push_back(*status);
    }
    void OnUnsupportedFeature(unsigned int offset, char const* text) override
    {
        lines.push_back(Format("ERR @%u %s", offset, text));
    }

    std::vector<std::string> lines;
    std::vector<CZVTimestamp> times;
    std::vector<DNP3FileCommand> fileCommands;
    std::vector<DNP3FileCommandStatus> fileCommandStatuses;
    std::vector<DNP3FileTransport> fileTransports;
    std::vector<DNP3FileTransportStatus> fileTransportStatuses;
    std::vector<DNP3ActivateConfigStatus> activateConfigStatuses;
};

// Every report of the header parser: "H g1v2[0]", "ERR @3 <text>".
class HeaderRecorder : public DNP3HeaderParserOutput {
public:
    // Same text as ObjectRecorder writes for a header item, so one expected line can serve for
    // both parsers.
    void OnHeaderItem(int group, int variation, int index) override
    {
        lines.push_back(Format("H g%dv%d[%d]", group, variation, index));
    }
    void OnUnsupportedFeature(unsigned int offset, char const* text) override
    {
        lines.push_back(Format("ERR @%u %s", offset, text));
    }

    std::vector<std::string> lines;
};

} // namespace dnp3test
