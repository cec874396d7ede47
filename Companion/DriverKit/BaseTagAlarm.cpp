#include "BaseTagAlarm.h"

#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "MetadataTagType.h"
#include "StringFromAlarmState.h"
#include "TagConfiguration.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "ZVTimestamp.h"

CBaseTagAlarm::CBaseTagAlarm(TagCreationContext& context)
    : CBaseTag(context), m_pAlarmDataBlock(context.m_pData),
      m_AlarmDataVersion(context.m_pConfiguration != nullptr ? context.m_pConfiguration->GetVersion() : 0)
{
}

CBaseTagAlarm::~CBaseTagAlarm() = default;

unsigned int CBaseTagAlarm::GetTagAlarmConfigSize(unsigned int)
{
    return 0;
}

unsigned int CBaseTagAlarm::GetSeverityBand(uint16_t severity)
{
    return severity >= 750 ? 0 : severity >= 500 ? 1 : severity >= 250 ? 2 : 3;
}

void CBaseTagAlarm::ChangeTagAlarmConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
}

uint32_t CBaseTagAlarm::GetAlarmColour(uint16_t, bool) const
{
    return 0;
}

bool CBaseTagAlarm::LoadTagStateFromDataBlock(uint16_t, std::span<uint8_t const>)
{
    return false;
}

bool CBaseTagAlarm::AckAlarm(TaskQueueReqAckAlarm* request)
{
    for (CAlarmCondition* condition : m_Conditions) {
        if (condition->GetAlarm().GetName() != request->GetConditionName())
            continue;
        bool changed = false;
        if (!condition->Acknowledge(request->GetActiveTime().GetVMTimeMS(), request->GetCookie(),
                                    request->GetActorName(), request->GetComment(),
                                    CZVTimestamp::UTCNow().GetVMTimeMS(), &changed))
            request->SetCompletionCode(TagCompletionFailed);
        else if (changed)
            request->SetAlarmChanged();
        return true;
    }
    request->SetCompletionCode(TagCompletionFailed);
    return true;
}

void CBaseTagAlarm::AddAlarmCondition(CAlarmCondition* condition)
{
    m_Conditions.push_back(condition);
}

CAlarmCondition::CAlarmCondition(CBaseTagAlarm& tag, CMetadataTagAlarm const& alarm, uint16_t severity,
                                 bool& dataChanged, ZVAlarmData& data)
    : m_Tag(tag), m_Alarm(alarm), m_Severity(severity), m_bDataChanged(dataChanged), m_Data(data)
{
    m_Data.m_NewState = ZVAlarmData::StateEnabled | ZVAlarmData::StateAcknowledged;
    m_Data.m_Severity = severity;
    SetColour();
    m_bDataChanged = true;
}

void CAlarmCondition::SetAlarm(uint16_t quality, int64_t timeMS, unsigned int subCondition,
                               std::string const& message)
{
    auto const index = static_cast<uint8_t>(subCondition + 1);
    bool const newlyActive = !m_Data.IsActive();
    bool const subConditionChanged = newlyActive || m_Data.m_SubConditionIndex != index;
    if (newlyActive) {
        m_Data.m_NewState = static_cast<uint8_t>((m_Data.m_NewState & ZVAlarmData::StateEnabled) |
                                                 ZVAlarmData::StateActive);
        m_Data.m_ActiveTime = timeMS;
        m_Data.m_AckTime = 0;
        m_Data.m_InactiveTime = 0;
        m_Data.m_AckRequired = true;
        m_Data.m_ActorIDLength = 0;
        m_Data.m_CommentLength = 0;
        // A new instance of the alarm: never cookie 0.
        m_Data.m_Cookie = m_Data.m_Cookie == UINT32_MAX ? 1 : m_Data.m_Cookie + 1;
        m_Data.m_SequenceNumber = m_Tag.GetCollection().GetAlarmSequenceGenerator().GetNextSequenceNumber();
    }
    if (subConditionChanged) {
        m_Data.m_SubConditionIndex = index;
        m_Data.m_SubConditionActiveTime = timeMS;
    }
    m_Data.SetMessageText(message);
    Update(quality, timeMS, subConditionChanged);
}

void CAlarmCondition::ClearAlarm(uint16_t quality, int64_t timeMS)
{
    bool const wasActive = m_Data.IsActive();
    if (wasActive) {
        m_Data.m_NewState = static_cast<uint8_t>(m_Data.m_NewState & ~ZVAlarmData::StateActive);
        m_Data.m_InactiveTime = timeMS;
        m_Data.m_SubConditionIndex = 0;
    }
    Update(quality, timeMS, wasActive);
}

void CAlarmCondition::Update(uint16_t quality, int64_t timeMS, bool logEvent)
{
    m_Data.m_Severity = m_Severity;
    m_Data.m_Quality = quality;
    m_Data.m_UpdateTime = timeMS;
    SetColour();
    m_bDataChanged = true;
    if (logEvent)
        LogConditionEvent(timeMS);
}

void CAlarmCondition::SetSeverity(uint16_t severity)
{
    m_Severity = severity;
    m_Data.m_Severity = severity;
    SetColour();
    m_bDataChanged = true;
}

void CAlarmCondition::SetQuality(uint16_t quality)
{
    m_Data.m_Quality = quality;
    m_bDataChanged = true;
}

void CAlarmCondition::SetColour()
{
    m_Data.m_Color = m_Tag.GetAlarmColour(m_Data.m_Severity, m_Data.IsActive());
}

void CAlarmCondition::LogConditionEvent(int64_t timeMS)
{
    CZVTimestamp time;
    time.SetVMTimeMS(timeMS);
    std::string const message = m_Data.GetMessageText();
    m_Tag.GetCollection().GetDriverManager().GetEventLogQueue().AddConditionEvent(
        time, m_Data.m_Severity, static_cast<unsigned char>(m_Alarm.GetId()), m_Tag.GetFullName(),
        m_Alarm.GetName(), message.c_str());
}

bool CAlarmCondition::Acknowledge(int64_t activeTimeMS, std::string const& cookie, std::string const& actor,
                                  std::string const& comment, int64_t timeMS, bool* changed)
{
    if (activeTimeMS != m_Data.m_ActiveTime || cookie != std::to_string(m_Data.m_Cookie))
        return false;
    if ((m_Data.m_NewState & ZVAlarmData::StateAcknowledged) != 0)
        return true;
    if (changed != nullptr)
        *changed = true;
    m_Data.m_NewState = static_cast<uint8_t>(m_Data.m_NewState | ZVAlarmData::StateAcknowledged);
    m_Data.m_AckTime = timeMS;
    m_Data.SetActorIDText(actor);
    m_Data.SetCommentText(comment);
    m_Data.m_UpdateTime = timeMS;
    m_bDataChanged = true;
    return true;
}

std::string CAlarmCondition::SubConditionName(unsigned int index) const
{
    auto const& subConditions = m_Alarm.GetSubConditions();
    if (index == 0 || index > subConditions.size())
        return std::string();
    return subConditions[index - 1].m_pName;
}

void CAlarmCondition::GetTagStatusReport(CTagStatusReport& report) const
{
    std::string const& name = m_Alarm.GetName();
    char state[64];
    unsigned int const length = CStringFromAlarmState(m_Data.m_NewState)
                                    .GetDisplayText(m_Tag.GetCollection().GetServerLocale(), state, sizeof state);
    report.AddStatus(name.c_str(), "%.*s", static_cast<int>(length), state);
    report.AddZVString((name + ".SubCondition").c_str(), SubConditionName(m_Data.m_SubConditionIndex));
    report.AddStatus((name + ".Severity").c_str(), "%u", static_cast<unsigned>(m_Data.m_Severity));
    report.AddZVString((name + ".Message").c_str(), m_Data.GetMessageText());
}
