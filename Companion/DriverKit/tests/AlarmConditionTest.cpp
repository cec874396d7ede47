/*
 * Drives one alarm condition through raising, clearing, severity changes and acknowledgement, and
 * compares the alarm record with hand-worked values. The condition writes into the record and the
 * changed flag of its owning tag, takes instance numbers from the collection's sequence generator
 * and queues events in the driver manager, so the tests look at these places after a call. Further
 * tests save a record and load it into a second fixture, and check the byte offsets of a written
 * record.
 */
#include "BaseTagAlarm.h"

#include "AlarmSequenceGenerator.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "DriverKitModule.h"
#include "DriverManager.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "ZVAlarmData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// These types are built in this order because g_CondAlarm refers to g_CondData; its two
// sub-conditions are addressed by index, 0 for High and 1 for HighHigh.
MetadataTagType g_CondData(g_DriverKitModule, "DkCondData", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
CMetadataTagAlarm g_CondAlarm(g_CondData, 3, "Level", 1, {{"High", 10, "", ""}, {"HighHigh", 11, "", ""}});
MetadataTagType g_CondTag(g_DriverKitModule, "DkCondTag", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);

// An alarm tag with one condition whose colours tell band and state apart:
// 0xA0 + band while active, 0xC0 + band when cleared.
class ColourAlarm : public CBaseTagAlarm {
public:
    explicit ColourAlarm(TagCreationContext& context)
        : CBaseTagAlarm(context), m_Condition(*this, g_CondAlarm, 500, m_bChanged, m_Data)
    {
        AddAlarmCondition(&m_Condition);
    }
    MetadataTagType const& GetMetadataTagType() const override { return g_CondTag; }
    // The band falls as the severity rises: the steps below expect 500 in band 1 (0xA1 while
    // active), 800 in band 0 (0xA0) and 100 in band 3 (0xC3 once cleared).
    uint32_t GetAlarmColour(uint16_t severity, bool active) const override
    {
        return (active ? 0xA0u : 0xC0u) + GetSeverityBand(severity);
    }

    // The record and the flag stand before m_Condition because its constructor is handed both;
    // members are built in the order of declaration.
    ZVAlarmData m_Data;
    bool m_bChanged = false;
    CAlarmCondition m_Condition;
};

// The order matters here as well: the context needs the collection and the tag needs the context,
// and they are destroyed the other way round.
struct AlarmFixture {
    CRecordingCollection collection;
    TagCreationContext context{collection, g_CondTag, "Area.Pump"};
    ColourAlarm tag{context};
};

// The steps run on one tag, so a row's expectations include what the rows before it left behind. A
// new instance starts only when a cleared alarm is set again: the Set at 400 moves cookie and
// sequence from 1 to 2, while the change of sub-condition at 200 keeps both at 1.
TEST(AlarmCondition, SetAndClearSequencesGiveTheRecordFields)
{
    enum Op { Set, Clear, Ack, Severity };
    struct Step {
        Op op;
        unsigned sub;         // Set: sub-condition; Severity: the severity
        uint16_t quality;
        int64_t time;
        char const* message;
        // The record afterwards.
        uint8_t state, subIndex;
        int64_t active, subActive, inactive;
        uint32_t cookie, sequence, colour;
        unsigned events;      // condition events queued so far
    };
    // In the state column the value 2 comes and goes with the active alarm and 4 marks the
    // acknowledgement: 3 active, 1 cleared, 7 active and acknowledged, 5 cleared after that. The
    // sub-condition index is stored one higher than the argument of SetAlarm, which leaves 0 for a
    // cleared alarm.
    std::vector<Step> const steps = {
        {Set, 0, 192, 100, "High", 3, 1, 100, 100, 0, 1, 1, 0xA1, 1},
        // Another sub-condition while active: its own time, the same instance.
        {Set, 1, 192, 200, "HighHigh", 3, 2, 100, 200, 0, 1, 1, 0xA1, 2},
        // The same sub-condition again: message and quality only.
        {Set, 1, 64, 250, "HighHigh again", 3, 2, 100, 200, 0, 1, 1, 0xA1, 2},
        {Severity, 800, 64, 250, "HighHigh again", 3, 2, 100, 200, 0, 1, 1, 0xA0, 2},
        {Clear, 0, 192, 300, "HighHigh again", 1, 0, 100, 200, 300, 1, 1, 0xC0, 3},
        // Cleared again: only quality and update time move.
        {Clear, 0, 24, 350, "HighHigh again", 1, 0, 100, 200, 300, 1, 1, 0xC0, 3},
        {Set, 0, 192, 400, "High", 3, 1, 400, 400, 0, 2, 2, 0xA0, 4},
        {Ack, 0, 192, 400, "High", 7, 1, 400, 400, 0, 2, 2, 0xA0, 4},
        {Clear, 0, 192, 500, "High", 5, 0, 400, 400, 500, 2, 2, 0xC0, 5},
        {Severity, 100, 192, 500, "High", 5, 0, 400, 400, 500, 2, 2, 0xC3, 5},
    };
    AlarmFixture f;
    ZVAlarmData const& r = f.tag.m_Data;
    // Before the first alarm the record counts as acknowledged and asks for no acknowledgement;
    // from the first Set on m_AckRequired stays true.
    EXPECT_EQ(r.m_NewState, 5);
    EXPECT_FALSE(r.m_AckRequired);
    for (size_t i = 0; i < steps.size(); ++i) {
        Step const& s = steps[i];
        SCOPED_TRACE(i);
        // Reset for each step, so the flag seen below comes from this step alone.
        f.tag.m_bChanged = false;
        switch (s.op) {
        case Set:
            f.tag.m_Condition.SetAlarm(s.quality, s.time, s.sub, s.message);
            break;
        case Clear:
            f.tag.m_Condition.ClearAlarm(s.quality, s.time);
            break;
        case Ack: // what an acknowledgement leaves in the record
            f.tag.m_Data.m_NewState |= ZVAlarmData::StateAcknowledged;
            break;
        case Severity:
            f.tag.m_Condition.SetSeverity(static_cast<uint16_t>(s.sub));
            break;
        }
        // Even a repeated Set or Clear raises the flag, since quality and update time move. Ack
        // leaves it down because that step writes the record directly, past the condition.
        EXPECT_EQ(f.tag.m_bChanged, s.op != Ack);
        EXPECT_EQ(r.m_NewState, s.state);
        EXPECT_EQ(r.m_SubConditionIndex, s.subIndex);
        EXPECT_EQ(r.m_ActiveTime, s.active);
        EXPECT_EQ(r.m_SubConditionActiveTime, s.subActive);
        EXPECT_EQ(r.m_InactiveTime, s.inactive);
        EXPECT_EQ(r.m_Cookie, s.cookie);
        EXPECT_EQ(r.m_SequenceNumber, s.sequence);
        EXPECT_EQ(r.m_Color, s.colour);
        EXPECT_EQ(r.m_Quality, s.quality);
        EXPECT_EQ(r.m_UpdateTime, s.time);
        EXPECT_EQ(r.GetMessageText(), s.message);
        EXPECT_TRUE(r.m_AckRequired);
        // Nothing drains the queue, so the count is a running total. Repeating a state or changing
        // the severity adds no event: the ten steps end at 5.
        EXPECT_EQ(f.collection.GetDriverManager().GetEventLogQueue().GetCount(), s.events);
    }
    // Two instances were raised, so two numbers are used up; clearing and repeated calls take
    // none.
    EXPECT_EQ(f.collection.GetAlarmSequenceGenerator().GetCurrentSequenceNumber(), 2u);
}

// An acknowledgement names the instance by its active time and cookie: only
// the current instance is acknowledged, with the user, comment and time; a
// later acknowledgement of it keeps the first one's record.
TEST(AlarmCondition, AcknowledgeTakesOnlyTheCurrentInstance)
{
    struct Step {
        char const* what;
        int64_t active;
        char const* cookie;
        char const* actor;
        int64_t time;
        bool accepted;
        // The record afterwards.
        uint8_t state;
        char const* recordedActor;
        int64_t ackTime;
    };
    // The rows build on each other: the last needs the acknowledgement made by the third. It is
    // accepted as well, though it alters nothing.
    std::vector<Step> const steps = {
        {"another active time", 90, "1", "anna", 150, false, 3, "", 0},
        {"another cookie", 100, "2", "anna", 150, false, 3, "", 0},
        {"the current instance", 100, "1", "anna", 150, true, 7, "anna", 150},
        {"acknowledged again", 100, "1", "ben", 160, true, 7, "anna", 150},
    };
    AlarmFixture f;
    f.tag.m_Condition.SetAlarm(192, 100, 0, "High");
    ASSERT_EQ(f.tag.m_Data.m_Cookie, 1u);
    for (Step const& s : steps) {
        SCOPED_TRACE(s.what);
        f.tag.m_bChanged = false;
        EXPECT_EQ(f.tag.m_Condition.Acknowledge(s.active, s.cookie, s.actor, "seen", s.time), s.accepted);
        EXPECT_EQ(f.tag.m_Data.m_NewState, s.state);
        EXPECT_EQ(f.tag.m_Data.GetActorIDText(), s.recordedActor);
        EXPECT_EQ(f.tag.m_Data.m_AckTime, s.ackTime);
        // Only the third row has equal times, 150 and 150. The refused rows compare 0 with 150 and
        // the repeated one 150 with 160, so there the flag must stay down.
        EXPECT_EQ(f.tag.m_bChanged, s.ackTime == s.time);
    }
    // The comment of the accepted call, "seen", has four characters.
    EXPECT_EQ(f.tag.m_Data.m_CommentLength, 4u);
    // The next instance starts unacknowledged, without the last one's user.
    f.tag.m_Condition.ClearAlarm(192, 200);
    f.tag.m_Condition.SetAlarm(192, 300, 0, "High");
    EXPECT_EQ(f.tag.m_Data.m_NewState, 3);
    EXPECT_EQ(f.tag.m_Data.GetActorIDText(), "");
}

// The length bounds the text, so the bytes need no terminating zero.
std::string Text(uint8_t const* bytes, uint16_t length)
{
    return std::string(reinterpret_cast<char const*>(bytes), length);
}

TEST(AlarmCondition, ConditionEventsNameTheTagTheConditionAndTheMessage)
{
    AlarmFixture f;
    // Set before the alarm is raised, so that both events carry 700 instead of the 500 from the
    // constructor. The call itself queues nothing, as the count of 2 below shows.
    f.tag.m_Condition.SetSeverity(700);
    f.tag.m_Condition.SetAlarm(192, 1000, 1, "Too high");
    f.tag.m_Condition.ClearAlarm(192, 2000);
    CEventQueue events;
    f.collection.GetDriverManager().GetEventLogQueue().GetAllEvents(events);
    ASSERT_EQ(events.GetCount(), 2u);
    for (CEventQueue::EventRecordWithSequenceNumber const& e : events.GetEvents()) {
        EXPECT_EQ(e.m_Record.m_EventType, EventRecord::TypeCondition);
        EXPECT_EQ(e.m_Record.m_EventCategoryId, 3);
        EXPECT_EQ(e.m_Record.m_Severity, 700);
    }
    EventRecord const& raised = events.GetEvents().front().m_Record;
    EXPECT_EQ(Text(raised.m_Source, raised.m_SourceLength), "Area.Pump");
    EXPECT_EQ(Text(raised.m_ConditionName, raised.m_ConditionNameLength), "Level");
    EXPECT_EQ(Text(raised.m_Message, raised.m_MessageLength), "Too high");
}

// Two instances are raised before the save, so the record carries number 2 and, with the euro
// sign, a message that is not plain ASCII.
TEST(AlarmCondition, SavedRecordsKeepTheirNumbersAndMoveTheGeneratorOn)
{
    AlarmFixture before;
    before.tag.m_Condition.SetAlarm(192, 100, 0, "High");
    before.tag.m_Condition.ClearAlarm(192, 200);
    before.tag.m_Condition.SetAlarm(192, 300, 1, "High-High \xE2\x82\xAC");
    BinaryOutputBuffer saved(BinaryStringLength7Bit);
    before.tag.m_Data.SaveAlarmData(2, saved);

    // The second fixture has a generator of its own that has given out nothing. Number 3 at the
    // end is possible only if loading the record moved that generator to 2; otherwise the next
    // alarm would get 1.
    AlarmFixture after;
    CBinaryInputFromBinaryOutputBuffer in(saved);
    after.tag.m_Data.LoadAlarmData(2, in, after.collection.GetAlarmSequenceGenerator());
    uint8_t a[ZVAlarmData::BlockSize];
    uint8_t b[ZVAlarmData::BlockSize];
    before.tag.m_Data.Write(a);
    after.tag.m_Data.Write(b);
    // Comparing the written blocks covers the record fields that have no check of their own here.
    EXPECT_EQ(std::vector<uint8_t>(a, a + sizeof a), std::vector<uint8_t>(b, b + sizeof b));
    EXPECT_EQ(after.tag.m_Data.m_SequenceNumber, 2u);
    EXPECT_EQ(after.tag.m_Data.GetMessageText(), "High-High \xE2\x82\xAC");

    // The loaded alarm clears and comes back: the next number, never one a
    // client has seen.
    after.tag.m_Condition.ClearAlarm(192, 400);
    after.tag.m_Condition.SetAlarm(192, 500, 0, "High");
    EXPECT_EQ(after.tag.m_Data.m_SequenceNumber, 3u);
    EXPECT_EQ(after.tag.m_Data.m_Cookie, 3u);
}

TEST(AlarmCondition, RecordsLieAtTheirOffsetsAndALongMessageIsCutBetweenCharacters)
{
    ZVAlarmData data;
    // 79 units and 2 more make 81, which do not fit. Keeping half of the surrogate pair would
    // leave broken UTF-16, so the whole character goes and 79 units remain.
    data.SetMessageText(std::string(79, 'x') + "\xF0\x9F\x94\xA5");   // the last character needs two units
    EXPECT_EQ(data.m_MessageLength, 79u);
    data.m_NewState = 3;
    data.m_Severity = 0x1234;
    data.m_ActiveTime = 0x0102030405060708;
    data.m_SequenceNumber = 0xA1B2C3D4;
    // The record starts at the odd offset 7, so nothing may rely on alignment. The filler 0xEE
    // exposes bytes that Write skips: record[420] reads 0 only if it was written.
    std::vector<uint8_t> block(7 + ZVAlarmData::BlockSize, 0xEE);
    data.Write(block.data() + 7);
    uint8_t const* record = block.data() + 7;
    EXPECT_EQ(record[0], 79);
    EXPECT_EQ(record[163], 3);
    // Numbers are stored low byte first: 0x1234 begins with 0x34, the active time with 0x08 and
    // the sequence number with 0xD4.
    EXPECT_EQ(record[164], 0x34);
    EXPECT_EQ(record[184], 0x08);
    EXPECT_EQ(record[416], 0xD4);
    EXPECT_EQ(record[420], 0);   // kept zero
    ZVAlarmData read;
    ASSERT_TRUE(read.Read(block, 7));
    EXPECT_EQ(read.m_SequenceNumber, 0xA1B2C3D4u);
    EXPECT_EQ(read.GetMessageText(), std::string(79, 'x'));
    // The buffer holds 7 bytes and one record, so from offset 8 only BlockSize - 1 bytes are left.
    EXPECT_FALSE(read.Read(block, 8));   // one byte short of a whole record
}

} // namespace ZV_TEST_FILE_ID
