// What one tag writes into and reads from the binary streams of the tag
// database: its record in the configuration file, the hierarchy record a
// main server sends its standby, and the records of changed configuration
// and changed run-time data.
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagEditing.h"
#include "DatabaseTagFolder.h"
#include "DatabaseTagVisitors.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DriverManager.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "InputBytesLeft.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "TagFileCollection.h"
#include "TagName.h"
#include "Value.h"
#include "ZVObjPropertyType.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kEndOfFields = 0xFFFFFFFF;
constexpr char kFolderRecord[] = "Folder";
constexpr char kTemplateFolderRecord[] = "Template_Folder";

// A value of the stream; a type code the value does not know leaves the
// stream at an unknown position, so it ends the read like short data.
void ReadValue(unsigned short linkVersion, CBinaryInput& in, CValue& value)
{
    if (!value.LoadValue(linkVersion, in))
        throw std::runtime_error("invalid value");
}

// The value converted to the property's type and set; a value that does
// not convert, or that the property refuses, is dropped, with the reason in
// refusal.
int SetLoadedValue(CZVProperty& property, CValue const& value, std::string& refusal)
{
    CErrorLogToString errors;
    CValue converted;
    int const result = property.ConvertValue(ErrorLocationNull(), value, converted, errors)
                           ? property.SetPropertyValue(converted, errors)
                           : static_cast<int>(CZVObject::SetRejected);
    refusal = errors.GetErrorLog();
    while (!refusal.empty() && refusal.back() == '\n')
        refusal.pop_back();
    return result;
}

int SetLoadedValue(CZVProperty& property, CValue const& value)
{
    std::string refusal;
    return SetLoadedValue(property, value, refusal);
}

// A u32 count followed by that many property names.
void ReadNames(CBinaryInput& in, std::set<std::string>* names)
{
    uint32_t count = 0;
    in >> count;
    RequireInputEntries(in, count, 1, "property name count");
    std::string name;
    for (uint32_t i = 0; i < count; ++i) {
        in.ReadWString(CDatabaseTag::kMaximumTypeNameLength, name);
        if (names != nullptr)
            names->insert(name);
    }
}

void WriteNames(std::set<std::string> const& names, CBinaryOutput& out)
{
    out << static_cast<uint32_t>(names.size());
    for (std::string const& name : names)
        out << name;
}

void ReadFileRecordEnd(CBinaryInput& in)
{
    std::string end;
    in.ReadWString(0, end);
}

} // namespace

void CDatabaseTag::SaveProperties(unsigned int version, CBinaryOutput& out) const
{
    if (version > kLocalPropertiesVersion)
        WriteNames(m_LocalProperties, out);
    for (auto const& [name, property] : GetProperties()) {
        CValue value;
        if (!IsValueToSave(*property, version, value))
            continue;
        out << property->GetName();
        value.SaveValue(kPropertyLinkVersion, out);
    }
    out << std::string();
}

void CDatabaseTag::LoadProperties(unsigned int version, CBinaryInput& in)
{
    if (version > kLocalPropertiesVersion) {
        m_LocalProperties.clear();
        ReadNames(in, &m_LocalProperties);
        if (!m_LocalProperties.empty())
            m_LocalPropertiesModifiedState.SetModified();
    }
    std::string name;
    in.ReadWString(kMaximumTypeNameLength, name);
    while (!name.empty()) {
        CValue value;
        ReadValue(kPropertyLinkVersion, in, value);
        // No-save properties (the name among them) are the tree's own and
        // never come from a file.
        CZVProperty* property = FindProperty(version, name);
        std::string refusal;
        // A value the property no longer takes (a NaN limit saved before
        // limits had to be finite) leaves the property as it was: said in
        // the log, as the start goes on.
        if (property != nullptr && !property->GetPropertyType()->NoSave() &&
            SetLoadedValue(*property, value, refusal) == CZVObject::SetRejected && m_pDatabase != nullptr &&
            m_pDatabase->GetOutputLog() != nullptr)
            m_pDatabase->GetOutputLog()->PrintWarning("Tag '%s', the saved value of property '%s' is not taken: %s",
                                                      GetName().c_str(), name.c_str(), refusal.c_str());
        in.ReadWString(kMaximumTypeNameLength, name);
    }
}

void CDatabaseTag::SkipProperties(unsigned int version, CBinaryInput& in)
{
    if (version > kLocalPropertiesVersion)
        ReadNames(in, nullptr);
    std::string name;
    in.ReadWString(kMaximumTypeNameLength, name);
    while (!name.empty()) {
        CValue value;
        ReadValue(kPropertyLinkVersion, in, value);
        in.ReadWString(kMaximumTypeNameLength, name);
    }
}

void CDatabaseTag::SaveTag(unsigned int version, CBinaryOutput& out) const
{
    out << GetMetadataTagType()->GetTypeName() << GetName();
    SaveProperties(version, out);
}

void CDatabaseTag::SaveTagHierarchy(unsigned short, CBinaryOutput& out) const
{
    out << GetMetadataTagType()->GetTypeName() << GetName() << GetHostObjectId();
}

void CDatabaseTagFolder::SaveTag(unsigned int version, CBinaryOutput& out) const
{
    out << std::string(m_bTemplate ? kTemplateFolderRecord : kFolderRecord) << GetName();
    SaveProperties(version, out);
    SaveContents(version, out);
}

void CDatabaseTagFolder::SaveContents(unsigned int version, CBinaryOutput& out) const
{
    out << static_cast<uint32_t>(m_Children.size());
    for (auto const& [name, child] : m_Children)
        child->SaveTag(version, out);
}

void CDatabaseTagFolder::SaveTagHierarchy(unsigned short linkVersion, CBinaryOutput& out) const
{
    out << g_Folder.GetTypeName() << GetName() << GetHostObjectId() << m_bTemplate;
    CValue linked;
    if (m_pLinkedFolderProperty != nullptr)
        m_pLinkedFolderProperty->GetValue(linked);
    else
        linked = CValue(ET_WSTRING);
    linked.SaveValue(linkVersion, out);
    out << static_cast<uint32_t>(m_Children.size());
    for (auto const& [name, child] : m_Children)
        child->SaveTagHierarchy(linkVersion, out);
}

void CDatabaseTagFolder::CheckLoadedName(std::string const& name) const
{
    if (TagName::CheckName(name) != 0)
        throw std::runtime_error("invalid tag name");
    if (FindTag(name) != nullptr)
        throw std::runtime_error("duplicate tag name");
    if (!TagName::FullNameFits(GetFullNameLengthOfThisFolder(), name))
        throw std::runtime_error("full tag name too long");
}

void CDatabaseTagFolder::LoadContents(unsigned int version, CBinaryInput& in)
{
    CDatabase* const database = GetDatabase();
    uint32_t count = 0;
    in >> count;
    // Type, name and the end of the properties take a byte each, the
    // local-property count four more.
    RequireInputEntries(in, count, version > kLocalPropertiesVersion ? 7 : 3, "tag count");
    for (uint32_t i = 0; i < count; ++i) {
        std::string type;
        std::string name;
        in.ReadWString(kMaximumTypeNameLength, type);
        in.ReadWString(TagName::kMaximumFullNameLength, name);
        bool const isTemplate = type == kTemplateFolderRecord;
        if (isTemplate || type == kFolderRecord) {
            CheckLoadedName(name);
            auto folder = std::make_unique<CDatabaseTagFolder>(database, this);
            folder->PopulateDynamicFieldList(&g_Folder);
            folder->m_bTemplate = isTemplate;
            folder->SetName(name);
            CDatabaseTagFolder* const loaded = folder.get();
            database->AllocateObjectId(loaded);
            // In the tree before its records are read, so that a failure
            // further on leaves nothing outside it.
            AddChild(std::move(folder));
            loaded->LoadProperties(version, in);
            loaded->LoadContents(version, in);
            continue;
        }
        // Folders and the root come only as folder records.
        MetadataTagType const* tagType = database->GetDriverManager().FindCreatableTagType(type);
        if (tagType == nullptr || tagType->IsTypeOf(g_Folder)) {
            // A type no loaded plug-in registers: the loader reports it, so
            // that a configuration missing these tags is never taken for
            // the whole one.
            if (tagType == nullptr)
                database->NoteMissingTagType(type);
            SkipProperties(version, in);
            continue;
        }
        CheckLoadedName(name);
        auto tag = std::make_unique<CDatabaseTagDriver>(tagType, database, this);
        tag->SetName(name);
        tag->SetObjectType(tagType);
        CDatabaseTagDriver* const loaded = tag.get();
        database->AllocateObjectId(loaded);
        AddChild(std::move(tag));
        loaded->LoadProperties(version, in);
    }
}

namespace {

class DatabaseTagOperationDropDataTable : public DatabaseTagOperation {
public:
    explicit DatabaseTagOperationDropDataTable(COutputLog& log) : m_Log(log) {}
    void DoOperation(CDatabaseTag* tag, bool) override
    {
        tag->DeleteUserDefinedDataTable(m_Log);
        // Its stored files too: a tag the main makes later under the same
        // name must not start from them (here, or after a take-over).
        if (TagFileCollection* files = tag->GetTagFiles())
            files->DeletePersistedTagFiles(m_Log, "as the main holds no such tag");
    }

private:
    COutputLog& m_Log;
};

} // namespace

void CDatabaseTagFolder::DropDataTablesOfSubTree(CDatabase& database, CDatabaseTag& tag)
{
    COutputLogNull quiet;
    COutputLog& log = database.GetOutputLog() != nullptr ? *database.GetOutputLog() : quiet;
    DatabaseTagOperationDropDataTable drop(log);
    tag.ForEachDriverTag(drop, false);
}

void CDatabaseTagFolder::ForgetDataTableId(CDatabase& database, CDatabaseTag& tag)
{
    if (tag.GetUserDefinedDataTable() != nullptr && database.GetDataTableSource() != nullptr)
        database.GetDataTableSource()->ProcessDataTableDeletion(static_cast<uint32_t>(tag.GetHostObjectId()));
}

void CDatabaseTagFolder::MergeTagHierarchy(unsigned short linkVersion, CBinaryInput& in)
{
    CDatabase* const database = GetDatabase();
    Children merged;
    // What is merged so far goes back into the folder when a record is bad,
    // so that every tag stays in the tree.
    auto restore = [&] {
        for (auto& [name, child] : merged)
            m_Children.emplace(name, std::move(child));
        merged.clear();
    };
    try {
        uint32_t count = 0;
        in >> count;
        RequireInputEntries(in, count, 6, "tag count");
        for (uint32_t i = 0; i < count; ++i) {
            std::string type;
            std::string name;
            int id = 0;
            in.ReadWString(kMaximumTypeNameLength, type);
            in.ReadWString(TagName::kMaximumFullNameLength, name);
            in >> id;
            if (TagName::CheckName(name) != 0 || merged.count(name) != 0 ||
                !TagName::FullNameFits(GetFullNameLengthOfThisFolder(), name))
                throw std::runtime_error("invalid tag name");
            bool const isFolder = type == g_Folder.GetTypeName();
            std::unique_ptr<CDatabaseTag> tag;
            auto const found = m_Children.find(name);
            if (found != m_Children.end()) {
                CDatabaseTag& existing = *found->second;
                bool same = isFolder ? existing.IsFolder()
                                     : !existing.IsFolder() && existing.GetMetadataTagType()->GetTypeName() == type;
                // A tag the main placed here under another id was deleted
                // and made again there: the new one starts from nothing, not
                // from the old one's rows and values.
                if (same && database->MergeMatchesTagIds() && existing.GetHostObjectId() != id)
                    same = false;
                if (same) {
                    tag = std::move(found->second);
                    // Its table was known by the id it had here: its
                    // configuration, which comes next, enters it under the
                    // main's.
                    if (tag->GetHostObjectId() != id)
                        ForgetDataTableId(*database, *tag);
                } else {
                    // Its run-time tags write into the blocks that go with it.
                    DatabaseTagEditing::RemoveRunTimeTags(*database, existing);
                    DropDataTablesOfSubTree(*database, existing);
                    RemoveIdsOfSubTree(*database, existing);
                }
                m_Children.erase(found);
            }
            if (tag == nullptr) {
                if (isFolder)
                    tag = CreateNewDatabaseTagFolder(name);
                else
                    tag = CreateNewDatabaseTagDriver(type, name);
            }
            if (tag == nullptr)
                continue;
            tag->SetName(name);
            tag->SetParentFolder(this);
            if (TagFileCollection* files = tag->GetTagFiles())
                files->SetNewFullName(tag->GetFullName());
            // A new tag gets its data table (on its own file) once it has its
            // place and so its name.
            tag->SetupUserDefinedDataTable(tag->GetMetadataTagType());
            if (database->FindTagById(tag->GetHostObjectId()) == tag.get())
                database->RemoveTagId(tag->GetHostObjectId());
            database->SetObjectId(id, tag.get());
            CDatabaseTag* const placed = tag.get();
            merged.emplace(name, std::move(tag));
            if (!isFolder)
                continue;
            auto* folder = static_cast<CDatabaseTagFolder*>(placed);
            bool isTemplate = false;
            in >> isTemplate;
            folder->SetTemplateStatus(isTemplate);
            CValue linked;
            ReadValue(linkVersion, in, linked);
            if (folder->m_pLinkedFolderProperty != nullptr)
                SetLoadedValue(*folder->m_pLinkedFolderProperty, linked);
            for (CDatabaseTagFolder* linkedFolder : folder->m_LinkedFolders)
                linkedFolder->m_pLinkedTemplateFolder = nullptr;
            folder->m_LinkedFolders.clear();
            if (folder->m_pLinkedTemplateFolder != nullptr)
                folder->m_pLinkedTemplateFolder->m_LinkedFolders.erase(folder);
            folder->m_pLinkedTemplateFolder = nullptr;
            folder->MergeTagHierarchy(linkVersion, in);
        }
    } catch (...) {
        restore();
        if (database == this)
            database->RebuildTagIdIndex();
        throw;
    }
    // The tags the main server does not have go, and their run-time tags
    // before them: a run-time tag writes into its tag's data block on its
    // own task for as long as it exists.
    // Their data tables' files go with them (a renamed or moved tag's table
    // is sent whole under its new name).
    for (auto& [name, child] : m_Children) {
        DatabaseTagEditing::RemoveRunTimeTags(*database, *child);
        DropDataTablesOfSubTree(*database, *child);
        RemoveIdsOfSubTree(*database, *child);
    }
    m_Children = std::move(merged);
    if (database == this) {
        database->RebuildTagIdIndex();
        UpdateParentFolder(std::string());
    }
}

void CDatabaseTag::MainMarkForStandbyTransfer()
{
    m_LocalPropertiesModifiedState.SetModified();
    m_DynamicFieldsModifiedState.SetModified();
    // Every field, not only those changed since the last transfer: a new or
    // reset standby holds none of them yet.
    for (auto const& field : m_DynamicFields)
        field->GetModifiedState().SetModified();
    m_TagFilesModifiedState.SetModified();
    m_bDataTransfer = true;
}

bool CDatabaseTag::MainSaveConfigChangesForStandbyTransfer(unsigned int version, unsigned short linkVersion,
                                                           CBinaryOutput& out)
{
    bool const local = m_LocalPropertiesModifiedState.IsModified();
    bool const fields = m_DynamicFieldsModifiedState.IsModified();
    bool const files = m_TagFilesModifiedState.IsModified();
    if (!local && !fields && !files)
        return false;
    out << GetHostObjectId() << local;
    if (local) {
        WriteNames(m_LocalProperties, out);
        m_LocalPropertiesModifiedState.SetTransferStarted();
    }
    out << fields;
    if (fields) {
        for (auto const& field : m_DynamicFields) {
            if (!field->GetPropertyType()->IsSupportedOnVersion(version) || !field->GetModifiedState().IsModified())
                continue;
            CValue value;
            field->GetValue(value);
            out << field->GetPropertyType()->GetDescResourceId();
            value.SaveValue(linkVersion, out);
            field->GetModifiedState().SetTransferStarted();
        }
        out << kEndOfFields;
        // Marked without a field of its own: in transfer all the same, so
        // that completion settles it.
        m_DynamicFieldsModifiedState.SetTransferStarted();
    }
    out << files;
    if (files) {
        // A tag without files sends an empty list: the standby reads (or
        // skips) a list in every case.
        if (m_pTagFiles != nullptr)
            m_pTagFiles->SavePersistedTagFiles(out);
        else
            out << static_cast<uint32_t>(0);
        out << std::string();
        m_TagFilesModifiedState.SetTransferStarted();
    }
    return true;
}

void CDatabaseTag::MainCompleteStandbyConfigTransfer(bool ok)
{
    m_LocalPropertiesModifiedState.SetTransferComplete(ok);
    if (m_DynamicFieldsModifiedState.IsTransferInProgress()) {
        for (auto const& field : m_DynamicFields)
            if (field->GetModifiedState().IsTransferInProgress())
                field->GetModifiedState().SetTransferComplete(ok);
        m_DynamicFieldsModifiedState.SetTransferComplete(ok);
    }
    m_TagFilesModifiedState.SetTransferComplete(ok);
}

bool CDatabaseTag::IsConfigurationOnStandby() const
{
    return m_LocalPropertiesModifiedState.GetState() == ModifiedState::Unchanged &&
           m_DynamicFieldsModifiedState.GetState() == ModifiedState::Unchanged &&
           m_TagFilesModifiedState.GetState() == ModifiedState::Unchanged;
}

bool CDatabaseTag::MainSaveDataChangesForStandbyTransfer(unsigned short, CBinaryOutput& out)
{
    // Flagged for a whole transfer, or changed since the block was last sent.
    bool const changed = m_TagConfigurationAndData.GetData().TakeChangedForTransfer();
    if (!m_bDataTransfer && !changed)
        return false;
    m_bDataTransfer = false;
    std::vector<uint8_t> const data = m_TagConfigurationAndData.GetData().GetData();
    out << GetHostObjectId() << static_cast<uint32_t>(data.size());
    out.Write(data.data(), static_cast<unsigned>(data.size()));
    return true;
}

void CDatabaseTag::MainCompleteStandbyDataTransfer(bool ok)
{
    if (!ok)
        m_bDataTransfer = true;
}

void CDatabaseTag::ReadConfigChanges(CDatabaseTag* into, unsigned int version, unsigned short linkVersion,
                                     CBinaryInput& in)
{
    bool local = false;
    in >> local;
    if (local) {
        if (into != nullptr)
            into->m_LocalProperties.clear();
        ReadNames(in, into != nullptr ? &into->m_LocalProperties : nullptr);
    }
    bool fields = false;
    in >> fields;
    if (fields) {
        for (;;) {
            uint32_t id = 0;
            in >> id;
            if (id == kEndOfFields)
                break;
            CValue value;
            ReadValue(linkVersion, in, value);
            CZVProperty* property = into != nullptr ? into->FindPropertyById(version, id) : nullptr;
            if (property != nullptr && !property->GetPropertyType()->NoSave())
                SetLoadedValue(*property, value);
        }
        if (into != nullptr && into->m_pDatabase != nullptr) {
            try {
                into->BuildTagConfigurationAndData(kDatabaseVersion, into->m_pDatabase->GetMemoryLayoutCache());
            } catch (std::exception const&) {
                // A block that cannot be built holds no data.
                into->m_TagConfigurationAndData.AllocateData(nullptr, 0);
            }
        }
    }
    bool files = false;
    in >> files;
    if (files) {
        if (into != nullptr && into->m_pTagFiles != nullptr)
            into->m_pTagFiles->LoadPersistedTagFiles(
                in, into->m_pDatabase != nullptr ? into->m_pDatabase->GetOutputLog() : nullptr);
        else
            TagFileCollection::SkipPersistedTagFiles(in);
        ReadFileRecordEnd(in);
    }
}

bool CDatabaseTag::StandbyTransferLoadConfigChanges(unsigned int version, unsigned short linkVersion,
                                                    CBinaryInput& in)
{
    ReadConfigChanges(this, version, linkVersion, in);
    return true;
}

void CDatabaseTag::StandbyTransferSkipConfigChanges(unsigned short linkVersion, CBinaryInput& in)
{
    ReadConfigChanges(nullptr, kDatabaseVersion, linkVersion, in);
}

bool CDatabaseTag::StandbyTransferLoadDataChanges(unsigned short linkVersion, CBinaryInput& in)
{
    uint32_t length = 0;
    in >> length;
    RequireInputBytes(in, length);
    if (length != m_TagConfigurationAndData.GetDataSize()) {
        in.SkipBytes(length);
        return false;
    }
    (void)linkVersion;
    std::vector<uint8_t> data(length);
    if (length != 0)
        in.Read(data.data(), length);
    m_TagConfigurationAndData.GetData().UpdateData(data.data(), length);
    return true;
}

void CDatabaseTag::StandbyTransferSkipDataChanges(unsigned short, CBinaryInput& in)
{
    uint32_t length = 0;
    in >> length;
    RequireInputBytes(in, length);
    in.SkipBytes(length);
}
