#pragma once

// A pre-order walk of the whole tag tree in child order that can pause
// between calls (the SQL tag tables read it a row at a time). The tree must
// not change during a walk: the caller holds the configuration read lock
// from the first call to the last.
#include "ZVTagDatabaseExport.h"

#include "DatabaseTagFolder.h"

#include <vector>

class CDatabase;

class TAG_DATABASE_API DatabaseTagSearch {
public:
    explicit DatabaseTagSearch(CDatabase* database);

    // The root; the walk then starts at its first child.
    CDatabaseTag* FirstTag();
    // The next tag, or null after the last.
    CDatabaseTag* NextTag();

private:
    struct FolderAndPosition {
        CDatabaseTagFolder const* m_pFolder = nullptr;
        CDatabaseTagFolder::Children::const_iterator m_Position;
    };

    CDatabase* m_pDatabase;
    FolderAndPosition m_Current;
    std::vector<FolderAndPosition> m_Stack;
};
