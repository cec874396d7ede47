#pragma once

// The tag database's side of the driver kit's instance collection: it owns
// the run-time tags that mirror the configured tags of the tree, and the
// tree's objects reach their run-time tags, log and settings through it.
#include "ZVTagDatabaseExport.h"

#include "DriverInstanceCollection.h"

class TAG_DATABASE_API CTagManager : public CDriverInstanceCollection {
public:
    CTagManager(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formatSettings,
                int driverLogLevel, COutputLog* log);
    ~CTagManager() override;
};
