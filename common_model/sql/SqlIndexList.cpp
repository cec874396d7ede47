/*
 * Holds a table's indexes in the order they were added or loaded; an index is known by its
 * position in that order. The AddIndex overloads pack their columns into an array and share Add,
 * which checks neither names nor column positions. ValidateSchemaInformation makes those checks
 * afterwards, once the table's column count is known. Saving and loading keep the order, so
 * positions survive the round trip.
 */
#include "SqlIndexList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OutputLog.h"
#include "InputBytesLeft.h"

#include <map>
#include <stdexcept>

void CSqlIndexList::Add(char const* name, bool unique, uint8_t count, unsigned short const* columns)
{
    SqlIndex index;
    index.m_Name = name != nullptr ? name : "";
    index.m_bUnique = unique;
    index.m_ColumnCount = count;
    // The count must not exceed SqlIndex::MaxColumns, as the loop writes straight into the fixed
    // array; the overloads pass 1 to 3. Unused entries stay 0.
    for (uint8_t i = 0; i < count; ++i)
        index.m_Columns[i] = columns[i];
    m_Indexes.push_back(std::move(index));
}

void CSqlIndexList::AddIndex(char const* name, bool unique, unsigned short column)
{
    unsigned short const columns[] = {column};
    Add(name, unique, 1, columns);
}

void CSqlIndexList::AddIndex(char const* name, bool unique, unsigned short column1, unsigned short column2)
{
    unsigned short const columns[] = {column1, column2};
    Add(name, unique, 2, columns);
}

void CSqlIndexList::AddIndex(char const* name, bool unique, unsigned short column1, unsigned short column2,
                             unsigned short column3)
{
    unsigned short const columns[] = {column1, column2, column3};
    Add(name, unique, 3, columns);
}

SqlIndex const* CSqlIndexList::GetIndex(unsigned int position) const
{
    // The pointer leads into the vector, so it must not be kept across a call that adds, clears or
    // loads indexes.
    return position < m_Indexes.size() ? &m_Indexes[position] : nullptr;
}

bool CSqlIndexList::FindBestIndexForColumn(unsigned int column, unsigned int& position) const
{
    for (unsigned int i = 0; i < m_Indexes.size(); ++i) {
        SqlIndex const& index = m_Indexes[i];
        // An index over several columns is passed over even when the column comes first in its
        // key, and uniqueness plays no part. With keys (2,5), (2) and (2), column 2 gives position
        // 1.
        if (index.m_ColumnCount == 1 && index.m_Columns[0] == column) {
            position = i;
            return true;
        }
    }
    position = 0xFFFFFFFFu;
    return false;
}

bool CSqlIndexList::ValidateSchemaInformation(std::string const& tableName, unsigned int columnCount,
                                              COutputLog& log) const
{
    std::map<std::string, unsigned int> first;
    bool valid = true;
    for (unsigned int i = 0; i < m_Indexes.size(); ++i) {
        SqlIndex const& index = m_Indexes[i];
        // emplace leaves an existing entry alone, so every repeat is reported against the first
        // holder of the name. Names A, B, A, A log index 0 as duplicated at 2 and again at 3.
        // Names differing in case count as different.
        auto const inserted = first.emplace(index.m_Name, i);
        if (!inserted.second) {
            log.PrintError("Table '%s', Index #%d '%s' duplicated at index #%d", tableName.c_str(),
                           static_cast<int>(inserted.first->second), index.m_Name.c_str(), static_cast<int>(i));
            valid = false;
            continue;
        }
        // The second bound keeps the loop inside the array, because the column count is a public
        // field that can hold more than 4.
        for (unsigned int k = 0; k < index.m_ColumnCount && k < SqlIndex::MaxColumns; ++k) {
            // Positions start at 0, so with 3 columns 2 is the last valid one and 3 is logged.
            if (index.m_Columns[k] >= columnCount) {
                log.PrintError("Table '%s', Index #%d '%s', Column #%d index %d is not valid", tableName.c_str(),
                               static_cast<int>(i), index.m_Name.c_str(), static_cast<int>(k),
                               static_cast<int>(index.m_Columns[k]));
                valid = false;
            }
        }
    }
    return valid;
}

void CSqlIndexList::SaveIndexList(CBinaryOutput& out, unsigned short /*version*/) const
{
    out << static_cast<unsigned short>(m_Indexes.size());
    for (SqlIndex const& index : m_Indexes) {
        // The capped count is both written and used for the loop, so the number in the record
        // matches the columns that follow it.
        uint8_t const count = index.m_ColumnCount <= SqlIndex::MaxColumns ? index.m_ColumnCount : SqlIndex::MaxColumns;
        out << index.m_Name << index.m_bUnique << static_cast<unsigned char>(count);
        for (uint8_t k = 0; k < count; ++k)
            out << static_cast<unsigned short>(index.m_Columns[k]);
    }
}

void CSqlIndexList::LoadIndexList(CBinaryInput& in, TableMetadata const* /*table*/, unsigned short /*version*/)
{
    m_Indexes.clear();
    unsigned short count = 0;
    in >> count;
    // A name (at least its length byte), the unique flag and the column count.
    RequireInputEntries(in, count, 3, "too many indexes");
    // Memory is reserved only after the count has been checked against the input, so a damaged
    // count cannot demand space for entries that are not there.
    m_Indexes.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        SqlIndex index;
        unsigned char columns = 0;
        in >> index.m_Name >> index.m_bUnique >> columns;
        // The model holds four key columns; a longer key cannot be kept
        // without losing its meaning, so the record is refused.
        if (columns > SqlIndex::MaxColumns)
            throw std::length_error("too many index columns");
        index.m_ColumnCount = columns;
        for (unsigned char k = 0; k < columns; ++k)
            in >> index.m_Columns[k];
        // An index joins the list only once it is completely read. If a later one throws, the list
        // keeps those before it, while the former content is already gone.
        m_Indexes.push_back(std::move(index));
    }
}
