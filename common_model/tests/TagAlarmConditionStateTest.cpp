/*
 * Saves an alarm condition's state to bytes, loads it back and prints it, checking the stored
 * order of fields along the way. The reader must cope with an object that already holds data and
 * with a count that the input can't satisfy. The array resize methods are tested on their own,
 * because they discard contents when the size changes.
 */
#include "TagAlarmConditionState.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CTagAlarmConditionState, SavesTimesInWireOrderAndReadsBack)
{
    CTagAlarmConditionState state;
    state.m_State = 3;
    state.m_Quality = 192;
    // The four times differ so that two swapped fields would show up in the bytes.
    state.m_AcknowledgeTime = CZVTimestamp(1);
    state.m_SubConditionActiveTime = CZVTimestamp(2);
    state.m_ActiveTime = CZVTimestamp(3);
    state.m_InactiveTime = CZVTimestamp(4);
    state.m_ActiveSubConditionIndex = 2;
    state.m_ActiveSubConditionSeverity = 800;
    state.m_ConditionName = "Level";
    state.m_Severities = {100, 800};
    state.m_Actor = "anna";
    state.m_AttributeValues = {CValue(5), CValue(std::string("x"))};

    Bytes const bytes = Written([&](CBinaryOutput& o) { state.SaveAlarmConditionState(52, o); });
    // state, quality, then acknowledge, active, sub-condition active, inactive.
    EXPECT_EQ(bytes[4], 1);
    // Each time takes eight bytes, low byte first, starting at offset 4, so the next ones begin at
    // 12, 20 and 28.
    EXPECT_EQ(bytes[12], 3);
    EXPECT_EQ(bytes[20], 2);
    EXPECT_EQ(bytes[28], 4);

    CTagAlarmConditionState loaded;
    // Three old entries make sure that loading replaces the array and doesn't append to it.
    loaded.m_Severities = {1, 2, 3};
    loaded.LoadAlarmConditionState(52, *ReaderOf(bytes));
    EXPECT_EQ(loaded.m_SubConditionActiveTime, CZVTimestamp(2));
    EXPECT_EQ(loaded.m_ActiveTime, CZVTimestamp(3));
    EXPECT_EQ(loaded.m_Severities, (std::vector<unsigned short>{100, 800}));
    EXPECT_EQ(loaded.m_Actor, "anna");
    ASSERT_EQ(loaded.m_AttributeValues.size(), 2u);

    EXPECT_EQ(Printed([&](CTextOutput& o) { loaded.PrintAlarmConditionState(o); }),
              "ConditionName: Level\n"
              "State: 3 (Enabled Active)\n"
              "Quality: 192 (Good)\n"
              "ActiveSubConditionIndex: 2\n"
              "ActiveSubConditionSeverity: 800\n"
              "Attributes: [DINT#5, WSTRING#\"x\"]\n");
}

TEST(CTagAlarmConditionState, OversizedCountsAreRefused)
{
    CTagAlarmConditionState state;
    Bytes bytes = Written([&](CBinaryOutput& o) { state.SaveAlarmConditionState(52, o); });
    // The severity count follows 2 + 2 + 32 + 1 + 2 bytes and the empty name.
    size_t const at = 2 + 2 + 32 + 1 + 2 + 1;
    // Confirms that the offset, 40, really lands on the empty count before it is altered.
    ASSERT_EQ(GetU32(bytes, at), 0u);
    // With the low byte first, 0x10 in the third byte turns the count into 0x00100000, or 1048576
    // entries.
    bytes[at + 2] = 0x10;
    EXPECT_THROW(state.LoadAlarmConditionState(52, *ReaderOf(bytes)), std::length_error);
}

TEST(CTagAlarmConditionState, ResizeKeepsAnArrayOfTheSameSize)
{
    CTagAlarmConditionState state;
    state.ReSizeSeverityArray(2);
    state.m_Severities[0] = 7;
    state.ReSizeSeverityArray(2);
    EXPECT_EQ(state.m_Severities[0], 7);
    state.ReSizeSeverityArray(3);
    // Growing the array rebuilds it with zeros, so the 7 stored earlier is lost. Code that needs
    // the old values has to copy them before a change of size.
    EXPECT_EQ(state.m_Severities, (std::vector<unsigned short>{0, 0, 0}));
    state.ReSizeSeverityArray(0);
    EXPECT_TRUE(state.m_Severities.empty());

    state.ReSizeAttributeValueArray(2);
    state.m_AttributeValues[1] = CValue(3);
    state.ReSizeAttributeValueArray(2);
    EXPECT_TRUE(state.m_AttributeValues[1].IsDefined());
    state.ReSizeAttributeValueArray(1);
    EXPECT_FALSE(state.m_AttributeValues[0].IsDefined());
}

}  // namespace ZV_TEST_FILE_ID
