#pragma once

// The standard SQL query views a client offers its users: two top-level
// queries and five titled groups over the server's SQL catalog (tags,
// devices, alarms, the event log, the historic index and the schema
// tables). The menu is built through the client's menu builder, one command
// id per query from a first id on; the picked command id gives back the SQL
// text, the entry's title and its flag. Result columns named "#RowMenu",
// "#RowColor" and "#RowBlink" give each row its context-menu key, colour
// and blinking.
#include <cstdint>
#include <map>
#include <string>

#include "ZVServerClientAPIExport.h"

class CZVLocale;
class MenuLayoutBuilderInterface;

class CLIENT_API CSqlQueryInformation {
public:
    // One menu entry: its text's message number (SeparatorMessageId for a
    // separator), its flag and its SQL.
    struct QueryEntry {
        uint32_t m_MessageId;
        uint32_t m_Flag;
        char const* m_pSql;
    };
    struct QueryGroup {
        uint32_t m_TitleMessageId;   // 0 for the top level
        uint32_t m_EntryCount;
        QueryEntry const* m_pEntries;
    };
    static constexpr uint32_t SeparatorMessageId = 349;

    // The titled groups (the top level is not one of them).
    static unsigned GetQueryGroupCount();
    // Null past the last group.
    static QueryGroup const* GetQueryGroup(unsigned index);
    // The top-level entries.
    static QueryGroup const& GetTopLevelQueries();

    // The top-level entries, then each group as a sub-menu; ids run on from
    // firstCommandId, one per query (separators take none). Ids of an
    // earlier build stay valid unless this build reuses them.
    void CreateStandardQueryViewMenu(CZVLocale const& locale, unsigned firstCommandId,
                                     MenuLayoutBuilderInterface& builder);
    // One group's entries, from commandId on; commandId ends past the last.
    void CreateQueryMenu(CZVLocale const& locale, QueryGroup const* group, unsigned& commandId,
                         MenuLayoutBuilderInterface& builder);
    // False for a command id no build gave out; else the SQL text, the
    // entry's menu text in the locale and its flag.
    bool GetSQL(CZVLocale const& locale, unsigned commandId, std::string& sql, std::string& title, bool& flag) const;
    QueryEntry const* LookupQueryFromMenuId(unsigned commandId) const;

private:
    std::map<unsigned, QueryEntry const*> m_Queries;
};
