/*
 * Builds, searches, checks and transfers an ordered list of column descriptions. The add methods
 * append copies, so a column's index is the order in which it was added, while LoadColumnList
 * replaces the whole content. SaveColumnList and LoadColumnList must agree field by field, with
 * the link version deciding whether three table name strings are present. SaveColumnList follows
 * the table pointers for older versions, so those tables must still exist then.
 */
#include "SqlColumnList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OutputLog.h"
#include "SqlIdentifier.h"
#include "TableMetadata.h"
#include "InputBytesLeft.h"

#include <map>

void CSqlColumnList::AddColumn(SqlColumn const* column)
{
    // The copy keeps the source's table pointer; the source must not be null.
    m_Columns.push_back(*column);
}

void CSqlColumnList::AddColumn(SqlColumn const* column, std::string const& label)
{
    m_Columns.push_back(*column);
    // Only the stored copy is relabelled; the caller's column keeps its label.
    m_Columns.back().m_Label = label;
}

void CSqlColumnList::AddColumn(CSqlValueType const& type, bool flag, std::string const& label)
{
    m_Columns.emplace_back(nullptr, type, flag ? 1 : 0, label, std::string(), std::string());
}

void CSqlColumnList::AddColumn(TableMetadata const* table, char const* name, CSqlValueType const& type, int flags)
{
    // A null name becomes an empty one, since a std::string must not be built from a null pointer.
    m_Columns.emplace_back(table, type, flags, std::string(), std::string(name != nullptr ? name : ""),
                           std::string());
}

void CSqlColumnList::AddColumn(TableMetadata const* table, std::string const& name, CSqlValueType const& type,
                               int flags)
{
    m_Columns.emplace_back(table, type, flags, std::string(), name, std::string());
}

void CSqlColumnList::AddColumn(TableMetadata const* table, std::string const& name, char const* description,
                               unsigned int length, CSqlValueType const& type, int flags)
{
    m_Columns.emplace_back(table, type, flags, std::string(), name,
                           description != nullptr ? std::string(description, length) : std::string());
}

void CSqlColumnList::AddColumn(TableMetadata const* table, std::string const& name, std::string const& description,
                               CSqlValueType const& type, int flags)
{
    m_Columns.emplace_back(table, type, flags, std::string(), name, description);
}

void CSqlColumnList::AddColumnList(CSqlColumnList const& other)
{
    m_Columns.insert(m_Columns.end(), other.m_Columns.begin(), other.m_Columns.end());
}

SqlColumn const* CSqlColumnList::GetColumn(unsigned int index) const
{
    // The pointer leads into the vector, so adding or clearing columns can invalidate it.
    return index < m_Columns.size() ? &m_Columns[index] : nullptr;
}

SqlColumn* CSqlColumnList::GetColumn(unsigned int index)
{
    return index < m_Columns.size() ? &m_Columns[index] : nullptr;
}

bool CSqlColumnList::FindColumn(CSqlIdentifier const& name, unsigned int& index, bool& byLabel) const
{
    for (unsigned int i = 0; i < m_Columns.size(); ++i) {
        SqlColumn const& column = m_Columns[i];
        // Both tests run on one column before the next is tried. With column 0 named a and
        // labelled b, and column 1 named b, a search for b gives index 0 with byLabel true.
        if (name.IsEqualTo(column.m_Name)) {
            index = i;
            byLabel = false;
            return true;
        }
        if (name.IsEqualTo(column.m_Label)) {
            index = i;
            byLabel = true;
            return true;
        }
    }
    return false;
}

bool CSqlColumnList::ValidateSchemaInformation(std::string const& tableName, COutputLog& log) const
{
    std::map<std::string, unsigned int> first;
    bool valid = true;
    for (unsigned int i = 0; i < m_Columns.size(); ++i) {
        auto const inserted = first.emplace(m_Columns[i].m_Name, i);
        // A failed emplace keeps the earlier entry, so a name at indexes 0, 2 and 5 is reported
        // twice, each time against 0.
        if (!inserted.second) {
            log.PrintError("Table '%s', Column #%d '%s' duplicated at index #%d", tableName.c_str(),
                           static_cast<int>(inserted.first->second), m_Columns[i].m_Name.c_str(), static_cast<int>(i));
            valid = false;
        }
    }
    return valid;
}

void CSqlColumnList::SaveColumnList(CBinaryOutput& out, unsigned short version) const
{
    out << static_cast<unsigned int>(m_Columns.size());
    for (SqlColumn const& column : m_Columns) {
        column.Save(out);
        out << static_cast<int>(column.m_Flags) << column.m_Label;
        if (version < NoTableNamesVersion) {
            // Computed columns have no table, but older readers still expect three strings.
            if (column.m_pTable != nullptr)
                out << column.m_pTable->m_Catalog << column.m_pTable->m_TableName << column.m_pTable->m_Schema;
            else
                out << std::string() << std::string() << std::string();
        }
        out << column.m_Name << column.m_Description;
    }
}

void CSqlColumnList::LoadColumnList(CBinaryInput& in, TableMetadata const* table, unsigned short version)
{
    m_Columns.clear();
    unsigned int count = 0;
    in >> count;
    // A type record (8 bytes), the flags (4) and at least one length byte
    // per string.
    unsigned const minimumBytes = 8 + 4 + 3 + (version < NoTableNamesVersion ? 3 : 0);
    // Checked before reserve, so a damaged count throws instead of asking for a huge allocation.
    // The minimum is 15 bytes per column from version 10 on and 18 before.
    RequireInputEntries(in, count, minimumBytes, "too many columns");
    m_Columns.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        SqlColumn column;
        column.Load(in);
        int flags = 0;
        in >> flags >> column.m_Label;
        if (version < NoTableNamesVersion) {
            // Read only to step over them; the table comes from the argument.
            std::string dropped;
            in >> dropped >> dropped >> dropped;
        }
        in >> column.m_Name >> column.m_Description;
        column.m_Flags = flags;
        column.m_pTable = table;
        m_Columns.push_back(std::move(column));
    }
}
