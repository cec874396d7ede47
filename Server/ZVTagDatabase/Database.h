#pragma once

// The tag database object as the tree sees it: the root folder of the tag
// tree (type "TagDB", full name empty, object id 0), the index of tags by
// object id, the layouts of configuration and data blocks, the modified
// states every tag's states chain up to, the tag manager, the alarm index
// with the clients' alarm/event subscriptions and the root's tag files.
#include "ZVTagDatabaseExport.h"

#include "AlarmManager.h"
#include "DatabaseTagFolder.h"
#include "DatabaseTagPropertyHost.h"
#include "HistoricDataStore.h"
#include "ModifiedState.h"
#include "RenameJournal.h"
#include "SqlDataSourceList.h"
// Function blocks of logic programs.
#include "IEC61131ObjectCollection.h"
#include "TagDatabaseIEC61131FBWorkQueue.h"
#include "TagDatabaseIEC61131FunctionBlocks.h"
#include "TagFileNameIndex.h"
#include "TagConfiguration.h"
#include "TagFilesFolder.h"
#include "TagManager.h"
#include "ZVThread.h"
#include "ZVTimestamp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class AlarmNewlyActiveReport;
class CAlarmFilter;
class CAlarmSelectedAttributes;
class CAlarmSummary;
class CClientAccessContext;
class CTagAlarmConditionState;
class CTagRequestCallback;
struct TagRequestCallbackArg;
class CBinaryInput;
class CBinaryOutput;
class CDataFormatSettings;
class CZVFilePath;
class SqlDataSourceCoreDatabaseTable;
class ZVFileSystemInterface;
class CDriverManager;
class CErrorLog;
class CZVModule;
class CEventLogStore;
class COutputLog;
class DriverHostInformation;
class LinkedTagChanges;
class TagDatabaseSummary;
// Copy, paste and restore.
class CTagConfigSummary;
class CTextInput;
// History, alarm and event SQL tables and trends answered by SQL.
class CClientAccessContext;
class CSqlDataSourceHistoricData;
class PlotDataRequestTrend;
class SqlCommandOnServer;
// Property locations.
class CTagPropertyLocation;
class ClientTagPropertyLocation;
class CTagFieldType;
class CValue;
// Configuration properties.
class CPropertySet;
class CTagConfigSummary;
// Property enumerations.
class CZVTagReferenceFilter;
// Data subscription reads.
class CDataSubscriptionServer;
// Tag queries, menus and commands.
class CTagCrossReferenceList;
class CTagDataLog;
class CTagGraphicBindingOptions;
class CTagList;
class CTagMenuData;
class CTagPropertyList;
class CTagStatusReport;
class DatabaseTableMetadata;
class TagLogFiles;
// Tag files and logic memory.
class CMemoryBlock;
class COutputLogToRawList;
class CTagFileSet;
class TagFileContent;

struct DatabaseParameters {
    int64_t m_SqlCommandLimit = 26214400;
    std::string m_WorkingFolder;
    std::string m_HistoricDataFolder;
    std::string m_DriverLogFolder;
    unsigned int m_DriverLogLevel = 8;
};

// What the root folder is built over: made before it.
class TAG_DATABASE_API CDatabaseParts {
protected:
    CDatabaseParts(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formats,
                   DatabaseParameters const& parameters, COutputLog* log);

    CDriverManager& m_DriverManager;
    DatabaseParameters m_Parameters;
    COutputLog* m_pOutputLog;
    MetadataTagMemoryLayoutCache m_MemoryLayoutCache;
    // In the working folder. Always the same object: the tags' file
    // collections hold its address.
    TagFilesFolder m_TagFilesFolder;
    ModifiedState m_HierarchyState;
    ModifiedState m_ConfigState;
    CTagManager m_TagManager;
};

// A worker thread that carries its name in the process's thread list (cut
// to the 15 characters the system keeps) while it runs.
class TAG_DATABASE_API NamedDatabaseThread : public CZVThread {
public:
    explicit NamedDatabaseThread(std::string name) : m_Name(std::move(name)) { SetThreadName(m_Name); }
    bool OnThreadStart() override;

private:
    std::string m_Name;
};

class TAG_DATABASE_API CDatabase : private CDatabaseParts, public CDatabaseTagFolder {
public:
    // host and log may be null; none of the references is owned.
    CDatabase(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formats,
              DatabaseParameters const& parameters, COutputLog* log);
    // Deletes the run-time tags before the tree.
    ~CDatabase() override;

    MetadataTagType const* GetMetadataTagType() const override;
    TagIcon GetTagIcon() const override;

    // Tag ids: the next id for the tag, entered in the index; an id the tag
    // held here before leaves the index.
    void AllocateObjectId(CDatabaseTag* tag);
    // The given id (a standby takes its main server's); an id already in
    // the index keeps its earlier tag. Later ids are allocated above it.
    void SetObjectId(int id, CDatabaseTag* tag);
    void RemoveTagId(int id);
    // Changes whenever a tag enters or leaves the id index, is renamed or
    // moved, or has its configuration block rebuilt. Logic that keeps tag
    // blocks from one run to the next looks them up again once it changed.
    uint64_t GetTagGeneration() const { return m_TagGeneration.load(std::memory_order_relaxed); }
    // Before the database runs: the generation of confirmed work of the
    // files it would start from (the data received as standby when there
    // is such a file, else the data file; 0 without one or when it does not
    // read), set on the tag manager and returned, so that a server of a pair
    // tells its partner the work it holds before it decides to run. A
    // running database keeps its own.
    uint64_t LoadSavedConfirmedGeneration();
    // True when the tree holds a tag besides its root (a configured
    // database, not an empty one). Takes the configuration read lock.
    bool HoldsTags();
    void BumpTagGeneration() { m_TagGeneration.fetch_add(1, std::memory_order_relaxed); }
    // The index from the tree: the root under 0, then each tag under its own
    // id (the first tag of an id keeps it); later ids are allocated above the
    // highest.
    void RebuildTagIdIndex();
    CDatabaseTag* FindTagById(int id) const;

    // The index of references: for each tag entered under its id, the names
    // its reference properties' texts are made of (each part between dots,
    // without regard to ASCII case) and whether it may hold text files that
    // name tags. A reference that names a tag, or a tag below it, holds that
    // tag's own name as one of its parts whether it is absolute or relative,
    // so a rename or a move looks only at the tags indexed under the name
    // and at the holders of text files whose files hold the name's tokens
    // (TagFileNameIndex). Kept under the configuration write lock: tags
    // enter it with their ids, leave it with them, and follow each change of
    // a reference property's text and of their files' content.
    void IndexReferencesOf(CDatabaseTag& tag);
    void ReferenceTextChanged(CDatabaseTag& tag, std::string const& oldText, std::string const& newText);
    // The content of a file of the tag changed (on any thread): a holder of
    // text files is read again at the next rename or move.
    void TagFileContentChanged(CDatabaseTag& tag);
    // Rewrites the references to oldName (or a tag below it) to newName in
    // the tags of the tree that may hold one, in tree order, as the tags'
    // own RefactorReferences does; true when a property was rewritten.
    bool RefactorReferencesInTree(CTagName const& oldName, std::string const& newName,
                                  std::list<CDatabaseTag*>& changed, CTagFileList& files);
    // The tag of a full name in any case ("" is the root), or null.
    CDatabaseTag* FindTagByFullName(std::string const& fullName);

    // Moves the database to another working folder: its parameters, the
    // driver instances' working folder and the tag-files folder inside it.
    void SetWorkingFolder(std::string const& folder);

    // Where the tag's file of that extension lives, from the tag-files
    // folder's name mapping only: each name component in a file-name-safe
    // form, so that no name ("/", "..") leads outside the folder. False while
    // the database has no working folder and for a file the folder refuses
    // (a folder on the way that is a link or not a folder, an extension too
    // long).
    bool GetTagFilePath(std::string const& fullName, std::string const& extension, std::string& path) const;

    // The three folders the given folder, the historic data and driver log
    // folders "HistoricData" and "DriverLogs" inside it (both made; a
    // failure is logged and the rest goes on), driver log level 12.
    void SetTestWorkingFolder(std::string const& folder, COutputLog& log);
    // A rename or a move then looks at every tag of the tree for references,
    // as if there were no index of references (a test compares the two).
    void SetTestFullReferenceScan(bool full) { m_bTestFullReferenceScan = full; }
    // The event log store (not owned; may be null): the alarm index learns
    // of the events it stores.
    void SetEventLogStore(CEventLogStore* store);
    CEventLogStore* GetEventLogStore() const { return m_pEventLogStore; }

    // Lifecycle (state): 0 constructed, 1 configuration file not found, 2
    // configuration file not valid, 3 configuration loaded and stopped, 4
    // running with its run-time tags, 5 deleted, 6 configuration file there
    // but not readable (permissions, I/O errors), 7 configuration holding
    // tags of types no loaded plug-in registers. Operations that use run-time
    // tags test for 4 once they hold the configuration lock: the run-time
    // tags are deleted, and 3 entered, only under the write lock.
    enum State : uint16_t {
        StateConstructed = 0,
        StateFileNotFound = 1,
        StateFileNotValid = 2,
        StateStopped = 3,
        StateRunning = 4,
        StateDeleted = 5,
        StateFileUnreadable = 6,
        StateTagTypesMissing = 7,
    };
    // Results of the configuration file loaders.
    enum LoadResult : unsigned int {
        LoadNotFound = 0,
        LoadNotValid = 1,
        LoadLoaded = 2,
        LoadUnreadable = 3,
        LoadTagTypesMissing = 4,
    };
    uint16_t GetState() const { return m_State.load(); }
    // Loads the configuration file ("zvdbc": the binary form) under the
    // write lock; on success state 3 and event 925, true. A missing file
    // leaves state 1, an invalid one state 2 (event 924) and the bare root.
    // Refused (false, logged) while running.
    bool InitialiseDatabaseInstance(char const* description, CZVFilePath const& file, bool autoUpgrade);
    // "Server.zvdbc" through a temporary file committed over it. False,
    // the old file kept and the modified flag set, when anything fails.
    // One save at a time (the periodic save and an edit's own), each under
    // the configuration read lock: the caller may hold the configuration
    // lock, or not.
    bool SaveDatabaseConfiguration();
    // The configuration stream and its check value (StoredFileCheck) into
    // the file at path, through a temporary file committed over it only
    // when every byte was written; opened, when given, is called once the
    // file is open, before the stream is built. False, with the reason,
    // when anything fails; the file then keeps what it held.
    bool SaveDatabaseConfigToFile(CZVFilePath const& path, std::string& reason,
                                  std::function<void()> const& opened = {});
    // The configuration stream under the read lock: version, the root's
    // properties, its children's records.
    void SaveDatabaseConfig(CBinaryOutput& out);
    // 0 not found (state 1), 1 not valid (state 2, event 924), 2 loaded, 3
    // there but not readable (state 6; the reason in
    // GetConfigurationReadError), 4 loaded but with tags of types no loaded
    // plug-in registers (state 7; the types in GetMissingTagTypes). Only
    // with 2 is the tree the file's whole configuration. A file whose check
    // value does not match, or that holds more or less than one whole
    // configuration, is not valid.
    unsigned int LoadConfigurationFromBinaryFile(CZVFilePath const& path);
    // Why the last configuration file could not be read, or for a text that
    // does not parse its first parse error with its location (empty when it
    // loaded).
    std::string const& GetConfigurationReadError() const { return m_ConfigurationReadError; }
    // The tag types of the last configuration loaded that no loaded plug-in
    // registers; their tags are not in the tree.
    std::set<std::string> const& GetMissingTagTypes() const { return m_MissingTagTypes; }
    // Called by the loader for a tag record whose type is not registered.
    void NoteMissingTagType(std::string const& type) { m_MissingTagTypes.insert(type); }
    // True when the last text configuration loaded held no tokens at all
    // (an empty database).
    bool WasTextConfigurationEmpty() const { return m_bTextConfigurationEmpty; }
    // True while a whole database is read from its text: a tag name that is
    // there twice in one folder fails the read (a paste renames it instead).
    bool IsReadingWholeText() const { return m_bReadingWholeText; }
    // True while a paste reads its text: the pasted tags' copies in linked
    // folders are made once the paste has read whole (PasteIntoFolder).
    bool AreTemplateCopiesDeferred() const { return m_bTemplateCopiesDeferred; }
    // The end of a load that noted missing tag types: logged with the
    // types, state StateTagTypesMissing; LoadTagTypesMissing.
    unsigned int RefuseLoadForMissingTagTypes();
    // Replaces the tree by the stream's, links the template folders and
    // builds every tag's configuration block. Throws on malformed data after
    // putting the database back to the bare root.
    void LoadDatabaseConfig(CBinaryInput& in);
    // Empties the folder: files erased, sub-folders (except those whose name
    // starts with a dot) cleaned and removed; links are removed, never
    // followed (a link in the folder's own place is logged and left).
    void CleanDirectory(CZVFilePath const& folder);
    std::string GetConfigurationFilePath() const;
    // The file system the configuration file is written through (not owned;
    // the process-wide one by default).
    void SetFileSystem(ZVFileSystemInterface* fileSystem) { m_pFileSystem = fileSystem; }
    ZVFileSystemInterface* GetFileSystem() const { return m_pFileSystem; }
    // An empty configuration (the root's block built): state 3.
    void InitialiseBlankDatabase();
    // From 3: makes the run-time tags, loads "Data.zvdat" and the tag files,
    // starts the threads and the driver tasks (their log file sets at most
    // maxLogSetSize bytes) and enters 4; true. Nothing in 4 (true). Refused,
    // logged, in any other state (false).
    bool StartDatabaseInstance(int64_t maxLogSetSize);
    // From 4: stops the driver tasks and the threads (no lock held while it
    // waits for them), saves "Data.zvdat", then under the write lock deletes
    // the run-time tags and enters 3.
    void ShutdownDatabaseInstance();
    // Deletes the driver instances: state 5.
    void DeleteDatabaseInstance();
    // "Data.zvdat" from the run-time tags; false, nothing written, outside 4.
    bool SaveDatabaseData();
    // The files whose last save failed (the configuration, the run-time
    // data, and the history folder when the stop left records unwritten):
    // path -> reason; empty when each last save wrote its file. A
    // failed save is also logged as an error naming the file.
    std::map<std::string, std::string> GetFailedSaves() const;
    // Under the read lock: the start time, "Total Tags", then the alarm
    // index's and the event log store's lines.
    void GetTagDatabaseSummary(TagDatabaseSummary& summary);
    std::string GetDataFilePath() const;
    // Loads "Data.zvdat" into the run-time tags; a file that is there and
    // does not load is renamed to "Data.zvdat.corrupt-<UTC time>" (logged).
    void LoadDataFile();

    // The tag manager's side of a changed tag, under the write lock: its
    // block rebuilt (block sizes the tag type does not expect logged as
    // errors), then a tag in a template folder leaves the alarm index and has
    // no run-time tag; any other joins the index and its run-time tag is made
    // or given the change. A block that cannot be built is logged and leaves
    // the tag without run-time data or run-time tag.
    void UpdateTagManagerForTag(CDatabaseTag* tag, TagConfigChangeReason reason, CErrorLog& errors);
    // New tags in list order, then the change set, their tag files group 3
    // to 0, and the tasks told.
    void PropagateNewTagsToTheTagManager(std::list<CDatabaseTag*> const& tags, TagConfigChangeReason reason,
                                         CErrorLog& errors);
    // The run-time tags of the tags the changes delete (by full name), then
    // the tasks told; nothing without changes.
    void PropagateDeleteTagActionsToTheTagManager(LinkedTagChanges const& changes);
    // Tags whose references to a renamed or moved tag were rewritten: each
    // updated as a client's configuration change.
    void UpdateTagsWithRefactoredReferences(std::list<CDatabaseTag*> const& tags, CErrorLog& errors);
    // A rename of a tag or folder: the run-time tags of the old name and
    // below it take the new one.
    void RenameTagInTagManager(std::string const& oldFullName, std::string const& newFullName);
    // The run-time tag of every tag not in a template folder (reason 0),
    // then their first parent change.
    void CreateInitialTagManagerTags();
    // Every tag's persisted files of the group, from the tag files folder.
    void LoadTagFilesInCorrectLoadOrder();

    // The database's own events: severity 1000, the server category, under
    // the source "Velmarck SCADA".
    static constexpr uint16_t kEventSeverity = 1000;
    static constexpr uint8_t kEventCategory = 16;
    static constexpr char const* kEventSource = "Velmarck SCADA";
    void LogSimpleEvent(uint16_t severity, uint8_t category, std::string const& source, std::string const& text);
    // The module's numbered message formatted in the server's locale into at
    // most 256 bytes, under the source "Velmarck SCADA".
    void LogSimpleEvent(uint16_t severity, uint8_t category, CZVModule const& module, unsigned id, ...);
    // Every driver task writes the text into its log files.
    void SendTestCommentToLogFiles(char const* text);

    // The version of the loaded configuration (378 unless a file said else).
    unsigned int GetVersion() const { return m_ConfigurationVersion; }
    CTagManager& GetTagManager() { return m_TagManager; }
    AlarmManager& GetAlarmManager() { return m_AlarmManager; }
    CHistoricDataStore& GetHistoricDataStore() { return m_HistoricDataStore; }

    // The SQL data sources statements are prepared against, rebuilt: the
    // alarm and event source, the tag tables, the history source, the
    // information schema over the list itself and the user-defined data
    // tables, in that order; then the list's change time is stamped. A tag
    // type registered later appears only when the list is set up again.
    void SetupSqlDataSourceList();
    CSqlDataSourceList& GetSqlDataSourceList() { return m_SqlDataSources; }
    // Function blocks of logic programs: the command queue, the objects
    // programs read and the blocks' executor.
    TagDatabaseIEC61131FBWorkQueue& GetFBWorkQueue() { return m_FBWorkQueue; }
    IEC61131ObjectCollection& GetLogicObjects() { return m_LogicObjects; }
    TagDatabaseIEC61131FunctionBlocks& GetFunctionBlocks() { return m_FunctionBlocks; }

    // --- history and alarm/event SQL tables, trends answered by SQL
    // When the history index changed since the history source's catalog was
    // built (tags gained, lost or renamed history), logs "Regenerate
    // historic data SQL metadata..." and builds the catalog again.
    void HandleChangeInHistoricDataIndex();
    // A trend whose data source is no historic tag, tried as an SQL SELECT
    // over the database's SQL sources: a first column of a date type and a
    // second of BOOL or a magnitude draw the trend. A text that is no
    // statement leaves the request as it is; other failures are reported
    // through it (935-938 or the statement's own messages). Nothing but a
    // SELECT is ever executed.
    void TryTrendDataRequestAsSQLQuery(CClientAccessContext const& context, PlotDataRequestTrend& trend);
    // Runs the checked statement (read modes 0 and 1 only) and bins its rows
    // into the trend, with the rows just outside the window as its bounds.
    void ExtractTrendDataFromSQLQuery(CClientAccessContext const& context, SqlCommandOnServer& command,
                                      PlotDataRequestTrend& trend);

    CDriverManager& GetDriverManager() const { return m_DriverManager; }
    COutputLog* GetOutputLog() const { return m_pOutputLog; }
    DatabaseParameters const& GetParameters() const { return m_Parameters; }
    MetadataTagMemoryLayoutCache& GetMemoryLayoutCache() { return m_MemoryLayoutCache; }
    ModifiedState& GetDatabaseHierarchyState() { return m_HierarchyState; }
    ModifiedState& GetDatabaseConfigState() { return m_ConfigState; }
    bool IsConfigurationModifiedAndNotSaved() const { return m_bConfigurationModified; }
    void SetConfigurationModifiedButNotSaved(bool modified) { m_bConfigurationModified = modified; }
    // How many password properties were given their password as clear text
    // and now hold it encrypted: counted from the start of the database, so
    // a count after loading says the file holds passwords in the clear.
    unsigned GetPasswordsEncryptedFromClearText() const { return m_PasswordsEncryptedFromClearText; }
    void CountPasswordEncryptedFromClearText() { ++m_PasswordsEncryptedFromClearText; }
    TagFilesFolder* GetTagFilesFolder() { return &m_TagFilesFolder; }
    TagFilesFolder const* GetTagFilesFolder() const { return &m_TagFilesFolder; }
    RenameJournal& GetRenameJournal() { return m_RenameJournal; }
    // True while a rename or a move changes the tree after it moved the
    // tags' files itself (recorded in the rename journal): the tags then
    // only take their new names, their files are where those name them.
    bool AreTagFilesMovedAhead() const { return m_bTagFilesMovedAhead; }
    void SetTagFilesMovedAhead(bool ahead) { m_bTagFilesMovedAhead = ahead; }
    // The SQL source of the user-defined data tables (held from construction).
    SqlDataSourceCoreDatabaseTable* GetDataTableSource() const { return m_pDataTableSource; }

    // --- Client alarm operations and history set-up -------------------------
    // Each alarm operation holds the configuration read lock from start to
    // end; lookups that fail are logged into errors with the tag database's
    // messages, and the operations return true when errors holds none.
    //
    // Queues the acknowledgement of the alarm instance (its active time and
    // cookie) on the tag's task; the callback completes exactly once: from
    // the task, or at once (title 702 in the client's language) when the
    // database does not run (code 1), the tag has no run-time tag (5), its
    // task does not run (1) or the client lacks the Acknowledge right in
    // the tag's zone (3). The actor recorded is always the client's logged-on
    // user: a differing actor name is ignored and logged.
    void AcknowledgeAlarmCondition(CClientAccessContext const& context, std::string const& fullName,
                                   std::string const& conditionName, CZVTimestamp const& activeTime,
                                   std::string const& cookie, std::string const& comment,
                                   std::string const& actorName, CTagRequestCallback* callback,
                                   TagRequestCallbackArg const& argument);
    bool GetAlarmSummary(CClientAccessContext const& context, std::string const& fullName,
                         std::string const& conditionName, CAlarmSummary& summary, CErrorLog& errors);
    // The newly active alarms after lastSequenceNumber, and the generator's
    // current number as the report's last one.
    void GetNewActiveAlarms(CClientAccessContext const& context, uint32_t lastSequenceNumber,
                            CAlarmFilter const& filter, AlarmNewlyActiveReport& report);
    // Appends the condition names of the tag's alarms in layout order.
    bool GetTagAlarmConditions(std::string const& fullName, std::vector<std::string>& names, CErrorLog& errors);
    // The condition's state with the sub-condition severities and the values
    // of the count property ids.
    bool GetTagAlarmConditionState(std::string const& fullName, std::string const& conditionName, unsigned int count,
                                   unsigned int const* propertyIds, CTagAlarmConditionState& state,
                                   CErrorLog& errors);
    void GetAlarms(CClientAccessContext const& context, CAlarmFilter const* filter,
                   CAlarmSelectedAttributes const* attributes, bool refresh, CAlarmEventSubscription& subscription);
    // Every tag gives its history table back (before the index goes).
    void ReleaseHistoricStorageOfTree();

    // --- Text configuration ---------------------------------------------------
    // "TagDatabase Version:=n", the root's properties, the contents and
    // "End_TagDatabase".
    void ExportTag(unsigned int version, bool files, bool dataState, CTextOutput& out) const override;
    // The whole database at its version, without files or states, under the
    // read lock.
    void ExportDatabase(CTextOutput& out);
    // 0 not found (state 1), 1 not valid (state 2, event 924), 2 loaded.
    unsigned int LoadConfigurationFromTextFile(CZVFilePath const& path);
    // The database block (or nothing at all: an empty database at 378) into
    // this database, then its links and configuration blocks.
    bool ImportDatabaseFromParseContext(CZVLocale const& locale, CLogicParseContext& context,
                                        TagDataStateList& states);
    // The legacy "TagDB" block at version; saved states are dropped, links
    // and configuration blocks are left to the caller.
    bool LoadLegacyTagDatabaseFromParseContext(CZVLocale const& locale, CLogicParseContext& context,
                                               unsigned int version);
    // An optional "VERSION := n" clause (210..378, else error 856).
    bool LoadVersion(CLogicParseContext& context);
    static constexpr unsigned int kOldestTextVersion = 210;
    // "TagDatabase", then each child one level deeper.
    void DumpHierarchy(CTextOutput& out) const override;
    // --- end of text configuration -------------------------------------------
    // --- end of client alarm operations --------------------------------------
    // --- Main/standby transfer (DatabaseStandbyTransfer.cpp) ---------------
    // version is the link version of the server-to-server link. A batch body
    // ends with kStandbyEndMarker where an id would stand; a batch stops
    // growing once it holds kStandbyBatchBytes.
    static constexpr uint32_t kStandbyEndMarker = 0xFFFFFFFF;
    static constexpr unsigned int kStandbyBatchBytes = 0x20000;
    // The cursor a session's first configuration or data batch starts after:
    // the root (id 0) sends its own record too.
    static constexpr int kStandbyFirstCursor = -1;
    // Main side. Everything goes again: the hierarchy and every tag's
    // configuration and data.
    void MarkConfigurationForTransfer();
    // Under the write lock: the top-level tag count and their hierarchy
    // records; the hierarchy state goes into transfer. Each tag whose id is
    // new or whose type or full name changed since the hierarchy was last
    // sent (renamed, moved, in a renamed folder, made again under a name
    // that was deleted) is marked whole: its configuration, stored files,
    // values and data table, which the standby takes on the tag it places
    // under the new name.
    void SaveDatabaseHierarchyForMerge(unsigned short version, CBinaryOutput& out);
    void SaveDatabaseHierarchyForMergeCompleted(bool ok);
    // Under the read lock: the configuration version, then the records of
    // the tags above the cursor in id order, until the index ends or the
    // buffer holds kStandbyBatchBytes; the cursor follows each tag visited.
    // True when a tag wrote a record.
    bool SaveConfigurationChanges(unsigned short version, int& cursor, class BinaryOutputBuffer& buffer);
    // The same for the data blocks, the alarm sequence generator's state
    // after the end marker.
    bool SaveDataChanges(unsigned short version, int& cursor, class BinaryOutputBuffer& buffer);
    // Under the read lock: whether the tag of the id is here and its whole
    // configuration reached the standby.
    bool IsTagConfigurationOnStandby(int id);
    // The standby's reply: each tag of it is told whether its record was
    // applied; a refusal marks the configuration state again. A malformed
    // reply is logged and ends the work. After the end marker a standby
    // tells how many passwords its key cannot decrypt (and the first of
    // them); this server logs it as an error when that changes within a
    // session. A reply without them (an older standby) says nothing.
    void SaveConfigurationChangesCompleted(unsigned short version, CBinaryInput& reply);
    void SaveDataChangesCompleted(unsigned short version, CBinaryInput& reply);
    // Standby side, each under the write lock. A malformed body is logged
    // with the exception's text and ends the batch, keeping what was applied
    // (false). The hierarchy takes the main server's shape and ids; the
    // links, the alarm index and the tags' blocks are rebuilt in any case.
    bool MergeDatabaseHierarchy(unsigned short version, CBinaryInput& in);
    // During a merge: the tags' ids are the main's from an earlier merge, so
    // that a tag of the same name under another id is another tag (deleted
    // and made again on the main) and is replaced, its data table with it.
    bool MergeMatchesTagIds() const { return m_bMergeMatchesTagIds; }
    // Each record is applied to the tag of its id (an unknown id is read past
    // and not applied); the reply lists {id, applied} and the end marker, and
    // stays whole when the body is not. After the marker: u32 the number of
    // passwords this server's key cannot decrypt, and the first one's name
    // (tag.property, empty when none), which a main reads if it knows them.
    bool LoadConfigurationChanges(unsigned short version, CBinaryInput& in, CBinaryOutput& reply);
    bool LoadDataChanges(unsigned short version, CBinaryInput& in, CBinaryOutput& reply);
    // The data tables' updates, applied by the data-table source with the
    // database's log; false (the reply closed empty) without a source.
    bool LoadUserDataTableUpdates(unsigned short version, CBinaryInput& in, CBinaryOutput& reply);

    // --- Client editing of the tag tree: tags, folders, templates, links -----
    // Every changing operation needs state 4 (922), holds the configuration
    // write lock to its end, needs privilege 256 (Configure) in the rights
    // zone of the tag or folder concerned (867), logs each refusal into
    // errors and then changes nothing. Success brings the run-time tags in
    // step, marks the configuration modified and the hierarchy for the
    // standby, and logs a configuration tracking event. Each returns true
    // when errors holds no errors at its end; result strings are cleared
    // first.
    using CDatabaseTagFolder::DeleteTag;
    using CDatabaseTagFolder::RenameTag;
    // The folder of the full name; 851 when there is no such tag, 852 when
    // it is not a folder.
    CDatabaseTagFolder* FindFolder(std::string const& fullName, CErrorLog& errors);
    // FindFolder, then 895 when the folder is not marked as a template.
    CDatabaseTagFolder* FindTemplateFolder(std::string const& fullName, CErrorLog& errors);
    // FindFolder, then 867 when the client may not change its configuration.
    CDatabaseTagFolder* FindFolderAndCheckForWriteAccess(CClientAccessContext const& context,
                                                         std::string const& fullName, CErrorLog& errors);
    // A new tag of the creatable type, named after the type, with its copies
    // in the folders linked to the template it lies in.
    bool AddNewTag(CClientAccessContext const& context, std::string const& folderName, std::string const& typeName,
                   std::string& newName, std::string& newFullName, LinkedTagChanges& changes, CErrorLog& errors);
    bool AddNewFolder(CClientAccessContext const& context, std::string const& parentName, bool isTemplate,
                      std::string const& requestedName, std::string& newName, std::string& newFullName,
                      LinkedTagChanges& changes, CErrorLog& errors);
    // A new folder, named by the tree, linked to the template folder.
    bool AddNewLinkedFolder(CClientAccessContext const& context, std::string const& parentName,
                            std::string const& templateFolderName, std::string& newName, std::string& newFullName,
                            LinkedTagChanges& changes, CErrorLog& errors);
    bool RenameTag(CClientAccessContext const& context, std::string const& fullName, std::string const& newName,
                   CTagFileList& files, LinkedTagChanges& changes, CErrorLog& errors);
    bool MoveTag(CClientAccessContext const& context, std::string const& fullName,
                 std::string const& destinationFolderName, CTagFileList& files, LinkedTagChanges& changes,
                 CErrorLog& errors);
    // The files of each (old, new) full name moved in the tag-files folder,
    // recorded first in the rename journal, before the tree changes; then
    // the files of the tags the change removes (linked copies that it
    // replaces or deletes) taken aside with its record through
    // TakeFilesOfReplacedTags. False (the error logged, every file moved
    // back) when the journal cannot be written or a file cannot be moved.
    // seq, when given, is the change's record number (0 for none).
    bool MoveTagFilesAhead(RenameJournal::Operation operation, RenameJournal::Moves const& moves, CErrorLog& errors,
                           std::vector<CDatabaseTag*> const& removed = {}, uint64_t* seq = nullptr);
    // The one gate of every change of the tree: the change (what the client
    // asked, with its file steps) recorded in the journal before any of its
    // files change; seq is then its number (0 without a working folder).
    // False (the error logged, nothing changed) when it cannot be recorded.
    bool RecordTreeChange(RenameJournal::Operation operation, std::vector<RenameJournal::FileStep> const& steps,
                          uint64_t& seq, CErrorLog& errors);
    // A delete's gate: recorded, then the files of each full name (the tag
    // and its linked copies) taken to the journal's folder. False (the
    // error logged, every file back where it was) when the journal cannot
    // be written or a file cannot be moved.
    bool TakeTagFilesAhead(RenameJournal::Operation operation, std::vector<std::string> const& names, uint64_t& seq,
                           CErrorLog& errors);
    // The files of each full name taken to the journal's folder of the
    // change seq, recorded already; false (the error logged about fullName,
    // every file back where it was, the change cancelled) when a file cannot
    // be moved.
    bool TakeFilesAside(uint64_t seq, std::string const& fullName, std::vector<std::string> const& names,
                        CErrorLog& errors);
    // The gate of a change (seq, recorded, on fullName) whose template copies
    // replace tags of another type (CollectTagsReplacedByTemplate): their
    // files are recorded and taken aside as a delete's, before the copies
    // are made. False as TakeFilesAside, or when the journal cannot be
    // written (the change cancelled).
    bool TakeFilesOfReplacedTags(uint64_t seq, std::string const& fullName, std::vector<CDatabaseTag*> const& replaced,
                                 CErrorLog& errors);
    // The tags the change seq made (recorded after the gate): a start that
    // makes the change again sets their files aside first.
    void NoteTagsMade(uint64_t seq, std::vector<std::string> const& names);
    // The change seq, recorded, was refused after all: a start does not
    // make it again.
    void CancelTreeChange(uint64_t seq);
    // The move itself, after MoveTag's checks, under the write lock; seq is
    // its record in the journal of tree changes (0 for none).
    void PerformMoveTag(std::string const& fullName, CDatabaseTag* tag, CDatabaseTagFolder* destination,
                        uint64_t seq, CTagFileList& files, LinkedTagChanges& changes, CErrorLog& errors);
    // What a delete would take along, under the read lock, in any state.
    bool GetDeleteTagReport(CClientAccessContext const& context, std::string const& fullName, CTextOutput& out,
                            CErrorLog& errors);
    bool DeleteTag(CClientAccessContext const& context, std::string const& fullName, LinkedTagChanges& changes,
                   CErrorLog& errors);
    // Marks or unmarks a template folder; asking for the status it has
    // changes nothing.
    bool SetFolderTemplate(CClientAccessContext const& context, std::string const& folderName, bool isTemplate,
                           CErrorLog& errors);
    bool LinkFolderToTemplate(CClientAccessContext const& context, std::string const& folderName,
                              std::string const& templateFolderName, CErrorLog& errors);
    // The folder's tags stay, as normal tags.
    bool UnLinkFolderFromTemplate(CClientAccessContext const& context, std::string const& folderName,
                                  CErrorLog& errors);
    // --- end of client editing of the tag tree -------------------------------
    // --- Property locations (DatabasePropertyLocations.cpp) -------------------
    // Paths come from clients, logic and OPC UA node ids. None of these takes
    // the configuration lock: their callers hold the read lock.
    //
    // Resolves "<tag>[.<field|function|alarm|timer>[.<member>]]" or
    // "<tag>.<Configuration>[.<field>]", optionally ending in "[<index>]".
    // False (location undefined) for a path that names nothing, a trailing
    // dot or an index that is no decimal number below 2^32.
    bool FindPropertyLocation(std::string const& path, CTagPropertyLocation& location) const;
    bool FindClientPropertyLocation(std::string const& path, ClientTagPropertyLocation& location) const;
    // Statuses of a read at a client location.
    enum PropertyReadStatus : unsigned {
        ReadOk = 0,
        ReadNoTag = 2,
        ReadNoDataLayout = 3,
        ReadBadDataField = 4,
        ReadBadConfigurationField = 5,
        ReadBadTagFunction = 6,
        ReadBadAlarm = 7,
        ReadBadAlarmMember = 8,
        ReadBadKind = 9,
        ReadBadTimer = 10,
        ReadBadTimerMember = 11,
        ReadNotAnArray = 12,
        ReadIndexOutOfRange = 13,
        ReadBlockFailed = 32,
        ReadUndefined = 33,
    };
    // The value with the quality and time: a configuration field reads
    // quality 192 and the current time, everything else the data block's.
    unsigned GetPropertyFromClientLocation(ClientTagPropertyLocation const& location, CValue& value,
                                           uint16_t& quality, CZVTimestamp* time) const;
    // The field's type (a member's or function's for those), with statuses
    // 2-10 as for a read (7 and 10 also for an invalid member). For the data
    // layout's canonical field also the tag's full name, its write command
    // and, for an LREAL, the range {MinScale, MaxScale} when both exist.
    unsigned GetMetadataFromClientLocation(ClientTagPropertyLocation const& location, CTagFieldType& type,
                                           std::string& canonicalTagName, std::string& writeCommand,
                                           CValue& range) const;
    // --- end of property locations -------------------------------------------
    // --- Configuration properties (DatabaseTagConfigProps.cpp) ----------------
    // A password property's value is never written into an event or a log
    // line: a change of it is recorded as "name=********".
    static constexpr char const* kMaskedPassword = "********";
    // Under the read lock: the properties in the client's locale at the
    // database version, the type's help link ("" without one) and the
    // summary; 851 for a missing tag.
    bool GetTagConfigProps(CClientAccessContext const& context, std::string const& fullName, CPropertySet& set,
                           std::string& helpLink, CTagConfigSummary& summary, CErrorLog& errors);
    // Under the write lock while running (922, 851, 867). Each value is set
    // in order; one refused does not stop the others. A changed value also
    // reaches the template tag's linked copies that do not override it.
    // With any change the tags are updated (reason 5), the tasks told,
    // event 933 logged with the "name=literal" pairs and the configuration
    // marked modified; without one nothing else happens. True when errors
    // holds no errors.
    bool SetTagConfigProp(CClientAccessContext const& context, std::string const& fullName, std::string const& name,
                          CValue const& value, CErrorLog& errors);
    bool SetTagConfigProps(CClientAccessContext const& context, std::string const& fullName, int count,
                           std::string const* names, CValue const* values, CErrorLog& errors);
    // Sets or clears the local override of a linked copy (904 for a tag
    // that follows no template, 905 for an unknown property); value is the
    // property's resulting value. The run-time tag is updated only when the
    // override state changed.
    bool SetTagConfigPropOverride(CClientAccessContext const& context, std::string const& fullName,
                                  std::string const& name, bool override, CValue& value, CErrorLog& errors);
    // The tag's property assignments in text form, read as the text import
    // reads them (saved data states ignored); true only when the text read
    // without errors and warnings.
    bool SetTagConfiguration(CClientAccessContext const& context, std::string const& fullName,
                             std::string const& configurationText, CErrorLog& errors);
    // --- end of configuration properties -------------------------------------
    // --- Property enumerations (DatabaseTagPropertyEnum.cpp) ----------------
    // Results of an enumeration request.
    enum EnumResult : uint8_t {
        EnumAnswered = 0,
        EnumFailed = 1,
        EnumPending = 2,
        EnumTagNotFound = 5,
    };
    // Under the read lock. For a reference property (or the filter's type)
    // mode 0 lists the tags of that type below the folder the current value
    // names, mode 1 the path of the tag it names. What only the run-time tag
    // can answer fails with 923 for a tag in a template, 874 when no request
    // can be queued to it and 860 when its task does not run. Returns true;
    // result EnumPending means the answer comes later through the callback
    // (which must outlive the request).
    bool GetTagConfigPropEnum(CClientAccessContext const& context, std::string const& fullName,
                              std::string const& propertyName, CZVTagReferenceFilter const& filter,
                              std::string const& currentValue, uint8_t mode, uint8_t& addressKind,
                              uint8_t& addressFlags, CTagPropertyEnumeration& enumeration, uint8_t& result,
                              CErrorLog& errors, CTagRequestCallback* callback, TagRequestCallbackArg const& argument);
    uint8_t PropertyEnumGetPath(MetadataTagType const* type, std::string const& name, CDatabaseTag const* tag,
                                CTagPropertyEnumeration& enumeration, CErrorLog& errors);
    uint8_t PropertyEnumBrowseReferences(MetadataTagType const* type, uint16_t flags, std::string const& folderName,
                                         CDatabaseTag const* tag, CTagPropertyEnumeration& enumeration,
                                         CErrorLog& errors);
    // --- end of property enumerations ----------------------------------------
    // --- Data subscription reads (DatabaseSubscriptionRead.cpp) ---------------
    // Differs between two configurations a subscription may have read from:
    // a restore raises it by one, so that every subscribed property is
    // located again. It starts at a process-wide id, never 0, so a new
    // subscription (which holds 0) locates its properties on its first read.
    int GetDatabaseInstanceId() const { return m_DatabaseInstanceId.load(); }
    void ChangeDatabaseInstanceId();
    // A process-wide id no database had before, never 0.
    static int NewDatabaseInstanceId();
    // Under the read lock: every subscribed property (located again after a
    // change of the instance id; one that no longer resolves reads status
    // 33), the instance id, the alarm summary when asked. Then, without the
    // lock, each plot request from the historian; a trend without a valid
    // history source is tried as SQL from link version 60. With print each
    // request and an empty line go to the output log.
    void ReadDataSubscription(CClientAccessContext const& context, uint16_t linkVersion,
                              CDataSubscriptionServer* subscription, bool print);
    // --- end of data subscription reads --------------------------------------
    // --- Tag commands (DatabaseTagCommands.cpp) --------------------------------
    // Under the read lock. While running, a command the tag's type registers
    // needs its access right in the tag's rights zone (as when a menu offers
    // it); one the type does not register goes to the run-time tag as it is.
    // Exactly one completion reaches the callback: from the tag's task, or
    // at once, titled "Tag command '<command>'", when the database does not
    // run (code 1, 922) or the client lacks the right (code 3, 704).
    void ExecuteTagCommand(CClientAccessContext const& context, std::string const& fullName,
                           std::string const& command, int argumentCount, CValue const* arguments,
                           CTagRequestCallback* callback, TagRequestCallbackArg const& argument);
    // The commands (each naming its tag by its id, m_TagId, or when that is
    // 0 by m_FullName) as ExecuteTagCommand
    // would run them one after the other, each completing once with its own
    // argument, but under one hold of the lock and queued on each task
    // together, in order (CDriverInstanceCollection::PostTagCommandRequests).
    void ExecuteTagCommands(std::shared_ptr<CClientAccessContext const> const& context,
                            std::vector<TagCommandRequest> commands, CTagRequestCallback* callback);
    // Without the lock (callers hold it): the name of the command that
    // writes the tag's value, empty when it has none (folders and the root
    // never have one); 851 when there is no such tag.
    bool GetTagWriteCommand(std::string const& fullName, std::string& functionName, CErrorLog& errors);
    // --- end of tag commands ---------------------------------------------------
    // --- Tag menus and graphic binding options (DatabaseTagMenus.cpp) ---------
    // Under the read lock; 851 for a missing tag. The menu's parts byte says
    // which parts the client wants (with 64 the show entries leave out the
    // events entry); the reply's says which were filled. A template folder
    // and its tags offer no commands; file commands come only from a type
    // with files, setup help only from a creatable type, the template part
    // only for a linked copy or a linked folder.
    bool GetTagMenu(CClientAccessContext const& context, uint16_t linkVersion, std::string const& fullName,
                    bool forClient, CTagMenuData& menu, CErrorLog& errors);
    // The ways the tag may be bound to a graphic page of the base tag, from
    // the tag's type with the tag's name relative to the base tag; none for
    // the root. 851 for either tag missing.
    bool GetTagGraphicBindingOptions(CClientAccessContext const& context, uint16_t linkVersion,
                                     std::string const& baseName, std::string const& tagName,
                                     CTagGraphicBindingOptions& options, CErrorLog& errors);
    // --- Tag queries, status and data logs (DatabaseTagQueries.cpp) ----------
    // Each under the read lock and true when errors holds no errors; lists
    // keep what was added before a failure.
    //
    // The folder's child folders, then its other children (851, 852).
    bool ListTag(std::string const& folderName, CTagList& list, CErrorLog& errors);
    // The child folders that hold a tag of the filter's type and features,
    // then the children of that type and features (folders only for a folder
    // type). 851, 852, 879 for a type the driver manager does not know.
    bool ListTagsOfType(std::string const& folderName, CZVTagReferenceFilter const& filter, CTagList& list,
                        CErrorLog& errors);
    // Tags of the type or a type derived from it, the root included (879).
    bool GetTagCount(std::string const& typeName, unsigned& count, CErrorLog& errors);
    // Every reference of the tree to the tag; none to the root (851).
    bool FindTagReferences(std::string const& fullName, CTagCrossReferenceList& references, CErrorLog& errors);
    // OPC item properties of the tag a property path resolves to (851 with
    // the path): ids 1, 5 and 6, the data fields, the tag functions of its
    // type and then of each base type, the configuration fields; texts in the
    // client's locale.
    bool QueryTagProperties(CClientAccessContext const& context, std::string const& path, CTagPropertyList& list,
                            CErrorLog& errors);
    // Values or item names by id; an id the tag lacks leaves its entry as it
    // was.
    bool GetTagProperties(std::string const& path, unsigned count, unsigned const* ids, CValue* values,
                          CErrorLog& errors);
    bool LookupTagProperties(std::string const& path, unsigned count, unsigned const* ids, std::string* names,
                             CErrorLog& errors);
    // An entry per id: an invalid one for an id the tag lacks (851 for a
    // missing tag).
    bool GetTagPropertiesEx(CClientAccessContext const& context, std::string const& fullName, bool withValues,
                            unsigned count, unsigned const* ids, CTagPropertyList& list, CErrorLog& errors);
    // The run-time tag's report, asked under its task's mutex (922, 851),
    // with an "Error" line for each stored file of the tag that did not load.
    bool GetTagStatus(CDataFormatSettings const* settings, std::string const& fullName, CTagStatusReport& report,
                      CErrorLog& errors);
    // The data table's columns (851, 857).
    bool GetTagDatabaseTableMetadata(std::string const& fullName, DatabaseTableMetadata& metadata,
                                     CErrorLog& errors);
    // Under the write lock while running (922, 851, 867, 857): the table
    // takes the new columns; a change refreshes the table's SQL columns and
    // logs event 406 with the counts of new, modified and deleted columns.
    bool SetTagDatabaseTableMetadata(CClientAccessContext const& context, std::string const& fullName,
                                     DatabaseTableMetadata const& metadata, CErrorLog& errors);
    // The run-time tag's data log (922, 851; 875 when it keeps none).
    bool TagDataLogGetSummary(std::string const& fullName, std::string& summary, unsigned& count,
                              CErrorLog& errors);
    bool TagDataLogGetUpdates(std::string const& fullName, unsigned after, CTagDataLog& log, CErrorLog& errors);
    bool TagDataLogRetrieveAll(std::string const& fullName, TagLogFiles& files, CErrorLog& errors);
    // --- end of tag queries and menus ------------------------------------------
    // --- Tag files and logic memory (DatabaseTagFiles.cpp) -------------------
    // A tag's file is named by its extension; a file without content counts
    // as missing. Each returns true when errors holds no errors at its end.
    //
    // Under the write lock while running (922, 851, 867; 906, naming the
    // template folder, for a linked copy of a template tag; 863 for a tag
    // without files). Content replaces the file (864 for an extension the
    // tag's type lacks), messages receives the file's messages after the
    // update, the tag's linked copies take the same content (its password
    // protection included), the driver tasks are told and, for the type's
    // canonical file, tracking event 934 is logged. Empty content removes the
    // file from the tag and its linked copies, from the tag-files folder too
    // (failures to log, which may be null); 864 for an extension the type
    // lacks.
    bool WriteTagFile(CClientAccessContext const& context, std::string const& fullName, std::string const& fileName,
                      TagFileContent&& content, COutputLog* log, COutputLogToRawList& messages, CErrorLog& errors);
    // Under the read lock, in any state (851, 863; 865 for an extension the
    // type lacks): whether the file exists, whether the tag is a linked copy
    // of a template tag, and when the file exists its content and messages.
    bool ReadTagFile(std::string const& fullName, std::string const& fileName, bool& exists, bool& linked,
                     TagFileContent& content, COutputLogToRawList& messages, CErrorLog& errors);
    // Under the read lock, in any state. The page of that name (851) or, for
    // an empty name, the page the root's "DefaultGraphic" names (876 when no
    // tag has that name) or, when that is empty, the tag "Default" (877); 863
    // for a tag without files. With wantPage its "Graphic" file goes into
    // page (found tells whether it has one); linked as for ReadTagFile. The
    // set gets the page's full name as its root name, the page's "zvgrp" file
    // and every file that one needs: the files its references name, followed
    // recursively, and for each file collected the first image file the tag
    // has of the client's formats (formatCount numbers in its order of
    // preference: 0 "zvimg", 1 "zvbgra", 2 "zvbmp", 3 "zvrgb", 4 "zvrgba";
    // others are ignored). A file that is not there is a missing entry of
    // the set, not an error.
    bool ReadTagFileGraphicPage(std::string const& pageName, unsigned formatCount, uint8_t const* formats,
                                bool wantPage, bool& found, bool& linked, TagFileContent& page, CTagFileSet& set,
                                CErrorLog& errors);
    // Under the read lock while running (922; 851 for a name without a
    // run-time tag; 866 for a tag without a logic virtual machine): copies of
    // the machine's global data and global constants, taken under the tag's
    // task lock so that no run changes them meanwhile.
    bool ReadTagVMMemory(std::string const& fullName, CMemoryBlock& data, CMemoryBlock& constants,
                         CErrorLog& errors);
    // --- end of tag files and logic memory -----------------------------------

    // --- Integrity check and version change ----------------------------------
    // Cross-checks the SQL schema, the tree, the id index, the alarm index
    // and the run-time tags against each other under the read lock; every
    // inconsistency is printed to log as an error line. True when none.
    bool ValidateIntegrity(COutputLog& log);
    // Brings every tag's configuration from the database's version to
    // version (tags' full names based at basePrefix), then takes that
    // version; nothing when the database already has it.
    void ChangeVersion(std::string const& basePrefix, unsigned int version);
    void UpgradeToCurrentVersion();
    // --- end of integrity check and version change ---------------------------
    // --- Copy and paste of configuration text --------------------------------
    // Under the read lock: the tag's text form at version with its files
    // and, when asked, its saved run-time data (the root: the whole
    // "TagDatabase" block); the summary gets its full name and configuration
    // summary. 851 when there is no such tag.
    bool CopyContent(std::string const& fullName, unsigned int version, bool includeDataState, CTextOutput& out,
                     CTagConfigSummary& summary, CErrorLog& errors);
    // Reads tag records and folder blocks at version into the folder (a
    // "TagDatabase" or legacy "TagDB" block through a scratch database).
    // Under the write lock in state 4 (922; 851, 852, 867 for the folder).
    // A text that does not read whole leaves the tree, the id index, the
    // tag files and the run-time tags as they were. The new tags get their
    // run-time tags (reason 2) and a tracking event 931 each; firstNewName is
    // the first new tag's name (or the folder the block went into). Saved
    // run-time data in the text is not applied.
    // The paste is recorded in the journal of tree changes (with its text)
    // before any file is written.
    bool PasteNewContent(CClientAccessContext const& context, std::string const& folderName, unsigned int version,
                         CTextInput& text, std::string& firstNewName, LinkedTagChanges& changes, CErrorLog& errors);
    // The paste itself into the folder found, under the write lock; seq is
    // the paste's record in the journal of tree changes (0 for none).
    bool PasteIntoFolder(CClientAccessContext const& context, CDatabaseTagFolder* folder, unsigned int version,
                         CTextInput& text, uint64_t seq, std::string& firstNewName, LinkedTagChanges& changes,
                         std::list<CDatabaseTag*>& newTags, CErrorLog& errors);
    // Takes the scratch database's tags over into target (a new folder
    // "Database" in it, named in newFolderName, when it has children): each
    // is converted to this database's version with references based at
    // target, moved with its files and data table, and listed in newTags
    // with every tag below it. 919 when the new folder cannot be made (the
    // tags stay in the scratch database). True when the tags moved.
    bool ImportTagDatabase(CDatabase* scratch, CDatabaseTagFolder* target, std::string& newFolderName,
                           std::list<CDatabaseTag*>& newTags, CErrorLog& errors);
    // Replaces the whole configuration by the text's ("TagDatabase" block),
    // read first into a scratch database over "RestoredConfiguration" in
    // the working folder: a text that does not read whole changes nothing.
    // Needs state 4 (922) and the configuration right on the root (868).
    // Run-time tags whose full names survive keep their values; the
    // instance id goes up by one; event 932 names the text.
    bool RestoreConfiguration(CClientAccessContext const& context, CTextInput& text, CErrorLog& errors);
    // Every property of the other root that exists at this version.
    void CopyDatabasePropertiesFrom(CDatabase* other);
    // --- end of copy and paste -----------------------------------------------

private:
    // Held by a restore from before the driver instances stop until they
    // run again.
    std::mutex m_RestoreLock;

    // --- Run-time state received from a main server (DatabaseStandbyTransfer.cpp)
public:
    // Whether data blocks received from a main server (LoadDataChanges) are
    // held since the database was initialised or last started: the next
    // start gives the run-time tags that state and the main's alarm
    // sequence numbers instead of loading the stale "Data.zvdat".
    bool HoldsDataFromMain() const { return m_bHoldsDataFromMain.load(); }
    // A stopped database holding such blocks (a standby) saves them, and the
    // alarm sequence numbers, in "ReceivedData.zvdat": a start on its files
    // gives the run-time tags that state, as a take-over would, in place of
    // the older "Data.zvdat" (whose next save removes the file). False when
    // it holds none or the file is not written.
    bool SaveReceivedData();
    std::string GetReceivedDataFilePath() const;

private:
    // At a start under the write lock: the received blocks by full name,
    // taken before the run-time tags exist (creating them writes their empty
    // copies into the blocks); then each data point takes its block as the
    // state the data file would give it.
    using ReceivedDataBlocks = std::map<std::string, std::vector<uint8_t>>;
    ReceivedDataBlocks TakeReceivedDataBlocks();
    void LoadStateFromReceivedDataBlocks(ReceivedDataBlocks const& blocks);
    // The blocks of "ReceivedData.zvdat". A file that is there and fails its
    // check is set aside (Damaged): "Data.zvdat" is older than what it held,
    // so the start does not serve that file's values in its place.
    static constexpr char const* ReceivedBlockRecordType = "ReceivedDataBlock";
    enum class ReceivedDataFile { Missing, Loaded, Damaged };
    ReceivedDataFile LoadReceivedDataFile(ReceivedDataBlocks& blocks);
    void RemoveReceivedDataFile();
    // After a configuration transfer: logs (an error) how many passwords
    // this server's key cannot decrypt, when that number changed.
    void ReportPasswordsTheKeyCannotOpen();
    // On the main, from the standby's reply: logs (an error) how many
    // passwords the standby's key cannot decrypt, when that number changed.
    void ReportPasswordsTheStandbyCannotOpen(unsigned count, std::string const& first);
    unsigned m_PasswordsNotOpened = 0;
    std::string m_FirstPasswordNotOpened;
    // On the main: what the standby last said of them in this session.
    unsigned m_PartnerPasswordsNotOpened = 0;
    std::atomic<bool> m_bHoldsDataFromMain{false};
    // --- end of run-time state received from a main server -------------------

public:

private:
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // The "Error" lines of GetTagStatus for the tag's files that did not load.
    void AddTagFileLoadProblems(std::string const& fullName, CTagStatusReport& report);
    // A file of the working folder.
    std::string GetWorkingFilePath(char const* name) const;
    COutputLog& LogOrNull();
    void CreateInitialTagsBelow(CDatabaseTagFolder& folder);
    // Every tag's configuration block (errors dropped), each not in a
    // template folder entered in the alarm index.
    void BuildLoadedTagsBelow(CDatabaseTagFolder& folder);
    // Back to the bare root: no tags, ids or alarm entries, root properties
    // at their defaults, version 378.
    void ClearConfiguration();

    unsigned int m_ConfigurationVersion = kDatabaseVersion;
    ZVFileSystemInterface* m_pFileSystem;
    int m_LastTagId = 0;
    std::map<int, CDatabaseTag*> m_TagIds;
    // The ids are the main's (a merge placed every tag; no id allocated
    // here since), and their value at the start of the merge under way.
    bool m_bTagIdsFromMain = false;
    bool m_bMergeMatchesTagIds = false;
    // Main side: each tag's type and full name as the hierarchy last sent to
    // the standby placed it, by id.
    std::map<int, std::string> m_HierarchySent;
    std::atomic<uint64_t> m_TagGeneration{0};
    // The index of references (IndexReferencesOf).
    struct IndexedReferences {
        int m_Id = 0;
        // The names of the reference texts, one entry per part.
        std::vector<std::string> m_Names;
        bool m_bTextFiles = false;
    };
    std::unordered_map<CDatabaseTag const*, IndexedReferences> m_IndexedReferences;
    // Name (ASCII upper case) -> holders, each with the number of parts.
    std::unordered_map<std::string, std::unordered_map<CDatabaseTag*, unsigned int>> m_ReferrersByName;
    std::unordered_set<CDatabaseTag*> m_TextFileHolders;
    // The names the text files of m_TextFileHolders hold.
    TagFileNameIndex m_FileNames;
    bool m_bTestFullReferenceScan = false;
    // The holders whose files may refer to a tag of that old full name (its
    // own name's tokens), unordered: every holder of text files when the
    // name has no token.
    std::vector<CDatabaseTag*> TextFileHoldersNaming(std::string const& oldName);
    void UnindexReferencesOf(CDatabaseTag const* tag);
    void ClearReferenceIndex();
    void AddReferenceNames(CDatabaseTag& tag, IndexedReferences& entry, std::string const& text);
    void RemoveReferenceNames(CDatabaseTag& tag, IndexedReferences& entry, std::string const& text);
    // Back to the root alone under 0 (the index of references follows).
    void ClearTagIds();
    // Set by edits, cleared by the save on the state manager's thread.
    std::atomic<bool> m_bConfigurationModified{false};
    std::atomic<unsigned> m_PasswordsEncryptedFromClearText{0};
    // "Data.zvdat" from the run-time tags (a failure also kept as the
    // save's outcome); true when written.
    bool SaveDataFile();
    // The outcome of a save of path: an empty reason when it was written.
    void NoteSaveOutcome(std::string const& path, std::string const& reason);
    // Notes each data table whose file lacks changes it holds (a failed
    // flush) as a failed save, and clears the others.
    void NoteDataTableFlushes();
    // Writes again each tag file whose write into the tag-files folder
    // failed (a full disk, say) and notes each that still fails as a failed
    // save (the others no longer).
    void StoreUnstoredTagFiles();
    // At the start: each file in the tag-files folder that no tag of the
    // configuration holds (its tag made, renamed or deleted after the last
    // save before a crash) is renamed aside, logged, so that a tag made
    // later under that name does not take it up as its own.
    void KeepAsideUnclaimedTagFiles();
    // The tag files noted by the last call, which the next one clears first
    // (under the lock, taken before the configuration lock: a restore saves
    // on a client's thread).
    std::set<std::string> m_UnstoredTagFilePaths;
    std::mutex m_UnstoredTagFilesLock;
    mutable std::mutex m_FailedSavesLock;
    // Taken after the configuration read lock, around a save of
    // "Server.zvdbc" (whose temporary file two saves would share).
    std::mutex m_ConfigurationSaveLock;
    RenameJournal m_RenameJournal;
    void SetRenameJournalPaths();
    // The generation of confirmed work and the common point, kept apart
    // from the values in the working folder's GenerationFileName, written
    // in place at each change confirmed as main and at each save of the
    // values (SetGenerationStore), so that a start after a crash claims
    // every change confirmed before it and what a standby saved of its
    // main's; a file that is missing or damaged leaves them to the values
    // files.
    static constexpr char const* GenerationFileName = "ConfirmedWork.zvgen";
    void SetGenerationStore();
    // Reads the file: true, with the two, when it is there and whole.
    bool LoadStoredGeneration(uint64_t& generation, uint64_t& commonPoint) const;
    bool m_bTagFilesMovedAhead = false;
    // The changes of the tree the saved configuration did not hold yet, made
    // again once the database runs; and the number of the one being made.
    std::vector<RenameJournal::Operation> m_RenamesToMakeAgain;
    uint64_t m_RenameMadeAgain = 0;
    void MakeRenamesAgain();
    bool MakeChangeAgain(RenameJournal::Operation const& operation, CErrorLog& errors);
    // After a change that made tags is made again: each file of those tags
    // as it was written before the stop (set aside by the start) replaces
    // the one the change wrote anew, and the tag loads it.
    void TakeBackFilesOfTagsMade(uint64_t seq);
    void MoveHistoryNamesBack(std::string const& from, std::string const& to);
    std::map<std::string, std::string> m_FailedSaves;
    AlarmManager m_AlarmManager;
    CEventLogStore* m_pEventLogStore = nullptr;
    // --- Function blocks of logic programs (group 3) ---------------------------
    // The objects programs read (SQL results, text documents), the commands
    // the blocks queue and the blocks' executor, which every logic host of
    // the run-time tags is given.
    IEC61131ObjectCollection m_LogicObjects;
    TagDatabaseIEC61131FBWorkQueue m_FBWorkQueue{*this, m_TagManager.GetDataFormatSettings(),
                                                 m_Parameters.m_SqlCommandLimit, m_SqlDataSources};
    TagDatabaseIEC61131FunctionBlocks m_FunctionBlocks{*this, m_FBWorkQueue, m_LogicObjects, m_TagManager};
    // --- end of function blocks ----------------------------------------------
    // The tag database as its run-time tags' property host: logic hosts
    // resolve tag references and read tag values through it, while they
    // hold the configuration lock (every task callback does).
    DatabaseTagPropertyHost m_TagPropertyHost{*this};
    CHistoricDataStore m_HistoricDataStore;
    std::atomic<uint16_t> m_State{StateConstructed};
    std::string m_ConfigurationReadError;
    std::set<std::string> m_MissingTagTypes;
    bool m_bTextConfigurationEmpty = false;
    bool m_bReadingWholeText = false;
    bool m_bTemplateCopiesDeferred = false;
    CZVTimestamp m_StartTime;
    // Data subscription reads: this configuration's instance id.
    std::atomic<int> m_DatabaseInstanceId{NewDatabaseInstanceId()};
    // The history source of the list (the list holds its reference) and
    // the index change number its catalog was built at. The index calls
    // HandleChangeInHistoricDataIndex from any thread (a driver task makes a
    // table with a tag's first record): the lock keeps the two in step.
    std::mutex m_HistoricCatalogLock;
    CSqlDataSourceHistoricData* m_pHistoricDataSource = nullptr;
    uint32_t m_HistoricDataIndexChangeNumber = 0;
    // User-defined data tables: one reference, released when the database goes.
    SqlDataSourceCoreDatabaseTable* m_pDataTableSource = nullptr;
    // Last: its sources refer to the database and go first.
    CSqlDataSourceList m_SqlDataSources;
};
