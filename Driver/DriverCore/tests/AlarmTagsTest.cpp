#include "AlarmTags.h"

#include "BaseTagDataPoint.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "ColourValue.h"
#include "ConfigurationLock.h"
#include "CoreModule.h"
#include "DriverCore.h"
#include "DriverInstance.h"
#include "DriverTask.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "RootTag.h"
#include "StringFromAlarmState.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagStatusReport.h"
#include "Value.h"
#include "ZVAlarmData.h"
#include "ZVLocale.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVColourRGB.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// An analog data point that names a parent ("Link") no tag answers: it is
// an orphan, so not active as an alarm source.
MetadataTagType g_OrphanPoint(g_CoreModule, "TestAlarmOrphanPoint", 100, MetadataTagDataPointAnalog(), nullptr, 152,
                              nullptr, 0);
CZVObjPropertyTypeRef g_OrphanPointLink(g_OrphanPoint, "Link", 100, nullptr, 5117, 0x201, "TagFolder");

class OrphanPoint : public CBaseTagDataPointAnalog {
public:
    explicit OrphanPoint(TagCreationContext& context) : CBaseTagDataPointAnalog(context, 0) {}
    MetadataTagType const& GetMetadataTagType() const override { return g_OrphanPoint; }
};

using Values = std::map<std::string, CValue>;

// The record of the alarm as it reached the tag database's block.
ZVAlarmData Record(CTagDataMemoryBlock const& block, unsigned offset)
{
    ZVAlarmData record;
    std::vector<uint8_t> const bytes = block.GetData();
    EXPECT_TRUE(record.Read(bytes, offset));
    return record;
}

// Tags of a collection without tasks: a source's change reaches its alarm
// at once, through the collection's dependants.
class AlarmTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (unsigned band = 0; band < 4; ++band) {
            m_Config.m_AlarmColours[band].m_Active = CColourValue(ZVColourRGB(0, 0, 0x10 * static_cast<int>(band + 1)));
            m_Config.m_AlarmColours[band].m_Cleared = CColourValue(ZVColourRGB(0x10 * static_cast<int>(band + 1), 0, 0));
        }
        m_Collection.SetTagDatabaseConfig(&m_Config);
    }

    // Adds a tag of the type with the configuration values at version.
    template <class Tag>
    Tag* Add(MetadataTagType const& type, char const* name, Values const& values = {}, unsigned version = 378)
    {
        TagCreationContext context{m_Collection, type, name};
        unsigned configuration = 0;
        unsigned data = GetTagAnalogDataSize();
        if (type.GetCreatable() != nullptr)
            type.GetCreatable()->GetSizes(version, configuration, data);
        m_Blocks.push_back(std::make_unique<CTagDataMemoryBlock>(data));
        context.m_pData = m_Blocks.back().get();
        CBaseTag* tag = &type == &g_OrphanPoint ? new OrphanPoint(context) : type.GetCreatable()->CreateTag(context);
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        m_Collection.AddNewDriverTag(m_pInstance, tag, TagConfigChangeStartup,
                                     BuildTagConfiguration(MetadataTagMemoryLayout(version, type), 0, values));
        m_Collection.ProcessPostConfigurationChangeSet(TagConfigChangeStartup);
        return dynamic_cast<Tag*>(tag);
    }
    CAlarmTagAnalogLevel* Analog(Values values = {}, unsigned version = 378)
    {
        m_pSource = Add<CBaseTagDataPointAnalog>(*MetadataTagType::FindTagType("InternalAnalog"), "Plant.Level");
        values.emplace("SourceTag", CValue("Plant.Level", ET_WSTRING));
        return Add<CAlarmTagAnalogLevel>(g_AlarmTagAnalogLevel, "Plant.LevelAlarm", values, version);
    }
    CAlarmTagDigital* Digital(Values values = {}, char const* sourceType = "InternalDigital")
    {
        m_pSourceTag = Add<CBaseTagDataPoint>(*MetadataTagType::FindTagType(sourceType), "Plant.Trip");
        values.emplace("SourceTag", CValue("Plant.Trip", ET_WSTRING));
        return Add<CAlarmTagDigital>(g_AlarmTagDigital, "Plant.TripAlarm", values);
    }
    // A new value of the source, handed on as its task hands it on.
    void Write(double value, uint16_t quality = 192, int64_t timeMS = 1000)
    {
        m_pSource->SetVQT(true, value, quality, CZVTimestamp(timeMS * 10000));
        m_pSource->SyncTagDatabaseFromLocalCache();
    }
    template <class Source, typename T> void WriteTo(T value, uint16_t quality = 192, int64_t timeMS = 1000)
    {
        auto* source = dynamic_cast<Source*>(m_pSourceTag);
        ASSERT_NE(source, nullptr);
        source->SetVQT(true, value, quality, CZVTimestamp(timeMS * 10000));
        source->SyncTagDatabaseFromLocalCache();
    }
    void Reconfigure(CBaseTag& tag, Values const& values, unsigned version = 378)
    {
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        tag.ChangeConfiguration(TagConfigChangeClientEdit,
                                BuildTagConfiguration(MetadataTagMemoryLayout(version, tag.GetMetadataTagType()), 0,
                                                      values));
        tag.SyncTagDatabaseFromLocalCache();
    }
    ZVAlarmData AnalogRecord() const { return Record(*m_Blocks.at(1), CAlarmTagAnalogLevel::AlarmDataOffset); }
    ZVAlarmData DigitalRecord() const { return Record(*m_Blocks.at(1), CAlarmTagDigital::AlarmDataOffset); }

    CRecordingCollection m_Collection;
    TagDatabaseGlobalConfig m_Config;
    std::vector<std::unique_ptr<CTagDataMemoryBlock>> m_Blocks;
    CBaseTagDataPointAnalog* m_pSource = nullptr;
    CBaseTagDataPoint* m_pSourceTag = nullptr;
    // The driver instance new tags run on (null: none, no task).
    CDriverInstance* m_pInstance = nullptr;
};

TEST_F(AlarmTagsTest, AnalogLevelsFollowLimitsAndDeadbands)
{
    struct Step {
        double value;
        uint8_t level;
        uint8_t subIndex;   // in the record: sub-condition + 1, 0 when none
        uint16_t severity;
        char const* message;
        uint8_t state;
    };
    struct Case {
        char const* name;
        Values configuration;
        unsigned version;
        std::vector<Step> steps;
    };
    std::vector<Case> const cases = {
        {"defaults",
         {},
         378,
         {{85, 1, 1, 500, "High", 3}, {79.5, 1, 1, 500, "High", 3}, {78.9, 0, 0, 500, "High", 1}}},
        {"high-high on",
         {{"HighHighSeverity", CValue(uint16_t(700))}},
         378,
         {{95, 3, 3, 700, "High-High", 3},
          {89.5, 3, 3, 700, "High-High", 3},
          {85, 1, 1, 500, "High", 3},
          {95, 3, 3, 700, "High-High", 3},
          {79.5, 0, 0, 500, "High-High", 1}}},
        {"low side",
         {{"LowLowSeverity", CValue(uint16_t(700))}, {"LowMessage", CValue("Tank low", ET_WSTRING)}},
         378,
         {{5, 4, 4, 700, "Low-Low", 3},
          {10.5, 4, 4, 700, "Low-Low", 3},
          {15, 2, 2, 500, "Tank low", 3},
          {20.5, 2, 2, 500, "Tank low", 3},
          {5, 4, 4, 700, "Low-Low", 3},
          {20.5, 0, 0, 500, "Low-Low", 1}}},
        {"a limit at severity 0 is off",
         {{"HighSeverity", CValue(uint16_t(0))}},
         378,
         {{85, 0, 0, 500, "", 5}, {15, 2, 2, 500, "Low", 3}}},
        {"version 311 has no high-high",
         {{"HighHighSeverity", CValue(uint16_t(700))}, {"LowLowSeverity", CValue(uint16_t(700))}},
         311,
         {{95, 1, 1, 500, "High", 3}, {5, 2, 2, 500, "Low", 3}}},
        {"version 325 keeps the normal severity",
         {{"NormalSeverity", CValue(uint16_t(900))}},
         325,
         {{85, 1, 1, 500, "High", 3}, {50, 0, 0, 500, "High", 1}}},
        {"version 326 reads the normal severity",
         {{"NormalSeverity", CValue(uint16_t(900))}},
         326,
         {{85, 1, 1, 500, "High", 3}, {50, 0, 0, 900, "High", 1}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_Blocks.clear();
        CAlarmTagAnalogLevel* alarm = Analog(c.configuration, c.version);
        ASSERT_NE(alarm, nullptr);
        int64_t time = 1000;
        for (Step const& s : c.steps) {
            SCOPED_TRACE(s.value);
            Write(s.value, 192, time += 1000);
            ZVAlarmData const record = AnalogRecord();
            EXPECT_EQ(alarm->GetLevel(), s.level);
            EXPECT_EQ(m_Blocks.at(1)->GetData().at(18), s.level);
            EXPECT_EQ(record.m_SubConditionIndex, s.subIndex);
            EXPECT_EQ(record.m_Severity, s.severity);
            EXPECT_EQ(record.GetMessageText(), s.message);
            EXPECT_EQ(record.m_NewState, s.state);
        }
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        m_Collection.DeleteAllDriverTags();
    }
}

TEST_F(AlarmTagsTest, NormalSeverityFromVersion326IsTheConditionsAtOnce)
{
    CAlarmTagAnalogLevel* alarm = Analog({{"NormalSeverity", CValue(uint16_t(900))}}, 326);
    EXPECT_EQ(alarm->GetCondition().GetSeverity(), 900);
    alarm->SyncTagDatabaseFromLocalCache();
    EXPECT_EQ(AnalogRecord().m_Severity, 900);
}

TEST_F(AlarmTagsTest, AnEqualLevelOnlyRefreshesTheQuality)
{
    Analog();
    Write(85, 192, 2000);
    Write(86, 64, 3000);
    ZVAlarmData const record = AnalogRecord();
    EXPECT_EQ(record.m_Quality, 64);
    EXPECT_EQ(record.m_UpdateTime, 2000);
    EXPECT_EQ(record.m_SequenceNumber, 1u);
    uint16_t quality = 0;
    std::vector<uint8_t> const block = m_Blocks.at(1)->GetData();
    std::memcpy(&quality, block.data() + 8, sizeof quality);
    EXPECT_EQ(quality, 64);
}

TEST_F(AlarmTagsTest, SourceProblemsRaiseConfigErrorAndUsableValuesEndIt)
{
    CAlarmTagAnalogLevel* alarm = Analog();
    Write(85);

    // Quality 0: nothing changes.
    Write(10, 0, 5000);
    EXPECT_EQ(alarm->GetLevel(), 1);
    EXPECT_EQ(alarm->GetSourceValue(), 85);
    EXPECT_EQ(AnalogRecord().m_UpdateTime, 1000);

    // A NaN does not clear the standing alarm: it is a configuration error.
    Write(std::numeric_limits<double>::quiet_NaN());
    ZVAlarmData record = AnalogRecord();
    EXPECT_EQ(record.m_SubConditionIndex, 5);
    EXPECT_EQ(record.m_Severity, 1000);
    EXPECT_EQ(record.m_Quality, 4);
    EXPECT_EQ(record.m_NewState, 3);
    std::string const message = record.GetMessageText();
    EXPECT_EQ(message.rfind("SourceTag value '", 0), 0u) << message;
    EXPECT_NE(message.find("', cannot convert to 'LREAL'"), std::string::npos) << message;
    EXPECT_EQ(alarm->GetLevel(), 1);

    // The same level as before the error: the error still ends.
    Write(85);
    record = AnalogRecord();
    EXPECT_EQ(record.m_SubConditionIndex, 1);
    EXPECT_EQ(record.m_Severity, 500);
    EXPECT_EQ(record.GetMessageText(), "High");
    EXPECT_EQ(record.m_Quality, 192);

    // The source goes: 901 as "ConfigError".
    {
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        m_Collection.DeleteDriverTag(m_pSource);
    }
    alarm->SyncTagDatabaseFromLocalCache();
    record = AnalogRecord();
    EXPECT_EQ(record.GetMessageText(), "Invalid SourceTag 'Plant.Level'");
    EXPECT_EQ(record.m_SubConditionIndex, 5);
    EXPECT_EQ(record.m_Severity, 1000);
    EXPECT_EQ(record.m_Quality, 4);
}

TEST_F(AlarmTagsTest, SourcesThatCannotServeRaiseTheirMessages)
{
    struct Case {
        char const* sourceType;
        Values source;
        char const* expected;
    } const cases[] = {
        {"TestAlarmOrphanPoint", {{"Link", CValue("Plant.Missing", ET_WSTRING)}},
         "Source tag 'Plant.Level', not active"},
        {"InternalString", {}, "SourceTag value '\"abc\"', cannot convert to 'LREAL'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sourceType);
        m_Blocks.clear();
        CBaseTagDataPoint* source =
            Add<CBaseTagDataPoint>(*MetadataTagType::FindTagType(c.sourceType), "Plant.Level", c.source);
        ASSERT_NE(source, nullptr);
        if (auto* text = dynamic_cast<CBaseTagDataPointString*>(source))
            text->SetVQT(true, "abc", 192, CZVTimestamp::UTCNow());
        else
            dynamic_cast<CBaseTagDataPointAnalog*>(source)->SetVQT(true, 85.0, 192, CZVTimestamp::UTCNow());
        Add<CAlarmTagAnalogLevel>(g_AlarmTagAnalogLevel, "Plant.LevelAlarm",
                                  {{"SourceTag", CValue("Plant.Level", ET_WSTRING)}});
        source->SyncTagDatabaseFromLocalCache();
        ZVAlarmData const record = AnalogRecord();
        EXPECT_EQ(record.GetMessageText(), c.expected);
        EXPECT_EQ(record.m_SubConditionIndex, 5);
        EXPECT_EQ(record.m_Quality, 4);
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        m_Collection.DeleteAllDriverTags();
    }
}

TEST_F(AlarmTagsTest, DigitalAlarmIsActiveWhileTheSourceEqualsAlarmState)
{
    struct Step {
        bool value;
        uint16_t quality;
        int64_t time;
        uint8_t state;
        int64_t updateTime;
    };
    struct Case {
        bool alarmState;
        std::vector<Step> steps;
    } const cases[] = {
        {true, {{false, 192, 1000, 5, 1000}, {true, 192, 2000, 3, 2000}, {false, 192, 3000, 1, 3000}}},
        {false, {{true, 192, 1000, 5, 1000}, {false, 192, 2000, 3, 2000}, {true, 192, 3000, 1, 3000}}},
        // A change of quality alone sets the condition again.
        {true, {{true, 192, 1000, 3, 1000}, {true, 64, 2000, 3, 2000}, {true, 0, 3000, 3, 2000}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.alarmState);
        m_Blocks.clear();
        Digital({{"AlarmState", CValue(c.alarmState)}, {"AlarmMessage", CValue("Pump tripped", ET_WSTRING)}});
        for (Step const& s : c.steps) {
            SCOPED_TRACE(s.time);
            WriteTo<CBaseTagDataPointDigital>(s.value, s.quality, s.time);
            ZVAlarmData const record = DigitalRecord();
            EXPECT_EQ(record.m_NewState, s.state);
            EXPECT_EQ(record.m_UpdateTime, s.updateTime);
            if (s.state == 3)
                EXPECT_EQ(record.GetMessageText(), "Pump tripped");
            EXPECT_EQ(m_Blocks.at(1)->GetData().at(10), s.quality != 0 ? int(s.value) : int(c.steps.front().value));
        }
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        m_Collection.DeleteAllDriverTags();
    }
}

TEST_F(AlarmTagsTest, DigitalConfigurationErrorsKeepTheConfiguredSeverity)
{
    Digital({{"AlarmSeverity", CValue(uint16_t(300))}}, "InternalString");
    WriteTo<CBaseTagDataPointString>(std::string("maybe"));
    ZVAlarmData const record = DigitalRecord();
    EXPECT_EQ(record.GetMessageText(), "SourceTag value 'maybe', cannot convert to 'BOOL'");
    EXPECT_EQ(record.m_SubConditionIndex, 2);
    EXPECT_EQ(record.m_Severity, 300);
    EXPECT_EQ(record.m_Quality, 4);
}

TEST_F(AlarmTagsTest, AnUnchangedDigitalConfigurationSetsTheConditionWithTheSourcesTime)
{
    Values const configuration = {{"SourceTag", CValue("Plant.Trip", ET_WSTRING)}};
    CAlarmTagDigital* alarm = Digital();
    WriteTo<CBaseTagDataPointDigital>(true, 192, 1000);
    // The source's time moves without telling the alarm.
    dynamic_cast<CBaseTagDataPointDigital*>(m_pSourceTag)->SetVQT(true, true, 192, CZVTimestamp(int64_t(4000) * 10000));
    Reconfigure(*alarm, configuration);
    ZVAlarmData record = DigitalRecord();
    EXPECT_EQ(record.m_NewState, 3);
    EXPECT_EQ(record.m_UpdateTime, 4000);
    EXPECT_EQ(record.m_SequenceNumber, 1u);

    dynamic_cast<CBaseTagDataPointDigital*>(m_pSourceTag)->SetVQT(true, false, 192, CZVTimestamp(int64_t(5000) * 10000));
    Reconfigure(*alarm, configuration);
    record = DigitalRecord();
    EXPECT_EQ(record.m_NewState, 1);
    EXPECT_EQ(record.m_InactiveTime, 5000);
}

TEST_F(AlarmTagsTest, StateSurvivesSaveAndLoad)
{
    CAlarmTagAnalogLevel* analog = Analog({{"HighHighSeverity", CValue(uint16_t(700))}});
    Write(95, 192, 2000);
    CAlarmTagDigital* digital = Add<CAlarmTagDigital>(g_AlarmTagDigital, "Plant.TripAlarm",
                                                      {{"SourceTag", CValue("Plant.Level", ET_WSTRING)}});
    Write(1, 192, 3000);
    std::vector<uint8_t> const analogBlock = m_Blocks.at(1)->GetData();
    std::vector<uint8_t> const digitalBlock = m_Blocks.at(2)->GetData();
    EXPECT_EQ(analogBlock.size(), 443u);
    EXPECT_EQ(digitalBlock.size(), 435u);
    BinaryOutputBuffer saved(BinaryStringLength7Bit);
    analog->SaveTagState(2, saved);
    digital->SaveTagState(2, saved);

    CRecordingCollection other;
    other.SetTagDatabaseConfig(&m_Config);
    CTagDataMemoryBlock analogCopy(443);
    CTagDataMemoryBlock digitalCopy(435);
    TagCreationContext analogContext{other, g_AlarmTagAnalogLevel, "Plant.LevelAlarm"};
    analogContext.m_pData = &analogCopy;
    TagCreationContext digitalContext{other, g_AlarmTagDigital, "Plant.TripAlarm"};
    digitalContext.m_pData = &digitalCopy;
    CAlarmTagAnalogLevel analogAfter(analogContext);
    CAlarmTagDigital digitalAfter(digitalContext);
    analogAfter.SyncTagDatabaseFromLocalCache();
    digitalAfter.SyncTagDatabaseFromLocalCache();
    CBinaryInputFromBinaryOutputBuffer in(saved);
    analogAfter.LoadTagState(2, in);
    digitalAfter.LoadTagState(2, in);
    // The loaded state reaches the tag database at the next hand-over.
    analogAfter.SyncTagDatabaseFromLocalCache();
    digitalAfter.SyncTagDatabaseFromLocalCache();
    EXPECT_EQ(analogCopy.GetData(), analogBlock);
    EXPECT_EQ(digitalCopy.GetData(), digitalBlock);
    EXPECT_EQ(analogAfter.GetLevel(), 2);
    EXPECT_EQ(other.GetAlarmSequenceGenerator().GetCurrentSequenceNumber(), 2u);
}

TEST_F(AlarmTagsTest, LayoutsPlaceTheRecordAfterTheFields)
{
    struct Case {
        MetadataTagType const* data;
        unsigned size, alarmAt;
    } const cases[] = {
        {&g_AlarmTagAnalogLevelData, 443, 19},
        {&g_AlarmTagDigitalData, 435, 11},
    };
    for (Case const& c : cases) {
        MetadataTagDataLayout const layout(378, *c.data);
        EXPECT_EQ(layout.GetTotalSize(), c.size);
        ASSERT_EQ(layout.GetAlarmsInOrder().size(), 1u);
        EXPECT_EQ(layout.GetAlarmsInOrder()[0].m_Offset, c.alarmAt);
    }
}

// On a running task a change set that takes the alarm's source up again
// (as every edit of the alarm does) raises no configuration error in
// between: the next raise is the next alarm, not the one after an error.
TEST_F(AlarmTagsTest, AnEditOnARunningTaskRaisesNoErrorInBetween)
{
    m_pInstance = m_Collection.FindCreateDriverInstance(CoreDriver());
    ASSERT_NE(m_pInstance, nullptr);
    CAlarmTagAnalogLevel* alarm = Analog();
    COutputLogNull log;
    m_Collection.StartTasks(0, log);
    CDriverTask& task = m_pInstance->GetTask();
    // The source's change, then (next pass: requests run before functions)
    // what the alarm made of it.
    auto write = [&](double value) {
        task.RunAndWait([&] { Write(value); });
        task.RunAndWait([] {});
    };
    write(85);
    EXPECT_EQ(AnalogRecord().m_SequenceNumber, 1u);
    write(50);
    {
        CConfigurationWriteLock lock(m_Collection.GetConfigurationLock());
        Values const values = {{"SourceTag", CValue("Plant.Level", ET_WSTRING)},
                               {"HighMessage", CValue("Tank high", ET_WSTRING)}};
        m_Collection.ChangeDriverTagConfiguration(
            alarm, TagConfigChangeClientEdit,
            BuildTagConfiguration(MetadataTagMemoryLayout(378, g_AlarmTagAnalogLevel), 0, values));
        m_Collection.ProcessPostConfigurationChangeSet(TagConfigChangeClientEdit);
    }
    task.RunAndWait([] {});
    write(85);
    ZVAlarmData const record = AnalogRecord();
    EXPECT_EQ(record.GetMessageText(), "Tank high");
    EXPECT_EQ(record.m_SequenceNumber, 2u);
    m_Collection.StopDriverInstances(log);
}

TEST_F(AlarmTagsTest, StatusLinesAndTheDriverLogLine)
{
    CAlarmTagAnalogLevel* analog = Analog();
    m_Collection.SetDriverLogLevel(11);
    Write(85.5);
    CAlarmTagDigital* digital = Add<CAlarmTagDigital>(g_AlarmTagDigital, "Plant.TripAlarm",
                                                      {{"SourceTag", CValue("Plant.Level", ET_WSTRING)}});
    Write(1);
    std::string const flags = CStringFromAlarmState(3).GetAsFlags();
    EXPECT_NE(std::find(m_Collection.m_Lines.begin(), m_Collection.m_Lines.end(),
                        "Plant.LevelAlarm: SourceTag 85.5, NewState 3 (" + flags + ")"),
              m_Collection.m_Lines.end());
    EXPECT_NE(std::find(m_Collection.m_Lines.begin(), m_Collection.m_Lines.end(),
                        "Plant.TripAlarm: SourceTag True, NewState 3 (" + flags + ")"),
              m_Collection.m_Lines.end());
    m_Collection.SetDriverLogLevel(10);
    m_Collection.m_Lines.clear();
    Write(95);
    EXPECT_TRUE(m_Collection.m_Lines.empty());

    struct Case {
        CBaseTag const* tag;
        char const* value;
        char const* condition;
    } const cases[] = {{analog, "95", "AnalogLevel"}, {digital, "True", "ChangeFromNormal"}};
    for (Case const& c : cases) {
        CTagStatusReport report;
        c.tag->GetTagStatusReport(report);
        std::map<std::string, std::string> lines;
        for (CTagStatusReport::StatusLine const& line : report.GetLines())
            lines[line.m_Label] = line.m_Value;
        EXPECT_EQ(lines["DataSource"], "Plant.Level");
        EXPECT_EQ(lines["DataSourceValue"], c.value);
        EXPECT_EQ(lines[c.condition], "Active");
        EXPECT_EQ(lines[std::string(c.condition) + ".Severity"], "500");
    }
}

TEST_F(AlarmTagsTest, BindingOptionAlarmState)
{
    struct Case {
        MetadataTagType const* type;
        char const* condition;
    } const cases[] = {{&g_AlarmTagAnalogLevel, "AnalogLevel"}, {&g_AlarmTagDigital, "ChangeFromNormal"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.condition);
        ASSERT_NE(c.type->GetBindingOptions(), nullptr);
        CTagGraphicBindingOptions options;
        c.type->GetBindingOptions()->GetBindingOptions(CZVLocale(), 69, "Plant.Alarm", "..Alarm", nullptr, options);
        CTagGraphicBindingOption const* option = options.LookupBindingOption(0);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->GetName(), "Alarm state");
        EXPECT_EQ(option->GetBindingType(), BindingTypeText);
        EXPECT_EQ(option->GetEstimatedTextLength(), 32u);
        std::string const prefix = std::string("%\"..Alarm.") + c.condition;
        std::vector<std::pair<std::string, std::string>> bindings;
        for (auto const& binding : option->GetPropertyBindings())
            bindings.emplace_back(binding.m_Property, binding.m_Binding);
        EXPECT_EQ(bindings, (std::vector<std::pair<std::string, std::string>>{
                                {"DataBindText", prefix + ".Message\""},
                                {"DataBindTextColor", prefix + ".Color\""},
                                {"DataBindBlink", prefix + ".AckRequired\""},
                                {"ActionButtonUp", "StandardTagMenu( %\"..Alarm.FullName\", \"\" );"}}));
    }
}

TEST_F(AlarmTagsTest, ColourFollowsTheSeverityBandAndTheState)
{
    struct Case {
        uint16_t severity;
        uint32_t active, cleared;
    } const cases[] = {
        {1000, 0x100000, 0x10}, {750, 0x100000, 0x10}, {749, 0x200000, 0x20},
        {500, 0x200000, 0x20},  {250, 0x300000, 0x30}, {249, 0x400000, 0x40}, {1, 0x400000, 0x40},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.severity);
        m_Blocks.clear();
        Analog({{"HighSeverity", CValue(c.severity)}, {"NormalSeverity", CValue(c.severity)}});
        Write(85);
        EXPECT_EQ(AnalogRecord().m_Color, c.active);
        Write(50);
        EXPECT_EQ(AnalogRecord().m_Color, c.cleared);
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        m_Collection.DeleteAllDriverTags();
    }
}

} // namespace ZV_TEST_FILE_ID
