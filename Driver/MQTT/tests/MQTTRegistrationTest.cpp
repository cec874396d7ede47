// The plug-in's registration: its one driver type, the connection's
// configuration record and how it is read (sizes clamped, fields of later
// versions at their defaults), and the client identifier.
#include "BaseTagChannel.h"
#include "DriverType.h"
#include "MQTTDriver.h"
#include "MQTTTagConnection.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeShowMenuList.h"
#include "TagShowMenuList.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace ZV_TEST_FILE_ID {

// Compares addresses, not just names: the exported entry point, MQTTDriver() and the connection's
// metadata must all lead to one and the same driver object.
TEST(MQTTRegistration, OneDriverNamedMQTT)
{
    CDriverType* driver = ZVGetDriverType();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver, &MQTTDriver());
    EXPECT_EQ(driver->GetDriverName(), "MQTT");
    EXPECT_EQ(driver->GetDisplayName(), "MQTT");
    EXPECT_EQ(driver->GetOptions(), 0);
    EXPECT_EQ(MetadataMQTTTagConnection().GetDriverType(), driver);
}

// The connection's show menu lists the data points it is the source of;
// the name is a value of the query, never SQL text.
TEST(MQTTRegistration, ShowMenuListsTheConnectionsDataPoints)
{
    CTagShowMenuList list;
    // The connection name holds an apostrophe on purpose, so that the checks below can tell a
    // quoted value from text pasted into the query.
    MetadataTagTypeShowMenuList::GetShowMenuList(MetadataMQTTTagConnection(), nullptr, 15, "Plant.Broker's", nullptr,
                                                 list);
    // Asserted rather than expected, because the next line indexes entry 0 and an empty list would
    // be read out of bounds.
    ASSERT_EQ(list.GetEntries().size(), 1u);
    CTagShowMenuList::MenuEntry const& entry = list.GetEntries()[0];
    EXPECT_EQ(entry.m_Type, CTagShowMenuList::MenuEntrySqlView);
    EXPECT_EQ(entry.m_Text, "Data Points");
    EXPECT_EQ(entry.m_Title, "Data Points of Plant.Broker's");
    // In the SQL literal the apostrophe is doubled, while the title above shows the name
    // unchanged.
    EXPECT_NE(entry.m_Sql.find("UPPER('Plant.Broker''s')"), std::string::npos) << entry.m_Sql;
}

TEST(MQTTRegistration, ConfigurationRecordAfterTheChannelPart)
{
    unsigned int const version = 326;
    MetadataTagMemoryLayout const layout(version, MetadataMQTTTagConnection());
    // Offsets are taken relative to the end of the channel part of the same version, so a change
    // in that part's size does not disturb the table below.
    unsigned int const start = CBaseTagChannelActive::GetTagChannelActiveConfigSize(version);
    struct Row {
        char const* name;
        unsigned int offset;
    };
    // The fields are packed without padding: UseTLS takes the one byte at 32, so MaxRxMessageSize
    // starts at 33, MaxTxMessageSize at 37 and EnableDirectWrite at 41.
    Row const rows[] = {
        {"PingInterval", 0},       {"PingOffset", 8},         {"HostName", 16},         {"PortNumber", 24},
        {"UseTLS", 32},            {"MaxRxMessageSize", 33},  {"MaxTxMessageSize", 37}, {"EnableDirectWrite", 41},
        {"UserName", 42},          {"Password", 50},          {"LastWillTopic", 58},    {"LastWillOnlineValue", 66},
        {"LastWillOfflineValue", 74},
    };
    for (Row const& row : rows) {
        MetadataTagMemoryLayout::Field const* field = layout.FindField(row.name);
        ASSERT_NE(field, nullptr) << row.name;
        EXPECT_EQ(field->m_Offset - start, row.offset) << row.name;
    }
    // Catches what the loop by name cannot: a property added to the record without
    // ConfigurationPartSize following it.
    EXPECT_EQ(layout.GetTotalSize() - start, MQTTTagConnection::ConfigurationPartSize);
}

TEST(MQTTRegistration, SettingsAreReadClampedAndDefaulted)
{
    struct Row {
        char const* name;
        unsigned int version;
        // Only the properties a row sets; those left out must come back as their defaults.
        std::map<std::string, CValue> values;
        unsigned int maxRx;
        unsigned int maxTx;
        std::string onlineValue;
        bool useTLS;
    };
    // The limits themselves are valid: 10 is raised to 64 and 100000 lowered to 65536, while 65536
    // stays as it is.
    Row const rows[] = {
        {"defaults", 326, {}, 4096, 4096, "Online", false},
        {"sizes below 64 and above 65536 are clamped",
         326,
         {{"MaxRxMessageSize", CValue(10u, ET_UDINT)}, {"MaxTxMessageSize", CValue(100000u, ET_UDINT)}},
         64,
         65536,
         "Online",
         false},
        {"sizes within the limits are kept",
         326,
         {{"MaxRxMessageSize", CValue(1000u, ET_UDINT)}, {"MaxTxMessageSize", CValue(65536u, ET_UDINT)},
          {"UseTLS", CValue(true)}, {"LastWillOnlineValue", CValue("Up", ET_WSTRING)}},
         1000,
         65536,
         "Up",
         true},
        {"a version 322 record reads later properties as their defaults",
         322,
         {{"MaxTxMessageSize", CValue(128u, ET_UDINT)}},
         4096,
         128,
         "Online",
         false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        MetadataTagMemoryLayout const layout(row.version, MetadataMQTTTagConnection());
        TagConfiguration const configuration = BuildTagConfiguration(layout, 0, row.values);
        MQTTTagConnection::Settings const settings = MQTTTagConnection::ReadSettings(configuration);
        EXPECT_EQ(settings.m_MaxRxMessageSize, row.maxRx);
        EXPECT_EQ(settings.m_MaxTxMessageSize, row.maxTx);
        EXPECT_EQ(settings.m_LastWillOnlineValue, row.onlineValue);
        // No row sets the offline value, the ping interval or the port, so these defaults must
        // hold whatever else the record contains.
        EXPECT_EQ(settings.m_LastWillOfflineValue, "Offline");
        EXPECT_EQ(settings.m_bUseTLS, row.useTLS);
        EXPECT_EQ(settings.m_PingIntervalMS, 15000);
        EXPECT_EQ(settings.m_PortNumber, "1883");
    }
}

TEST(MQTTRegistration, ClientIdIsNewAtEachCreation)
{
    std::string const first = MQTTTagConnection::GenerateClientId();
    std::string const second = MQTTTagConnection::GenerateClientId();
    // regex_match covers the whole string: "ZV" and 20 upper-case hex digits make 22 characters,
    // within the 23 that every MQTT 3.1.1 broker must accept.
    EXPECT_TRUE(std::regex_match(first, std::regex("ZV[0-9A-F]{20}"))) << first;
    // Two clients with the same identifier would disconnect each other at the broker.
    EXPECT_NE(first, second);
}

} // namespace ZV_TEST_FILE_ID
