/*
 * Keeps reference-counted sources packed at the front of a fixed array and answers name lookups by
 * asking them in slot order, so the order of adding decides which source wins. Slots below the
 * count hold a referenced source and the rest are null; the loops rely on this and test no
 * pointer. Sources leave together through Clear, which the destructor and Load also use.
 */
#include "SqlDataSourceList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "SqlDataSource.h"

#include <stdexcept>

CSqlDataSourceList::CSqlDataSourceList() : m_Sources{}, m_Count(0)
{
}

CSqlDataSourceList::~CSqlDataSourceList()
{
    Clear();
}

bool CSqlDataSourceList::AddDataSource(CSqlDataSource* source)
{
    // A null source is refused too, which keeps the slots below the count usable. A source added
    // twice takes two slots and two references.
    if (source == nullptr || m_Count >= MaxDataSources)
        return false;
    source->AddRef();
    m_Sources[m_Count++] = source;
    UpdateTimestamp();
    return true;
}

void CSqlDataSourceList::Clear()
{
    while (m_Count > 0) {
        // The slot is given up before Release, which may delete the source, so the list does not
        // count a source it no longer owns.
        --m_Count;
        CSqlDataSource* source = m_Sources[m_Count];
        m_Sources[m_Count] = nullptr;
        source->Release();
    }
}

CSqlDataSource* CSqlDataSourceList::GetDataSourceAtIndex(unsigned int index) const
{
    if (index >= m_Count)
        return nullptr;
    m_Sources[index]->AddRef();
    return m_Sources[index];
}

CSqlDataSource* CSqlDataSourceList::FindDataSourceForSchema(std::string const& schema, bool caseSensitive,
                                                            unsigned int& index) const
{
    for (index = 0; index < m_Count; ++index) {
        if (m_Sources[index]->ContainsSchema(schema, caseSensitive)) {
            m_Sources[index]->AddRef();
            return m_Sources[index];
        }
    }
    return nullptr;
}

int CSqlDataSourceList::FindTable(std::string const& schema, bool schemaCaseSensitive, std::string const& table,
                                  bool tableCaseSensitive, unsigned int& index, TableMetadata& metadata,
                                  CSqlColumnList* columns, CSqlIndexList* indexes) const
{
    for (index = 0; index < m_Count; ++index) {
        int const result = m_Sources[index]->FindTable(schema, schemaCaseSensitive, table, tableCaseSensitive,
                                                       metadata, columns, indexes);
        // A source that has the schema ends the search even without the table: if slot 0 answers 1
        // and slot 1 answers 2, the result is 2 with index 1, and slot 2 is not asked.
        if (result != 1)
            return result;
    }
    return 1;
}

int CSqlDataSourceList::FindTable(bool anySource, std::string const& table, bool caseSensitive, unsigned int& index,
                                  TableMetadata& metadata, CSqlColumnList* columns, CSqlIndexList* indexes) const
{
    for (index = 0; index < m_Count; ++index) {
        CSqlDataSource const* source = m_Sources[index];
        if (!anySource && !source->IsVisibleWithoutSchema())
            continue;
        // Only 3 ends this search; 0 and 2 both move on, so a later source can still supply the
        // table. After a full pass index equals the source count.
        if (source->FindTable(table, caseSensitive, metadata, columns, indexes) == 3)
            return 3;
    }
    return 2;
}

void CSqlDataSourceList::QuerySchemaNames(std::set<std::string>& names) const
{
    for (unsigned int i = 0; i < m_Count; ++i)
        m_Sources[i]->QuerySchemaNames(names);
}

unsigned int CSqlDataSourceList::GetTotalTableCount() const
{
    unsigned int count = 0;
    for (unsigned int i = 0; i < m_Count; ++i)
        count += m_Sources[i]->GetTableCount();
    return count;
}

void CSqlDataSourceList::UpdateTimestamp()
{
    m_LastChange.SetUTC();
}

bool CSqlDataSourceList::ValidateSchemaInformation(COutputLog& log) const
{
    bool valid = true;
    for (unsigned int i = 0; i < m_Count; ++i) {
        if (!m_Sources[i]->ValidateSchemaInformation(log))
            valid = false;
    }
    return valid;
}

void CSqlDataSourceList::Save(CBinaryOutput& out, unsigned short version) const
{
    out << m_Count;
    for (unsigned int i = 0; i < m_Count; ++i)
        m_Sources[i]->Save(out, version);
}

void CSqlDataSourceList::Load(CBinaryInput& in, unsigned short version)
{
    Clear();
    unsigned int count = 0;
    in >> count;
    if (count > MaxDataSources)
        throw std::length_error("too many data sources");
    for (unsigned int i = 0; i < count; ++i) {
        // The list holds the one reference from the start, so a record that
        // fails to load is released with the list.
        CSqlDataSource* source = new CSqlDataSource(true);
        source->AddRef();
        // The count grows with each source instead of being set up front. If the second of three
        // records throws, the list holds two sources, the second perhaps partly filled, and Clear
        // can release both.
        m_Sources[m_Count++] = source;
        source->Load(in, version);
    }
}
