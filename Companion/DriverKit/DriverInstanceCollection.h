#pragma once

// The owner of the run-time tags: the tag database derives its tag manager
// from it. It holds the configuration lock, the run-time tags indexed by full
// name (without regard to case), the driver instances the tags were added
// to, and the settings the tags read: the root tag's configuration, the
// server locale, the data-format settings and the working folder.
//
// Callers hold the configuration lock: for writing around every change of
// the tags (add, delete, rename, settings, the change set), for reading around
// look-ups. The operations that reach the tasks (StartTasks, StopDriverInstances,
// DeleteDriverInstances, the run-time data file, InitialiseTagsAfterLoad,
// SynchroniseDataOfAllTags, PostTagCommandRequest) take the lock themselves
// and are called without it.
//
// Each driver type has one driver instance with its task; a tag runs on the
// task of the instance it was added to. A tag command is queued on that task
// and completes exactly once, always on another thread than the poster's.
#include "AlarmSequenceGenerator.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "DriverKitExport.h"
#include "DriverTaskReaper.h"
#include "TagConfigChangeReason.h"
#include "TagConfiguration.h"
#include "TagRequestCallback.h"
#include "TransactionHost.h"
#include "Value.h"
#include "ZVLocale.h"

#include <strings.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CAutoDetectParameters;
class CBinaryInput;
class CBinaryOutput;
class CBaseTag;
class CBaseTagAlarm;
class CTagDataMemoryBlock;
class CClientAccessContext;
class CDetectDevice;
class CErrorLog;
class CDriverInstance;
class CDriverManager;
class CDriverTask;
class CDriverTaskClock;
class CDriverType;
class COutputLog;
class CValue;
class CVirtualMachineExec;
class CZVFilePath;
class DriverHostInformation;
class TagAsyncUrlRequest;
struct TagDatabaseGlobalConfig;

// One command of a batch (CDriverInstanceCollection::PostTagCommandRequests).
struct TagCommandRequest {
    // The configured tag's id (TagIdentification::m_TagId) of the tag the
    // command is for; 0: the tag is the one named m_FullName.
    uint32_t m_TagId = 0;
    std::string m_FullName;
    std::string m_Command;
    std::vector<CValue> m_Arguments;
    // Handed back with this command's completion.
    TagRequestCallbackArg m_Argument{nullptr, 0, 0};
};

// The writes of one logic run (CDriverInstanceCollection::PostTagWrites):
// each is the write command m_Commands[m_Command] with the one argument
// m_Value, for the configured tag m_TagId.
struct TagWriteBatch {
    struct Write {
        uint32_t m_TagId = 0;
        uint32_t m_Command = 0;
        CValue m_Value;
    };
    std::vector<std::string> m_Commands;
    std::vector<Write> m_Writes;

    bool empty() const { return m_Writes.empty(); }
    void clear()
    {
        m_Commands.clear();
        m_Writes.clear();
    }
};

class DRIVERKIT_API CDriverInstanceCollection : public TransactionHost {
public:
    // host may be null (no host information read); log may be null (tag
    // log lines are dropped). Neither is owned.
    CDriverInstanceCollection(CDriverManager& manager, DriverHostInformation const* host,
                              CDataFormatSettings const& formatSettings, int driverLogLevel, COutputLog* log);
    CDriverInstanceCollection(CDriverInstanceCollection const&) = delete;
    CDriverInstanceCollection& operator=(CDriverInstanceCollection const&) = delete;
    // Stops the tasks and waits for them (not under the configuration lock),
    // then deletes the run-time tags still held and the driver instances.
    virtual ~CDriverInstanceCollection();

    // A property of a tag type that names the tag's parent (a channel, a
    // device, a register block, a data source) carries this flag.
    static constexpr unsigned int ParentReferenceFlag = 0x200;

    CConfigurationLock& GetConfigurationLock() { return m_ConfigurationLock; }
    CDriverManager& GetDriverManager() const { return m_Manager; }
    DriverHostInformation const* GetHostInformation() const { return m_pHost; }
    int GetDriverLogLevel() const { return m_DriverLogLevel; }
    void SetDriverLogLevel(int level) { m_DriverLogLevel = level; }
    COutputLog* GetOutputLog() const { return m_pLog; }

    // The clock of the tasks and timers (null: the system's); set before the
    // first driver instance is made.
    void SetTaskClock(CDriverTaskClock* clock) { m_pTaskClock = clock; }
    CDriverTaskClock* GetTaskClock() const { return m_pTaskClock; }

    // The driver instance of the type, made on first use (the type's own
    // class when it makes one); its task starts at once when the tasks run.
    // Null for a null type.
    CDriverInstance* FindCreateDriverInstance(CDriverType const* type);
    // Auto-detection: the detector the parameters name, of the driver they
    // name, not started; null with the reason logged. Every serial port of
    // the parameters must be one the host lists.
    CDetectDevice* CreateAutoDetect(CAutoDetectParameters const& parameters, CErrorLog& errors);
    // The instances in the order they were made.
    std::vector<CDriverInstance*> GetDriverInstances() const;

    // Takes the factory's tag: gives it its configuration (the only time
    // for a new tag) and enters it under its full name, running on the
    // instance's task. A tag held under that name already is deleted first.
    void AddNewDriverTag(CDriverInstance* instance, CBaseTag* tag, TagConfigChangeReason reason,
                         TagConfiguration const& configuration);
    // A held tag's configuration changed: gives it the new one and takes up
    // its parent references again at the next change set.
    void ChangeDriverTagConfiguration(CBaseTag* tag, TagConfigChangeReason reason,
                                      TagConfiguration const& configuration);
    // The tag of that full name in any case, or null.
    CBaseTag* FindDriverTag(std::string const& fullName) const;
    // The instance the tag was added to (null for none or an unknown tag).
    CDriverInstance* GetDriverInstanceOfTag(CBaseTag const* tag) const;
    // Tells the tag (OnTagDelete), takes it out of the index, detaches it
    // from its task (its queued requests complete with code 1) and from the
    // tags that took it as parent (RemoveFromParent; they are orphans until
    // the next change set) and deletes it; a tag the collection does not
    // hold is left alone. Under the write lock.
    void DeleteDriverTag(CBaseTag* tag);
    // Stops a task that is deleted under the configuration lock (a channel's)
    // and deletes it on the reaper's thread.
    void ReapTask(std::unique_ptr<CDriverTask> task);
    // Runs the function (which ends a thread) on the reaper's thread.
    void ReapLater(std::function<void()> finish);
    // Stops every task (the instances', the completion task) and waits until
    // those and every task handed to the reaper (a deleted channel's) have
    // ended. A reaped task still calls into the collection (completions, log
    // lines) while it ends: a derived collection calls this first in its
    // destructor, before its own part goes. Not under the configuration lock.
    void StopAllTasks();
    // Tells the tag its new full name (OnTagRename) and keeps the index in
    // step. False, nothing changed, for a tag the collection does not hold or
    // a name another tag holds.
    bool RenameDriverTag(CBaseTag* tag, std::string const& newFullName);
    // Every tag, ordered by full name.
    std::vector<CBaseTag*> GetDriverTags() const;
    // The tag of that full name and those below it (in any case), ordered by
    // full name; the cost follows their number, not the number of tags.
    std::vector<CBaseTag*> GetDriverTagsAtOrBelow(std::string const& fullName) const;
    // Cross-checks the tag index (each entry's tag under its own full name,
    // on one of the collection's instances, its parents and dependants held
    // by the collection) and prints an error line for each mismatch; false
    // when any was found.
    bool ValidateCollection(COutputLog& log) const;
    // The tags that took parent up through a parent reference.
    std::vector<CBaseTag*> GetDependantTags(CBaseTag const* parent) const;
    // The tags this tag's reference properties found (each once).
    std::vector<CBaseTag*> GetParentTags(CBaseTag const* tag) const;
    // Deletes every tag (each told first).
    void DeleteAllDriverTags();

    // After a set of added or changed tags (under the write lock): resolves
    // the parent references of the change set against the tags held (a name
    // starting with dots is relative to the holder), telling a tag
    // RemoveFromParent, AttachToParent and OnParentChange when its parents
    // changed; a tag whose reference names no tag that took it up is an
    // orphan. The change set is the tags added, changed or renamed since the
    // last call and the tags whose references name a tag that came, went,
    // took another name or lost a parent; the others are not looked at, so
    // an edit costs the same however many tags are held. Tags are taken
    // parents first (channels, then devices, then blocks, then the rest),
    // then each gets OnPostConfigurationChange.
    void ProcessPostConfigurationChangeSet(TagConfigChangeReason reason = TagConfigChangeClientEdit);
    // Wakes every task to look at its tags again.
    void NotifyTasksOfConfigurationChange();
    // Each tag's InitialiseTagsAfterLoadState / SyncTagDatabaseFromLocalCache
    // on its task (inline when the task does not run); waits for all.
    void InitialiseTagsAfterLoad();
    void SynchroniseDataOfAllTags();

    // Starts the task of every driver instance, and of every instance made
    // from now on. Each task runs OnTaskStart of its instance first; at its
    // end, OnTagTaskExit of each of its tags, then OnTaskExit. The log-set
    // size is kept for the tasks' log files.
    void StartTasks(int64_t maxLogSetSize, COutputLog& log);
    // Tells every task to stop, then waits for each; no lock is held, so a
    // thread holding the read lock does not keep the stop from completing.
    void StopDriverInstances(COutputLog& log);
    // Stops the tasks, then deletes every driver instance (the type told
    // first); the tags left run on no task.
    void DeleteDriverInstances(COutputLog& log);
    int64_t GetMaxLogSetSize() const { return m_MaxLogSetSize; }

    // Queues the command on the tag's task. Exactly one OnTagRequestComplete
    // follows on another thread: an unknown tag completes with code 5 (851),
    // a tag whose task does not run with code 1 (860).
    void PostTagCommandRequest(CClientAccessContext const& context, std::string const& fullName,
                               std::string const& command, unsigned argumentCount, CValue const* arguments,
                               CTagRequestCallback* callback, TagRequestCallbackArg const& argument);
    // Queues every command as PostTagCommandRequest would, one after the
    // other in the list's order, but under one look-up of the tags and one
    // queueing per task: a task sees the batch's commands for its tags
    // together and in order. Each command completes exactly once through
    // the callback, with its own argument, like a single post (code 5 for
    // an unknown tag, 1 when its task does not run).
    void PostTagCommandRequests(CClientAccessContext const& context, std::vector<TagCommandRequest> commands,
                                CTagRequestCallback* callback);
    // The same in a context the caller keeps for many batches (the
    // commands hold it, not a copy of it).
    void PostTagCommandRequests(std::shared_ptr<CClientAccessContext const> context,
                                std::vector<TagCommandRequest> commands, CTagRequestCallback* callback);
    // The writes as PostTagCommandRequests would post them (each its
    // command with its value as the one argument, completing once through
    // the callback with a null argument), but carried to each task as one
    // request: the task runs them in order, each as the tag's own command
    // request, looking each tag up again by its id (one gone meanwhile
    // completes with code 5).
    void PostTagWrites(std::shared_ptr<CClientAccessContext const> context, TagWriteBatch batch,
                       CTagRequestCallback* callback);
    // Withdraws the commands posted with the callback that have not completed
    // yet: their completions are dropped whenever they come. A completion
    // being delivered to the callback meanwhile is waited for, so once this
    // returns nothing reaches the callback any more and its owner may go.
    // The callback may withdraw itself from within a completion.
    void WithdrawTagRequests(CTagRequestCallback* callback);

    // "Data.zvdat": every tag's SaveTagState, taken on its task (inline when
    // the task does not run), and the alarm sequence generator's state,
    // saved atomically. False (logged, the previous file kept) on failure.
    // failure (when given) is why a save failed, empty after one that wrote.
    bool SaveStateToFile(CZVFilePath const& path, COutputLog& log, std::string* failure = nullptr);
    // Hands each record to the tag of that name and type, under the read
    // lock and the tag's task mutex (so never during one of its task's
    // callbacks); an unknown name or another type is skipped with a log line.
    // False when the file is missing or fails its checks (nothing loaded).
    // nameNow (when given) tells the name each record's tag has now (empty:
    // none, the record is skipped).
    bool LoadStateFromFile(CZVFilePath const& path, COutputLog& log,
                           std::function<std::string(std::string const&)> const& nameNow = nullptr);
    // The same over a file's bytes in memory.
    bool LoadStateFromBytes(unsigned char const* data, size_t size, COutputLog& log);
    AlarmSequenceGenerator& GetAlarmSequenceGenerator() { return m_AlarmSequenceGenerator; }

    // The generation of confirmed work: how many changes this server
    // confirmed as main, counted on from what the main server's last
    // completed transfer carried while it was standby. Of two main servers
    // of a pair, the one with the higher generation holds the newer work.
    // It travels in "Data.zvdat" as a record with an empty full name and
    // the type name ConfirmedGenerationRecordType (u64); a file without one
    // leaves it as it is (0 in a new process). The record goes on, when
    // present, with the common point (u64): the generation both servers of
    // the pair held at the last transfer completed between them, from which
    // each one's work since they parted is counted (0, as in older files,
    // counts all of it).
    static constexpr char const* ConfirmedGenerationRecordType = "ConfirmedGeneration";
    uint64_t GetConfirmedGeneration() const { return m_ConfirmedGeneration.load(); }
    void AdvanceConfirmedGeneration();
    void SetConfirmedGeneration(uint64_t generation);
    uint64_t GetCommonPoint() const { return m_CommonPoint.load(); }
    void SetCommonPoint(uint64_t generation);
    // Where the generation and the common point are kept apart from the
    // values, so that they are on disk as soon as a change is confirmed
    // (the values wait for the next save; the changes of the tree and the
    // tag files do not): the store is called with both as they are, in
    // order, at each change confirmed here (AdvanceConfirmedGeneration) and
    // at each save of the values (StoreGenerationAsSaved). What a standby
    // takes from a transfer (Set...) waits for its save: its files hold the
    // main's work only as far as that save. Null: nowhere.
    using GenerationStore = std::function<void(uint64_t generation, uint64_t commonPoint)>;
    void SetGenerationStore(GenerationStore store);
    void StoreGenerationAsSaved();
    // The two as the store kept them, read before the database runs: from
    // then on they are newer than any file's record, which a load of the
    // values then leaves aside.
    void SetGenerationFromStore(uint64_t generation, uint64_t commonPoint);
    // The record's body: the generation, then the common point.
    void SaveConfirmedGenerationRecord(CBinaryOutput& out) const;
    void LoadConfirmedGenerationRecord(CBinaryInput& in);

    // Documents logic programs read through URLs, transferred on the
    // collection's URL thread (started with the first request, stopped with
    // the tasks). Takes the request (made for machine) and queues it; false,
    // the request deleted, when the thread cannot be started.
    bool TextDocAsyncUrlRequest(CVirtualMachineExec* machine, TagAsyncUrlRequest* request);
    // Forgets every request of the machine: completed ones are deleted, and
    // those still running are deleted as they complete. For a machine that
    // goes away.
    void DeleteAllTextDocAsyncUrlRequestForVM(CVirtualMachineExec* machine);
    // The completed request of the machine under that command id, taken out
    // of the list (the caller deletes it); null while it has not completed.
    TagAsyncUrlRequest* GetCompletedTextDocAsyncUrlRequest(CVirtualMachineExec* machine, uint32_t commandId);
    // URL transfers of tags: takes a request made for a tag and runs it on
    // the same thread; when it completes, the tag (if it still exists) gets
    // OnAsyncUrlRequestComplete on its own task, after which the request is
    // deleted. False, the request deleted, when the thread cannot be started.
    bool StartTagAsyncUrlRequest(TagAsyncUrlRequest* request);

    // The root tag's settings; kept (not owned) while the root tag lives.
    virtual void SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config) { m_pTagDatabaseConfig = config; }
    TagDatabaseGlobalConfig const* GetTagDatabaseConfig() const { return m_pTagDatabaseConfig; }

    CZVLocale const& GetServerLocale() const { return m_ServerLocale; }
    void SetServerLocale(CZVLocale const& locale) { m_ServerLocale = locale; }
    CDataFormatSettings const& GetDataFormatSettings() const { return m_FormatSettings; }
    void SetDataFormatSettings(CDataFormatSettings const& settings) { m_FormatSettings = settings; }
    std::string const& GetWorkingFolder() const { return m_WorkingFolder; }
    // Where each driver instance's task keeps its rotating driver log files
    // (set before StartTasks; empty: no driver log files).
    std::string const& GetDriverLogFolder() const { return m_DriverLogFolder; }
    void SetDriverLogFolder(std::string const& folder) { m_DriverLogFolder = folder; }
    void SetWorkingFolder(std::string const& folder) { m_WorkingFolder = folder; }

    // One line of a tag's log: into the output log when level is within
    // the driver log level.
    virtual void PrintTagLog(int level, std::string const& line);

    // --- Channel transactions and routed data (DriverInstanceCollectionChannels.cpp)
    // The run-time tag of that identification (null: gone, or made again);
    // under the configuration lock.
    CBaseTag* FindDriverTagByIdentification(TagIdentification const& identification) const;
    void DeliverCompletedTransaction(CChannelTrans* transaction) override;
    // A tag's completed URL request, from the URL thread (takes it).
    void DeliverCompletedTagUrlRequest(TagAsyncUrlRequest* request);
    bool IsDriverLogLevelVerbose(int level) const override;
    void TransactionPrintLogVA(TagIdentification const& tag, int level, char const* format, va_list args) override
        __attribute__((format(printf, 4, 0)));
    CZVTimeZone const* GetDriverTimeZone() const override { return m_pDriverTimeZone; }
    // Not owned; null: UTC.
    void SetDriverTimeZone(CZVTimeZone const* zone) { m_pDriverTimeZone = zone; }
    // Data routed to a tag from elsewhere (a shared socket): the tag's
    // OnRxRoutedData on the calling thread. The caller holds the
    // configuration lock for reading. False when no such tag exists.
    bool CallOnRxRoutedData(TagIdentification const& identification, uint8_t const* data, unsigned int size);

private:
    CZVTimeZone const* m_pDriverTimeZone = nullptr;

    struct CompareNoCase {
        bool operator()(std::string const& a, std::string const& b) const
        {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };
    // A parent reference of a tag: the property, its text as configured and
    // the tag that took it up (null: none).
    struct ParentReference {
        std::string m_Property;
        std::string m_Name;
        CBaseTag* m_pParent = nullptr;
        // The full name it names (the text made absolute for the holder's
        // name); empty for an empty text.
        std::string m_Target;
    };
    struct Entry {
        std::unique_ptr<CBaseTag> m_pTag;
        CDriverInstance* m_pInstance;
        std::vector<ParentReference> m_References;
        bool m_bReferencesChanged = true;
    };
    using Index = std::map<std::string, Entry, CompareNoCase>;

    Index::iterator FindEntry(CBaseTag const* tag);
    Index::const_iterator FindEntry(CBaseTag const* tag) const;
    void ReadParentReferences(Entry& entry, TagConfiguration const& configuration);
    // Drops the reference's parent and its entry in the dependants.
    void DetachReference(CBaseTag* holder, ParentReference& reference);
    // The entry's references in (or out of) the index of referenced names.
    void IndexReferences(Entry& entry);
    void UnindexReferences(Entry& entry);
    // Puts the tags whose references name the full name into the change set.
    void AddReferrersToChangeSet(std::string const& fullName);
    void StartInstanceTask(CDriverInstance& instance);
    void RunTaskExit(CDriverInstance& instance);
    // Runs work for each tag on its task (inline, under the read lock, for a
    // tag whose task does not run); waits for all. Not under the lock.
    void ForEachTagOnItsTask(std::function<void(CBaseTag&)> const& work);
    // Runs work on the task under the read lock and the task mutex, or
    // inline under the read lock (null task, or not running).
    void RunWithTagLocks(CDriverTask* task, std::function<void()> const& work);
    CDriverTask& GetCompletionTask();
    // Every posted command completes through the relay of its callback, which
    // forwards to the callback until it is withdrawn; the relay lives while
    // commands through it are open.
    class RequestRelay;
    class TagWriteBatchRequest;
    // count: the number of commands that will complete through the relay.
    CTagRequestCallback* BeginRelayedRequest(CTagRequestCallback* callback, unsigned count = 1);
    void EndRelayedRequest(RequestRelay* relay);
    // A failure completed on the completion thread.
    void ReportFailureLater(CTagRequestCallback* callback, TagRequestCallbackArg const& argument,
                            CClientAccessContext const& context, std::string const& fullName, uint8_t code,
                            unsigned messageId);

    CDriverManager& m_Manager;
    DriverHostInformation const* m_pHost;
    CDataFormatSettings m_FormatSettings;
    int m_DriverLogLevel;
    COutputLog* m_pLog;
    CConfigurationLock m_ConfigurationLock;
    Index m_Tags;
    // The held tags by their configured tag's id (tags with id 0 are not in
    // it); the latest tag added under an id wins.
    std::unordered_map<uint32_t, CBaseTag*> m_TagsById;
    // Parent -> the tags that took it as parent.
    std::unordered_multimap<CBaseTag const*, CBaseTag*> m_Dependants;
    // Full name a reference names -> the tag holding the reference, whether
    // or not a tag of that name is held.
    std::multimap<std::string, CBaseTag*, CompareNoCase> m_Referrers;
    // The tags the next ProcessPostConfigurationChangeSet looks at.
    std::unordered_set<CBaseTag*> m_ChangeSet;
    // DeleteAllDriverTags runs: dependants are told TagConfigChangeDeleteAll.
    bool m_bDeletingAllTags = false;
    // Raised (under the write lock) whenever a tag comes, goes, is renamed or
    // changes task: a list of tags made under the read lock is still whole
    // while it is unchanged.
    uint64_t m_TagsGeneration = 0;
    MetadataTagMemoryLayoutCache m_Layouts;
    CDriverTaskClock* m_pTaskClock = nullptr;

    // The instances and whether tasks run, under m_InstancesMutex (a leaf
    // lock: nothing else is taken under it but a task's queue).
    mutable std::mutex m_InstancesMutex;
    std::vector<std::pair<CDriverType const*, std::unique_ptr<CDriverInstance>>> m_Instances;
    bool m_bTasksStarted = false;
    int64_t m_MaxLogSetSize = 0;
    std::string m_DriverLogFolder;

    // The relays of callbacks with open commands (a leaf lock).
    std::mutex m_RelaysMutex;
    std::unordered_map<CTagRequestCallback const*, RequestRelay*> m_Relays;

    // Completes requests that failed before they reached a task.
    std::unique_ptr<CDriverTask> m_pCompletionTask;
    std::once_flag m_CompletionTaskStarted;
    CDriverTaskReaper m_Reaper;
    AlarmSequenceGenerator m_AlarmSequenceGenerator;
    std::atomic<uint64_t> m_ConfirmedGeneration{0};
    std::atomic<uint64_t> m_CommonPoint{0};
    // Orders the changes of the two with the calls of the store.
    std::mutex m_GenerationLock;
    GenerationStore m_GenerationStore;
    bool m_bGenerationFromStore = false;
    // Calls the store with the two as they are (m_GenerationLock held).
    void StoreGeneration();
    TagDatabaseGlobalConfig const* m_pTagDatabaseConfig = nullptr;
    CZVLocale m_ServerLocale;
    std::string m_WorkingFolder;

    // --- URL requests of logic programs (DriverInstanceCollectionUrl.cpp)
    class TextDocUrlRequests;
    struct TextDocUrlRequestsDeleter {
        void operator()(TextDocUrlRequests* requests) const;
    };
    static TextDocUrlRequests* MakeTextDocUrlRequests(CDriverInstanceCollection& collection, COutputLog* log);
    // Stops the URL thread (its requests deleted) and drops the completed ones.
    void StopTextDocUrlRequests();
    std::unique_ptr<TextDocUrlRequests, TextDocUrlRequestsDeleter> m_pUrlRequests;

    // --- Alarm tags by id, for alarm routers (DriverInstanceCollectionAlarmTags.cpp)
public:
    // An alarm tag as a router reads it: its alarm records lie in its data
    // block at the offsets of the layout (read a copy of the block).
    struct AlarmTagEntry {
        uint32_t m_TagId;
        CBaseTagAlarm const* m_pTag;
        CTagDataMemoryBlock const* m_pData;
        MetadataTagDataLayout const* m_pLayout;
    };
    using AlarmTagList = std::shared_ptr<std::vector<AlarmTagEntry> const>;
    // The run-time tags with alarm records, in ascending tag id. Call and
    // read the list under the configuration lock; it is built again only
    // after tags came, went or changed.
    AlarmTagList GetAlarmTagsIndexedByTagId();

private:
    std::mutex m_AlarmTagsMutex;
    uint64_t m_AlarmTagsGeneration = ~uint64_t{0};
    AlarmTagList m_pAlarmTags;
};
