#pragma once

// The candidates an editor query collects for auto-completion: one entry per
// name, names compared without regard to letter case, kept in that order.
#include <map>
#include <string>

#include "CodeQueryNamedItem.h"
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CSourceLocation;
class CTextOutput;

// The kind of editor that asks for auto-completion candidates in a text that
// belongs to no module: 4 is an editor of code (statements); every other
// kind edits an expression.
enum CodeEditorType : int {
    CodeEditorExpression = 0,
    CodeEditorCode = 4,
};

// Case-insensitive name order (strcasecmp).
struct LOGIC_COMPILER_API CCodeQueryCompareName {
    bool operator()(std::string const& a, std::string const& b) const;
};

class LOGIC_COMPILER_API CCodeQueryNamedItems {
public:
    // Adds a candidate of the kind's category; a name already present keeps its entry.
    void AddNamedItem(std::string const& name, std::string const& additionalText, CSourceLocation const& where,
                      NamedItemType kind);
    // Adds a keyword (category 14); a name already present keeps its entry.
    void AddKeyword(char const* keyword);
    // With exactly one name beginning with prefix (letter case ignored): that
    // name and its additional text in completion, and true. False for an
    // empty prefix, no match or several.
    bool GetUniqueMatch(std::string const& prefix, std::string& completion) const;
    // One line per candidate in order: the name, then its additional text.
    void GetAllItems(CTextOutput& out) const;
    void Clear() { m_Items.clear(); }

    std::map<std::string, CCodeQueryNamedItem, CCodeQueryCompareName> const& GetItems() const { return m_Items; }

private:
    std::map<std::string, CCodeQueryNamedItem, CCodeQueryCompareName> m_Items;
};
