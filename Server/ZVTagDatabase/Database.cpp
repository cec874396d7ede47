#include "Database.h"

#include "SqlDataSourceCoreDatabaseTable.h"
#include "DatabaseTagWalk.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "EventLogStore.h"
#include "LinkedTagChanges.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RootTag.h"
#include "SqlInformationSchema.h"
#include "SqlDataSourceAlarmEvent.h"
#include "SqlDataSourceHistoricData.h"
#include "TagFileCollection.h"
#include "TagTableDataSource.h"
#include "UserDefinedDataTable.h"
#include "ZVFileSystem.h"
#include "TagDatabaseSummary.h"
#include "ZVFilePath.h"
#include "ZVModule.h"
#include "ZVRegularFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

bool NamedDatabaseThread::OnThreadStart()
{
    pthread_setname_np(pthread_self(), m_Name.substr(0, 15).c_str());
    return true;
}

CDatabaseParts::CDatabaseParts(CDriverManager& manager, DriverHostInformation const* host,
                               CDataFormatSettings const& formats, DatabaseParameters const& parameters,
                               COutputLog* log)
    : m_DriverManager(manager), m_Parameters(parameters), m_pOutputLog(log),
      m_TagFilesFolder(CZVFilePath(parameters.m_WorkingFolder)),
      m_TagManager(manager, host, formats, static_cast<int>(parameters.m_DriverLogLevel), log)
{
    m_TagManager.SetWorkingFolder(parameters.m_WorkingFolder);
}

CDatabase::CDatabase(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formats,
                     DatabaseParameters const& parameters, COutputLog* log)
    : CDatabaseParts(manager, host, formats, parameters, log),
      CDatabaseTagFolder(&g_TagDB, this, m_TagManager, &m_ConfigState),
      m_pFileSystem(ZVFileSystem::GetInstance()), m_AlarmManager(log), m_HistoricDataStore(ZVFileSystem::GetInstance(), &m_AlarmManager, log)
{
    m_TagIds.emplace(0, this);
    PopulateDynamicFieldList(&g_TagDB);
    SetupTagFiles(&g_TagDB, true);
    m_TagManager.SetHistoricDataIndex(&m_HistoricDataStore.GetIndex());
    // User-defined data tables.
    m_pDataTableSource = new SqlDataSourceCoreDatabaseTable();
    m_pDataTableSource->AddRef();
    m_TagManager.SetDataTableSource(m_pDataTableSource);
    m_TagManager.SetLogicFunctionBlocks(&m_FunctionBlocks, &m_LogicObjects, &m_FBWorkQueue);
    m_TagManager.SetSqlDataSources(&m_SqlDataSources, m_Parameters.m_SqlCommandLimit);
    m_TagManager.SetDefaultPropertyHost(&m_TagPropertyHost);
    SetRenameJournalPaths();
}

void CDatabase::SetRenameJournalPaths()
{
    if (m_Parameters.m_WorkingFolder.empty())
        m_RenameJournal.SetPaths(std::string(), std::string());
    else
        m_RenameJournal.SetPaths(GetWorkingFilePath(RenameJournal::FileName), GetConfigurationFilePath());
    m_RenameJournal.SetValuesPath(m_Parameters.m_WorkingFolder.empty() ? std::string() : GetDataFilePath());
    SetGenerationStore();
}

namespace {

// The generation file: the generation and the common point (u64 each,
// little-endian), then a check value of the two (FNV-1a, 64 bits).
constexpr size_t kGenerationFileSize = 24;

uint64_t GenerationCheck(unsigned char const* bytes, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

void PutU64(unsigned char* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t GetU64(unsigned char const* at)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

// The open file the store writes in place, opened (made) at its first write.
struct GenerationFile {
    std::string path;
    int fd = -1;
    bool failed = false;
    ~GenerationFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void CDatabase::SetGenerationStore()
{
    if (m_Parameters.m_WorkingFolder.empty()) {
        m_TagManager.SetGenerationStore(nullptr);
        return;
    }
    auto file = std::make_shared<GenerationFile>();
    file->path = GetWorkingFilePath(GenerationFileName);
    // Called under the tag manager's lock of the generation, in the order
    // of the changes: each write holds the two as they are then. Written in
    // place, not synced: a process that ends (kill -9 too) leaves the last
    // write to the kernel, which puts it on the disk.
    m_TagManager.SetGenerationStore([this, file](uint64_t generation, uint64_t commonPoint) {
        if (file->fd < 0)
            file->fd = ZVRegularFile::Open(file->path.c_str(), O_RDWR | O_CREAT, 0600);
        unsigned char bytes[kGenerationFileSize];
        PutU64(bytes, generation);
        PutU64(bytes + 8, commonPoint);
        PutU64(bytes + 16, GenerationCheck(bytes, 16));
        bool const written =
            file->fd >= 0 && ::pwrite(file->fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
        if (!written && !file->failed) {
            int const error = errno;
            LogOrNull().PrintError("The generation of confirmed work cannot be written to '%s' (%s): a start after "
                                   "a crash claims what the last save of values held",
                                   file->path.c_str(), ZVRegularFile::ErrorText(error).c_str());
        }
        file->failed = !written;
    });
}

bool CDatabase::LoadStoredGeneration(uint64_t& generation, uint64_t& commonPoint) const
{
    if (m_Parameters.m_WorkingFolder.empty())
        return false;
    int const fd = ZVRegularFile::Open(GetWorkingFilePath(GenerationFileName).c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    unsigned char bytes[kGenerationFileSize + 1];
    ssize_t const read = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (read != static_cast<ssize_t>(kGenerationFileSize) || GetU64(bytes + 16) != GenerationCheck(bytes, 16))
        return false;
    generation = GetU64(bytes);
    commonPoint = GetU64(bytes + 8);
    return true;
}

CDatabase::~CDatabase()
{
    m_TagManager.SetGenerationStore(nullptr);
    m_HistoricDataStore.GetIndex().SetChangeHook(nullptr);
    SetEventLogStore(nullptr);
    m_FBWorkQueue.StopThreadAndWait();
    m_HistoricDataStore.ShutdownHistoricDataStore();
    // The tags' history tables go back before the index that made them.
    ReleaseHistoricStorageOfTree();
    // The tasks stop (without the lock) before the tags they run go.
    COutputLogNull none;
    m_TagManager.StopDriverInstances(none);
    m_TagManager.DeleteAllDriverTags();
    // The deleted channels' tasks end before the parts they call into go.
    m_TagManager.StopAllTasks();
    // User-defined data tables.
    m_pDataTableSource->ProcessTagDatabaseShutdown();
    m_pDataTableSource->SetCatalogChangedHook(nullptr);   // statements may keep the source
    m_pDataTableSource->Release();
}

void CDatabase::PrintLog(char const* format, ...)
{
    if (m_pOutputLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_pOutputLog->PrintInfoVA(format, args);
    va_end(args);
}

COutputLog& CDatabase::LogOrNull()
{
    static COutputLogNull none;
    return m_pOutputLog != nullptr ? *m_pOutputLog : none;
}

void CDatabase::SetTestWorkingFolder(std::string const& folder, COutputLog& log)
{
    SetWorkingFolder(folder);
    auto const inside = [&](char const* name) {
        CZVFilePath path(folder);
        path.AppendFileName(name);
        return path.GetPath();
    };
    m_Parameters.m_HistoricDataFolder = inside("HistoricData");
    m_Parameters.m_DriverLogFolder = inside("DriverLogs");
    if (mkdir(m_Parameters.m_HistoricDataFolder.c_str(), 0700) != 0 && errno != EEXIST)
        log.PrintError("*** Failed to create HistoricData folder: %s", std::strerror(errno));
    if (mkdir(m_Parameters.m_DriverLogFolder.c_str(), 0700) != 0 && errno != EEXIST)
        log.PrintError("*** Failed to create DriverLogs folder: %s", std::strerror(errno));
    m_Parameters.m_DriverLogLevel = 12;
    m_TagManager.SetDriverLogLevel(12);
}

void CDatabase::SetEventLogStore(CEventLogStore* store)
{
    if (m_pEventLogStore != nullptr)
        m_pEventLogStore->SetNewEventsHook(nullptr);
    m_pEventLogStore = store;
    if (store != nullptr)
        store->SetNewEventsHook(&m_AlarmManager);
}

std::string CDatabase::GetWorkingFilePath(char const* name) const
{
    CZVFilePath path(m_Parameters.m_WorkingFolder);
    path.AppendFileName(name);
    return path.GetPath();
}

std::string CDatabase::GetDataFilePath() const
{
    return GetWorkingFilePath("Data.zvdat");
}

void CDatabase::InitialiseBlankDatabase()
{
    PrintLog("Initialise blank database...");
    if (m_HistoricDataStore.GetFolder().GetPath() != m_Parameters.m_HistoricDataFolder)
        m_HistoricDataStore.InitialiseHistoricDataStore(CZVFilePath(m_Parameters.m_HistoricDataFolder));
    BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
    // SQL clients see the tag, alarm, history and data tables from here on.
    SetupSqlDataSourceList();
    m_StartTime = CZVTimestamp::UTCNow();
    m_bHoldsDataFromMain = false;
    m_State = StateStopped;
}

bool CDatabase::StartDatabaseInstance(int64_t maxLogSetSize)
{
    PrintLog("Start database...");
    PrintLog("  Max size of a log file set = %lld", static_cast<long long>(maxLogSetSize));
    uint16_t const state = m_State.load();
    if (state == StateRunning)
        return true;
    if (state != StateStopped) {
        PrintLog("***** Request to start when not running or stopped");
        return false;
    }
    // The history folder is opened once (again when it changed), before the
    // tags that keep history register with its index.
    if (m_HistoricDataStore.GetFolder().GetPath() != m_Parameters.m_HistoricDataFolder)
        m_HistoricDataStore.InitialiseHistoricDataStore(CZVFilePath(m_Parameters.m_HistoricDataFolder));
    bool receivedDamaged = false;
    bool fromMainAtStart = false;
    {
        CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
        m_HierarchyState.SetModified();
        // A standby taking over starts from what the main server sent, not
        // from the file it saved before it became standby.
        bool const fromMain = m_bHoldsDataFromMain.exchange(false);
        fromMainAtStart = fromMain;
        ReceivedDataBlocks received = fromMain ? TakeReceivedDataBlocks() : ReceivedDataBlocks();
        // What it was sent last as a standby is newer than its own data file.
        ReceivedDataFile const file = fromMain ? ReceivedDataFile::Missing : LoadReceivedDataFile(received);
        receivedDamaged = file == ReceivedDataFile::Damaged;
        CreateInitialTagManagerTags();
        // The kit's loads take the read lock, which the writer holds again;
        // the tasks do not run yet, so nothing waits for them. Without a
        // usable received-data file the tags start as on a damaged data
        // file: without saved values, never with the older ones.
        if (fromMain || file == ReceivedDataFile::Loaded)
            LoadStateFromReceivedDataBlocks(received);
        else if (file == ReceivedDataFile::Missing)
            LoadDataFile();
        LoadTagFilesInCorrectLoadOrder();
        KeepAsideUnclaimedTagFiles();
        m_TagManager.InitialiseTagsAfterLoad();
        m_TagManager.SynchroniseDataOfAllTags();
    }
    // Started without the lock: a starting task's first callback takes it.
    m_FBWorkQueue.StartThread(m_pOutputLog);
    // Each driver instance's task keeps its rotating log files there.
    m_TagManager.SetDriverLogFolder(m_Parameters.m_DriverLogFolder);
    m_TagManager.StartTasks(maxLogSetSize, LogOrNull());
    m_HistoricDataStore.StartBackgroundFlushThread();
    {
        CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
        m_State = StateRunning;
    }
    // The older data file is saved over at once: a start before the first
    // periodic save (after a crash) would otherwise serve its values.
    if (receivedDamaged)
        SaveDataFile();
    // Renames and moves answered before a crash that the saved configuration
    // does not hold are made again (a standby taking over holds the main's
    // tree instead).
    if (fromMainAtStart)
        m_RenamesToMakeAgain.clear();
    MakeRenamesAgain();
    return true;
}

void CDatabase::LoadDataFile()
{
    CZVFilePath file(GetDataFilePath());
    // Values saved under names that changes of the tree gave after the
    // configuration loaded was saved are found under the names it gives.
    auto const nameNow = [this](std::string const& name) { return m_RenameJournal.NameBeforeChanges(name); };
    if (m_TagManager.LoadStateFromFile(file, LogOrNull(), nameNow) || !file.FileExists())
        return;
    // A file that is there and did not load is set aside before the first
    // save writes the values the tags start with over it.
    CZVFilePath kept;
    if (file.KeepAsCorrupt(kept)) {
        LogOrNull().PrintWarning("The data file '%s' did not load; it is kept as '%s' and the tags start without "
                                 "their saved values",
                                 file.GetPathCStr(), kept.GetPathCStr());
        return;
    }
    char reason[256];
    LogOrNull().PrintError("The data file '%s' did not load and cannot be kept as '%s': %s", file.GetPathCStr(),
                           kept.GetPathCStr(), file.GetLastErrorString(reason, sizeof reason));
}

void CDatabase::ShutdownDatabaseInstance()
{
    PrintLog("Stop database instance...");
    uint16_t const state = m_State.load();
    if (state == StateStopped)
        return;
    if (state != StateRunning) {
        PrintLog("**** Request to stop database when not running or stopped");
        return;
    }
    // No lock while waiting for the threads: a task's callback may be
    // waiting for the read lock a client holds.
    m_TagManager.StopDriverInstances(LogOrNull());
    m_FBWorkQueue.StopThreadAndWait();
    NoteDataTableFlushes();
    StoreUnstoredTagFiles();
    // Flushes what the tags logged last.
    m_HistoricDataStore.ShutdownHistoricDataStore();
    size_t const unwritten = m_HistoricDataStore.GetIndex().CountUnwrittenRecords();
    NoteSaveOutcome(m_Parameters.m_HistoricDataFolder,
                    unwritten == 0 ? std::string()
                                   : std::to_string(unwritten) + " history records not written (the log names the files)");
    if (SaveDataFile())
        RemoveReceivedDataFile();
    // Readers use run-time tags only under the lock and in state 4.
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    m_TagManager.DeleteAllTags();
    m_State = StateStopped;
}

void CDatabase::DeleteDatabaseInstance()
{
    PrintLog("Delete database instance...");
    m_TagManager.DeleteDriverInstances(LogOrNull());
    m_State = StateDeleted;
}

bool CDatabase::SaveDatabaseData()
{
    // Tag files whose write failed go again with each save (a standby's
    // too: the files its main sent it).
    StoreUnstoredTagFiles();
    if (m_State.load() != StateRunning)
        return SaveReceivedData();
    if (!SaveDataFile())
        return false;
    RemoveReceivedDataFile();
    return true;
}

bool CDatabase::SaveDataFile()
{
    std::string const path = GetDataFilePath();
    std::string failure;
    bool const saved = m_TagManager.SaveStateToFile(CZVFilePath(path), LogOrNull(), &failure);
    if (saved)
        m_TagManager.StoreGenerationAsSaved();
    // The journal learns which changes of the tree the names saved hold.
    if (saved && !m_Parameters.m_WorkingFolder.empty())
        m_RenameJournal.RecordValuesSave(path);
    NoteSaveOutcome(path, saved ? std::string() : failure.empty() ? "not written" : failure);
    return saved;
}

void CDatabase::NoteSaveOutcome(std::string const& path, std::string const& reason)
{
    std::lock_guard<std::mutex> lock(m_FailedSavesLock);
    if (reason.empty())
        m_FailedSaves.erase(path);
    else
        m_FailedSaves[path] = reason;
}

void CDatabase::NoteDataTableFlushes()
{
    // The tags' tasks made their last flush as they ended: a table whose
    // file lacks some of its changes is a save that failed.
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    std::function<void(CDatabaseTag&)> note = [&](CDatabaseTag& tag) {
        if (UserDefinedDataTable const* table = tag.GetUserDefinedDataTable()) {
            std::string const failure = table->GetFlushFailure();
            NoteSaveOutcome(table->GetFilePath().GetPath(),
                            failure.empty() ? std::string()
                                            : "the data table '" + tag.GetFullName() + "' keeps changes its file "
                                                  "lacks: " + failure);
        }
        if (tag.IsFolder())
            static_cast<CDatabaseTagFolder&>(tag).ForEachChild(note);
    };
    ForEachChild(note);
}

void CDatabase::StoreUnstoredTagFiles()
{
    std::lock_guard<std::mutex> const unstoredLock(m_UnstoredTagFilesLock);
    if (m_TagFilesFolder.CountUnstoredFiles() == 0 && m_UnstoredTagFilePaths.empty())
        return;
    std::vector<std::pair<std::string, std::string>> failed;
    {
        // The files change under the write lock only.
        CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
        std::function<void(CDatabaseTag&)> store = [&](CDatabaseTag& tag) {
            if (TagFileCollection* files = tag.GetTagFiles())
                files->StoreUnstoredFiles(failed);
            if (tag.IsFolder())
                static_cast<CDatabaseTagFolder&>(tag).ForEachChild(store);
        };
        ForEachChild(store);
    }
    for (std::string const& path : m_UnstoredTagFilePaths)
        NoteSaveOutcome(path, std::string());
    m_UnstoredTagFilePaths.clear();
    for (auto const& [path, reason] : failed) {
        LogOrNull().PrintError("The tag file '%s' still lacks a change its tag holds: %s", path.c_str(),
                               reason.c_str());
        NoteSaveOutcome(path, "a change of the tag's file was kept and not written: " + reason);
        m_UnstoredTagFilePaths.insert(path);
    }
}

std::map<std::string, std::string> CDatabase::GetFailedSaves() const
{
    std::lock_guard<std::mutex> lock(m_FailedSavesLock);
    return m_FailedSaves;
}

void CDatabase::GetTagDatabaseSummary(TagDatabaseSummary& summary)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    summary.SetStartTime(m_StartTime);
    summary.AddCounterValue("Total Tags", static_cast<unsigned int>(m_TagIds.size()));
    m_AlarmManager.GetTagDatabaseSummary(summary);
    if (m_pEventLogStore != nullptr)
        m_pEventLogStore->GetTagDatabaseSummary(summary);
    m_HistoricDataStore.GetTagDatabaseSummary(summary);
}

void CDatabase::UpdateTagManagerForTag(CDatabaseTag* tag, TagConfigChangeReason reason, CErrorLog& errors)
{
    try {
        tag->BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
    } catch (std::exception const& failure) {
        // The block may hold the new configuration over the old data: no
        // run-time tag may run on it.
        if (m_pOutputLog != nullptr)
            m_pOutputLog->PrintError("*** Tag '%s' configuration not built: %s", tag->GetFullName().c_str(),
                                     failure.what());
        tag->GetTagConfigurationAndData().AllocateData(nullptr, 0);
        m_AlarmManager.RemoveTag(tag);
        m_TagManager.RemoveTag(*tag);
        return;
    }
    tag->GetTagConfigurationAndData().ValidateSizesWithTagManagerBaseTag(errors);
    tag->SetAndConfigureHistoricStorage();
    if (tag->IsTemplateTag()) {
        m_AlarmManager.RemoveTag(tag);
        m_TagManager.RemoveTag(*tag);
        return;
    }
    m_AlarmManager.AddNewTag(tag);
    m_TagManager.CreateOrUpdateTag(nullptr, tag->GetPreviousConfiguration(), *tag, reason);
}

void CDatabase::PropagateNewTagsToTheTagManager(std::list<CDatabaseTag*> const& tags, TagConfigChangeReason reason,
                                                CErrorLog& errors)
{
    if (tags.empty())
        return;
    // Made by an edit: the history of their names is earlier tags'.
    for (CDatabaseTag* tag : tags)
        tag->MarkTakesNewName();
    for (CDatabaseTag* tag : tags)
        UpdateTagManagerForTag(tag, reason, errors);
    m_TagManager.ProcessPostConfigurationChangeSet(reason);
    for (int group = 3; group >= 0; --group) {
        PrintLog("Load tag file group %d...", group);
        for (CDatabaseTag* tag : tags)
            tag->CDatabaseTag::LoadPersistedTagFileGroup(group, m_pOutputLog);
    }
    m_TagManager.NotifyTasksOfConfigurationChange();
}

void CDatabase::PropagateDeleteTagActionsToTheTagManager(LinkedTagChanges const& changes)
{
    if (changes.GetChanges().empty())
        return;
    for (LinkedTagChanges::LinkedTagChange const& change : changes.GetChanges())
        if (change.m_Kind == LinkedTagChanges::ChangeDelete)
            m_TagManager.RemoveTag(change.m_FirstName);
    m_TagManager.NotifyTasksOfConfigurationChange();
}

void CDatabase::UpdateTagsWithRefactoredReferences(std::list<CDatabaseTag*> const& tags, CErrorLog& errors)
{
    for (CDatabaseTag* tag : tags)
        UpdateTagManagerForTag(tag, TagConfigChangeClientEdit, errors);
}

void CDatabase::RenameTagInTagManager(std::string const& oldFullName, std::string const& newFullName)
{
    m_TagManager.RenameTag(oldFullName, newFullName);
}

void CDatabase::CreateInitialTagManagerTags()
{
    CreateInitialTagsBelow(*this);
    m_TagManager.ProcessPostConfigurationChangeSet(TagConfigChangeStartup);
    m_TagManager.InitialiseDriverTags();
}

void CDatabase::CreateInitialTagsBelow(CDatabaseTagFolder& folder)
{
    // Template folders and everything in them run nothing.
    ForEachTagOutsideTemplates(folder, [this](CDatabaseTag* tag) {
        if (tag->GetTagConfigurationAndData().GetTagType() == nullptr) {
            // Never built (made while stopped): built the way a change is.
            CErrorLog errors(m_pOutputLog);
            UpdateTagManagerForTag(tag, TagConfigChangeStartup, errors);
        } else {
            tag->SetAndConfigureHistoricStorage();
            m_TagManager.CreateOrUpdateTag(nullptr, tag->GetPreviousConfiguration(), *tag, TagConfigChangeStartup);
        }
    });
}

void CDatabase::KeepAsideUnclaimedTagFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    m_TagFilesFolder.ListTagFiles(files);
    std::string stamp;
    for (auto const& [fullName, file] : files) {
        CDatabaseTag const* tag = FindTagByFullName(fullName);
        bool const claimed =
            tag != nullptr && ((tag->GetTagFiles() != nullptr &&
                                tag->GetMetadataTagType()->FindTagFile(file, CDatabaseTag::kDatabaseVersion) != nullptr) ||
                               (file == UserDefinedDataTable::FileExtension && tag->GetUserDefinedDataTable() != nullptr));
        if (claimed)
            continue;
        if (stamp.empty()) {
            char text[32] = {};
            std::time_t const now = std::time(nullptr);
            std::tm utc {};
            gmtime_r(&now, &utc);
            std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
            stamp = text;
        }
        CZVFilePath const path = m_TagFilesFolder.NameTagFilePath(fullName, file);
        CZVFilePath kept(path.GetPath() + ".unclaimed-" + stamp);
        if (CZVFilePath(path).RenameFile(kept))
            LogOrNull().PrintWarning("The tag file '%s' belongs to no tag of the configuration (one made, renamed or "
                                     "deleted after the last save before the server ended): kept as '%s', so that no "
                                     "tag made later under that name takes it up",
                                     path.GetPathCStr(), kept.GetPathCStr());
        else
            LogOrNull().PrintError("The tag file '%s' belongs to no tag of the configuration and cannot be kept "
                                   "aside: a tag made later under that name takes it up",
                                   path.GetPathCStr());
    }
}

void CDatabase::LoadTagFilesInCorrectLoadOrder()
{
    for (int group = 3; group >= 0; --group) {
        PrintLog("Load tag file group %d...", group);
        LoadPersistedTagFileGroup(group, m_pOutputLog);
    }
}

MetadataTagType const* CDatabase::GetMetadataTagType() const
{
    return &g_TagDB;
}

TagIcon CDatabase::GetTagIcon() const
{
    return static_cast<TagIcon>(1);
}

void CDatabase::AllocateObjectId(CDatabaseTag* tag)
{
    BumpTagGeneration();
    m_bTagIdsFromMain = false;
    // A tag that had an id here (put into a folder that itself went in
    // later) leaves no second entry behind: the old one would outlive it.
    auto const held = m_TagIds.find(tag->GetHostObjectId());
    if (tag->GetHostObjectId() != 0 && held != m_TagIds.end() && held->second == tag)
        m_TagIds.erase(held);
    ++m_LastTagId;
    tag->SetHostObjectId(m_LastTagId);
    m_TagIds[m_LastTagId] = tag;
    IndexReferencesOf(*tag);
}

void CDatabase::SetObjectId(int id, CDatabaseTag* tag)
{
    BumpTagGeneration();
    tag->SetHostObjectId(id);
    m_TagIds.emplace(id, tag);
    IndexReferencesOf(*tag);
    if (id > m_LastTagId)
        m_LastTagId = id;
}

void CDatabase::RebuildTagIdIndex()
{
    BumpTagGeneration();
    ClearTagIds();
    m_LastTagId = 0;
    std::function<void(CDatabaseTag&)> enter = [&](CDatabaseTag& tag) {
        m_TagIds.emplace(tag.GetHostObjectId(), &tag);
        IndexReferencesOf(tag);
        m_LastTagId = std::max(m_LastTagId, tag.GetHostObjectId());
        if (tag.IsFolder())
            static_cast<CDatabaseTagFolder&>(tag).ForEachChild(enter);
    };
    ForEachChild(enter);
}

void CDatabase::RemoveTagId(int id)
{
    BumpTagGeneration();
    auto const found = m_TagIds.find(id);
    if (found == m_TagIds.end())
        return;
    UnindexReferencesOf(found->second);
    m_TagIds.erase(found);
}

void CDatabase::ClearTagIds()
{
    BumpTagGeneration();
    m_TagIds.clear();
    ClearReferenceIndex();
    m_TagIds.emplace(0, this);
    IndexReferencesOf(*this);
}

CDatabaseTag* CDatabase::FindTagById(int id) const
{
    auto const found = m_TagIds.find(id);
    return found != m_TagIds.end() ? found->second : nullptr;
}

CDatabaseTag* CDatabase::FindTagByFullName(std::string const& fullName)
{
    CDatabaseTag* tag = this;
    size_t start = 0;
    while (tag != nullptr && start < fullName.size()) {
        if (!tag->IsFolder())
            return nullptr;
        size_t const dot = fullName.find('.', start);
        size_t const end = dot == std::string::npos ? fullName.size() : dot;
        tag = static_cast<CDatabaseTagFolder*>(tag)->FindTag(fullName.substr(start, end - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
        if (start == fullName.size())
            return nullptr;
    }
    return tag;
}

void CDatabase::SetWorkingFolder(std::string const& folder)
{
    m_Parameters.m_WorkingFolder = folder;
    m_TagManager.SetWorkingFolder(folder);
    m_TagFilesFolder = TagFilesFolder(CZVFilePath(folder));
    SetRenameJournalPaths();
}

bool CDatabase::GetTagFilePath(std::string const& fullName, std::string const& extension, std::string& path) const
{
    // Without a working folder the mapping would lead into whatever folder
    // the process runs in.
    if (m_Parameters.m_WorkingFolder.empty())
        return false;
    CZVFilePath filePath;
    if (!m_TagFilesFolder.GetTagFilePath(fullName, extension, false, filePath))
        return false;
    path = filePath.GetPath();
    return true;
}

void CDatabase::LogSimpleEvent(uint16_t severity, uint8_t category, std::string const& source, std::string const& text)
{
    m_DriverManager.LogSimpleEvent(severity, category, source.c_str(), text.c_str(),
                                   static_cast<unsigned>(text.size()));
}

void CDatabase::LogSimpleEvent(uint16_t severity, uint8_t category, CZVModule const& module, unsigned id, ...)
{
    char text[256] = {};
    va_list args;
    va_start(args, id);
    module.FormatResourceStringVA(m_TagManager.GetServerLocale(), text, sizeof(text), id, args);
    va_end(args);
    m_DriverManager.LogSimpleEvent(severity, category, kEventSource, text,
                                   static_cast<unsigned>(strnlen(text, sizeof(text))));
}

void CDatabase::SendTestCommentToLogFiles(char const* text)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    m_TagManager.SendTestCommentToLogFiles(text);
}

void CDatabase::SetupSqlDataSourceList()
{
    std::unique_lock<std::mutex> catalog(m_HistoricCatalogLock);
    m_SqlDataSources.Clear();
    // Each source starts with no reference: the list takes the only one.
    auto add = [this](CSqlDataSource* source) {
        source->AddRef();
        m_SqlDataSources.AddDataSource(source);
        source->Release();
    };
    add(new CSqlDataSourceAlarmEvent(*this, m_pEventLogStore));
    add(new CSqlDataSourceTagDatabase(m_DriverManager, *this));
    m_HistoricDataIndexChangeNumber = m_HistoricDataStore.GetIndex().GetChangeNumber();
    m_pHistoricDataSource = new CSqlDataSourceHistoricData(m_HistoricDataStore);
    add(m_pHistoricDataSource);
    catalog.unlock();
    // A table made while the server runs (a tag's first record, on its
    // driver task; the main's index applied on a standby) is in the catalog
    // at once, not only after the next edit.
    m_HistoricDataStore.GetIndex().SetChangeHook([this] { HandleChangeInHistoricDataIndex(); });
    add(new CSqlInformationSchemaSource(m_SqlDataSources));
    add(m_pDataTableSource);   // user-defined data tables
    // A data table that enters or leaves SQL changes the catalog clients hold.
    m_pDataTableSource->SetCatalogChangedHook([this] { m_SqlDataSources.UpdateTimestamp(); });
    m_SqlDataSources.UpdateTimestamp();
}
