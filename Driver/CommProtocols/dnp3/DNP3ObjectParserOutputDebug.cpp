/*
 * Turns the parser's reports into readable text on a CTextOutput. Static and event values share
 * PrintValue, which leaves its line open so that the caller can add the event time before ending
 * it. Control reports print just their own fields and ignore the group, variation and index passed
 * with them.
 */
#include "DNP3ObjectParserOutputDebug.h"

#include "DNP3OutputCommandCROB.h"
#include "StringFromQuality.h"
#include "TextOutput.h"
#include "Value.h"
#include "ZVTimestamp.h"

void DNP3ObjectParserOutputDebug::PrintValue(int group, int variation, int index, CValue const& value,
                                             unsigned short quality)
{
    m_Out.Print("g%dv%d[%d] = ", group, variation, index);
    value.GetDeclaration(m_Out);
    // The cast keeps the same 16 bits: 0xC0 arrives as 192, while 0x8000 and above arrive as
    // negative numbers.
    CStringFromQuality const text(static_cast<short>(quality), true);
    m_Out.Print(" (%s)", text.Text());
}

void DNP3ObjectParserOutputDebug::OnStaticValue(int group, int variation, int index, CValue& value,
                                                unsigned short quality)
{
    PrintValue(group, variation, index, value, quality);
    m_Out.PrintLine();
}

void DNP3ObjectParserOutputDebug::OnEventValue(int group, int variation, int index, CValue& value,
                                               unsigned short quality, CZVTimestamp const& time)
{
    PrintValue(group, variation, index, value, quality);
    // The timestamp text and its terminator have to fit in these 24 characters.
    char text[24];
    time.ToText(text, ' ');
    m_Out.Print(", Timestamp %s", text);
    m_Out.PrintLine();
}

void DNP3ObjectParserOutputDebug::OnCROBValue(int, int, int, DNP3OutputCommandCROB const& crob)
{
    // The casts match %d, so a time above 2147483647 ms prints as a negative number.
    m_Out.PrintLine("CROB Code %d, Count %d, OnTime %d, OffTime %d, Status %d", crob.ControlCode, crob.Count,
                    static_cast<int>(crob.OnTime), static_cast<int>(crob.OffTime), crob.Status);
}

void DNP3ObjectParserOutputDebug::OnBinaryOutputCommandEvent(int, int, int, unsigned char status, CZVTimestamp const&)
{
    m_Out.PrintLine("ControlStatus %u", status);
}

void DNP3ObjectParserOutputDebug::OnAOBValue(int, int, int, CValue const& value, unsigned char status)
{
    value.GetDeclaration(m_Out);
    m_Out.PrintLine(", Status %d", status);
}

void DNP3ObjectParserOutputDebug::OnUnsupportedFeature(unsigned int offset, char const* text)
{
    m_Out.PrintLine("*** Error at offset %d", static_cast<int>(offset));
    m_Out.PrintLine("*** %s", text);
}
