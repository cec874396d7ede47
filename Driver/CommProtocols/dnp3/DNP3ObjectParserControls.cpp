// The control objects of DNP3ObjectParser: control relay output blocks,
// binary output command events and analog output blocks.
#include "DNP3ObjectParser.h"

#include "DNP3ObjectParserOutput.h"
#include "IORxFrame.h"
#include "detail/DNP3ParseDetail.h"

using namespace dnp3detail;

void DNP3ObjectParser::ParseControlRelayOutputBlocks(IORxFrame const& frame)
{
    // Other variations pass only when their header holds no objects; one with objects raises the
    // unsupported-variation error, as their size is not known here.
    if (m_Variation != 1 && m_Variation != 2)
        return CheckNoObjects();
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        // Checks the whole block before a field is stored, so a truncated one does not leave
        // m_ControlBlock half updated. The reads below take 1 + 1 + 4 + 4 + 1 = 11 bytes, so the
        // struct must stay packed: padding would demand bytes that the wire format does not have.
        RequireBytes(frame, m_ReadOffset, sizeof(DNP3OutputCommandCROB));
        m_ControlBlock.ControlCode = ReadUint8(frame);
        m_ControlBlock.Count = ReadUint8(frame);
        m_ControlBlock.OnTime = ReadUint32(frame);
        m_ControlBlock.OffTime = ReadUint32(frame);
        m_ControlBlock.Status = ReadUint8(frame);
        m_Output->OnCROBValue(m_Group, m_Variation, static_cast<int>(m_Index), m_ControlBlock);
    }
}

void DNP3ObjectParser::ParseBinaryOutputCommandEvents(IORxFrame const& frame)
{
    if (m_Variation != 1 && m_Variation != 2)
        return CheckNoObjects();
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        // The status byte stands before the time: after its index, an event takes 1 byte in
        // variation 1 and 1 + 6 = 7 in variation 2.
        m_ControlStatus = ReadUint8(frame);
        // Variation 1 carries no time: the event is taken as happening now.
        m_Time = m_Variation == 2 ? TimestampFromDNP3Time(ReadTime(frame)) : CZVTimestamp::UTCNow();
        m_Output->OnBinaryOutputCommandEvent(m_Group, m_Variation, static_cast<int>(m_Index), m_ControlStatus, m_Time);
    }
}

void DNP3ObjectParser::ParseAnalogOutputBlocks(IORxFrame const& frame)
{
    if (m_Variation < 1 || m_Variation > 4)
        return CheckNoObjects();
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        // The variation sets the width of the value: 4, 2, 4 or 8 bytes. The range check above
        // leaves only variation 4 for the default case.
        switch (m_Variation) {
        case 1: m_Value.SetInteger(ReadUint32(frame), ET_DINT); break;
        case 2: m_Value.SetInteger(ReadUint16(frame), ET_INT); break;
        case 3: m_Value.SetFloat(ReadFloat(frame)); break;
        default: m_Value.SetDouble(ReadDouble(frame)); break;
        }
        // The status follows the value on the wire, so it can be read only after it; a variation 2
        // object is 2 + 1 = 3 bytes after its index.
        m_OutputStatus = ReadUint8(frame);
        m_Output->OnAOBValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_OutputStatus);
    }
}
