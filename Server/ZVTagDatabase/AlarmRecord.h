#pragma once

// One alarm record of a tag's run-time data block, decoded from the block's
// bytes: the alarm's texts as UTF-16 units, its state, severity, quality,
// colour, times (tag-data milliseconds, 0 while the event has not happened),
// cookie and the sequence number it got when it last became newly active.
// The run-time alarm tags write the records; the tag database only reads
// them, from a copy of the block, so a record is always read whole.
#include "ZVTagDatabaseExport.h"

#include <cstdint>
#include <span>
#include <string>

struct TAG_DATABASE_API ZVAlarmData {
    // Bytes of the record and its sequence number in the block.
    static constexpr unsigned RecordSize = 416;
    static constexpr unsigned SizeWithSequenceNumber = RecordSize + 4;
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
    // when the record with its sequence number does not lie inside the
    // block. A text count larger than its room reads as the room.
    bool Read(std::span<uint8_t const> block, unsigned offset);

    // Enabled and not acknowledged (state 1 or 3).
    bool IsEnabledAndUnacknowledged() const { return (m_NewState & (StateEnabled | StateAcknowledged)) == StateEnabled; }
    // The message as UTF-8, at most MessageTextBytes bytes, cut between
    // characters.
    std::string GetMessageText() const;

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
