// The status code of a classic value quality: each quality and sub-status
// of the classic set to its own code, the limit bits and the high byte
// ignored, unknown sub-statuses to the plain severity.
#include <gtest/gtest.h>

#include <cstdint>

#include "OpcUAStatusCodes.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace OpcUAStatusCode;

TEST(OpcUAQualityStatus, ClassicQualitiesMapToTheirStatusCodes)
{
    struct Row {
        uint16_t m_Quality;
        uint32_t m_Status;
    } const rows[] = {
        {0xC0, Good},
        {0xC1, Good},                         // limit bits ignored
        {0x01C0, Good},                       // high byte ignored
        {0xD8, Good_LocalOverride},
        {0xDB, Good_LocalOverride},
        {0xC4, Good},                         // another good sub-status
        {0x40, Uncertain},
        {0x44, Uncertain_LastUsableValue},
        {0x50, Uncertain_SensorNotAccurate},
        {0x54, Uncertain_EngineeringUnitsExceeded},
        {0x58, Uncertain_SubNormal},
        {0x5A, Uncertain_SubNormal},
        {0x48, Uncertain},
        {0x00, Bad},
        {0x04, Bad_ConfigurationError},
        {0x08, Bad_NotConnected},
        {0x0C, Bad_DeviceFailure},
        {0x10, Bad_SensorFailure},
        {0x14, Bad_NoCommunication},          // last known value
        {0x18, Bad_NoCommunication},          // communication failure
        {0x1C, Bad_OutOfService},
        {0x20, Bad_WaitingForInitialData},
        {0x24, Bad},
        {0x80, Bad},                          // outside the classic set
    };
    for (Row const& row : rows) {
        EXPECT_EQ(OpcUAStatusCodeFromQuality(row.m_Quality), row.m_Status) << std::hex << row.m_Quality;
        EXPECT_EQ(OpcUAStatusIsBad(row.m_Status), (row.m_Quality & 0xC0) == 0 || (row.m_Quality & 0xC0) == 0x80)
            << std::hex << row.m_Quality;
    }
}

} // namespace ZV_TEST_FILE_ID
