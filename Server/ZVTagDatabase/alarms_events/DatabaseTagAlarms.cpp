// The services a database tag gives from its alarm records.
#include "DatabaseTag.h"

#include "AlarmNewlyActiveReport.h"
#include "AlarmRecord.h"
#include "AlarmSummary.h"
#include "ClientAccessContext.h"
#include "MetadataTagType.h"
#include "TagName.h"
#include "ZVUtf8.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// Bytes of the acknowledging user and the comment an alarm summary carries.
constexpr unsigned kSummaryActorBytes = 32;
// Both limits count UTF-8 bytes, not characters, so text outside ASCII reaches them with fewer
// characters.
constexpr unsigned kSummaryCommentBytes = 64;

// The tag's "AlarmGraphic" made absolute against its configured full name.
std::string AbsoluteAlarmGraphic(CDatabaseTag const& tag)
{
    std::string graphic;
    tag.GetPropertyValue(CDatabaseTag::kDatabaseVersion, "AlarmGraphic", graphic);
    std::string absolute;
    TagName::RelativeNameToAbsolute(tag.GetTagConfigurationAndData().GetFullName(), graphic, absolute);
    return absolute;
}

} // namespace

// Builds the entry in a local and moves it into the report, which avoids copying its four strings.
// Neither pointer is tested, so the caller must pass a real alarm and record.
void CDatabaseTag::AddAlarmToNewlyActiveReport(CMetadataTagAlarm const* alarm, ZVAlarmData const* record,
                                               AlarmNewlyActiveReport& report) const
{
    AlarmNewlyActiveReport::ActiveAlarm entry;
    entry.m_Source = m_TagConfigurationAndData.GetFullName();
    entry.m_ConditionName = alarm->GetName();
    entry.m_Message = record->GetMessageText();
    entry.m_AlarmGraphic = AbsoluteAlarmGraphic(*this);
    report.AddActiveAlarm(std::move(entry));
}

// Sizes the string to the limit first so the converter can write straight into it. With a limit of
// 32 and five ASCII units, the string starts as 32 zero bytes and ends as 5 characters.
std::string CDatabaseTag::AlarmRecordText(uint16_t const* units, unsigned int count, unsigned int maxBytes)
{
    std::string text(maxBytes, '\0');
    unsigned const length = zv_zvchar_from_utf16(units, count, text.data(), maxBytes);
    // Without this cut the text would keep the unused zero bytes up to the limit.
    text.resize(length);
    return text;
}

// Combines three sources: the record for state, times and texts, the alarm's configuration for the
// sub-condition name, and the client's rights for the two permission flags. The result therefore
// holds for this client only.
void CDatabaseTag::GetAlarmSummary(CClientAccessContext const& context, CMetadataTagAlarm const* alarm,
                                   ZVAlarmData const* record, CAlarmSummary& summary) const
{
    summary.m_Graphic = AbsoluteAlarmGraphic(*this);
    summary.m_Message = record->GetMessageText();
    summary.m_Actor = AlarmRecordText(record->m_ActorID, record->m_ActorIDLength, kSummaryActorBytes);
    summary.m_Comment = AlarmRecordText(record->m_Comment, record->m_CommentLength, kSummaryCommentBytes);
    summary.m_State = record->m_NewState;
    summary.m_ActiveTime.SetVMTimeMS(record->m_ActiveTime);
    summary.m_InactiveTime.SetVMTimeMS(record->m_InactiveTime);
    summary.m_AcknowledgeTime.SetVMTimeMS(record->m_AckTime);
    summary.m_Cookie = record->m_Cookie;
    // The record keeps the active sub-condition as its index + 1; 0: none.
    std::vector<CMetadataTagAlarm::SubCondition> const& subConditions = alarm->GetSubConditions();
    unsigned const active = record->m_SubConditionIndex;
    // With no active sub-condition the severity is reported as 0, whatever the record still holds.
    if (active == 0) {
        summary.m_Severity = 0;
        summary.m_SubCondition.clear();
    } else {
        summary.m_Severity = record->m_Severity;
        // With three sub-conditions, 2 picks element 1, while 4 is out of range and gives an empty
        // name. The severity is still the record's in that case.
        summary.m_SubCondition = active <= subConditions.size() && subConditions[active - 1].m_pName != nullptr
                                     ? subConditions[active - 1].m_pName
                                     : "";
    }
    // Both rights are asked for the tag's own zone, so one client can get different answers for
    // two tags.
    uint8_t const zone = m_TagConfigurationAndData.GetUserRightsZone();
    summary.m_CanAcknowledge = context.m_Rights.HasPrivilege(zone, CSecuritySettingsAccessRights::Acknowledge);
    summary.m_CanDisable = context.m_Rights.HasPrivilege(zone, CSecuritySettingsAccessRights::DisableAlarm);
    // The summary's last field carries the record's sequence number.
    summary.m_EventCount = record->m_SequenceNumber;
}
