// Read-only client queries of the tag tree: the children of a folder, the
// tags of a type, tag counts, references to a tag and the OPC item
// properties of a tag; the run-time tag's status report and data log; and
// the column metadata of a user-defined data table, the one change here.
//
// Each holds the configuration read lock (the metadata change the write
// lock). A run-time tag is asked under its task's mutex, so none of its
// task's callbacks runs meanwhile.
#include "Database.h"

#include "BaseTag.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DatabaseTableMetadata.h"
#include "DatabaseTagEditing.h"
#include "DatabaseTagVisitors.h"
#include "DriverManager.h"
#include "DriverTask.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "MetadataTagType.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "TagCrossReferenceList.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagDatabaseModule.h"
#include "TagFieldType.h"
#include "TagList.h"
#include "TagPropertyList.h"
#include "TagPropertyLocation.h"
#include "TagStatusReport.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVTagReferenceFilter.h"
#include "ZVModule.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace DatabaseTagEditing;

namespace {

// Goes to the tag's configuration tracking, with the numbers of added, changed and deleted columns
// as arguments. The other three numbers below are refusals and go to the caller's error log
// instead.
constexpr unsigned kMsgDataTableModified = 406;
constexpr unsigned kMsgNotADataTable = 857;
constexpr unsigned kMsgNoDataLog = 875;
constexpr unsigned kMsgTypeNotFound = 879;

// OPC item properties every tag has, before its own.
constexpr unsigned kFixedItemProperties[] = {1, 5, 6};
// Bytes of an item property's description.
constexpr unsigned kDescriptionBytes = 256;

// The tag type of that name known to the driver manager; null after
// logging 879.
MetadataTagType const* FindTagTypeOrLog(CDriverManager const& drivers, std::string const& name, CErrorLog& errors)
{
    // The lookup is by name at the time of the call, so callers must hold the pointer check: null
    // means the refusal is already logged and they only have to return false.
    MetadataTagType const* const type = drivers.FindTagType(name);
    if (type == nullptr)
        errors.LogError(g_TagDatabaseModule, kMsgTypeNotFound, name.c_str());
    return type;
}

// The folder's children in order.
std::vector<CDatabaseTag*> ChildrenOf(CDatabaseTagFolder& folder)
{
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    // GetChildren hands over an array that has to be freed with delete[]. The unique_ptr takes it
    // before the vector is built, so it is freed even if the vector's allocation throws. Only the
    // array is the caller's: the tags stay owned by the folder, so the result is good only while
    // the configuration lock is held. A count of 0 gives an empty vector.
    folder.GetChildren(count, children);
    std::unique_ptr<CDatabaseTag*[]> const owned(children);
    return std::vector<CDatabaseTag*>(children, children + count);
}

// Lists the tag under its own name within the folder, not its full name.
void AddToList(CDatabaseTag const& tag, CTagList& list)
{
    list.AddTag(tag.GetName(), tag.GetMetadataTagType()->GetTypeName(), tag.GetTagIcon());
}

// One item property per field of the layout that has a description id.
void AddFieldProperties(CZVLocale const& locale, std::string const& fullName,
                        std::vector<MetadataTagMemoryLayout::Field> const& fields, CTagPropertyList& list)
{
    for (MetadataTagMemoryLayout::Field const& field : fields) {
        // A property id of 0 marks a field that is not offered as an item property. For the others
        // the one id serves twice: as the item property's id and as the resource id of its
        // description.
        if (field.m_PropertyId == 0)
            continue;
        // Zeroed for each field, so that a field without a module gets an empty description and
        // not the text of the field before it.
        char description[kDescriptionBytes] = {};
        if (field.m_pModule != nullptr)
            field.m_pModule->LoadResourceString(locale, field.m_PropertyId, description, sizeof description);
        // The item name is the tag's full name, a dot and the field's name: a tag Pump with a
        // field Speed gives Pump.Speed.
        list.AddProperty(field.m_PropertyId, CTagFieldType(field.m_ElemType, field.m_ElementType),
                         fullName + "." + field.m_Name, description);
    }
}

// The tag a property path resolves to; null after logging 851 with the
// path.
CDatabaseTag const* FindPropertyLocationTag(CDatabase const& database, std::string const& path, CErrorLog& errors)
{
    CTagPropertyLocation location;
    // Two lookups have to succeed: the path must resolve to a location, and the location's id must
    // name a tag. Either miss ends in the same 851. Only the tag is kept from the location, so
    // paths to two different fields of one tag give the same answer here.
    CDatabaseTag const* const tag =
        database.FindPropertyLocation(path, location) ? database.FindTagById(static_cast<int>(location.m_TagId))
                                                      : nullptr;
    if (tag == nullptr)
        errors.LogError(g_TagDatabaseModule, MsgNotFound, path.c_str());
    return tag;
}

// Runs work on the run-time tag of the full name while the database runs
// (922, 851); work answers false when the tag keeps no data log (875).
bool WithRunTimeTag(CDatabase& database, std::string const& fullName, CErrorLog& errors,
                    std::function<bool(CBaseTag&)> const& work)
{
    CTagManager& manager = database.GetTagManager();
    // Held over the check, the lookup and the work. The task mutex is taken inside it, so the
    // order is configuration lock first, then task mutex; code that needs both has to keep to that
    // order.
    CConfigurationReadLock lock(manager.GetConfigurationLock());
    if (!CheckRunning(database, errors))
        return false;
    CBaseTag* const tag = manager.FindDriverTag(fullName);
    if (tag == nullptr)
        return Refuse(errors, MsgNotFound, fullName.c_str());
    bool done = false;
    // A tag without a task has no callbacks to keep out, so its work runs under the configuration
    // lock alone. The mutex is recursive: work may call tag methods that lock it again on this
    // thread.
    if (CDriverTask* const task = tag->GetTask()) {
        std::lock_guard<std::recursive_mutex> taskLock(task->GetTaskMutex());
        done = work(*tag);
    } else {
        done = work(*tag);
    }
    // Any false from work is logged as a missing data log, so work that can fail for another
    // reason does not fit this helper as it is.
    if (!done)
        errors.LogError(g_TagDatabaseModule, kMsgNoDataLog, fullName.c_str());
    // Success is judged by the error count, as in the queries below. The count includes what the
    // log held on entry, so a caller has to pass an empty log for the result to speak of this call
    // alone.
    return errors.GetErrorCount() == 0;
}

} // namespace

// Two passes over the same children put the folders before the tags and keep the order within each
// group. Children A (tag), B (folder), C (tag), D (folder) are listed as B, D, A, C.
bool CDatabase::ListTag(std::string const& folderName, CTagList& list, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTagFolder* const folder = FindFolder(folderName, errors);
    if (folder == nullptr)
        return false;
    std::vector<CDatabaseTag*> const children = ChildrenOf(*folder);
    for (bool const folders : {true, false})
        for (CDatabaseTag const* child : children)
            if (child->IsFolder() == folders)
                AddToList(*child, list);
    return errors.GetErrorCount() == 0;
}

bool CDatabase::ListTagsOfType(std::string const& folderName, CZVTagReferenceFilter const& filter, CTagList& list,
                               CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTagFolder* const folder = FindFolder(folderName, errors);
    if (folder == nullptr)
        return false;
    // Resolved before the children are fetched: an unknown type name is refused with 879 and
    // leaves the list untouched.
    MetadataTagType const* const type = FindTagTypeOrLog(GetDriverManager(), filter.GetTagTypeName(), errors);
    if (type == nullptr)
        return false;
    unsigned int const features = filter.GetFeatureFlags();
    std::vector<CDatabaseTag*> const children = ChildrenOf(*folder);
    // Folders to browse into: those that hold a tag that would be listed.
    for (CDatabaseTag const* child : children)
        if (child->IsFolder() && child->ContainsTagOfType(type) && child->ContainsTagWithFeatures(features))
            AddToList(*child, list);
    // The tags themselves; folders only when folders are asked for.
    bool const folderType = type->IsTypeOf(g_Folder);
    // Comparing IsFolder with folderType lets only one kind of child through. For a type that is
    // not a folder type, folderType is false and folders are passed over here, whatever their own
    // type; they can still be listed by the browsing pass above.
    for (CDatabaseTag const* child : children)
        if (child->IsFolder() == folderType && child->IsTypeOfTagWithFeatures(type, features))
            AddToList(*child, list);
    return errors.GetErrorCount() == 0;
}

bool CDatabase::GetTagCount(std::string const& typeName, unsigned& count, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    // Cleared before the type is looked up, so a refused call leaves 0 and not the caller's old
    // number.
    count = 0;
    MetadataTagType const* const type = FindTagTypeOrLog(GetDriverManager(), typeName, errors);
    if (type == nullptr)
        return false;
    // The id index spans the whole tree, so no recursion through folders is needed. Folders have
    // ids as well, so a folder type can be counted in the same way.
    for (auto const& [id, tag] : m_TagIds)
        if (tag->IsTypeOfTag(type))
            ++count;
    return errors.GetErrorCount() == 0;
}

bool CDatabase::FindTagReferences(std::string const& fullName, CTagCrossReferenceList& references, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    // Nothing can refer to the root: an empty name means no reference.
    if (tag == this)
        return true;
    // Searches for the full name the tag itself reports, not for the caller's text. The visitor
    // puts what it finds into references while the walk below goes through the whole database.
    DatabaseTagOperationFindReferences find(tag->GetFullName(), references);
    ForEachDriverTag(find, false);
    return errors.GetErrorCount() == 0;
}

// --- OPC item properties -----------------------------------------------------

bool CDatabase::QueryTagProperties(CClientAccessContext const& context, std::string const& path,
                                   CTagPropertyList& list, CErrorLog& errors)
{
    // The list is built in four groups: the fixed properties, the data block's fields, the tag
    // functions and the configuration block's fields. The lock covers them all, so they describe
    // one state of the tag.
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* const tag = FindPropertyLocationTag(*this, path, errors);
    if (tag == nullptr)
        return false;
    CZVLocale const& locale = context.GetClientLocale();
    std::string const fullName = tag->GetFullName();
    for (unsigned id : kFixedItemProperties) {
        CTagFieldType type;
        std::string name;
        std::string description;
        // A fixed property the tag has no metadata for is left out without an error. Those it has
        // are entered with an empty item name; the name the tag returned is not used.
        if (tag->OPCGetPropertyMetadata(locale, id, type, name, description))
            list.AddProperty(id, type, std::string(), description);
    }
    CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
    // A tag without a data layout simply adds nothing here; the same holds for the configuration
    // layout below.
    if (MetadataTagDataLayout const* data = block.GetDataLayout())
        AddFieldProperties(locale, fullName, data->GetFields(), list);
    // Goes from the tag's own type up through its base classes, so functions declared by a base
    // are listed after those of the derived type. A base that is not a tag type is stepped over
    // rather than ending the walk, as tag types may follow it.
    for (CZVObjectType const* type = tag->GetMetadataTagType(); type != nullptr; type = type->GetBaseClass()) {
        auto const* tagType = dynamic_cast<MetadataTagType const*>(type);
        if (tagType == nullptr)
            continue;
        for (CMetadataTagFunction const* function : tagType->GetTagFunctions())
            list.AddProperty(function->GetId(), CTagFieldType(function->GetValueType()),
                             fullName + "." + function->GetName(), function->GetDescription(locale));
    }
    if (MetadataTagMemoryLayout const* configuration = block.GetConfigurationLayout())
        AddFieldProperties(locale, fullName, configuration->GetFields(), list);
    return errors.GetErrorCount() == 0;
}

bool CDatabase::GetTagProperties(std::string const& path, unsigned count, unsigned const* ids, CValue* values,
                                 CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* const tag = FindPropertyLocationTag(*this, path, errors);
    if (tag == nullptr)
        return false;
    // The arrays run in parallel: values[i] answers ids[i], and both must have room for count
    // entries. With a count of 0 the call only tells whether the path resolves.
    for (unsigned i = 0; i < count; ++i)
        tag->OPCGetPropertyValue(ids[i], values[i]);
    return errors.GetErrorCount() == 0;
}

bool CDatabase::LookupTagProperties(std::string const& path, unsigned count, unsigned const* ids,
                                    std::string* names, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* const tag = FindPropertyLocationTag(*this, path, errors);
    if (tag == nullptr)
        return false;
    // Same parallel arrays as in GetTagProperties, here with names[i] for ids[i].
    for (unsigned i = 0; i < count; ++i)
        tag->OPCLookupPropertyName(ids[i], names[i]);
    return errors.GetErrorCount() == 0;
}

bool CDatabase::GetTagPropertiesEx(CClientAccessContext const& context, std::string const& fullName,
                                   bool withValues, unsigned count, unsigned const* ids, CTagPropertyList& list,
                                   CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    // Takes the full name of a tag, not a property path as the queries above do.
    CDatabaseTag const* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        // Declared inside the loop, so nothing from one id can carry over into the entry of the
        // next.
        CTagFieldType type;
        std::string name;
        std::string description;
        if (!tag->OPCGetPropertyMetadata(context.GetClientLocale(), ids[i], type, name, description)) {
            // An unknown id still gets its entry, so the list has one entry per requested id, in
            // request order. If the tag lacks the second of three ids, the list holds a property,
            // an invalid entry and a property, and the call still succeeds.
            list.AddInvalidProperty(ids[i]);
            continue;
        }
        // Without values the tag's value is not read at all.
        if (!withValues) {
            list.AddProperty(ids[i], type, name, description);
            continue;
        }
        CValue value;
        tag->OPCGetPropertyValue(ids[i], value);
        list.AddProperty(ids[i], type, name, description, value);
    }
    return errors.GetErrorCount() == 0;
}

// --- run-time tags: status and data log ----------------------------------------

bool CDatabase::GetTagStatus(CDataFormatSettings const* settings, std::string const& fullName,
                             CTagStatusReport& report, CErrorLog& errors)
{
    // The kit's run-time tags fill their reports without the client's
    // formats.
    (void)settings;
    return WithRunTimeTag(*this, fullName, errors, [&](CBaseTag& tag) {
        // The tag's own lines have to come first, because AddTagFileLoadProblems compares the
        // stored files' problems with what the report already says.
        tag.GetTagStatusReport(report);
        AddTagFileLoadProblems(fullName, report);
        // A status report needs no data log, so this answers true and 875 is never logged for it.
        return true;
    });
}

// Called from GetTagStatus under the locks WithRunTimeTag holds. It works on the configured tag of
// that name, as the files belong to it and not to the run-time tag.
void CDatabase::AddTagFileLoadProblems(std::string const& fullName, CTagStatusReport& report)
{
    // Whatever the tag's kind: a stored file it goes without is an error of
    // its configuration, said once (a tag that builds the file may say it
    // already, perhaps cut short).
    CDatabaseTag const* const tag = FindTagByFullName(fullName);
    TagFileCollection const* const files = tag != nullptr ? tag->GetTagFiles() : nullptr;
    if (files == nullptr)
        return;
    for (TagFile const* file : files->GetTagFiles()) {
        std::string const& problem = file->GetLoadProblem();
        if (problem.empty())
            continue;
        bool said = false;
        // A problem counts as said when an error line equals it or is its beginning: "File a.bin"
        // covers "File a.bin is damaged". A line longer than the problem does not match. Empty
        // lines are excluded, since an empty text begins every problem. The lines are read anew
        // for each file, so two files with the same problem give one line.
        for (CTagStatusReport::StatusLine const& line : report.GetLines())
            said = said || (line.m_Label == "Error" && !line.m_Value.empty() &&
                            problem.compare(0, line.m_Value.size(), line.m_Value) == 0);
        if (!said)
            report.AddZVString("Error", CTagStatusReport::StatusColour_Error, CTagStatusReport::StatusLineHint_Normal,
                               problem);
    }
}

bool CDatabase::TagDataLogGetSummary(std::string const& fullName, std::string& summary, unsigned& count,
                                     CErrorLog& errors)
{
    return WithRunTimeTag(*this, fullName, errors, [&](CBaseTag& tag) {
        uint32_t last = 0;
        bool const kept = tag.TagDataLogGetSummary(summary, last);
        // Set whether or not the tag keeps a log; without one it is 0 unless the tag wrote
        // something else. If the tag is not found, count is left as the caller had it.
        count = last;
        return kept;
    });
}

bool CDatabase::TagDataLogGetUpdates(std::string const& fullName, unsigned after, CTagDataLog& log,
                                     CErrorLog& errors)
{
    // False is logged as 875, so a tag that keeps a log but has nothing newer than after has to
    // answer true.
    return WithRunTimeTag(*this, fullName, errors, [&](CBaseTag& tag) { return tag.TagDataLogGetUpdates(after, log); });
}

bool CDatabase::TagDataLogRetrieveAll(std::string const& fullName, TagLogFiles& files, CErrorLog& errors)
{
    // The files are gathered under the task's mutex, so the task's callbacks wait for as long as
    // that takes.
    return WithRunTimeTag(*this, fullName, errors, [&](CBaseTag& tag) { return tag.TagDataLogRetrieveAll(files); });
}

// --- user-defined data tables --------------------------------------------------

bool CDatabase::GetTagDatabaseTableMetadata(std::string const& fullName, DatabaseTableMetadata& metadata,
                                            CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    UserDefinedDataTable const* const table = tag->GetUserDefinedDataTable();
    if (table == nullptr)
        return Refuse(errors, kMsgNotADataTable, fullName.c_str());
    // The configuration lock is only a read lock here and does not keep other readers from the
    // table, so the copy is made under the table's own lock. On every refusal above, metadata is
    // left as it was.
    UserDefinedDataTableLock tableLock(*table);
    metadata = table->GetMetadata();
    return errors.GetErrorCount() == 0;
}

bool CDatabase::SetTagDatabaseTableMetadata(CClientAccessContext const& context, std::string const& fullName,
                                            DatabaseTableMetadata const& metadata, CErrorLog& errors)
{
    // The pointer carries the lock and the answer in one: null means the change is refused,
    // otherwise the write lock is held until return.
    std::unique_ptr<CConfigurationWriteLock> const lock = LockWhileRunning(*this, errors);
    if (lock == nullptr)
        return false;
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    // Write access is judged for this tag, so the tag has to be found first. It is checked before
    // the table is looked at: a client without access gets that refusal and not 857.
    if (tag == nullptr || !CheckWriteAccess(context, *tag, errors))
        return false;
    UserDefinedDataTable* const table = tag->GetUserDefinedDataTable();
    if (table == nullptr)
        return Refuse(errors, kMsgNotADataTable, fullName.c_str());
    // Compared before SetNewMetadata, as afterwards the table may already hold the new metadata
    // and the difference would be lost.
    bool const changed = !(table->GetMetadata() == metadata);
    DatabaseTableMetadata::ChangeSummary summary;
    // Metadata equal to the present one ends here as a success, with no notice to the data source
    // and no tracking entry. A refusal ends here too, and the errors it logged make the result
    // false.
    if (!table->SetNewMetadata(metadata, summary, errors) || !changed)
        return errors.GetErrorCount() == 0;
    // The source knows the table by its tag's id, the same id ForgetDataTableId uses to take it
    // out again. There may be no source, and then only the table itself changes.
    if (m_pDataTableSource != nullptr)
        m_pDataTableSource->ProcessDataTableNewMetadata(static_cast<uint32_t>(tag->GetHostObjectId()), table);
    // Comes last, so only a change that was accepted is tracked. Two columns added and one deleted
    // are recorded as 2, 0, 1.
    tag->LogConfigurationTrackingEvent(context, kMsgDataTableModified, static_cast<int>(summary.m_Added),
                                       static_cast<int>(summary.m_Changed), static_cast<int>(summary.m_Deleted));
    return errors.GetErrorCount() == 0;
}
