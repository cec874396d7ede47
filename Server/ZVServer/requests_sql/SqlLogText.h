#pragma once

// The text of an SQL statement, and of what is said about it, as the server
// log shows them. A statement is masked when a name of it (outside its
// strings and comments), as the SQL reader resolves it (quotes and Unicode
// escapes undone, code points upper-cased), holds "password", in any case
// ("Password", "V3AuthPassword", U&"Pass\0077ord"...), or when it inserts
// into or updates a table that has a password column (the caller says which
// tables have one): every string
// literal becomes '********', and so does every other value token (a number,
// a name in double quotes, an unquoted word where a value goes: after a
// comparison or assignment, in a VALUES list, right after a password name),
// and a quoted token left open runs masked to the end; a name or number
// that touches a masked value with only blanks between (a value the client
// split with doubled or mixed quotes) is masked with it. A statement without
// such a name stays as written. The text is split into tokens as the SQL
// reader reads them (no parse), so every quoting the reader accepts is seen
// as it sees it, and a statement with errors is masked as well; a text the
// reader cannot split, or with a name it cannot resolve (a bad escape, a
// UESCAPE clause, which it does not take), is masked whole but for its first
// word, whether or not it names a password. An error message
// about a masked statement has every value of the statement masked, and
// everything it quotes.
#include <functional>
#include <set>
#include <string>
#include <vector>

class SqlLogMask {
public:
    // True when the table (its name as the statement writes it, without
    // quotes or schema) has a password column.
    using TableTest = std::function<bool(std::string const& table)>;

    explicit SqlLogMask(std::string const& sql, TableTest const& tableHasPassword = {});
    // For the messages of a run of a masked statement whose values are those
    // given (the text itself is not known).
    static SqlLogMask ForValues(std::vector<std::string> values);

    // The values of the statement (and those bound to its parameters) may be
    // passwords.
    bool IsMasked() const { return m_bMasked; }
    // The statement as the log shows it.
    std::string const& GetText() const { return m_Text; }
    // A message about the statement as the log shows it.
    std::string MaskMessage(std::string const& message) const;

private:
    SqlLogMask() = default;
    // A statement the SQL reader cannot read whole or whose names it cannot
    // resolve: masked whole but for its first word (verb; none: "").
    void MaskUnresolved(std::string const& sql, std::string const& verb);
    // Longest first, without the empty text.
    void SetSecrets(std::set<std::string> secrets);

    bool m_bMasked = false;
    std::string m_Text;
    // The masked values as written and unquoted, longest first.
    std::vector<std::string> m_Secrets;
};

// True when the registered tag type of that name has a password property
// (the tag tables' password columns).
bool SqlTableHasPasswordColumn(std::string const& table);
// SqlLogMask(sql).GetText(): without the tables' columns.
std::string MaskSqlPasswordLiterals(std::string const& sql);
// True when a name of the statement (outside its strings and comments), as
// the reader resolves it, holds "password", or when the reader cannot resolve
// its names: the values bound to its parameters may be passwords.
bool SqlNamesPasswordColumn(std::string const& sql);
