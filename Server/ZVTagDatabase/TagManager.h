#pragma once

// The tag database's side of the driver kit's instance collection: what the
// tree's objects reach their run-time tags, log and settings through.
#include "ZVTagDatabaseExport.h"

class CDriverInstanceCollection;

class TAG_DATABASE_API CTagManager {
public:
    explicit CTagManager(CDriverInstanceCollection& collection) : m_Collection(collection) {}
    CTagManager(CTagManager const&) = delete;
    CTagManager& operator=(CTagManager const&) = delete;

    CDriverInstanceCollection& GetCollection() const { return m_Collection; }

private:
    CDriverInstanceCollection& m_Collection;
};
