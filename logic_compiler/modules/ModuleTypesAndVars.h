#pragma once

// The common base of a module's declaration blocks (TYPE blocks and VAR
// blocks): a name map that checks itself and prints itself back as source.
#include "LogicCompilerExport.h"
#include "NamedItemMap.h"

class CLogicSemanticContext;
class CTextOutput;

class LOGIC_COMPILER_API ModuleTypesAndVars : public CNamedItemMap {
public:
    virtual bool SemanticCheck(CLogicSemanticContext& context) = 0;
    virtual void GetDeclaration(CTextOutput& out, bool expand) const = 0;
};
