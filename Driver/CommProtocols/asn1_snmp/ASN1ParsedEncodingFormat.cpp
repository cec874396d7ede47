/*
 * Renders one parsed encoding as diagnostic text: its bytes in hex, then the tag's name or number,
 * then the decoded value for the tags it knows how to read. The text is built in a local string
 * and handed to the output whenever eight bytes are full, so name and value stand on the last
 * line. The values come from the class's own readers and share their limits.
 */
#include "ASN1ParsedEncoding.h"

#include "DEREncodedOID.h"
#include "IORxFrame.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "ZVTimestamp.h"

#include <cstdio>
#include <string>

namespace {

// An unlisted number gives an empty string and not null, so the result can be appended unchecked.
char const* UniversalTagName(unsigned int tag)
{
    switch (tag) {
    case 0: return "EndOfContents";
    case 1: return "Boolean";
    case 2: return "Integer";
    case 3: return "BitString";
    case 4: return "OctetString";
    case 5: return "Null";
    case 6: return "ObjectId";
    case 7: return "ObjectDescriptor";
    case 8: return "External";
    case 9: return "Real";
    case 12: return "UTF8String";
    case 13: return "RelativeObjectId";
    case 18: return "NumericString";
    case 19: return "PrintableString";
    case 20: return "TelexString";
    case 21: return "VideotexString";
    case 22: return "IA5String";
    case 23: return "UniversalTime";
    case 24: return "GeneralizedTime";
    case 25: return "GraphicString";
    case 26: return "VisibleString";
    case 27: return "GeneralString";
    case 28: return "UniversalString";
    case 30: return "BMPString";
    default: return "";
    }
}

// Tags 12, 18 to 22 and 30 get their text printed; others, such as OctetString (4) or
// VisibleString (26), are shown by name alone.
bool IsStringTag(unsigned int tag)
{
    return tag == 12 || (tag >= 18 && tag <= 22) || tag == 30;
}

} // namespace

void ASN1ParsedEncoding::Format(IORxFrame const& frame, CTextOutput& output) const
{
    // The bytes shown: the header of a constructed encoding, header and
    // contents of a primitive one.
    unsigned int const end = m_bConstructed ? m_DataOffset : m_DataOffset + m_DataLength;
    std::string line;
    char text[64];
    snprintf(text, sizeof text, "%04X", m_Offset);
    line += text;
    unsigned int onLine = 0;
    for (unsigned int i = m_Offset; i < end; ++i) {
        // The flush waits for the ninth byte, so the last line is still open for the name and
        // value: 8 bytes give one line, 9 give two.
        if (onLine == 8) {
            output.PrintLine("%s", line.c_str());
            line = "    ";
            onLine = 0;
        }
        snprintf(text, sizeof text, " %02X", frame.GetUint8(i));
        line += text;
        ++onLine;
    }
    // Three blanks are the width of one printed byte, which keeps the colon in the same column for
    // short encodings.
    for (; onLine < 8; ++onLine)
        line += "   ";
    line += " : ";
    if (m_Class == 0) {
        line += UniversalTagName(m_TagNumber);
    } else {
        snprintf(text, sizeof text, "[%02X]", m_TagNumber);
        line += text;
    }

    // The value, by tag number, for every class.
    switch (m_TagNumber) {
    case 1:
        if (!m_bConstructed)
            line += GetBoolean(frame) ? " (True)" : " (False)";
        break;
    case 2:
        if (!m_bConstructed) {
            // The 64-bit reader lets an integer of up to eight content bytes print in full, where
            // GetLong would cut it to 32 bits.
            snprintf(text, sizeof text, " (%lld)", GetLongLong(frame));
            line += text;
        }
        break;
    case 6:
        if (!m_bConstructed) {
            DEREncodedOID oid;
            GetObjectIdentifier(frame, oid);
            CTextOutputString dotted;
            oid.Print(dotted);
            line += " (" + dotted.GetString() + ")";
        }
        break;
    case 9:
        if (!m_bConstructed) {
            snprintf(text, sizeof text, " (%g)", GetReal(frame));
            line += text;
        }
        break;
    case 23:
    case 24:
        if (!m_bConstructed) {
            CZVTimestamp time;
            switch (GetTimestamp(frame, time)) {
            case TimeOk: {
                CZVTimestamp::TimestampStruct t;
                time.GetTimestampStruct(t);
                snprintf(text, sizeof text, " (%04u-%02u-%02u %02u:%02u:%02u.%03u)", t.Year, t.Month, t.Day, t.Hour,
                         t.Minute, t.Second, t.Millisecond);
                line += text;
                break;
            }
            case TimeSyntaxError: line += " (-- Invalid Time Syntax --)"; break;
            case TimeInvalidFieldValue: line += " (-- Invalid Time Field Value --)"; break;
            default: line += " (-- Invalid Time --)"; break;
            }
        }
        break;
    default:
        // Constructed strings are printed too, since GetString joins their segments; the cases
        // above skip constructed encodings because their readers take the contents as one plain
        // value.
        if (IsStringTag(m_TagNumber)) {
            std::string value;
            GetString(frame, value);
            line += " (" + value + ")";
        }
        break;
    }
    // The text goes in as an argument and not as the format, because a string value from the frame
    // may contain percent signs.
    output.PrintLine("%s", line.c_str());
}
