// The user-defined data table of a "DatabaseTable" tag: made on the tag's
// file in the tag-files folder, reported to the database's data-table SQL
// source, moved with the tag's full name and dropped with the tag.
#include "Database.h"
#include "DatabaseTag.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "SqlIdentifier.h"
#include "TableMetadata.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVLocale.h"

namespace {

bool IsDataTableType(MetadataTagType const* type)
{
    return type != nullptr && type->GetTypeName() == "DatabaseTable";
}

// The table file's path: only through the tag-files folder's name mapping,
// so that no tag name can lead outside the folder, with the folders on the
// way made. None without a working folder (the mapping would lead into the
// process's folder); why (when given) says why there is none where a folder
// of tag files was asked.
bool GetDataTablePath(CDatabase* database, std::string const& fullName, CZVFilePath& path,
                      std::string* why = nullptr)
{
    if (database == nullptr || database->GetParameters().m_WorkingFolder.empty() ||
        !database->GetTagFilesFolder()->GetTagFilePath(fullName, UserDefinedDataTable::FileExtension, true, path,
                                                       why))
        return false;
    path.SetExtensionIfNotSpecified(UserDefinedDataTable::FileExtension);
    return true;
}

// True when the tag hangs in its database's tree, where its full name is
// its own. A tag made apart from the tree (as the standby's merge makes one
// before it places it) has a full name of "" or of its own subtree only,
// which would give the tables of many tags one file.
bool IsPlacedInDatabase(CDatabaseTag const& tag)
{
    CDatabaseTag const* top = &tag;
    while (top->GetParentFolder() != nullptr)
        top = top->GetParentFolder();
    return top != &tag && top == tag.GetDatabase();
}

} // namespace

void CDatabaseTag::SetupUserDefinedDataTable(MetadataTagType const* type)
{
    if (!IsDataTableType(type)) {
        // The tag is no data table any more: its table leaves SQL (its file
        // stays, as the records in it are not the type change's to drop).
        if (m_pUserDefinedDataTable != nullptr && m_pDatabase != nullptr &&
            m_pDatabase->GetDataTableSource() != nullptr)
            m_pDatabase->GetDataTableSource()->ProcessDataTableDeletion(static_cast<uint32_t>(GetHostObjectId()));
        ReleaseUserDefinedDataTable();
        return;
    }
    CZVFilePath path;
    if (m_pUserDefinedDataTable != nullptr || !IsPlacedInDatabase(*this))
        return;
    std::string why;
    if (!GetDataTablePath(m_pDatabase, GetFullName(), path, &why)) {
        // A FIFO, a device or a folder in the file's place (or a folder on
        // the way that is none) is left as it is, never read or written
        // through: the tag goes without its table, and says why.
        if (!why.empty() && m_pDatabase->GetOutputLog() != nullptr)
            m_pDatabase->GetOutputLog()->PrintError("DatabaseTable '%s': no place for its table's file: %s; the "
                                                    "table is not served until it is restored",
                                                    GetFullName().c_str(), why.c_str());
        return;
    }
    m_pUserDefinedDataTable = new UserDefinedDataTable(m_pDatabase->GetFileSystem());
    m_pUserDefinedDataTable->AddRef();
    // Its log lines name the tag (also those of its load, before the tag's
    // SQL name is known).
    m_pUserDefinedDataTable->SetTableNameForDiagnosticLog(GetFullName());
    m_pUserDefinedDataTable->InitialiseDataTable(path, m_pDatabase->GetOutputLog());
}

void CDatabaseTag::SetupAndConfigureUserDefinedTable()
{
    if (m_pUserDefinedDataTable == nullptr || m_pDatabase == nullptr ||
        m_pDatabase->GetDataTableSource() == nullptr)
        return;
    std::string name;
    std::string comment;
    unsigned int rowLimit = UserDefinedDataTable::DefaultRowLimit;
    GetPropertyValue(kDatabaseVersion, "SQLTableName", name);
    GetPropertyValue(kDatabaseVersion, "SQLTableComment", comment);
    GetPropertyValue(kDatabaseVersion, "RowLimit", rowLimit);
    m_pDatabase->GetDataTableSource()->ProcessDataTableConfigurationChange(
        CZVLocale(), static_cast<uint32_t>(GetHostObjectId()), name, comment, rowLimit, m_pUserDefinedDataTable);
}

void CDatabaseTag::RenameUserDefinedDataTable(COutputLog& errors)
{
    CZVFilePath path;
    if (m_pUserDefinedDataTable == nullptr || !GetDataTablePath(m_pDatabase, GetFullName(), path))
        return;
    // The file moved with the tag's other files (and the table took its
    // path then): rows and all, with nothing written.
    if (m_pDatabase->AreTagFilesMovedAhead()) {
        m_pUserDefinedDataTable->SetTableNameForDiagnosticLog(GetFullName());
        if (path.GetPath() != m_pUserDefinedDataTable->GetFilePath().GetPath())
            m_pUserDefinedDataTable->FileMovedTo(path);
        return;
    }
    if (path.GetPath() == m_pUserDefinedDataTable->GetFilePath().GetPath())
        return;
    m_pUserDefinedDataTable->SetTableNameForDiagnosticLog(GetFullName());
    // The old file is erased by the rename: the table goes to its new file
    // at once rather than at the next timer.
    m_pUserDefinedDataTable->RenameDataTable(path);
    m_pUserDefinedDataTable->FlushDataTable(&errors, nullptr);
}

void CDatabaseTag::DeleteUserDefinedDataTable(COutputLog&)
{
    if (m_pUserDefinedDataTable == nullptr)
        return;
    if (!m_pDatabase->AreTagFilesMovedAhead())
        m_pUserDefinedDataTable->DeleteDataTableFile();
    if (m_pDatabase != nullptr && m_pDatabase->GetDataTableSource() != nullptr)
        m_pDatabase->GetDataTableSource()->ProcessDataTableDeletion(static_cast<uint32_t>(GetHostObjectId()));
}

bool CDatabaseTag::ValidateUserDefinedDataTable(COutputLog& log) const
{
    SqlDataSourceCoreDatabaseTable const* const source =
        m_pDatabase != nullptr ? m_pDatabase->GetDataTableSource() : nullptr;
    if (m_pUserDefinedDataTable == nullptr || source == nullptr)
        return true;
    std::string name;
    GetPropertyValue(kDatabaseVersion, "SQLTableName", name);
    CSqlIdentifier identifier;
    COutputLogNull quiet;
    bool const valid = !name.empty() && identifier.ParseIdentifierFromString(name, quiet) &&
                       identifier.GetValue().size() <= SqlDataSourceCoreDatabaseTable::MaximumNameBytes;
    TableMetadata metadata;
    std::string const& table = valid ? identifier.GetValue() : name;
    bool const present = !table.empty() && source->FindTable(SqlDataSourceCoreDatabaseTable::SchemaName, true, table,
                                                             false, metadata, nullptr, nullptr) == 3;
    if (valid == present)
        return true;
    if (valid)
        log.PrintError("Tag %p (Id: %d, Name '%s'), is user defined data table with valid name '%s', but the table is "
                       "not present in the SQL Schema",
                       static_cast<void const*>(this), GetHostObjectId(), GetName().c_str(), name.c_str());
    else
        log.PrintError("Tag %p (Id: %d, Name '%s'), is user defined data table with invalid name '%s', but the table "
                       "is present in the SQL Schema",
                       static_cast<void const*>(this), GetHostObjectId(), GetName().c_str(), name.c_str());
    return false;
}

void CDatabaseTag::ReleaseUserDefinedDataTable()
{
    if (m_pUserDefinedDataTable == nullptr)
        return;
    m_pUserDefinedDataTable->Release();
    m_pUserDefinedDataTable = nullptr;
}
