#pragma once

// The run-time tag: what a tag type's factory builds and the instance
// collection holds. The collection gives it its configuration once when it
// is added and again on every change; every other slot is a notification or
// a request a tag type may answer, and the defaults do nothing.
#include "DriverKitExport.h"
#include "DriverTask.h"
#include "TagConfigChangeReason.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CChannelTrans;
class CDriverInstance;
class CDriverInstanceCollection;
class CHistoricDataIndex;
class COutputLog;
class CSqlDataSourceList;
class CTagDataLog;
class CTagDataMemoryBlock;
class CTagStatusReport;
class CTimerEntry;
class CVirtualMachineExec;
class ClientTagPropertyHost;
class IEC61131ObjectCollection;
class IODataSource;
class MetadataTagType;
class SqlDataSourceCoreDatabaseTable;
class TagAsyncUrlRequest;
class TagConfiguration;
class CVMFunctionBlock;
class TagFileCollection;
class TagLogFiles;
class TaskQueueReq;
class TaskQueueReqAckAlarm;
class TaskQueueReqTagCommand;
class TaskQueueReqTagGetPropertyEnum;
class UserDefinedDataTable;

// Which run-time tag a request or completion is meant for: the configured
// tag's id and the instance number, raised each time the run-time tag of
// that configured tag is created again.
struct TagIdentification {
    uint32_t m_TagId = 0;
    uint32_t m_Instance = 0;

    bool operator==(TagIdentification const&) const = default;
};

// What a factory builds a tag from. The tag database fills every field; a
// field it has nothing for stays null.
struct DRIVERKIT_API TagCreationContext {
    TagCreationContext(CDriverInstanceCollection& collection, MetadataTagType const& type, std::string fullName);

    CDriverInstanceCollection& m_Collection;
    MetadataTagType const& m_Type;
    CDriverInstance* m_pDriverInstance = nullptr;
    TagConfigChangeReason m_Reason = TagConfigChangeStartup;
    std::string m_FullName;
    TagIdentification m_Identification;
    // The configured tag's configuration and data block and its data block.
    TagConfiguration* m_pConfiguration = nullptr;
    CTagDataMemoryBlock* m_pData = nullptr;
    TagFileCollection* m_pTagFiles = nullptr;
    SqlDataSourceCoreDatabaseTable* m_pDataTableSource = nullptr;
    UserDefinedDataTable* m_pDataTable = nullptr;
    // The tag database's function blocks (group 3); null: none.
    CVMFunctionBlock* m_pFunctionBlocks = nullptr;
    IEC61131ObjectCollection* m_pObjectCollection = nullptr;
    ClientTagPropertyHost* m_pPropertyHost = nullptr;
    CHistoricDataIndex* m_pHistoricDataIndex = nullptr;
    CSqlDataSourceList const* m_pSqlDataSources = nullptr;
    int64_t m_SqlCommandLimit = 0;
};

// A run-time tag is the target of the requests queued on its task: a tag
// command (the tag's user-rights zone is set on the request, then
// ExecuteTagCommand), an alarm acknowledgement (AckAlarm) or a property
// enumeration (GetPropertyEnum).
class DRIVERKIT_API CBaseTag : public CDriverTaskRequestTarget {
public:
    explicit CBaseTag(TagCreationContext& context);
    CBaseTag(CBaseTag const&) = delete;
    CBaseTag& operator=(CBaseTag const&) = delete;
    virtual ~CBaseTag();

    virtual MetadataTagType const& GetMetadataTagType() const = 0;
    // Applies the base configuration (the user-rights zone).
    virtual void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration);
    // A file of the tag, named by its extension, changed; true when the tag
    // took it up. The base takes up none.
    virtual bool ChangeTagFile(char const* extension);
    // The tag that a reference property of this tag names was found; true
    // when the tag takes it as its parent. The base takes none.
    virtual bool AttachToParent(std::string const& name, CBaseTag* parent);
    virtual void RemoveFromParent(TagConfigChangeReason reason);
    virtual bool IsInService() const;
    virtual void OnChangeInServiceState(bool inService);
    virtual void OnParentChange(TagConfigChangeReason reason);
    virtual void OnPostConfigurationChange();
    // The tag's full name changed; the base takes the new name.
    virtual void OnTagRename(std::string const& newFullName);
    // The tag is about to be deleted.
    virtual void OnTagDelete();
    // Names the report after the tag.
    virtual void GetTagStatusReport(CTagStatusReport& report) const;
    // The tag's data log; false: the tag has none.
    virtual bool TagDataLogGetSummary(std::string& summary, uint32_t& lastSequenceNumber);
    virtual bool TagDataLogGetUpdates(uint32_t sequenceNumber, CTagDataLog& log);
    virtual bool TagDataLogRetrieveAll(TagLogFiles& files);
    // True: the command is complete; false: it completes later. The base
    // knows no command: it refuses the command as not supported (a
    // subclass passes on the names it does not know).
    virtual bool ExecuteTagCommand(TaskQueueReqTagCommand* request);
    // A command this tag posted to another tag completed.
    virtual void OnTagCommandOnOtherTagComplete(TaskQueueReq* request);
    // True: the acknowledgement is complete. The base has no alarms.
    virtual bool AckAlarm(TaskQueueReqAckAlarm* request);
    // True: the enumeration is complete. The base offers no choices.
    virtual bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request);
    virtual void OnTransactionComplete(CChannelTrans* transaction);
    virtual void OnRxRoutedData(uint8_t const* data, unsigned int size);
    virtual void OnAsyncUrlRequestComplete(TagAsyncUrlRequest* request);
    // A tag this tag depends on changed its state.
    virtual void DependantParentHasChangedState();
    // A tag that takes this tag as its parent went in or out of service.
    virtual void DependantTagChangedInServiceState(CBaseTag* dependant, bool inService);
    // The tag's run-time state in the run-time data file; the base has none.
    virtual void SaveTagState(uint16_t version, CBinaryOutput& out);
    virtual void LoadTagState(uint16_t version, CBinaryInput& in);
    virtual void InitialiseTagsAfterLoadState();
    // Copies what the tag keeps locally into its data block.
    virtual void SyncTagDatabaseFromLocalCache();
    // The tag's task is ending.
    virtual void OnTagTaskExit();
    // Null: the tag is no data source, runs no logic.
    virtual IODataSource* GetIODataSource();
    virtual CVirtualMachineExec* GetTagVirtualMachineExec();
    // Checks the tag's own state, logging each fault; true when sound.
    virtual bool ValidateTag(COutputLog& log) const;
    // Logs a line prefixed with the tag's full name.
    virtual void PrintLog(int level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void PrintLogVA(int level, char const* format, va_list args) __attribute__((format(printf, 3, 0)));
    // Logs "<prefix>: <text>" through the collection.
    virtual void PrefixPrintLogVA(int level, char const* prefix, char const* format, va_list args)
        __attribute__((format(printf, 4, 0)));

    // Runs a request on the tag's task (see above); another request is
    // completed with "failed".
    bool ExecuteTaskRequest(TaskQueueReq& request) final;
    // After each of the tag's requests and timer fires on its task, its
    // local data goes to the tag database (SyncTagDatabaseFromLocalCache).
    void OnTaskCallbackComplete() final;

    // The task the tag's callbacks run on: its driver instance's (null for a
    // tag without one).
    CDriverTask* GetTask() const { return m_pTask; }
    // Lets the timer fire on the tag's task; false (the timer stays idle)
    // for a tag without a task.
    bool AddTagTimer(CTimerEntry& entry);
    // True while a parent reference of the tag (a reference property that
    // names a parent) names no tag that took it up.
    bool IsOrphanTag() const { return m_bOrphan; }

    // The credentials of a URL transfer as the transfer library takes them:
    // "user:password". A user name holding ':' cannot be told apart from
    // the password, so it gives "" (no credentials). The caller wipes the
    // text once the request holds it.
    static std::string GetCurlAuthString(std::string const& user, std::string const& password);

    std::string const& GetFullName() const { return m_FullName; }
    TagIdentification const& GetIdentification() const { return m_Identification; }
    uint8_t GetUserRightsZone() const { return m_UserRightsZone; }
    CDriverInstanceCollection& GetCollection() const { return m_Collection; }

protected:
    // The tag runs on a task of its own (a channel's) instead of its driver
    // instance's; set in the constructor.
    void SetOwnTask(CDriverTask* task)
    {
        m_pTask = task;
        m_bOwnTask = true;
    }

private:
    friend class CDriverInstanceCollection;

    bool m_bOwnTask = false;

    CDriverInstanceCollection& m_Collection;
    CDriverTask* m_pTask = nullptr;
    // The driver instance the collection holds the tag under (null while it
    // holds it under none), kept by the collection so that a log line needs
    // no look-up.
    std::atomic<CDriverInstance*> m_pLogInstance{nullptr};
    bool m_bOrphan = false;
    std::string m_FullName;
    TagIdentification m_Identification;
    uint8_t m_UserRightsZone = 0;
};
