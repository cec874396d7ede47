// The configuration file "Server.zvdbc": the version, the root's properties
// and the tag records of the whole tree, then a check value (StoredFileCheck)
// so that a damaged file is refused rather than loaded wrong. Files of older
// builds have no check value and must end where the configuration ends. A
// save goes through a temporary file that is committed only when every byte
// was written, and a load that fails leaves the bare root behind.
#include "Database.h"

#include "BinaryInputFile.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputFile.h"
#include "ConfigurationLock.h"
#include "DatabaseTagWalk.h"
#include "ErrorLog.h"
#include "HistoricDataIndex.h"
#include "OutputLog.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "StoredFileCheck.h"
#include "TagDatabaseModule.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVObjPropertyType.h"
#include "ZVScopedLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string ErrorText(CZVError const& error)
{
    char text[256] = {};
    error.GetLastErrorString(text, sizeof text);
    return text;
}

// Every data table of the tree below the folder is known to SQL under its
// tag's name (outside templates, as a started database makes them): also on
// a standby, whose database does not start, so that its clients read its
// tables and a change they send it can be prepared and passed on.
void ExposeDataTablesBelow(CDatabaseTagFolder const& folder)
{
    ForEachTagOutsideTemplates(folder, [](CDatabaseTag* tag) { tag->SetupAndConfigureUserDefinedTable(); });
}

} // namespace

std::string CDatabase::GetConfigurationFilePath() const
{
    return GetWorkingFilePath("Server.zvdbc");
}

bool CDatabase::SaveDatabaseConfiguration()
{
    CConfigurationReadLock configuration(m_TagManager.GetConfigurationLock());
    std::lock_guard<std::mutex> one(m_ConfigurationSaveLock);
    PrintLog("Saving database instance...");
    CZVFilePath const path(GetConfigurationFilePath());
    // A file that cannot be opened leaves the flag as it was; once it is
    // open the flag is cleared before the stream is built, so that a change
    // made meanwhile sets it again and is saved next time.
    bool opened = false;
    std::string reason;
    if (SaveDatabaseConfigToFile(path, reason, [&] {
            opened = true;
            m_bConfigurationModified = false;
        })) {
        NoteSaveOutcome(path.GetPath(), std::string());
        return true;
    }
    LogOrNull().PrintError("Could not write file: %s", path.GetPath().c_str());
    LogOrNull().PrintError("*** %s", reason.c_str());
    NoteSaveOutcome(path.GetPath(), reason);
    if (opened)
        m_bConfigurationModified = true;
    return false;
}

bool CDatabase::SaveDatabaseConfigToFile(CZVFilePath const& path, std::string& reason,
                                         std::function<void()> const& opened)
{
    CBinaryOutputFile file(m_pFileSystem, BinaryStringLength7Bit);
    if (!file.OpenTransacted(path)) {
        reason = ErrorText(file);
        if (reason.empty())
            reason = "not written";
        return false;
    }
    if (opened)
        opened();
    // Built in memory: the check value covers the whole stream, and the
    // file is written with checked block writes.
    BinaryOutputBuffer content(BinaryStringLength7Bit);
    SaveDatabaseConfig(content);
    bool const written = StoredFileCheck::AppendAndWrite(content, file);
    // The rename journal learns which file holds which renames before the
    // file takes its place (renames wait for the configuration lock the
    // caller holds, so none falls between the content and its number).
    bool const journal = path.GetPath() == GetConfigurationFilePath() && !m_Parameters.m_WorkingFolder.empty();
    uint64_t const renames = journal ? m_RenameJournal.GetLastSeq() : 0;
    RenameJournal::FileIdentity const identity = journal ? RenameJournal::IdentityOf(content)
                                                         : RenameJournal::FileIdentity();
    std::string journalReason;
    bool const recorded = !written || !journal || m_RenameJournal.RecordSave(renames, identity, journalReason);
    if (written && recorded && file.CloseAndCommitTransactedFile(&LogOrNull())) {
        if (journal)
            m_RenameJournal.Compact(renames, identity);
        return true;
    }
    reason = !recorded ? "the rename journal '" + m_RenameJournal.GetPath() + "' could not be written: " + journalReason
                       : ErrorText(file);
    if (reason.empty())
        reason = "not written";
    // Nothing half-written is ever committed: the old file stays and the
    // temporary one goes.
    file.CloseFile();
    CZVFilePath temporary(path);
    temporary.AppendName("Temp");
    temporary.EraseFile();
    return false;
}

void CDatabase::SaveDatabaseConfig(CBinaryOutput& out)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    unsigned int const version = m_ConfigurationVersion;
    out << version;
    SaveProperties(version, out);
    SaveContents(version, out);
}

void CDatabase::ClearConfiguration()
{
    m_AlarmManager.ClearTags();
    DeleteAllChildren();
    // The data tables of the tags dropped leave SQL with them.
    m_pDataTableSource->ProcessTagDatabaseShutdown();
    ClearTagIds();
    m_LastTagId = 0;
    COutputLogNull discard;
    CErrorLog errors(&discard);
    for (auto const& field : GetDynamicFields())
        field->SetPropertyValue(field->GetPropertyType()->GetDefaultValue(), errors);
    LookupLinkedFolder();
    ClearLocalProperties();
    m_ConfigurationVersion = kDatabaseVersion;
}

void CDatabase::LoadDatabaseConfig(CBinaryInput& in)
{
    ClearConfiguration();
    m_MissingTagTypes.clear();
    try {
        unsigned int version = 0;
        in >> version;
        // The file has no header: a version this server does not read means
        // the bytes are no configuration at all (reading on at such a version
        // can even "succeed" with an empty tree).
        if (version < kOldestTextVersion || version > kDatabaseVersion)
            throw std::runtime_error("Invalid configuration version " + std::to_string(version));
        m_ConfigurationVersion = version;
        LoadProperties(version, in);
        LoadContents(version, in);
        UpdateParentFolder(std::string());
        LinkFoldersToTemplates(false);
        BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
        BuildLoadedTagsBelow(*this);
    } catch (...) {
        ClearConfiguration();
        throw;
    }
}

void CDatabase::BuildLoadedTagsBelow(CDatabaseTagFolder& folder)
{
    folder.ForEachChild([this](CDatabaseTag& tag) {
        try {
            tag.BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
        } catch (std::exception const&) {
            tag.GetTagConfigurationAndData().AllocateData(nullptr, 0);
        }
        if (!tag.IsTemplateTag())
            m_AlarmManager.AddNewTag(&tag);
        if (tag.IsFolder())
            BuildLoadedTagsBelow(static_cast<CDatabaseTagFolder&>(tag));
    });
}

unsigned int CDatabase::LoadConfigurationFromBinaryFile(CZVFilePath const& path)
{
    m_ConfigurationReadError.clear();
    m_MissingTagTypes.clear();
    CBinaryInputFile in(BinaryStringLength7Bit);
    // A file that is there but cannot be read is no missing file: the
    // caller must not start without it (and later save over it).
    auto const unreadable = [&] {
        m_ConfigurationReadError = ErrorText(in);
        m_State = StateFileUnreadable;
        LogOrNull().PrintError("...configuration file cannot be read: %s", m_ConfigurationReadError.c_str());
        return LoadUnreadable;
    };
    if (!in.OpenBinaryFile(path)) {
        if (in.GetLastError() != ENOENT)
            return unreadable();
        m_State = StateFileNotFound;
        PrintLog("...configuration file not found");
        return LoadNotFound;
    }
    try {
        unsigned contentLength = 0;
        StoredFileCheck::Result const check = StoredFileCheck::Check(in, contentLength);
        if (check == StoredFileCheck::Result::Damaged)
            throw std::runtime_error("its check value does not match its content");
        LoadDatabaseConfig(in);
        if (!StoredFileCheck::ContentEnd(check, contentLength, in.Tell())) {
            ClearConfiguration();
            throw std::runtime_error("it does not end where the configuration ends");
        }
    } catch (std::exception const& error) {
        // A read that failed (not one past the end) is an I/O error.
        if (in.GetLastError() != 0)
            return unreadable();
        m_State = StateFileNotValid;
        PrintLog("...configuration file exists, but was not in the correct format.");
        LogOrNull().PrintWarning("The configuration file '%s' is damaged: %s", path.GetPath().c_str(), error.what());
        LogSimpleEvent(kEventSeverity, kEventCategory, g_TagDatabaseModule, 924, path.GetPath().c_str());
        return LoadNotValid;
    }
    if (!m_MissingTagTypes.empty())
        return RefuseLoadForMissingTagTypes();
    PrintLog("...configuration loaded.");
    return LoadLoaded;
}

unsigned int CDatabase::RefuseLoadForMissingTagTypes()
{
    std::string types;
    for (std::string const& type : m_MissingTagTypes)
        types += (types.empty() ? "" : ", ") + type;
    m_State = StateTagTypesMissing;
    LogOrNull().PrintError("...configuration holds tags of types no loaded driver plug-in registers: %s", types.c_str());
    return LoadTagTypesMissing;
}

// The history of each tag at or below from is listed under the name the
// undone move took it from, where the loaded configuration's tag finds it
// when it registers (a record written before the move is made again would
// otherwise start a table of its own), and the move made again takes it
// along.
void CDatabase::MoveHistoryNamesBack(std::string const& from, std::string const& to)
{
    CHistoricDataIndex& index = m_HistoricDataStore.GetIndex();
    std::vector<std::string> names;
    {
        CZVScopedLock lock(index.GetHistoricCS());
        uint32_t id = 0;
        while (HistoricTagAttributes const* attributes = index.FindNextHistoricTagAttributes(id)) {
            std::string const& name = attributes->m_Source;
            if (name.size() >= from.size() && strncasecmp(name.c_str(), from.c_str(), from.size()) == 0 &&
                (name.size() == from.size() || name[from.size()] == '.'))
                names.push_back(name);
        }
    }
    for (std::string const& name : names)
        index.RenameHistoricTag(name, to + name.substr(from.size()));
}

bool CDatabase::InitialiseDatabaseInstance(char const* description, CZVFilePath const& file, bool autoUpgrade)
{
    PrintLog("Initialise database from '%s'...", description != nullptr ? description : "");
    PrintLog("Load configuration");
    PrintLog("    Configuration File = '%s'", file.GetPath().c_str());
    PrintLog("    AutoUpgrade = %s", autoUpgrade ? "True" : "False");
    // The load replaces the tree under the run-time tags.
    if (m_State.load() == StateRunning) {
        PrintLog("***** Request to load a configuration while running");
        return false;
    }
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    if (m_HistoricDataStore.GetFolder().GetPath() != m_Parameters.m_HistoricDataFolder)
        m_HistoricDataStore.InitialiseHistoricDataStore(CZVFilePath(m_Parameters.m_HistoricDataFolder));
    unsigned int result = 0;
    if (file.IsFileOfType("zvdbc")) {
        // Tag files a rename or move took along that the file does not name
        // so yet go back to the names it gives them.
        if (!m_Parameters.m_WorkingFolder.empty() && file.GetPath() == GetConfigurationFilePath())
            m_RenamesToMakeAgain = m_RenameJournal.Reconcile(
                file.GetPath(), m_TagFilesFolder, LogOrNull(),
                [this](std::string const& from, std::string const& to) { MoveHistoryNamesBack(from, to); });
        result = LoadConfigurationFromBinaryFile(file);
    } else {
        result = LoadConfigurationFromTextFile(file);
    }
    if (result != 2)
        return false;
    // The loaded tree's history and tag types make the SQL catalog.
    HandleChangeInHistoricDataIndex();
    SetupSqlDataSourceList();
    ExposeDataTablesBelow(*this);
    m_StartTime = CZVTimestamp::UTCNow();
    m_State = StateStopped;
    LogSimpleEvent(kEventSeverity, kEventCategory, g_TagDatabaseModule, 925);
    return true;
}

void CDatabase::CleanDirectory(CZVFilePath const& folder)
{
    PrintLog("CleanDirectory '%s'...", folder.GetPath().c_str());
    // Every level is opened without following links, and what is below it
    // is removed through that folder's descriptor: a link, in place of the
    // folder or inside it, is removed itself, never what it names.
    int const top = open(folder.GetPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            PrintLog("*** CleanDirectory: '%s' is not a folder (a link is never followed)", folder.GetPath().c_str());
        return;
    }
    std::function<void(int, std::string const&)> clean = [&](int fd, std::string const& path) {
        DIR* const dir = fdopendir(fd);
        if (dir == nullptr) {
            close(fd);
            return;
        }
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            std::string const name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        for (std::string const& name : names) {
            CZVFilePath entry(path);
            entry.AppendFileName(name);
            std::string const& entryPath = entry.GetPath();
            struct stat info {};
            if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                if (name[0] == '.')
                    continue;
                int const sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    clean(sub, entryPath);
                if (unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0)
                    PrintLog("Deleted: %s", entryPath.c_str());
                else
                    PrintLog("*** EraseDirectory( '%s' ) failed", entryPath.c_str());
                continue;
            }
            if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) {
                PrintLog("Deleted: %s", entryPath.c_str());
            } else {
                char text[80] = {};
                strncpy(text, std::strerror(errno), sizeof text - 1);
                PrintLog("*** EraseFile( '%s' ) failed", entryPath.c_str());
                PrintLog("*** %s", text);
            }
        }
        closedir(dir);
    };
    clean(top, folder.GetPath());
}
