#pragma once

// The executable body of a unit: Structured Text, Instruction List or a
// Sequential Function Chart, chosen from the first tokens of the body.
#include "ErrorLocation.h"
#include "CompileArena.h"
#include "LogicCompilerExport.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CLogicModule;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CLogicToken;
class CProgramUnit;
class CTextOutput;
class CVMInstructionList;

class LOGIC_COMPILER_API CodeBlock : public CCompileArenaNode {
public:
    // Selection flags of ParseNewCodeBlock.
    enum : int { AllowST = 1, AllowSFC = 2, AllowIL = 4 };

    CodeBlock() = default;
    explicit CodeBlock(CErrorLocationTextRange const& where) : m_Location(where) {}
    CodeBlock(CodeBlock const&) = delete;
    CodeBlock& operator=(CodeBlock const&) = delete;
    virtual ~CodeBlock() = default;

    // The node interface of the compiler (see CSTStatement): Parse,
    // EnumerateDirectlyLocatedVariables, SemanticCheck and GenerateOpCodes,
    // in that order, each passed on to the statements, networks or steps.
    // Parse: reads the body up to the keyword that ends it (left unread);
    // false drops the block (ParseNewCodeBlock deletes it).
    virtual bool Parse(CLogicParseContextEx& context) = 0;
    // Adds the body's tag references to the list.
    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) = 0;
    // Checks the body in the unit's scope; false on an error.
    virtual bool SemanticCheck(CLogicSemanticContext& context) = 0;
    // A summary of the body for a module's declaration dump (the number of
    // ST statements; nothing for IL and charts).
    virtual void GetDeclaration(CTextOutput& out, bool expand) const = 0;
    // Appends the body's code, with its debug line records, to the list.
    virtual void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                 CVMInstructionList& list) const = 0;

    CErrorLocationTextRange const& GetLocation() const { return m_Location; }

    // A parsed block owned by the caller, or null (errors logged, or a chart
    // or IL body where it is not allowed).
    static CodeBlock* ParseNewCodeBlock(CLogicParseContextEx& context, int flags, CProgramUnit* unit);
    static bool IsSFCToken(CLogicToken const& token);
    static bool IsILTokens(CLogicToken const& first, CLogicToken const& second);

protected:
    CErrorLocationTextRange m_Location;
};
