// The object list, the device information and the property table.
#include "BACnetDeviceObjects.h"
#include "MessageHintsSend.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace ZV_TEST_FILE_ID {

TEST(BACnetDeviceObjects, FirstIdentifierAndFirstNameWin)
{
    BACnetDeviceObjects objects;
    objects.AddObject((2u << 22) | 5, "Setpoint");
    objects.AddObject((2u << 22) | 5, "Renamed");
    objects.AddObject((0u << 22) | 9, "Setpoint");
    EXPECT_EQ(objects.GetObjectCount(), 2u);
    EXPECT_EQ(objects.GetObjects().at((2u << 22) | 5).m_Name, "Setpoint");
    EXPECT_EQ(objects.GetObjects().at(9).m_Instance, 9u);
    uint32_t identifier = 0;
    unsigned int type = 0;
    ASSERT_TRUE(objects.FindObject("Setpoint", identifier, type));
    EXPECT_EQ(identifier, (2u << 22) | 5);
    EXPECT_EQ(type, 2u);
    EXPECT_FALSE(objects.FindObject("Renamed", identifier, type));
}

TEST(BACnetDeviceInformation, PropertyListSupportNeedsTheProtocolRead)
{
    struct Case {
        bool read;
        unsigned int version;
        unsigned int revision;
        bool supported;
    };
    for (Case const c : {Case{false, 2, 20, false}, Case{true, 1, 13, false}, Case{true, 1, 14, true},
                         Case{true, 2, 0, true}}) {
        BACnetDeviceInformation info;
        if (c.read)
            info.SetProtocolVersion(c.version, c.revision);
        EXPECT_EQ(info.SupportsPropertyList(), c.supported) << c.version << "." << c.revision;
    }
}

TEST(BACnetDeviceInformation, DumpLines)
{
    BACnetDeviceInformation info;
    info.SetVendorAndModel("Acme", "Controller 9");
    info.SetSupportsReadPropertyMultiple(true);
    COutputLogToRawList log;
    info.DumpDeviceInformation(&log);
    std::string text;
    log.GetConsolidatedOutputLogText(text);
    for (char const* line : {"NDPU Destination:         None", "Vendor/Model:             Acme Controller 9",
                             "Protocol Version:         Not Available", "ReadPropertyMultiple:     Yes",
                             "ReadRange:                No", "Max APDU Length Accepted: 256",
                             "Database Revision:        1", "Object Count:             1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(BACnetObjectProperties, LookupsAndSizeEstimates)
{
    struct Case {
        unsigned int type;
        unsigned int property;
        bool present;
        unsigned int estimate;
    };
    Case const cases[] = {
        {0, 0, true, 3},      // acked-transitions: three bits
        {0, 75, true, 5},     // object-identifier
        {0, 77, true, 255},   // object-name: a text
        {0, 85, true, 5},     // present-value: REAL
        {0, 111, true, 3},    // status-flags
        {0, 117, true, 3},    // units
        {0, 130, true, 255},  // event-time-stamps: an array
        {3, 85, true, 2},     // binary-input present-value: enumerated
        {13, 85, true, 3},    // multi-state-input present-value: unsigned
        {8, 112, true, 2},    // device system-status
        {0, 87, false, 255},  // an input has no priority-array
        {62, 85, false, 255}, // no entry for the type
        {63, 85, false, 255}, // beyond the table
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.property));
        EXPECT_EQ(g_ObjectProperties.FindPropertyById(c.type, c.property) != nullptr, c.present);
        EXPECT_EQ(g_ObjectProperties.EstimateValueSize(c.type, c.property), c.estimate);
    }
    BACnetObjectProperty const* events = g_ObjectProperties.FindPropertyById(0, 130);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->m_bArray, 1);
    // Every list is sorted, as the bisection needs.
    for (unsigned int type = 0; type < BACnetObjectPropertyTable::ObjectTypeCount; ++type) {
        BACnetObjectPropertyList const list = g_ObjectProperties.GetObjectProperties(type);
        for (size_t i = 1; i < list.m_Count; ++i)
            EXPECT_LT(list.m_pProperties[i - 1].m_PropertyId, list.m_pProperties[i].m_PropertyId) << type;
    }
}

} // namespace ZV_TEST_FILE_ID
