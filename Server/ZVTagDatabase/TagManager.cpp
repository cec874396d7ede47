/*
 * Keeps the run-time driver tags in step with the tags of the database. CreateOrUpdateTag makes a
 * run-time tag, replaces it or changes it in place, and m_DriverTags remembers by tag id what each
 * one was made from, so that the next change can be compared with it. The base collection finds
 * tags by full name, while the entries here go by id, so a rename leaves them alone. Where a
 * single tag is removed or replaced, its pending logic work is dropped first, while its virtual
 * machine can still be reached.
 */
#include "TagManager.h"

#include "DatabaseTag.h"
#include "DriverInstance.h"
#include "DriverTask.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "OutputLogToFile.h"
#include "TagConfigurationAndData.h"
#include "TagDatabaseIEC61131FBWorkQueue.h"
#include "TagFileCollection.h"
#include "TagReCreation.h"


#include <cstdarg>
#include <exception>
#include <utility>
#include <vector>

CTagManager::CTagManager(CDriverManager& manager, DriverHostInformation const* host,
                         CDataFormatSettings const& formatSettings, int driverLogLevel, COutputLog* log)
    : CDriverInstanceCollection(manager, host, formatSettings, driverLogLevel, log)
{
}

CTagManager::~CTagManager()
{
    // No task may call into the collection while this part goes.
    StopAllTasks();
}

void CTagManager::PrintLog(char const* format, ...)
{
    COutputLog* const log = GetOutputLog();
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    log->PrintInfoVA(format, args);
    va_end(args);
}

// The existing run-time tag is looked up by name. Without one, a tag is created; if
// CheckForReCreateTag finds a difference the running tag can't absorb, it is deleted and made
// again; otherwise it takes the new configuration and its relations are told.
void CTagManager::CreateOrUpdateTag(ClientTagPropertyHost* host, TagConfiguration const& previous, CDatabaseTag& tag,
                                    TagConfigChangeReason reason)
{
    CTagConfigurationAndData& configuration = tag.GetTagConfigurationAndData();
    std::string const& fullName = configuration.GetFullName();
    unsigned int const tagId = static_cast<unsigned int>(tag.GetHostObjectId());
    MetadataTagType const* const type = tag.GetMetadataTagType();
    unsigned int const dataSize = configuration.GetDataSize();
    // A data table's SQL exposure is settled before its tag reads it.
    tag.SetupAndConfigureUserDefinedTable();

    CBaseTag* const existing = FindDriverTag(fullName);
    auto found = m_DriverTags.end();
    // The entry is looked up by the id the run-time tag carries, not by tagId: a different tag
    // object under the same name may have another id.
    if (existing != nullptr)
        found = m_DriverTags.find(existing->GetIdentification().m_TagId);
    if (existing == nullptr || found == m_DriverTags.end()) {
        // An entry left from a type that made no run-time tag starts again.
        DriverTagEntry& entry = m_DriverTags[tagId];
        entry = DriverTagEntry{};
        entry.m_pConfiguration = &configuration;
        entry.m_pTagType = type;
        entry.m_DataSize = dataSize;
        ProcessCreateNewTag(fullName, {tagId, 1}, reason, host, tag.GetTagFiles(), tag.GetUserDefinedDataTable(),
                            entry);
        return;
    }

    DriverTagEntry& entry = found->second;
    // The entry must still hold the old type, size and configuration here, as they are what the
    // new ones are compared with.
    if (CheckForReCreateTag(fullName, entry, type, dataSize, previous, configuration)) {
        // The pending work is found through the tag's virtual machine, so it goes before the tag
        // does.
        DeleteLogicWorkOfTag(existing);
        DeleteDriverTag(existing);
        // Creation below may fail, and the entry must not keep pointing at the deleted tag.
        entry.m_pDriverTag = nullptr;
        entry.m_pConfiguration = &configuration;
        // The id stays and the instance number tells the new tag from the old: {7, 1} becomes {7,
        // 2}, with its change count back at 1.
        ++entry.m_Instance;
        entry.m_ChangeCount = 1;
        entry.m_pTagType = type;
        entry.m_DataSize = dataSize;
        ProcessCreateNewTag(fullName, {found->first, entry.m_Instance}, reason, host, tag.GetTagFiles(),
                            tag.GetUserDefinedDataTable(), entry);
        return;
    }

    ++entry.m_ChangeCount;
    entry.m_pTagType = type;
    entry.m_pConfiguration = &configuration;
    // Read before the change and again after the sync, so that a switch caused by either step is
    // noticed.
    bool const wasInService = existing->IsInService();
    ChangeDriverTagConfiguration(existing, reason, configuration);
    existing->SyncTagDatabaseFromLocalCache();
    bool const inService = existing->IsInService();
    std::vector<CBaseTag*> const dependants = GetDependantTags(existing);
    // Parents and the tag itself hear of the service state only when it flips; the dependants
    // below are notified after each update in place.
    if (inService != wasInService) {
        for (CBaseTag* parent : GetParentTags(existing))
            parent->DependantTagChangedInServiceState(existing, inService);
        existing->OnChangeInServiceState(inService);
    }
    for (CBaseTag* dependant : dependants)
        dependant->OnParentChange(TagConfigChangeClientEdit);
}

// The first difference found is logged and decides; false means the running tag can take the
// change in place.
bool CTagManager::CheckForReCreateTag(std::string const& fullName, DriverTagEntry const& entry,
                                      MetadataTagType const* newType, unsigned int newDataSize,
                                      TagConfiguration const& previous, CTagConfigurationAndData const& current)
{
    // The run-time tag writes into the data block of the configuration it
    // was made on; another tag object under the same name has its own.
    if (entry.m_pConfiguration != &current) {
        PrintLog("Tag '%s' data block replaced -> ReCreate tag", fullName.c_str());
        return true;
    }
    // Types are compared by pointer, and either may be null, which the log shows as an empty name.
    if (newType != entry.m_pTagType) {
        PrintLog("Tag '%s' changed from %s to %s -> ReCreate tag", fullName.c_str(),
                 entry.m_pTagType != nullptr ? entry.m_pTagType->GetTypeName().c_str() : "",
                 newType != nullptr ? newType->GetTypeName().c_str() : "");
        return true;
    }
    if (newDataSize != entry.m_DataSize) {
        PrintLog("Tag '%s' data size changed from %u to %u -> ReCreate tag", fullName.c_str(), entry.m_DataSize,
                 newDataSize);
        return true;
    }
    // The old parent has to come from previous: past the first test, the entry's configuration and
    // current are the same object.
    if (previous.GetParentFullName() != current.GetParentFullName()) {
        PrintLog("Tag '%s' parent changed from '%s' to '%s' -> ReCreate tag", fullName.c_str(),
                 previous.GetParentFullName().c_str(), current.GetParentFullName().c_str());
        return true;
    }
    // Filled by the call with the change that forces the re-creation, for the log line.
    std::string text;
    if (ConfigurationUpdateRequiresTagReCreation(previous, current, text)) {
        PrintLog("Tag '%s' configuration change to '%s' -> ReCreate tag", fullName.c_str(), text.c_str());
        return true;
    }
    return false;
}

// Makes the run-time tag described by entry, whose type, configuration and data size the caller
// has already set. The entry's tag pointer is set only on success; after a failure it stays null,
// and the next CreateOrUpdateTag for that name starts afresh.
void CTagManager::ProcessCreateNewTag(std::string const& fullName, TagIdentification const& identification,
                                      TagConfigChangeReason reason, ClientTagPropertyHost* host,
                                      TagFileCollection* tagFiles, UserDefinedDataTable* dataTable,
                                      DriverTagEntry& entry)
{
    MetadataTagType const* const type = entry.m_pTagType;
    // A type that cannot be created gets no run-time tag; the entry stays, without one.
    if (type == nullptr || type->GetCreatable() == nullptr)
        return;
    CDriverInstance* const instance = FindCreateDriverInstance(type->GetDriverType());

    TagCreationContext context(*this, *type, fullName);
    context.m_pDriverInstance = instance;
    context.m_Reason = reason;
    context.m_Identification = identification;
    context.m_pConfiguration = entry.m_pConfiguration;
    // The tag gets a pointer into this configuration's data, so a replaced configuration forces a
    // new tag.
    context.m_pData = &entry.m_pConfiguration->GetData();
    context.m_pTagFiles = tagFiles;
    context.m_pDataTable = dataTable;
    context.m_pDataTableSource = m_pDataTableSource;
    // A caller without a property host gets the default one.
    context.m_pPropertyHost = host != nullptr ? host : m_pDefaultPropertyHost;
    context.m_pHistoricDataIndex = m_pHistoricDataIndex;
    context.m_pFunctionBlocks = m_pFunctionBlocks;
    context.m_pObjectCollection = m_pObjectCollection;
    context.m_pSqlDataSources = m_pSqlDataSources;
    context.m_SqlCommandLimit = m_SqlCommandLimit;

    CBaseTag* tag = nullptr;
    // A failed creation is logged and goes no further, so the caller can carry on with other tags.
    try {
        tag = type->GetCreatable()->CreateTag(context);
    } catch (std::exception const& failure) {
        PrintLog("*** Tag '%s' of type %s not created: %s", fullName.c_str(), type->GetTypeName().c_str(),
                 failure.what());
        return;
    }
    if (tag == nullptr)
        return;
    // The collection hands the tag its configuration as it takes it.
    AddNewDriverTag(instance, tag, reason, *entry.m_pConfiguration);
    entry.m_pDriverTag = tag;
    // Persisted files are loaded here only for a client's edit, and the log is tested because it
    // is passed on by reference.
    if (reason == TagConfigChangeClientEdit && tagFiles != nullptr && GetOutputLog() != nullptr)
        tagFiles->LoadPersistedTagFiles(*GetOutputLog());
    tag->SyncTagDatabaseFromLocalCache();
}

// Does nothing for a name without a run-time tag.
void CTagManager::RemoveTag(std::string const& fullName)
{
    CBaseTag* const tag = FindDriverTag(fullName);
    if (tag == nullptr)
        return;
    // The id is read from the tag, so the entry must be erased before the tag is deleted.
    m_DriverTags.erase(tag->GetIdentification().m_TagId);
    DeleteLogicWorkOfTag(tag);
    DeleteDriverTag(tag);
}

// Drops the queued function-block commands and URL requests that belong to the tag's virtual
// machine. A tag without a machine has nothing to drop, and the URL requests are dropped even when
// no work queue is set.
void CTagManager::DeleteLogicWorkOfTag(CBaseTag* tag)
{
    CVirtualMachineExec* const machine = tag->GetTagVirtualMachineExec();
    if (machine == nullptr)
        return;
    if (m_pFBWorkQueue != nullptr)
        m_pFBWorkQueue->DeleteCommandsFromTag(machine);
    DeleteAllTextDocAsyncUrlRequestForVM(machine);
}

void CTagManager::RemoveTag(CDatabaseTag const& tag)
{
    RemoveTag(tag.GetFullName());
}

// Renaming "Plant.Old" to "Plant.New" turns "Plant.Old.Speed" into "Plant.New.Speed": the first 9
// characters are replaced and ".Speed" is kept. For the tag itself the kept part is empty. The
// list is collected before the first rename, while the old names still find the tags.
void CTagManager::RenameTag(std::string const& oldName, std::string const& newName)
{
    size_t const length = oldName.size();
    std::vector<CBaseTag*> const renamed = GetDriverTagsAtOrBelow(oldName);
    // The new names are free: the tree refuses a rename onto a name in use,
    // and each tag below the old name moves under the new one.
    for (CBaseTag* tag : renamed)
        RenameDriverTag(tag, newName + tag->GetFullName().substr(length));
}

// Null for an id without an entry; an entry that is found may still have no run-time tag.
DriverTagEntry const* CTagManager::FindDriverTagEntry(unsigned int tagId) const
{
    auto const found = m_DriverTags.find(tagId);
    return found != m_DriverTags.end() ? &found->second : nullptr;
}

// The tags get their first parent notification before the driver instances run their own initial
// step.
void CTagManager::InitialiseDriverTags()
{
    for (CBaseTag* tag : GetDriverTags())
        tag->OnParentChange(TagConfigChangeFirstParentChange);
    for (CDriverInstance* instance : GetDriverInstances())
        instance->DoInitialOnParentChange();
}

void CTagManager::DeleteAllTags()
{
    PrintLog("Delete all tags...");
    // The entries go first, as they point at the tags deleted next.
    m_DriverTags.clear();
    DeleteAllDriverTags();
}

// A null text is written as an empty string, and instances without a log are passed over.
void CTagManager::SendTestCommentToLogFiles(char const* text)
{
    for (CDriverInstance* instance : GetDriverInstances())
        if (COutputLog* const log = instance->GetTask().GetLog(); log != nullptr) {
            log->PrintString(text != nullptr ? text : "");
            // The comment marks the files for whoever reads them next: written now.
            if (auto* file = dynamic_cast<COutputLogToFile*>(log))
                file->Flush();
        }
}

// Fills runtimeTags with the collection's tags, then checks the entries against it. If the
// collection's own check fails, it returns at once and adds nothing to the set; after that, a bad
// entry doesn't stop the loop, so one call reports the problems of all entries.
bool CTagManager::ValidateDriverTags(std::set<CBaseTag const*>& runtimeTags, COutputLog& log) const
{
    if (!ValidateCollection(log))
        return false;
    for (CBaseTag* tag : GetDriverTags())
        runtimeTags.insert(tag);

    bool valid = true;
    for (auto const& [id, entry] : m_DriverTags) {
        MetadataTagType const* const type = entry.m_pTagType;
        if (type == nullptr) {
            log.PrintError("DriverTag entry %u: pConfigurartionTagType is nullptr", id);
            valid = false;
            continue;
        }
        CBaseTag const* const tag = entry.m_pDriverTag;
        // A type that can no longer be created runs nothing.
        if (type->GetCreatable() == nullptr) {
            if (tag != nullptr) {
                log.PrintError("DriverTag entry %u: pTag is %p (not nullptr), but the tag type '%s' is obsolete "
                               "(TAGFLAG_OBSOLETE)",
                               id, static_cast<void const*>(tag), type->GetTypeName().c_str());
                valid = false;
            }
            continue;
        }
        // A creatable type whose creation failed or returned null shows up here.
        if (tag == nullptr) {
            log.PrintError("DriverTag entry %u: pTag is nullptr, tag type is '%s'", id, type->GetTypeName().c_str());
            valid = false;
            continue;
        }
        // Membership is tested by pointer alone, before the tag is read: a pointer the collection
        // doesn't know must not be followed.
        if (runtimeTags.count(tag) == 0) {
            log.PrintError("DriverTag entry %u: Tag %p not found in m_AllTagsIndexFullName", id,
                           static_cast<void const*>(tag));
            valid = false;
            continue;
        }
        std::string const fullName = entry.m_pConfiguration != nullptr ? entry.m_pConfiguration->GetFullName() : "";
        if (tag->GetIdentification().m_TagId != id)
            log.PrintError("DriverTag entry %u (%s): Tag %p has id %u", id, fullName.c_str(),
                           static_cast<void const*>(tag), tag->GetIdentification().m_TagId);
        // The parent block the run-time tag reads its folder's data through
        // must be the one its configuration names.
        TagConfiguration const* const parent =
            entry.m_pConfiguration != nullptr ? entry.m_pConfiguration->GetParentConfiguration() : nullptr;
        if (parent != nullptr && parent->GetFullName() != entry.m_pConfiguration->GetParentFullName()) {
            log.PrintError("DriverTag entry %u (%s): Parent tag is '%s', but should be '%s'", id, fullName.c_str(),
                           entry.m_pConfiguration->GetParentFullName().c_str(), parent->GetFullName().c_str());
            valid = false;
        }
    }
    return valid;
}
