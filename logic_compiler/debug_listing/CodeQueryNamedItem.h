#pragma once

// One candidate name of an editor query: what it is (the editor's icon
// category), the text inserted after it, and where it is declared.
#include <string>

#include "LogicCompilerExport.h"
#include "NamedItem.h"
#include "SourceLocation.h"

class LOGIC_COMPILER_API CCodeQueryNamedItem {
public:
    // Category of a keyword.
    static constexpr int CategoryKeyword = 14;

    CCodeQueryNamedItem() = default;
    CCodeQueryNamedItem(std::string const& name, std::string const& additionalText, int category);

    // The icon category of a kind of named item.
    static int GetCategory(NamedItemType kind);
    // True for the kinds whose candidates carry the flag: variables of kind 6 and programs.
    static bool IsFlaggedKind(NamedItemType kind);

    void SetSourceLocation(CSourceLocation const& where) { m_SourceLocation = where; }
    void SetFlag(bool flag) { m_bFlag = flag; }

    int GetCategory() const { return m_Category; }
    std::string const& GetName() const { return m_Name; }
    std::string const& GetAdditionalAutoCompleteText() const { return m_AdditionalText; }
    CSourceLocation const& GetSourceLocation() const { return m_SourceLocation; }
    bool GetFlag() const { return m_bFlag; }
    std::string const& GetText() const { return m_Text; }

private:
    int m_Category = 15;
    std::string m_Name;
    std::string m_AdditionalText;
    CSourceLocation m_SourceLocation;
    bool m_bFlag = false;
    std::string m_Text;
};
