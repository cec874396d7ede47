#pragma once

// One member declaration line of a STRUCT, such as "a, b : INT := 5;": the
// names with the comments that preceded them, and their shared type.
#include <list>
#include <string>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CLogicParseContextEx;
class CLogicToken;
class CTextOutput;
class CTypeAndInitialValue;

class LOGIC_COMPILER_API CStructureElementDeclaration {
public:
    struct StructMemberNameAndComment {
        std::string m_Name;
        bool m_bReserved = false;
        CErrorLocationTextRange m_Location;
        std::string m_Comment;
    };

    CStructureElementDeclaration() = default;
    // A one-name declaration; takes the pair.
    CStructureElementDeclaration(CLogicToken const& name, CTypeAndInitialValue* type);
    CStructureElementDeclaration(CStructureElementDeclaration const&) = delete;
    CStructureElementDeclaration& operator=(CStructureElementDeclaration const&) = delete;
    ~CStructureElementDeclaration();

    // Reads the rest of the declaration after its first name; the ';' is the caller's.
    bool Parse(CLogicParseContextEx& context, CLogicToken const& firstName);
    void GetDeclaration(CTextOutput& out) const;
    bool MatchesAnyName(std::string const& name) const;

    std::list<StructMemberNameAndComment> const& GetNames() const { return m_Names; }
    CTypeAndInitialValue* GetType() const { return m_pType; }

private:
    void AddName(CLogicParseContextEx& context, CLogicToken const& name);

    std::list<StructMemberNameAndComment> m_Names;
    CTypeAndInitialValue* m_pType = nullptr;   // owned; null when reading the type failed
};
