#pragma once

// The records inside a tag's run-time data block that clients read as
// properties: one alarm record per alarm of the data layout, one timer record
// per timer, and the three standard item properties every tag answers
// without a field. A member's id is also the id of its description message.
#include "ZVTagDatabaseExport.h"

#include "ElementaryType.h"

#include <span>

class CValue;
class CVMMemoryInterface;

namespace TagDataRecords {

struct Member {
    char const* m_Name;
    unsigned m_Id;
    ElementaryType m_Type;
    unsigned m_Size;   // WSTRING: bytes of its code units, the count word not included
    unsigned m_Offset; // within the record
};

// Members of an alarm record in record order; Message is the canonical one.
TAG_DATABASE_API std::span<Member const> AlarmRecordMembers();
// The alarm's sequence number (u32) follows the record's last member.
constexpr unsigned kAlarmSequenceOffset = 416;


// Members of a timer record in record order; NextEventTime is the canonical one.
TAG_DATABASE_API std::span<Member const> TimerRecordMembers();

// The member of that id in the table, or null.
TAG_DATABASE_API Member const* FindMember(std::span<Member const> members, unsigned id);

// Reads member `id` of the record at recordOffset of the block. A WSTRING
// member is its count word and that many UTF-16 units; a count larger than
// the member's room is refused. False, value unchanged, for an unknown id,
// a record outside the block or a refused count.
TAG_DATABASE_API bool ReadRecordMember(CVMMemoryInterface const& block, unsigned recordOffset,
                                       std::span<Member const> members, unsigned id, CValue& value);
TAG_DATABASE_API bool ReadAlarmSequenceNumber(CVMMemoryInterface const& block, unsigned recordOffset,
                                              unsigned& sequence);

// The standard item properties answered without a field: 1 the canonical
// data type (INT: type | element type << 8, 0 without a canonical field),
// 5 the access rights (DINT: 1 readable, 3 with a write tag command too),
// 6 the scan rate (REAL 0.0). False, value unchanged, for any other id.
TAG_DATABASE_API bool ReadStandardProperty(unsigned id, bool hasCanonicalField, ElementaryType canonicalType,
                                           ElementaryType canonicalElementType, bool hasWriteTagCommand,
                                           CValue& value);

} // namespace TagDataRecords
