// The value objects of DNP3ObjectParser: binary, double-bit, counter and
// analog objects of fixed size (one table), packed bits, device attributes,
// times and octet strings.
#include "DNP3ObjectParser.h"

#include "DNP3ObjectParserOutput.h"
#include "IORxFrame.h"
#include "detail/DNP3ParseDetail.h"

using namespace dnp3detail;

namespace {

// Reported for objects that bring no flags of their own, such as packed bits and table rows with
// flags false.
constexpr uint16_t QualityGood = 0xC0;

// What follows the flags (or stands alone) in a fixed-size object.
enum class ValueForm : uint8_t {
    BinaryFlag,    // BOOL from flags bit 7
    DoubleBitFlag, // USINT 0-3 from flags bits 6-7
    Unsigned32,    // UDINT
    Unsigned16,    // UINT
    Signed32,      // DINT
    Signed16,      // INT
    Float32,       // REAL
    Float64,       // LREAL
};

// The time after the value.
enum class TimeForm : uint8_t {
    None,
    Absolute, // 48-bit time: an event at that time
    Relative, // 16-bit offset from the common time: an event
    Skipped,  // 48-bit time read and not reported: a static value
};

} // namespace

// One row gives the layout of one object in reading order: optional flags, the value, then an
// optional time. Group 32 variation 3, for example, takes 1 + 4 + 6 = 11 bytes after any index.
struct DNP3ObjectParser::NumericLayout {
    uint8_t group;
    uint8_t variation;
    bool flags;
    ValueForm value;
    TimeForm time;
};

namespace {

using Layout = DNP3ObjectParser::NumericLayout;
using V = ValueForm;
using T = TimeForm;

// Objects marked Absolute or Relative are events; all others static values.
Layout const NumericLayouts[] = {
    {1, 2, true, V::BinaryFlag, T::None},
    {2, 1, true, V::BinaryFlag, T::None},
    {2, 2, true, V::BinaryFlag, T::Absolute},
    {2, 3, true, V::BinaryFlag, T::Relative},
    {3, 2, true, V::DoubleBitFlag, T::None},
    {4, 1, true, V::DoubleBitFlag, T::None},
    {4, 2, true, V::DoubleBitFlag, T::Absolute},
    {4, 3, true, V::DoubleBitFlag, T::Relative},
    {10, 2, true, V::BinaryFlag, T::None},
    {11, 1, true, V::BinaryFlag, T::None},
    {11, 2, true, V::BinaryFlag, T::Absolute},
    {20, 1, true, V::Unsigned32, T::None},
    {20, 2, true, V::Unsigned16, T::None},
    {20, 5, false, V::Unsigned32, T::None},
    {20, 6, false, V::Unsigned16, T::None},
    {21, 1, true, V::Unsigned32, T::None},
    {21, 2, true, V::Unsigned16, T::None},
    {21, 5, true, V::Unsigned32, T::Absolute},
    {21, 6, true, V::Unsigned16, T::Absolute},
    {21, 9, false, V::Unsigned32, T::None},
    {21, 10, false, V::Unsigned16, T::None},
    {22, 1, true, V::Unsigned32, T::None},
    {22, 2, true, V::Unsigned16, T::None},
    {22, 5, true, V::Unsigned32, T::Absolute},
    {22, 6, true, V::Unsigned16, T::Absolute},
    {23, 1, true, V::Unsigned32, T::None},
    {23, 2, true, V::Unsigned16, T::None},
    {23, 5, true, V::Unsigned32, T::Absolute},
    {23, 6, true, V::Unsigned16, T::Absolute},
    {30, 1, true, V::Signed32, T::None},
    {30, 2, true, V::Signed16, T::None},
    {30, 3, false, V::Signed32, T::None},
    {30, 4, false, V::Signed16, T::None},
    {30, 5, true, V::Float32, T::None},
    {30, 6, true, V::Float64, T::None},
    {31, 1, true, V::Signed32, T::None},
    {31, 2, true, V::Signed16, T::None},
    {31, 3, true, V::Signed32, T::Skipped},
    {31, 4, true, V::Signed16, T::Skipped},
    {31, 5, false, V::Signed32, T::None},
    {31, 6, false, V::Signed16, T::None},
    {31, 7, true, V::Float32, T::None},
    {31, 8, true, V::Float64, T::None},
    {32, 1, true, V::Signed32, T::None},
    {32, 2, true, V::Signed16, T::None},
    {32, 3, true, V::Signed32, T::Absolute},
    {32, 4, true, V::Signed16, T::Absolute},
    {32, 5, true, V::Float32, T::None},
    {32, 6, true, V::Float64, T::None},
    {32, 7, true, V::Float32, T::Absolute},
    {32, 8, true, V::Float64, T::Absolute},
    {33, 1, true, V::Signed32, T::None},
    {33, 2, true, V::Signed16, T::None},
    {33, 3, true, V::Signed32, T::Absolute},
    {33, 4, true, V::Signed16, T::Absolute},
    {33, 5, true, V::Float32, T::None},
    {33, 6, true, V::Float64, T::None},
    {33, 7, true, V::Float32, T::Absolute},
    {33, 8, true, V::Float64, T::Absolute},
    {34, 1, false, V::Signed16, T::None},
    {34, 2, false, V::Signed32, T::None},
    {34, 3, false, V::Float32, T::None},
    {34, 4, false, V::Float64, T::None},
    {40, 1, true, V::Signed32, T::None},
    {40, 2, true, V::Signed16, T::None},
    {40, 3, true, V::Float32, T::None},
    {40, 4, true, V::Float64, T::None},
    {42, 1, true, V::Signed32, T::None},
    {42, 2, true, V::Signed16, T::None},
    {42, 3, true, V::Signed32, T::Absolute},
    {42, 4, true, V::Signed16, T::Absolute},
    {42, 5, true, V::Float32, T::None},
    {42, 6, true, V::Float64, T::None},
    {42, 7, true, V::Float32, T::Absolute},
    {42, 8, true, V::Float64, T::Absolute},
    {43, 1, true, V::Signed32, T::None},
    {43, 2, true, V::Signed16, T::None},
    {43, 3, true, V::Signed32, T::Absolute},
    {43, 4, true, V::Signed16, T::Absolute},
    {43, 5, true, V::Float32, T::None},
    {43, 6, true, V::Float64, T::None},
    {43, 7, true, V::Float32, T::Absolute},
    {43, 8, true, V::Float64, T::Absolute},
    {52, 1, false, V::Unsigned16, T::None},
    {52, 2, false, V::Unsigned16, T::None},
};

// How a group's flags become a quality.
int FlagsKindOfGroup(uint8_t group)
{
    // Group 10 ends up as binary, 21 as counter and 30 as analog. Groups 34 and 52 also fall under
    // analog, which has no effect because their rows carry no flags.
    if (group >= 20 && group <= 23)
        return DNP3ObjectParser::FlagsCounter;
    if (group >= 30)
        return DNP3ObjectParser::FlagsAnalog;
    return DNP3ObjectParser::FlagsBinary;
}

} // namespace

// The result points into the static table, so it stays valid and is not to be freed. Null means
// that the pair has no fixed-size layout here, as with group 1 variation 1, whose bits are packed.
DNP3ObjectParser::NumericLayout const* DNP3ObjectParser::FindNumericLayout(uint8_t group, uint8_t variation)
{
    for (Layout const& layout : NumericLayouts)
        if (layout.group == group && layout.variation == variation)
            return &layout;
    return nullptr;
}

// True when at least one variation of the group has a row. This tells an unlisted variation of a
// listed group from a group that the table does not cover: for group 1 variation 1
// FindNumericLayout gives null, yet this gives true.
bool DNP3ObjectParser::IsNumericGroup(uint8_t group)
{
    for (Layout const& layout : NumericLayouts)
        if (layout.group == group)
            return true;
    return false;
}

// Reads and reports the objects from m_Start to m_Stop inclusive. Index, flags, value and time
// must be read in this order, because each read starts where the last one ended; a step left out
// or moved shifts everything after it.
void DNP3ObjectParser::ParseNumericObjects(IORxFrame const& frame, NumericLayout const& layout)
{
    int const kind = FlagsKindOfGroup(m_Group);
    // The counter has 64 bits so that the loop still ends when the stop is 0xFFFFFFFF; a 32-bit
    // counter would wrap to 0 there. The loops below count the same way.
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        if (layout.flags) {
            ParseFlags(frame, kind);
        } else {
            // Set afresh so that the flags and quality of an earlier object do not show up on one
            // that has none.
            m_Flags = 0;
            m_Quality = QualityGood;
        }
        switch (layout.value) {
        // The state is part of the flags, so no further byte is read: flags 0x81 give true, 0x01
        // give false.
        case ValueForm::BinaryFlag: m_Value.SetBool((m_Flags & 0x80) != 0); break;
        // Takes the top two bits of the flags: 0x81 shifted right by 6 leaves 2.
        case ValueForm::DoubleBitFlag: m_Value.SetInteger((m_Flags >> 6) & 0x03, ET_USINT); break;
        case ValueForm::Unsigned32: m_Value.SetInteger(ReadUint32(frame), ET_UDINT); break;
        case ValueForm::Unsigned16: m_Value.SetInteger(ReadUint16(frame), ET_UINT); break;
        // The bits are read as unsigned, and it is the type passed along that marks them as
        // signed. The 16-bit case works the same way.
        case ValueForm::Signed32: m_Value.SetInteger(ReadUint32(frame), ET_DINT); break;
        case ValueForm::Signed16: m_Value.SetInteger(ReadUint16(frame), ET_INT); break;
        case ValueForm::Float32: m_Value.SetFloat(ReadFloat(frame)); break;
        case ValueForm::Float64: m_Value.SetDouble(ReadDouble(frame)); break;
        }
        switch (layout.time) {
        case TimeForm::None:
            m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
            break;
        case TimeForm::Skipped:
            // The result is dropped, but the read must stay: it moves past the six time bytes to
            // the start of the next object.
            ReadTime(frame);
            m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
            break;
        case TimeForm::Absolute:
            m_Time = TimestampFromDNP3Time(ReadTime(frame));
            m_Output->OnEventValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality, m_Time);
            break;
        case TimeForm::Relative:
            // The base is the time last stored by ParseCommonTime, so that object has to come
            // earlier in the data. A base of 1000000 and an offset of 250 give 1000250, in
            // milliseconds, before the conversion.
            m_Time = TimestampFromDNP3Time(m_CommonTime + ReadUint16(frame));
            m_Output->OnEventValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality, m_Time);
            break;
        }
    }
}

// Unpacks one object per bit, lowest bit first. Objects 10 to 19 take two bytes: 10 to 17 are bits
// 0 to 7 of the first, 18 and 19 are bits 0 and 1 of the second.
void DNP3ObjectParser::ParsePackedBits(IORxFrame const& frame)
{
    uint8_t bits = 0;
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        // The position counts from m_Start and not from index zero, because packing begins at bit
        // 0 of the first byte. With a start of 10, object 13 is bit 3, not bit 5.
        uint64_t const n = counter - m_Start;
        if (n % 8 == 0)
            bits = ReadUint8(frame);
        m_Quality = QualityGood;
        m_Value.SetBool(((bits >> (n % 8)) & 0x01) != 0);
        m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
    }
}

// Works like ParsePackedBits with two bits per object and four objects per byte, lowest pair
// first. A byte of 0xE4 gives the values 0, 1, 2 and 3 in that order.
void DNP3ObjectParser::ParsePackedDoubleBits(IORxFrame const& frame)
{
    uint8_t bits = 0;
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        uint64_t const n = counter - m_Start;
        if (n % 4 == 0)
            bits = ReadUint8(frame);
        m_Quality = QualityGood;
        m_Value.SetInteger((bits >> (2 * (n % 4))) & 0x03, ET_USINT);
        m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
    }
}

// Each attribute describes itself: a type octet, a length octet, then that many bytes of data.
// Type and length are checked as a pair before the data are touched, since together they choose
// how the data are read.
void DNP3ObjectParser::ParseDeviceAttributes(IORxFrame const& frame)
{
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        uint8_t const dataType = ReadUint8(frame);
        if (dataType != 1 && dataType != 2 && dataType != 3 && dataType != 4 && dataType != 7)
            ReportUnsupportedFeature("Unsupported DNP3 Object Group %d, Variation %d, DataType %d", m_Group,
                                     m_Variation, dataType);
        uint8_t const length = ReadUint8(frame);
        // Text may have any length from 0 to 255, integers 1, 2 or 4 bytes, floating-point values
        // 4 or 8, and a time exactly 6. The final else branches below rely on this: they stand for
        // 4-byte integers and 8-byte floating-point values.
        bool const lengthOk = dataType == 1 || (dataType == 2 && (length == 1 || length == 2 || length == 4)) ||
                              (dataType == 3 && (length == 1 || length == 2 || length == 4)) ||
                              (dataType == 4 && (length == 4 || length == 8)) || (dataType == 7 && length == 6);
        if (!lengthOk)
            ReportUnsupportedFeature("Unsupported DNP3 Object Group %d, Variation %d, Length %d", m_Group,
                                     m_Variation, length);
        switch (dataType) {
        case 1: {
            // Text is copied straight from the frame and not through one of the Read functions, so
            // the bytes have to be required before the copy and the offset moved on after it.
            RequireBytes(frame, m_ReadOffset, length);
            // The length is a single octet, so 255 bytes hold the longest text. No terminator is
            // added, which is why the length goes to SetString as well.
            unsigned char text[255];
            frame.GetBytes(m_ReadOffset, length, text);
            m_ReadOffset += length;
            m_Value.SetString(reinterpret_cast<char const*>(text), length, ET_STRING);
            break;
        }
        case 2:
        // Signed and unsigned integers are read alike; only the type given to the value differs.
        case 3: {
            bool const isSigned = dataType == 3;
            if (length == 1)
                m_Value.SetInteger(ReadUint8(frame), isSigned ? ET_SINT : ET_USINT);
            else if (length == 2)
                m_Value.SetInteger(ReadUint16(frame), isSigned ? ET_INT : ET_UINT);
            else
                m_Value.SetInteger(ReadUint32(frame), isSigned ? ET_DINT : ET_UDINT);
            break;
        }
        case 4:
            if (length == 4)
                m_Value.SetFloat(ReadFloat(frame));
            else
                m_Value.SetDouble(ReadDouble(frame));
            break;
        default:
            // This is type 7, whose accepted length of 6 matches the 48-bit time that ReadTime
            // takes.
            m_Value.SetTimestamp(TimestampFromDNP3Time(ReadTime(frame)));
            break;
        }
        // Attributes carry no flags: they are good values.
        m_Quality = QualityGood;
        m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
    }
}

// Reports each time as a static value holding a timestamp. Variations other than 1 to 3 are left
// to CheckNoObjects, and no object is read for them here.
void DNP3ObjectParser::ParseTimeAndDate(IORxFrame const& frame)
{
    if (m_Variation < 1 || m_Variation > 3)
        return CheckNoObjects();
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        m_Value.SetTimestamp(TimestampFromDNP3Time(ReadTime(frame)));
        // The four bytes are not reported but must be consumed, or the next object would be read
        // from the middle of this one.
        if (m_Variation == 2)
            ReadUint32(frame); // the interval
        m_Quality = QualityGood;
        m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
    }
}

// Reports nothing and only stores the time, to which ParseNumericObjects adds the 16-bit offsets
// of later relative events. When a header holds several times, the last one counts. Both
// variations are handled alike.
void DNP3ObjectParser::ParseCommonTime(IORxFrame const& frame)
{
    if (m_Variation != 1 && m_Variation != 2)
        return CheckNoObjects();
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        m_CommonTime = ReadTime(frame);
    }
}

// Variation 5 with objects 0 to 2 reads three strings of 5 bytes each. Variation 0 gives empty
// strings and takes no string bytes.
void DNP3ObjectParser::ParseOctetStrings(IORxFrame const& frame)
{
    // The variation is the length of each string.
    unsigned const length = m_Variation;
    // Large enough for variation 255. The bytes get no terminator, so the length is passed along
    // with them.
    unsigned char bytes[255];
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        RequireBytes(frame, m_ReadOffset, length);
        frame.GetBytes(m_ReadOffset, length, bytes);
        m_ReadOffset += length;
        m_Value.SetString(reinterpret_cast<char const*>(bytes), length, ET_STRING);
        m_Quality = QualityGood;
        m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
    }
}
