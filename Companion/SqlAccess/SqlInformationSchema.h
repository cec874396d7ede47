#pragma once

// The information schema: the data source "OdbcInfo" that lists the tables
// and columns of every source of a data-source list, in the layout of the
// ODBC catalogue functions, as three tables:
//   TABLES  (TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS)
//   COLUMNS (the 18 columns of ODBC's SQLColumns)
//   Schemas (SCHEMA_NAME)
// Hidden tables are left out. The rows are read when a statement opens the
// table, with the VarChar mask and unsigned names of its execution. The
// list is not owned: it must outlive the source (the list usually holds the
// source itself).
#include "SqlAccessExport.h"
#include "SqlDataSource.h"

class CSqlDataSourceList;

class SQL_ACCESS_API CSqlInformationSchemaSource : public CSqlDataSource {
public:
    static constexpr char const* SchemaName = "OdbcInfo";

    explicit CSqlInformationSchemaSource(CSqlDataSourceList const& sources);

    DataTable* CreateDataTable(CSqlExecuteContextEx& context, int id, std::string const& schema,
                               std::string const& table) const override;

protected:
    ~CSqlInformationSchemaSource() override;

private:
    CSqlDataSourceList const& m_Sources;
};
