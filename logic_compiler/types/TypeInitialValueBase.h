#pragma once

// An initial value attached to a type: checked, printed, and written as bytes
// over the type's default bytes.
#include "CompileArena.h"
#include "LogicCompilerExport.h"

class CLogicSemanticContext;
class CTextOutput;

class LOGIC_COMPILER_API CTypeInitialValueBase : public CCompileArenaNode {
public:
    CTypeInitialValueBase() = default;
    CTypeInitialValueBase(CTypeInitialValueBase const&) = delete;
    CTypeInitialValueBase& operator=(CTypeInitialValueBase const&) = delete;
    virtual ~CTypeInitialValueBase() = default;

    virtual bool SemanticCheck(CLogicSemanticContext& context) = 0;
    virtual void GetDeclaration(CTextOutput& out, bool expand) const = 0;
    virtual void GetData(unsigned char* data, unsigned int size) const = 0;
};
