/*
 * Walks the tag tree without recursion: the current folder and position form the cursor, and a
 * stack of paused parent folders lets each call return a single tag.
 */
#include "DatabaseTagSearch.h"

#include "Database.h"

DatabaseTagSearch::DatabaseTagSearch(CDatabase* database) : m_pDatabase(database) {}

CDatabaseTag* DatabaseTagSearch::FirstTag()
{
    m_Stack.clear();
    m_Current = FolderAndPosition{m_pDatabase, m_pDatabase->m_Children.begin()};
    return m_pDatabase;
}

CDatabaseTag* DatabaseTagSearch::NextTag()
{
    if (m_Current.m_pFolder == nullptr)
        return nullptr;
    while (m_Current.m_Position == m_Current.m_pFolder->m_Children.end() && !m_Stack.empty()) {
        m_Current = m_Stack.back();
        m_Stack.pop_back();
    }
    if (m_Current.m_Position == m_Current.m_pFolder->m_Children.end())
        return nullptr;
    CDatabaseTag* const tag = (m_Current.m_Position++)->second.get();
    if (tag->IsFolder()) {
        // m_Position was already moved past this folder above, so popping the entry resumes at the
        // next sibling.
        m_Stack.push_back(m_Current);
        auto const* folder = static_cast<CDatabaseTagFolder const*>(tag);
        m_Current = FolderAndPosition{folder, folder->m_Children.begin()};
    }
    return tag;
}
