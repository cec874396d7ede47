// The database's answers to the clients' alarm requests: acknowledging an
// alarm, a condition's summary or full state, a tag's conditions, the
// newly active alarms and the filling of an alarm/event subscription.
//
// Every operation holds the configuration read lock from start to end, so
// it never overlaps a configuration change; the alarm records are read from
// a copy of the tag's data block, so a record is always read whole while its
// run-time tag writes the block. An acknowledgement is only queued here; the
// tag's task carries it out.
#include "Database.h"

#include "AlarmNewlyActiveReport.h"
#include "AlarmRecord.h"
#include "AlarmSummary.h"
#include "BaseTag.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DatabaseTagEditing.h"
#include "ErrorLog.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagAlarmConditionState.h"
#include "TagCompletionCodes.h"
#include "TagConfiguration.h"
#include "TagDatabaseModule.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVModule.h"
#include "detail/TagDatabaseDetail.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tag database's message ids of these operations.
constexpr unsigned kMsgAcknowledgeAlarm = 702;
constexpr unsigned kMsgTagNotFound = 851;
constexpr unsigned kMsgAcknowledgeDenied = 859;
using TagDatabaseDetail::kMsgTaskNotRunning;
constexpr unsigned kMsgConditionNotFound = 861;
constexpr unsigned kMsgNoAlarms = 878;
constexpr unsigned kMsgNotRunning = 922;

// An acknowledgement that could not be queued: one call of the callback at
// once, titled "Acknowledge Alarm" and carrying the failure, both in the
// client's language.
void ReportAcknowledgeFailure(CTagRequestCallback* callback, TagRequestCallbackArg const& argument,
                              CClientAccessContext const& context, std::string const& fullName, uint8_t code,
                              unsigned messageId)
{
    if (callback == nullptr)
        return;
    std::string title;
    g_TagDatabaseModule.FormatResourceString(context.GetClientLocale(), title, kMsgAcknowledgeAlarm);
    CErrorLogToMessageList messages(context.GetClientLocale());
    messages.LogError(g_TagDatabaseModule, messageId, fullName.c_str());
    callback->OnTagRequestComplete(argument, title, code, messages.GetOutputLogToRawList(), nullptr);
}

// The alarm of the layout with that condition name (its first record), or null.
MetadataTagDataLayout::Alarm const* FindAlarm(MetadataTagDataLayout const* layout, std::string const& conditionName)
{
    if (layout == nullptr)
        return nullptr;
    for (MetadataTagDataLayout::Alarm const& alarm : layout->GetAlarmsInOrder())
        if (alarm.m_pCondition->GetName() == conditionName)
            return &alarm;
    return nullptr;
}

// A sub-condition's severity on the tag. A text starting with a digit is a
// number (its low 16 bits); any other text names a property of the tag,
// whose value's low 16 bits are taken; a property the tag lacks, or no
// text, gives 0.
uint16_t GetSubConditionSeverity(CTagConfigurationAndData const& data, char const* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        uint32_t value = 0;
        for (char const* c = text; *c != '\0'; ++c)
            value = value * 10 + static_cast<uint32_t>(*c - '0');
        return static_cast<uint16_t>(value);
    }
    CValue value;
    if (!data.GetPropertyValue(std::string(text), value))
        return 0;
    unsigned char raw[8] = {};
    if (!value.GetRawData(raw, sizeof raw))
        return 0;
    return static_cast<uint16_t>(raw[0] | (raw[1] << 8));
}

// The tag's alarm of the condition name with its record read whole from a
// copy of the data block; null after logging 861.
MetadataTagDataLayout::Alarm const* ReadAlarmOrLog(CTagConfigurationAndData const& data,
                                                   std::string const& conditionName, ZVAlarmData& record,
                                                   CErrorLog& errors)
{
    MetadataTagDataLayout::Alarm const* const alarm = FindAlarm(data.GetDataLayout(), conditionName);
    if (alarm != nullptr && record.Read(data.GetData().GetData(), alarm->m_Offset))
        return alarm;
    errors.LogError(g_TagDatabaseModule, kMsgConditionNotFound, conditionName.c_str());
    return nullptr;
}

CZVTimestamp FromMilliseconds(int64_t ms)
{
    CZVTimestamp time;
    time.SetVMTimeMS(ms);
    return time;
}

} // namespace

void CDatabase::AcknowledgeAlarmCondition(CClientAccessContext const& context, std::string const& fullName,
                                          std::string const& conditionName, CZVTimestamp const& activeTime,
                                          std::string const& cookie, std::string const& comment,
                                          std::string const& actorName, CTagRequestCallback* callback,
                                          TagRequestCallbackArg const& argument)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    if (GetState() != StateRunning) {
        ReportAcknowledgeFailure(callback, argument, context, fullName, TagCompletionNotRunning, kMsgNotRunning);
        return;
    }
    CBaseTag* const tag = m_TagManager.FindDriverTag(fullName);
    if (tag == nullptr) {
        ReportAcknowledgeFailure(callback, argument, context, fullName, TagCompletionTagNotFound, kMsgTagNotFound);
        return;
    }
    CDriverTask* const task = tag->GetTask();
    if (task == nullptr || !task->IsRunning()) {
        ReportAcknowledgeFailure(callback, argument, context, fullName, TagCompletionNotRunning,
                                 kMsgTaskNotRunning);
        return;
    }
    if (!context.m_Rights.HasPrivilege(tag->GetUserRightsZone(), CSecuritySettingsAccessRights::Acknowledge)) {
        ReportAcknowledgeFailure(callback, argument, context, fullName, TagCompletionAccessDenied,
                                 kMsgAcknowledgeDenied);
        return;
    }
    // The audit trail names the user the client logged on as; a client
    // cannot acknowledge in another user's name.
    std::string const& user = context.GetCurrentUserName();
    if (!actorName.empty() && actorName != user && m_pOutputLog != nullptr)
        m_pOutputLog->PrintWarning("Acknowledge of '%s' condition '%s': actor '%s' sent by client '%s' ignored, "
                                   "recorded as '%s'",
                                   fullName.c_str(), conditionName.c_str(), actorName.c_str(),
                                   context.GetClientAddress().c_str(), user.c_str());
    TaskQueueReqAckAlarm* const request =
        new TaskQueueReqAckAlarm(context, tag->GetFullName(), tag->GetIdentification().m_TagId, conditionName,
                                 activeTime, cookie, comment, user, callback, argument);
    // The task may have stopped since it was asked: then nothing was queued
    // and the failure is reported here, once.
    if (!task->TryPostRequest(tag, request))
        ReportAcknowledgeFailure(callback, argument, context, fullName, TagCompletionNotRunning,
                                 kMsgTaskNotRunning);
    request->Release();
}

bool CDatabase::GetAlarmSummary(CClientAccessContext const& context, std::string const& fullName,
                                std::string const& conditionName, CAlarmSummary& summary, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag* const tag = DatabaseTagEditing::FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    CTagConfigurationAndData const& data = tag->GetTagConfigurationAndData();
    MetadataTagDataLayout const* const layout = data.GetDataLayout();
    if (layout == nullptr || layout->GetAlarmsInOrder().empty()) {
        errors.LogError(g_TagDatabaseModule, kMsgNoAlarms, fullName.c_str());
        return false;
    }
    ZVAlarmData record;
    MetadataTagDataLayout::Alarm const* const alarm = ReadAlarmOrLog(data, conditionName, record, errors);
    if (alarm == nullptr)
        return false;
    tag->GetAlarmSummary(context, alarm->m_pCondition, &record, summary);
    return errors.GetErrorCount() == 0;
}

void CDatabase::GetNewActiveAlarms(CClientAccessContext const& context, uint32_t lastSequenceNumber,
                                   CAlarmFilter const& filter, AlarmNewlyActiveReport& report)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    m_AlarmManager.GetNewlyActiveAlarms(context, lastSequenceNumber, filter, report);
    // Read under the lock: no alarm the report missed has a number at or
    // below it.
    report.SetLastSequenceNumber(m_TagManager.GetAlarmSequenceGenerator().GetCurrentSequenceNumber());
}

bool CDatabase::GetTagAlarmConditions(std::string const& fullName, std::vector<std::string>& names,
                                      CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag* const tag = DatabaseTagEditing::FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    if (MetadataTagDataLayout const* const layout = tag->GetTagConfigurationAndData().GetDataLayout())
        for (MetadataTagDataLayout::Alarm const& alarm : layout->GetAlarmsInOrder())
            names.push_back(alarm.m_pCondition->GetName());
    return errors.GetErrorCount() == 0;
}

bool CDatabase::GetTagAlarmConditionState(std::string const& fullName, std::string const& conditionName,
                                          unsigned int count, unsigned int const* propertyIds,
                                          CTagAlarmConditionState& state, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag* const tag = DatabaseTagEditing::FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    CTagConfigurationAndData const& data = tag->GetTagConfigurationAndData();
    ZVAlarmData record;
    MetadataTagDataLayout::Alarm const* const alarm = ReadAlarmOrLog(data, conditionName, record, errors);
    if (alarm == nullptr)
        return false;
    state.m_State = record.m_NewState;
    state.m_Quality = record.m_Quality;
    state.m_AcknowledgeTime = FromMilliseconds(record.m_AckTime);
    state.m_SubConditionActiveTime = FromMilliseconds(record.m_SubConditionActiveTime);
    state.m_ActiveTime = FromMilliseconds(record.m_ActiveTime);
    state.m_InactiveTime = FromMilliseconds(record.m_InactiveTime);
    state.m_ActiveSubConditionIndex = record.m_SubConditionIndex;
    state.m_ActiveSubConditionSeverity = record.m_Severity;
    state.m_ConditionName = alarm->m_pCondition->GetName();
    std::vector<CMetadataTagAlarm::SubCondition> const& subConditions = alarm->m_pCondition->GetSubConditions();
    state.ReSizeSeverityArray(static_cast<unsigned int>(subConditions.size()));
    for (size_t i = 0; i < subConditions.size(); ++i)
        state.m_Severities[i] = GetSubConditionSeverity(data, subConditions[i].m_pSeverityProperty);
    // Who acknowledged, and why, only once somebody did.
    state.m_Actor.clear();
    state.m_Comment.clear();
    if (record.m_AckTime != 0) {
        // Whole texts: each UTF-16 unit takes at most three bytes.
        state.m_Actor = CDatabaseTag::AlarmRecordText(record.m_ActorID, record.m_ActorIDLength,
                                                      3 * ZVAlarmData::ActorIDUnits);
        state.m_Comment = CDatabaseTag::AlarmRecordText(record.m_Comment, record.m_CommentLength,
                                                        3 * ZVAlarmData::CommentUnits);
    }
    state.ReSizeAttributeValueArray(count);
    for (unsigned int i = 0; i < count; ++i) {
        state.m_AttributeValues[i].SetUndefined();
        data.GetPropertyValue(propertyIds[i], state.m_AttributeValues[i]);
    }
    return errors.GetErrorCount() == 0;
}

void CDatabase::GetAlarms(CClientAccessContext const& context, CAlarmFilter const* filter,
                          CAlarmSelectedAttributes const* attributes, bool refresh,
                          CAlarmEventSubscription& subscription)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    m_AlarmManager.GetAlarms(context, filter, attributes, refresh, subscription);
}
