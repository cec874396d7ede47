#pragma once

// One alarm record of a tag's run-time data block: the alarm's texts as
// UTF-16 units, its state, severity, quality, colour, times (tag-data
// milliseconds, 0 while the event has not happened), cookie, and the
// sequence number it got when it last became newly active.
//
// In a block the record takes RecordSize bytes of members, the sequence
// number at RecordSize, and 4 bytes kept zero: BlockSize bytes in all. The
// run-time alarm tags write records (Write), the tag database reads them
// from a copy of the block (Read), so a record is always read whole.
#include "DriverKitExport.h"

#include <cstdint>
#include <span>
#include <string>

class AlarmSequenceGenerator;
class CBinaryInput;
class CBinaryOutput;

struct DRIVERKIT_API ZVAlarmData {
    // Bytes of the members, of the members with the sequence number, and of
    // the whole record in a block.
    static constexpr unsigned RecordSize = 416;
    static constexpr unsigned SizeWithSequenceNumber = RecordSize + 4;
    static constexpr unsigned BlockSize = SizeWithSequenceNumber + 4;
    // Most UTF-16 units of each text.
    static constexpr unsigned MessageUnits = 80;
    static constexpr unsigned ActorIDUnits = 32;
    static constexpr unsigned CommentUnits = 64;
    // Most UTF-8 bytes of the message handed to clients.
    static constexpr unsigned MessageTextBytes = 256;

    // NewState bits.
    static constexpr uint8_t StateEnabled = 1;
    static constexpr uint8_t StateActive = 2;
    static constexpr uint8_t StateAcknowledged = 4;

    // Decodes the record at offset of the block; false, nothing changed,
    // when its BlockSize bytes do not lie inside the block. A text count larger than its room reads as the room.
    bool Read(std::span<uint8_t const> block, unsigned offset);
    // Encodes the record into the BlockSize bytes at record.
    void Write(uint8_t* record) const;

    // Enabled and not acknowledged (state 1 or 3).
    bool IsEnabledAndUnacknowledged() const { return (m_NewState & (StateEnabled | StateAcknowledged)) == StateEnabled; }
    bool IsActive() const { return (m_NewState & StateActive) != 0; }
    // The message as UTF-8, at most MessageTextBytes bytes, cut between
    // characters.
    std::string GetMessageText() const;
    // The message from UTF-8 text, cut to MessageUnits units between
    // characters.
    void SetMessageText(std::string const& text);
    // The acknowledging user and the comment from UTF-8 text, each cut to
    // its room between characters.
    void SetActorIDText(std::string const& text);
    void SetCommentText(std::string const& text);
    std::string GetActorIDText() const;

    // The record for the run-time data file: every member and the sequence
    // number, in the block's encoding (the format is the same at every
    // version).
    void SaveAlarmData(uint16_t version, CBinaryOutput& out) const;
    // Reads what SaveAlarmData wrote. The generator is moved on to the
    // loaded sequence number, so that no alarm raised later gets a number a
    // client has seen already. Throws as the binary input does.
    void LoadAlarmData(uint16_t version, CBinaryInput& in, AlarmSequenceGenerator& generator);

    uint16_t m_MessageLength = 0;
    uint16_t m_Message[MessageUnits] = {};
    uint8_t m_SubConditionIndex = 0; // 0: no active sub-condition, else its index + 1
    uint8_t m_NewState = 0;
    uint16_t m_Severity = 0;
    uint16_t m_Quality = 0;
    bool m_AckRequired = false;
    uint32_t m_Color = 0;
    int64_t m_UpdateTime = 0;
    int64_t m_ActiveTime = 0;
    int64_t m_SubConditionActiveTime = 0;
    int64_t m_AckTime = 0;
    int64_t m_InactiveTime = 0;
    uint32_t m_Cookie = 0;
    uint16_t m_ActorIDLength = 0;
    uint16_t m_ActorID[ActorIDUnits] = {};
    uint16_t m_CommentLength = 0;
    uint16_t m_Comment[CommentUnits] = {};
    uint32_t m_SequenceNumber = 0;
};
