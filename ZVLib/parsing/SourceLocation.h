#pragma once

// A parsed reference to a place in a source: a module name with an optional
// query ("Main?File=a.st") and an optional line/column range. It is read from
// the location part of a message line ("Main(12,5-9): error 101: ...") and
// formatted back for navigation and for rewriting messages.

#include "ZVLibExport.h"

#include <map>
#include <string>

class CZVTextLocation;
class CErrorLocationTextRange;
class CTagName;

class ZVLIB_API CSourceLocation {
public:
    // Everything empty, no position.
    CSourceLocation();
    // Full module name = name; the query after the first "?" is extracted.
    explicit CSourceLocation(std::string const& name);
    // Module `module` with the query "File=<file>".
    CSourceLocation(std::string const& module, std::string const& file);
    // Full module name and module name = the tag's full name; no query.
    explicit CSourceLocation(CTagName const& tag);

    // Back to the default state.
    void ClearLocation();

    // Module from the location's source name; start and end at its line and column.
    void Init(CZVTextLocation const& at);
    // Module from the start's source name; start and end from the two locations.
    void Init(CZVTextLocation const& start, CZVTextLocation const& end);
    void Init(CErrorLocationTextRange const& range);

    // Reads the location part of a message line: the text before the first ":"
    // at index 3 or later (so a drive letter is not taken). `colon` receives
    // that colon's index, or std::string::npos when there is none. False for
    // an empty text, a location holding * < > | or a double quote, or a
    // position without its "(".
    bool ParseLocation(std::string const& text, unsigned int& colon);
    // Reads "line[,column[-[endLine,]endColumn]]" at p and sets the position.
    void ParsePosition(char const* p);
    // module[?key[=value]&...][(position)]
    void FormatLocation(std::string& out) const;
    // Moves the position back by `lines` lines; the columns move back by
    // `columns` when the range lies on one line, else only the start column.
    void AdjustPosition(int lines, int columns);

    // The value of a query key, null when absent.
    std::string const* GetQueryValue(char const* key) const;

    // Splits the full module name at the first "?" into module name and query
    // and adds the query's key/value pairs.
    void ExtractQueryFromModuleName();
    // Adds "key=value" or "key" (empty value); a key already present keeps its value.
    void AddQueryKeyValuePair(std::string const& pair);

    // Makes `name` the whole module name, without query.
    void SetModuleName(std::string const& name);

    std::string const& GetLocationText() const { return m_LocationText; }
    std::string const& GetFullModuleName() const { return m_FullModuleName; }
    std::string const& GetModuleName() const { return m_ModuleName; }
    std::string const& GetQuery() const { return m_Query; }
    std::map<std::string, std::string> const& GetQueryValues() const { return m_QueryValues; }
    bool HasPosition() const { return m_bHasPosition; }
    int GetStartLine() const { return m_StartLine; }
    int GetStartColumn() const { return m_StartColumn; }
    int GetEndLine() const { return m_EndLine; }
    int GetEndColumn() const { return m_EndColumn; }

private:
    std::string m_LocationText;
    std::string m_FullModuleName;
    std::string m_ModuleName;
    std::string m_Query;
    std::map<std::string, std::string> m_QueryValues;
    bool m_bHasPosition;
    int m_StartLine;
    int m_StartColumn;
    int m_EndLine;
    int m_EndColumn;
};
