#pragma once

// A standalone block of variable sections (VAR, VAR_TEMP) followed by code:
// the code binding of a property, compiled as an extra entry point of an image.
#include <string>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CodeBlock;
class CVariableDeclarations;
class CVMInstructionList;

class LOGIC_COMPILER_API CVariablesAndCodeBlock {
public:
    CVariablesAndCodeBlock();
    CVariablesAndCodeBlock(CVariablesAndCodeBlock const&) = delete;
    CVariablesAndCodeBlock& operator=(CVariablesAndCodeBlock const&) = delete;
    ~CVariablesAndCodeBlock();

    // An empty text gives a null block and true; any parse error a null block and false.
    static bool ParseNewVariablesAndCodeBlock(CLogicParseContextEx& context, CVariablesAndCodeBlock*& out);
    bool ParseVariablesAndCodeBlock(CLogicParseContextEx& context);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    bool SemanticCheck(CLogicSemanticContext& context);
    void GenerateOpCodes(CCodeGenerateOptions const& options, unsigned int id, std::string const& contextName,
                         CVMInstructionList& list) const;

    CErrorLocationTextRange const& GetLocation() const { return m_Location; }
    CVariableDeclarations* GetVariables() const { return m_pVars; }

private:
    CErrorLocationTextRange m_Location;
    CVariableDeclarations* m_pVars;
    CodeBlock* m_pCode = nullptr;
};
