/*
 * Decodes one alarm record from a copied data block into the fields of ZVAlarmData. Read checks
 * the bounds once, then At and ReadText copy from fixed offsets without checks of their own.
 * GetMessageText later converts the units Read stored, so it never touches the block.
 */
#include "AlarmRecord.h"

#include "ZVUtf8.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets of the members within a record.
constexpr unsigned MessageAt = 0;
// A text takes a two-byte count plus its full room: 2 + 80 * 2 = 162 for the message.
constexpr unsigned SubConditionIndexAt = 162;
constexpr unsigned NewStateAt = 163;
constexpr unsigned SeverityAt = 164;
constexpr unsigned QualityAt = 166;
constexpr unsigned AckRequiredAt = 168;
constexpr unsigned ColorAt = 172;
constexpr unsigned UpdateTimeAt = 176;
constexpr unsigned ActiveTimeAt = 184;
constexpr unsigned SubConditionActiveTimeAt = 192;
constexpr unsigned AckTimeAt = 200;
constexpr unsigned InactiveTimeAt = 208;
constexpr unsigned CookieAt = 216;
constexpr unsigned ActorIDAt = 220;
constexpr unsigned CommentAt = 286;
// Directly after the comment: 286 + 2 + 64 * 2 = 416, which is also RecordSize.
constexpr unsigned SequenceNumberAt = 416;

// Records may sit at any offset of a block: every member is copied out.
template <typename T> T At(uint8_t const* record, unsigned offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// A count word and its units; a count beyond the room reads as the room.
template <unsigned Room> void ReadText(uint8_t const* record, unsigned offset, uint16_t& length, uint16_t (&units)[Room])
{
    length = std::min<uint16_t>(At<uint16_t>(record, offset), Room);
    // Copies the whole room whatever the count, so units past length are not text.
    std::memcpy(units, record + offset + 2, sizeof units);
}

} // namespace

bool ZVAlarmData::Read(std::span<uint8_t const> block, unsigned offset)
{
    // The first test keeps the unsigned subtraction from wrapping. With 1000 bytes, offset 580
    // leaves exactly 420 and passes; 581 fails.
    if (offset > block.size() || block.size() - offset < SizeWithSequenceNumber)
        return false;
    uint8_t const* const record = block.data() + offset;
    ReadText(record, MessageAt, m_MessageLength, m_Message);
    m_SubConditionIndex = record[SubConditionIndexAt];
    m_NewState = record[NewStateAt];
    m_Severity = At<uint16_t>(record, SeverityAt);
    m_Quality = At<uint16_t>(record, QualityAt);
    m_AckRequired = record[AckRequiredAt] != 0;
    m_Color = At<uint32_t>(record, ColorAt);
    m_UpdateTime = At<int64_t>(record, UpdateTimeAt);
    m_ActiveTime = At<int64_t>(record, ActiveTimeAt);
    m_SubConditionActiveTime = At<int64_t>(record, SubConditionActiveTimeAt);
    m_AckTime = At<int64_t>(record, AckTimeAt);
    m_InactiveTime = At<int64_t>(record, InactiveTimeAt);
    m_Cookie = At<uint32_t>(record, CookieAt);
    ReadText(record, ActorIDAt, m_ActorIDLength, m_ActorID);
    ReadText(record, CommentAt, m_CommentLength, m_Comment);
    m_SequenceNumber = At<uint32_t>(record, SequenceNumberAt);
    return true;
}

std::string ZVAlarmData::GetMessageText() const
{
    char text[MessageTextBytes];
    // The clamped count from Read keeps this inside m_Message.
    unsigned const length = zv_zvchar_from_utf16(m_Message, m_MessageLength, text, sizeof text);
    return std::string(text, length);
}
