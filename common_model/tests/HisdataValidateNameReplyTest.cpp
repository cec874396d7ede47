/*
 * Round-trips one name validation reply through memory at two protocol versions: an analog scale
 * at version 10, then a digital scale at version 52 loaded into the same object.
 */
#include "HisdataValidateNameReply.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CHisdataValidateNameReply, LegacyFormBelowVersion11)
{
    CHisdataValidateNameReply reply;
    reply.m_Status = 0;
    reply.m_ServerHistoricId = 77;
    reply.m_DataType = ET_LREAL;
    reply.m_Scale.SetAnalogScale("bar", 1, 16, 2);

    Bytes const v10 = Written([&](CBinaryOutput& o) { reply.SaveValidateNameReply(10, o); });
    // The terms add up to 26 bytes. The unit text "bar" takes one of the 4s, as a length byte and
    // three characters, and the scale limits 1 and 16 take the two 8s.
    EXPECT_EQ(v10.size(), 1u + 4 + 1 + 4 + 8 + 8);
    CHisdataValidateNameReply loaded;
    loaded.LoadValidateNameReply(10, *ReaderOf(v10));
    EXPECT_EQ(loaded.m_ServerHistoricId, 77u);
    EXPECT_EQ(loaded.m_DataType, ET_LREAL);
    EXPECT_EQ(loaded.m_Scale.GetType(), CTagScale::TagScaleAnalog);
    EXPECT_EQ(loaded.m_Scale.GetUnits(), "bar");
    EXPECT_EQ(loaded.m_Scale.GetMinimum(), 1);
    EXPECT_EQ(loaded.m_Scale.GetMaximum(), 16);

    reply.m_DataType = ET_BOOL;
    reply.m_Scale.SetDigitalScale("Shut", "Open");
    Bytes const v52 = Written([&](CBinaryOutput& o) { reply.SaveValidateNameReply(52, o); });
    // loaded still holds the analog scale from the first load, so this load has to replace it
    // completely for the comparison to hold.
    loaded.LoadValidateNameReply(52, *ReaderOf(v52));
    EXPECT_EQ(loaded.m_Scale, reply.m_Scale);
    EXPECT_EQ(loaded.m_Scale.GetOnText(), "Open");
}

}  // namespace ZV_TEST_FILE_ID
