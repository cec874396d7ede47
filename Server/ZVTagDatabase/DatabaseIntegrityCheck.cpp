// The whole-database integrity check: the tree, the tag-id index, the alarm
// index, the run-time tags and the SQL schema checked against each other.
// A diagnostic for the host and test tools; it changes nothing.
#include "Database.h"

#include "ConfigurationLock.h"
#include "DatabaseTag.h"
#include "DatabaseTagVisitors.h"
#include "MetadataTagType.h"
#include "OutputLog.h"

#include <set>
#include <string>

bool CDatabase::ValidateIntegrity(COutputLog& log)
{
    // The schema's result counts at the end, whatever the other checks say.
    bool const schemaValid = m_SqlDataSources.ValidateSchemaInformation(log);
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());

    SetOfDatabaseTag tags;
    bool valid = ValidateFolderAndChildren(tags, log);
    if (valid) {
        for (auto const& [id, tag] : m_TagIds) {
            if (!tags.IsTagInSet(tag)) {
                log.PrintError("Tag %p, Id=%d, exists in the database index, but does not exist in the tag hierarchy",
                               static_cast<void const*>(tag), id);
                valid = false;
            }
        }
        valid = m_AlarmManager.ValidateAlarmManager(tags.GetTags(), log) && valid;
        std::set<CBaseTag const*> runtimeTags;
        valid = m_TagManager.ValidateDriverTags(runtimeTags, log) && valid;
        if (valid && m_State.load() != StateRunning) {
            if (!runtimeTags.empty()) {
                log.PrintError("TagManager has %d tags, but the database instance is not running",
                               static_cast<int>(runtimeTags.size()));
                valid = false;
            }
        } else if (valid) {
            for (CBaseTag const* runtime : runtimeTags) {
                std::string const& fullName = runtime->GetFullName();
                CDatabaseTag const* configured = FindTagByFullName(fullName);
                if (configured == nullptr) {
                    log.PrintError("Driver tag '%s' does not exists in the tag database", fullName.c_str());
                    valid = false;
                } else if (configured->GetMetadataTagType() != &runtime->GetMetadataTagType()) {
                    log.PrintError("Driver tag '%s' type is '%s', but the type in the tag database is '%s'",
                                   fullName.c_str(), runtime->GetMetadataTagType().GetTypeName().c_str(),
                                   configured->GetMetadataTagType()->GetTypeName().c_str());
                    valid = false;
                }
            }
            // The root runs nothing of its own: its children are checked.
            DatabaseTagOperationCheckTagIsInDriverManager check(m_TagManager, log, valid);
            ForEachChild([&check](CDatabaseTag& child) { child.ForEachDriverTag(check, false); });
        }
    }
    valid = m_HistoricDataStore.GetIndex().ValidateIndex(log) && valid;
    return valid && schemaValid;
}
