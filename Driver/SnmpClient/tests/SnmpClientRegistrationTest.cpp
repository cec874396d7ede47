// What the plug-in registers: the driver, the agent type with every
// property, its configuration sizes by version, the legacy data tags, and
// the version changes that carry old configurations forward.
#include "BaseTagChannel.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagVisitors.h"
#include "DriverCore.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeShowMenuList.h"
#include "OutputLog.h"
#include "SnmpClientDriver.h"
#include "SnmpClientModule.h"
#include "SnmpClientTagAgent.h"
#include "TagConfiguration.h"
#include "TagManager.h"
#include "TagShowMenuList.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVTestPluginBench.h"
#include "ZVTestTagTypes.h"
#include "ZVTestTagTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(SnmpClientRegistration, DriverAndTagTypes)
{
    // Compares addresses: the plug-in's entry point must hand out the same driver object that
    // SnmpClientDriver() returns, not an equal one.
    EXPECT_EQ(ZVGetDriverType(), &SnmpClientDriver());
    EXPECT_EQ(SnmpClientDriver().GetDriverName(), "SnmpClient");
    EXPECT_EQ(SnmpClientDriver().GetDisplayName(), "Snmp Client");
    EXPECT_EQ(SnmpClientDriver().GetOptions(), 1);

    struct Row {
        char const* name;
        unsigned int version;
        MetadataTagType const& base;
        bool driver;
        unsigned int description;
        unsigned int flags;
        int icon; // -1: not creatable
    };
    // SnmpAgentData is the runtime data of an agent, so it has no driver of its own and cannot be
    // created. The three legacy data tags belong to the driver but are not creatable either;
    // SnmpAgent is the one row with an icon.
    std::vector<Row> const rows = {
        {"SnmpAgentData", 204, MetadataTagChannelActiveData(), false, 102, 0, -1},
        {"SnmpAgent", 103, MetadataTagChannelActive(), true, 102, 129, 15},
        {"SnmpTagDigital", 103, MetadataTagDigital(), true, 105, 512, -1},
        {"SnmpTagDword", 103, MetadataTagDword(), true, 104, 512, -1},
        {"SnmpTagString", 103, MetadataTagString(), true, 103, 512, -1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        MetadataTagType const& type = ZVTestTagType(row.name);
        EXPECT_EQ(type.GetTargetVersion(), row.version);
        // Base class, driver and module are compared by address, since each metadata object stands
        // for itself. row.base is a reference for the same reason: a copy would have another
        // address.
        EXPECT_EQ(type.GetBaseClass(), &row.base);
        EXPECT_EQ(type.GetDriverType(), row.driver ? &SnmpClientDriver() : nullptr);
        EXPECT_EQ(type.GetDescriptionId(), row.description);
        EXPECT_EQ(type.GetFlags(), row.flags);
        EXPECT_EQ(&type.GetModule(), &g_SnmpClientModule);
        if (row.icon < 0) {
            EXPECT_EQ(type.GetCreatable(), nullptr);
        } else {
            ASSERT_NE(type.GetCreatable(), nullptr);
            EXPECT_EQ(static_cast<int>(type.GetCreatable()->GetIcon()), row.icon);
            // Ties the agent to the first row: the data type it names for runtime must be
            // SnmpAgentData.
            ASSERT_NE(type.GetRuntimeDataType(false), nullptr);
            EXPECT_EQ(type.GetRuntimeDataType(false)->GetTypeName(), "SnmpAgentData");
        }
    }
    auto const& commands = ZVTestTagType("SnmpAgent").GetOwnTagCommands();
    // The size is asserted first because commands[0] is read next.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->GetName(), "Refresh");
    EXPECT_EQ(commands[0]->GetAccessRight(), 1u);
}

TEST(SnmpClientRegistration, AgentProperties)
{
    struct Row {
        char const* name;
        unsigned int versions; // first version, or (last << 16) | first
        unsigned int group;
        unsigned int description;
        unsigned int flags;
        char const* enable;
        char const* defaultValue;
    };
    // The rows stand in registration order, because they are compared with the properties by
    // index. "Password" is valid from 103 to 347, packed as 347 * 65536 + 103 = 22741095, and
    // "ReadCommunity" takes over at 348 with the same group, description, flags, condition and
    // default. A property added in the middle needs its row at the same place.
    std::vector<Row> const rows = {
        {"ScanInterval", 103, 121, 5725, 1, "", "T#15000ms"},
        {"ScanOffset", 103, 121, 5726, 1, "", "T#0ms"},
        {"HostName", 103, 122, 5727, 1041, "", ""},
        {"PortNumber", 103, 122, 5728, 1041, "", "161"},
        {"SnmpVersion", 103, 122, 5732, 1025, "", "0"},
        {"Password", (347u << 16) | 103u, 123, 5731, 17, "SnmpVersion < 2", "kestra"},
        {"ReadCommunity", 348, 123, 5731, 17, "SnmpVersion < 2", "kestra"},
        {"V3UserName", 348, 124, 5733, 17, "SnmpVersion = 2", ""},
        {"V3AuthProtocol", 348, 124, 5734, 1, "SnmpVersion = 2", "0"},
        {"V3AuthPassword", 348, 124, 5735, 0x11, "SnmpVersion = 2 AND V3AuthProtocol <> 0", ""},
        {"WriteCommunity", 353, 123, 5736, 17, "SnmpVersion < 2", "wombate"},
        {"GetRequestMaxObjects", 378, 122, 5737, 1, "SnmpVersion > 0", "10"},
    };
    std::vector<CZVObjPropertyType*> const& properties = ZVTestTagType("SnmpAgent").GetProperties();
    // Stops here on a different count; the loop below would otherwise index past the shorter list.
    ASSERT_EQ(properties.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        Row const& row = rows[i];
        CZVObjPropertyType const& property = *properties[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(property.GetName(), row.name);
        EXPECT_EQ(property.GetTargetVersion(), row.versions);
        ASSERT_NE(property.GetGroup(), nullptr);
        EXPECT_EQ(property.GetGroup()->GetGroupNameResourceId(), row.group);
        EXPECT_EQ(property.GetDescResourceId(), row.description);
        EXPECT_EQ(property.GetFlags(), row.flags);
        EXPECT_EQ(property.GetEnableExpression(), row.enable);
        EXPECT_EQ(ZVTestDefaultText(property.GetDefaultValue()), row.defaultValue);
    }
    struct EnumRow {
        char const* name;
        std::vector<char const*> texts;
    };
    // The position of a text is the number the configuration stores, so the order matters: "SNMP
    // V3" at index 2 is what the condition "SnmpVersion = 2" tests, and "None" at index 0 is what
    // "V3AuthProtocol <> 0" excludes.
    for (EnumRow const& row : {EnumRow{"SnmpVersion", {"SNMP V1", "SNMP V2c", "SNMP V3"}},
                               EnumRow{"V3AuthProtocol", {"None", "MD5", "SHA1"}}}) {
        // The cast gives null both when there is no such property and when it is not an
        // enumeration, so one check covers the two.
        auto const* property = dynamic_cast<CZVObjPropertyTypeEnum const*>(ZVTestTagType("SnmpAgent").FindProperty(row.name));
        ASSERT_NE(property, nullptr) << row.name;
        ASSERT_EQ(property->GetOptionCount(), static_cast<int>(row.texts.size()));
        for (int i = 0; i < property->GetOptionCount(); ++i) {
            std::string text;
            property->LookupOptionString(CZVLocale(), i, text);
            EXPECT_EQ(text, row.texts[i]);
        }
    }
}

// The agent's part of the configuration block grows with the version; the
// registered properties lay it out exactly.
TEST(SnmpClientRegistration, ShowMenuListsTheAgentsDataPoints)
{
    // The agent offers a single entry, an SQL view, and its query must carry the tag's full name
    // as a quoted literal so that it selects this agent's data only.
    CTagShowMenuList list;
    MetadataTagTypeShowMenuList::GetShowMenuList(MetadataSnmpClientTagAgent(), nullptr, 15, "Site.Agent", nullptr, list);
    ASSERT_EQ(list.GetEntries().size(), 1u);
    EXPECT_EQ(list.GetEntries()[0].m_Type, CTagShowMenuList::MenuEntrySqlView);
    EXPECT_NE(list.GetEntries()[0].m_Sql.find("'Site.Agent'"), std::string::npos) << list.GetEntries()[0].m_Sql;
}

// The rows sit on both sides of each version where properties begin: 347 and 348 (41 to 58 bytes),
// 352 and 353 (58 to 66, WriteCommunity), 377 and 378 (66 to 68, GetRequestMaxObjects). A new
// property with a later first version needs another such pair.
TEST(SnmpClientRegistration, ConfigurationSizesByVersion)
{
    struct Row {
        unsigned int version;
        unsigned int part;
    };
    for (Row const& row : {Row{300, 41}, Row{347, 41}, Row{348, 58}, Row{352, 58}, Row{353, 66}, Row{377, 66},
                           Row{378, 68}}) {
        SCOPED_TRACE(row.version);
        unsigned int configuration = 0;
        unsigned int data = 0;
        SnmpClientTagAgent::GetSizes(row.version, configuration, data);
        // GetSizes leaves out the configuration of the tag base, while the active channel's size
        // includes it. Subtracting the base gives the channel's own share, and what remains of the
        // configuration is the agent's part.
        unsigned int const channel =
            CBaseTagChannelActive::GetTagChannelActiveConfigSize(row.version) - GetSizeOfTagBaseConfigStr(row.version);
        EXPECT_EQ(configuration - channel, row.part);
        // The same total reached another way, from the layout of the registered properties. Here
        // the tag base is included, so nothing is subtracted. If a property is registered without
        // GetSizes following, or the reverse, the two checks disagree.
        EXPECT_EQ(MetadataTagMemoryLayout(row.version, ZVTestTagType("SnmpAgent")).GetTotalSize(),
                  CBaseTagChannelActive::GetTagChannelActiveConfigSize(row.version) + row.part);
        // Unlike the configuration, the runtime data has one size for all of these versions.
        EXPECT_EQ(data, CBaseTagChannelActive::GetTagChannelActiveDataSize() + 16);
    }
}

// Old configurations: an agent's "Password" becomes its "ReadCommunity", and
// each legacy data tag becomes the I/O data tag of its kind reading the same
// object of the same agent.
TEST(SnmpClientRegistration, VersionChanges)
{
    zv_plugin_bench::ZVTestPluginBench bench;
    // Both driver types are registered before the bench starts. The const_cast is needed because
    // GetDriverCore() returns a pointer to const.
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    bench.GetDrivers().RegisterDriverType(ZVGetDriverType());
    ASSERT_TRUE(bench.Start("")) << bench.GetLog();
    CDatabase& db = *bench.GetDatabase();
    // Held to the end of the test, so adding the tags, setting their properties and upgrading them
    // all happen under one write lock.
    CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
    COutputLogToRawList discarded;
    CErrorLog errors(&discarded);

    CDatabaseTagDriver* agent = AddTestTag(db, db, ZVTestTagType("SnmpAgent"), "Agent");
    ASSERT_NE(agent, nullptr);
    // Set as of version 300, where "Password" still exists; from 348 on only "ReadCommunity" does.
    // SetChanged proves the value was taken, so a wrong community at the end can be blamed on the
    // upgrade.
    ASSERT_EQ(agent->SetConfigurationProperty(300, ErrorLocationNull(), "Password", CValue("x", ET_STRING), errors),
              CZVObject::SetChanged);
    struct Legacy {
        char const* type;
        char const* upgraded;
    };
    std::vector<Legacy> const legacy = {{"SnmpTagDigital", "IODataTagDigital"},
                                        {"SnmpTagDword", "IODataTagDword"},
                                        {"SnmpTagString", "IODataTagString"}};
    std::vector<CDatabaseTagDriver*> tags;
    for (Legacy const& row : legacy) {
        CDatabaseTagDriver* tag = AddTestTag(db, db, ZVTestTagType(row.type), std::string("Old") + row.type);
        ASSERT_NE(tag, nullptr) << row.type;
        // The results of these two calls are not asserted; a value that was not taken shows up as
        // a wrong source or item after the upgrade.
        tag->SetConfigurationProperty(300, ErrorLocationNull(), "SnmpAgent", CValue("Agent", ET_WSTRING), errors);
        tag->SetConfigurationProperty(300, ErrorLocationNull(), "ObjectIdentifier",
                                      CValue("1.3.6.1.2.1.1.5.0", ET_WSTRING), errors);
        tags.push_back(tag);
    }

    // The step from 300 to 378 crosses version 348, where the community property changes its name.
    DatabaseTagOperationChangeTagVersion upgrade(&db, "", 300, 378);
    upgrade.DoOperation(agent, false);
    for (CDatabaseTagDriver* tag : tags)
        upgrade.DoOperation(tag, false);

    std::string community;
    agent->GetPropertyValue(378, "ReadCommunity", community);
    EXPECT_EQ(community, "x");
    for (size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(legacy[i].type);
        // The pointers were taken before the upgrade, so this also shows that a tag changes its
        // type in place and stays the same object.
        EXPECT_EQ(tags[i]->GetMetadataTagType(), &ZVTestTagType(legacy[i].upgraded));
        std::string source;
        std::string item;
        tags[i]->GetPropertyValue(378, "IODataSource", source);
        tags[i]->GetPropertyValue(378, "IOItemName", item);
        // The legacy "SnmpAgent" reference must arrive unchanged as the I/O data source, and
        // "ObjectIdentifier" as the item name.
        EXPECT_EQ(source, "Agent");
        EXPECT_EQ(item, "1.3.6.1.2.1.1.5.0");
    }
}

} // namespace ZV_TEST_FILE_ID
