/*
 * Converts an alarm record between its members, the byte layout used in a tag's block, and the
 * run-time data file. Read and Write share one table of offsets, and the file functions go through
 * them, so a changed offset affects block and file alike. Texts are held as UTF-16 units with a
 * count, and the text functions convert them from and to UTF-8.
 */
#include "ZVAlarmData.h"

#include "AlarmSequenceGenerator.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ZVUtf8.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets of the members within a record.
constexpr unsigned MessageAt = 0;
// Each text takes a 2-byte count and its full room, so the message ends at 2 + 80 * 2 = 162. In
// the same way the actor runs from 220 to 286 and the comment from 286 to 416, which is
// RecordSize.
constexpr unsigned SubConditionIndexAt = 162;
constexpr unsigned NewStateAt = 163;
constexpr unsigned SeverityAt = 164;
constexpr unsigned QualityAt = 166;
constexpr unsigned AckRequiredAt = 168;
// Bytes 169 to 171 are unused, which puts the colour on a multiple of 4.
constexpr unsigned ColorAt = 172;
constexpr unsigned UpdateTimeAt = 176;
constexpr unsigned ActiveTimeAt = 184;
constexpr unsigned SubConditionActiveTimeAt = 192;
constexpr unsigned AckTimeAt = 200;
constexpr unsigned InactiveTimeAt = 208;
constexpr unsigned CookieAt = 216;
constexpr unsigned ActorIDAt = 220;
constexpr unsigned CommentAt = 286;
constexpr unsigned SequenceNumberAt = 416;

// Records may sit at any offset of a block: every member is copied.
template <typename T> T At(uint8_t const* record, unsigned offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

template <typename T> void Put(uint8_t* record, unsigned offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// A count word and its units; a count beyond the room reads as the room.
template <unsigned Room> void ReadText(uint8_t const* record, unsigned offset, uint16_t& length, uint16_t (&units)[Room])
{
    length = std::min<uint16_t>(At<uint16_t>(record, offset), Room);
    std::memcpy(units, record + offset + 2, sizeof units);
}

// The whole room is copied whatever the count, so units behind the text reach the record too; the
// setters keep those zero.
template <unsigned Room>
void WriteText(uint8_t* record, unsigned offset, uint16_t length, uint16_t const (&units)[Room])
{
    Put<uint16_t>(record, offset, std::min<uint16_t>(length, Room));
    std::memcpy(record + offset + 2, units, sizeof units);
}

} // namespace

bool ZVAlarmData::Read(std::span<uint8_t const> block, unsigned offset)
{
    // Subtracting after the first test cannot wrap, as offset + BlockSize could for a huge offset.
    // In a block of 500 bytes, offset 76 leaves 424 and is accepted; 77 leaves 423 and is refused.
    if (offset > block.size() || block.size() - offset < BlockSize)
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

void ZVAlarmData::Write(uint8_t* record) const
{
    // Clears the gap after the acknowledge flag and the last 4 bytes, which no member below fills.
    std::memset(record, 0, BlockSize);
    WriteText(record, MessageAt, m_MessageLength, m_Message);
    record[SubConditionIndexAt] = m_SubConditionIndex;
    record[NewStateAt] = m_NewState;
    Put(record, SeverityAt, m_Severity);
    Put(record, QualityAt, m_Quality);
    record[AckRequiredAt] = m_AckRequired ? 1 : 0;
    Put(record, ColorAt, m_Color);
    Put(record, UpdateTimeAt, m_UpdateTime);
    Put(record, ActiveTimeAt, m_ActiveTime);
    Put(record, SubConditionActiveTimeAt, m_SubConditionActiveTime);
    Put(record, AckTimeAt, m_AckTime);
    Put(record, InactiveTimeAt, m_InactiveTime);
    Put(record, CookieAt, m_Cookie);
    WriteText(record, ActorIDAt, m_ActorIDLength, m_ActorID);
    WriteText(record, CommentAt, m_CommentLength, m_Comment);
    Put(record, SequenceNumberAt, m_SequenceNumber);
}

std::string ZVAlarmData::GetMessageText() const
{
    // A UTF-16 unit needs at most 3 bytes of UTF-8, so a full message takes up to 80 * 3 = 240
    // bytes and fits.
    char text[MessageTextBytes];
    unsigned const length = zv_zvchar_from_utf16(m_Message, m_MessageLength, text, sizeof text);
    return std::string(text, length);
}

std::string ZVAlarmData::GetActorIDText() const
{
    char text[ActorIDUnits * 3];
    unsigned const length = zv_zvchar_from_utf16(m_ActorID, m_ActorIDLength, text, sizeof text);
    return std::string(text, length);
}

namespace {

// A text cut at the room never keeps half a surrogate pair.
uint16_t AlarmDataSetUtf16Text(std::string const& text, uint16_t* units, unsigned room)
{
    // Clears what a longer earlier text left behind the new one.
    std::memset(units, 0, room * sizeof *units);
    unsigned n = zv_utf16_from_zvchar(text.data(), static_cast<unsigned>(text.size()), units, room);
    // Values 0xD800 to 0xDBFF are first halves of a pair. If 79 letters are followed by a
    // character of two units and only its first half gets into unit 80, that half is dropped and
    // the count becomes 79.
    if (n > 0 && (units[n - 1] & 0xFC00) == 0xD800) {
        units[n - 1] = 0;
        --n;
    }
    return static_cast<uint16_t>(n);
}

} // namespace

void ZVAlarmData::SetMessageText(std::string const& text)
{
    m_MessageLength = AlarmDataSetUtf16Text(text, m_Message, MessageUnits);
}

void ZVAlarmData::SetActorIDText(std::string const& text)
{
    m_ActorIDLength = AlarmDataSetUtf16Text(text, m_ActorID, ActorIDUnits);
}

void ZVAlarmData::SetCommentText(std::string const& text)
{
    m_CommentLength = AlarmDataSetUtf16Text(text, m_Comment, CommentUnits);
}

void ZVAlarmData::SaveAlarmData(uint16_t, CBinaryOutput& out) const
{
    uint8_t record[BlockSize];
    Write(record);
    // Stops after the sequence number: 420 bytes go out, without the 4 zero bytes that end a
    // record in a block.
    out.Write(record, SizeWithSequenceNumber);
}

void ZVAlarmData::LoadAlarmData(uint16_t, CBinaryInput& in, AlarmSequenceGenerator& generator)
{
    // Filled from the file before any member changes, so an exception from the input leaves this
    // record and the generator as they were. The zeros stand in for the 4 bytes the file does not
    // hold.
    uint8_t record[BlockSize] = {};
    in.Read(record, SizeWithSequenceNumber);
    // The buffer is exactly BlockSize long, so this cannot return false.
    Read(record, 0);
    generator.NoteSequenceNumber(m_SequenceNumber);
}
