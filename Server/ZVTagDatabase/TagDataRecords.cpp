/*
 * Keeps the binary layout of alarm and timer records in constant tables and reads single members
 * out of a tag's data block by id. FindMember turns an id into a table row; ReadRecordMember adds
 * that row's offset to the start of the record and lets the block convert the bytes. The sequence
 * number and the standard properties have no row and so have readers of their own.
 */
#include "TagDataRecords.h"

#include "Value.h"
#include "VMMemoryInterface.h"

#include <cstdint>
#include <iterator>

namespace TagDataRecords {

namespace {

// A WSTRING takes 2 bytes more than its size for the count word: Message fills 0 to 161, and
// Comment ends at 286 + 2 + 128 = 416, which is kAlarmSequenceOffset. Changing a size moves the
// later offsets and that constant too.
constexpr Member g_AlarmMembers[] = {
    {"Message", 6100, ET_WSTRING, 160, 0},
    {"SubConditionIndex", 6101, ET_USINT, 1, 162},
    {"NewState", 6102, ET_USINT, 1, 163},
    {"Severity", 6103, ET_UINT, 2, 164},
    {"Quality", 6104, ET_INT, 2, 166},
    {"AckRequired", 6105, ET_BOOL, 1, 168},
    {"Color", 6106, ET_DWORD, 4, 172},
    {"UpdateTime", 6107, ET_DATE_AND_TIME, 8, 176},
    {"ActiveTime", 6108, ET_DATE_AND_TIME, 8, 184},
    {"SubConditionActiveTime", 6109, ET_DATE_AND_TIME, 8, 192},
    {"AckTime", 6110, ET_DATE_AND_TIME, 8, 200},
    {"InactiveTime", 6111, ET_DATE_AND_TIME, 8, 208},
    {"Cookie", 6112, ET_UDINT, 4, 216},
    {"ActorID", 6113, ET_WSTRING, 64, 220},
    {"Comment", 6114, ET_WSTRING, 128, 286},
};

constexpr Member g_TimerMembers[] = {
    {"EventCount", 6120, ET_UDINT, 4, 0},
    {"MissedEvents", 6121, ET_UDINT, 4, 4},
    {"NextEventTime", 6122, ET_DATE_AND_TIME, 8, 8},
};

bool ReadU16(CVMMemoryInterface const& block, unsigned offset, unsigned& out)
{
    if (!block.IsDataWithinBlock(offset, 2))
        return false;
    unsigned char const* at = block.GetVMData() + offset;
    // Low byte first: 34 12 gives 0x1234. Reading single bytes needs no alignment.
    out = at[0] | (at[1] << 8);
    return true;
}

} // namespace

std::span<Member const> AlarmRecordMembers() { return g_AlarmMembers; }
std::span<Member const> TimerRecordMembers() { return g_TimerMembers; }

Member const* FindMember(std::span<Member const> members, unsigned id)
{
    for (Member const& member : members)
        if (member.m_Id == id)
            return &member;
    return nullptr;
}

bool ReadRecordMember(CVMMemoryInterface const& block, unsigned recordOffset, std::span<Member const> members,
                      unsigned id, CValue& value)
{
    Member const* member = FindMember(members, id);
    if (member == nullptr)
        return false;
    // Added in 64 bits, because a recordOffset near UINT32_MAX would wrap in 32 bits and land on a
    // small offset that passes the block check.
    uint64_t const offset = static_cast<uint64_t>(recordOffset) + member->m_Offset;
    if (offset > UINT32_MAX)
        return false;
    if (member->m_Type == ET_WSTRING) {
        // A count past the member's room would read the next members as text.
        unsigned count = 0;
        // Message has room for 160 / 2 = 80 units, so a count of 80 passes and 81 is refused.
        if (!ReadU16(block, static_cast<unsigned>(offset), count) || count > member->m_Size / 2)
            return false;
    }
    CValue read;
    if (!block.GetValueAtOffset(static_cast<unsigned>(offset), member->m_Type, member->m_Size, read))
        return false;
    value = std::move(read);
    return true;
}

bool ReadAlarmSequenceNumber(CVMMemoryInterface const& block, unsigned recordOffset, unsigned& sequence)
{
    uint64_t const offset = static_cast<uint64_t>(recordOffset) + kAlarmSequenceOffset;
    if (offset > UINT32_MAX || !block.IsDataWithinBlock(static_cast<unsigned>(offset), 4))
        return false;
    unsigned char const* at = block.GetVMData() + offset;
    // The top byte is widened to unsigned first; shifted as an int, a byte of 0x80 or more would
    // reach the sign bit.
    sequence = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<unsigned>(at[3]) << 24);
    return true;
}

bool ReadStandardProperty(unsigned id, bool hasCanonicalField, ElementaryType canonicalType,
                          ElementaryType canonicalElementType, bool hasWriteTagCommand, CValue& value)
{
    switch (id) {
    case 1: {
        // Type 0x08 with element type 0x02 gives 0x0208; an element type of 0x80 or more makes the
        // INT negative.
        unsigned const type = hasCanonicalField ? (canonicalType & 0xFF) | ((canonicalElementType & 0xFF) << 8) : 0;
        value = CValue(static_cast<short>(type));
        return true;
    }
    case 5:
        value = CValue(hasWriteTagCommand ? 3 : 1);
        return true;
    case 6:
        value = CValue(0.0f);
        return true;
    default:
        return false;
    }
}

} // namespace TagDataRecords
