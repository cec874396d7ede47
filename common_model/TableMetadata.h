#pragma once

// The name and permissions of one SQL table served by a data source.
#include "CommonModelExport.h"

#include <string>

class COMMON_MODEL_API TableMetadata {
public:
    TableMetadata();
    TableMetadata(TableMetadata const& other);
    TableMetadata(TableMetadata&& other) noexcept;
    TableMetadata& operator=(TableMetadata const& other);
    TableMetadata& operator=(TableMetadata&& other) noexcept;
    ~TableMetadata();

    std::string m_Catalog;            // "TagDB" for every table a data source adds
    std::string m_Schema;
    std::string m_TableName;
    std::string m_Description;
    bool m_bUpdateAllowed;            // rows may be updated
    bool m_bInsertAndDeleteAllowed;   // rows may be inserted and deleted
    bool m_bHidden;                   // left out of its data source's table counts
};
