/*
 * Exercises the database's alarm operations on small trees of test tags. The read tests never
 * start the database: they write an alarm record straight into a tag's data block and check the
 * summary, condition state or newly active report that comes back. The acknowledgement tests
 * follow a request through a started database to the tag's task, and judge it by what reaches a
 * recording callback. The tag types at namespace scope are shared by the read tests and refer to
 * each other, so their order of definition matters.
 */
#include "TreeTestSupport.h"

#include "AlarmFilter.h"
#include "AlarmNewlyActiveReport.h"
#include "AlarmRecord.h"
#include "AlarmSummary.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "FakePlugin.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingRequestCallback.h"
#include "TagAlarmConditionState.h"
#include "TagDatabaseModule.h"
#include "TagRequestCallback.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A level alarm: "Level" with four sub-conditions whose severities are a
// number, a property of the tag, a property the tag lacks and a number
// beyond 16 bits; then "BadQuality" without sub-conditions.
MetadataTagType g_OpsData(g_TagDatabaseModule, "DbOpsLevelData", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_OpsValue(g_OpsData, "SourceValue", 100, nullptr, 6400, 0x10C, CValue(0.0));
// The condition state test expects these four severities back in this order as 250, the tag's own
// "HighSeverity", 0 and 70000 & 0xFFFF = 4464.
CMetadataTagAlarm g_OpsLevel(g_OpsData, 1, "Level", 1,
                             {{"HiHi", 350, "Value > HiHi", "250"},
                              {"Hi", 351, "Value > Hi", "HighSeverity"},
                              {"Lo", 352, "Value < Lo", "NoSuchProperty"},
                              {"LoLo", 353, "Value < LoLo", "70000"}});
// "Level" has index 0 and "BadQuality" index 1 in the layout's alarm order. The tests write
// records by these indexes and expect the names in the same order.
CMetadataTagAlarm g_OpsQuality(g_OpsData, 7, "BadQuality", 1, {});

MetadataTagType g_OpsLevelTag(g_TagDatabaseModule, "DbOpsLevel", 100, MetadataTagAlarm(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_OpsGraphic(g_OpsLevelTag, "AlarmGraphic", 100, nullptr, 6402, 0x11, CValue("", ET_WSTRING));
// The condition state test asks for this property by its id 6403. The default is a plain int,
// which is why an ET_DINT value is expected back.
CZVObjPropertyType g_OpsArea(g_OpsLevelTag, "Area", 100, nullptr, 6403, 0x1, CValue(5));
// This is the property the "Hi" sub-condition names as its severity. The default is 0, so a test
// that wants to see the link working has to set another value first.
CZVObjPropertyType g_OpsHighSeverity(g_OpsLevelTag, "HighSeverity", 100, nullptr, 6404, 0x1, CValue(uint16_t(0)));
// Ties the tag type to the data type that carries the two alarms, so that tags of this type have
// alarm records to write and read.
CMetadataTagRuntimeDataType g_OpsRuntime(g_OpsLevelTag, g_OpsData);

// No run-time data type with alarms is attached here. For such a tag a summary is an error, while
// the list of conditions is merely empty.
MetadataTagType g_OpsPlain(g_TagDatabaseModule, "DbOpsPlain", 100, MetadataTagWord(), nullptr, 0, nullptr, 0);

// The record's UTF-16 text from ASCII or Latin-1 characters.
template <unsigned N> void SetText(uint16_t (&units)[N], uint16_t& length, std::u16string const& text)
{
    // The caller keeps the text within the N units of the array. No terminator is written, so the
    // length alone marks the end of the text.
    length = static_cast<uint16_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        units[i] = static_cast<uint16_t>(text[i]);
}

// Puts a record where the database will read it: the record is serialised into one block and
// copied to the offset the tag's layout gives for that alarm. The tag must have been built first,
// since the layout comes from there, and at() throws for an index beyond its alarms. The block is
// replaced as a whole, so fields the test left at their defaults are written too.
void WriteRecord(CDatabaseTag& tag, unsigned index, ZVAlarmData const& record)
{
    CTagConfigurationAndData& data = tag.GetTagConfigurationAndData();
    uint8_t bytes[ZVAlarmData::BlockSize] = {};
    record.Write(bytes);
    data.GetData().UpdateData(data.GetDataLayout()->GetAlarmsInOrder().at(index).m_Offset, bytes, sizeof bytes);
}

struct AlarmOps : TreeFixture {
    // Holds the Acknowledge right in every zone, because it is given as the client's general
    // rights and not for one zone.
    CClientAccessContext acknowledger{"anna", CSecuritySettingsAccessRights::Acknowledge};

    // Creates a tag and builds its configuration and data at once, because these tests do not
    // start the database. A test that changes a property afterwards repeats the build before it
    // reads the result.
    CDatabaseTagDriver* AlarmTag(CDatabaseTagFolder& parent, std::string const& name,
                                 MetadataTagType const& type = g_OpsLevelTag)
    {
        CDatabaseTagDriver* tag = Tag(parent, type, name);
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        return tag;
    }
};

// The look-up goes from the tag to its alarms to the condition. Each case passes the earlier steps
// and fails at the next one; "Leve" shows that the beginning of a condition name is no match.
TEST_F(AlarmOps, SummaryLookupsFailInOrder)
{
    CDatabaseTagFolder* area = Folder(db, "Area");
    AlarmTag(*area, "Tank");
    AlarmTag(*area, "Word", g_OpsPlain);
    struct Case {
        char const* tag;
        char const* condition;
        char const* message;
    } const cases[] = {
        {"Area.Nothing", "Level", "Tag 'Area.Nothing', not found."},
        {"Area.Word", "Level", "Tag 'Area.Word', does not support alarms."},
        {"Area", "Level", "Tag 'Area', does not support alarms."},
        {"Area.Tank", "Leve", "Alarm condition 'Leve', not found."},
    };
    for (Case const& c : cases) {
        // A new log for every case lets the comparison be exact: one message, one line end, and
        // nothing reported by a later step.
        CErrorLogToString errors;
        CAlarmSummary summary;
        EXPECT_FALSE(db.GetAlarmSummary(acknowledger, c.tag, c.condition, summary, errors)) << c.tag;
        EXPECT_EQ(errors.GetErrorLog(), std::string(c.message) + "\n") << c.tag;
    }
}

TEST_F(AlarmOps, SummaryComesFromTheRecord)
{
    CDatabaseTagDriver* tank = AlarmTag(*Folder(db, "Area"), "Tank");
    // The leading dot makes the name relative to the folder of the tag, so for "Area.Tank" the
    // summary has to give "Area.Overview".
    ASSERT_EQ(tank->SetConfigurationProperty("AlarmGraphic", CValue(".Overview", ET_WSTRING)), CZVObject::SetChanged);
    // The tag was already built by AlarmTag, so it is built again to take in the changed property.
    // This has to precede WriteRecord, which writes into the tag's current data.
    tank->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());

    ZVAlarmData level;
    level.SetMessageText("Tank high");
    level.m_NewState = 3;
    // The summary counts sub-conditions from 1: index 2 is the second entry, "Hi", and the default
    // index of the other record stands for none.
    level.m_SubConditionIndex = 2;
    level.m_Severity = 640;
    level.m_ActiveTime = 4000;
    level.m_InactiveTime = 5000;
    level.m_AckTime = 6000;
    level.m_Cookie = 77;
    level.m_SequenceNumber = 12;
    // 31 ASCII characters and one of two bytes: the 32-byte actor ends
    // before it rather than in its middle.
    SetText(level.m_ActorID, level.m_ActorIDLength, std::u16string(31, u'a') + u"\u00e9");
    SetText(level.m_Comment, level.m_CommentLength, u"seen");
    WriteRecord(*tank, 0, level);
    ZVAlarmData quality;
    quality.m_NewState = 1;
    quality.m_Severity = 900; // kept in the record, but no sub-condition is active
    WriteRecord(*tank, 1, quality);

    CErrorLogToString errors;
    CAlarmSummary summary;
    ASSERT_TRUE(db.GetAlarmSummary(acknowledger, "Area.Tank", "Level", summary, errors)) << errors.GetErrorLog();
    EXPECT_EQ(summary.m_Graphic, "Area.Overview");
    EXPECT_EQ(summary.m_Message, "Tank high");
    EXPECT_EQ(summary.m_State, 3);
    EXPECT_EQ(summary.m_Severity, 640);
    EXPECT_EQ(summary.m_SubCondition, "Hi");
    EXPECT_EQ(summary.m_ActiveTime.GetVMTimeMS(), 4000);
    EXPECT_EQ(summary.m_InactiveTime.GetVMTimeMS(), 5000);
    EXPECT_EQ(summary.m_AcknowledgeTime.GetVMTimeMS(), 6000);
    EXPECT_EQ(summary.m_Cookie, 77u);
    // In UTF-8 the text would take 31 + 2 = 33 bytes, one more than fits, so the last character is
    // dropped whole and 31 bytes remain.
    EXPECT_EQ(summary.m_Actor, std::string(31, 'a'));
    EXPECT_EQ(summary.m_Comment, "seen");
    EXPECT_EQ(summary.m_EventCount, 12u);

    // The same summary object is used again on purpose: the severity must go from 640 to 0 and
    // "Hi" must disappear, so values of the previous call may not survive.
    ASSERT_TRUE(db.GetAlarmSummary(acknowledger, "Area.Tank", "BadQuality", summary, errors));
    EXPECT_EQ(summary.m_Severity, 0);
    EXPECT_EQ(summary.m_SubCondition, "");
    // The graphic is a property of the tag and not of a condition, so both conditions report the
    // same one.
    EXPECT_EQ(summary.m_Graphic, "Area.Overview");
}

TEST_F(AlarmOps, SummaryFlagsFollowTheClientsRightsInTheTagsZone)
{
    CDatabaseTagDriver* tank = AlarmTag(db, "Tank");
    CTagConfigurationAndData& data = tank->GetTagConfigurationAndData();
    // Moves the tag to zone 2, the zone the rows below count as the tag's own. Without this the
    // rights given for zone 2 would not concern the tag.
    data.ReplaceConfiguration(BuildTagConfiguration(*data.GetConfigurationLayout(), 2, {}));
    using Rights = CSecuritySettingsAccessRights;
    // A flag is set if the right is held either generally or in the tag's zone. In the second row
    // the general rights are 0 and zone 2 has Acknowledge, so only canAcknowledge is true; in the
    // fourth both rights are held in zone 1 and count for nothing.
    struct Case {
        char const* what;
        uint32_t world;
        unsigned zone;
        uint32_t zoneRights;
        bool canAcknowledge;
        bool canDisable;
    } const cases[] = {
        {"none", 0, 2, 0, false, false},
        {"acknowledge in the tag's zone", 0, 2, Rights::Acknowledge, true, false},
        {"disable in the tag's zone", 0, 2, Rights::DisableAlarm, false, true},
        {"both in another zone", 0, 1, Rights::Acknowledge | Rights::DisableAlarm, false, false},
        {"both everywhere", Rights::Acknowledge | Rights::DisableAlarm, 0, 0, true, true},
    };
    for (Case const& c : cases) {
        CClientAccessContext client("op", c.world);
        client.m_Rights.SetZoneRights(c.zone, c.zoneRights);
        CErrorLogToString errors;
        CAlarmSummary summary;
        // The summary itself is given even to the client without rights; rights only decide the
        // two flags.
        ASSERT_TRUE(db.GetAlarmSummary(client, "Tank", "Level", summary, errors)) << c.what;
        EXPECT_EQ(summary.m_CanAcknowledge, c.canAcknowledge) << c.what;
        EXPECT_EQ(summary.m_CanDisable, c.canDisable) << c.what;
    }
}

TEST_F(AlarmOps, ConditionsOfATagInLayoutOrder)
{
    AlarmTag(db, "Tank");
    AlarmTag(db, "Word", g_OpsPlain);
    // The entry put in beforehand shows that names are appended to the caller's list and that the
    // list is not cleared.
    std::vector<std::string> names{"kept"};
    CErrorLogToString errors;
    // The tag is called "Tank", so this also checks that tag names are found regardless of case.
    EXPECT_TRUE(db.GetTagAlarmConditions("TANK", names, errors));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Level", "BadQuality"}));

    names.clear();
    // Having no alarms is a valid answer here and leaves the log empty, unlike GetAlarmSummary,
    // which refuses the same kind of tag. Only an unknown tag name is an error.
    EXPECT_TRUE(db.GetTagAlarmConditions("Word", names, errors));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(errors.GetErrorLog(), "");

    EXPECT_FALSE(db.GetTagAlarmConditions("Pump", names, errors));
    EXPECT_EQ(errors.GetErrorLog(), "Tag 'Pump', not found.\n");
}

TEST_F(AlarmOps, ConditionStateComesFromTheRecordAndTheTag)
{
    CDatabaseTagDriver* tank = AlarmTag(db, "Tank");
    // Differs from the default of 0, so that 700 among the severities can only have come from this
    // tag's property.
    ASSERT_EQ(tank->SetConfigurationProperty("HighSeverity", CValue(uint16_t(700))), CZVObject::SetChanged);
    tank->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    ZVAlarmData record;
    record.m_NewState = 7;
    record.m_Quality = 24;
    // An acknowledge time of 0 means that the condition was never acknowledged. The actor and
    // comment set below are there to be ignored until this changes.
    record.m_AckTime = 0;
    record.m_SubConditionActiveTime = 2000;
    record.m_ActiveTime = 1000;
    record.m_InactiveTime = 3000;
    record.m_SubConditionIndex = 1;
    record.m_Severity = 250;
    SetText(record.m_ActorID, record.m_ActorIDLength, u"left over");
    SetText(record.m_Comment, record.m_CommentLength, u"from before");
    WriteRecord(*tank, 0, record);

    // 6403 is the id of "Area", and no property defined above has the id 9999.
    unsigned const ids[] = {6403, 9999};
    CTagAlarmConditionState state;
    CErrorLogToString errors;
    ASSERT_TRUE(db.GetTagAlarmConditionState("Tank", "Level", 2, ids, state, errors)) << errors.GetErrorLog();
    EXPECT_EQ(state.m_State, 7);
    EXPECT_EQ(state.m_Quality, 24);
    EXPECT_EQ(state.m_AcknowledgeTime.GetVMTimeMS(), 0);
    EXPECT_EQ(state.m_SubConditionActiveTime.GetVMTimeMS(), 2000);
    EXPECT_EQ(state.m_ActiveTime.GetVMTimeMS(), 1000);
    EXPECT_EQ(state.m_InactiveTime.GetVMTimeMS(), 3000);
    EXPECT_EQ(state.m_ActiveSubConditionIndex, 1);
    EXPECT_EQ(state.m_ActiveSubConditionSeverity, 250);
    EXPECT_EQ(state.m_ConditionName, "Level");
    // "250", the tag's "HighSeverity", a property it lacks, 70000 in 16 bits.
    EXPECT_EQ(state.m_Severities, (std::vector<unsigned short>{250, 700, 0, 70000 & 0xFFFF}));
    // Never acknowledged: whatever the record still holds is no actor.
    EXPECT_EQ(state.m_Actor, "");
    EXPECT_EQ(state.m_Comment, "");
    // Each requested id gets a value at its own position. An id without a property yields an
    // undefined value and does not make the call fail, so the caller can match values to ids by
    // index.
    ASSERT_EQ(state.m_AttributeValues.size(), 2u);
    EXPECT_EQ(state.m_AttributeValues[0].GetType(), ET_DINT);
    EXPECT_EQ(state.m_AttributeValues[1].GetType(), ET_UNDEFINED);

    // Only the acknowledge time changes. The same actor and comment that were hidden before must
    // now be reported, which shows that this time alone decides.
    record.m_AckTime = 2500;
    WriteRecord(*tank, 0, record);
    // Asks for no attributes but passes the state that still holds two of them, so the list has to
    // be emptied by the call.
    ASSERT_TRUE(db.GetTagAlarmConditionState("Tank", "Level", 0, nullptr, state, errors));
    EXPECT_EQ(state.m_AcknowledgeTime.GetVMTimeMS(), 2500);
    EXPECT_EQ(state.m_Actor, "left over");
    EXPECT_EQ(state.m_Comment, "from before");
    EXPECT_TRUE(state.m_AttributeValues.empty());

    struct Case {
        char const* tag;
        char const* condition;
        char const* message;
    } const failures[] = {
        {"Pump", "Level", "Tag 'Pump', not found.\n"},
        {"Tank", "Nothing", "Alarm condition 'Nothing', not found.\n"},
        {"", "Level", "Alarm condition 'Level', not found.\n"},
    };
    for (Case const& c : failures) {
        CErrorLogToString failed;
        EXPECT_FALSE(db.GetTagAlarmConditionState(c.tag, c.condition, 0, nullptr, state, failed)) << c.tag;
        EXPECT_EQ(failed.GetErrorLog(), c.message) << c.tag;
    }
}

TEST_F(AlarmOps, NewActiveAlarmsReportTheGeneratorsCurrentNumber)
{
    CDatabaseTagDriver* tank = AlarmTag(db, "Tank");
    // The database is not started in this test, so the tag is registered with the alarm manager by
    // hand for the report to cover it.
    db.GetAlarmManager().AddNewTag(tank);
    AlarmSequenceGenerator& generator = db.GetTagManager().GetAlarmSequenceGenerator();
    ZVAlarmData record;
    record.m_NewState = 3;
    record.m_Severity = 500;
    // The record takes one number and the generator then moves on by two. If the record has n, the
    // report must give n + 2: the generator's position, not the highest number among the reported
    // alarms.
    record.m_SequenceNumber = generator.GetNextSequenceNumber();
    WriteRecord(*tank, 0, record);
    generator.GetNextSequenceNumber();
    generator.GetNextSequenceNumber();

    AlarmNewlyActiveReport report;
    db.GetNewActiveAlarms(acknowledger, 0, CAlarmFilter(), report);
    // No record was written for "BadQuality", so its blank alarm must not appear beside "Level".
    ASSERT_EQ(report.GetAlarms().size(), 1u);
    EXPECT_EQ(report.GetAlarms().front().m_ConditionName, "Level");
    EXPECT_EQ(report.GetLastSequenceNumber(), generator.GetCurrentSequenceNumber());
    EXPECT_NE(report.GetLastSequenceNumber(), record.m_SequenceNumber);
}

// Records every completion (RecordingCallback) and, before it, what the
// acknowledgement request carried.
class AckRecorder : public driver_kit_testing::RecordingCallback {
public:
    // The values are copied during the callback, so the tests can compare them later without
    // keeping a pointer to the request.
    struct Request {
        std::string m_Actor;
        std::string m_Comment;
        std::string m_Condition;
        std::string m_Cookie;
        int64_t m_ActiveTimeMS;
        uint32_t m_TagId;
    };

    // Runs on the tag's task for a queued request and on the caller's thread for an immediate
    // failure. The request is stored before the base class counts the completion, so once
    // WaitForCount(n) returns, the requests of those n completions are in the list.
    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override
    {
        // A failure arrives with a null request; the cast then gives null and only the completion
        // is recorded.
        if (auto* ack = dynamic_cast<TaskQueueReqAckAlarm*>(request)) {
            // The lock ends with this block and is not held while the base class records the
            // completion.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back({ack->GetActorName(), ack->GetComment(), ack->GetConditionName(), ack->GetCookie(),
                                  ack->GetActiveTime().GetVMTimeMS(), ack->GetTagId()});
        }
        RecordingCallback::OnTagRequestComplete(argument, tagName, code, messages, request);
    }
    // Returns a copy made under the lock, so a test can go through it while tasks add further
    // requests.
    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

private:
    std::mutex m_Mutex;
    std::vector<Request> m_Requests;
};

// A database with one tag "T" in a temporary folder. It is left stopped, and each test starts it
// when needed, because one of them begins with the stopped state.
struct Acknowledge : TreeFixture {
    ZVTestTempDir folder;
    AckRecorder recorder;
    CDatabaseTagDriver* tag = nullptr;

    Acknowledge()
    {
        FakePluginGetDriverType();
        db.SetTestWorkingFolder(folder.Path(), log);
        tag = Tag(db, FakePluginTagType(), "T");
        db.InitialiseBlankDatabase();
    }
    // The tag tasks end here, while the recorder they report to still exists: members are
    // destroyed after this body has run. One test has already shut the database down itself, so
    // this may be the second call.
    ~Acknowledge() override { db.ShutdownDatabaseInstance(); }

    // Sends the same condition, active time, cookie and comment every time, which are the values
    // the queued request is checked for. All calls share one callback id, so the tests tell them
    // apart by count and order.
    void Ack(CClientAccessContext const& client, std::string const& name, std::string const& actor = "")
    {
        CZVTimestamp active;
        active.SetVMTimeMS(4000);
        db.AcknowledgeAlarmCondition(client, name, "Level", active, "77", "seen it", actor, &recorder, {nullptr, 1, 0});
    }
};

// Every failure reaches the callback before the call returns, once, with
// no request, titled "Acknowledge Alarm"; the checks run in this order.
TEST_F(Acknowledge, FailuresAreReportedAtOnceInOrder)
{
    using Rights = CSecuritySettingsAccessRights;
    // The stages are only passed through forwards, so the rows must stay sorted by stage; a row
    // with an earlier stage could not be set up again.
    enum Stage { Stopped, Running, TasksStopped };
    // The second row names a tag that does not exist and still gets the message about the Run
    // state, so that check comes before the look-up. The last row has no rights at all and is
    // still told that the task is not running.
    struct Case {
        char const* what;
        Stage stage;
        char const* tag;
        uint32_t world;
        uint8_t code;
        char const* message;
    } const cases[] = {
        {"stopped", Stopped, "T", Rights::Full, 1, "The database is not in the Run state."},
        {"stopped: no look-up", Stopped, "Nope", Rights::Full, 1, "The database is not in the Run state."},
        {"no run-time tag", Running, "Nope", Rights::Full, 5, "Tag 'Nope', not found."},
        {"no Acknowledge right", Running, "T", Rights::Full & ~Rights::Acknowledge, 3,
         "Acknowledge alarm failed.  Access is denied."},
        {"task not running", TasksStopped, "T", Rights::None, 1, "Tag 'T', task not running."},
    };
    Stage stage = Stopped;
    size_t count = 0;
    for (Case const& c : cases) {
        if (c.stage != stage && c.stage == Running)
            ASSERT_TRUE(db.StartDatabaseInstance(4096));
        // Ends the tasks but leaves the database itself started, so the request gets past the Run
        // state check and is refused for the missing task.
        if (c.stage != stage && c.stage == TasksStopped)
            db.GetTagManager().StopDriverInstances(log);
        stage = c.stage;
        Ack(CClientAccessContext("anna", c.world), c.tag);
        std::vector<driver_kit_testing::Completion> const completions = recorder.Completions();
        // There is no wait before this count, so it proves that the completion came within the
        // call, and that exactly one was added.
        ASSERT_EQ(completions.size(), ++count) << c.what;
        driver_kit_testing::Completion const& done = completions.back();
        EXPECT_EQ(done.m_TagName, "Acknowledge Alarm") << c.what;
        EXPECT_EQ(done.m_Code, c.code) << c.what;
        EXPECT_NE(done.m_Messages.find(c.message), std::string::npos) << c.what << ": " << done.m_Messages;
        EXPECT_FALSE(done.m_HadRequest) << c.what;
        EXPECT_EQ(done.m_Thread, std::this_thread::get_id()) << c.what;
    }
}

TEST_F(Acknowledge, RightsAreThoseOfTheTagsZone)
{
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    CClientAccessContext otherZone("anna", 0);
    // The tag was never given a zone and is in zone 0, so the right in zone 1 does not help and
    // the answer is code 3.
    otherZone.m_Rights.SetZoneRights(1, CSecuritySettingsAccessRights::Acknowledge);
    Ack(otherZone, "T");
    ASSERT_EQ(recorder.Completions().size(), 1u);
    EXPECT_EQ(recorder.Completions().back().m_Code, 3);

    CClientAccessContext tagZone("anna", 0);
    tagZone.m_Rights.SetZoneRights(0, CSecuritySettingsAccessRights::Acknowledge);
    Ack(tagZone, "T");
    // Success is completed by the tag's task, so this has to wait, whereas the refusal above could
    // be read at once.
    EXPECT_EQ(recorder.WaitForCount(2).back().m_Code, 0);
}

// The request goes to the tag's task and completes there exactly once; it
// names the logged-on user, whatever actor the client sent.
TEST_F(Acknowledge, QueuedRequestCarriesTheLoggedOnUser)
{
    ASSERT_TRUE(db.StartDatabaseInstance(4096));
    CClientAccessContext anna("anna", CSecuritySettingsAccessRights::Acknowledge);
    anna.SetClientAddress("10.0.0.7");
    // The name is sent in lower case and found all the same; the completion then carries the tag's
    // own spelling, "T". The actor differs from the user so that the log has something to report.
    Ack(anna, "t", "bob");
    driver_kit_testing::Completion const done = recorder.WaitForCount(1).at(0);
    EXPECT_TRUE(done.m_HadRequest);
    EXPECT_NE(done.m_Thread, std::this_thread::get_id());
    EXPECT_EQ(done.m_Code, 0);
    EXPECT_EQ(done.m_TagName, "T");
    ASSERT_EQ(recorder.Requests().size(), 1u);
    AckRecorder::Request const queued = recorder.Requests().at(0);
    EXPECT_EQ(queued.m_Actor, "anna");
    EXPECT_EQ(queued.m_Comment, "seen it");
    EXPECT_EQ(queued.m_Condition, "Level");
    EXPECT_EQ(queued.m_Cookie, "77");
    EXPECT_EQ(queued.m_ActiveTimeMS, 4000);
    // The request identifies its tag by the host object id, which does not depend on how the
    // client spelled the name.
    EXPECT_EQ(queued.m_TagId, static_cast<uint32_t>(tag->GetHostObjectId()));
    std::string const& text = log.GetOutputLog();
    EXPECT_NE(text.find("actor 'bob' sent by client '10.0.0.7' ignored, recorded as 'anna'"), std::string::npos)
        << text;

    // The same user, or none sent, is nothing to report.
    log.Clear();
    Ack(anna, "T", "anna");
    Ack(anna, "T");
    // Waits for both requests before reading the log, so the missing message is not just a late
    // one.
    recorder.WaitForCount(3);
    std::vector<AckRecorder::Request> const requests = recorder.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].m_Actor, "anna");
    EXPECT_EQ(requests[2].m_Actor, "anna");
    EXPECT_EQ(log.GetOutputLog().find("ignored"), std::string::npos);

    // The tasks have ended: no completion comes late or twice.
    db.ShutdownDatabaseInstance();
    EXPECT_EQ(recorder.Completions().size(), 3u);
}

} // namespace ZV_TEST_FILE_ID
