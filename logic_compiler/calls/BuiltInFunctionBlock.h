#pragma once

// A function block that the virtual machine executes itself (kind 16): its
// type and the variables that make up its call signature and its instance
// data. Declarers add EN and ENO, then the members in instance order, then
// call SetFunctionDefinition.
#include <string>

#include "ElementaryType.h"
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CTypeFunctionBlockBuiltIn;
class CValue;
class CVariableDeclarations;

class LOGIC_COMPILER_API CBuiltInFunctionBlock : public CNamedItem {
public:
    // Takes ownership of the declarations; the type pair belongs to the list.
    CBuiltInFunctionBlock(std::string const& name, unsigned int minimumBuild, CTypeAndInitialValue* type,
                          CTypeFunctionBlockBuiltIn* blockType, CVariableDeclarations* vars);
    ~CBuiltInFunctionBlock() override;

    void AddENandENO();
    // section: the keyword token type (VAR 177, VAR_INPUT 178, VAR_OUTPUT 179).
    void AddVariable(char const* name, ElementaryType type, int section);
    void AddInitialisedVariable(char const* name, ElementaryType type, int section, CValue const& initial);
    void AddGenericVariable(char const* name, ElementaryType generic, int section);
    // A STRING (WSTRING when wide) member of that maximum length.
    void AddStringVariable(char const* name, int length, bool wide, int section);
    void AddBoolEdgeVariable(char const* name, bool rising, int section);
    void AddTypedVariable(char const* name, CTypeAndInitialValue const* type, int section);
    // Builds the call signature and the instance structure from the variables.
    void SetFunctionDefinition();

    CTypeFunctionBlockBuiltIn* GetFunctionBlockType() const { return m_pBlockType; }
    CVariableDeclarations* GetVariables() const { return m_pVars; }

private:
    void AddMember(char const* name, CTypeAndInitialValue* type, int section);

    CTypeFunctionBlockBuiltIn* m_pBlockType;
    CVariableDeclarations* m_pVars;
};
