// The client operations on templates: marking a folder as a template or a
// normal folder again, and linking a folder to a template or unlinking it.
// Nothing inside a template runs: marking removes the run-time tags below
// the folder, unmarking makes them again.
#include "ClientAccessContext.h"
#include "Database.h"
#include "DatabaseTagEditing.h"
#include "DatabaseTagVisitors.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "TagName.h"

#include <list>
#include <string>
#include <vector>

using namespace DatabaseTagEditing;

namespace {

// Builds the configuration and data again for the folder and everything below it. Tags whose block
// cannot be built do not stop it.
void RebuildBelow(CDatabase& database, CDatabaseTagFolder& folder, CErrorLog& errors)
{
    DatabaseTagOperationCreateTagConfigurationAndData build(&database, errors);
    folder.ForEachDriverTag(build, folder.IsTemplateTag());
}

} // namespace

// Checks everything first, then records the change, and only then touches the tree, so a refusal
// leaves the folder as it was. The conditions on parents, links and tag types apply to marking
// alone.
bool CDatabase::SetFolderTemplate(CClientAccessContext const& context, std::string const& folderName, bool isTemplate,
                                  CErrorLog& errors)
{
    SaveFirstConfigurationBeforeChanges(*this);
    FolderEdit const edit = LockAndFindFolder(*this, context, folderName, errors);
    CDatabaseTagFolder* const folder = edit.m_pFolder;
    if (folder == nullptr)
        return false;
    // The database is itself the root folder, so comparing pointers is enough to recognise the
    // root.
    if (folder == this)
        return Refuse(errors, MsgMarkRoot);
    // A folder already in the wanted state is a success without a record or a rebuild, unless
    // errors already holds an entry.
    if (folder->GetTemplateStatus() == isTemplate)
        return errors.GetErrorCount() == 0;
    std::string const fullName = folder->GetFullName();
    if (isTemplate) {
        if (folder->GetParentTemplateFolder() != nullptr)
            return Refuse(errors, MsgMarkInTemplate, fullName.c_str());
        if (folder->IsLinkedFolder())
            return Refuse(errors, MsgMarkLinked, fullName.c_str());
        if (CDatabaseTag const* forbidden = folder->GetFirstTagNotAllowedInTemplateFolder())
            return Refuse(errors, MsgMarkForbiddenType, fullName.c_str(),
                          forbidden->GetMetadataTagType()->GetDisplayName(context.GetClientLocale()).c_str());
    }
    uint64_t seq = 0;
    // The record is made before the change; if it fails, the tree has not been altered.
    if (!RecordTreeChange({isTemplate ? 'S' : 'U', folderName, std::string()}, {}, seq, errors))
        return false;
    if (isTemplate) {
        // The status is set before the other steps because they depend on it: the refresh below
        // must find these tags inside a template so that it does not make them run again.
        folder->SetTemplateStatus(true);
        RebuildBelow(*this, *folder, errors);
        RemoveRunTimeTags(*this, *folder);
        // Inside the template now: only their history goes.
        RefreshRunTimeTags(*this, *folder);
    } else {
        // Cleared first, so that the refresh treats the tags as running ones and makes their
        // run-time tags from the freshly built blocks.
        folder->SetTemplateStatus(false);
        RebuildBelow(*this, *folder, errors);
        RefreshRunTimeTags(*this, *folder);
        // Needed in this branch only, as marking creates no run-time tags.
        m_TagManager.ProcessPostConfigurationChangeSet(TagConfigChangeClientCreate);
    }
    m_TagManager.NotifyTasksOfConfigurationChange();
    HandleChangeInHistoricDataIndex();
    MarkTreeChanged(*this);
    // False at this point means that errors were logged on the way, not that the change was
    // undone: it is already recorded and applied.
    return errors.GetErrorCount() == 0;
}

// Refuses any nesting of links and templates, then records the link, clears the way for the
// template's children, links, and finally brings the run-time side in line with the tree.
bool CDatabase::LinkFolderToTemplate(CClientAccessContext const& context, std::string const& folderName,
                                     std::string const& templateFolderName, CErrorLog& errors)
{
    SaveFirstConfigurationBeforeChanges(*this);
    FolderEdit const edit = LockAndFindFolder(*this, context, folderName, errors);
    CDatabaseTagFolder* const folder = edit.m_pFolder;
    if (folder == nullptr)
        return false;
    if (folder == this)
        return Refuse(errors, MsgLinkRoot);
    std::string const fullName = folder->GetFullName();
    if (folder->GetTemplateStatus())
        return Refuse(errors, MsgLinkTemplate, fullName.c_str());
    if (folder->GetParentTemplateFolder() != nullptr)
        return Refuse(errors, MsgLinkInTemplate, fullName.c_str());
    if (folder->ContainsFolderMarkedAsTemplate())
        return Refuse(errors, MsgLinkHoldsTemplate, fullName.c_str());
    if (CDatabaseTagFolder const* controlling = ControllingTemplateFolder(*folder))
        return Refuse(errors, MsgLinkControlled, fullName.c_str(), controlling->GetFullName().c_str());
    CDatabaseTagFolder* const templateFolder = FindTemplateFolder(templateFolderName, errors);
    if (templateFolder == nullptr)
        return false;
    // The deepest copy's full name: this folder's, then the template's
    // longest path below it (which counts the dot before each name).
    if (TagName::CountCodePoints(fullName) + templateFolder->GetMaximumChildNameLength() >
        TagName::kMaximumFullNameLength) {
        // A sum equal to the limit still passes. A folder name of 10 code points and a longest
        // path of 15 below the template give 25, refused only if the limit is under 25.
        errors.LogError(g_TagDatabaseModule, MsgLinkTooLong, static_cast<int>(TagName::kMaximumFullNameLength));
        return false;
    }
    uint64_t seq = 0;
    if (!RecordTreeChange({'K', folderName, templateFolderName}, {}, seq, errors))
        return false;
    // Runs before the link, while the folder still holds its own tags that the template's children
    // are to replace.
    templateFolder->ForEachChild(
        [&](CDatabaseTag& child) { ReleaseTagsReplacedByTemplate(*this, *folder, child); });
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges changes;
    // Fills newTags with the tags made in the folder and changes with what the run-time side has
    // to drop.
    folder->LinkToTemplateFolder(templateFolder, newTags, changes);
    std::vector<std::string> made;
    for (CDatabaseTag const* tag : newTags)
        made.push_back(tag->GetFullName());
    // Ties the full names of the new tags to the change recorded above through its sequence
    // number; the names can be taken only now that the tags exist.
    NoteTagsMade(seq, made);
    // Removals go before additions, so that a new tag does not meet the run-time tag of one it
    // replaces.
    PropagateDeleteTagActionsToTheTagManager(changes);
    PropagateNewTagsToTheTagManager(newTags, TagConfigChangeTemplateFolder, errors);
    HandleChangeInHistoricDataIndex();
    MarkTreeChanged(*this);
    return errors.GetErrorCount() == 0;
}

// Records the change before making it, as the other operations do, but makes or removes no
// run-time tags itself.
bool CDatabase::UnLinkFolderFromTemplate(CClientAccessContext const& context, std::string const& folderName,
                                         CErrorLog& errors)
{
    SaveFirstConfigurationBeforeChanges(*this);
    FolderEdit const edit = LockAndFindFolder(*this, context, folderName, errors);
    CDatabaseTagFolder* const folder = edit.m_pFolder;
    if (folder == nullptr)
        return false;
    uint64_t seq = 0;
    if (!RecordTreeChange({'Z', folderName, std::string()}, {}, seq, errors))
        return false;
    folder->UnLinkFromTemplateFolder();
    MarkTreeChanged(*this);
    return errors.GetErrorCount() == 0;
}
