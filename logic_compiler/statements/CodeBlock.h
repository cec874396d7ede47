#pragma once

// The executable body of a unit: Structured Text, Instruction List or a
// Sequential Function Chart, chosen from the first tokens of the body.
#include "ErrorLocation.h"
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

class LOGIC_COMPILER_API CodeBlock {
public:
    // Selection flags of ParseNewCodeBlock.
    enum : int { AllowST = 1, AllowSFC = 2, AllowIL = 4 };

    CodeBlock() = default;
    explicit CodeBlock(CErrorLocationTextRange const& where) : m_Location(where) {}
    CodeBlock(CodeBlock const&) = delete;
    CodeBlock& operator=(CodeBlock const&) = delete;
    virtual ~CodeBlock() = default;

    virtual bool Parse(CLogicParseContextEx& context) = 0;
    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) = 0;
    virtual bool SemanticCheck(CLogicSemanticContext& context) = 0;
    virtual void GetDeclaration(CTextOutput& out, bool expand) const = 0;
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
