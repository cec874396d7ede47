/*
 * Compares what the message services driver registers with tables written out here: six tag types
 * with their properties, timers, commands, files, groups and texts. The metadata tests look a type
 * up by name and go through its lists by index, so the order of registration counts as much as the
 * content. The record tests build configuration blocks from the same metadata and read them back
 * through each type's ReadSettings, which ties the registered layout to the code that reads it.
 * The last test loads the plug-in by name and checks that its entry function gives the very driver
 * object the test program is linked with. No tag database is started for any of this.
 */
#include "BaseTagChannel.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "MessageServicesDriver.h"
#include "MessageServicesModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MsgServicesAlarmRouter.h"
#include "MsgServicesTagSMTPConnector.h"
#include "MsgServicesTagTextReport.h"
#include "OutputLog.h"
#include "PropertyCollection.h"
#include "PropertyEnableExpr.h"
#include "TagConfiguration.h"
#include "TagGraphicBindingOptions.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// One expected property. A table of these must list the properties in the order in which the type
// returns them.
struct PropertyRow {
    char const* name;
    unsigned int version;
    unsigned int group; // the group's name id; 0: the shared "Data" group
    unsigned int description;
    unsigned int flags;
    char const* help;
    // The default in the text form that ZVTestDefaultText gives, so a time reads T#2500ms and a
    // Boolean FALSE.
    char const* defaultValue;
};

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function, and
// the calling test goes on with its next type.
void ExpectProperties(MetadataTagType const& type, std::vector<PropertyRow> const& rows)
{
    std::vector<CZVObjPropertyType*> const& properties = type.GetProperties();
    // Must come before the loop, which uses the row index on the property list as well.
    ASSERT_EQ(properties.size(), rows.size()) << type.GetTypeName();
    for (size_t i = 0; i < rows.size(); ++i) {
        PropertyRow const& row = rows[i];
        CZVObjPropertyType const& property = *properties[i];
        SCOPED_TRACE(type.GetTypeName() + "." + row.name);
        EXPECT_EQ(property.GetName(), row.name);
        EXPECT_EQ(property.GetTargetVersion(), row.version);
        // The shared group is recognized by its address. For other groups the null check has to
        // stop the function, since the group is dereferenced just below.
        if (row.group == 0)
            EXPECT_EQ(property.GetGroup(), &g_PropGroupData);
        else
            ASSERT_NE(property.GetGroup(), nullptr);
        if (row.group != 0) {
            EXPECT_EQ(property.GetGroup()->GetGroupNameResourceId(), row.group);
            EXPECT_EQ(&property.GetGroup()->GetResourceModule(), &g_MessageServicesModule);
        }
        EXPECT_EQ(property.GetDescResourceId(), row.description);
        // Prints the actual flags in hexadecimal on failure, to match the way the tables write
        // them.
        EXPECT_EQ(property.GetFlags(), row.flags) << std::hex << property.GetFlags();
        // Compares the characters, not the pointers. A null URL would not pass for an empty one.
        EXPECT_STREQ(property.GetHelpUrl(), row.help);
        EXPECT_EQ(ZVTestDefaultText(property.GetDefaultValue()), row.defaultValue);
    }
}

char const* const RouterHelp = "/drivers/message-services/alarm-router.html#config";
char const* const ReportHelp = "/drivers/message-services/text-report.html#config";

// A fixed set of property values, given to an enable expression in place of a real tag's
// configuration.
class Values : public CPropertyCollection {
public:
    explicit Values(std::map<std::string, CValue> values) : m_Values(std::move(values)) {}
    // A name that is not in the map returns false and leaves the caller's value as it was.
    bool LookupPropertyValue(std::string const& name, CValue& value) const override
    {
        auto const found = m_Values.find(name);
        if (found == m_Values.end())
            return false;
        value = found->second;
        return true;
    }

private:
    std::map<std::string, CValue> m_Values;
};

} // namespace

TEST(MessageServicesRegistration, TagTypes)
{
    // The expected registration of one tag type. The base and the driver are kept as references to
    // the registered objects, not as names.
    struct Row {
        char const* name;
        unsigned int version;
        MetadataTagType const& base;
        // True for the three types that a configuration can create; the data types expect no
        // driver.
        bool driver;
        unsigned int description;
        char const* help;
        unsigned int flags;
        int icon; // -1: not creatable
        char const* dataType;
    };
    char const* const connectorHelp = "/drivers/message-services/smtp-connector.html";
    char const* const routerHelp = "/drivers/message-services/alarm-router.html";
    char const* const reportHelp = "/drivers/message-services/text-report.html";
    // Each creatable type follows its run-time data type and names it in the last column, while
    // the data types have null there.
    std::vector<Row> const rows = {
        {"SMTPConnectorData", 100, MetadataTagChannelActiveData(), false, 102, connectorHelp, 0, -1, nullptr},
        {"MsgServicesSMTPConnector", 323, MetadataTagChannelActive(), true, 102, connectorHelp, 1, 15,
         "SMTPConnectorData"},
        {"MsgServicesAlarmRouterData", 100, MetadataTagBaseData(), false, 104, routerHelp, 0, -1, nullptr},
        {"MsgServicesAlarmRouter", 326, MetadataTagBase(), true, 104, routerHelp, 1, 26, "MsgServicesAlarmRouterData"},
        {"MsgServicesTextReportData", 100, MetadataTagBaseData(), false, 103, reportHelp, 0, -1, nullptr},
        {"MsgServicesTextReport", 323, MetadataTagBase(), true, 103, reportHelp, 0x2001, 13,
         "MsgServicesTextReportData"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        MetadataTagType const& type = ZVTestTagType(row.name);
        EXPECT_EQ(&type.GetModule(), &g_MessageServicesModule);
        // The null dataType of the data rows must not reach the name comparison below, so that
        // comparison depends on the helper's result.
        if (ZVExpectTagType(type, row.version, row.base, row.driver ? &MessageServicesDriver() : nullptr,
                            row.description, row.help, row.flags, row.icon)) {
            ASSERT_NE(type.GetRuntimeDataType(false), nullptr);
            EXPECT_EQ(type.GetRuntimeDataType(false)->GetTypeName(), row.dataType);
        }
    }
    // The accessor functions and the lookup by name must lead to the same object, hence the
    // comparison of addresses.
    EXPECT_EQ(&MetadataMsgServicesTagSMTPConnector(), &ZVTestTagType("MsgServicesSMTPConnector"));
    EXPECT_EQ(&MetadataMsgServicesTagSMTPConnectorData(), &ZVTestTagType("SMTPConnectorData"));
}

TEST(MessageServicesRegistration, ConfigurationProperties)
{
    // The user name and password came with version 324, one later than the rest, so the size table
    // further down starts this type at 324.
    ExpectProperties(ZVTestTagType("MsgServicesSMTPConnector"),
                     {
                         {"HostName", 323, 110, 5860, 0x411, "", ""},
                         {"PortNumber", 323, 110, 5861, 0x411, "", "25"},
                         {"FromAddress", 323, 110, 5862, 0x8000411, "", ""},
                         {"InactivityTimeout", 323, 110, 5863, 0x1, "", "T#2500ms"},
                         {"UserName", 324, 113, 5877, 0x411, "", ""},
                         {"Password", 324, 113, 5878, 0x411, "", ""},
                     });
    ExpectProperties(ZVTestTagType("MsgServicesAlarmRouter"),
                     {
                         {"ScanInterval", 326, 116, 5844, 0x1, RouterHelp, "T#5000ms"},
                         {"ScanOffset", 326, 116, 5845, 0x1, RouterHelp, "T#0ms"},
                         {"AlarmArea1", 326, 115, 5830, 0x11, "", ""},
                         {"AlarmArea2", 326, 115, 5831, 0x11, "", ""},
                         {"AlarmArea3", 326, 115, 5832, 0x11, "", ""},
                         {"AlarmArea4", 326, 115, 5833, 0x11, "", ""},
                         {"MinSeverity", 326, 115, 5834, 0x1, "", "1"},
                         {"MaxSeverity", 326, 115, 5835, 0x1, "", "1000"},
                         {"Condition", 326, 118, 5846, 0x1, "", "0"},
                         {"ConditionPersistence", 326, 118, 5847, 0x1, "", "T#60000ms"},
                         {"SendWhenConditionNotMet", 326, 118, 5848, 0x1, RouterHelp, "FALSE"},
                         {"SendWhileConditionMet", 326, 118, 5849, 0x1, RouterHelp, "FALSE"},
                         {"EmailAddress", 326, 117, 5842, 0x10000011, RouterHelp, ""},
                         {"EmailSMTPConnector", 326, 117, 5843, 0x11, "", ""},
                         {"EmailSubject", 323, 117, 5836, 0x11, RouterHelp, "Velmarck SCADA Alarm Message"},
                     });
    // The seven properties up to MQTTTopicName exist by version 325, and the four upload
    // properties start at 339. The tests of record sizes and of reading by version rely on this
    // step between 338 and 339.
    ExpectProperties(ZVTestTagType("MsgServicesTextReport"),
                     {
                         {"RunInterval", 323, 111, 5870, 0x1, ReportHelp, "T#36000000ms"},
                         {"RunOffset", 323, 111, 5871, 0x1, ReportHelp, "T#0ms"},
                         {"EmailAddress", 323, 112, 5872, 0x10000011, ReportHelp, ""},
                         {"EmailSMTPConnector", 323, 112, 5873, 0x11, "", ""},
                         {"EmailSubject", 323, 112, 5874, 0x11, ReportHelp, "Velmarck SCADA Report"},
                         {"MQTTConnection", 325, 114, 5884, 0x11, "", ""},
                         {"MQTTTopicName", 325, 114, 5885, 0x11, "", ""},
                         {"UploadURL", 339, 119, 5888, 0x11, "", ""},
                         {"UploadURLOptions", 339, 119, 5889, 0x11, "", ""},
                         {"UploadURLUserName", 339, 119, 5892, 0x11, "", ""},
                         {"UploadURLPassword", 339, 119, 5893, 0x11, "", ""},
                     });
}

TEST(MessageServicesRegistration, RuntimeDataProperties)
{
    // All run-time properties have version 100 and the shared group, written as 0.
    ExpectProperties(ZVTestTagType("SMTPConnectorData"), {
                                                    {"MessagesSent", 100, 0, 5881, 0xC, "", "0"},
                                                    {"MessagesRejected", 100, 0, 5882, 0xC, "", "0"},
                                                    {"SMTPAuthMethod", 100, 0, 5879, 0xC, "", ""},
                                                });
    ExpectProperties(ZVTestTagType("MsgServicesAlarmRouterData"), {
                                                             {"MonitoredAlarmCount", 100, 0, 5850, 0xC, "", "0"},
                                                             {"ConditionNotMetCount", 100, 0, 5854, 0xC, "", "0"},
                                                             {"ConditionPendingCount", 100, 0, 5855, 0xC, "", "0"},
                                                             {"ConditionMetCount", 100, 0, 5856, 0xC, "", "0"},
                                                             {"EmailSendCount", 100, 0, 5853, 0xC, "", "0"},
                                                             {"EmailSendState", 100, 0, 5851, 0xC, "", "0"},
                                                             {"EmailSendStateDescription", 100, 0, 5852, 0xC, "", ""},
                                                         });
    // ReportStatusCode and RunCount have one flag bit more than the others: 0x10C against 0xC.
    ExpectProperties(ZVTestTagType("MsgServicesTextReportData"),
                     {
                         {"ReportStatusCode", 100, 0, 5867, 0x10C, "", "0"},
                         {"ReportStatus", 100, 0, 5869, 0xC, "", ""},
                         {"RunCount", 100, 0, 5883, 0x10C, "", "0"},
                         {"EmailSendState", 100, 0, 5875, 0xC, "", "0"},
                         {"EmailSendStateDescription", 100, 0, 5876, 0xC, "", ""},
                         {"MQTTPublishState", 100, 0, 5886, 0xC, "", "0"},
                         {"MQTTPublishStateDescription", 100, 0, 5887, 0xC, "", ""},
                         {"UploadURLState", 100, 0, 5890, 0xC, "", "0"},
                         {"UploadURLStateDescription", 100, 0, 5891, 0xC, "", ""},
                     });
    struct Timer {
        char const* type;
        char const* name;
    };
    // The connector's data type is left out here; the other two are expected to have exactly one
    // timer each.
    for (Timer const timer : {Timer{"MsgServicesAlarmRouterData", "ScanTimer"}, Timer{"MsgServicesTextReportData",
                                                                                     "RunTimer"}}) {
        SCOPED_TRACE(timer.name);
        auto const& timers = ZVTestTagType(timer.type).GetTimers();
        // Has to stop the test when it fails, because the lines below read the first element.
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0]->GetName(), timer.name);
        EXPECT_EQ(timers[0]->GetVersion(), 100u);
        EXPECT_EQ(timers[0]->GetOptions(), 1);
    }
}

TEST(MessageServicesRegistration, GroupsAndTextsOfTheModule)
{
    // Maps a group's name id to its place in the display order. Orders need to differ only within
    // a type: 113, 116 and 111 all have 11, but belong to the connector, the router and the
    // report.
    std::map<unsigned int, int> const orders = {{110, 10}, {113, 11}, {116, 11}, {115, 12}, {118, 13},
                                                {117, 14}, {111, 11}, {112, 12}, {114, 13}, {119, 14}};
    CZVLocale const english;
    for (char const* name : {"MsgServicesSMTPConnector", "MsgServicesAlarmRouter", "MsgServicesTextReport",
                             "SMTPConnectorData", "MsgServicesAlarmRouterData", "MsgServicesTextReportData"}) {
        MetadataTagType const& type = ZVTestTagType(name);
        std::string text;
        // Here and in the loop below only the presence of a text is checked; the wording is
        // sampled at the end of the test.
        EXPECT_TRUE(g_MessageServicesModule.LoadResourceString(english, type.GetDescriptionId(), text)) << name;
        for (CZVObjPropertyType const* property : type.GetProperties()) {
            SCOPED_TRACE(property->GetName());
            EXPECT_TRUE(g_MessageServicesModule.LoadResourceString(english, property->GetDescResourceId(), text));
            CZVObjPropertyGroup const* group = property->GetGroup();
            // The shared group is skipped, as it is not one of this module's groups and has no
            // entry in the map.
            if (group != &g_PropGroupData) {
                // A group id missing from the map makes at() throw, which fails the test, so a new
                // group needs an entry above.
                EXPECT_EQ(group->GetOrder(), orders.at(group->GetGroupNameResourceId()));
                EXPECT_EQ(group->GetFlags(), 0);
                EXPECT_TRUE(g_MessageServicesModule.LoadResourceString(english, group->GetGroupNameResourceId(), text));
            }
        }
    }
    std::string text;
    ASSERT_TRUE(g_MessageServicesModule.LoadResourceString(english, 5878, text));
    EXPECT_EQ(text, "The password of the user which is used to log in to the SMPT server.");
    // The answer that SendMessageTo gives when the recipient list holds no address.
    ASSERT_TRUE(g_MessageServicesModule.LoadResourceString(english, 786, text));
    EXPECT_EQ(text, "No recipients in the 'TO' Address List.");
}

TEST(MessageServicesRegistration, RouterCondition)
{
    // Null when the property is missing and also when it is not an enumeration.
    auto const* condition =
        dynamic_cast<CZVObjPropertyTypeEnum const*>(ZVTestTagType("MsgServicesAlarmRouter").FindProperty("Condition"));
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GetElementaryType(), ET_USINT);
    // The position in this list is the stored value: 0 is the strictest condition and 4 is "None".
    std::vector<std::string> const texts = {"Enabled, Active, Not Acknowledged", "Enabled, Not Acknowledged",
                                            "Enabled, Active", "Enabled", "None"};
    ASSERT_EQ(condition->GetOptionCount(), 5);
    for (int i = 0; i < 5; ++i) {
        // The text ids must be consecutive, from 149 for value 0 to 153 for value 4.
        EXPECT_EQ(condition->GetOptionIds()[i], 149u + i);
        std::string text;
        condition->LookupOptionString(CZVLocale(), i, text);
        EXPECT_EQ(text, texts[i]);
    }

    // The persistence is only editable while a condition applies.
    CPropertyEnableExpr enable;
    COutputLogToString parseLog;
    // The expression is parsed once and then evaluated for each of the five values.
    ASSERT_TRUE(enable.ParseEnableExpr(
        ZVTestTagType("MsgServicesAlarmRouter").FindProperty("ConditionPersistence")->GetEnableExpression(), &parseLog));
    for (uint8_t value = 0; value <= 4; ++value) {
        SCOPED_TRACE(int(value));
        CValue result;
        CErrorLogToMessageList errors;
        // Only Condition is supplied. An expression that asked for another property would get
        // false from LookupPropertyValue.
        ASSERT_TRUE(enable.EvaluateEnableExpr(Values({{"Condition", CValue(unsigned(value), ET_USINT)}}), result,
                                              errors));
        // Values 0 to 3 enable the persistence, and 4, "None", disables it.
        EXPECT_EQ(result.GetBool(), value < 4);
    }
}

TEST(MessageServicesRegistration, CommandsFilesAndBindings)
{
    // Lists only the commands the type adds itself. ResetStatistics also works on a connector but
    // is not counted here.
    auto const& connectorCommands = ZVTestTagType("MsgServicesSMTPConnector").GetOwnTagCommands();
    ASSERT_EQ(connectorCommands.size(), 1u);
    CMetadataTagCommand const& send = *connectorCommands[0];
    EXPECT_EQ(send.GetName(), "SendMessageTo");
    EXPECT_EQ(send.GetAccessRight(), 255u);
    EXPECT_EQ(send.GetDisplayId(), 120u);
    ASSERT_EQ(send.GetArguments().size(), 3u);
    // The order is part of the command's interface, because callers pass the values by position.
    std::vector<std::string> const names = {"To", "Subject", "Message"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(send.GetArguments()[i].m_pName, names[i]);
        EXPECT_EQ(send.GetArguments()[i].m_Type, ET_WSTRING);
        // Only the last argument, Message, has the option word 1.
        EXPECT_EQ(send.GetArguments()[i].m_OptionWord, i == 2 ? 1 : 0);
    }

    MetadataTagType const& report = ZVTestTagType("MsgServicesTextReport");
    ASSERT_EQ(report.GetOwnTagCommands().size(), 1u);
    EXPECT_EQ(report.GetOwnTagCommands()[0]->GetName(), "Run");
    EXPECT_EQ(report.GetOwnTagCommands()[0]->GetAccessRight(), 255u);
    EXPECT_EQ(report.GetOwnTagCommands()[0]->GetDisplayId(), 121u);
    EXPECT_TRUE(report.GetOwnTagCommands()[0]->GetArguments().empty());

    struct File {
        char const* name;
        unsigned int mode, version, flags, description;
    };
    // Clients open these files by name: the template is written to the first, and a run leaves its
    // output in "Text". The comparison goes by index, so the order matters too.
    std::vector<File> const files = {{"ReportTemplate", 0, 323, 0x90036, 5864},
                                     {"Debug", 1, 323, 0, 5865},
                                     {"Text", 0, 323, 27, 5866}};
    ASSERT_EQ(report.GetTagFiles().size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        CMetadataTagFile const& file = *report.GetTagFiles()[i];
        EXPECT_EQ(file.GetName(), files[i].name);
        EXPECT_EQ(file.GetStringLengthMode(), files[i].mode);
        EXPECT_EQ(file.GetVersion(), files[i].version);
        EXPECT_EQ(file.GetFlags(), files[i].flags);
        EXPECT_EQ(file.GetDescriptionId(), files[i].description);
    }

    ASSERT_NE(report.GetBindingOptions(), nullptr);
    CTagGraphicBindingOptions options;
    // Asks for the options of a tag with the full name "Plant.Daily" and the short name "Daily".
    // The bindings checked below must use the full name.
    report.GetBindingOptions()->GetBindingOptions(CZVLocale(), 0, "Plant.Daily", "Daily", nullptr, options);
    // Ensures that there is an option 0 before the lookup result is dereferenced.
    ASSERT_EQ(options.GetCount(), 1u);
    CTagGraphicBindingOption const& option = *options.LookupBindingOption(0);
    EXPECT_EQ(option.GetName(), "Link to Report Output");
    EXPECT_EQ(option.GetBindingType(), BindingTypeText);
    EXPECT_EQ(option.GetEstimatedTextLength(), 12u);
    ASSERT_EQ(option.GetPropertyBindings().size(), 3u);
    EXPECT_EQ(option.GetPropertyBindings()[0].m_Property, "Text");
    EXPECT_EQ(option.GetPropertyBindings()[0].m_Binding, "Plant.Daily");
    EXPECT_EQ(option.GetPropertyBindings()[1].m_Property, "TextUnderline");
    EXPECT_EQ(option.GetPropertyBindings()[1].m_Binding, "True");
    EXPECT_EQ(option.GetPropertyBindings()[2].m_Property, "ActionButtonUp");
    // The binding is an expression, so the tag name and the file name stand in it as quoted
    // strings.
    EXPECT_EQ(option.GetPropertyBindings()[2].m_Binding, "OpenTagFile( \"Plant.Daily\", \"Text\" )");
}

TEST(MessageServicesRegistration, RecordSizes)
{
    // The connector's run-time record contains the active channel's data, so its expected size is
    // this amount plus 42 of its own.
    unsigned int const channelData = CBaseTagChannelActive::GetTagChannelActiveDataSize();
    struct Row {
        char const* type;
        unsigned int version;
        unsigned int configuration; // after the base configuration
        unsigned int data;
    };
    // The channel's size includes the base configuration of every tag, which the rows leave out.
    // Subtracting it gives the channel's own share for that version.
    auto channel = [](unsigned int version) {
        return CBaseTagChannelActive::GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version);
    };
    // The report's 56 bytes are seven properties of 8 each, and the four upload properties add 32,
    // which makes 88 from version 339. The rows for 378 show that later versions add nothing. The
    // router's 87 is no multiple of 8 because it also has narrower fields, such as the one-byte
    // Condition. The run-time sizes stay the same across the versions listed.
    std::vector<Row> const rows = {
        {"MsgServicesSMTPConnector", 324, channel(324) + 48, channelData + 42},
        {"MsgServicesSMTPConnector", 378, channel(378) + 48, channelData + 42},
        {"MsgServicesAlarmRouter", 326, 87, 169},
        {"MsgServicesAlarmRouter", 378, 87, 169},
        {"MsgServicesTextReport", 325, 56, 573},
        {"MsgServicesTextReport", 338, 56, 573},
        {"MsgServicesTextReport", 339, 88, 573},
        {"MsgServicesTextReport", 378, 88, 573},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.version));
        MetadataTagType const& type = ZVTestTagType(row.type);
        unsigned int configuration = 0;
        unsigned int data = 0;
        // Fills in both sizes. The configuration size comes without the base part, which is why
        // the check against the memory layout adds it.
        type.GetCreatable()->GetSizes(row.version, configuration, data);
        EXPECT_EQ(configuration, row.configuration);
        EXPECT_EQ(data, row.data);
        // The blocks the kit lays out from the registered properties agree.
        EXPECT_EQ(MetadataTagMemoryLayout(row.version, type).GetTotalSize(),
                  GetSizeOfTagBaseConfigStr(row.version) + configuration);
        // Unlike the configuration, the run-time block is compared without adding a base part.
        EXPECT_EQ(MetadataTagDataLayout(row.version, *type.GetRuntimeDataType(false)).GetTotalSize(), data);
    }
}

TEST(MessageServicesRegistration, RecordsReadByVersion)
{
    MetadataTagType const& report = ZVTestTagType("MsgServicesTextReport");
    // The same values go into both versions of the record, including the upload properties that
    // version 338 does not have.
    std::map<std::string, CValue> const values = {
        {"EmailSubject", CValue(std::string("Daily"))}, {"MQTTTopicName", CValue(std::string("plant/daily"))},
        {"UploadURL", CValue(std::string("https://x.example/up"))}, {"UploadURLUserName", CValue(std::string("u"))}};
    TagConfiguration const old = BuildTagConfiguration(MetadataTagMemoryLayout(338, report), 0, values);
    // Shows that the upload values got no room in the old record: it ends after the 56 bytes of
    // the seven older properties.
    EXPECT_EQ(old.GetSize(), GetSizeOfTagBaseConfigStr(338) + 56);
    MsgServicesTagTextReport::Settings const before = MsgServicesTagTextReport::ReadSettings(old);
    EXPECT_EQ(before.m_EmailSubject, "Daily");
    EXPECT_EQ(before.m_MQTTTopicName, "plant/daily");
    EXPECT_EQ(before.m_RunIntervalMS, 36000000);
    // The reader has to go by the record's version. In a 338 record the upload fields would lie
    // past the end, so they must come back empty instead of being read.
    EXPECT_EQ(before.m_UploadURL, "");
    EXPECT_EQ(before.m_UploadURLUserName, "");
    // Version 339 is the first with the upload properties, so the same values now come through.
    TagConfiguration const current = BuildTagConfiguration(MetadataTagMemoryLayout(339, report), 0, values);
    MsgServicesTagTextReport::Settings const after = MsgServicesTagTextReport::ReadSettings(current);
    EXPECT_EQ(after.m_UploadURL, "https://x.example/up");
    EXPECT_EQ(after.m_UploadURLUserName, "u");

    // The record is a temporary that is gone after this statement, so the settings must hold their
    // own copies for the checks below to work.
    MsgServicesAlarmRouter::Settings const router = MsgServicesAlarmRouter::ReadSettings(
        BuildTagConfiguration(MetadataTagMemoryLayout(378, ZVTestTagType("MsgServicesAlarmRouter")), 0,
                              {{"AlarmArea3", CValue(std::string("Plant.Pumps"))},
                               {"Condition", CValue(3u, ET_USINT)},
                               {"SendWhileConditionMet", CValue(true)},
                               {"MaxSeverity", CValue(static_cast<unsigned short>(700))}}));
    // Not among the given values, so the record holds the registered default, T#5000ms.
    EXPECT_EQ(router.m_ScanIntervalMS, 5000);
    // The properties are numbered from 1 and the array from 0, so AlarmArea3 is found at index 2,
    // and the areas not given stay empty.
    EXPECT_EQ(router.m_AlarmAreas[2], "Plant.Pumps");
    EXPECT_EQ(router.m_AlarmAreas[0], "");
    EXPECT_EQ(router.m_MinSeverity, 1);
    EXPECT_EQ(router.m_MaxSeverity, 700);
    EXPECT_EQ(router.m_Condition, 3);
    EXPECT_EQ(router.m_ConditionPersistenceMS, 60000);
    EXPECT_FALSE(router.m_bSendWhenConditionNotMet);
    EXPECT_TRUE(router.m_bSendWhileConditionMet);
    EXPECT_EQ(router.m_EmailSubject, "Velmarck SCADA Alarm Message");

    // Only the host name is given; the port and the time-out must come from the defaults that were
    // laid into the record.
    MsgServicesTagSMTPConnector::Settings const connector = MsgServicesTagSMTPConnector::ReadSettings(
        BuildTagConfiguration(MetadataTagMemoryLayout(378, ZVTestTagType("MsgServicesSMTPConnector")), 0,
                              {{"HostName", CValue(std::string("mail.example.com"))}}));
    EXPECT_EQ(connector.m_HostName, "mail.example.com");
    EXPECT_EQ(connector.m_PortNumber, "25");
    EXPECT_EQ(connector.m_InactivityTimeoutMS, 2500);
}

TEST(MessageServicesRegistration, PluginEntry)
{
    // Loaded by name the way the server loads a plug-in.
    CDriverManager manager;
    COutputLogToString log;
    ASSERT_TRUE(manager.LoadDriverPlugin("drv_messaging", log)) << log.GetOutputLog();
    CDriverType const* loaded = manager.FindDriverType("MessageServices");
    ASSERT_NE(loaded, nullptr);
    // Comparing addresses shows that loading by name did not bring a second copy of the driver
    // into the process.
    EXPECT_EQ(loaded, &MessageServicesDriver());
    EXPECT_EQ(loaded->GetDisplayName(), "Message Services");
    EXPECT_EQ(loaded->GetOptions(), 0);
    EXPECT_EQ(&loaded->GetModule(), &g_MessageServicesModule);

    // With RTLD_NOLOAD the call returns a handle only if the library is already in the process and
    // never loads it, so a null here means that the plug-in was not loaded under this file name.
    void* library = dlopen("libdrv_messaging.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    // dlsym returns an untyped pointer, so the signature written here must match the exported
    // function; the compiler cannot check it.
    auto const entry = reinterpret_cast<CDriverType* (*)()>(dlsym(library, "ZVGetDriverType"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), loaded);
    // Repeated calls must give the same object, not a new driver each time.
    EXPECT_EQ(entry(), entry());
    // Gives back only the reference that dlopen added above.
    dlclose(library);
}

} // namespace ZV_TEST_FILE_ID
