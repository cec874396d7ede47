// The client operations that change the shape of the tag tree: adding a
// tag, a folder or a linked folder, renaming, moving and deleting, the
// report shown before a delete, and the folder look-ups every client
// operation uses.
//
// Each operation checks everything first and changes the tree only when
// every check passed, so a refused request leaves the tree, the run-time
// tags and the modified flags as they were.
#include "DatabaseTagEditing.h"

#include "ClientAccessContext.h"
#include "Database.h"
#include "DatabaseTagVisitors.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "HistoricDataIndex.h"
#include "LinkedTagChanges.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileList.h"
#include "TagFilesFolder.h"
#include "TagName.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "UserDefinedDataTable.h"
#include "ZVFilePath.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <iterator>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace DatabaseTagEditing;

namespace {

// Held as an int because it is passed through the variable arguments of LogError and Refuse, where
// the compiler converts nothing to the type a message expects.
constexpr int kMaximumFullName = static_cast<int>(TagName::kMaximumFullNameLength);

// The characters a name may not hold, with a blank between each two.
std::string IllegalCharacterList()
{
    std::string list;
    // Stops at the terminating zero, so the constant has to stay a zero-terminated string.
    for (char const* c = TagName::kIllegalCharacters; *c != '\0'; ++c) {
        if (!list.empty())
            list += ' ';
        list += *c;
    }
    return list;
}

// The template folder the folder is or lies in, or null.
CDatabaseTagFolder* TemplateOf(CDatabaseTagFolder* folder)
{
    // MoveTag and PerformMoveTag compare this result for the destination with the moved tag's
    // GetParentTemplateFolder to tell a move within one template from a move across its border.
    return folder->GetTemplateStatus() ? folder : folder->GetParentTemplateFolder();
}

// The names of the folders from below the template down to folder, the
// nearest first.
std::vector<std::string> PathBelowTemplate(CDatabaseTagFolder* folder, CDatabaseTagFolder const* templateFolder)
{
    // For a folder T.A.B below the template T the result is {"B", "A"}; for the template itself it
    // is empty. DescendFolders reads the list from its end, so both functions have to keep this
    // order. When templateFolder is not above the folder, the walk runs up to the root and takes
    // its name as well.
    std::vector<std::string> namesUpwards;
    for (; folder != nullptr && folder != templateFolder; folder = folder->GetParentFolder())
        namesUpwards.push_back(folder->GetName());
    return namesUpwards;
}

// The nearest folder at or above the tag's parent that is linked to a
// template.
CDatabaseTagFolder* LinkedFolderAbove(CDatabaseTag const& tag)
{
    // The walk begins at the parent, so a folder's own link does not count for the folder itself.
    // The first linked folder met on the way up ends the search.
    for (CDatabaseTagFolder* folder = tag.GetParentFolder(); folder != nullptr; folder = folder->GetParentFolder())
        if (folder->GetLinkedTemplateFolder() != nullptr)
            return folder;
    return nullptr;
}

// Walks the names of PathBelowTemplate downwards: from L with {"B", "A"} it goes to L.A and then
// to L.A.B. An empty list gives the start folder back. A null start or a folder missing on the way
// gives null, so callers can pass the result of LinkedFolderAbove straight in and test once at the
// end.
CDatabaseTagFolder* DescendFolders(CDatabaseTagFolder* from, std::vector<std::string> const& namesUpwards)
{
    for (auto name = namesUpwards.rbegin(); name != namesUpwards.rend() && from != nullptr; ++name)
        from = from->FindFolderTag(*name);
    return from;
}

// PerformMoveTag calls this after MoveToFolder, so the configuration is built for the tag's new
// place, and before RefreshRunTimeTags, which may hand the tag to the tag manager. Problems go to
// the errors log and do not undo the move.
void RebuildConfiguration(CDatabase& database, CDatabaseTag& tag, CErrorLog& errors)
{
    DatabaseTagOperationCreateTagConfigurationAndData build(&database, errors);
    tag.ForEachDriverTag(build, tag.IsTemplateTag());
}

} // namespace

namespace DatabaseTagEditing {

// Looks at the whole log, so an error the caller's log already held also counts. The operations
// return this at their end, after the tree has changed: there false means that something was
// logged on the way, not that the change was refused.
bool Succeeded(CErrorLog const& errors)
{
    return errors.GetErrorCount() == 0;
}

// Always returns false, so that a check can log and leave in one statement. The arguments go
// through a va_list: pass C strings and plain numbers, not std::string objects. messageId is a
// plain unsigned because va_start needs a last named parameter that default promotion leaves
// unchanged.
bool Refuse(CErrorLog& errors, unsigned messageId, ...)
{
    va_list args;
    va_start(args, messageId);
    errors.LogErrorVA(g_TagDatabaseModule, messageId, args);
    va_end(args);
    return false;
}

CDatabaseTag* FindTagOrLog(CDatabase& database, std::string const& fullName, CErrorLog& errors)
{
    CDatabaseTag* const tag = database.FindTagByFullName(fullName);
    if (tag == nullptr)
        errors.LogError(g_TagDatabaseModule, MsgNotFound, fullName.c_str());
    return tag;
}

bool CheckRunning(CDatabase const& database, CErrorLog& errors)
{
    if (database.GetState() == CDatabase::StateRunning)
        return true;
    errors.LogError(g_TagDatabaseModule, MsgNotRunning);
    return false;
}

// Returns the held write lock, or null after the reason was logged. The caller owns the lock and
// has to keep the pointer until its change is complete, since destroying it lets other threads at
// the tree. When the second test fails, the local pointer releases the lock on return.
std::unique_ptr<CConfigurationWriteLock> LockWhileRunning(CDatabase& database, CErrorLog& errors)
{
    if (!CheckRunning(database, errors))
        return nullptr;
    auto lock = std::make_unique<CConfigurationWriteLock>(database.GetTagManager().GetConfigurationLock());
    // A stop may have come between the test and the lock.
    if (!CheckRunning(database, errors))
        return nullptr;
    return lock;
}

// Bundles the lock with the folder found under it. Callers test only the folder: it is set only
// when the lock was obtained, the name is a folder and the client may configure it, and each
// failure has been logged. The folder pointer may be used only while the FolderEdit lives, because
// the lock goes with it.
FolderEdit LockAndFindFolder(CDatabase& database, CClientAccessContext const& context, std::string const& fullName,
                             CErrorLog& errors)
{
    FolderEdit edit;
    edit.m_pLock = LockWhileRunning(database, errors);
    if (edit.m_pLock != nullptr)
        edit.m_pFolder = database.FindFolderAndCheckForWriteAccess(context, fullName, errors);
    return edit;
}

bool CheckWriteAccess(CClientAccessContext const& context, CDatabaseTag const& tag, CErrorLog& errors)
{
    if (context.m_Rights.HasPrivilege(tag.GetConfigurationRightsZone(), CSecuritySettingsAccessRights::Configure))
        return true;
    errors.LogError(g_TagDatabaseModule, MsgNoConfigurationRight, tag.GetFullName().c_str());
    return false;
}

// Called once a change has been made, while the write lock is still held. Refused requests return
// before they reach it, so they do not cause a save of an unchanged tree.
void MarkTreeChanged(CDatabase& database)
{
    database.SetConfigurationModifiedButNotSaved(true);
    database.GetDatabaseHierarchyState().SetModified();
}

// Tells a linked copy from a local tag in the same linked folder. If L is linked to T and L.x was
// made from T.x, the result for L.x is T; a tag L.y without a matching template tag gives null.
// MoveTag and DeleteTag refuse a tag with a non-null result, since such a copy follows its
// template.
CDatabaseTagFolder* ControllingTemplateFolder(CDatabaseTag const& tag)
{
    if (tag.GetMatchingTemplateTag() == nullptr)
        return nullptr;
    CDatabaseTagFolder const* linked = LinkedFolderAbove(tag);
    return linked != nullptr ? linked->GetLinkedTemplateFolder() : nullptr;
}

namespace {

// Brings the run-time side into line with the tree after a rename or a move. It looks run-time
// tags up by the current full name, so it has to run after the tree tag, and any existing run-time
// tag, has taken the new name.
class DatabaseTagOperationRefreshRunTimeTag : public DatabaseTagOperation {
public:
    explicit DatabaseTagOperationRefreshRunTimeTag(CDatabase& database) : m_Database(database) {}
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override
    {
        tag->SetAndConfigureHistoricStorage();
        CTagManager& manager = m_Database.GetTagManager();
        // Only a missing run-time tag is made here; one that already came along under the new name
        // is left alone. A tag in a template gets none, although its historic storage is still
        // configured above.
        if (!inTemplate && manager.FindDriverTag(tag->GetFullName()) == nullptr)
            manager.CreateOrUpdateTag(nullptr, tag->GetPreviousConfiguration(), *tag, TagConfigChangeClientCreate);
    }

private:
    CDatabase& m_Database;
};

} // namespace

// The files a move rewrote (the entries of files from first on) that belong
// to a moved tag or a tag below it: their run-time tags take the new names
// only after the rewrite, so each is told of its files now, not while it
// is rewritten (a program builds from its rewritten source under its new
// name).
void NotifyRewrittenFilesOfMovedTags(CDatabase& database, CTagFileList const& files, size_t first,
                                     std::vector<std::string> const& movedNames)
{
    // Compares without regard to letter case and demands a full name part: with "Plant.Line1"
    // moved, "plant.line1.Pump" matches at the '.', while "Plant.Line10" does not, because the
    // character after the prefix is '0'.
    auto const below = [&movedNames](std::string const& name) {
        for (std::string const& moved : movedNames)
            if (name.size() >= moved.size() && strncasecmp(name.c_str(), moved.c_str(), moved.size()) == 0 &&
                (name.size() == moved.size() || name[moved.size()] == '.'))
                return true;
        return false;
    };
    // A file the move rewrote twice (its relative and its absolute
    // references) is told once: a second build of the same text would
    // start the program's variables afresh.
    std::set<std::pair<std::string, std::string>> told;
    auto entry = files.GetTagFiles().begin();
    // The caller passes the number of entries from before the move, so this skips files rewritten
    // by earlier work in the same list. The minimum keeps the iterator from running past the end
    // when first exceeds the size.
    std::advance(entry, std::min(first, files.GetTagFiles().size()));
    for (; entry != files.GetTagFiles().end(); ++entry) {
        if (!told.emplace(entry->m_TagName, entry->m_FileName).second)
            continue;
        // The entry carries a name, not a pointer, so the tag is looked up again. Files of tags
        // outside the moved ones are skipped here. A tag that is gone, has no file collection or
        // lacks the file is passed over silently.
        CDatabaseTag* const tag = below(entry->m_TagName) ? database.FindTagByFullName(entry->m_TagName) : nullptr;
        TagFile const* file = tag != nullptr && tag->GetTagFiles() != nullptr
                                  ? tag->GetTagFiles()->FindTagFile(entry->m_FileName)
                                  : nullptr;
        if (file != nullptr)
            tag->OnTagFileChanged(&file->GetMetadata());
    }
}

std::string ChildFullName(CDatabaseTag const& folder, std::string const& name)
{
    // The root has no parent and its name is not part of a full name: "Pump" below the root stays
    // "Pump", below "Plant" it becomes "Plant.Pump".
    return folder.GetParentFolder() == nullptr ? name : folder.GetFullName() + "." + name;
}

// Has to be called before the rename or move, because it reads the old names from the tree. For
// each driver tag at or below the tag it works out the coming name and sets aside history another
// tag left under that name, which would otherwise be mixed with the history of the tag that
// arrives.
void KeepAsideHistoryUnderNewName(CDatabase& database, CDatabaseTag& tag, std::string const& newFullName)
{
    if (database.GetHistoricDataStore().GetFolder().GetPath().empty())
        return;
    CHistoricDataIndex& index = database.GetHistoricDataStore().GetIndex();
    std::string const oldFullName = tag.GetFullName();
    // The names are collected in a first pass and the index is changed in a second, so the walk
    // over the tree is finished before any history is set aside.
    class Names : public DatabaseTagOperation {
    public:
        void DoOperation(CDatabaseTag* below, bool) override { m_Names.push_back(below->GetFullName()); }
        std::vector<std::string> m_Names;
    } names;
    tag.ForEachDriverTag(names, tag.IsTemplateTag());
    for (std::string const& from : names.m_Names) {
        if (from.compare(0, oldFullName.size(), oldFullName) != 0)
            continue;
        // Only the leading part changes: when "A.B" becomes "A.C", the tag "A.B.x" keeps its rest
        // ".x" and gives "A.C.x", and "A.B" itself has an empty rest and gives "A.C". The prefix
        // test above guards the substr call.
        std::string const to = newFullName + from.substr(oldFullName.size());
        uint32_t taken = 0;
        uint32_t own = 0;
        // The history under the new name is the tag's own only when it is
        // the one under its old name (a change of letter case).
        if (index.FindHistoricId(to, taken) && !(index.FindHistoricId(from, own) && own == taken))
            index.KeepAsideHistoricTag(to, "'" + from + "' takes the name");
    }
}

void RefreshRunTimeTags(CDatabase& database, CDatabaseTag& tag)
{
    DatabaseTagOperationRefreshRunTimeTag refresh(database);
    tag.ForEachDriverTag(refresh, tag.IsTemplateTag());
}

// Walks the tag and what lies below it, so it has to run while they are still in the tree, before
// DeleteTag or a replacing copy takes them away.
void RemoveRunTimeTags(CDatabase& database, CDatabaseTag& tag)
{
    DatabaseTagOperationDeleteDriverInstance remove(&database);
    tag.ForEachDriverTag(remove, false);
}

// Predicts which tags below target must make way for copies of templateTag. A name that is free
// needs nothing, and a tag of the same type stays. One of another type is listed as a whole,
// without its children, since they go with it. Two folders are merged, so their children are
// compared in turn: with F.x of another type in the target, only F.x is listed, not F.
void CollectTagsReplacedByTemplate(CDatabaseTagFolder& target, CDatabaseTag const& templateTag,
                                   std::vector<CDatabaseTag*>& replaced)
{
    CDatabaseTag* const existing = target.FindTag(templateTag.GetName());
    if (existing == nullptr)
        return;
    if (existing->GetMetadataTagType() != templateTag.GetMetadataTagType()) {
        replaced.push_back(existing);
        return;
    }
    // The types are known to be equal here, so when the existing tag is a folder the template tag
    // is one too, which both casts rely on.
    if (existing->IsFolder())
        static_cast<CDatabaseTagFolder const&>(templateTag).ForEachChild([&](CDatabaseTag& child) {
            CollectTagsReplacedByTemplate(*static_cast<CDatabaseTagFolder*>(existing), child, replaced);
        });
}

// Copies the changes in their order through the Add methods. The operations collect their own
// changes in a local list first and append it to the caller's list only after the tag manager has
// been given the deletes.
void Append(LinkedTagChanges const& from, LinkedTagChanges& to)
{
    for (LinkedTagChanges::LinkedTagChange const& change : from.GetChanges()) {
        if (change.m_Kind == LinkedTagChanges::ChangeCreate)
            to.AddLinkedTagCreate(change.m_FirstName, change.m_SecondName, change.m_TypeName, change.m_Icon);
        else if (change.m_Kind == LinkedTagChanges::ChangeDelete)
            to.AddLinkedTagDelete(change.m_FirstName);
        else if (change.m_Kind == LinkedTagChanges::ChangeRename)
            to.AddLinkedTagRename(change.m_FirstName, change.m_SecondName);
    }
}

// Takes away only the run-time tags; the tree tags stay where they are. Callers run it directly
// before AddNewTagToLinkedFolders, while the old tags can still be found under the names the
// copies are about to take.
void ReleaseTagsReplacedByTemplate(CDatabase& database, CDatabaseTagFolder& target, CDatabaseTag const& templateTag)
{
    std::vector<CDatabaseTag*> replaced;
    CollectTagsReplacedByTemplate(target, templateTag, replaced);
    for (CDatabaseTag* tag : replaced)
        RemoveRunTimeTags(database, *tag);
}

} // namespace DatabaseTagEditing

namespace {

// The tags of the folder's linked counterparts that the copies of its new
// child tag replace.
std::vector<CDatabaseTag*> ReplacedInCounterparts(CDatabaseTagFolder const& folder, CDatabaseTag const& tag)
{
    // The pointers are good only until AddNewTagToLinkedFolders replaces these tags. Callers use
    // them before that, to take the files of the tags aside.
    std::vector<CDatabaseTag*> replaced;
    for (CDatabaseTagFolder* counterpart : folder.GetLinkedCounterparts())
        CollectTagsReplacedByTemplate(*counterpart, tag, replaced);
    return replaced;
}

std::vector<std::string> FullNamesOf(std::list<CDatabaseTag*> const& tags)
{
    std::vector<std::string> names;
    for (CDatabaseTag const* tag : tags)
        names.push_back(tag->GetFullName());
    return names;
}

} // namespace

// --- look-ups -------------------------------------------------------------------

CDatabaseTagFolder* CDatabase::FindFolder(std::string const& fullName, CErrorLog& errors)
{
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return nullptr;
    if (!tag->IsFolder()) {
        errors.LogError(g_TagDatabaseModule, MsgNotAFolder, fullName.c_str());
        return nullptr;
    }
    return static_cast<CDatabaseTagFolder*>(tag);
}

CDatabaseTagFolder* CDatabase::FindTemplateFolder(std::string const& fullName, CErrorLog& errors)
{
    CDatabaseTagFolder* const folder = FindFolder(fullName, errors);
    if (folder != nullptr && !folder->GetTemplateStatus()) {
        errors.LogError(g_TagDatabaseModule, MsgNotATemplate, fullName.c_str());
        return nullptr;
    }
    return folder;
}

CDatabaseTagFolder* CDatabase::FindFolderAndCheckForWriteAccess(CClientAccessContext const& context,
                                                                std::string const& fullName, CErrorLog& errors)
{
    CDatabaseTagFolder* const folder = FindFolder(fullName, errors);
    return folder != nullptr && CheckWriteAccess(context, *folder, errors) ? folder : nullptr;
}

// --- adding ---------------------------------------------------------------------

bool CDatabase::AddNewTag(CClientAccessContext const& context, std::string const& folderName,
                          std::string const& typeName, std::string& newName, std::string& newFullName,
                          LinkedTagChanges& changes, CErrorLog& errors)
{
    // Cleared before the first check, so that a refused request hands back empty names and not
    // what the caller's strings held.
    newName.clear();
    newFullName.clear();
    if (!CheckRunning(*this, errors))
        return false;
    MetadataTagType const* const type = m_DriverManager.FindCreatableTagType(typeName);
    if (type == nullptr)
        return Refuse(errors, MsgTypeUnsupported, typeName.c_str());
    if (type->IsTypeOf(g_Folder))
        return Refuse(errors, MsgAddFolderAsTag);
    // Has to come before the change is recorded and made: it ensures that a saved configuration
    // without this change exists. As in the other operations here, it runs before the
    // configuration lock is taken.
    SaveFirstConfigurationBeforeChanges(*this);
    // The object holds the write lock until the function returns, so it must not be shortened to a
    // temporary from which only the folder is taken.
    FolderEdit const edit = LockAndFindFolder(*this, context, folderName, errors);
    CDatabaseTagFolder* const folder = edit.m_pFolder;
    if (folder == nullptr)
        return false;
    CZVLocale const& locale = context.GetClientLocale();
    if (folder->IsTemplateTag() && (type->GetFlags() & MetadataTagType::FlagNotInTemplate) != 0)
        return Refuse(errors, MsgAddForbiddenType, type->GetDisplayName(locale).c_str());
    uint64_t seq = 0;
    // The journal gets the change before the tree does, so a stop in between does not lose it.
    // MakeChangeAgain reads the same kind letter and the two names in the same order; a change to
    // one side needs the other changed as well. Without a working folder seq stays 0 and the later
    // journal calls do nothing.
    if (!RecordTreeChange({'A', folderName, typeName}, {}, seq, errors))
        return false;
    std::list<CDatabaseTag*> newTags;
    // Only this request's own deletes may reach the tag manager: the
    // caller's list may hold earlier ones.
    LinkedTagChanges made;
    // A null result means the new tag's full name would be too long. The record is then cancelled,
    // or the next start would try the refused change again.
    CDatabaseTag* const tag = folder->DefineNewTag(locale, type, newName, newTags, made);
    if (tag == nullptr) {
        CancelTreeChange(seq);
        newName.clear();
        errors.LogError(g_TagDatabaseModule, MsgCreateTooLong, kMaximumFullName);
        return false;
    }
    // Which tags the copies replace is known only now that the new tag exists, but their files
    // must be aside before the copies are made. On failure the new tag is taken out again; the
    // journal record needs no cancelling here, because TakeFilesOfReplacedTags has already done
    // that.
    if (!TakeFilesOfReplacedTags(seq, folderName, ReplacedInCounterparts(*folder, *tag), errors)) {
        folder->DeleteTag(tag);
        newName.clear();
        return false;
    }
    for (CDatabaseTagFolder* counterpart : folder->GetLinkedCounterparts())
        ReleaseTagsReplacedByTemplate(*this, *counterpart, *tag);
    folder->AddNewTagToLinkedFolders(tag, newTags, made);
    newFullName = tag->GetFullName();
    // Comes after the copies are made, so that newTags holds them as well and the journal learns
    // their names.
    NoteTagsMade(seq, FullNamesOf(newTags));
    // The deletes reach the tag manager before the new tags do. A replaced tag and the copy that
    // takes its place share a name, so in the opposite order the delete could hit the new tag.
    PropagateDeleteTagActionsToTheTagManager(made);
    Append(made, changes);
    PropagateNewTagsToTheTagManager(newTags, TagConfigChangeClientCreate, errors);
    MarkTreeChanged(*this);
    tag->LogConfigurationTrackingEvent(context, MsgTagCreated, type->GetDisplayName(locale).c_str());
    return Succeeded(errors);
}

bool CDatabase::AddNewFolder(CClientAccessContext const& context, std::string const& parentName, bool isTemplate,
                             std::string const& requestedName, std::string& newName, std::string& newFullName,
                             LinkedTagChanges& changes, CErrorLog& errors)
{
    newName.clear();
    newFullName.clear();
    SaveFirstConfigurationBeforeChanges(*this);
    FolderEdit const edit = LockAndFindFolder(*this, context, parentName, errors);
    CDatabaseTagFolder* const parent = edit.m_pFolder;
    if (parent == nullptr)
        return false;
    if (isTemplate) {
        // Both reasons are reported when both apply.
        bool refused = false;
        if (parent->IsTemplateTag()) {
            errors.LogError(g_TagDatabaseModule, MsgTemplateInTemplate, parent->GetFullName().c_str());
            refused = true;
        }
        if (parent->IsLinkedFolder()) {
            errors.LogError(g_TagDatabaseModule, MsgTemplateInLinked, parent->GetFullName().c_str());
            refused = true;
        }
        if (refused)
            return false;
    }
    uint64_t seq = 0;
    // The template wish is kept in the kind letter, 'G' for a template and 'F' for a plain folder,
    // because the two name fields are already in use. MakeChangeAgain turns the letter back into
    // the isTemplate argument.
    if (!RecordTreeChange({isTemplate ? 'G' : 'F', parentName, requestedName}, {}, seq, errors))
        return false;
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges made;
    CDatabaseTagFolder* const folder = parent->DefineNewFolder(requestedName, newName, newTags, made);
    if (folder == nullptr) {
        CancelTreeChange(seq);
        newName.clear();
        errors.LogError(g_TagDatabaseModule, MsgCreateTooLong, kMaximumFullName);
        return false;
    }
    folder->SetTemplateStatus(isTemplate);
    // Only a plain folder is copied into linked folders. A template folder has no such copies,
    // since a parent that lies in a template was refused above, so the file and counterpart steps
    // are left out for it.
    if (!isTemplate && !TakeFilesOfReplacedTags(seq, parentName, ReplacedInCounterparts(*parent, *folder), errors)) {
        parent->DeleteTag(folder);
        newName.clear();
        return false;
    }
    if (!isTemplate) {
        for (CDatabaseTagFolder* counterpart : parent->GetLinkedCounterparts())
            ReleaseTagsReplacedByTemplate(*this, *counterpart, *folder);
        parent->AddNewTagToLinkedFolders(folder, newTags, made);
    }
    newFullName = folder->GetFullName();
    NoteTagsMade(seq, FullNamesOf(newTags));
    PropagateDeleteTagActionsToTheTagManager(made);
    Append(made, changes);
    PropagateNewTagsToTheTagManager(newTags, TagConfigChangeClientCreate, errors);
    MarkTreeChanged(*this);
    folder->LogConfigurationTrackingEvent(context, MsgFolderCreated);
    return Succeeded(errors);
}

bool CDatabase::AddNewLinkedFolder(CClientAccessContext const& context, std::string const& parentName,
                                   std::string const& templateFolderName, std::string& newName,
                                   std::string& newFullName, LinkedTagChanges& changes, CErrorLog& errors)
{
    newName.clear();
    newFullName.clear();
    SaveFirstConfigurationBeforeChanges(*this);
    FolderEdit const edit = LockAndFindFolder(*this, context, parentName, errors);
    CDatabaseTagFolder* const parent = edit.m_pFolder;
    if (parent == nullptr)
        return false;
    // Looked up only after the parent passed its access check. The client needs no configuration
    // right for the template folder itself, since linking only reads from it here.
    CDatabaseTagFolder* const templateFolder = FindTemplateFolder(templateFolderName, errors);
    if (templateFolder == nullptr)
        return false;
    if (parent->IsTemplateTag())
        return Refuse(errors, MsgLinkedInTemplate, parent->GetFullName().c_str());
    uint64_t seq = 0;
    if (!RecordTreeChange({'L', parentName, templateFolderName}, {}, seq, errors))
        return false;
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges made;
    // The empty request leaves the choice of the name to DefineNewFolder, which hands it back in
    // newName.
    CDatabaseTagFolder* const folder = parent->DefineNewFolder(std::string(), newName, newTags, made);
    if (folder == nullptr) {
        CancelTreeChange(seq);
        newName.clear();
        errors.LogError(g_TagDatabaseModule, MsgCreateTooLong, kMaximumFullName);
        return false;
    }
    // The folder is still empty at this point. Linking it fills newTags with the copies and made
    // with the changes, which the steps below pass on in the same order as for a new tag.
    folder->LinkToTemplateFolder(templateFolder, newTags, made);
    newFullName = folder->GetFullName();
    NoteTagsMade(seq, {newFullName});
    PropagateDeleteTagActionsToTheTagManager(made);
    Append(made, changes);
    PropagateNewTagsToTheTagManager(newTags, TagConfigChangeClientCreate, errors);
    HandleChangeInHistoricDataIndex();
    MarkTreeChanged(*this);
    folder->LogConfigurationTrackingEvent(context, MsgFolderCreated);
    return Succeeded(errors);
}

// A rename or a move takes the tag's files (its data table's rows among
// them) and those of every tag below it to the new names before the tree
// changes, once the rename journal holds the move: the periodic save writes
// the configuration later, and a start from a configuration saved before the
// move puts the files back under the names it gives them. A file that cannot
// be moved refuses the change, with every file back where it was.
namespace {

// Builds the same names as ChildFullName, but from text: here the empty full name, not the missing
// parent, marks the root.
std::string JoinFullName(std::string const& parent, std::string const& name)
{
    return parent.empty() ? name : parent + "." + name;
}

// The data tables below the tags, locked while their files move and the
// tables take the new paths, so that no flush writes between; released
// before the tree changes.
class HeldDataTables {
public:
    HeldDataTables() = default;
    // Copying is ruled out because the destructor unlocks: a copy would unlock each table a second
    // time.
    HeldDataTables(HeldDataTables const&) = delete;
    HeldDataTables& operator=(HeldDataTables const&) = delete;
    ~HeldDataTables() { Release(); }
    // The tables at or below tag, whose full name goes from "from" to "to".
    void HoldBelow(CDatabaseTag& tag, std::string const& from, std::string const& to)
    {
        // The table is locked before it is listed, so Release unlocks exactly what was locked.
        // Each entry stores the names of the top tag of the change, not of the table's own tag;
        // FilesMoved works out the table's name from them.
        if (UserDefinedDataTable* table = tag.GetUserDefinedDataTable()) {
            table->LockUserDefinedTable();
            m_Tables.push_back({table, &tag, from, to});
        }
        if (tag.IsFolder())
            static_cast<CDatabaseTagFolder&>(tag).ForEachChild(
                [&](CDatabaseTag& child) { HoldBelow(child, from, to); });
    }
    // Each table's file moved with its tag's files: the table takes the path.
    void FilesMoved(CDatabase& database)
    {
        for (Held const& held : m_Tables) {
            // The tree still has the old names at this point. With "Plant.Line" going to
            // "Plant.Cell", a table at "Plant.Line.Recipe" keeps the rest after 10 characters,
            // ".Recipe", and gets the path of "Plant.Cell.Recipe". Called after the tree has
            // changed, the cut would be applied to a new name and go wrong.
            std::string const newFullName = held.m_To + held.m_pTag->GetFullName().substr(held.m_From.size());
            CZVFilePath path;
            if (!database.GetTagFilesFolder()->GetTagFilePath(newFullName, UserDefinedDataTable::FileExtension, true,
                                                               path))
                continue;
            path.SetExtensionIfNotSpecified(UserDefinedDataTable::FileExtension);
            held.m_pTable->FileMovedTo(path);
        }
    }
    // Each table's file went to the folder aside with its tag's files (a
    // delete): the table writes there until it goes.
    void FilesTakenTo(TagFilesFolder const& aside)
    {
        // The tags keep their full names in the folder aside, so only the root of the path differs
        // and the From and To names are not needed.
        for (Held const& held : m_Tables) {
            CZVFilePath path;
            if (!aside.GetTagFilePath(held.m_pTag->GetFullName(), UserDefinedDataTable::FileExtension, true, path))
                continue;
            path.SetExtensionIfNotSpecified(UserDefinedDataTable::FileExtension);
            held.m_pTable->FileMovedTo(path);
        }
    }
    void Release()
    {
        // Clearing the list makes a second call do nothing, so RenameTag and MoveTag can release
        // early and the destructor still runs. It has to happen before the tree changes, as the
        // entries point to tags and tables they do not own.
        for (Held const& held : m_Tables)
            held.m_pTable->UnLockUserDefinedTable();
        m_Tables.clear();
    }

private:
    struct Held {
        UserDefinedDataTable* m_pTable;
        CDatabaseTag* m_pTag;
        std::string m_From;
        std::string m_To;
    };
    std::vector<Held> m_Tables;
};

// Clears the database's "files moved ahead" mark when the change ends.
class FilesMovedAheadScope {
public:
    // Created before the files are moved, so that every way out clears the mark, including a
    // refusal, and kept until after the tree has changed, because the mark has to be set during
    // that step.
    explicit FilesMovedAheadScope(CDatabase& database) : m_Database(database) {}
    FilesMovedAheadScope(FilesMovedAheadScope const&) = delete;
    FilesMovedAheadScope& operator=(FilesMovedAheadScope const&) = delete;
    ~FilesMovedAheadScope() { m_Database.SetTagFilesMovedAhead(false); }

private:
    CDatabase& m_Database;
};

} // namespace

// Writes a configuration only when there is a working folder and no configuration file in it yet.
// The journal describes changes relative to a saved configuration, so the first change needs one
// to start from.
void DatabaseTagEditing::SaveFirstConfigurationBeforeChanges(CDatabase& database)
{
    if (database.GetParameters().m_WorkingFolder.empty() ||
        std::filesystem::exists(database.GetConfigurationFilePath()))
        return;
    database.SaveDatabaseConfiguration();
}

// Writes the change and its file steps to the journal before anything is touched. True with seq 0
// means there is no working folder and nothing was recorded; CancelTreeChange, NoteTagsMade and
// TakeFilesOfReplacedTags treat 0 as nothing to do. False means the reason was logged and the
// caller has to stop.
bool CDatabase::RecordTreeChange(RenameJournal::Operation operation,
                                 std::vector<RenameJournal::FileStep> const& steps, uint64_t& seq, CErrorLog& errors)
{
    seq = 0;
    if (m_Parameters.m_WorkingFolder.empty())
        return true;
    // While MakeRenamesAgain runs, this is the number of the recorded change being repeated, which
    // ties the new record to the old one. It is set back to 0 after each repeated change.
    operation.m_Seq = m_RenameMadeAgain;
    std::string reason;
    if (m_RenameJournal.RecordChange(operation, steps, seq, reason))
        return true;
    return Refuse(errors, MsgChangeNotRecorded, operation.m_FullName.c_str(), m_RenameJournal.GetPath().c_str(),
                  reason.c_str());
}

// The file half of a delete: records the change with one 'T' step for each name, then moves the
// files aside. The mark is set only when files were really taken, so without a working folder
// DeleteTag neither asks for the folder of seq 0 nor redirects its tables.
bool CDatabase::TakeTagFilesAhead(RenameJournal::Operation operation, std::vector<std::string> const& names,
                                  uint64_t& seq, CErrorLog& errors)
{
    seq = 0;
    if (m_Parameters.m_WorkingFolder.empty())
        return true;
    std::vector<RenameJournal::FileStep> steps;
    for (std::string const& name : names)
        steps.push_back({'T', name, std::string()});
    if (!RecordTreeChange(operation, steps, seq, errors))
        return false;
    if (!TakeFilesAside(seq, operation.m_FullName, names, errors))
        return false;
    m_bTagFilesMovedAhead = true;
    return true;
}

// Moves the files of all names or of none. On failure it puts back what it moved, cancels the
// journal record and logs the refusal, so callers only have to undo their own changes to the tree.
bool CDatabase::TakeFilesAside(uint64_t seq, std::string const& fullName, std::vector<std::string> const& names,
                               CErrorLog& errors)
{
    TagFilesFolder const aside = m_RenameJournal.TrashOf(seq);
    std::string reason;
    COutputLogToString why;
    size_t moved = 0;
    bool ok = m_RenameJournal.MakeTrashFolder(seq, reason);
    if (!ok)
        why.PrintError("%s: %s", m_RenameJournal.TrashOf(seq).GetRootFolder().GetPathCStr(), reason.c_str());
    // The counter also steps past the name that failed: if the second of three fails, moved ends
    // at 2, and the loop below puts back names 1 and 0. The failed one must be included, as some
    // of its files may have moved already. When the folder could not be made, moved stays 0.
    for (; ok && moved < names.size(); ++moved)
        ok = m_TagFilesFolder.MoveTagFilesTo(names[moved], aside, names[moved], why);
    if (ok)
        return true;
    // What moved goes back (the tag whose files failed among them).
    for (size_t back = moved; back-- > 0;) {
        COutputLogToString backWhy;
        if (!aside.MoveTagFilesTo(names[back], m_TagFilesFolder, names[back], backWhy))
            LogOrNull().PrintError("The files of '%s' could not be put back: %s", names[back].c_str(),
                                   backWhy.GetOutputLog().c_str());
    }
    // The record is cancelled only after the files were put back; a stop before that still finds
    // the steps in the journal.
    if (!m_RenameJournal.CancelMoves(seq, reason))
        LogOrNull().PrintError("The rename journal '%s' could not note the refused change of '%s': %s",
                               m_RenameJournal.GetPath().c_str(), fullName.c_str(), reason.c_str());
    std::string first = "not removed";
    why.GetFirstLine(first);
    return Refuse(errors, MsgTagFilesNotRemoved, fullName.c_str(), first.c_str());
}

// Adds to a change that is already recorded under seq the files of tags that copies will replace.
// On both failures the record is cancelled before the return, so callers undo the rest of their
// work but do not cancel again.
bool CDatabase::TakeFilesOfReplacedTags(uint64_t seq, std::string const& fullName,
                                        std::vector<CDatabaseTag*> const& replaced, CErrorLog& errors)
{
    if (seq == 0 || replaced.empty())
        return true;
    std::vector<std::string> names;
    std::vector<RenameJournal::FileStep> steps;
    HeldDataTables tables;
    for (CDatabaseTag* tag : replaced) {
        names.push_back(tag->GetFullName());
        steps.push_back({'T', names.back(), std::string()});
        // The names do not change when files go aside, so the same name serves as From and To. The
        // tables stay locked until this function returns, which is before the replaced tags leave
        // the tree.
        tables.HoldBelow(*tag, names.back(), names.back());
    }
    std::string reason;
    // The steps are written before the first file moves, so that a stop halfway leaves a record of
    // where the files went.
    if (!m_RenameJournal.RecordSteps(seq, steps, reason)) {
        CancelTreeChange(seq);
        return Refuse(errors, MsgChangeNotRecorded, fullName.c_str(), m_RenameJournal.GetPath().c_str(),
                      reason.c_str());
    }
    if (!TakeFilesAside(seq, fullName, names, errors))
        return false;
    // A replaced table writes there until it goes.
    tables.FilesTakenTo(m_RenameJournal.TrashOf(seq));
    return true;
}

// Marks a recorded change as not made, so that no start repeats it. A failure is only logged,
// because the callers are already on their way out with a refusal or a failed repeat.
void CDatabase::CancelTreeChange(uint64_t seq)
{
    std::string reason;
    if (seq != 0 && !m_RenameJournal.CancelMoves(seq, reason))
        LogOrNull().PrintError("The rename journal '%s' could not note a refused change: %s",
                               m_RenameJournal.GetPath().c_str(), reason.c_str());
}

// Adds the names of tags a change has made as 'W' steps to its record. The tree has already
// changed when this runs, so a failing journal is logged and does not refuse the request.
void CDatabase::NoteTagsMade(uint64_t seq, std::vector<std::string> const& names)
{
    if (seq == 0 || names.empty())
        return;
    std::vector<RenameJournal::FileStep> steps;
    for (std::string const& name : names)
        steps.push_back({'W', name, std::string()});
    std::string reason;
    if (!m_RenameJournal.RecordSteps(seq, steps, reason))
        LogOrNull().PrintError("The rename journal '%s' could not note the tags made as '%s': %s",
                               m_RenameJournal.GetPath().c_str(), names.front().c_str(), reason.c_str());
}

// The file half of a rename or a move. The moves are recorded first, then carried out one by one,
// then the files of removed tags go aside; whichever step fails, the earlier ones are undone in
// reverse. recordSeq receives the record's number only on full success and is 0 otherwise.
bool CDatabase::MoveTagFilesAhead(RenameJournal::Operation operation, RenameJournal::Moves const& moves,
                                  CErrorLog& errors, std::vector<CDatabaseTag*> const& removed, uint64_t* recordSeq)
{
    if (recordSeq != nullptr)
        *recordSeq = 0;
    std::string const& fullName = operation.m_FullName;
    operation.m_Seq = m_RenameMadeAgain;
    if (m_Parameters.m_WorkingFolder.empty())
        return true;
    RenameJournal::Moves real;
    // A pair with equal names, as in a rename to the present name, needs no file work. The
    // comparison is exact, so a change of letter case alone still counts as a move.
    for (auto const& move : moves)
        if (move.first != move.second)
            real.push_back(move);
    // With nothing to move no record is written, but the mark is still set: the files are already
    // where the new names expect them.
    if (real.empty()) {
        m_bTagFilesMovedAhead = true;
        return true;
    }
    uint64_t seq = 0;
    std::string reason;
    if (!m_RenameJournal.RecordMoves(operation, real, seq, reason))
        return Refuse(errors, MsgRenameNotRecorded, fullName.c_str(), m_RenameJournal.GetPath().c_str(),
                      reason.c_str());
    for (size_t i = 0; i < real.size(); ++i) {
        COutputLogToString why;
        if (m_TagFilesFolder.RenameTagFiles(real[i].first, real[i].second, why))
            continue;
        // What moved goes back (this tag's files moved so far among them).
        for (size_t back = i + 1; back-- > 0;) {
            COutputLogToString backWhy;
            if (!m_TagFilesFolder.RenameTagFiles(real[back].second, real[back].first, backWhy))
                LogOrNull().PrintError("The files of '%s' could not be moved back to '%s': %s",
                                       real[back].second.c_str(), real[back].first.c_str(),
                                       backWhy.GetOutputLog().c_str());
        }
        if (!m_RenameJournal.CancelMoves(seq, reason))
            LogOrNull().PrintError("The rename journal '%s' could not note the refused move of '%s': %s",
                                   m_RenameJournal.GetPath().c_str(), fullName.c_str(), reason.c_str());
        std::string first = "not moved";
        why.GetFirstLine(first);
        return Refuse(errors, MsgTagFilesNotMoved, fullName.c_str(), first.c_str());
    }
    // The removed tags' files go aside once the moves are made; when they
    // cannot, the journal has dropped the record and the moves go back.
    if (!TakeFilesOfReplacedTags(seq, fullName, removed, errors)) {
        // All moves had succeeded by now, so this goes back over the whole list, last one first.
        for (size_t back = real.size(); back-- > 0;) {
            COutputLogToString backWhy;
            if (!m_TagFilesFolder.RenameTagFiles(real[back].second, real[back].first, backWhy))
                LogOrNull().PrintError("The files of '%s' could not be moved back to '%s': %s",
                                       real[back].second.c_str(), real[back].first.c_str(),
                                       backWhy.GetOutputLog().c_str());
        }
        return false;
    }
    m_bTagFilesMovedAhead = true;
    if (recordSeq != nullptr)
        *recordSeq = seq;
    return true;
}

namespace {

// A change of the journal as the server log names it.
std::string DescribeChange(RenameJournal::Operation const& operation)
{
    std::string const& name = operation.m_FullName;
    std::string const& parameter = operation.m_Parameter;
    // The texts are written to be followed by the word "again" in MakeRenamesAgain: "'Plant' is
    // deleted" becomes "'Plant' is deleted again: ...". A new kind letter needs a case here and in
    // MakeChangeAgain.
    switch (operation.m_Kind) {
    case 'N':
        return "'" + name + "' is renamed to '" + parameter + "'";
    case 'M':
        return "'" + name + "' is moved to '" + parameter + "'";
    case 'D':
        return "'" + name + "' is deleted";
    case 'A':
        return "a tag of type '" + parameter + "' is added to '" + name + "'";
    case 'F':
    case 'G':
        return "the folder '" + parameter + "' is added to '" + name + "'";
    case 'L':
        return "a folder linked to '" + parameter + "' is added to '" + name + "'";
    case 'P':
        return "tags are pasted into '" + name + "'";
    case 'S':
        return "'" + name + "' is made a template";
    case 'U':
        return "'" + name + "' is made a folder again";
    case 'K':
        return "'" + name + "' is linked to '" + parameter + "'";
    // Serves 'Z', the unlinking of a folder. An unknown letter ends up here as well, though
    // MakeChangeAgain refuses it.
    default:
        return "'" + name + "' is unlinked from its template";
    }
}

} // namespace

bool CDatabase::MakeChangeAgain(RenameJournal::Operation const& operation, CErrorLog& errors)
{
    // Runs the recorded change through the same operation a client uses, so all checks are made
    // against the present tree and the operation takes the lock itself. Full rights stand in for
    // the original client, whose access was checked when the change was first accepted. The lists
    // of files and changes are dropped, as no client waits for them.
    CClientAccessContext const system("system", CSecuritySettingsAccessRights::Full);
    std::string const& name = operation.m_FullName;
    std::string const& parameter = operation.m_Parameter;
    CTagFileList files;
    LinkedTagChanges changes;
    std::string newName;
    std::string newFullName;
    switch (operation.m_Kind) {
    case 'N':
        return RenameTag(system, name, parameter, files, changes, errors);
    case 'M':
        return MoveTag(system, name, parameter, files, changes, errors);
    case 'D':
        return DeleteTag(system, name, changes, errors);
    case 'A':
        return AddNewTag(system, name, parameter, newName, newFullName, changes, errors);
    case 'F':
    case 'G':
        return AddNewFolder(system, name, operation.m_Kind == 'G', parameter, newName, newFullName, changes, errors);
    case 'L':
        return AddNewLinkedFolder(system, name, parameter, newName, newFullName, changes, errors);
    case 'P': {
        // The parameter of a paste holds the version number on its first line and the content
        // after it: "12\nabc" gives version 12 and the body "abc". Without a line break the whole
        // text is read as the number and the body is empty.
        size_t const end = parameter.find('\n');
        unsigned const version =
            static_cast<unsigned>(std::strtoul(parameter.substr(0, end).c_str(), nullptr, 10));
        // The input reads the text in place.
        std::string const body = end == std::string::npos ? std::string() : parameter.substr(end + 1);
        TextInputZVString text(body, "journal");
        return PasteNewContent(system, name, version, text, newName, changes, errors);
    }
    case 'S':
    case 'U':
        return SetFolderTemplate(system, name, operation.m_Kind == 'S', errors);
    case 'K':
        return LinkFolderToTemplate(system, name, parameter, errors);
    case 'Z':
        return UnLinkFolderFromTemplate(system, name, errors);
    default:
        return false; // a kind this build does not know
    }
}

namespace {

// How a file set aside from a tag made by a change goes back to the tag the
// change made again: none when the file is not the tag's own to keep (no
// such tag, a file its type does not have, a file of a linked copy, which
// its template writes).
enum class TakeBack { None, TagFile, TableRows };

// The table test comes first because a table's rows are taken back even in a linked copy, where
// other files are left to the template.
TakeBack HowToTakeBack(CDatabaseTag const* tag, std::string const& file)
{
    if (tag == nullptr)
        return TakeBack::None;
    // A table's rows are its own data, flushed to be kept over a crash,
    // whatever folder the tag is in.
    if (file == UserDefinedDataTable::FileExtension)
        return tag->GetUserDefinedDataTable() != nullptr ? TakeBack::TableRows : TakeBack::None;
    if (tag->GetTagFiles() == nullptr || ControllingTemplateFolder(*tag) != nullptr)
        return TakeBack::None;
    return TakeBack::TagFile;
}

} // namespace

void CDatabase::TakeBackFilesOfTagsMade(uint64_t seq)
{
    TagFilesFolder const made = m_RenameJournal.MadeOf(seq);
    std::vector<std::pair<std::string, std::string>> files;
    made.ListTagFiles(files);
    if (!files.empty()) {
        // The repeated operation has released its lock by now, so this step takes its own. It is
        // held over all files, since the tags are looked up and changed below.
        CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
        for (auto const& [fullName, file] : files) {
            CDatabaseTag* const tag = FindTagByFullName(fullName);
            TakeBack const how = HowToTakeBack(tag, file);
            if (how == TakeBack::None)
                continue;
            std::vector<unsigned char> kept;
            std::vector<unsigned char> now;
            // Skips a file that cannot be read from the folder aside, and one whose present
            // content is already the same, which saves a needless reload. If the tag has no such
            // file now, the second read fails and the kept one is written.
            if (!made.ReadTagFile(fullName, file, kept) ||
                (m_TagFilesFolder.ReadTagFile(fullName, file, now) && now == kept))
                continue;
            COutputLogToString why;
            bool taken = false;
            if (how == TakeBack::TableRows) {
                // The table reloads its file (its columns as well as its
                // rows), no flush writing between.
                UserDefinedDataTable* const table = tag->GetUserDefinedDataTable();
                {
                    UserDefinedDataTableLock const hold(*table);
                    // The reload runs only when the write succeeded. The table lock covers both,
                    // and ends with the inner block, before the data source is told of the table.
                    taken = m_TagFilesFolder.WriteTagFile(fullName, file, kept.data(), kept.size(), why) &&
                            table->InitialiseDataTable(table->GetFilePath(), &why);
                }
                // The reload may have brought other columns, so the source that shows the tables
                // has to read their description again. The pointer may be null.
                if (m_pDataTableSource != nullptr)
                    m_pDataTableSource->ProcessDataTableNewMetadata(static_cast<uint32_t>(tag->GetHostObjectId()),
                                                                    table);
            } else {
                taken = m_TagFilesFolder.WriteTagFile(fullName, file, kept.data(), kept.size(), why) &&
                        tag->GetTagFiles()->LoadPersistedTagFile(file, LogOrNull());
            }
            if (taken)
                LogOrNull().PrintWarning("Tag '%s': its file '%s' is as it was written before the stop",
                                         fullName.c_str(), file.c_str());
            else
                LogOrNull().PrintError("Tag '%s': its file '%s' as it was written before the stop could not be "
                                       "taken back (%s); it is kept in '%s'",
                                       fullName.c_str(), file.c_str(), why.GetOutputLog().c_str(),
                                       made.GetRootFolder().GetPathCStr());
        }
        m_TagManager.NotifyTasksOfConfigurationChange();
    }
    m_RenameJournal.ForgetMade(seq);
}

void CDatabase::MakeRenamesAgain()
{
    // The list is taken over before the first change runs, so the loop does not depend on the
    // member, and a second call finds nothing to do.
    std::vector<RenameJournal::Operation> const operations = std::move(m_RenamesToMakeAgain);
    m_RenamesToMakeAgain.clear();
    for (RenameJournal::Operation const& operation : operations) {
        COutputLogToString said;
        // Each change gets its own log, so that the error count and the text reported below belong
        // to this change alone.
        CErrorLog errors(&said);
        m_RenameMadeAgain = operation.m_Seq;
        bool const made = MakeChangeAgain(operation, errors);
        m_RenameMadeAgain = 0;
        // One that cannot be made now is not tried at every start.
        if (!made)
            CancelTreeChange(operation.m_Seq);
        else
            TakeBackFilesOfTagsMade(operation.m_Seq);
        std::string const change = DescribeChange(operation);
        if (made)
            LogOrNull().PrintWarning("%s again: the saved configuration did not hold it yet", change.c_str());
        else
            LogOrNull().PrintError("A change answered before the stop is not made again (%s): %s", change.c_str(),
                                   said.GetOutputLog().c_str());
    }
}

// --- rename ---------------------------------------------------------------------

bool CDatabase::RenameTag(CClientAccessContext const& context, std::string const& fullName,
                          std::string const& newName, CTagFileList& files, LinkedTagChanges& changes,
                          CErrorLog& errors)
{
    SaveFirstConfigurationBeforeChanges(*this);
    auto lock = LockWhileRunning(*this, errors);
    if (lock == nullptr)
        return false;
    BumpTagGeneration();
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    if (!CheckWriteAccess(context, *tag, errors))
        return false;
    if (tag == this)
        return Refuse(errors, MsgRenameRoot);
    // CheckName returns 0 for a usable name and otherwise the number of the message to log. Only
    // the illegal character message takes arguments, the name and the list of characters, which is
    // why the default case differs from the two before it.
    switch (TagName::CheckName(newName)) {
    case 0:
        break;
    case MsgBlankName:
        errors.LogError(g_TagDatabaseModule, MsgBlankName);
        return false;
    case MsgControlCharacter:
        errors.LogError(g_TagDatabaseModule, MsgControlCharacter);
        return false;
    default:
        errors.LogError(g_TagDatabaseModule, MsgIllegalCharacters, newName.c_str(), IllegalCharacterList().c_str());
        return false;
    }
    // The result is 0 when all names fit, otherwise a number from 1 up that picks one of several
    // consecutive messages: 1 gives MsgRenameTooLong, 2 the one after it.
    if (unsigned const tooLong = tag->NewTagNameCausesAnyTagToExceedMaximumFullTagNameLength(newName))
        return Refuse(errors, MsgRenameTooLong + tooLong - 1, kMaximumFullName);
    // Not null, since only the root has no parent and the root was refused above.
    CDatabaseTagFolder* const parent = tag->GetParentFolder();
    if (!parent->CanRenameTagInFolder(tag, newName))
        return Refuse(errors, MsgNameConflict, fullName.c_str(), newName.c_str());
    // Each linked counterpart of the folder is renamed too: the new name must
    // be free there, except for the counterpart of the tag itself.
    for (CDatabaseTagFolder const* counterpart : parent->GetLinkedCounterparts()) {
        CDatabaseTag const* holder = counterpart->FindTag(newName);
        if (holder != nullptr && holder != counterpart->FindTag(tag->GetName()))
            return Refuse(errors, MsgRenameLinkedConflict, fullName.c_str(), newName.c_str());
    }
    // Kept before the rename, because it is needed to find the linked copies and, after the tag
    // has its new name, for the tracking event.
    std::string const oldName = tag->GetName();
    // The files of the tag and of its linked counterparts move first.
    RenameJournal::Moves moves {{tag->GetFullName(), JoinFullName(parent->GetFullName(), newName)}};
    HeldDataTables tables;
    tables.HoldBelow(*tag, moves.back().first, moves.back().second);
    if (parent->GetTemplateStatus() || parent->GetParentTemplateFolder() != nullptr)
        for (CDatabaseTagFolder* counterpart : parent->GetLinkedCounterparts())
            if (CDatabaseTag* linked = counterpart->FindTag(oldName)) {
                moves.emplace_back(linked->GetFullName(), JoinFullName(counterpart->GetFullName(), newName));
                tables.HoldBelow(*linked, moves.back().first, moves.back().second);
            }
    FilesMovedAheadScope const ahead(*this);
    // The last step that can refuse the rename. Before it nothing in the tree has changed, and a
    // failure has put all files back; after it the rename is carried through and problems are only
    // logged.
    if (!MoveTagFilesAhead({'N', fullName, newName}, moves, errors))
        return false;
    // Without a working folder no files were moved and the mark is not set, so the tables keep
    // their paths.
    if (AreTagFilesMovedAhead())
        tables.FilesMoved(*this);
    tables.Release();
    std::list<CDatabaseTag*> changed;
    // Done for the tag and for each linked copy while they still have their old names. The copies
    // are found by oldName here and by newName after the rename.
    KeepAsideHistoryUnderNewName(*this, *tag, ChildFullName(*parent, newName));
    for (CDatabaseTagFolder* counterpart : parent->GetLinkedCounterparts())
        if (CDatabaseTag* copy = counterpart->FindTag(oldName))
            KeepAsideHistoryUnderNewName(*this, *copy, ChildFullName(*counterpart, newName));
    parent->RenameTag(tag, newName, changed, files, changes, errors);
    // The tree has the new names now, so the run-time tags can be looked up by them, first for the
    // tag and then for each renamed copy.
    RefreshRunTimeTags(*this, *tag);
    for (CDatabaseTagFolder* counterpart : parent->GetLinkedCounterparts())
        if (CDatabaseTag* renamed = counterpart->FindTag(newName))
            RefreshRunTimeTags(*this, *renamed);
    // The tags whose references were rewritten take their new configuration
    // before the references are resolved again: resolved first, a tag
    // naming the renamed one would look for it under the old name and stay
    // detached from it.
    UpdateTagsWithRefactoredReferences(changed, errors);
    m_TagManager.ProcessPostConfigurationChangeSet(TagConfigChangeClientEdit);
    MarkTreeChanged(*this);
    HandleChangeInHistoricDataIndex();
    m_TagManager.NotifyTasksOfConfigurationChange();
    tag->LogConfigurationTrackingEvent(context, MsgTagRenamed, oldName.c_str());
    return Succeeded(errors);
}

// --- move -----------------------------------------------------------------------

bool CDatabase::MoveTag(CClientAccessContext const& context, std::string const& fullName,
                        std::string const& destinationFolderName, CTagFileList& files, LinkedTagChanges& changes,
                        CErrorLog& errors)
{
    SaveFirstConfigurationBeforeChanges(*this);
    auto lock = LockWhileRunning(*this, errors);
    if (lock == nullptr)
        return false;
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    if (tag == this)
        return Refuse(errors, MsgMoveRoot);
    CDatabaseTagFolder* const destination = FindFolderAndCheckForWriteAccess(context, destinationFolderName, errors);
    // The tag leaves its own zone as well as entering the destination's.
    if (destination == nullptr || !CheckWriteAccess(context, *tag, errors))
        return false;
    if (tag == destination)
        return Refuse(errors, MsgMoveToItself, fullName.c_str());
    // A folder moved to a place below itself, such as "Plant" into "Plant.Line", would cut the
    // whole branch off from the root.
    if (tag->IsFolder() && destination->IsChildOf(static_cast<CDatabaseTagFolder*>(tag)))
        return Refuse(errors, MsgMoveToChild, fullName.c_str());
    std::string const destinationFullName = destination->GetFullName();
    if (destination->FindTag(tag->GetName()) != nullptr)
        return Refuse(errors, MsgMoveNameConflict, fullName.c_str(), destinationFullName.c_str());
    if (unsigned const tooLong = destination->MoveTagCausesAnyTagToExceedMaximumFullNameLength(tag))
        return Refuse(errors, MsgMoveTooLong + tooLong - 1, kMaximumFullName);
    if (CDatabaseTagFolder const* controlling = ControllingTemplateFolder(*tag))
        return Refuse(errors, MsgMoveLinked, fullName.c_str(), controlling->GetFullName().c_str());
    // These checks also apply to a move inside one template. The first tag of a forbidden type is
    // named in the message, so the client learns which one below the folder stands in the way.
    if (CDatabaseTagFolder const* templateFolder = TemplateOf(destination)) {
        std::string const templateName = templateFolder->GetFullName();
        if (CDatabaseTag const* forbidden = tag->GetFirstTagNotAllowedInTemplateFolder())
            return Refuse(errors, MsgMoveForbiddenType, fullName.c_str(), templateName.c_str(),
                          forbidden->GetMetadataTagType()->GetDisplayName(context.GetClientLocale()).c_str());
        if (tag->IsFolder()) {
            auto const* folder = static_cast<CDatabaseTagFolder const*>(tag);
            if (folder->GetTemplateStatus())
                return Refuse(errors, MsgMoveTemplateIntoTemplate, fullName.c_str());
            if (folder->ContainsFolderMarkedAsTemplate())
                return Refuse(errors, MsgMoveFolderHoldingTemplate, fullName.c_str(), templateName.c_str());
        }
    }
    // Read before the move, as the tag has another parent when the tracking event is written.
    std::string const oldParentName = tag->GetParentFolder()->GetFullName();
    // The files of the tag and of the linked copies that move with it (a
    // move within one template) move first.
    RenameJournal::Moves moves {{tag->GetFullName(), JoinFullName(destinationFullName, tag->GetName())}};
    HeldDataTables tables;
    tables.HoldBelow(*tag, moves.back().first, moves.back().second);
    // Out of its template (or into another), the tag's linked copies are
    // deleted; into a template, its copies replace the linked folders' tags
    // of its name and another type. Their files go aside with the move.
    std::vector<CDatabaseTag*> removed;
    CDatabaseTagFolder* const templateFolder = tag->GetParentTemplateFolder();
    std::list<CDatabaseTag*> copies;
    tag->GetMatchingLinkedTags(copies);
    // Chooses what happens to the linked copies and has to agree with the same choice in
    // PerformMoveTag. Here only files and tables are prepared; the tree changes there.
    if (templateFolder == nullptr || templateFolder != TemplateOf(destination)) {
        removed.assign(copies.begin(), copies.end());
        std::vector<CDatabaseTag*> const replaced = ReplacedInCounterparts(*destination, *tag);
        removed.insert(removed.end(), replaced.begin(), replaced.end());
    } else {
        std::vector<std::string> const path = PathBelowTemplate(destination, templateFolder);
        for (CDatabaseTag* copy : copies) {
            // With the destination T.A.B in template T, the path is {"B", "A"}, and a copy L.x in
            // the linked folder L goes to L.A.B.x. Copies without such a folder, or with a tag of
            // that name already there, are skipped. PerformMoveTag skips by the same test, and the
            // two have to stay alike, or files and tags would part.
            CDatabaseTagFolder* const target = DescendFolders(LinkedFolderAbove(*copy), path);
            if (target == nullptr || target->FindTag(copy->GetName()) != nullptr)
                continue;
            moves.emplace_back(copy->GetFullName(), JoinFullName(target->GetFullName(), copy->GetName()));
            tables.HoldBelow(*copy, moves.back().first, moves.back().second);
        }
    }
    FilesMovedAheadScope const ahead(*this);
    uint64_t seq = 0;
    if (!MoveTagFilesAhead({'M', fullName, destinationFolderName}, moves, errors, removed, &seq))
        return false;
    if (AreTagFilesMovedAhead())
        tables.FilesMoved(*this);
    tables.Release();
    // All checks are behind it and the files are in place, so this step does not refuse. What goes
    // wrong inside is logged in errors and shows in the result below.
    PerformMoveTag(fullName, tag, destination, seq, files, changes, errors);
    tag->LogConfigurationTrackingEvent(context, MsgTagMoved, oldParentName.c_str());
    return Succeeded(errors);
}

// Changes the tree and the run-time tags for a move MoveTag has checked, under the write lock
// MoveTag holds. fullName is the name before the move and is needed to rename the run-time tag.
// seq is the journal record, or 0 when there is none.
void CDatabase::PerformMoveTag(std::string const& fullName, CDatabaseTag* tag, CDatabaseTagFolder* destination,
                               uint64_t seq, CTagFileList& files, LinkedTagChanges& changes, CErrorLog& errors)
{
    BumpTagGeneration();
    std::list<CDatabaseTag*> changed;
    std::list<CDatabaseTag*> copies;
    // Collected before the tag moves, because its place in the template is what ties it to the
    // copies.
    tag->GetMatchingLinkedTags(copies);
    // Marks where this move's entries begin in the caller's list, for
    // NotifyRewrittenFilesOfMovedTags at the end.
    size_t const filesBefore = files.GetTagFiles().size();
    std::vector<std::string> movedNames;
    CDatabaseTagFolder* const templateFolder = tag->GetParentTemplateFolder();
    if (templateFolder != nullptr && templateFolder == TemplateOf(destination)) {
        // Within one template: every linked copy moves the same way inside
        // its own linked folder.
        std::vector<std::string> const path = PathBelowTemplate(destination, templateFolder);
        tag->MoveToFolder(destination, changed, files, &errors);
        RebuildConfiguration(*this, *tag, errors);
        for (CDatabaseTag* copy : copies) {
            CDatabaseTagFolder* const target = DescendFolders(LinkedFolderAbove(*copy), path);
            // A local tag of that name in the target keeps its place; the
            // copy then stays where it is.
            if (target == nullptr || target->FindTag(copy->GetName()) != nullptr)
                continue;
            // Saved before the copy moves: the tag manager still knows the run-time tag by this
            // name, and clients are told of its deletion under it.
            std::string const oldCopyName = copy->GetFullName();
            changes.AddLinkedTagDelete(oldCopyName);
            KeepAsideHistoryUnderNewName(*this, *copy, ChildFullName(*target, copy->GetName()));
            copy->MoveToFolder(target, changed, files, &errors);
            m_TagManager.RenameTag(oldCopyName, copy->GetFullName());
            RebuildConfiguration(*this, *copy, errors);
            RefreshRunTimeTags(*this, *copy);
            movedNames.push_back(copy->GetFullName());
            changes.AddLinkedTagCreate(target->GetFullName(), copy->GetName(),
                                       copy->GetMetadataTagType()->GetTypeName(), copy->GetTagIcon());
        }
    } else {
        // Read before the move and compared with the state after it. The pair decides whether
        // run-time tags are renamed, removed or made.
        bool const wasInTemplate = tag->IsTemplateTag();
        for (CDatabaseTag* copy : copies) {
            changes.AddLinkedTagDelete(copy->GetFullName());
            // The run-time tags go before the tree tags they are found through. DeleteTag hands
            // back ownership of the tag, and the reset destroys it at once, so the pointer in
            // copies must not be used again.
            RemoveRunTimeTags(*this, *copy);
            copy->DeleteTag(errors).reset();
        }
        KeepAsideHistoryUnderNewName(*this, *tag, ChildFullName(*destination, tag->GetName()));
        tag->MoveToFolder(destination, changed, files, &errors);
        RebuildConfiguration(*this, *tag, errors);
        bool const nowInTemplate = tag->IsTemplateTag();
        // Out of a template the run-time tags are made (reason 4), into one
        // they go; otherwise they take the new name.
        if (!wasInTemplate)
            m_TagManager.RenameTag(fullName, tag->GetFullName());
        // The rename above comes first, so the run-time tags already match the tags' present names
        // when they are removed.
        if (nowInTemplate && !wasInTemplate)
            RemoveRunTimeTags(*this, *tag);
        RefreshRunTimeTags(*this, *tag);
        // Tags in a template have no run-time tags to tell of rewritten files, so only a tag that
        // ends outside one is listed.
        if (!nowInTemplate)
            movedNames.push_back(tag->GetFullName());
        std::list<CDatabaseTag*> newTags;
        LinkedTagChanges made;
        // From here the steps are those of AddNewTag: clear the way in the linked folders, make
        // the copies, note them, then pass deletes on before creations. With a destination that
        // has no linked counterparts, both lists stay empty.
        for (CDatabaseTagFolder* counterpart : destination->GetLinkedCounterparts())
            ReleaseTagsReplacedByTemplate(*this, *counterpart, *tag);
        destination->AddNewTagToLinkedFolders(tag, newTags, made);
        NoteTagsMade(seq, FullNamesOf(newTags));
        PropagateDeleteTagActionsToTheTagManager(made);
        Append(made, changes);
        PropagateNewTagsToTheTagManager(newTags, TagConfigChangeTemplateFolder, errors);
    }
    NotifyRewrittenFilesOfMovedTags(*this, files, filesBefore, movedNames);
    // References rewritten by the move first, then resolved (as for a rename).
    UpdateTagsWithRefactoredReferences(changed, errors);
    m_TagManager.ProcessPostConfigurationChangeSet(TagConfigChangeClientEdit);
    m_TagManager.NotifyTasksOfConfigurationChange();
    HandleChangeInHistoricDataIndex();
    MarkTreeChanged(*this);
}

// --- delete ---------------------------------------------------------------------

namespace {

// The tag of the full name that a client may delete; null after logging
// 851, 867 or 858.
CDatabaseTag* FindDeletableTag(CDatabase& database, CClientAccessContext const& context, std::string const& fullName,
                               CErrorLog& errors)
{
    CDatabaseTag* const tag = FindTagOrLog(database, fullName, errors);
    if (tag == nullptr)
        return nullptr;
    if (!CheckWriteAccess(context, *tag, errors))
        return nullptr;
    if (tag == &database) {
        errors.LogError(g_TagDatabaseModule, MsgDeleteRoot);
        return nullptr;
    }
    return tag;
}

} // namespace

bool CDatabase::GetDeleteTagReport(CClientAccessContext const& context, std::string const& fullName,
                                   CTextOutput& out, CErrorLog& errors)
{
    // A read lock is enough, as the report changes nothing, and unlike the other operations this
    // one does not ask for a running database.
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag* const tag = FindDeletableTag(*this, context, fullName, errors);
    if (tag == nullptr)
        return false;
    out.PrintLine("You are about to delete '%s'.", tag->GetFullName().c_str());
    DatabaseTagOperationListDriverTagTypes types;
    // For a folder only the tags below it are counted; the folder itself is already named in the
    // first line. The linked copies further down are counted whole, since the delete takes them
    // too.
    if (tag->IsFolder())
        static_cast<CDatabaseTagFolder*>(tag)->ForEachChild(
            [&types](CDatabaseTag& child) { child.ForEachDriverTag(types, false); });
    std::list<CDatabaseTag*> copies;
    tag->GetMatchingLinkedTags(copies);
    for (CDatabaseTag* copy : copies)
        copy->ForEachDriverTag(types, false);
    types.GenerateReport(context.GetClientLocale(), out);
    return Succeeded(errors);
}

bool CDatabase::DeleteTag(CClientAccessContext const& context, std::string const& fullName, LinkedTagChanges& changes,
                          CErrorLog& errors)
{
    SaveFirstConfigurationBeforeChanges(*this);
    auto const lock = LockWhileRunning(*this, errors);
    if (lock == nullptr)
        return false;
    CDatabaseTag* const tag = FindDeletableTag(*this, context, fullName, errors);
    if (tag == nullptr)
        return false;
    // A linked copy cannot be deleted by itself; the delete has to be made on the template tag,
    // which then takes its copies along.
    if (ControllingTemplateFolder(*tag) != nullptr)
        return Refuse(errors, MsgDeleteLinked, fullName.c_str());
    std::list<CDatabaseTag*> copies;
    tag->GetMatchingLinkedTags(copies);
    // The files of the tag and of its linked copies go to the journal's
    // folder first, their data tables held meanwhile: a delete that cannot
    // take them all changes nothing, and a start that finds the
    // configuration without the delete puts them back.
    FilesMovedAheadScope const ahead(*this);
    {
        // The inner block releases the tables before any tag is destroyed, since the entries of
        // HeldDataTables point to the tags.
        std::vector<std::string> names {tag->GetFullName()};
        HeldDataTables tables;
        tables.HoldBelow(*tag, names.back(), names.back());
        for (CDatabaseTag* copy : copies) {
            names.push_back(copy->GetFullName());
            tables.HoldBelow(*copy, names.back(), names.back());
        }
        uint64_t seq = 0;
        // The last step that can refuse the delete. The files of the tag and of all copies are
        // aside together, or back in their places with nothing changed.
        if (!TakeTagFilesAhead({'D', fullName, std::string()}, names, seq, errors))
            return false;
        if (AreTagFilesMovedAhead())
            tables.FilesTakenTo(m_RenameJournal.TrashOf(seq));
    }
    for (CDatabaseTag* copy : copies) {
        changes.AddLinkedTagDelete(copy->GetFullName());
        RemoveRunTimeTags(*this, *copy);
        copy->DeleteTag(errors).reset();
    }
    // Copied because the tag no longer exists when the tracking event is written. For the same
    // reason the event goes through the database with the name, not through the tag as in the
    // other operations.
    std::string const deletedName = tag->GetFullName();
    RemoveRunTimeTags(*this, *tag);
    tag->DeleteTag(errors).reset();
    m_TagManager.ProcessPostConfigurationChangeSet(TagConfigChangeClientEdit);
    m_TagManager.NotifyTasksOfConfigurationChange();
    HandleChangeInHistoricDataIndex();
    MarkTreeChanged(*this);
    LogConfigurationTrackingEvent(context, deletedName, MsgTagDeleted);
    return Succeeded(errors);
}
