// The services a database tag gives from its alarm records.
#include "DatabaseTag.h"

#include "AlarmNewlyActiveReport.h"
#include "AlarmRecord.h"
#include "MetadataTagType.h"
#include "TagName.h"

#include <string>
#include <utility>

// Builds one entry of the newly active alarms report and moves it in. The tag supplies the source
// name and graphic, the alarm type the condition name, the record the message. A relative graphic
// name is made absolute against the tag's full name.
void CDatabaseTag::AddAlarmToNewlyActiveReport(CMetadataTagAlarm const* alarm, ZVAlarmData const* record,
                                               AlarmNewlyActiveReport& report) const
{
    AlarmNewlyActiveReport::ActiveAlarm entry;
    entry.m_Source = m_TagConfigurationAndData.GetFullName();
    entry.m_ConditionName = alarm->GetName();
    entry.m_Message = record->GetMessageText();
    std::string graphic;
    GetPropertyValue(kDatabaseVersion, "AlarmGraphic", graphic);
    TagName::RelativeNameToAbsolute(entry.m_Source, graphic, entry.m_AlarmGraphic);
    report.AddActiveAlarm(std::move(entry));
}
