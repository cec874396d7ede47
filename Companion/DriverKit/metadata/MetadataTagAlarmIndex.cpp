/*
 * Collects the alarm conditions that creatable tags can raise and writes them out for clients.
 * Build has to run before SaveAlarmMetadata, which otherwise writes a count of zero. Entries hold
 * plain pointers to registered types and their alarms, so those must outlive the index.
 */
#include "MetadataTagAlarmIndex.h"

#include "BinaryOutput.h"
#include "MetadataTagType.h"
#include "ZVModule.h"

#include <algorithm>
#include <string>

void CMetadataTagAlarmIndex::Build(std::vector<MetadataTagType const*> const& creatableTypes)
{
    std::vector<MetadataTagType const*> dataTypes;
    // Types without run-time data yield null and are left out.
    for (MetadataTagType const* type : creatableTypes)
        if (MetadataTagType const* data = type->GetRuntimeDataType(true))
            dataTypes.push_back(data);
    m_Alarms.clear();
    for (MetadataTagType const* type : MetadataTagType::GetTagTypes()) {
        if (type->GetAlarms().empty())
            continue;
        // IsTypeOf also matches base types. Walking registered types, not dataTypes, lists a
        // base's condition once even when several data types derive from it.
        bool const used = std::any_of(dataTypes.begin(), dataTypes.end(),
                                      [type](MetadataTagType const* data) { return data->IsTypeOf(*type); });
        if (used)
            for (CMetadataTagAlarm const* alarm : type->GetAlarms())
                m_Alarms.push_back({alarm, type});
    }
}

void CMetadataTagAlarmIndex::SaveAlarmMetadata(CZVLocale const& locale, CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_Alarms.size());
    for (Entry const& entry : m_Alarms) {
        CMetadataTagAlarm const& alarm = *entry.m_pAlarm;
        out << alarm.GetId() << alarm.GetName() << entry.m_pDataType->GetTypeName() << alarm.GetCount();
        out << static_cast<unsigned int>(alarm.GetSubConditions().size());
        for (CMetadataTagAlarm::SubCondition const& sub : alarm.GetSubConditions()) {
            std::string description;
            // The text id belongs to the module of the type that registered the alarm, so the text
            // is loaded from there.
            entry.m_pDataType->GetModule().LoadResourceString(locale, sub.m_TextId, description);
            // Missing names become empty strings, which keeps four strings per sub-condition in
            // the stream.
            out << (sub.m_pName != nullptr ? sub.m_pName : "") << description
                << (sub.m_pConditionText != nullptr ? sub.m_pConditionText : "")
                << (sub.m_pSeverityProperty != nullptr ? sub.m_pSeverityProperty : "");
        }
    }
}
