/*
 * Scans alarms at the slots of a timer and mails those that are due in one message through an SMTP
 * connector tag. ChangeConfiguration turns the settings into a filter and rules; Scan applies them
 * and keeps one AlarmForwardState per alarm from scan to scan. SendAlarmEmail posts a command to
 * the connector and notes it in m_PendingEmails; its completion may come on another thread, is
 * moved to the router's task and finds its entry by id. Changes set m_bDataChanged, upon which
 * SyncTagDatabaseFromLocalCache writes counts and state to the tag's data.
 */
#include "MsgServicesAlarmRouter.h"

#include "BaseTagAlarm.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "MessageServicesDriver.h"
#include "MessageServicesText.h"
#include "MsgServicesRequestOutcome.h"
#include "OutputLog.h"
#include "StringFromAlarmState.h"
#include "TagDataMemoryBlock.h"
#include "TagName.h"
#include "TagStatusReport.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVModule.h"
#include "MessageServicesModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MsgServicesTagSMTPConnector.h"
#include "TagConfiguration.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char const* const RouterHelp = "/drivers/message-services/alarm-router.html";
char const* const RouterConfigHelp = "/drivers/message-services/alarm-router.html#config";

CZVObjPropertyGroup g_GroupScanInterval(g_MessageServicesModule, MS_MSG_GROUP_ALARM_SCAN, 11, 0);
CZVObjPropertyGroup g_GroupAlarmFilter(g_MessageServicesModule, MS_MSG_GROUP_ALARM_FILTER, 12, 0);
CZVObjPropertyGroup g_GroupSendCondition(g_MessageServicesModule, MS_MSG_GROUP_SEND_CONDITION, 13, 0);
CZVObjPropertyGroup g_GroupEmailAlarmsTo(g_MessageServicesModule, MS_MSG_GROUP_EMAIL_ALARMS, 14, 0);

// Run-time data.
MetadataTagType g_RouterData(g_MessageServicesModule, "MsgServicesAlarmRouterData", 100, MetadataTagBaseData(), nullptr,
                             MS_MSG_ALARM_ROUTER, RouterHelp, 0);
// The properties follow the order in which SyncTagDatabaseFromLocalCache lays out the record: five
// counts, state, text, then the timer. A property added, moved or resized here needs the same
// change there and in DataSize.
CZVObjPropertyType g_RouterMonitored(g_RouterData, "MonitoredAlarmCount", 100, &g_PropGroupData, 5850, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterNotMet(g_RouterData, "ConditionNotMetCount", 100, &g_PropGroupData, 5854, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterPending(g_RouterData, "ConditionPendingCount", 100, &g_PropGroupData, 5855, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterMet(g_RouterData, "ConditionMetCount", 100, &g_PropGroupData, 5856, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterSent(g_RouterData, "EmailSendCount", 100, &g_PropGroupData, 5853, 0x0C, ET_UDINT);
CZVObjPropertyType g_RouterState(g_RouterData, "EmailSendState", 100, &g_PropGroupData, 5851, 0x0C, ET_USINT);
CZVObjPropertyType g_RouterStateText(g_RouterData, "EmailSendStateDescription", 100, &g_PropGroupData, 5852, 0x0C,
                                     ET_STRING, 120);
CMetadataTagTimer g_RouterScanTimer(g_RouterData, 100, "ScanTimer", 1);

// The tag type.
MetadataTagType g_Router(g_MessageServicesModule, "MsgServicesAlarmRouter", 326, MetadataTagBase(),
                         &MessageServicesDriver(), MS_MSG_ALARM_ROUTER, RouterHelp, 1);
CZVObjPropertyType g_RouterScanInterval(g_Router, "ScanInterval", 326, &g_GroupScanInterval, 5844, RouterConfigHelp,
                                        0x1, CValue(5000LL, ET_TIME));
CZVObjPropertyType g_RouterScanOffset(g_Router, "ScanOffset", 326, &g_GroupScanInterval, 5845, RouterConfigHelp, 0x1,
                                      CValue(0LL, ET_TIME));
CZVObjPropertyTypeRef g_RouterArea1(g_Router, "AlarmArea1", 326, &g_GroupAlarmFilter, 5830, 0x1, "TagFolder");
CZVObjPropertyTypeRef g_RouterArea2(g_Router, "AlarmArea2", 326, &g_GroupAlarmFilter, 5831, 0x1, "TagFolder");
CZVObjPropertyTypeRef g_RouterArea3(g_Router, "AlarmArea3", 326, &g_GroupAlarmFilter, 5832, 0x1, "TagFolder");
CZVObjPropertyTypeRef g_RouterArea4(g_Router, "AlarmArea4", 326, &g_GroupAlarmFilter, 5833, 0x1, "TagFolder");
CZVObjPropertyType g_RouterMinSeverity(g_Router, "MinSeverity", 326, &g_GroupAlarmFilter, 5834, 0x1,
                                       CValue(static_cast<unsigned short>(1)), CValue(static_cast<unsigned short>(1)),
                                       CValue(static_cast<unsigned short>(1000)));
CZVObjPropertyType g_RouterMaxSeverity(g_Router, "MaxSeverity", 326, &g_GroupAlarmFilter, 5835, 0x1,
                                       CValue(static_cast<unsigned short>(1000)),
                                       CValue(static_cast<unsigned short>(1)),
                                       CValue(static_cast<unsigned short>(1000)));
// The five texts stand in the order of the enum Condition, 0 to 4, and the expression of
// ConditionPersistence compares with the last of these values. A new choice must keep all three in
// step.
CZVObjPropertyTypeEnum g_RouterCondition(g_Router, "Condition", 326, &g_GroupSendCondition, 5846, 0x1, ET_USINT, 5,
                                         MS_MSG_CONDITION_ACTIVE_NOT_ACK, MS_MSG_CONDITION_NOT_ACK,
                                         MS_MSG_CONDITION_ACTIVE, MS_MSG_CONDITION_ENABLED, MS_MSG_CONDITION_NONE);
// "None" has nothing to persist.
CZVObjPropertyType g_RouterPersistence(g_Router, "ConditionPersistence", 326, &g_GroupSendCondition, 5847, 0x1,
                                       "Condition < 4", CValue(60000LL, ET_TIME));
CZVObjPropertyType g_RouterSendWhenNotMet(g_Router, "SendWhenConditionNotMet", 326, &g_GroupSendCondition, 5848,
                                          RouterConfigHelp, 0x1, CValue(false));
CZVObjPropertyType g_RouterSendWhileMet(g_Router, "SendWhileConditionMet", 326, &g_GroupSendCondition, 5849,
                                        RouterConfigHelp, 0x1, CValue(false));
CZVObjPropertyType g_RouterEmailAddress(g_Router, "EmailAddress", 326, &g_GroupEmailAlarmsTo, 5842, RouterConfigHelp,
                                        0x10000011, CValue("", ET_WSTRING));
CZVObjPropertyTypeRef g_RouterConnector(g_Router, "EmailSMTPConnector", 326, &g_GroupEmailAlarmsTo, 5843, 0x1,
                                        &MetadataMsgServicesTagSMTPConnector());
// Older configurations had the subject before the router itself existed.
CZVObjPropertyType g_RouterEmailSubject(g_Router, "EmailSubject", 323, &g_GroupEmailAlarmsTo, 5836, RouterConfigHelp,
                                        0x11, CValue("Velmarck SCADA Alarm Message", ET_WSTRING));
CMetadataTagRuntimeDataType g_RouterRuntimeData(g_Router, g_RouterData);
MetadataTagTypeCreatable g_RouterCreatable(g_Router, static_cast<TagIcon>(26), MsgServicesAlarmRouter::GetSizes,
                                           MsgServicesAlarmRouter::Create);

} // namespace

MetadataTagType& MetadataMsgServicesAlarmRouter()
{
    return g_Router;
}

MsgServicesAlarmRouter::MsgServicesAlarmRouter(TagCreationContext& context)
    : CBaseTag(context), m_ScanTimer(this), m_pData(context.m_pData), m_pAlive(std::make_shared<bool>(true))
{
    SetEmailSendState(SendStateNoAlarmsSent, "No alarms sent");
    AddTagTimer(m_ScanTimer);
}

// Two things can still lead back here: a request not yet answered and an outcome already posted to
// the task. Withdrawing the requests stops the first. The cleared flag stops the second, and it is
// shared so that a copy can outlive the object.
MsgServicesAlarmRouter::~MsgServicesAlarmRouter()
{
    *m_pAlive = false;
    // No e-mail completion reaches this object any more.
    GetCollection().WithdrawTagRequests(this);
}

void MsgServicesAlarmRouter::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = ConfigurationSize;
    dataSize = DataSize;
}

CBaseTag* MsgServicesAlarmRouter::Create(TagCreationContext& context)
{
    return new MsgServicesAlarmRouter(context);
}

MsgServicesAlarmRouter::Settings MsgServicesAlarmRouter::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, g_Router);
    Settings settings;
    settings.m_ScanIntervalMS = fields.Int64("ScanInterval");
    settings.m_ScanOffsetMS = fields.Int64("ScanOffset");
    char name[] = "AlarmArea1";
    for (size_t i = 0; i < settings.m_AlarmAreas.size(); ++i) {
        // Index 9 is the digit at the end of the name: i = 2 gives "AlarmArea3". There is room for
        // one digit, so the scheme ends at nine areas.
        name[9] = static_cast<char>('1' + i);
        settings.m_AlarmAreas[i] = fields.Text(name);
    }
    settings.m_MinSeverity = fields.Uint16("MinSeverity");
    settings.m_MaxSeverity = fields.Uint16("MaxSeverity");
    settings.m_Condition = fields.Uint8("Condition");
    settings.m_ConditionPersistenceMS = fields.Int64("ConditionPersistence");
    settings.m_bSendWhenConditionNotMet = fields.Uint8("SendWhenConditionNotMet") != 0;
    settings.m_bSendWhileConditionMet = fields.Uint8("SendWhileConditionMet") != 0;
    settings.m_EmailAddress = fields.Text("EmailAddress");
    settings.m_EmailSMTPConnector = fields.Text("EmailSMTPConnector");
    settings.m_EmailSubject = fields.Text("EmailSubject");
    return settings;
}

MetadataTagType const& MsgServicesAlarmRouter::GetMetadataTagType() const
{
    return g_Router;
}

// Rebuilds what is derived from the settings. m_ForwardStates is kept: the next full scan judges
// the known alarms by the new rules, and those the new filter no longer lets through are dropped
// at its end.
void MsgServicesAlarmRouter::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
    m_ScanTimer.ChangeTimerConfiguration(m_Settings.m_ScanIntervalMS, m_Settings.m_ScanOffsetMS);

    m_Areas.clear();
    for (std::string const& area : m_Settings.m_AlarmAreas)
        if (!area.empty())
            m_Areas.push_back(AbsoluteName(area));
    // The names are all in m_Areas before their pointers are taken, because a growing vector moves
    // its strings and could leave earlier pointers dangling. Being a member, m_Areas keeps them
    // valid after this method.
    std::vector<char const*> areas;
    for (std::string const& area : m_Areas)
        areas.push_back(area.c_str());
    m_Filter.Reset();
    m_Filter.SetEventTypeMask(CAlarmFilter::ConditionEvents);
    m_Filter.SetAreaNames(static_cast<unsigned int>(areas.size()), areas.data());
    m_Filter.SetSeverityRange(m_Settings.m_MinSeverity, m_Settings.m_MaxSeverity);
    // The name matches were worked out with the old filter; without this, an unchanged list of
    // tags would go on using them.
    m_pMatchedTags.reset();

    m_Rules.m_Condition = m_Settings.m_Condition;
    m_Rules.m_PersistenceMS = m_Settings.m_ConditionPersistenceMS;
    m_Rules.m_bSendWhenConditionNotMet = m_Settings.m_bSendWhenConditionNotMet;
    m_Rules.m_bSendWhileConditionMet = m_Settings.m_bSendWhileConditionMet;

    // A missing address is reported before a missing connector. Once both are set, only these two
    // states are reset; Sending, Sent or Failed survive a change of configuration.
    if (m_Settings.m_EmailAddress.empty())
        SetEmailSendState(SendStateNoAddress, "No email address configured");
    else if (m_Settings.m_EmailSMTPConnector.empty())
        SetEmailSendState(SendStateNoConnector, "No SMTP Connector configured");
    else if (m_SendState == SendStateNoAddress || m_SendState == SendStateNoConnector)
        SetEmailSendState(SendStateNoAlarmsSent, "No alarms sent");
    m_bDataChanged = true;
}

// Resolves a name relative to the router's own full name. The alarm areas are resolved when the
// configuration changes, the connector at each use.
std::string MsgServicesAlarmRouter::AbsoluteName(std::string const& name) const
{
    CTagName absolute(name);
    absolute.ToAbsolute(GetFullName());
    return absolute.TagName();
}

void MsgServicesAlarmRouter::OnTimeout(CTimerEntry*, CZVTimestamp const& slotTime, int)
{
    Scan(slotTime.GetVMTimeMS());
}

// The time and the changed flag are set before the early exits, so a scan that decides nothing
// still publishes its time, along with the counts and states of the last full scan.
void MsgServicesAlarmRouter::Scan(int64_t nowMS)
{
    m_TimeMS = nowMS;
    m_bDataChanged = true;
    if (m_Settings.m_EmailAddress.empty() || m_Settings.m_EmailSMTPConnector.empty())
        return;
    // At start-up the tasks start one after another: a scan before the
    // connector's task runs would send what it finds into a refusal ("task
    // not running") and never again. Such a scan decides nothing; the next
    // one finds the alarms as they are then. A missing connector still
    // fails the send, which reports it.
    if (!ConnectorTaskRunningOrMissing())
        return;
    // Every state starts the pass as stale. What still bears the mark at the end is erased, which
    // is how alarms of removed tags leave the map.
    for (auto& [key, state] : m_ForwardStates)
        state.m_bStale = true;
    m_NotMetCount = 0;
    m_PendingCount = 0;
    m_MetCount = 0;

    std::vector<RoutedAlarm> routed;
    CDriverInstanceCollection::AlarmTagList const tags = GetCollection().GetAlarmTagsIndexedByTagId();
    MatchNamesOfAlarms(tags);
    ZVAlarmData record;
    std::vector<uint8_t> block;
    // Tags and their alarms come in key order, as the states are kept: one
    // pass over the states finds each.
    auto next = m_ForwardStates.begin();
    // m_NameMatches is one flat list over the alarms of all tags, and first is where the current
    // tag's part begins. With tags of 2, 3 and 1 alarms the parts begin at 0, 2 and 5. It must
    // move on before the continue below, or later tags would read their neighbours' results.
    size_t first = 0;
    for (CDriverInstanceCollection::AlarmTagEntry const& tag : *tags) {
        auto const& alarms = tag.m_pLayout->GetAlarmsInOrder();
        size_t const matches = first;
        first += alarms.size();
        bool any = false;
        for (size_t i = 0; i < alarms.size() && !any; ++i)
            any = m_NameMatches[matches + i] != 0;
        if (!any)
            continue;
        // One copy of the block per tag: its records are read whole while
        // the tag's own task writes them.
        block = tag.m_pData->GetData();
        for (uint32_t index = 0; index < alarms.size(); ++index) {
            MetadataTagDataLayout::Alarm const& alarm = alarms[index];
            // An alarm skipped here does not reach its state in this pass, so the state stays
            // stale and is erased. With a range of 1 to 500, an alarm that goes from severity 400
            // to 600 is forgotten, and starts again through FirstSeen when it returns to 400.
            if (m_NameMatches[matches + index] == 0 || !record.Read(block, alarm.m_Offset) ||
                record.m_Severity < m_Filter.GetMinimumSeverity() || record.m_Severity > m_Filter.GetMaximumSeverity())
                continue;
            AlarmKey const key{tag.m_TagId, index};
            // The iterator moves forward only. With states for (7,0) and (7,2), alarm (7,1) stops
            // at (7,2), is inserted before it and becomes next; alarm (7,2) then moves one step on
            // and finds its own state.
            while (next != m_ForwardStates.end() && next->first < key)
                ++next;
            if (next == m_ForwardStates.end() || next->first != key)
                next = m_ForwardStates.emplace_hint(next, key,
                                                    AlarmForwardState::FirstSeen(m_Rules, record.m_NewState, nowMS));
            AlarmForwardState& state = next->second;
            bool const send = state.Scan(m_Rules, record.m_NewState, nowMS);
            switch (state.m_Phase) {
            case AlarmForwardState::NotMet: ++m_NotMetCount; break;
            case AlarmForwardState::Pending: ++m_PendingCount; break;
            case AlarmForwardState::Met: ++m_MetCount; break;
            }
            // The next alarm is read into the same record, so the e-mail needs a copy of it.
            if (send)
                routed.push_back({tag.m_pTag->GetFullName(), alarm.m_pCondition, record});
        }
    }
    std::erase_if(m_ForwardStates, [](auto const& entry) { return entry.second.m_bStale; });

    if (!routed.empty()) {
        SendAlarmEmail(static_cast<int>(routed.size()),
                       GenerateAlarmMessage(routed, GetCollection().GetDataFormatSettings(),
                                            GetCollection().GetServerLocale()));
        // Counts e-mails handed over, not delivered ones: three alarms due in one scan raise it by
        // 1, and a send that later fails stays counted.
        ++m_EmailSendCount;
    }
}

// The read lock covers both the lookup and the use of the pointer, so the connector cannot be
// removed by a configuration change in between. A connector without a task counts as not running.
bool MsgServicesAlarmRouter::ConnectorTaskRunningOrMissing()
{
    CConfigurationReadLock lock(GetCollection().GetConfigurationLock());
    CBaseTag* const connector = GetCollection().FindDriverTag(AbsoluteName(m_Settings.m_EmailSMTPConnector));
    return connector == nullptr || (connector->GetTask() != nullptr && connector->GetTask()->IsRunning());
}

void MsgServicesAlarmRouter::MatchNamesOfAlarms(CDriverInstanceCollection::AlarmTagList const& tags)
{
    if (tags == m_pMatchedTags)
        return;
    // Everything the filter asks but the severity depends on the tag's name
    // and the alarm: decided once per list of tags and filter. The severity,
    // which a record may change, is tested at each scan.
    m_pMatchedTags = tags;
    m_NameMatches.clear();
    // The filter wants a severity too. Its own minimum lies within the range, so the other
    // criteria alone decide. If the minimum is above the maximum, say 600 and 400, no severity can
    // pass and all matches are 0 without asking the filter.
    unsigned short const severity = m_Filter.GetMinimumSeverity();
    bool const range = severity <= m_Filter.GetMaximumSeverity();
    for (CDriverInstanceCollection::AlarmTagEntry const& tag : *tags)
        for (MetadataTagDataLayout::Alarm const& alarm : tag.m_pLayout->GetAlarmsInOrder())
            m_NameMatches.push_back(range && m_Filter.EventMatchesFilter(CAlarmFilter::ConditionEvents,
                                                                         tag.m_pTag->GetFullName(),
                                                                         alarm.m_pCondition->GetId(), severity));
}

// Depends on its arguments alone, so the text can be made without a router. Message, tag and
// condition names are appended directly and keep their full length; only severity and state go
// through the fixed buffer.
std::string MsgServicesAlarmRouter::GenerateAlarmMessage(std::vector<RoutedAlarm> const& alarms,
                                                         CDataFormatSettings const& formats, CZVLocale const& locale)
{
    std::string text;
    char line[320];
    for (RoutedAlarm const& alarm : alarms) {
        text += alarm.m_Data.GetMessageText();
        text += '\n';
        std::snprintf(line, sizeof line, "Severity:  %d\n", static_cast<int>(alarm.m_Data.m_Severity));
        text += line;
        char state[64] = {};
        CStringFromAlarmState(alarm.m_Data.m_NewState).GetDisplayText(locale, state, sizeof state);
        std::snprintf(line, sizeof line, "State:     %s\n", state);
        text += line;
        CTextOutputString active;
        formats.FormatDateAndTime(static_cast<long long>(alarm.m_Data.m_ActiveTime) * CZVTimeInterval::Millisecond,
                                  active);
        text += "Active:    " + active.GetString() + "\n";
        text += "Source:    " + alarm.m_TagName + "\n";
        text += "Condition: " + alarm.m_pAlarm->GetName() + "\n";
        text += '\n';
    }
    return text;
}

namespace {

// The context the router's e-mails are posted under: a user of its own
// with no rights, which is all "SendMessageTo" asks for.
CClientAccessContext const& AlarmRouterContext()
{
    static CClientAccessContext const context("Alarm Router", 0);
    return context;
}

} // namespace

// Notes the e-mail and sets the state before posting. The other way round, a fast completion could
// find no entry and be ignored, or have its result overwritten by "Sending".
void MsgServicesAlarmRouter::SendAlarmEmail(int count, std::string const& text)
{
    std::string const connector = AbsoluteName(m_Settings.m_EmailSMTPConnector);
    CValue const arguments[3] = {CValue(m_Settings.m_EmailAddress.c_str(), ET_WSTRING),
                                 CValue(m_Settings.m_EmailSubject.c_str(), ET_WSTRING),
                                 CValue(text.c_str(), ET_WSTRING)};
    uint32_t const id = ++m_LastEmailId;
    m_PendingEmails.push_back({m_Settings.m_EmailAddress, count, id});
    SetEmailSendState(SendStateSending, "Sending to %s", m_Settings.m_EmailAddress.c_str());
    // The id travels in the callback argument and comes back with the completion; it is the link
    // to the entry in m_PendingEmails.
    GetCollection().PostTagCommandRequest(AlarmRouterContext(), connector, "SendMessageTo", 3, arguments, this,
                                          {nullptr, id, 0});
}

// Only passes the outcome on, because m_PendingEmails and the send state have no lock of their
// own. m_pAlive goes with it, so the posted work can tell whether the router still exists.
void MsgServicesAlarmRouter::OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const&,
                                                  uint8_t code, COutputLogToRawList const& messages, TaskQueueReq*)
{
    // Any thread: the outcome is taken on the router's own task.
    PostRequestOutcomeToTask(this, m_pAlive, argument, code, messages, &MsgServicesAlarmRouter::OnEmailCommandComplete);
}

// Several e-mails can be under way at once, so the entry is found by id and the state shows the
// outcome that came in last. An id that is not pending is ignored.
void MsgServicesAlarmRouter::OnEmailCommandComplete(uint32_t id, uint8_t code, std::string const& firstMessage,
                                                    bool hasMessages)
{
    auto const pending = std::find_if(m_PendingEmails.begin(), m_PendingEmails.end(),
                                      [id](PendingEmail const& email) { return email.m_Id == id; });
    if (pending == m_PendingEmails.end())
        return;
    // Both signs are needed: no message with code 0 means sent, no message with code 5 gives
    // "Completion code 5", and a message means failure even with code 0.
    if (!hasMessages && code == 0) {
        SetEmailSendState(SendStateSent, "Sent to %s", pending->m_Address.c_str());
        LogRouterEvent(MS_MSG_ALARMS_SENT, pending->m_AlarmCount, pending->m_Address.c_str());
    } else {
        // A failure that carries no message still must not read as sent.
        std::string const reason = hasMessages ? firstMessage : "Completion code " + std::to_string(code);
        // The reason is passed as an argument, not as the format, so a percent sign in it is
        // printed as it is.
        SetEmailSendState(SendStateFailed, "%s", reason.c_str());
        LogRouterEvent(MS_MSG_ALARMS_SEND_FAILED, pending->m_AlarmCount, pending->m_Address.c_str(), reason.c_str());
    }
    m_PendingEmails.erase(pending);
    m_bDataChanged = true;
}

// The arguments must fit the placeholders of the resource text in type and order: a count and an
// address, plus the reason for a failure. The declaration asks for no compiler check of this, and
// strings must be passed as c_str().
void MsgServicesAlarmRouter::LogRouterEvent(unsigned int id, ...)
{
    char text[512];
    va_list args;
    va_start(args, id);
    unsigned const length =
        g_MessageServicesModule.FormatResourceStringVA(GetCollection().GetServerLocale(), text, sizeof text, id, args);
    va_end(args);
    GetCollection().GetDriverManager().LogSimpleEvent(RouterEventSeverity, RouterEventCategory, GetFullName().c_str(),
                                                      text, length);
}

void MsgServicesAlarmRouter::SetEmailSendState(SendState state, char const* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    int const length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string description(text);
    if (length >= static_cast<int>(sizeof text)) {
        CutUtf8(description, sizeof text - 4);
        description += "...";
    }
    // SyncTagDatabaseFromLocalCache copies the text without a check of its own and relies on this
    // limit of 120 bytes. CutUtf8 cuts before a character that would be split: if a two-byte
    // character fills bytes 119 and 120, counted from 0, the text ends up 119 bytes long.
    CutUtf8(description, StateTextBytes);
    m_SendState = state;
    m_SendStateText = std::move(description);
    m_bDataChanged = true;
}

void MsgServicesAlarmRouter::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    report.AddStatus("Monitored Alarms", "%d", static_cast<int>(m_ForwardStates.size()));
    report.AddStatus("Condition", "Not met %d, Pending %d, Met %d", static_cast<int>(m_NotMetCount),
                     static_cast<int>(m_PendingCount), static_cast<int>(m_MetCount));
    // These three states need someone to act; the others, including that nothing has been sent
    // yet, show as normal.
    bool const error =
        m_SendState == SendStateNoAddress || m_SendState == SendStateNoConnector || m_SendState == SendStateFailed;
    report.AddZVString("Email Status", error ? CTagStatusReport::StatusColour_Error : CTagStatusReport::StatusColour_Normal,
                       CTagStatusReport::StatusLineHint_Normal, m_SendStateText);
    report.AddStatus("Emails Sent", "%d", static_cast<int>(m_EmailSendCount));
    ZVTimerStatus const timer = m_ScanTimer.GetTimerState();
    report.AddTimerStatus(&GetCollection().GetDataFormatSettings(), "Scan Timer",
                          CZVTimeInterval(m_Settings.m_ScanIntervalMS * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_Settings.m_ScanOffsetMS * CZVTimeInterval::Millisecond), &timer);
}

void MsgServicesAlarmRouter::SyncTagDatabaseFromLocalCache()
{
    if (!m_bDataChanged || m_pData == nullptr)
        return;
    // Zeroed, so the bytes behind a short text are 0. "No alarms sent" puts 14 at offset 31 and
    // its characters at 33 to 46; 47 to 152 stay 0.
    uint8_t record[DataSize] = {};
    uint16_t const quality = 192;
    uint32_t const counts[5] = {static_cast<uint32_t>(m_ForwardStates.size()), m_NotMetCount, m_PendingCount,
                                m_MetCount, m_EmailSendCount};
    auto const length = static_cast<uint16_t>(m_SendStateText.size());
    ZVTimerStatus const timer = m_ScanTimer.GetTimerState();
    std::memcpy(record, &m_TimeMS, 8);
    std::memcpy(record + 8, &quality, 2);
    // Five counts of 4 bytes take offsets 10 to 29, so the state comes at 30. The fields are
    // packed, and memcpy also works for unaligned ones such as the length at 31.
    std::memcpy(record + 10, counts, sizeof counts);
    record[30] = m_SendState;
    std::memcpy(record + 31, &length, 2);
    std::memcpy(record + 33, m_SendStateText.data(), length);
    std::memcpy(record + 33 + StateTextBytes, &timer.EventCount, 4);
    std::memcpy(record + 37 + StateTextBytes, &timer.MissedEvents, 4);
    std::memcpy(record + 41 + StateTextBytes, &timer.NextEventTime, 8);
    // With 120 bytes of text, 41 + 120 + 8 = 169. The check catches a change of the text size or
    // of DataSize alone, but not fields swapped among themselves.
    static_assert(41 + StateTextBytes + 8 == DataSize);
    m_pData->UpdateData(record, DataSize);
    m_bDataChanged = false;
}
