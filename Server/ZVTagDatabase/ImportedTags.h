#pragma once

// The tags one paste or import put into a folder, each with the name it had
// in the text. A tag whose name was taken went in under a new one; the
// references between the pasted tags still name it as the text did, and
// are rewritten here once the whole text is read.
#include "ZVTagDatabaseExport.h"

#include <list>
#include <string>

class CDatabase;
class CDatabaseTag;
class CTagName;

class TAG_DATABASE_API ImportedTags {
public:
    struct ImportedTag {
        CDatabaseTag* m_pTag; // not owned
        std::string m_TextName;
    };

    explicit ImportedTags(CDatabase* database) : m_pDatabase(database) {}

    // Every inserted tag, renamed or not, in insertion order.
    void AddImportedTag(CDatabaseTag* tag, std::string const& textName);
    // Each recorded tag (and the tags below a folder) learns its parent
    // folder's full name.
    void SetParentFolder(std::string const& folderFullName);
    // The current name of the first recorded tag; name unchanged when none.
    void GetFirstNewTagName(std::string& name) const;
    // For each recorded tag that was renamed on insertion, every recorded
    // tag rewrites its references from the name the text gave it (with its
    // folder's full name in front below the root) to its full name now.
    // Tags already in the database keep theirs.
    void RefactorImportedReferences();
    void RefactorImportedReferences(CTagName const& oldName, std::string const& newFullName);

    std::list<ImportedTag> const& GetImportedTags() const { return m_Tags; }
    CDatabase* GetDatabase() const { return m_pDatabase; }

private:
    CDatabase* m_pDatabase;
    std::list<ImportedTag> m_Tags;
};
