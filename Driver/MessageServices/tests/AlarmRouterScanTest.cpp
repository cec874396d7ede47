// The alarm router's scans over a small collection, at times the test
// chooses: a tag with two alarms keeps a forward state per alarm, alarms
// routed in one scan share one e-mail, and the outcome of each e-mail sets
// the send state and logs its event.
#include "BaseTagAlarm.h"
#include "DriverManager.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "MessageServicesModule.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MsgServicesAlarmRouter.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "Value.h"
#include "ZVAlarmData.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// An alarm tag type whose data block holds two records of one alarm.
MetadataTagType g_PairData(g_MessageServicesModule, "RouterTestPairData", 100, MetadataTagBaseData(), nullptr, 0,
                           nullptr, 0);
CMetadataTagAlarm g_PairAlarm(g_PairData, 7, "Pair", 2, {{"On", 0, "", ""}});
MetadataTagType g_PairTag(g_MessageServicesModule, "RouterTestPairTag", 100, MetadataTagAlarm(), nullptr, 0, nullptr,
                          0);
CMetadataTagRuntimeDataType g_PairRuntime(g_PairTag, g_PairData);

class PairAlarmTag : public CBaseTagAlarm {
public:
    explicit PairAlarmTag(TagCreationContext& context) : CBaseTagAlarm(context) {}
    MetadataTagType const& GetMetadataTagType() const override { return g_PairTag; }
};

constexpr uint8_t Inactive = ZVAlarmData::StateEnabled;
constexpr uint8_t Active = ZVAlarmData::StateEnabled | ZVAlarmData::StateActive;

// A collection holding "Plant.Pair" (both alarms enabled and inactive) and
// a router "Router" with the settings given, run by calling Scan.
struct RouterFixture {
    CRecordingCollection collection;
    MetadataTagMemoryLayoutCache layouts;
    MetadataTagDataLayout const& pairLayout = layouts.GetDataLayoutForMetadataTagType(100, g_PairData);
    CTagDataMemoryBlock pairBlock{pairLayout.GetTotalSize()};
    TagConfiguration pairConfiguration =
        BuildTagConfiguration(layouts.GetMemoryLayoutForMetadataTagType(100, g_PairTag), 0, {});
    CTagDataMemoryBlock routerBlock{MsgServicesAlarmRouter::DataSize};
    MsgServicesAlarmRouter* router = nullptr;

    explicit RouterFixture(std::map<std::string, CValue> const& settings)
    {
        TagCreationContext pair(collection, g_PairTag, "Plant.Pair");
        pair.m_Identification = {1, 1};
        pair.m_pConfiguration = &pairConfiguration;
        pair.m_pData = &pairBlock;
        collection.AddNewDriverTag(nullptr, new PairAlarmTag(pair), TagConfigChangeStartup, pairConfiguration);
        SetStates(Inactive, Inactive);

        TagConfiguration const configuration = BuildTagConfiguration(
            layouts.GetMemoryLayoutForMetadataTagType(378, MetadataMsgServicesAlarmRouter()), 0, settings);
        TagCreationContext context(collection, MetadataMsgServicesAlarmRouter(), "Router");
        context.m_Identification = {2, 1};
        context.m_pConfiguration = const_cast<TagConfiguration*>(&configuration);
        context.m_pData = &routerBlock;
        router = new MsgServicesAlarmRouter(context);
        collection.AddNewDriverTag(nullptr, router, TagConfigChangeStartup, configuration);
    }

    void SetStates(uint8_t first, uint8_t second)
    {
        uint8_t const states[2] = {first, second};
        for (size_t i = 0; i < 2; ++i) {
            ZVAlarmData record;
            record.m_NewState = states[i];
            record.m_Severity = 500;
            record.SetMessageText("Alarm " + std::to_string(i));
            uint8_t bytes[ZVAlarmData::BlockSize];
            record.Write(bytes);
            pairBlock.UpdateData(pairLayout.GetAlarmsInOrder().at(i).m_Offset, bytes, sizeof bytes);
        }
    }

    // The simple events logged so far, as text.
    std::vector<std::string> TakeEvents()
    {
        CEventQueue taken;
        collection.GetDriverManager().GetEventLogQueue().GetAllEvents(taken);
        std::vector<std::string> texts;
        for (auto const& event : taken.GetEvents())
            if (event.m_Record.m_EventType == EventRecord::TypeSimple)
                texts.emplace_back(reinterpret_cast<char const*>(event.m_Record.m_Message),
                                   event.m_Record.m_MessageLength);
        return texts;
    }
};

std::map<std::string, CValue> Settings(uint8_t condition, int64_t persistenceMS)
{
    return {{"EmailAddress", CValue("ops@x", ET_WSTRING)},
            {"EmailSMTPConnector", CValue("Mail", ET_WSTRING)},
            {"Condition", CValue(condition)},
            {"ConditionPersistence", CValue(static_cast<long long>(persistenceMS), ET_TIME)},
            {"SendWhenConditionNotMet", CValue(true)}};
}

} // namespace

// The two alarms of one tag in different states: each has its own state,
// so each transition is sent once and the counts add up.
TEST(AlarmRouterScan, EachAlarmOfATagHasItsOwnState)
{
    RouterFixture f(Settings(MsgServicesAlarmRouter::ConditionEnabledActive, 0));
    struct Step {
        int64_t ms;
        uint8_t first, second;
        uint32_t emails;         // EmailSendCount afterwards
        int routed;              // alarms in this scan's e-mail (0: none)
        uint32_t notMet, met;
    };
    Step const steps[] = {
        {0, Active, Inactive, 1, 1, 1, 1},
        // The first leaves the condition (sent: send-when-not-met), the
        // second meets it: both in one e-mail.
        {1000, Inactive, Active, 2, 2, 1, 1},
        {2000, Inactive, Active, 2, 0, 1, 1},
        {3000, Active, Active, 3, 1, 0, 2},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.ms);
        f.SetStates(step.first, step.second);
        size_t const pendingBefore = f.router->GetPendingEmails().size();
        f.router->Scan(step.ms);
        EXPECT_EQ(f.router->GetEmailSendCount(), step.emails);
        EXPECT_EQ(f.router->GetForwardStates().size(), 2u);
        EXPECT_EQ(f.router->GetNotMetCount(), step.notMet);
        EXPECT_EQ(f.router->GetMetCount(), step.met);
        if (step.routed == 0) {
            EXPECT_EQ(f.router->GetPendingEmails().size(), pendingBefore);
        } else {
            ASSERT_EQ(f.router->GetPendingEmails().size(), pendingBefore + 1);
            EXPECT_EQ(f.router->GetPendingEmails().back().m_AlarmCount, step.routed);
            EXPECT_EQ(f.router->GetSendState(), MsgServicesAlarmRouter::SendStateSending);
            EXPECT_EQ(f.router->GetSendStateText(), "Sending to ops@x");
        }
    }
}

// The persistence on the scan times: pending until it has passed, then sent
// once; a tag that leaves the filter's sight drops its states.
TEST(AlarmRouterScan, PersistenceOnScanTimes)
{
    RouterFixture f(Settings(MsgServicesAlarmRouter::ConditionEnabledActive, 60000));
    f.SetStates(Active, Inactive);
    f.router->Scan(0);
    EXPECT_EQ(f.router->GetPendingCount(), 1u);
    f.router->Scan(59999);
    EXPECT_EQ(f.router->GetEmailSendCount(), 0u);
    f.router->Scan(60000);
    EXPECT_EQ(f.router->GetEmailSendCount(), 1u);
    EXPECT_EQ(f.router->GetMetCount(), 1u);
    f.router->Scan(120000);
    EXPECT_EQ(f.router->GetEmailSendCount(), 1u);
}

// How each e-mail's command ended, by its id: the state, its text and the
// event; an unknown id changes nothing.
TEST(AlarmRouterScan, CompletionSetsTheSendState)
{
    struct Row {
        char const* name;
        uint8_t code;
        char const* message;  // null: no messages
        uint8_t state;
        char const* text;
        char const* event;
    };
    Row const rows[] = {
        {"sent", 0, nullptr, MsgServicesAlarmRouter::SendStateSent, "Sent to ops@x", "Sent 1 alarms to ops@x"},
        {"refused", 13, "550 no such user", MsgServicesAlarmRouter::SendStateFailed, "550 no such user",
         "Send 1 alarms to ops@x failed: 550 no such user"},
        {"failed without a message", 2, nullptr, MsgServicesAlarmRouter::SendStateFailed, "Completion code 2",
         "Send 1 alarms to ops@x failed: Completion code 2"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        RouterFixture f(Settings(MsgServicesAlarmRouter::ConditionEnabledActive, 0));
        f.SetStates(Active, Inactive);
        f.router->Scan(0);
        ASSERT_EQ(f.router->GetPendingEmails().size(), 1u);
        uint32_t const id = f.router->GetPendingEmails().front().m_Id;
        f.TakeEvents();
        f.router->OnEmailCommandComplete(id + 1, 0, "", false);
        EXPECT_EQ(f.router->GetPendingEmails().size(), 1u);
        f.router->OnEmailCommandComplete(id, row.code, row.message != nullptr ? row.message : "",
                                         row.message != nullptr);
        EXPECT_TRUE(f.router->GetPendingEmails().empty());
        EXPECT_EQ(f.router->GetSendState(), row.state);
        EXPECT_EQ(f.router->GetSendStateText(), row.text);
        EXPECT_EQ(f.TakeEvents(), std::vector<std::string>{row.event});
    }
}

} // namespace ZV_TEST_FILE_ID
