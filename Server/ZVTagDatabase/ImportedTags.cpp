/*
 * Keeps the pasted tags with their text names and, for each renamed one, has all of them rewrite
 * their references from the old full name to the new.
 */
#include "ImportedTags.h"

#include "Database.h"
#include "TagFileList.h"
#include "UtilityTagName.h"

#include <list>

void ImportedTags::AddImportedTag(CDatabaseTag* tag, std::string const& textName)
{
    m_Tags.push_back({tag, textName});
}

void ImportedTags::SetParentFolder(std::string const& folderFullName)
{
    for (ImportedTag const& imported : m_Tags)
        imported.m_pTag->UpdateParentFolder(folderFullName);
}

void ImportedTags::GetFirstNewTagName(std::string& name) const
{
    if (!m_Tags.empty())
        name = m_Tags.front().m_pTag->GetName();
}

void ImportedTags::RefactorImportedReferences()
{
    for (ImportedTag const& imported : m_Tags) {
        CDatabaseTag const* tag = imported.m_pTag;
        if (tag->GetName() == imported.m_TextName)
            continue;
        std::string oldName;
        CDatabaseTagFolder const* parent = tag->GetParentFolder();
        // A tag directly below the root has no folder prefix. For "Pump" inserted as "Pump1" in
        // folder "Plant", the old name is "Plant.Pump" and the new one "Plant.Pump1".
        if (parent != nullptr && parent != m_pDatabase)
            oldName = parent->GetFullName() + ".";
        oldName += imported.m_TextName;
        RefactorImportedReferences(CTagName(oldName), tag->GetFullName());
    }
}

void ImportedTags::RefactorImportedReferences(CTagName const& oldName, std::string const& newFullName)
{
    for (ImportedTag const& imported : m_Tags) {
        // The call needs both lists, but their contents are not used here.
        std::list<CDatabaseTag*> changed;
        CTagFileList files;
        imported.m_pTag->RefactorReferences(oldName, newFullName, changed, files);
    }
}
