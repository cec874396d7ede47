#pragma once

// The check of a statement or expression against the tables it may name:
// the data sources in search order, and the error log (messages go to the
// output log it was given). Nothing is owned.
#include "ErrorLog.h"
#include "SqlAccessExport.h"

class CSqlDataSourceList;

class SQL_ACCESS_API CSqlSemanticContext : public CErrorLog {
public:
    CSqlSemanticContext(CSqlDataSourceList const& sources, COutputLog* log);
    ~CSqlSemanticContext() override;

    CSqlDataSourceList const& GetDataSourceList() const { return m_Sources; }

private:
    CSqlDataSourceList const& m_Sources;
};
