/*
 * Checks how CAlarmCache builds change masks, applies updates and deletions, and carries alarms
 * through binary and text form. Most tests fill a cache through Add, fetch the record through Tank
 * and compare its fields; the stream tests write a cache or a record and read the bytes into a
 * second object. The states are bit sets in which 1 is enabled, 2 is active and 4 is acknowledged,
 * so 3 is an active alarm still waiting for acknowledgement.
 */
#include "AlarmCache.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

std::u16string const Msg = u"Level high";

// Adds or updates Plant.Tank/Level with the given state and defaults.
void Add(CAlarmCache& cache, unsigned char state, unsigned char subCondition = 0, unsigned short severity = 500,
         std::u16string const& message = Msg, unsigned short quality = 192, std::vector<CValue> const& attributes = {},
         std::string const& tag = "Plant.Tank")
{
    // Text goes to the cache as a count of UTF-16 units and a pointer, so the count comes from
    // size() and the pointer is cast to unsigned short.
    std::u16string const actor = u"anna";
    cache.AddAlarm(tag, "Level", 3, state, severity, true, subCondition, subCondition ? "HiHi" : "",
                   static_cast<unsigned short>(message.size()),
                   reinterpret_cast<unsigned short const*>(message.data()), quality, ZVColourRGB(1, 2, 3), 1000, 2000,
                   42, static_cast<unsigned short>(actor.size()),
                   reinterpret_cast<unsigned short const*>(actor.data()), static_cast<unsigned>(attributes.size()),
                   attributes.data());
}

CAlarmCache::AlarmData const& Tank(CAlarmCache const& cache, std::string const& tag = "Plant.Tank")
{
    // Throwing on an absent alarm ends the test with a message instead of dereferencing null.
    CAlarmCache::AlarmData const* data = cache.FindAlarm(tag, "Level");
    if (data == nullptr)
        throw std::logic_error("no alarm");
    return *data;
}

} // namespace

// A first AddAlarm has no stored values to compare with, so the mask tells only whether the alarm
// is visible: states 1, 3 and 7 give 0x01, while 5 (acknowledged and inactive) and 2 (not enabled)
// give 0.
TEST(CAlarmCache, NewAlarmMaskDependsOnVisibility)
{
    struct Case { unsigned char state; unsigned short mask; };
    for (Case c : {Case{5, 0}, Case{3, 0x01}, Case{1, 0x01}, Case{7, 0x01}, Case{2, 0}}) {
        CAlarmCache cache;
        Add(cache, c.state);
        EXPECT_EQ(Tank(cache).m_ChangeMask, c.mask) << int(c.state);
    }

    CAlarmCache cache;
    Add(cache, 5);
    // The cache holds the alarm, yet with mask 0 it is not written: the stream is a bare u32 count
    // of zero.
    Bytes const bytes = Written([&](CBinaryOutput& o) { cache.SaveAlarms(17, o); });
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0}));
}

// Each case adds state 3 and then a second update that differs from it in at most one respect, so
// at most one mask bit is expected: going from 3 to 7 gives 0x02, from 3 to 2 gives 0x04. The
// unchanged case gives 0, which shows that an update replaces the 0x01 left by the first Add and
// does not add to it.
TEST(CAlarmCache, ExistingAlarmMaskComparesWithStoredValues)
{
    struct Case {
        char const* what;
        unsigned char state;
        unsigned char subCondition;
        unsigned short severity;
        std::u16string message;
        unsigned short quality;
        unsigned short mask;
    };
    Case const cases[] = {
        {"unchanged", 3, 0, 500, Msg, 192, 0},
        {"acknowledged", 7, 0, 500, Msg, 192, 0x02},
        {"disabled", 2, 0, 500, Msg, 192, 0x04},
        {"cleared", 1, 0, 500, Msg, 192, 0x01},
        {"quality", 3, 0, 500, Msg, 24, 0x08},
        {"severity", 3, 0, 900, Msg, 192, 0x10},
        {"sub-condition", 3, 2, 500, Msg, 192, 0x20},
        {"message", 3, 0, 500, u"Level low", 192, 0x40},
    };
    for (Case const& c : cases) {
        CAlarmCache cache;
        Add(cache, 3);
        Add(cache, c.state, c.subCondition, c.severity, c.message, c.quality);
        CAlarmCache::AlarmData const& data = Tank(cache);
        EXPECT_EQ(data.m_ChangeMask, c.mask) << c.what;
        EXPECT_EQ(data.m_State, c.state) << c.what;
    }
}

TEST(CAlarmCache, AddAlarmStoresConvertedFields)
{
    CAlarmCache cache;
    // The message starts with a letter outside ASCII to show that the conversion from UTF-16 to
    // the stored narrow string keeps it.
    Add(cache, 3, 2, 700, u"Ölstand", 192, {CValue(5), CValue(2.5)});
    CAlarmCache::AlarmData const& data = Tank(cache);
    EXPECT_EQ(data.m_Message, "Ölstand");
    EXPECT_EQ(data.m_Actor, "anna");
    EXPECT_EQ(data.m_SubConditionName, "HiHi");
    EXPECT_EQ(data.m_UpdateTime.GetVMTimeMS(), 1000);
    EXPECT_EQ(data.m_ActiveTime.GetVMTimeMS(), 2000);
    EXPECT_EQ(data.m_Colour.GetRGB(), ZVColourRGB(1, 2, 3).GetRGB());
    EXPECT_EQ(data.m_AttributeValues.size(), 2u);
    // New attributes replace the old ones.
    Add(cache, 3, 2, 700, u"Ölstand", 192, {CValue(9)});
    EXPECT_EQ(Tank(cache).m_AttributeValues.size(), 1u);
}

// A deletion does not drop the record at once. It turns it into state 4 with m_Deleted set, so
// SaveAlarms can still report it, and RemoveDeletedAlarms takes it out afterwards; calling these
// two in the other order would lose the news of the deletion. Deleting an alarm the cache does not
// hold must pass without a throw.
TEST(CAlarmCache, DeletedAlarmIsWrittenThenRemoved)
{
    CAlarmCache cache;
    Add(cache, 3, 2, 500, Msg, 192, {CValue(1)});
    Add(cache, 7, 0, 500, Msg, 192, {}, "Plant.Other");
    cache.AddDeletedAlarm("Plant.Tank", "Level", 99);
    cache.AddDeletedAlarm("Plant.Unknown", "Level", 99);

    CAlarmCache::AlarmData const& data = Tank(cache);
    EXPECT_EQ(data.m_State, 4);
    // The change from state 3 to 4 flips active (0x01), acknowledged (0x02) and enabled (0x04),
    // and the sub-condition falls from 2 to 0 (0x20); together these make 0x27.
    EXPECT_EQ(data.m_ChangeMask, 0x27);
    EXPECT_EQ(data.m_SubConditionIndex, 0);
    EXPECT_TRUE(data.m_SubConditionName.empty());
    EXPECT_FALSE(data.m_AcknowledgeRequired);
    EXPECT_TRUE(data.m_AttributeValues.empty());
    EXPECT_TRUE(data.m_Deleted);

    // An acknowledged, enabled, inactive alarm (5) gives Enable only.
    CAlarmCache other;
    Add(other, 5);
    other.AddDeletedAlarm("Plant.Tank", "Level", 0);
    // Going from 5 to 4 flips the enabled bit alone, and the sub-condition was 0 already.
    EXPECT_EQ(Tank(other).m_ChangeMask, 0x04);

    Bytes const bytes = Written([&](CBinaryOutput& o) { cache.SaveAlarms(17, o); });
    cache.RemoveDeletedAlarms();
    EXPECT_EQ(cache.FindAlarm("Plant.Tank", "Level"), nullptr);
    EXPECT_NE(cache.FindAlarm("Plant.Other", "Level"), nullptr);

    CAlarmCache client;
    // Loading keeps the record in state 4, so the receiver can still see that the alarm was
    // deleted.
    client.LoadAlarms(17, *ReaderOf(bytes));
    EXPECT_EQ(Tank(client).m_State, 4);
    EXPECT_EQ(Tank(client, "Plant.Other").m_State, 7);
}

TEST(CAlarmCache, RecordColourOnlyFromVersion17)
{
    CAlarmCache cache;
    Add(cache, 3, 1, 500, Msg, 192, {CValue(7)});
    CAlarmCache::AlarmData const& data = Tank(cache);
    Bytes const v16 = Written([&](CBinaryOutput& o) { data.SaveAlarm(16, o); });
    Bytes const v17 = Written([&](CBinaryOutput& o) { data.SaveAlarm(17, o); });
    // The four extra bytes are the colour, which a version 16 record leaves out.
    EXPECT_EQ(v17.size(), v16.size() + 4);

    for (auto [version, bytes] : {std::pair<unsigned short, Bytes const*>{16, &v16}, {17, &v17}}) {
        CAlarmCache::AlarmData loaded;
        // Stale values go in first: a version 16 load must set the colour to 0 and not keep the
        // old one, and the three old attributes must give way to the single one in the record.
        loaded.m_Colour = ZVColourRGB(9, 9, 9);
        loaded.m_AttributeValues.resize(3);
        loaded.LoadAlarm(version, *ReaderOf(*bytes));
        EXPECT_EQ(loaded.m_Colour.GetRGB(), version == 16 ? 0u : ZVColourRGB(1, 2, 3).GetRGB());
        EXPECT_EQ(loaded.m_Message, "Level high");
        EXPECT_EQ(loaded.m_SubConditionName, "HiHi");
        EXPECT_EQ(loaded.m_Cookie, 42u);
        ASSERT_EQ(loaded.m_AttributeValues.size(), 1u);
        EXPECT_EQ(loaded.m_AttributeValues[0].GetDINT(), 7);
    }
}

// The state in the update decides what happens to each key. A turns to 5, which is not visible,
// and is erased; B stays visible and takes the new severity 800; C is new and visible and is
// inserted; D is new but in state 4, so it does not enter the client cache.
TEST(CAlarmCache, MergeInsertsVisibleAndErasesOthers)
{
    CAlarmCache client;
    Add(client, 3, 0, 500, Msg, 192, {}, "A");
    Add(client, 3, 0, 500, Msg, 192, {}, "B");

    CAlarmCache updates;
    Add(updates, 5, 0, 500, Msg, 192, {}, "A");
    Add(updates, 7, 0, 800, Msg, 192, {}, "B");
    Add(updates, 1, 0, 500, Msg, 192, {}, "C");
    Add(updates, 4, 0, 500, Msg, 192, {}, "D");
    client.MergeAlarmUpdates(updates);

    EXPECT_EQ(client.FindAlarm("A", "Level"), nullptr);
    EXPECT_EQ(Tank(client, "B").m_Severity, 800);
    EXPECT_EQ(Tank(client, "C").m_State, 1);
    EXPECT_EQ(client.FindAlarm("D", "Level"), nullptr);
}

TEST(CAlarmCache, LoadRefusesCountsTheMessageCannotHold)
{
    Bytes b;
    // The count claims a million records while 60 bytes follow it, so the load must refuse it with
    // std::length_error.
    PutU32(b, 1000000);
    b.resize(64, 0);
    CAlarmCache cache;
    EXPECT_THROW(cache.LoadAlarms(17, *ReaderOf(b)), std::length_error);

    CAlarmCache one;
    Add(one, 3);
    Bytes record = Written([&](CBinaryOutput& o) { Tank(one).SaveAlarm(17, o); });
    // Overwrite the attribute count (the last four bytes) with a huge one.
    record[record.size() - 4] = 0xFF;
    // With 0xFF as its first byte and 0x7F as its last, the count is above two thousand million in
    // either byte order, far more than the record can hold.
    record[record.size() - 1] = 0x7F;
    CAlarmCache::AlarmData data;
    EXPECT_THROW(data.LoadAlarm(17, *ReaderOf(record)), std::length_error);
}

TEST(CAlarmCache, KeysOrderByteWiseAndDisplayOrderFollowsState)
{
    CAlarmCache::CompareAlarmKey less;
    EXPECT_TRUE(less({"A", "z"}, {"B", "a"}));
    // Upper case letters have lower byte values, so B (0x42) comes before a (0x61), which an
    // alphabetical order would turn round.
    EXPECT_TRUE(less({"B", "a"}, {"a", "a"}));
    EXPECT_TRUE(less({"A", "Hi"}, {"A", "Lo"}));

    // Indexed by the low three state bits. The values follow a sum: enabled adds 4, not
    // acknowledged adds 2 and active adds 1. State 3 has all of these and gives 7; state 4 has
    // none and gives 0.
    unsigned const expected[8] = {2, 6, 3, 7, 0, 4, 1, 5};
    CAlarmCache::AlarmData data;
    for (unsigned short state = 0; state < 16; ++state) {
        data.m_State = state;
        EXPECT_EQ(data.GetDisplayOrder(), expected[state & 7]);
        // Visibility depends on the whole value and not on the low three bits: 9 shares its
        // display order with 1 but is not visible.
        EXPECT_EQ(data.IsAlarmVisible(), state == 1 || state == 3 || state == 7);
    }
}

TEST(CAlarmCache, PrintAlarmAndPrintAlarms)
{
    CAlarmCache cache;
    Add(cache, 3, 2, 500, Msg, 192, {CValue(5), CValue(true)});
    Add(cache, 5, 0, 500, Msg, 192, {}, "Quiet");
    cache.AddDeletedAlarm("Plant.Tank", "Level", 0);
    // Adding the alarm again after the deletion moves it from state 4 back to 3 and the
    // sub-condition from 0 to 2, so the same four bits make up 0x27.
    Add(cache, 3, 2, 500, Msg, 192, {CValue(5), CValue(true)});

    // With false, the alarm Quiet (state 5, mask 0) is left out; with true, it is printed as well.
    EXPECT_EQ(Printed([&](CTextOutput& o) { cache.PrintAlarms(o, false); }),
              "Plant.Tank.Level: State 3 (Enabled Active), Change 0x27 (Active Ack Enable SubCond), "
              "Attributes [DINT#5 BOOL#TRUE]\n");
    EXPECT_EQ(Printed([&](CTextOutput& o) { cache.PrintAlarms(o, true); }),
              "Plant.Tank.Level: State 3 (Enabled Active), Change 0x27 (Active Ack Enable SubCond), "
              "Attributes [DINT#5 BOOL#TRUE]\n"
              "Quiet.Level: State 5 (Enabled NoAlarm), Change 0x0 (), Attributes []\n");

    CAlarmCache::AlarmData all;
    // State 9 has no text of its own, and a mask of 0xFF brings out the eight labels in bit order,
    // from 0x01 Active to 0x80 Attribute.
    all.m_State = 9;
    all.m_ChangeMask = 0xFF;
    EXPECT_EQ(Printed([&](CTextOutput& o) { all.PrintAlarm(o); }),
              "State 9 (Unknown), Change 0xFF (Active Ack Enable Quality Severity SubCond Message Attribute), "
              "Attributes []");
}

}  // namespace ZV_TEST_FILE_ID
