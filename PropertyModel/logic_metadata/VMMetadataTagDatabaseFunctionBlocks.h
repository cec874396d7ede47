#pragma once

// The tag database's function blocks (function-block group 3) for work that
// takes time: logging an event, changing a tag's configuration, running SQL
// on the tag database or over ODBC, loading text documents from tag files or
// URLs. The variables are declared in instance order, which the tag
// database's executors read.
#include "PropertyModelExport.h"
#include "VMMetadataFunctionList.h"

class PROPERTY_MODEL_API VMMetadataTagDatabaseFunctionBlocks : public VMMetadataFunctionList {
public:
    VMMetadataTagDatabaseFunctionBlocks();
    ~VMMetadataTagDatabaseFunctionBlocks() override;

protected:
    void AddFunctionBlocks();
};
