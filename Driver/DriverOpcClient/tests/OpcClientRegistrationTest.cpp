// The plug-in's registration and the connection's configuration: its one
// driver type, the configuration record, how the settings are read, the
// lifetime clamp, the security policies, and the channels whose endpoint
// URL or policy cannot be used.
#include "BaseTagChannel.h"
#include "ChannelTask.h"
#include "DriverOpcClient.h"
#include "MetadataTagType.h"
#include "OpcUATagClientConnection.h"
#include "TagManager.h"
#include "ZVTestPluginBench.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

// Checks what the plug-in announces before any server is involved, and how a connection that
// cannot be used behaves at run time. The first tests call the driver type, the metadata layout
// and the static helpers of the connection class directly. The last one loads the plug-in into a
// bench once per bad setting, waits for the channel to reach its invalid state, and only then
// reads the state text through ChannelStateText and looks at the data tag and a command.
TEST(OpcClientRegistration, OneDriverNamedOpcClient)
{
    CDriverType* driver = ZVGetDriverType();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver, &OpcClientDriver());
    EXPECT_EQ(driver->GetDriverName(), "OpcClient");
    EXPECT_EQ(driver->GetDisplayName(), "OPC Client");
    EXPECT_EQ(driver->GetOptions(), 0);
    EXPECT_EQ(MetadataOpcUAClient().GetDriverType(), driver);
}

TEST(OpcClientRegistration, ConfigurationRecordAfterTheChannelPart)
{
    // The same version must go to the layout and to the channel part's size, because the size is
    // subtracted from each offset to make it relative to the connection's own part.
    unsigned int const version = 369;
    MetadataTagMemoryLayout const layout(version, MetadataOpcUAClient());
    unsigned int const start = CBaseTagChannelActive::GetTagChannelActiveConfigSize(version);
    struct Row {
        char const* name;
        unsigned int offset;
    };
    // The offsets are packed without padding: SecurityPolicy takes the single byte 24, so the
    // eight-byte lifetime starts at the unaligned 25 and ends where AuthenticationMethod begins,
    // at 33. Moving or widening a field shifts every later one.
    Row const rows[] = {
        {"ScanInterval", 0},          {"ScanOffset", 8},            {"EndpointURL", 16}, {"SecurityPolicy", 24},
        {"SecureChannelLifetime", 25}, {"AuthenticationMethod", 33}, {"UserName", 34},    {"Password", 42},
    };
    for (Row const& row : rows) {
        MetadataTagMemoryLayout::Field const* field = layout.FindField(row.name);
        ASSERT_NE(field, nullptr) << row.name;
        EXPECT_EQ(field->m_Offset - start, row.offset) << row.name;
    }
    EXPECT_EQ(layout.GetTotalSize() - start, OpcUATagClientConnection::ConfigurationPartSize);
}

TEST(OpcClientRegistration, ChannelLifetimeIsClamped)
{
    struct Row {
        int64_t configured;
        int64_t requested;
    };
    // Values are milliseconds. Anything under five minutes, zero included, is raised to 300000,
    // and 30 days (2592000000) is cut to ten days. The LL suffix matters, since that product does
    // not fit a 32-bit int.
    Row const rows[] = {
        {0, 300000},
        {60000, 300000},
        {300000, 300000},
        {3600000, 3600000},
        {30LL * 24 * 3600 * 1000, 864000000},
    };
    for (Row const& row : rows)
        EXPECT_EQ(OpcUATagClientConnection::ClampChannelLifetime(row.configured), row.requested) << row.configured;
}

TEST(OpcClientRegistration, SecurityPolicyUris)
{
    char const* const prefix = "http://opcfoundation.org/UA/SecurityPolicy#";
    char const* const names[] = {"None",     "Basic128Rsa15",        "Basic256",
                                 "Basic256Sha256", "Aes128_Sha256_RsaOaep", "Aes256_Sha256_RsaPss"};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(OpcUATagClientConnection::SecurityPolicyUri(i)), std::string(prefix) + names[i]) << i;
    // Index 5 is the last name, so 6 is the first value without a URI; 255 is the largest that
    // fits the setting's one byte.
    EXPECT_EQ(OpcUATagClientConnection::SecurityPolicyUri(6), nullptr);
    EXPECT_EQ(OpcUATagClientConnection::SecurityPolicyUri(255), nullptr);
}

std::string ChannelStateText(zv_plugin_bench::ZVTestPluginBench& bench)
{
    // The lock is held until the text has been copied into the returned string, so the tag and its
    // task are not used outside it.
    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    auto const* tag = dynamic_cast<CBaseTagChannel*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Conn"));
    // Empty text stands for a tag or task that is not there, which makes the caller's search fail
    // instead of dereferencing null.
    return tag == nullptr || tag->GetChannelTask() == nullptr ? "" : tag->GetChannelTask()->GetChannelStateText();
}

// A channel that cannot connect as configured says why and never connects;
// in particular a policy beyond the list is refused, not run without
// security.
TEST(OpcClientRegistration, UnusableEndpointOrPolicyIsAnInvalidConfiguration)
{
    struct Row {
        char const* settings;
        char const* text;
    };
    // Each row breaks one thing: the scheme, a missing host, a port above 65535, and a policy one
    // past the last index, here with a good URL.
    Row const rows[] = {
        {"EndpointURL:='http://127.0.0.1:4840'", "Invalid EndpointURL"},
        {"EndpointURL:='opc.tcp://'", "Invalid EndpointURL"},
        {"EndpointURL:='opc.tcp://127.0.0.1:70000'", "Invalid EndpointURL"},
        {"EndpointURL:='opc.tcp://127.0.0.1:4840' SecurityPolicy:=6", "Invalid SecurityPolicy 6"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.settings);
        zv_plugin_bench::ZVTestPluginBench bench;
        ASSERT_TRUE(bench.LoadPlugin("drv_opcua_client"));
        ASSERT_TRUE(bench.Start(std::string("OpcUATagClientConnection Conn ") + row.settings +
                                ";\nIODataTagAnalog Level IODataSource:='Conn' IOItemName:='ns=2;s=Level';"))
            << bench.GetLog();
        EXPECT_TRUE(bench.WaitForChannelState("Conn", ChannelStateInvalidConfig));
        EXPECT_NE(ChannelStateText(bench).find(row.text), std::string::npos) << ChannelStateText(bench);
        // Its data tags read as offline.
        EXPECT_TRUE(bench.WaitForQuality("Level", 24));
        EXPECT_TRUE(bench.ExpectCommand("Conn", "Refresh", {}, 2, "The OPC UA Server is offline."));
    }
}

} // namespace ZV_TEST_FILE_ID
