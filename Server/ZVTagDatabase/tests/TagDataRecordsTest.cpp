/*
 * Checks that members of alarm and timer records are read correctly from raw block memory, and
 * that standard properties get the right answers. The fixture writes a distinct value for each
 * member at offsets listed by hand, then reads them back by id through the library's member
 * tables. Writing and checking both derive a value from the member's position, so the two tables
 * must keep the same order as the ids. The last two tests need no block: one looks up a
 * description for each member id, the other calls the property function directly.
 */
#include "MemoryBlock.h"
#include "TagDataRecords.h"
#include "TagDatabaseModule.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {

using TagDataRecords::Member;

constexpr unsigned kAlarmAt = 10;  // after the block header
// The alarm record takes 424 bytes, so the timer record starts at 434.
constexpr unsigned kTimerAt = kAlarmAt + 424;

// Where each member lives in its record, written out here independently of
// the library's table.
struct Place {
    unsigned id;
    ElementaryType type;
    unsigned offset;
    unsigned size; // WSTRING: 0
};
// A text takes 2 bytes of count and 2 per unit. The 80 units of 6100 end at 2 + 160 = 162, where
// 6101 starts, and the 64 units of 6114 end at 286 + 130 = 416, where the sequence number lies.
Place const g_AlarmPlaces[] = {
    {6100, ET_WSTRING, 0, 0},         {6101, ET_USINT, 162, 1},         {6102, ET_USINT, 163, 1},
    {6103, ET_UINT, 164, 2},          {6104, ET_INT, 166, 2},           {6105, ET_BOOL, 168, 1},
    {6106, ET_DWORD, 172, 4},         {6107, ET_DATE_AND_TIME, 176, 8}, {6108, ET_DATE_AND_TIME, 184, 8},
    {6109, ET_DATE_AND_TIME, 192, 8}, {6110, ET_DATE_AND_TIME, 200, 8}, {6111, ET_DATE_AND_TIME, 208, 8},
    {6112, ET_UDINT, 216, 4},         {6113, ET_WSTRING, 220, 0},       {6114, ET_WSTRING, 286, 0},
};
Place const g_TimerPlaces[] = {
    {6120, ET_UDINT, 0, 4},
    {6121, ET_UDINT, 4, 4},
    {6122, ET_DATE_AND_TIME, 8, 8},
};

// A data block with one alarm record and one timer record in which every
// member holds its own value: numbers count up from the member's index, texts
// are two units made from it. A member read at another offset shows a
// neighbour's value.
struct RecordBlock : ::testing::Test {
    CMemoryBlock block;

    void SetUp() override
    {
        // The block ends exactly with the 16 bytes of the timer record, at 450, so the refusal
        // tests can step past its end.
        ASSERT_TRUE(block.AllocateNewData(kTimerAt + 16));
        Fill(kAlarmAt, g_AlarmPlaces);
        Fill(kTimerAt, g_TimerPlaces);
        // The sequence number has no id in the member table, so it is written apart. It lands at
        // 426, which is not aligned for 4 bytes, hence memcpy.
        uint32_t const sequence = 0xA1B2C3D4;
        std::memcpy(block.GetVMData() + kAlarmAt + 416, &sequence, 4);
    }

    // The low byte is 8 * (index + 1), so even the one-byte members differ from each other: 0x10
    // for 6101, 0x18 for 6102.
    static uint64_t Number(unsigned index) { return 0x0102030405060708ull * (index + 1); }
    static std::string Text(unsigned index) { return {char('A' + index), char('a' + index)}; }

    void Fill(unsigned recordAt, std::span<Place const> places)
    {
        unsigned index = 0;
        for (Place const& p : places) {
            unsigned char* at = block.GetVMData() + recordAt + p.offset;
            if (p.type == ET_WSTRING) {
                uint16_t const units[] = {2, uint16_t('A' + index), uint16_t('a' + index)};
                std::memcpy(at, units, sizeof units);
            } else {
                uint64_t const value = Number(index);
                // Copies the low p.size bytes, which relies on a little-endian machine;
                // ExpectEveryMember masks the expected number the same way.
                std::memcpy(at, &value, p.size);
            }
            ++index;
        }
    }

    void ExpectEveryMember(unsigned recordAt, std::span<Member const> members, std::span<Place const> places)
    {
        // A member added to the library's table without a row in the table above fails here.
        ASSERT_EQ(members.size(), places.size());
        unsigned index = 0;
        for (Place const& p : places) {
            CValue value;
            ASSERT_TRUE(TagDataRecords::ReadRecordMember(block, recordAt, members, p.id, value)) << p.id;
            EXPECT_EQ(value.GetType(), p.type) << p.id;
            if (p.type == ET_WSTRING) {
                std::string text;
                value.GetStringValue(text);
                EXPECT_EQ(text, Text(index)) << p.id;
            } else {
                uint64_t raw = 0;
                ASSERT_TRUE(value.GetRawData(reinterpret_cast<unsigned char*>(&raw), p.size)) << p.id;
                // Keeps the bytes the member has room for: 6103 has index 3 and 2 bytes, so
                // 0x04080C1014181C20 becomes 0x1C20. Eight-byte members skip the mask because a
                // shift by 64 is undefined.
                uint64_t expected = Number(index);
                if (p.size < 8)
                    expected &= (1ull << (8 * p.size)) - 1;
                // The stored byte of 6105 is 0x30, and a BOOL must come back as 1.
                if (p.type == ET_BOOL)
                    expected = expected != 0;
                EXPECT_EQ(raw, expected) << p.id;
            }
            ++index;
        }
    }
};

TEST_F(RecordBlock, EveryAlarmMemberReadsAtItsOffset)
{
    ExpectEveryMember(kAlarmAt, TagDataRecords::AlarmRecordMembers(), g_AlarmPlaces);
    unsigned sequence = 0;
    ASSERT_TRUE(TagDataRecords::ReadAlarmSequenceNumber(block, kAlarmAt, sequence));
    EXPECT_EQ(sequence, 0xA1B2C3D4u);
}

TEST_F(RecordBlock, EveryTimerMemberReadsAtItsOffset)
{
    ExpectEveryMember(kTimerAt, TagDataRecords::TimerRecordMembers(), g_TimerPlaces);
}

TEST_F(RecordBlock, RefusedReadsLeaveTheValue)
{
    auto const alarm = TagDataRecords::AlarmRecordMembers();
    // A count larger than the member's room: Message has 80 units, Comment 64.
    uint16_t const tooLong = 81;
    std::memcpy(block.GetVMData() + kAlarmAt, &tooLong, 2);
    uint16_t const fits = 64;
    std::memcpy(block.GetVMData() + kAlarmAt + 286, &fits, 2);

    // The block is 450 bytes long. Member 6103 of a record at 434 would lie at 598, past the end.
    // For the wrapping case 0xFFFFFFF0 + 216 gives 200 in 32 bits, which is inside the block, so a
    // bounds check on the wrapped sum would accept it.
    struct Case {
        char const* what;
        unsigned recordAt;
        std::span<Member const> members;
        unsigned id;
        bool read;
    } const cases[] = {
        {"unknown id", kAlarmAt, alarm, 6115, false},
        {"a timer id in an alarm record", kAlarmAt, alarm, 6120, false},
        {"count past the room", kAlarmAt, alarm, 6100, false},
        {"count that fills the room", kAlarmAt, alarm, 6114, true},
        {"record past the block", kTimerAt, alarm, 6103, false},
        {"offset that wraps", 0xFFFFFFF0u, alarm, 6112, false},
    };
    for (Case const& c : cases) {
        // The preset 7 shows whether a refused read touched the value.
        CValue value(7u);
        EXPECT_EQ(TagDataRecords::ReadRecordMember(block, c.recordAt, c.members, c.id, value), c.read) << c.what;
        if (!c.read)
            EXPECT_EQ(value.GetUDINT(), 7u) << c.what;
    }
    unsigned sequence = 5;
    EXPECT_FALSE(TagDataRecords::ReadAlarmSequenceNumber(block, kTimerAt, sequence));
    EXPECT_EQ(sequence, 5u);
}

TEST(TagDataRecords, EveryMemberIdNamesItsDescription)
{
    CZVLocale locale;
    ASSERT_TRUE(locale.SetFromLocaleName("en-US"));
    // A member's id is also the id of its description in the module's string table.
    for (auto members : {TagDataRecords::AlarmRecordMembers(), TagDataRecords::TimerRecordMembers()})
        for (Member const& m : members) {
            std::string text;
            EXPECT_TRUE(g_TagDatabaseModule.LoadResourceString(locale, m.m_Id, text)) << m.m_Name;
        }
}

TEST(TagDataRecords, StandardProperties)
{
    // Canonical type queries put the element type of a composite in the second byte. Property 5
    // gives 1, or 3 when writable. Rows that are not answered expect the preset UDINT 7 to
    // survive.
    struct Case {
        unsigned id;
        bool canonical;
        ElementaryType type;
        ElementaryType element;
        bool writable;
        bool answered;
        ElementaryType valueType;
        double value;
    } const cases[] = {
        {1, false, ET_LREAL, ET_UNDEFINED, false, true, ET_INT, 0},
        {1, true, ET_LREAL, ET_UNDEFINED, false, true, ET_INT, ET_LREAL},
        {1, true, ET_COMPOSITE, ET_UINT, false, true, ET_INT, ET_COMPOSITE | ET_UINT << 8},
        {5, false, ET_UNDEFINED, ET_UNDEFINED, false, true, ET_DINT, 1},
        {5, false, ET_UNDEFINED, ET_UNDEFINED, true, true, ET_DINT, 3},
        {6, true, ET_LREAL, ET_UNDEFINED, true, true, ET_REAL, 0.0},
        {2, true, ET_LREAL, ET_UNDEFINED, true, false, ET_UDINT, 7},
        {5099, true, ET_LREAL, ET_UNDEFINED, true, false, ET_UDINT, 7},
    };
    for (Case const& c : cases) {
        CValue value(7u);
        EXPECT_EQ(TagDataRecords::ReadStandardProperty(c.id, c.canonical, c.type, c.element, c.writable, value),
                  c.answered)
            << c.id;
        // The type must match before the getter is chosen from it below.
        ASSERT_EQ(value.GetType(), c.valueType) << c.id;
        double const read = c.valueType == ET_INT    ? value.GetINT()
                            : c.valueType == ET_DINT ? value.GetDINT()
                            : c.valueType == ET_REAL ? value.GetREAL()
                                                     : value.GetUDINT();
        EXPECT_EQ(read, c.value) << c.id;
    }
}

} // namespace ZV_TEST_FILE_ID
