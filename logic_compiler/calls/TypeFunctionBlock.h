/*
 * Combines a callable signature with a structure type in one object, so an instance can be
 * declared like data and called like a function. Both bases offer many of the same virtual
 * functions, and the overrides here settle which side answers. How the call instruction looks is
 * left to derived classes.
 */
#pragma once

// A function block type: a call signature and, at the same time, the
// structure of its instance data (its variables are the members).
#include "LogicCompilerExport.h"
#include "TypeFunction.h"
#include "TypeStructBase.h"

class CVariableDeclarations;
class CVMInstructionList;

class LOGIC_COMPILER_API CTypeFunctionBlock : public CTypeFunction, public CTypeStructBase {
public:
    CTypeFunctionBlock(std::string const& name, CErrorLocationTextRange const& where, CVariableDeclarations* vars);

    // Emits only the call itself. pushedValues is the number of argument values the callee finds,
    // so it has to match what was pushed before.
    virtual void GenerateCallInstruction(CVMInstructionList& list, CErrorLocationTextRange const& where,
                                         unsigned pushedValues) const = 0;

    CTypeAndInitialValue* GetMemberType(std::string const& name) const override;
    unsigned CalculateMemberOffsets() override;

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    bool SemanticCheckInitialValue(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override;
    unsigned GetSize() const override;
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override;
    NamedItemType GetNamedItemType() const override;
    void GetAutoCompleteString(std::string& text) const override;
    void GetInitialData(unsigned char* data, unsigned int size) const override;
    bool IsSameType(CTypeBase const* other) const override;
    bool RequiresNonVolatileStorage() const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;

    CVariableDeclarations* GetVariables() const { return m_pVars; }

protected:
    // Not deleted by the code of this class. Members and their offsets come from it, so it must
    // outlive the type.
    CVariableDeclarations* m_pVars;
};
