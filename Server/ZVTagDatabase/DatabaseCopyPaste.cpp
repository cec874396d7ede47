// Copy and paste of configuration text: a tag, a folder or the whole
// database written in its text form, such text read into a folder, and the
// restore of the whole configuration from it.
//
// A paste reads its tags straight into the target folder. When the text
// does not read whole, every tag it inserted is taken out again, with its
// ids, files, tables and history, before any run-time tag is made: a failed
// paste leaves the tree as it found it.
#include "Database.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DatabaseTagEditing.h"
#include "DatabaseTagVisitors.h"
#include "DatabaseTextTokens.h"
#include "ErrorLog.h"
#include "ImportedTags.h"
#include "LinkedTagChanges.h"
#include "LogicParseContext.h"
#include "OutputLog.h"
#include "TagConfigSummary.h"
#include "TagDataStateList.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "SqlDataSourceList.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFilesFolder.h"
#include "TagName.h"
#include "TextInputZVString.h"
#include "ZVFilePath.h"
#include "ZVLockedRootFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

using namespace DatabaseTagEditing;
using namespace DatabaseTextTokens;

namespace {

constexpr unsigned kMsgTagPasted = 931;
constexpr unsigned kMsgNoRestoreRight = 868;
constexpr unsigned kMsgRestored = 932;
constexpr unsigned kMsgScratchLinkRemoved = 942;
constexpr unsigned kMsgScratchFolderNotMade = 943;
constexpr unsigned kMsgCopiedWithoutFile = 944;

// Gives back the history of every tag of the sub-tree.
class DatabaseTagOperationReleaseHistory : public DatabaseTagOperation {
public:
    void DoOperation(CDatabaseTag* tag, bool) override { tag->ReleaseHistoricStorage(); }
};

// The tag with every copy of it in the folders linked to its template:
// history, files, table and ids go; the tree destroys the tags.
void RemoveInsertedTag(CDatabaseTag& tag)
{
    COutputLogNull none;
    CErrorLog discard(&none);
    DatabaseTagOperationReleaseHistory release;
    std::list<CDatabaseTag*> copies;
    tag.GetMatchingLinkedTags(copies);
    for (CDatabaseTag* copy : copies) {
        copy->ForEachDriverTag(release, false);
        copy->DeleteTag(discard).reset();
    }
    tag.ForEachDriverTag(release, false);
    tag.DeleteTag(discard).reset();
}

// The folder a scratch database reads its tags' files and tables into:
// made empty (the owner's alone, as it holds the pasted or restored
// configuration), and cleaned and removed again when the paste is over.
// Whatever is in its place that is not a folder (a link above all, which
// would have the folder's cleaning empty what it names) is removed itself,
// and the client told; a folder that cannot be made fails the paste.
class ScratchFolder {
public:
    ScratchFolder(CDatabase& database, char const* name, CErrorLog& errors) : m_Database(database)
    {
        CZVFilePath path(database.GetParameters().m_WorkingFolder);
        path.AppendFileName(name);
        m_Path = path.GetPath();
        // Nothing is removed or made where a replaced configuration folder
        // leads.
        if (!ZVLockedRootFolder::MayWrite(m_Path.c_str())) {
            Fail(errors, errno);
            return;
        }
        struct stat info {};
        if (lstat(m_Path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            if (unlink(m_Path.c_str()) != 0) {
                Fail(errors, errno);
                return;
            }
            errors.LogWarning(g_TagDatabaseModule, kMsgScratchLinkRemoved, m_Path.c_str());
        }
        CZVFilePath(database.GetParameters().m_WorkingFolder).MakeDirectory();
        if (!MakeFolder(m_Path)) {
            Fail(errors, errno);
            return;
        }
        m_Database.CleanDirectory(CZVFilePath(m_Path));
        // The scratch database's tag-files folder is made here, anew for
        // each paste or restore, and guarded as the one made now: the guard
        // would take it for the last one's, replaced while the server ran
        // (and refuse it, so that it could not even be made through the
        // file layer).
        std::string const tagFiles = m_Path + "/" + TagFilesFolder::FolderName;
        m_bReady = MakeFolder(m_Path + "/HistoricData") && (::mkdir(tagFiles.c_str(), 0700) == 0 || errno == EEXIST);
        if (m_bReady)
            (void)ZVLockedRootFolder::GuardFolder(tagFiles, true);
        m_bReady = m_bReady && MakeFolder(tagFiles);
        if (!m_bReady)
            Fail(errors, errno);
    }
    ~ScratchFolder()
    {
        m_Database.CleanDirectory(CZVFilePath(m_Path));
        // A folder is removed when empty; anything else is unlinked, never
        // followed.
        std::error_code error;
        if (ZVLockedRootFolder::MayWrite(m_Path.c_str()))
            std::filesystem::remove(m_Path, error);
    }
    bool IsReady() const { return m_bReady; }
    std::string const& GetPath() const { return m_Path; }

private:
    // A folder of the owner's alone (mode 0700, whatever the umask), never
    // a link in its place; errno says why not.
    static bool MakeFolder(std::string const& folder)
    {
        CZVFilePath path(folder);
        if (!path.MakeDirectory()) {
            errno = path.GetLastError();
            return false;
        }
        int const fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat info {};
        bool const ok = fstat(fd, &info) == 0 && ((info.st_mode & 077) == 0 || fchmod(fd, info.st_mode & 07700) == 0);
        int const error = errno;
        close(fd);
        errno = error;
        return ok;
    }
    void Fail(CErrorLog& errors, int error)
    {
        errors.LogError(g_TagDatabaseModule, kMsgScratchFolderNotMade, m_Path.c_str(), std::strerror(error));
    }

    CDatabase& m_Database;
    std::string m_Path;
    bool m_bReady = false;
};

// Before a tag leaves the scratch database: its data table leaves the
// scratch SQL source and its alarms the scratch alarm index.
class DatabaseTagOperationLeaveScratch : public DatabaseTagOperation {
public:
    explicit DatabaseTagOperationLeaveScratch(CDatabase& scratch) : m_Scratch(scratch) {}
    void DoOperation(CDatabaseTag* tag, bool) override
    {
        if (tag->GetUserDefinedDataTable() != nullptr) {
            m_Scratch.GetDataTableSource()->ProcessDataTableDeletion(static_cast<uint32_t>(tag->GetHostObjectId()));
            tag->ReleaseUserDefinedDataTable();
        }
        m_Scratch.GetAlarmManager().RemoveTag(tag);
    }

private:
    CDatabase& m_Scratch;
};

// After the move: files, data table and history from the new database, and
// the tag listed as new. A tag takes a name of its own (not the history an
// earlier tag left under it) unless its full name is among those kept: the
// names the tree held before a restore.
class DatabaseTagOperationJoinDatabase : public DatabaseTagOperation {
public:
    DatabaseTagOperationJoinDatabase(COutputLog& log, std::list<CDatabaseTag*>& newTags,
                                     std::set<std::string, TagName::CompareNoCase> const* keptNames = nullptr)
        : m_Log(log), m_NewTags(newTags), m_pKeptNames(keptNames)
    {
    }
    void DoOperation(CDatabaseTag* tag, bool) override
    {
        tag->ReattachTagFiles(m_Log);
        tag->SetupUserDefinedDataTable(tag->GetMetadataTagType());
        tag->SetupAndConfigureUserDefinedTable();
        if (m_pKeptNames == nullptr || m_pKeptNames->count(tag->GetFullName()) == 0)
            tag->MarkTakesNewName();
        tag->SetAndConfigureHistoricStorage();
        m_NewTags.push_back(tag);
    }

private:
    COutputLog& m_Log;
    std::list<CDatabaseTag*>& m_NewTags;
    std::set<std::string, TagName::CompareNoCase> const* m_pKeptNames;
};

// The full names of the tree's tags.
class DatabaseTagOperationListHeldNames : public DatabaseTagOperation {
public:
    void DoOperation(CDatabaseTag* tag, bool) override { m_Names.insert(tag->GetFullName()); }
    std::set<std::string, TagName::CompareNoCase> m_Names;
};

// A tag whose stored file did not load is copied without it: the copy
// says so for each such file of the tag and every tag below it.
void WarnOfFilesNotLoaded(CDatabaseTag const& tag, CErrorLog& errors)
{
    if (TagFileCollection const* const files = tag.GetTagFiles())
        for (TagFile const* file : files->GetTagFiles())
            if (!file->GetLoadProblem().empty())
                errors.LogWarning(g_TagDatabaseModule, kMsgCopiedWithoutFile, tag.GetFullName().c_str(),
                                  file->GetLoadProblem().c_str());
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder const&>(tag).ForEachChild(
            [&errors](CDatabaseTag const& child) { WarnOfFilesNotLoaded(child, errors); });
}

} // namespace

void CDatabaseTag::ReattachTagFiles(COutputLog& log)
{
    SetupTagFiles(GetMetadataTagType());
    if (m_pTagFiles != nullptr)
        m_pTagFiles->LoadPersistedTagFiles(log);
}

bool CDatabase::ImportTagDatabase(CDatabase* scratch, CDatabaseTagFolder* target, std::string& newFolderName,
                                  std::list<CDatabaseTag*>& newTags, CErrorLog& errors)
{
    scratch->m_TagManager.SetWorkingFolder(m_Parameters.m_WorkingFolder);
    std::string const base = target == this ? std::string() : target->GetFullName() + ".";
    scratch->ChangeVersion(base, m_ConfigurationVersion);
    newFolderName.clear();
    bool occupied = false;
    target->ForEachChild([&occupied](CDatabaseTag&) { occupied = true; });
    if (occupied) {
        std::list<CDatabaseTag*> made;
        LinkedTagChanges linked;
        CDatabaseTagFolder* const folder = target->DefineNewFolder("Database", newFolderName, made, linked);
        if (folder == nullptr) {
            newFolderName.clear();
            errors.LogError(g_TagDatabaseModule, MsgCreateTooLong, static_cast<int>(TagName::kMaximumFullNameLength));
            return false;
        }
        PropagateNewTagsToTheTagManager(made, TagConfigChangePasteImportRestore, errors);
        target = folder;
    }
    std::string const targetName = target->GetFullName();
    std::string const prefix = target == this ? std::string() : targetName + ".";
    std::vector<CDatabaseTag*> children;
    scratch->ForEachChild([&children](CDatabaseTag& child) { children.push_back(&child); });
    // The files move under the names the tags will have here. A new name
    // may lie below an old one ("Plant" to "Plant.Database.Plant"), so each
    // child's files go to a name of their own first.
    COutputLog& log = LogOrNull();
    DatabaseTagOperationLeaveScratch leave(*scratch);
    TagFilesFolder& scratchFiles = *scratch->GetTagFilesFolder();
    for (CDatabaseTag* child : children)
        child->ForEachDriverTag(leave, false);
    if (!prefix.empty()) {
        for (std::size_t index = 0; index < children.size(); ++index)
            scratchFiles.RenameTagFiles(children[index]->GetFullName(), "Pasted " + std::to_string(index), log);
        for (std::size_t index = 0; index < children.size(); ++index)
            scratchFiles.RenameTagFiles("Pasted " + std::to_string(index), prefix + children[index]->GetFullName(),
                                        log);
    }
    m_TagFilesFolder.TransferFilesFrom(*scratch->GetTagFilesFolder(), log);
    DatabaseTagOperationJoinDatabase join(log, newTags);
    for (CDatabaseTag* child : children) {
        std::unique_ptr<CDatabaseTag> owned = scratch->RemoveChild(child);
        child->ClearDatabaseLinks();
        child->SetParentFolder(nullptr);
        if (!target->InsertTag(child))
            continue; // cannot happen: the target is empty
        owned.release();
        child->UpdateParentFolder(targetName);
        child->ForEachDriverTag(join, target->IsTemplateTag());
    }
    return true;
}

bool CDatabase::CopyContent(std::string const& fullName, unsigned int version, bool includeDataState,
                            CTextOutput& out, CTagConfigSummary& summary, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    tag->ExportTag(version, true, includeDataState, out);
    summary.SetFullTagName(tag->GetFullName());
    tag->GetTagConfigSummary(summary);
    WarnOfFilesNotLoaded(*tag, errors);
    return true;
}

bool CDatabase::PasteNewContent(CClientAccessContext const& context, std::string const& folderName,
                                unsigned int version, CTextInput& text, std::string& firstNewName,
                                LinkedTagChanges& changes, CErrorLog& errors)
{
    firstNewName.clear();
    // The text is read whole: the journal of tree changes holds it, so that
    // a start from a configuration saved before the paste makes it again.
    std::string body;
    text.ReadAllInput(body);
    std::string source;
    text.GetName(source);
    TextInputZVString input(body, source);
    SaveFirstConfigurationBeforeChanges(*this);
    FolderEdit const edit = LockAndFindFolder(*this, context, folderName, errors);
    CDatabaseTagFolder* const folder = edit.m_pFolder;
    if (folder == nullptr)
        return false;
    uint64_t seq = 0;
    if (!RecordTreeChange({'P', folderName, std::to_string(version) + "\n" + body}, {}, seq, errors))
        return false;
    std::set<std::string> before;
    folder->ForEachChild([&before](CDatabaseTag& child) { before.insert(child.GetName()); });
    std::list<CDatabaseTag*> newTags;
    bool const pasted =
        PasteIntoFolder(context, folder, version, input, seq, firstNewName, changes, newTags, errors);
    // The tags made (new children of the folder, and copies in linked
    // folders), whatever the answer: their files are written.
    std::vector<std::string> made;
    folder->ForEachChild([&](CDatabaseTag& child) {
        if (before.count(child.GetName()) == 0)
            made.push_back(child.GetFullName());
    });
    if (pasted)
        for (CDatabaseTag const* tag : newTags)
            made.push_back(tag->GetFullName());
    if (made.empty())
        CancelTreeChange(seq);
    else
        NoteTagsMade(seq, made);
    return pasted;
}

bool CDatabase::PasteIntoFolder(CClientAccessContext const& context, CDatabaseTagFolder* folder, unsigned int version,
                                CTextInput& text, uint64_t seq, std::string& firstNewName, LinkedTagChanges& changes,
                                std::list<CDatabaseTag*>& newTags, CErrorLog& errors)
{
    CZVLocale const& locale = context.GetClientLocale();
    CLogicParseContext parse(&text, errors.GetOutputLog());
    // Saved run-time data in pasted text is read past, never applied.
    TagDataStateList states;
    CLogicToken token;
    NextToken(parse, token);
    bool const legacy = IsName(token) && token.EqualIdentifier("TagDB");
    bool const block = legacy || (IsName(token) && token.EqualIdentifier("TagDatabase"));
    parse.ReplaceToken(std::move(token));
    if (block) {
        // A database block reads into a scratch database of its own; only
        // a block that read whole is taken over.
        ScratchFolder scratchFolder(*this, "PastedConfiguration", errors);
        if (!scratchFolder.IsReady())
            return false;
        DatabaseParameters parameters = m_Parameters;
        parameters.m_WorkingFolder = scratchFolder.GetPath();
        parameters.m_HistoricDataFolder = scratchFolder.GetPath() + "/HistoricData";
        auto scratch = std::make_unique<CDatabase>(m_DriverManager, nullptr, m_TagManager.GetDataFormatSettings(),
                                                   parameters, m_pOutputLog);
        scratch->SetFileSystem(m_pFileSystem);
        bool ok = legacy ? scratch->LoadLegacyTagDatabaseFromParseContext(locale, parse, version)
                         : scratch->ImportDatabaseFromParseContext(locale, parse, states);
        if (ok && legacy) {
            scratch->UpdateParentFolder(std::string());
            scratch->LinkFoldersToTemplates(false);
        }
        ok = ok && parse.GetErrorCount() == 0 && ImportTagDatabase(scratch.get(), folder, firstNewName, newTags, errors);
        if (!ok) {
            errors.PropagateErrorAndWarningCount(parse);
            return false;
        }
    }
    ImportedTags imported(this);
    // The copies in linked folders are made from the pasted tags once these
    // hold their files, after the tags they replace are let go.
    m_bTemplateCopiesDeferred = !block;
    bool ok = block || folder->ImportContents(locale, parse, version, "", imported, states, newTags, changes);
    m_bTemplateCopiesDeferred = false;
    ok = ok && parse.GetErrorCount() == 0;
    auto const removeInserted = [&] {
        // Last inserted first: a later tag may be a copy below an earlier.
        for (auto entry = imported.GetImportedTags().rbegin(); entry != imported.GetImportedTags().rend(); ++entry)
            RemoveInsertedTag(*entry->m_pTag);
    };
    if (!ok) {
        removeInserted();
        errors.PropagateErrorAndWarningCount(parse);
        return false;
    }
    std::string const folderFullName = folder->GetFullName();
    if (!block) {
        imported.SetParentFolder(folderFullName);
        folder->LinkFoldersToTemplates(false);
        DatabaseTagOperationCreateTagConfigurationAndData build(this, errors);
        folder->ForEachDriverTag(build, folder->IsTemplateTag());
        imported.SetParentFolder(folderFullName);
        imported.RefactorImportedReferences();
        imported.GetFirstNewTagName(firstNewName);
        // As a tag added to the template: the linked folders' tags of a
        // pasted name and another type go, their files aside with the
        // paste's record, and the copies are made.
        std::vector<CDatabaseTagFolder*> const counterparts = folder->GetLinkedCounterparts();
        // The pasted files are on disk only: the copies take them from the
        // tags' memory.
        if (!counterparts.empty())
            for (int group = 3; group >= 0; --group)
                for (ImportedTags::ImportedTag const& entry : imported.GetImportedTags())
                    entry.m_pTag->LoadPersistedTagFileGroup(group, m_pOutputLog);
        std::vector<CDatabaseTag*> replaced;
        for (ImportedTags::ImportedTag const& entry : imported.GetImportedTags())
            for (CDatabaseTagFolder* counterpart : counterparts)
                DatabaseTagEditing::CollectTagsReplacedByTemplate(*counterpart, *entry.m_pTag, replaced);
        if (!TakeFilesOfReplacedTags(seq, folderFullName, replaced, errors)) {
            removeInserted();
            errors.PropagateErrorAndWarningCount(parse);
            return false;
        }
        LinkedTagChanges made;
        for (ImportedTags::ImportedTag const& entry : imported.GetImportedTags()) {
            for (CDatabaseTagFolder* counterpart : counterparts)
                DatabaseTagEditing::ReleaseTagsReplacedByTemplate(*this, *counterpart, *entry.m_pTag);
            folder->AddNewTagToLinkedFolders(entry.m_pTag, newTags, made);
        }
        PropagateDeleteTagActionsToTheTagManager(made);
        DatabaseTagEditing::Append(made, changes);
    }

    // Every new tag at the database's version, its references named
    // relative to the folder it landed in.
    std::string const base = folder == this ? std::string() : folderFullName + ".";
    bool const inTemplate = folder->IsTemplateTag();
    for (CDatabaseTag* tag : newTags) {
        DatabaseTagOperationChangeTagVersion change(this, base, m_ConfigurationVersion, m_ConfigurationVersion);
        change.DoOperation(tag, inTemplate);
        tag->CheckReferenceFields(locale, errors);
        tag->LinkFoldersToTemplates(true);
    }
    PropagateNewTagsToTheTagManager(newTags, TagConfigChangePasteImportRestore, errors);
    if (firstNewName.empty() && !newTags.empty())
        firstNewName = newTags.front()->GetName();
    errors.PropagateErrorAndWarningCount(parse);
    MarkTreeChanged(*this);
    for (CDatabaseTag const* tag : newTags)
        tag->LogConfigurationTrackingEvent(context, kMsgTagPasted);
    HandleChangeInHistoricDataIndex();
    return errors.GetErrorCount() == 0;
}

void CDatabase::CopyDatabasePropertiesFrom(CDatabase* other)
{
    COutputLogNull none;
    CErrorLog discard(&none);
    for (auto const& field : other->GetDynamicFields()) {
        std::string const& name = field->GetName();
        if (FindProperty(m_ConfigurationVersion, name) == nullptr)
            continue;
        CValue value;
        other->GetPropertyValue(other->m_ConfigurationVersion, name.c_str(), value);
        SetConfigurationProperty(name.c_str(), value);
    }
}

bool CDatabase::RestoreConfiguration(CClientAccessContext const& context, CTextInput& text, CErrorLog& errors)
{
    if (!CheckRunning(*this, errors))
        return false;
    if (!context.m_Rights.HasPrivilege(GetConfigurationRightsZone(), CSecuritySettingsAccessRights::Configure))
        return Refuse(errors, kMsgNoRestoreRight);

    // The text reads into a scratch database first.
    ScratchFolder restored(*this, "RestoredConfiguration", errors);
    if (!restored.IsReady())
        return false;
    DatabaseParameters parameters = m_Parameters;
    parameters.m_WorkingFolder = restored.GetPath();
    parameters.m_HistoricDataFolder = restored.GetPath() + "/HistoricData";
    auto scratch = std::make_unique<CDatabase>(m_DriverManager, nullptr, m_TagManager.GetDataFormatSettings(),
                                               parameters, m_pOutputLog);
    scratch->SetFileSystem(m_pFileSystem);
    scratch->InitialiseBlankDatabase();
    CLogicParseContext parse(&text, errors.GetOutputLog());
    TagDataStateList states;
    bool const read = scratch->ImportDatabaseFromParseContext(context.GetClientLocale(), parse, states);
    errors.PropagateErrorAndWarningCount(parse);
    if (!read || parse.GetErrorCount() != 0)
        return false;
    scratch->UpgradeToCurrentVersion();

    COutputLog& log = LogOrNull();
    std::lock_guard<std::mutex> restoreLock(m_RestoreLock);
    // The tasks stop without the configuration lock: a task's callback
    // takes it.
    SaveDatabaseData();
    m_TagManager.StopDriverInstances(log);
    m_TagManager.DeleteDriverInstances(log);
    {
        CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
        ++m_DatabaseInstanceId;
        // The tags the restore brings back under the names they have now
        // keep their history; any other name's history is an earlier tag's.
        DatabaseTagOperationListHeldNames held;
        ForEachDriverTag(held, false);
        ReleaseHistoricStorageOfTree();
        m_TagManager.DeleteAllTags();
        m_AlarmManager.ClearTags();
        DeleteAllChildren();
        m_pDataTableSource->ProcessTagDatabaseShutdown();
        // The moves the rename journal holds are of the tree that goes: a
        // start would move the restored tags' files by them.
        m_RenameJournal.Discard();
        // Only the tag files go: the folder also holds the configuration,
        // the run-time data saved above, the history and the scratch folder.
        m_TagFilesFolder.CleanTagFiles(log);
        CopyDatabasePropertiesFrom(scratch.get());

        std::vector<CDatabaseTag*> children;
        scratch->ForEachChild([&children](CDatabaseTag& child) { children.push_back(&child); });
        DatabaseTagOperationLeaveScratch leave(*scratch);
        for (CDatabaseTag* child : children)
            child->ForEachDriverTag(leave, false);
        m_TagFilesFolder.TransferFilesFrom(*scratch->GetTagFilesFolder(), log);

        // A new data-table source before the tables join it.
        m_pDataTableSource->SetCatalogChangedHook(nullptr);
        m_pDataTableSource->Release();
        m_pDataTableSource = new SqlDataSourceCoreDatabaseTable();
        m_pDataTableSource->AddRef();
        m_TagManager.SetDataTableSource(m_pDataTableSource);
        SetupSqlDataSourceList();

        std::list<CDatabaseTag*> moved;
        DatabaseTagOperationJoinDatabase join(log, moved, &held.m_Names);
        for (CDatabaseTag* child : children) {
            std::unique_ptr<CDatabaseTag> owned = scratch->RemoveChild(child);
            child->ClearDatabaseLinks();
            child->SetParentFolder(nullptr);
            if (!InsertTag(child))
                continue; // cannot happen: the root is empty
            owned.release();
            child->UpdateParentFolder(std::string());
            child->ForEachDriverTag(join, false);
        }
        LinkFoldersToTemplates(false);
        BuildTagConfigurationAndData(m_ConfigurationVersion, m_MemoryLayoutCache);
        BuildLoadedTagsBelow(*this);
        DatabaseTagOperationCreateDriverInstance create(this, TagConfigChangePasteImportRestore);
        ForEachChild([&create](CDatabaseTag& child) { child.ForEachDriverTag(create, false); });
        m_TagManager.ProcessPostConfigurationChangeSet(TagConfigChangePasteImportRestore);
        m_TagManager.InitialiseDriverTags();
        m_TagManager.LoadStateFromFile(CZVFilePath(GetDataFilePath()), log);
        states.LoadDataStateToDriverTags(m_TagManager, errors);
        LoadTagFilesInCorrectLoadOrder();
        m_TagManager.InitialiseTagsAfterLoad();
        MarkTreeChanged(*this);
        HandleChangeInHistoricDataIndex();
        std::string source;
        text.GetName(source);
        LogConfigurationTrackingEvent(context, kEventSource, kMsgRestored, source.c_str());
    }
    m_TagManager.StartTasks(m_TagManager.GetMaxLogSetSize(), log);
    // The restored tree is saved before the answer: the journal of tree
    // changes no longer knows the files of the tree that went, so a start
    // from the configuration saved before would find the restored files.
    if (!m_Parameters.m_WorkingFolder.empty() && !SaveDatabaseConfiguration()) {
        std::map<std::string, std::string> const failed = GetFailedSaves();
        auto const found = failed.find(GetConfigurationFilePath());
        errors.LogWarning(g_TagDatabaseModule, MsgChangeNotSaved, GetConfigurationFilePath().c_str(),
                          found != failed.end() ? found->second.c_str() : "not written");
    }
    return errors.GetErrorCount() == 0;
}
